// Playback output: TcbDSMixer stands for one sound output device, opened on
// first use; TcbDSMixerChannel plays one file through it as a 200 ms looping
// ring refilled every 20 ms from the file's reader chain, and hands the bytes
// about to be heard to the spectrum display. Both live on the UI thread; the
// channel's timer delivers its ticks there too, so nothing here is locked.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/EngineTiming.h"
#include "input/ReaderChain.h"
#include "input/WaveFormat.h"
#include "output/SoundDevice.h"
#include "output/ThreadedTimer.h"

namespace tvx {

class TBufferedReader;
class TcbDSMixerChannel;

// A sound device call failed. The message is the fixed "DSerror!" followed by
// the cause: "DSerror! No sound device could be opened: " and the platform's
// words when no device could be opened, the platform's words alone (when it
// gave any) for any other failure.
class ESoundDeviceError : public std::runtime_error {
 public:
  ESoundDeviceError(TDeviceResult result, const std::string& reason);
  TDeviceResult Result;
  std::string Reason;  // the platform's words; may be empty
};

// Returns on drOk; raises ESoundDeviceError(result, reason) otherwise.
void RaiseOnDeviceFailure(TDeviceResult result, const std::string& reason = {});

// The sound output devices, the default first as the empty string, then the
// platform's named devices. Listed once, on first use.
const std::vector<std::string>& DeviceGuids();

// Makes the device object for an entry of DeviceGuids ("" = the default).
// On a failure reason holds the platform's words, when it gave any.
using TSoundDeviceFactory = std::function<TDeviceResult(
    const std::string& deviceId, std::unique_ptr<ISoundDevice>& device, std::string& reason)>;
// The SDL2 audio factory; the mixer's default.
TSoundDeviceFactory SdlSoundDeviceFactory();
// Frees what the sound library keeps for the calling thread (its error
// text); a thread of ours that opened a device or a ring calls it as it ends.
void EndSoundThread();

class TcbDSMixer {
 public:
  TcbDSMixer();  // SDL2 audio
  explicit TcbDSMixer(TSoundDeviceFactory factory);
  // Closes the device, then destroys every channel still listed: a channel
  // that may outlive its mixer must be made with new or destroyed first.
  virtual ~TcbDSMixer();
  TcbDSMixer(const TcbDSMixer&) = delete;
  TcbDSMixer& operator=(const TcbDSMixer&) = delete;

  // Index into DeviceGuids of the device to open.
  int32_t DeviceIndex = 0;

  // Opens the device on first use (raises ESoundDeviceError when it cannot) and
  // hands it out; valid until CloseDevice.
  ISoundDevice& GetDirectSound();
  bool DeviceOpen() const { return FDevice != nullptr; }
  // Releases every listed channel's ring, then the device; the next
  // GetDirectSound opens it again.
  void CloseDevice();

  void AddChannel(TcbDSMixerChannel* channel);
  void RemoveChannel(TcbDSMixerChannel* channel);
  size_t ChannelCount() const { return FChannels.size(); }

 private:
  void OpenDevice();

  TSoundDeviceFactory FFactory;
  std::unique_ptr<ISoundDevice> FDevice;
  std::vector<TcbDSMixerChannel*> FChannels;  // listed, not owned while they live
};

enum TChannelState : uint8_t { chStopped = 0, chPlaying = 1, chPaused = 2 };

class TcbDSMixerChannel {
 public:
  using TNotifyEvent = std::function<void(TcbDSMixerChannel& sender)>;
  // A system millisecond count; it wraps, differences are taken modulo 2^32.
  using TTickCount = std::function<uint32_t()>;
  using TEngineTiming = tvx::TEngineTiming;

  // The ring refills on a TThreadedTimer paced by the system clock.
  explicit TcbDSMixerChannel(TcbDSMixer& mixer);
  // Tests drive the ticks and the clock themselves: timer and tickCount stand
  // in for the threaded timer and the system clock (either may be null).
  TcbDSMixerChannel(TcbDSMixer& mixer, std::unique_ptr<TTickTimer> timer, TTickCount tickCount);
  virtual ~TcbDSMixerChannel();
  TcbDSMixerChannel(const TcbDSMixerChannel&) = delete;
  TcbDSMixerChannel& operator=(const TcbDSMixerChannel&) = delete;

  // Closes what is open; a non-empty name builds its reader chain, or raises
  // "Audio file is empty.", "Invalid number of channels." or "Invalid number
  // of bits per sample." (the refused reader then stays as Reader, FileName
  // empty) or the reader's own error. Volume goes back to full level.
  void Open(const std::string& fileName);
  // Open over a chain already built for fileName: a front end that builds and
  // checks it first keeps what is open when the new file fails.
  void Open(const std::string& fileName, std::unique_ptr<TBufferedReader> reader);
  // Raise "No file opened" without an accepted file.
  void Play();
  void Pause();
  // Stops and rewinds the ring and the reader; without a ring, nothing.
  void Stop();

