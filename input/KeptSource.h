// A source file kept open by descriptor for as long as a front end has it
// loaded: every reader made for its name meanwhile (the playing chain, a save's,
// a BPM run's, a rewind's) opens the descriptor instead of the name, so they all
// read the file the user opened, whatever happens to the name (deleted, renamed,
// replaced). Made and dropped on the UI thread; OpenablePath is called by the
// decoders on whichever thread builds a reader.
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

// What a decoder opens for fileName: the newest kept source's path when the
// name is kept, else the name itself.
std::string OpenablePath(const std::string& fileName);

}  // namespace tvx
