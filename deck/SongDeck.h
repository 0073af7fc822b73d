// One loaded song: the file kept open by descriptor, the reader chain that
// plays it, the processing chain its blocks go through, the channel and the
// section. The front ends command it and read it out; they never reach past
// it into the channel or the reader chain. Made and commanded on the UI thread
// (tonvarix-cli's main thread). With its audio thread (TDeckSeams::audioThread)
// the refill runs there and owns the channel and the processing chain: each
// command is queued to it and applied between two blocks, so it takes effect
// from the next block, and the read-outs come from what the audio thread
// publishes after each command and tick; a busy UI thread never starves the
// ring and nothing there waits for the UI thread. A command that answers
// (Load, Open, Play, Pause, Stop, Seek, an engine switch, PeekPlaying) waits for
// the audio thread to apply it. Without the audio thread the channel's ticks
// come from its own timer as the test drives it, and commands act at once.
// Saves and analyses run on workers over readers of their own (TSongRoad),
// built from the source the deck holds.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "chain/EffectSettings.h"
#include "chain/TrainerPlan.h"
#include "input/WaveFormat.h"
#include "output/cbDSMixer.h"

namespace tvx {

class EStreamReadError;
class TBufferedReader;
class TKeptSource;
class TAudioTimer;
class TProcessChain;

// A name that is a folder: nothing to open.
class EDeckFolder : public std::runtime_error {
 public:
  EDeckFolder() : std::runtime_error("a folder") {}
};

// The processing chain could not take the song's format.
class EDeckChainError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A song opened and checked, not yet loaded: Load takes it, so that a song
// that fails to open leaves the loaded one playing.
struct TOpenedSong {
  std::string FileName;
  std::shared_ptr<TKeptSource> Source;  // null: no regular file (the reader said so)
  std::unique_ptr<TBufferedReader> Reader;
  int32_t LengthMs = 0;
  TOpenedSong();
  TOpenedSong(TOpenedSong&&) noexcept;
  TOpenedSong& operator=(TOpenedSong&&) noexcept;
  ~TOpenedSong();
};

// A worker's own road through a song: a reader chain over the kept source
// and, for a save, a processing chain set up from the given settings as a
// render starts one (nothing held from before). Built on the UI thread, then
// the worker's alone until it ends; it goes after the worker.
class TSongRoad {
 public:
  // Raises the reader's failure (CheckPlayable's texts among them).
  TSongRoad(const std::string& fileName, std::shared_ptr<TKeptSource> source,
            const TEffectSettings* effects);
  ~TSongRoad();
  TSongRoad(const TSongRoad&) = delete;
  TSongRoad& operator=(const TSongRoad&) = delete;

  TBufferedReader& Reader() const { return *FReader; }
  // The save's chain; null on a road made without effects (an analysis).
  TProcessChain* Chain() const { return FChain.get(); }
  const WAVEFORMATEX& Format() const;
  int32_t LengthMs() const { return FLengthMs; }

 private:
  // In this order, so that the reader (whose hook calls the chain) goes
  // first and the kept descriptor last.
  std::shared_ptr<TKeptSource> FSource;
  std::unique_ptr<TProcessChain> FChain;
  std::unique_ptr<TBufferedReader> FReader;
  int32_t FLengthMs = 0;
};

// Where a seek to target plays from: a seek at or past the end lands
// kEndLeadMs before it, so that the end is heard and playback ends as it
// does at the end of the file, instead of ending at once.
constexpr int32_t kEndLeadMs = 1000;
uint32_t PlayableSeekTarget(int32_t lengthMs, uint32_t targetMs);

// What a test may put in place of the hardware, and the transport's fades.
struct TDeckSeams {
  // The channel over the mixer; empty: a channel on its threaded timer.
  std::function<std::unique_ptr<TcbDSMixerChannel>(TcbDSMixer& mixer)> channelFactory;
  // Lets the device play on a moment while FadeOutAndWait waits; empty: a
  // millisecond of real time.
  std::function<void()> playOn;
  // The refill on the deck's own audio thread (the program itself); off, the
  // channel made by channelFactory, or one on the threaded timer that hands
  // its ticks to the UI thread.
  bool audioThread = false;
  // Where the end of play and a read failure are handed to with the audio
  // thread; empty: posted to the UI dispatcher.
  std::function<void(std::function<void()>)> post;
};

// The one read-out.
struct TDeckReadout {
  // The channel's state, and paused after a seek made while paused.
  TChannelState State = chStopped;
  int32_t LengthMs = 0;
  double HeardMs = 0.0;  // the source position reaching the speaker
  int32_t SectionFromMs = 0;
  int32_t SectionToMs = -1;  // -1: no section
  int32_t SectionPasses = 0;
};

// What the speed trainer plays: the pass heard (0 first, counted from when
// the trainer was set), its tempo in percent and the passes left before the
// target's first.
struct TTrainerReadout {
  bool On = false;
  int64_t Pass = 0;
  double TempoPercent = 0;
  int64_t PassesLeft = 0;
  bool AtTarget = false;  // the pass is at the target tempo, where the trainer stays
};

class TSongDeck {
 public:
  explicit TSongDeck(TcbDSMixer& mixer, TDeckSeams seams = {});
  ~TSongDeck();
  TSongDeck(const TSongDeck&) = delete;
  TSongDeck& operator=(const TSongDeck&) = delete;

