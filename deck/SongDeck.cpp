#include "deck/SongDeck.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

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
    : FMixer(mixer), FSeams(std::move(seams)), FChain(std::make_unique<TProcessChain>()) {}

TSongDeck::~TSongDeck() {
  // No tick runs once the audio thread has ended; then the channel goes: it
  // frees the reader chain, whose hook points into the chain.
  if (FAudioTimer) FAudioTimer->Shutdown();
  FChannel.reset();
  FChain.reset();
}

std::unique_lock<std::mutex> TSongDeck::Guard() const {
  return FAudioTimer ? std::unique_lock(FLock) : std::unique_lock<std::mutex>();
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
  if (FSeams.channelFactory) {
    channel = FSeams.channelFactory(FMixer);
  } else if (FSeams.audioThread) {
    auto timer = std::make_unique<TAudioTimer>(FLock);
    TAudioTimer* audio = timer.get();
    channel = std::make_unique<TcbDSMixerChannel>(FMixer, std::move(timer), nullptr);
    FAudioTimer = audio;
  } else {
    channel = std::make_unique<TcbDSMixerChannel>(FMixer);
  }
  if (!channel) throw std::runtime_error("no channel");
  channel->FadeMs = fadeMs;
  // Both run inside a tick or a command, under the deck's lock.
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
  channel->Open(std::string());
  FChannel = std::move(channel);
}

bool TSongDeck::HasReader() const {
  const auto lock = Guard();
  return FChannel && FChannel->Reader();
}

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
  const auto lock = Guard();
  FPausedSeek = false;
  try {
    FChannel->Open(song.FileName, std::move(song.Reader));
  } catch (...) {
    FSource.reset();
    throw;
  }
  FSource = std::move(song.Source);
  try {
    WireChain();
  } catch (const std::exception& e) {
    throw EDeckChainError(e.what());
  }
}

void TSongDeck::Open(const std::string& fileName) {
  if (!FChannel) return;
  FadeOutAndWait();
  const auto lock = Guard();
  FPausedSeek = false;
  FSource.reset();
  FChannel->Open(fileName);
  try {
    WireChain();
  } catch (const std::exception& e) {
    throw EDeckChainError(e.what());
  }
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

void TSongDeck::Play() {
  if (!FChannel) return;
  const auto lock = Guard();
  FChannel->Play();
  FPausedSeek = false;
}

void TSongDeck::Pause() {
  if (!FChannel) return;
  const auto lock = Guard();
  FChannel->Pause();
}

void TSongDeck::Stop() {
  if (!FChannel) return;
  const auto lock = Guard();
  FPausedSeek = false;
  FChannel->Stop();
  if (TBufferedReader* reader = FChannel->Reader()) reader->ResetBuffer();
  FChain->ClearEngine();
}

int32_t TSongDeck::Seek(uint32_t targetMs, bool stayPaused) {
  const auto lock = Guard();
  return SeekHeld(targetMs, stayPaused);
}

int32_t TSongDeck::SeekHeld(uint32_t targetMs, bool stayPaused) {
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
  const auto lock = Guard();
  const TEffectSettings& now = FChain->Settings();
  if (s.speedPercent != now.speedPercent) FChain->SetSpeed(s.speedPercent);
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
  return SetEngineHeld(s.engine, s.noClip);
}

// Written on the UI thread only, under the lock: the UI thread reads it freely.
const TEffectSettings& TSongDeck::Settings() const { return FChain->Settings(); }

std::optional<int32_t> TSongDeck::SetEngine(int32_t kind, bool noClip) {
  const auto lock = Guard();
  return SetEngineHeld(kind, noClip);
}

std::optional<int32_t> TSongDeck::SetEngineHeld(int32_t kind, bool noClip) {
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
  return SeekHeld(heard, paused);
}

void TSongDeck::SetSection(int32_t fromMs, int32_t toMs, int32_t passes) {
  const auto lock = Guard();
  if (FChannel) FChannel->SetSection(fromMs, toMs, passes);
}

void TSongDeck::ClearSection() {
  const auto lock = Guard();
  if (FChannel) FChannel->ClearSection();
}

void TSongDeck::SetVolume(int32_t hundredthsDb) {
  const auto lock = Guard();
  if (FChannel) FChannel->SetVolume(hundredthsDb);
}

TChannelState TSongDeck::State() const {
  if (!FChannel) return chStopped;
  const auto lock = Guard();
  const TChannelState state = FChannel->State();
  return state == chStopped && FPausedSeek ? chPaused : state;
}

TChannelState TSongDeck::ChannelState() const {
  const auto lock = Guard();
  return FChannel ? FChannel->State() : chStopped;
}

double TSongDeck::HeardPositionMs() const {
  const auto lock = Guard();
  return FChannel ? FChannel->HeardPositionMs() : 0.0;
}

const std::string& TSongDeck::FileName() const {
  static const std::string kNone;
  return FChannel ? FChannel->FileName() : kNone;
}

int32_t TSongDeck::LengthMs() const {
  const auto lock = Guard();
  return FChannel ? FChannel->Length() : 0;
}

uint32_t TSongDeck::Channels() const { return FChannel ? FChannel->Channels() : 0; }

TDeckReadout TSongDeck::Readout() const {
  TDeckReadout r;
  r.State = State();
  if (!FChannel) return r;
  const auto lock = Guard();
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
  const auto lock = Guard();
  const uint32_t count = (FChannel->SampleRate() * ms / 1000) * FChannel->BlockAlign();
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
    // The audio thread plays the fade on; this thread only looks.
    try {
      auto lock = Guard();
      if (FChannel->State() == chPlaying) FChannel->Stop();
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kFadeWaitMs);
      while (FChannel->Fading() && std::chrono::steady_clock::now() < until) {
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        lock.lock();
      }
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

std::shared_ptr<TKeptSource> TSongDeck::Source() const {
  const auto lock = Guard();
  return FSource;
}

std::string TSongDeck::SourcePath() const {
  const auto lock = Guard();
  return FSource ? FSource->Path() : FileName();
}

std::unique_ptr<TSongRoad> TSongDeck::NewRoad(bool withEffects) const {
  // The same file the channel plays, through the descriptor kept for it; the
  // reader is built outside the lock (a scan for the length takes a while).
  std::shared_ptr<TKeptSource> source;
  TEffectSettings settings;
  {
    const auto lock = Guard();
    source = FSource;
    settings = Settings();
    // A save is the song as set, not the trainer's pass.
    if (FTrainer) settings.tempoPercent = FTrainerUserTempo;
  }
  return std::make_unique<TSongRoad>(FileName(), std::move(source),
                                     withEffects ? &settings : nullptr);
}

}  // namespace tvx
