#include "deck/SongDeck.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <future>
#include <stdexcept>
#include <thread>
#include <type_traits>

#include "chain/ProcessChain.h"
#include "core/FrontEnd.h"
#include "deck/AudioTimer.h"
#include "input/KeptSource.h"
#include "input/ReaderChain.h"

namespace tvx {

uint32_t PlayableSeekTarget(int32_t lengthMs, uint32_t targetMs) {
  if (lengthMs <= 0 || targetMs < static_cast<uint32_t>(lengthMs)) return targetMs;
  return static_cast<uint32_t>(std::max(lengthMs - kEndLeadMs, 0));
}

TOpenedSong::TOpenedSong() = default;
TOpenedSong::TOpenedSong(TOpenedSong&&) noexcept = default;
TOpenedSong& TOpenedSong::operator=(TOpenedSong&&) noexcept = default;
TOpenedSong::~TOpenedSong() = default;

TSongRoad::TSongRoad(const std::string& fileName, std::shared_ptr<TKeptSource> source,
                     const TEffectSettings* effects)
    : FSource(std::move(source)) {
  FReader = std::make_unique<TBufferedReader>(fileName, FSource ? FSource->Path() : std::string());
  FLengthMs = CheckPlayable(*FReader);
  if (!effects) return;
  // A save's start: the format, every setting, nothing held from before.
  const WAVEFORMATEX& format = FReader->OutputFormat;
  FChain = std::make_unique<TProcessChain>();
  FChain->SetFormat(static_cast<int32_t>(format.nSamplesPerSec), format.nChannels);
  FChain->Apply(*effects);
  FChain->ClearEngine();
  FChain->ResetEnhancers();
  FReader->OnProcessBlock = FChain->Hook();
}

TSongRoad::~TSongRoad() { FReader.reset(); }

const WAVEFORMATEX& TSongRoad::Format() const { return FReader->OutputFormat; }

TSongDeck::TSongDeck(TcbDSMixer& mixer, TDeckSeams seams)
    : FMixer(mixer), FSeams(std::move(seams)), FChain(std::make_unique<TProcessChain>()) {
  FSettings = FChain->Settings();
}

TSongDeck::~TSongDeck() {
  // No tick or command runs once the audio thread has ended; then the channel
  // goes: it frees the reader chain, whose hook points into the chain.
  if (FAudioTimer) FAudioTimer->Shutdown();
  FChannel.reset();
  FChain.reset();
}

void TSongDeck::Post(std::function<void()> command) {
  if (!FAudioTimer) return command();
  FAudioTimer->Push([this, command = std::move(command)] {
    try {
      command();
    } catch (...) {
    }
    Publish();
  });
}

template <class F>
auto TSongDeck::Call(F command) -> decltype(command()) {
  using TResult = decltype(command());
  if (!FAudioTimer) return command();
  // The caller waits here, and only the caller: the audio thread never waits
  // for it, it hands the answer over and goes on.
  auto promise = std::make_shared<std::promise<TResult>>();
  std::future<TResult> answer = promise->get_future();
  FAudioTimer->Push([this, promise, command = std::move(command)]() mutable {
    try {
      if constexpr (std::is_void_v<TResult>) {
        command();
        Publish();
        promise->set_value();
      } else {
        TResult result = command();
        Publish();
        promise->set_value(std::move(result));
      }
    } catch (...) {
      Publish();
      promise->set_exception(std::current_exception());
    }
  });
  return answer.get();
}

void TSongDeck::Publish() {
  TPublished p;
  if (FChannel) {
    const TChannelState state = FChannel->State();
    p.ChannelState = state;
    p.Readout.State = state == chStopped && FPausedSeek ? chPaused : state;
    p.Readout.LengthMs = FChannel->Length();
    p.Readout.HeardMs = FChannel->HeardPositionMs();
    p.Readout.SectionFromMs = FChannel->SectionFromMs();
    p.Readout.SectionToMs = FChannel->SectionToMs();
    p.Readout.SectionPasses = FChannel->SectionPasses();
    p.HasReader = FChannel->Reader() != nullptr;
    p.Fading = FChannel->Fading();
  }
  p.Trainer = TrainerHere();
  std::lock_guard lock(FPublishLock);
  FPublished = p;
}

TSongDeck::TPublished TSongDeck::Published() const {
  std::lock_guard lock(FPublishLock);
  return FPublished;
}

void TSongDeck::Deliver(std::function<void()> fn) {
  if (!FAudioTimer) return fn();
  std::weak_ptr<int> alive = FAlive;
  auto guarded = [alive, fn = std::move(fn)] {
    if (alive.lock()) fn();
  };
  if (FSeams.post)
    FSeams.post(std::move(guarded));
  else
    UIDispatcher().Post(std::move(guarded));
}

void TSongDeck::MakeChannel(uint32_t fadeMs) {
  if (FAudioTimer) FAudioTimer->Shutdown();
  FChannel.reset();
  FAudioTimer = nullptr;
  std::unique_ptr<TcbDSMixerChannel> channel;
  TAudioTimer* audio = nullptr;
  if (FSeams.channelFactory) {
    channel = FSeams.channelFactory(FMixer);
  } else if (FSeams.audioThread) {
    auto timer = std::make_unique<TAudioTimer>();
    audio = timer.get();
    audio->AfterTick = [this] { Publish(); };
    channel = std::make_unique<TcbDSMixerChannel>(FMixer, std::move(timer), nullptr);
  } else {
    channel = std::make_unique<TcbDSMixerChannel>(FMixer);
  }
  if (!channel) throw std::runtime_error("no channel");
  channel->FadeMs = fadeMs;
  // Both run inside a tick or a command, on the channel's thread.
  channel->OnEndPlay = [this](TcbDSMixerChannel&) {
    ResetAfterEnd();
    if (OnEndPlay) Deliver([this] { OnEndPlay(); });
  };
  channel->OnReadError = [this](TcbDSMixerChannel&, const EStreamReadError& e) {
    ResetAfterEnd();
    if (!OnReadError) throw e;
    Deliver([this, e] { OnReadError(e); });
  };
  channel->EngineTiming = [this] { return FChain ? FChain->Timing() : TEngineTiming{}; };
  channel->OnEngineRestart = [this] {
    if (FChain) FChain->RestartStream();
    TrainerPassStarts();
  };
  // The audio thread is idle until the first command: the channel is opened
  // and first published here.
  channel->Open(std::string());
  FChannel = std::move(channel);
  Publish();
  FAudioTimer = audio;
}

bool TSongDeck::HasReader() const {
  if (FAudioTimer) return Published().HasReader;
  return FChannel && FChannel->Reader();
}

// The file name changes only in Load and Open, which the UI thread waits for.
bool TSongDeck::Loaded() const { return FChannel && !FChannel->FileName().empty(); }

TOpenedSong TSongDeck::OpenSong(const std::string& fileName) {
  TOpenedSong song;
  song.FileName = fileName;
  song.Source = TKeptSource::Open(fileName);
  std::error_code ec;
  if (!song.Source && std::filesystem::is_directory(fileName, ec)) throw EDeckFolder();
  song.Reader = std::make_unique<TBufferedReader>(
      fileName, song.Source ? song.Source->Path() : std::string());
  song.LengthMs = CheckPlayable(*song.Reader);
  return song;
}

void TSongDeck::Load(TOpenedSong song) {
  if (!FChannel) return;
  FadeOutAndWait();
  std::shared_ptr<TKeptSource> source = std::move(song.Source);
  FSource.reset();
  std::shared_ptr<TOpenedSong> taken = std::make_shared<TOpenedSong>(std::move(song));
  Call([this, taken] {
    FPausedSeek = false;
    FChannel->Open(taken->FileName, std::move(taken->Reader));
  });
  FSource = std::move(source);
  Call([this] {
    try {
      WireChain();
    } catch (const std::exception& e) {
      throw EDeckChainError(e.what());
    }
  });
}

void TSongDeck::Open(const std::string& fileName) {
  if (!FChannel) return;
  FadeOutAndWait();
  FSource.reset();
  Call([this, fileName] {
    FPausedSeek = false;
    FChannel->Open(fileName);
    try {
      WireChain();
    } catch (const std::exception& e) {
      throw EDeckChainError(e.what());
    }
  });
}

void TSongDeck::WireChain() {
  FChain->SetFormat(static_cast<int32_t>(FChannel->SampleRate()),
                    static_cast<int32_t>(FChannel->Channels()));
  if (TBufferedReader* loaded = FChannel->Reader()) loaded->OnProcessBlock = FChain->Hook();
}

void TSongDeck::ResetAfterEnd() {
  FPausedSeek = false;
  if (TBufferedReader* reader = FChannel->Reader()) reader->ResetBuffer();
  FChain->ClearEngine();
}

void TSongDeck::OpenDevice() {
  if (!FAudioTimer || !Loaded()) return;
  // The sound library is started and the device opened on the UI thread,
  // which lives as long as the program; a failure is left for the channel to
  // raise where it always has.
  try {
    FMixer.GetDirectSound();
  } catch (...) {
  }
}

void TSongDeck::Play() {
  if (!FChannel) return;
  OpenDevice();
  Call([this] {
    FChannel->Play();
    FPausedSeek = false;
  });
}

void TSongDeck::Pause() {
  if (!FChannel) return;
  // Waited for, as Play and Stop are, so that the state read next is its own.
  Call([this] { FChannel->Pause(); });
}

void TSongDeck::Stop() {
  if (!FChannel) return;
  Call([this] { StopHere(); });
}

void TSongDeck::StopHere() {
  FPausedSeek = false;
  FChannel->Stop();
  if (TBufferedReader* reader = FChannel->Reader()) reader->ResetBuffer();
  FChain->ClearEngine();
}

int32_t TSongDeck::Seek(uint32_t targetMs, bool stayPaused) {
  if (!stayPaused) OpenDevice();
  return Call([this, targetMs, stayPaused] { return SeekHere(targetMs, stayPaused); });
}

int32_t TSongDeck::SeekHere(uint32_t targetMs, bool stayPaused) {
  if (!FChannel || !FChannel->Reader()) return 0;
  FChannel->SetPosition(PlayableSeekTarget(FChannel->Length(), targetMs));
  FChannel->Reader()->ResetBuffer();
  // What the chain holds belongs to the old position.
  FChain->ResetEnhancers();
  FChain->ClearEngine();
  ++FSeekCount;
  const int32_t landed = FChannel->GetPosition();
  // A seek while paused moves the place Play starts from, and no more: the
  // channel stands stopped there, read out as paused.
  if (!stayPaused) FChannel->Play();
  FPausedSeek = stayPaused;
  return landed;
}

std::optional<int32_t> TSongDeck::Apply(const TEffectSettings& s) {
  const bool engineChange = s.engine != FSettings.engine || s.noClip != FSettings.noClip;
  FSettings = s;
  auto apply = [this, s] {
    const TEffectSettings& now = FChain->Settings();
    if (s.speedPercent != now.speedPercent) FChain->SetSpeed(s.speedPercent);
    // While the trainer runs it sets the tempo pass by pass; the one sent is
    // kept for when it ends.
    if (FTrainer)
      FTrainerUserTempo = s.tempoPercent;
    else if (s.tempoPercent != now.tempoPercent)
      FChain->SetTempo(s.tempoPercent);
    if (s.fineCents != now.fineCents) FChain->SetCents(s.fineCents);
    if (s.pitchTenths != now.pitchTenths) FChain->SetPitch(s.pitchTenths);
    if (s.trebleLevel != now.trebleLevel) FChain->SetTreble(s.trebleLevel);
    if (s.bassLevel != now.bassLevel) FChain->SetBass(s.bassLevel);
    if (s.vocalsDownDb != now.vocalsDownDb) FChain->SetVocalsDownDb(s.vocalsDownDb);
    if (s.vocalsDown != now.vocalsDown) FChain->SetVocalsDown(s.vocalsDown);
    return SetEngineHere(s.engine, s.noClip);
  };
  // Only an engine switch answers (where it landed); the rest is queued.
  if (engineChange) return Call(std::move(apply));
  Post([apply] { apply(); });
  return std::nullopt;
}

std::optional<int32_t> TSongDeck::SetEngine(int32_t kind, bool noClip) {
  if (FSettings.engine == kind && FSettings.noClip == noClip) return std::nullopt;
  FSettings.engine = kind;
  FSettings.noClip = noClip;
  return Call([this, kind, noClip] { return SetEngineHere(kind, noClip); });
}

std::optional<int32_t> TSongDeck::SetEngineHere(int32_t kind, bool noClip) {
  const TEffectSettings& now = FChain->Settings();
  if (now.engine == kind && now.noClip == noClip) return std::nullopt;
  const bool streaming = FChannel && FChannel->Reader() && FChannel->State() != chStopped;
  if (!streaming) {
    FChain->SetEngine(kind);
    FChain->SetNoClip(noClip);
    return std::nullopt;
  }
  // What the old engine holds and the ring's unplayed output are dropped: the
  // new engine starts from where the listener is.
  const auto heard = static_cast<uint32_t>(std::max(0.0, std::round(FChannel->HeardPositionMs())));
  const bool paused = FChannel->State() != chPlaying;
  FChain->SetEngine(kind);
  FChain->SetNoClip(noClip);
  return SeekHere(heard, paused);
}

void TSongDeck::SetSection(int32_t fromMs, int32_t toMs, int32_t passes) {
  if (!FChannel) return;
  Post([this, fromMs, toMs, passes] { FChannel->SetSection(fromMs, toMs, passes); });
}

void TSongDeck::ClearSection() {
  if (!FChannel) return;
  Post([this] { FChannel->ClearSection(); });
}

void TSongDeck::SetVolume(int32_t hundredthsDb) {
  if (!FChannel) return;
  Post([this, hundredthsDb] { FChannel->SetVolume(hundredthsDb); });
}

TChannelState TSongDeck::State() const {
  if (!FChannel) return chStopped;
  if (FAudioTimer) return Published().Readout.State;
  const TChannelState state = FChannel->State();
  return state == chStopped && FPausedSeek ? chPaused : state;
}

TChannelState TSongDeck::ChannelState() const {
  if (!FChannel) return chStopped;
  if (FAudioTimer) return Published().ChannelState;
  return FChannel->State();
}

double TSongDeck::HeardPositionMs() const {
  if (!FChannel) return 0.0;
  if (FAudioTimer) return Published().Readout.HeardMs;
  return FChannel->HeardPositionMs();
}

const std::string& TSongDeck::FileName() const {
  static const std::string kNone;
  return FChannel ? FChannel->FileName() : kNone;
}

int32_t TSongDeck::LengthMs() const {
  if (!FChannel) return 0;
  if (FAudioTimer) return Published().Readout.LengthMs;
  return FChannel->Length();
}

// Fixed from Load or Open on, which the UI thread waits for.
uint32_t TSongDeck::Channels() const { return FChannel ? FChannel->Channels() : 0; }

TDeckReadout TSongDeck::Readout() const {
  if (!FChannel) return {};
  if (FAudioTimer) return Published().Readout;
  TDeckReadout r;
  r.State = State();
  r.LengthMs = FChannel->Length();
  r.HeardMs = FChannel->HeardPositionMs();
  r.SectionFromMs = FChannel->SectionFromMs();
  r.SectionToMs = FChannel->SectionToMs();
  r.SectionPasses = FChannel->SectionPasses();
  return r;
}

void TSongDeck::PeekPlaying(
    uint32_t ms, const std::function<void(const uint8_t*, uint32_t, uint32_t, uint32_t)>& take) {
  if (!FChannel) return;
  const uint32_t count = (FChannel->SampleRate() * ms / 1000) * FChannel->BlockAlign();
  if (FAudioTimer) {
    // The audio thread copies the bytes under the channel's hold and lets
    // go; take works on the copy.
    Call([this, count] {
      uint8_t* first = nullptr;
      uint8_t* second = nullptr;
      uint32_t firstLength = 0, secondLength = 0;
      FChannel->PeekPlaying(0, count, first, firstLength, second, secondLength);
      FPeekCopy.assign(first, first + firstLength);
      FChannel->EndPeek();
    });
    take(FPeekCopy.empty() ? nullptr : FPeekCopy.data(), static_cast<uint32_t>(FPeekCopy.size()),
         FChannel->BitsPerSample(), FChannel->Channels());
    return;
  }
  uint8_t* first = nullptr;
  uint8_t* second = nullptr;
  uint32_t firstLength = 0, secondLength = 0;
  FChannel->PeekPlaying(0, count, first, firstLength, second, secondLength);
  try {
    take(first, firstLength, FChannel->BitsPerSample(), FChannel->Channels());
  } catch (...) {
    FChannel->EndPeek();
    throw;
  }
  FChannel->EndPeek();
}

void TSongDeck::FadeOutAndWait() {
  if (!FChannel) return;
  // Nothing here may throw: it runs on the way out of a front end too.
  if (FAudioTimer) {
    // The audio thread plays the fade on; this thread only looks at what it
    // publishes.
    try {
      Call([this] {
        if (FChannel->State() == chPlaying) FChannel->Stop();
      });
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kFadeWaitMs);
      while (Published().Fading && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } catch (...) {
    }
    return;
  }
  try {
    if (FChannel->State() == chPlaying) FChannel->Stop();
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kFadeWaitMs);
    while (FChannel->Fading() && std::chrono::steady_clock::now() < until) {
      if (FSeams.playOn)
        FSeams.playOn();
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      FChannel->TimerTick();
    }
  } catch (...) {
  }
}

// The kept source is the UI thread's: set by Load, which it waits for.
void TSongDeck::SetTrainer(const TTrainerPlan& plan) {
  if (const std::string problem = plan.Problem(); !problem.empty())
    throw std::invalid_argument(problem);
  Call([this, plan] { SetTrainerHere(plan); });
}

void TSongDeck::ClearTrainer() {
  Call([this] { ClearTrainerHere(); });
}

TTrainerReadout TSongDeck::Trainer() const {
  if (FAudioTimer) return Published().Trainer;
  return TrainerHere();
}

std::shared_ptr<TKeptSource> TSongDeck::Source() const { return FSource; }

std::string TSongDeck::SourcePath() const { return FSource ? FSource->Path() : FileName(); }

std::unique_ptr<TSongRoad> TSongDeck::NewRoad(bool withEffects) const {
  // The same file the channel plays, through the descriptor kept for it.
  TEffectSettings settings = Settings();
  return std::make_unique<TSongRoad>(FileName(), FSource, withEffects ? &settings : nullptr);
}

}  // namespace tvx