  // Makes the channel (raises what making it raises; the deck then has none
  // and every command does nothing). fadeMs: the transport's fades.
  void MakeChannel(uint32_t fadeMs);
  bool HasChannel() const { return FChannel != nullptr; }
  // A song is loaded and its reader is there.
  bool HasReader() const;
  bool Loaded() const;

  // Opens fileName and checks it, touching nothing loaded: raises
  // EKeptSourceError (it cannot be opened), EDeckFolder, or the reader's
  // failure.
  static TOpenedSong OpenSong(const std::string& fileName);
  // The loaded song goes (faded out, the fade heard), song takes its place
  // with the chain wired to it and no section. The channel's failure leaves
  // nothing loaded and is raised; a chain that cannot take the format raises
  // EDeckChainError with the song loaded.
  void Load(TOpenedSong song);
  // Loads fileName with the channel's own checks, without keeping it open by
  // descriptor (a command that plays one file and ends): the channel's
  // failure is raised and leaves nothing loaded.
  void Open(const std::string& fileName);

  // Play raises "No file opened" without a song.
  void Play();
  void Pause();
  // Back to the start; the reader and the engine drop what they hold.
  void Stop();
  // Moves to targetMs (PlayableSeekTarget of it), drops
  // what the reader and the chain hold of the old position, and plays unless
  // stayPaused (then it stands there, read out as paused). Returns where the
  // reader landed, in ms, before playing.
  int32_t Seek(uint32_t targetMs, bool stayPaused);
  uint32_t SeekCount() const { return FSeekCount.load(); }

  // The settings from the next block on, each that changed; an engine or
  // clipping change while streaming goes on from the position heard, as a
  // seek (then: where the reader landed, in ms, as Seek returns it).
  std::optional<int32_t> Apply(const TEffectSettings& settings);
  // The settings sent last (UI thread).
  const TEffectSettings& Settings() const { return FSettings; }
  // Only the engine and Prevent clipping, as Apply.
  std::optional<int32_t> SetEngine(int32_t kind, bool noClip);

  // The section and its passes (0 endless); ClearSection plays to the end.
  void SetSection(int32_t fromMs, int32_t toMs, int32_t passes);
  void ClearSection();
  void SetVolume(int32_t hundredthsDb);

  // The speed trainer on the section: each pass from now on at its tempo
  // from plan (the pass under way becomes pass 0, at once at its tempo), the
  // next pass primed at its own; tempo changes Apply is given wait until the
  // trainer is cleared, which brings back the last of them. A plan with a
  // problem is refused (std::invalid_argument with it).
  void SetTrainer(const TTrainerPlan& plan);
  void ClearTrainer();
  // The pass heard, as the audio thread, which owns the trainer, last
  // published it.
  TTrainerReadout Trainer() const;

  TDeckReadout Readout() const;
  double HeardPositionMs() const;
  TChannelState State() const;
  // The channel's own state: stopped after a seek made while paused.
  TChannelState ChannelState() const;
  const std::string& FileName() const;
  int32_t LengthMs() const;
  uint32_t Channels() const;
  // The bytes about to be heard, at most ms of them, handed to take in one
  // piece (the first of the ring's two); nothing without a ring. With the
  // audio thread take gets a copy, and runs with nothing held.
  void PeekPlaying(uint32_t ms, const std::function<void(const uint8_t* bytes, uint32_t length,
                                                         uint32_t bits, uint32_t channels)>& take);