  // Milliseconds of the fades that keep a jump from clicking: Pause, Stop and
  // a seek fade out what plays (the ring runs on for the fade, then halts),
  // and the resume or the start after a seek fades in. 0: hard cuts. The
  // first start of a file and an uninterrupted play are never faded, so that
  // they stay equal to a save.
  uint32_t FadeMs = 0;
  bool Fading() const { return FDraining; }  // a fade-out still plays
  int32_t GetPosition() const;               // milliseconds of the reader chain; 0 without one
  // Stop, then the reader moves to ms; playback does not restart.
  void SetPosition(uint32_t ms);
  void SetVolume(int32_t hundredthsDb);

  // The bytes about to be heard, from the Mirror: offset bytes on from the play
  // cursor, at most count, in one piece or (across the ring's end) two. Both
  // pieces are null/0 when nothing is available. Pointers stay valid, and the
  // ring's refills keep off them, until EndPeek.
  void PeekPlaying(uint32_t offset, uint32_t count, uint8_t*& first, uint32_t& firstLength,
                   uint8_t*& second, uint32_t& secondLength);
  void EndPeek() { FDataHeld = false; }

  // The timer's handler: end-of-play check, then a refill at most once per
  // Interval of the clock. Acts only while playing.
  void TimerTick();
  // Stops and releases the ring and the Mirror (the mixer calls it when it
  // closes the device).
  void FreeBuffer();

  const std::string& FileName() const { return FFileName; }
  uint32_t SampleRate() const { return FSampleRate; }
  uint32_t Channels() const { return FChannels; }
  uint32_t BitsPerSample() const { return FBitsPerSample; }
  uint32_t BlockAlign() const { return FBlockAlign; }
  // Milliseconds; settled again by the end of the data when it is read.
  int32_t Length() const { return FLength; }
  TChannelState State() const { return FState; }
  TBufferedReader* Reader() const { return FReader.get(); }
  TcbDSMixer& Mixer() const { return FMixer; }
  TTickTimer& Timer() const { return *FTimer; }
  int32_t Volume() const { return FVolume; }
  int32_t Pan() const { return FPan; }

  // Ring bookkeeping, read by tests and the display.
  uint32_t BufferMs() const { return FBufferMs; }
  uint32_t BufferSize() const { return FBufferSize; }      // bytes
  uint32_t EndThreshold() const { return FEndThreshold; }  // bytes
  uint32_t HoldChunk() const { return FHoldChunk; }        // bytes
  uint32_t WritePos() const { return FWritePos; }          // byte offset in the ring
  int32_t EndPos() const { return FEndPos; }               // byte offset, -1 before the end
  bool Prefilled() const { return FPrefilled; }
  bool EndArmed() const { return FEndArmed; }
  bool DataHeld() const { return FDataHeld; }
  bool HasBuffer() const { return FBuffer != nullptr; }
  const uint8_t* Mirror() const { return FMirror.get(); }

  TNotifyEvent OnEndPlay;  // playback reached the end of the file (after Stop)
  // A read failed in the middle of the stream (EStreamReadError): that is no
  // end of the file. Playback has stopped where it failed and the reader is
  // rewound when this runs, on the UI thread, with the failure, from a tick or
  // from Play's prefill; without it the tick or Play raises the failure.
  std::function<void(TcbDSMixerChannel& sender, const EStreamReadError& failure)> OnReadError;
  TNotifyEvent OnBufferLost;  // the device lost the ring, which is released

  // The engine seam, set by the front end that installs the processing hook
  // (this folder knows no engine). Asked once per block read; without it the
  // hook is taken to hold nothing and keep the speed.
  std::function<TEngineTiming()> EngineTiming;
  // Drops what the engine holds and the effects' history: run at each wrap of
  // the section, before the pre-roll ahead of its start is read, so that
  // every pass starts from the same primed state.
  std::function<void()> OnEngineRestart;

  // The source position reaching the speaker, in milliseconds of the file:
  // the play cursor, the bytes still ahead of it in the ring, and what the
  // engine held when each block was made, mapped back through the change in
  // force then. Without a playing or paused ring, the reader's position.
  double HeardPositionMs() const;

