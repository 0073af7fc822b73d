#include "deck/SongDeck.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

#include "chain/ProcessChain.h"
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
  FReader = std::make_unique<TBufferedReader>(fileName);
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
  // The channel first: it stops its timer and frees the reader chain, whose
  // hook points into the chain.
  FChannel.reset();
  FChain.reset();
}

void TSongDeck::MakeChannel(uint32_t fadeMs) {
  FChannel.reset();
  auto channel = FSeams.channelFactory ? FSeams.channelFactory(FMixer)
                                       : std::make_unique<TcbDSMixerChannel>(FMixer);
  if (!channel) throw std::runtime_error("no channel");
  channel->FadeMs = fadeMs;
  channel->OnEndPlay = [this](TcbDSMixerChannel&) {
    ResetAfterEnd();
    if (OnEndPlay) OnEndPlay();
  };
  channel->OnReadError = [this](TcbDSMixerChannel&, const EStreamReadError& e) {
    ResetAfterEnd();
    if (!OnReadError) throw e;
    OnReadError(e);
  };
  channel->EngineTiming = [this] { return FChain ? FChain->Timing() : TEngineTiming{}; };
  channel->OnEngineRestart = [this] {
    if (FChain) FChain->RestartStream();
  };
  channel->Open(std::string());
  FChannel = std::move(channel);
}

bool TSongDeck::HasReader() const { return FChannel && FChannel->Reader(); }

bool TSongDeck::Loaded() const { return FChannel && !FChannel->FileName().empty(); }

TOpenedSong TSongDeck::OpenSong(const std::string& fileName) {
  TOpenedSong song;
  song.FileName = fileName;
  song.Source = TKeptSource::Open(fileName);
  std::error_code ec;
  if (!song.Source && std::filesystem::is_directory(fileName, ec)) throw EDeckFolder();
  song.Reader = std::make_unique<TBufferedReader>(fileName);
  song.LengthMs = CheckPlayable(*song.Reader);
  return song;
}

void TSongDeck::Load(TOpenedSong song) {
  if (!FChannel) return;
  FadeOutAndWait();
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
  FChannel->Play();
  FPausedSeek = false;
}

void TSongDeck::Pause() {
  if (FChannel) FChannel->Pause();
}

void TSongDeck::Stop() {
  if (!FChannel) return;
  FPausedSeek = false;
  FChannel->Stop();
  if (TBufferedReader* reader = FChannel->Reader()) reader->ResetBuffer();
  FChain->ClearEngine();
}

int32_t TSongDeck::Seek(uint32_t targetMs, bool stayPaused) {
  if (!HasReader()) return 0;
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
  const TEffectSettings& now = FChain->Settings();
  if (s.speedPercent != now.speedPercent) FChain->SetSpeed(s.speedPercent);
  if (s.tempoPercent != now.tempoPercent) FChain->SetTempo(s.tempoPercent);
  if (s.pitchTenths != now.pitchTenths) FChain->SetPitch(s.pitchTenths);
  if (s.trebleLevel != now.trebleLevel) FChain->SetTreble(s.trebleLevel);
  if (s.bassLevel != now.bassLevel) FChain->SetBass(s.bassLevel);
  if (s.vocalsDownDb != now.vocalsDownDb) FChain->SetVocalsDownDb(s.vocalsDownDb);
  if (s.vocalsDown != now.vocalsDown) FChain->SetVocalsDown(s.vocalsDown);
  return SetEngine(s.engine, s.noClip);
}

const TEffectSettings& TSongDeck::Settings() const { return FChain->Settings(); }

std::optional<int32_t> TSongDeck::SetEngine(int32_t kind, bool noClip) {
  const TEffectSettings& now = FChain->Settings();
  if (now.engine == kind && now.noClip == noClip) return std::nullopt;
  const bool streaming = HasReader() && FChannel->State() != chStopped;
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
  return Seek(heard, paused);
}

void TSongDeck::SetSection(int32_t fromMs, int32_t toMs, int32_t passes) {
  if (FChannel) FChannel->SetSection(fromMs, toMs, passes);
}

void TSongDeck::ClearSection() {
  if (FChannel) FChannel->ClearSection();
}

void TSongDeck::SetVolume(int32_t hundredthsDb) {
  if (FChannel) FChannel->SetVolume(hundredthsDb);
}

TChannelState TSongDeck::State() const {
  if (!FChannel) return chStopped;
  const TChannelState state = FChannel->State();
  return state == chStopped && FPausedSeek ? chPaused : state;
}

TChannelState TSongDeck::ChannelState() const { return FChannel ? FChannel->State() : chStopped; }

double TSongDeck::HeardPositionMs() const { return FChannel ? FChannel->HeardPositionMs() : 0.0; }

const std::string& TSongDeck::FileName() const {
  static const std::string kNone;
  return FChannel ? FChannel->FileName() : kNone;
}

int32_t TSongDeck::LengthMs() const { return FChannel ? FChannel->Length() : 0; }

uint32_t TSongDeck::Channels() const { return FChannel ? FChannel->Channels() : 0; }

TDeckReadout TSongDeck::Readout() const {
  TDeckReadout r;
  r.State = State();
  if (!FChannel) return r;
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

std::unique_ptr<TSongRoad> TSongDeck::NewRoad(bool withEffects) const {
  // The same file the channel plays, through the descriptor kept for it.
  return std::make_unique<TSongRoad>(FileName(), FSource, withEffects ? &Settings() : nullptr);
}

}  // namespace tvx
