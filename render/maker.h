// The writer interface of a save: a writer creates its output file, takes the
// processed 16-bit PCM block by block and finishes the file when closed. Made,
// used and destroyed on the save worker's thread only.
#pragma once

#include <cstddef>
#include <cstdint>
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

// The system's message for a disk write that failed or came up short.
inline constexpr const char* kDataWriteError = "Data write error!";

class Writer {
 public:
  Writer() = default;
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  // Closes the file when Close was not called; its outcome is lost there, so
  // the saver calls Close itself.
  virtual ~Writer() = default;

  // Adds count bytes of PCM (16-bit interleaved frames in the format the writer
  // was made for). Returns the bytes this call added to the output file, 0
  // included, or -1 when it failed: the writer has then stopped, Error() says
  // why, and every later Write returns -1 without touching the file or encoder.
  virtual int32_t Write(const void* data, int32_t count) = 0;

  // Finishes the file (the WAV header, the encoder's last frames) and closes
  // it. True when everything reached the disk and no Write had failed. Only the
  // first call does anything; later ones return the same answer.
  virtual bool Close() = 0;

  // Why the writer stopped: the system's message ("Data write error!") and the
  // operating system's reason, when there is one ("File too large").
  const std::string& Error() const { return FError; }
  const std::string& ErrorDetail() const { return FErrorDetail; }

  // The file actually written: the given name with the writer's extension.
  std::string FileName;

 protected:
  void SetError(const std::string& message, int errnoValue = 0);

 private:
  std::string FError;
  std::string FErrorDetail;
};

// A file created anew (an existing one is emptied) and written with plain
// system calls, so that every short or failed write is seen where it happens.
class TOutputFile {
 public:
  // Throws EFCreateError.
  explicit TOutputFile(const std::string& name);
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
  // Closes the descriptor; false when the system reports a failure.
  bool Close();

  bool IsOpen() const { return FFd >= 0; }
  int LastErrno() const { return FErrno; }

 private:
  int FFd = -1;
  int FErrno = 0;
  uint64_t FSize = 0;  // bytes, the append position
};

}  // namespace tvx