  // The section played, in milliseconds of the file: at toMs the stream wraps
  // to fromMs, crossfaded over kSeamMs, for passes passes in all (0 endless;
  // the pass under way when it is set counts as the first), then ends as at
  // the end of the file. toMs < 0 plays to the file's end. Both are clamped to
  // Length; a section shorter than kMinSectionMs plays to the file's end. It
  // does not move the reader: a seek or Play decides where playback starts.
  // Each pass is the section's processed length; every pass after the first
  // starts on an engine primed with kPreRollMs of what comes before fromMs,
  // and a pass that wraps ends on the engine running on past toMs, so the
  // seam is stretched music on both sides. A toMs that the stream has read
  // past already ends the pass at once where it is heard.
  void SetSection(int32_t fromMs, int32_t toMs, int32_t passes);
  void ClearSection() { SetSection(0, -1, 0); }
  int32_t SectionFromMs() const { return FSectionFrom; }
  int32_t SectionToMs() const { return FSectionTo; }  // -1: none
  int32_t SectionPasses() const { return FSectionPasses; }
  int32_t PassesDone() const { return FPassesDone; }  // wraps since playback started
  // Byte offsets in the stream handed to the ring since its last prefill:
  // where reading has reached (a wrap's new pass starts a seam before it),
  // and what has reached the speaker. A prefill starts both again from 0.
  uint64_t StreamReadOffset() const { return FStreamIn; }
  double StreamHeardOffset() const;
  // Counts the streams started afresh (each prefill, Stop, a seek): offsets
  // of an older one mean nothing in the new.
  uint32_t StreamStarts() const { return FStreamStarts; }

  static constexpr uint32_t kSeamMs = 5;
  static constexpr int32_t kMinSectionMs = 50;
  // Source milliseconds fed to a cleared engine before a wrap's or a faded
  // seek's start, their output dropped: more than the start-up of either
  // engine (its start pad, its silence before the first output).
  static constexpr int32_t kPreRollMs = 100;
  // Source milliseconds a wrapping pass may read past its end, for the
  // engine's hold to bring out the pass's last frames.
  static constexpr int32_t kPostRollMs = 1000;

 private:
  void ResetPlayback();
  void ResetFileSettings();
  void CloseFile();
  void CreateBuffer();
  // These return false when the device lost the ring on the way: the ring is
  // then released and the caller ends at once.
  bool Refill();
  bool LockRegion(uint32_t offset, uint32_t count, uint8_t*& region);
  bool FillRegion(uint32_t offset, uint32_t count);
  bool SilenceRegion(uint32_t offset, uint32_t count);
  // Hands edit the ring's bytes [offset, offset + count) going round, in at
  // most two locked pieces, with the bytes of the range before each piece.
  bool EditRing(uint32_t offset, uint32_t count,
                const std::function<void(uint8_t* piece, uint32_t bytes, uint32_t before)>& edit);
  uint32_t FadeFrames() const;
  // Bytes from cursor to the next frame boundary of the ring.
  uint32_t FramePad(uint32_t cursor) const;
  // Bytes of stream still ahead of cursor in the ring.
  uint32_t AheadOf(uint32_t cursor) const;
  // The stream offset heard with the play cursor at cursor.
  double HeardOffsetAt(uint32_t cursor) const;
  void StopRing(bool fade);
  // Fades out the ring's bytes at cursor and silences the rest of it; the
  // ring plays on until TimerTick sees the fade heard.
  bool BeginFadeOut(uint32_t cursor);
  void EndFadeOut();
  // Fades in frames at offset with the last frames of a rise over total.
  bool FadeIn(uint32_t offset, uint32_t frames, uint32_t total);
  bool Resume();
  void HandleBufferLost();
  // Stops the ring after a read failed, the rewind's own failure dropped.
  void StopAfterReadError();
  uint32_t PlayCursor();
  int64_t DistanceToEnd();
  uint8_t SilenceByte() const;
  // The processed stream as the ring takes it, the section's wraps done:
  // count bytes or, at its end, fewer (0 once ended).
  uint32_t ReadStream(uint8_t* dest, uint32_t count);
  // Reads into the stage until it holds want bytes or the pass ends.
  void TopUpStage(uint32_t want);
  bool WrapsAtPassEnd() const;
  void Wrap();
  void PushMark(const TEngineTiming& timing, uint32_t cutBytes);
  void ApplySectionEnd();
  void ResetStream();
  TEngineTiming Timing() const;
  int64_t SectionEndFrame() const;  // -1: none
  // ReadProcessed for the current stream, its bytes and worth counted.
  uint32_t ReadEngine(uint8_t* dest, uint32_t count, TEngineTiming& timing);
  void TakeWorth(const TEngineTiming& timing);
  // The stream from the reader's place on, the engine cleared: primed from
  // kPreRollMs before it, that output dropped, or from a cold start.
  void StartStream(bool prime);
  // A section end the stream has read past: the pass ends where it is heard.
  void CutPassBehindReader();
  // The source frame at a stream offset, from the marks.
  double SourceFrameAt(double streamOffset) const;
  void TruncateMarks(uint64_t streamOffset);

