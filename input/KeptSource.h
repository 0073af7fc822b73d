// A source file kept open by descriptor for as long as a song deck has it
// loaded: every reader the deck builds for it meanwhile (the playing chain, a
// save's, an analysis') opens Path, the descriptor, instead of the name, so
// they all read the file the user opened, whatever happens to the name
// (deleted, renamed, replaced). Made and dropped on the UI thread; Path is
// read on whichever thread builds a reader.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

namespace tvx {

// A name that could not be opened at all: the system's reason in words and
// its errno value.
class EKeptSourceError : public std::runtime_error {
 public:
  EKeptSourceError(const std::string& reason, int errorNumber)
      : std::runtime_error(reason), ErrorNumber(errorNumber) {}
  int ErrorNumber;
};

class TKeptSource {
 public:
  // Opens fileName for reading and keeps it. Throws EKeptSourceError when it
  // cannot be opened; returns null for a name that is no regular file (a
  // folder, a pipe): the readers refuse those in their own words.
  static std::shared_ptr<TKeptSource> Open(const std::string& fileName);
  ~TKeptSource();
  TKeptSource(const TKeptSource&) = delete;
  TKeptSource& operator=(const TKeptSource&) = delete;

  const std::string& FileName() const { return FFileName; }
  // The path through which the kept descriptor opens again.
  const std::string& Path() const { return FPath; }

 private:
  TKeptSource(std::string fileName, int descriptor);

  std::string FFileName;
  std::string FPath;
  int FDescriptor;
};

}  // namespace tvx