  // Fades out what plays, as Stop does, and waits until the fade has been
  // heard (at most kFadeWaitMs), so that closing the ring cuts nothing that
  // sounds. Never raises.
  void FadeOutAndWait();
  static constexpr int kFadeWaitMs = 150;

  // The generic start of a save or an analysis: a road of the worker's own
  // over the loaded song; withEffects gives it a chain set up from the
  // settings sent last. Raises the reader's failure.
  std::unique_ptr<TSongRoad> NewRoad(bool withEffects) const;
  // What the loaded song is read through (the kept descriptor's path, else
  // its name), for what reads the file beside the readers (its tags).
  std::string SourcePath() const;
  // The kept file of the song loaded (null: none, or no regular file), for
  // a view that reads the song on a thread of its own. UI thread.
  std::shared_ptr<TKeptSource> Source() const;

  // Playback reached the end (the engine and reader already reset), or a read
  // failed mid-song (stopped and rewound); on the UI thread (or where
  // TDeckSeams::post runs them), never on the audio thread.
  std::function<void()> OnEndPlay;
  // Without OnReadError the failure is raised where it was met.
  std::function<void(const EStreamReadError& failure)> OnReadError;

  // For tests that look at the machinery itself, on a deck without its audio
  // thread.
  TcbDSMixerChannel* Channel() const { return FChannel.get(); }
  TProcessChain* Chain() const { return FChain.get(); }

 private:
  // What the audio thread last published, for the read-outs.
  struct TPublished {
    TDeckReadout Readout;
    TChannelState ChannelState = chStopped;
    bool HasReader = false;
    bool Fading = false;
    TTrainerReadout Trainer;
  };

  // The channel's and the chain's thread (the audio thread, else the
  // caller's) runs these.
  void WireChain();
  void ResetAfterEnd();
  int32_t SeekHere(uint32_t targetMs, bool stayPaused);
  std::optional<int32_t> SetEngineHere(int32_t kind, bool noClip);
  void StopHere();
  void Publish();
  TPublished Published() const;
  // UI thread: opens the device before a command that may start the ring.
  void OpenDevice();

  // Runs command on the audio thread and returns; at once without it.
  void Post(std::function<void()> command);
  // Runs command on the audio thread and waits for it: its result, or its
  // failure raised here. At once without the audio thread.
  template <class F>
  auto Call(F command) -> decltype(command());
  // Runs fn where TDeckSeams says, or at once without the audio thread.
  void Deliver(std::function<void()> fn);

  // The audio thread's (it runs TrainerPassStarts at each wrap).
  void SetTrainerHere(const TTrainerPlan& plan);
  void ClearTrainerHere();
  TTrainerReadout TrainerHere() const;
  void TrainerPassStarts();
  void TrainerCatchUp() const;

  TcbDSMixer& FMixer;
  TDeckSeams FSeams;
  TAudioTimer* FAudioTimer = nullptr;  // the channel's, with the audio thread
  // UI thread only: the settings sent last.
  TEffectSettings FSettings;
  // Written by the audio thread after each command and tick, read by the UI
  // thread; the guard is held only to copy.
  mutable std::mutex FPublishLock;
  TPublished FPublished;
  // The bytes about to be heard as copied for PeekPlaying's take
  // (UI thread).
  std::vector<uint8_t> FPeekCopy;
  // Dropped with the deck: a hand-over still queued then does nothing.
  std::shared_ptr<int> FAlive = std::make_shared<int>(0);
  // The chain goes after the channel, whose reader's hook calls it; the kept
  // source after both.
  std::shared_ptr<TKeptSource> FSource;
  std::unique_ptr<TProcessChain> FChain;
  std::unique_ptr<TcbDSMixerChannel> FChannel;
  // The channel's thread only.
  bool FPausedSeek = false;
  std::atomic<uint32_t> FSeekCount{0};
  // The trainer: the audio thread's (the caller's without it). FTrainerPending: passes primed and
  // not heard yet, with the stream offset where each starts.
  struct TPassStart {
    uint64_t StreamOffset;
    uint32_t Stream;  // the channel's StreamStarts then
    int64_t Pass;
  };
  std::optional<TTrainerPlan> FTrainer;
  double FTrainerUserTempo = 0;
  int64_t FTrainerPrimed = 0;
  mutable int64_t FTrainerHeard = 0;
  mutable std::vector<TPassStart> FTrainerPending;
};

}  // namespace tvx