  // UI thread only.
  TcbDSMixer& FMixer;
  std::unique_ptr<ISoundBuffer> FBuffer;
  std::string FFileName;
  bool FDataHeld = false;
  bool FPrefilled = false;
  bool FEndArmed = false;
  uint32_t FSampleRate = 0;
  uint32_t FChannels = 0;
  uint32_t FBitsPerSample = 0;
  uint32_t FBlockAlign = 0;
  int32_t FLength = 0;
  uint32_t FBufferMs = 200;
  uint32_t FBufferSize = 0;
  uint32_t FEndThreshold = 0;
  uint32_t FHoldChunk = 0;
  uint32_t FWritePos = 0;
  uint32_t FLastRefillTick = 0;
  int32_t FVolume = 0;
  int32_t FPan = 0;
  int32_t FEndPos = -1;
  TChannelState FState = chStopped;
  std::unique_ptr<TTickTimer> FTimer;
  TTickCount FTickCount;
  std::unique_ptr<uint8_t[]> FMirror;
  std::unique_ptr<TBufferedReader> FReader;

  // The section and the stream into the ring; UI thread only. Stream offsets
  // count bytes handed to the ring since the last prefill; the stage holds
  // what was read from the reader and not yet handed out (the seam's length
  // is kept back while a wrap may come, so its crossfade can still reach it).
  int32_t FSectionFrom = 0;  // ms
  int32_t FSectionTo = -1;   // ms; -1 none
  int32_t FSectionPasses = 0;
  int32_t FPassesDone = 0;
  bool FPassEnded = false;   // the reader gave 0 or the pass reached its end
  bool FPassCut = false;     // ... its end cut by the channel, the reader reading on
  bool FWrapFailed = false;  // the section's start gave nothing: no more wraps
  uint32_t FSeamBytes = 0;
  std::unique_ptr<uint8_t[]> FStage;
  uint32_t FStageCapacity = 0;           // bytes
  uint32_t FStageLength = 0;             // bytes
  std::unique_ptr<uint8_t[]> FSeamHead;  // FSeamBytes
  uint64_t FStreamIn = 0;                // stream offset of the stage's end
  uint64_t FRingWritten = 0;             // bytes written into the ring since the prefill began
  uint64_t FHoldSilence = 0;             // of which silence written while the Mirror was held
  uint32_t FStreamStarts = 0;

  // The stream since the engine was last cleared. Bytes read from the reader
  // count the primed start's dropped ones; the pass's worth is counted in
  // output frames from its first source frame, so its end lands where a
  // render of the same stretch ends.
  bool FStreamFresh = true;  // the next read starts a stream
  bool FPrimeNext = false;   // ... primed (a faded seek)
  uint64_t FPassOut = 0;     // bytes read from the reader
  uint64_t FStartOut = 0;    // of which before the stream's first source frame
  int64_t FPassEndOut = -1;  // bytes of FPassOut at which the pass ends; -1 not known
  double FWorth = 0.0;       // output frames the source from the start to FWorthAt is worth
  int64_t FWorthAt = 0;      // source frame
  static constexpr uint32_t kScratchBytes = 16384;
  std::unique_ptr<uint8_t[]> FScratch;  // the primed start's dropped output

  // Where the stream's bytes came from: a mark per block read, the stream
  // offset just after it, the source frame of that point, and the source
  // frames per output frame it was made with. Between two joined marks the
  // position runs straight from one to the next; a mark that does not join
  // (the first after a prefill or a wrap) is reached at its own rate. Oldest
  // first, a fixed ring.
  struct TMark {
    uint64_t StreamEnd;
    double SourceFrame;
    double SourcePerFrame;
    bool JoinsPrevious;
  };
  bool FMarkBreak = true;  // the next mark starts afresh
  static constexpr size_t kMarks = 128;
  std::array<TMark, kMarks> FMarks{};
  size_t FMarkFirst = 0;
  size_t FMarkCount = 0;

  // The fades around a jump; UI thread only. While a fade-out drains, the
  // ring plays FDrainBytes from FDrainStart and silence after them. A pause
  // keeps the ring as it stood and its cursor, the position heard, to put
  // back on resume.
  bool FDraining = false;
  uint32_t FDrainStart = 0;  // ring offset
  uint32_t FDrainBytes = 0;
  uint32_t FDrainTick = 0;
  bool FPauseSaved = false;
  uint32_t FPauseCursor = 0;
  std::vector<uint8_t> FPauseRing;
  bool FFadeInNext = false;   // the next prefill fades in
  uint32_t FFadeInBytes = 0;  // of the prefill under way, faded in
  uint32_t FFadeInDone = 0;   // bytes of them written
};

}  // namespace tvx
