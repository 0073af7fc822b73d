// The writer interface of a save: a writer creates its output file, takes the
// processed 16-bit PCM block by block and finishes the file when closed. Made,
// used and destroyed on the save worker's thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

namespace tvx {

// The output file cannot be created: "Cannot create file "NAME". REASON".
class EFCreateError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// name with the extension of its last path component replaced by ext (".wav"),
// or ext appended when that component has no period.
std::string ChangeFileExt(const std::string& name, const std::string& ext);

// name when its extension already is ext in any letter case (".WAV", ".Mp3"),
// so that the file written is the file the user named; otherwise
// ChangeFileExt(name, ext).
std::string WithFileExt(const std::string& name, const std::string& ext);

// The system's message for a disk write that failed or came up short.
inline constexpr const char* kDataWriteError = "Data write error!";

class TOutputFile;

class Writer {
 public:
  Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  // Closes the file when Close was not called; its outcome is lost there, so
  // the saver calls Close itself.
  virtual ~Writer();

  // Adds count bytes of PCM (16-bit interleaved frames in the format the writer
  // was made for). Returns the bytes this call added to the output file, 0
  // included, or -1 when it failed: the writer has then stopped, Error() says
  // why, and every later Write returns -1 without touching the file or encoder.
  virtual int32_t Write(const void* data, int32_t count) = 0;

  // Finishes the file (the WAV header, the encoder's last frames), makes it
  // durable and puts it in place of FileName. True when everything reached the
  // disk and no Write had failed; after a failure FileName is as it was before
  // the writer was made (see the writers for the one exception). Only the first
  // call does anything; later ones return the same answer.
  virtual bool Close() = 0;

  // Drops everything written: FileName stays as it was and Close then does
  // nothing. For a cancelled save.
  void Discard();

  // Why the writer stopped: the system's message ("Data write error!") and the
  // operating system's reason, when there is one ("File too large").
  const std::string& Error() const { return FError; }
  const std::string& ErrorDetail() const { return FErrorDetail; }

  // The file written: the given name with the writer's extension.
  std::string FileName;

 protected:
  void SetError(const std::string& message, int errnoValue = 0);
  // The end of Close: puts FStream in place when keep is true, else drops it.
  // False when it was not put in place.
  bool PutInPlace(bool keep);
  bool Discarded() const { return FDiscarded; }

  std::unique_ptr<TOutputFile> FStream;

 private:
  std::string FError;
  std::string FErrorDetail;
  bool FDiscarded = false;
};

// An output written beside its target under a name of its own and put in place
// with one rename once it is complete, so that until then the target (an
// existing file of the user's) is exactly as it was and an unfinished output
// never takes its name. Written with plain system calls, so that every short or
// failed write is seen where it happens. Owned by one thread.
class TOutputFile {
 public:
  // target: the file to replace or create; a symbolic link there is followed to
  // the file it names, which is then the one replaced, and the link stays. The
  // partial file is ".NAME.tonvarix-partial-XXXXXX" in the target's folder,
  // with the permission bits of an existing target (or 0666 less the umask).
  // Throws EFCreateError.
  explicit TOutputFile(const std::string& target);
  // Removes the partial file unless Commit put it in place.
  ~TOutputFile();
  TOutputFile(const TOutputFile&) = delete;
  TOutputFile& operator=(const TOutputFile&) = delete;

  // Appends at the current end; returns the bytes that reached the file, fewer
  // than count when it failed (LastErrno says why).
  size_t Append(const void* data, size_t count);
  // Writes count bytes at offset without moving the append position.
  bool WriteAt(uint64_t offset, const void* data, size_t count);
  // Cuts the file to size bytes; the append position follows.
  bool Truncate(uint64_t size);
  // Flushes the file to the disk and closes the descriptor; false when the
  // system reports a failure. Later calls return the first answer.
  bool Close();
  // Close, then the rename onto the target. False (the partial file removed,
  // the target untouched) when either fails.
  bool Commit();
  // Closes and removes the partial file; the target stays as it was.
  void Discard();

  bool IsOpen() const { return FFd >= 0; }
  int LastErrno() const { return FErrno; }
  const std::string& Target() const { return FTarget; }  // after links
  const std::string& TempName() const { return FTemp; }  // empty once gone

  // The marker in every partial file's name.
  static constexpr const char* kPartialMark = ".tonvarix-partial-";
  // Where a partial file for target goes: its path up to the random suffix
  // (".NAME.tonvarix-partial-", links at target followed), and how many
  // letters the suffix has.
  static std::string PartialPrefix(const std::string& target);
  static constexpr size_t kPartialSuffix = 6;

 private:
  std::string FTarget;
  std::string FTemp;
  int FFd = -1;
  int FErrno = 0;
  bool FClosed = false;
  bool FCloseResult = true;
  uint64_t FSize = 0;       // bytes, the append position
  uint64_t FStartedTo = 0;  // bytes handed to background writeback so far
  static constexpr uint64_t kWritebackBytes = 4u << 20;
};

}  // namespace tvx
