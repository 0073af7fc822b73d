// The main window TPlayerForm: a view over one song deck (deck/SongDeck.h,
// which owns the loaded song, its playback chain and the channel). It owns the
// sound mixer, the spectrum analyser and its bar display, and runs the
// transport, the effect controls and the skinned shell by commanding the deck.
// Made once on the GUI thread; everything in it runs there (the channel's
// refill ticks are handed over to it). A save or BPM worker runs beside
// playback on a road of its own the deck builds from the loaded source and the
// settings at its start; only a second save or BPM run waits for it.
// Its members are defined by role: player.cpp opens files and runs the
// transport, seeking and the display tick; PlayerLayout.cpp lays the window
// out, PlayerEffects.cpp runs the effect sliders, PlayerWorkers.cpp the save
// and BPM workers.
#pragma once

#include <QImage>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/PlayerRules.h"
#include "app/SongMemory.h"
#include "app/dialogs/utils.h"
#include "app/spectrumbars.h"
#include "cdg/CdgScreen.h"
#include "deck/SongDeck.h"
#include "output/cbDSMixer.h"
#include "spectrum/SpectrumAnalyser.h"
#include "tempo/Chords.h"
#include "tempo/Tuning.h"

class QAction;
class QFileDialog;
class QAction;
class QMenu;
class QTimer;

namespace tvx {
class TBPM;
class TProcessChain;
class Tsaver;
struct TBPMResult;
class TKey;
struct TKeyResult;
struct TSaveResult;
class TSlider;
class TPngButton;
class TPNGSlider;
class TaaLabel;
}  // namespace tvx

namespace tvx::app {

class TSkinImage;
class TCdgWindow;
class TSongPractice;
class TMyOpenDialog;
class TTuningDialog;
class TTrainerDialog;
class Taboutform;
class Tprogressform;
class TPlayerForm;

// The main window's title, alone and after a file's name.
inline const QString kTitle = QStringLiteral("Tonvarix");

// The forms that exist once for the whole run, made by the program's start.
extern TPlayerForm* playerform;
extern Taboutform* aboutform;
extern Tprogressform* progressform;

// The spectrum display surface: shows the last composed frame.
class TPaintBox : public QWidget {
 public:
  TPaintBox(const QImage* frame, QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const QImage* FFrame;
};

// What a test may put in place of the hardware: the sound device, and the
// channel itself (for one driven by a hand-fired timer and clock, or one whose
// creation fails). Empty members take the real ones.
struct TPlayerSeams {
  TSoundDeviceFactory deviceFactory;
  std::function<std::unique_ptr<TcbDSMixerChannel>(TcbDSMixer& mixer)> channelFactory;
  // Lets the device play on a moment while the window waits for a fade-out
  // to be heard (before a ring goes); empty: a millisecond of real time.
  std::function<void()> playOn;
};

class TPlayerForm : public QWidget {
 public:
  // arguments: the program's command-line arguments after its name; the first
  // one, if any, is opened before the window is shown.
  explicit TPlayerForm(const QStringList& arguments = {}, TPlayerSeams seams = {},
                       QWidget* parent = nullptr);
  ~TPlayerForm() override;

  // Opens a file: the only way one gets opened. The new file is built and
  // checked first: one that fails shows one box naming it and its cause, and
  // leaves what was loaded (and playing) as it was.
  void openfile(const QString& fileName);

  // Command handlers, as the buttons, sliders and timers call them.
  void openbuttonClick();
  void buttonPlayClick();
  void buttonPauseClick();
  void buttonStopClick();
  void pbPositionMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
  void pbpositionStartTracking();
  void OnEndPlay();
  void OnReadError(const std::string& message);
  void Timer1Timer();
  void speed_barChange();
  void tempo_barChange();
  void pitch_barChange();
  void treble_barChange();
  void bass_barChange();
  void trackVolumeChange();
  void SaveButtonClick();
  void BPMButtonClick();
  // "Detect key": the key worker, as BPM (app/PlayerKey.cpp).
  void KeyCommand();
  // The BPM label (app/PlayerWorkers.cpp): a click shows the next tempo the
  // run found, a click with Shift taps; TapTempo is also the key T. A tap at
  // a time in ms of a steady clock: TapTempoAt.
  void BpmLabelClick(Qt::KeyboardModifiers modifiers);
  void TapTempo();
  void TapTempoAt(int64_t ms);
  const std::vector<float>& BpmCandidates() const { return FBpmCandidates; }
  size_t TapCount() const { return FTaps.size(); }
  void AboutButtonClick();
  void Button4Click();  // help
  void ShowLyricsClick();
  void iceBtn3Click();  // minimise
  void iceBtn1Click();  // close

  // The analyser's event; also called directly to redraw or let the bars fall.
  void DCSpectrumSpectrumData(const TDCSpectrum* sender, const TVisualBuffer* visual, int32_t minY,
                              int32_t maxY, int32_t numSamples, int32_t channels);

  // Components and controls, in the window description's order.
  QTimer* Timer1 = nullptr;
  TcbDSMixer FDSM;
  QFileDialog* OpenDialog = nullptr;
  TDCSpectrum DCSpectrum;
  TSlider* pbposition = nullptr;
  TSkinImage* Image32 = nullptr;
  TPaintBox* pbVisual = nullptr;
  TSlider* speed_bar = nullptr;
  TSlider* tempo_bar = nullptr;
  TPNGSlider* trackvolume = nullptr;
  TPngButton* openbutton = nullptr;
  TaaLabel* timelabel = nullptr;
  TaaLabel* bpmLabel = nullptr;
  TaaLabel* namelabel = nullptr;
  TPngButton* PlayButton = nullptr;
  TPngButton* PauseButton = nullptr;
  TPngButton* StopButton = nullptr;
  TaaLabel* shift_label = nullptr;
  TaaLabel* tempo_label = nullptr;
  TaaLabel* scale_label = nullptr;
  TaaLabel* treble_label = nullptr;
  TaaLabel* bass_label = nullptr;
  TPngButton* SaveButton = nullptr;
  TSlider* pitch_bar = nullptr;
  TSlider* treble_bar = nullptr;
  TSlider* bass_bar = nullptr;
  TPngButton* AboutButton = nullptr;
  TPngButton* BPMButton = nullptr;
  TPngButton* minbutton = nullptr;
  TPngButton* helpButton = nullptr;
  TPngButton* closeButton = nullptr;
  TPngButton* LyricsButton = nullptr;  // "Show lyrics"
  TSpectrumBars FBars;                 // the spectrum display state
  // The key found and the key heard, in the display's file row (app/PlayerKey.cpp).
  TaaLabel* keyLabel = nullptr;
  // "LOOP" in the display, lit while the A-B loop runs (app/PlayerLoop.cpp).
  TaaLabel* loopLabel = nullptr;
  // "Reduce vocals" and "Detect key" (app/PlayerVocalsMenu.cpp, PlayerKey.cpp).
  QAction* FVocalsAction = nullptr;
  QAction* FKeyAction = nullptr;

  // The save dialog, owned by the window; null when it could not be made.
  TMyOpenDialog* FSaveDialog = nullptr;

  // The song deck, and its processing chain and channel (tests look at them).
  TSongDeck& Deck() { return FDeck; }
  const TSongDeck& Deck() const { return FDeck; }
  TProcessChain* Chain() const { return FDeck.Chain(); }
  TcbDSMixerChannel* Channel() const { return FDeck.Channel(); }
  // The save that is running (the one the progress form's Cancel reaches), or
  // null.
  Tsaver* ActiveSaver() const { return FSaver.get(); }
  // True from a save's or a BPM run's start until its end has been handled.
  bool WorkerRunning() const { return FSaver || FBPM || FKey || FChords; }

  // The keys' commands (app/PlayerKeys.cpp), also the media keys' (Mpris).
  // SeekBy moves by deltaMs from the current position, SeekTo to targetMs,
  // both clamped to the song and playing from there; with keepPause a seek
  // made while paused stays paused, as a position slider seek does.
  // ResetEffects puts the five effect sliders and the fine tune back to 0.
  void SeekBy(int32_t deltaMs, bool keepPause = false);
  void SeekTo(uint32_t targetMs, bool keepPause = false);
  void ResetEffects();
  // The transport as the window shows it: the channel's state, and paused
  // after a seek made while paused (Mpris reports it too).
  TChannelState TransportState() const;
  // Counts the jumps of the play position (every seek), for those who
  // announce them (Mpris).
  uint32_t SeekCount() const { return FDeck.SeekCount(); }
  // The window's key commands, one action each, in the help file's order.
  const std::vector<QAction*>& KeyActions() const { return FKeyActions; }

  // Settings per song (app/PlayerSongMemory.cpp): the right-click menu's
  // "Remember settings per song". SongOpened restores the song's settings
  // when the option is on; RememberSong stores the current ones.
  void SongOpened(const QString& fileName);
  void RememberSong();

  // The source position reaching the speaker, in ms of the file (the time
  // label and the position slider show it); 0 without a channel.
  double HeardPositionMs() const;
  // The A-B loop (app/PlayerLoop.cpp), in ms of the file; -1: not set. Set A
  // and Set B take the position heard; setting B turns the loop on. UI thread.
  struct TLoopPoints {
    int32_t aMs = -1;
    int32_t bMs = -1;
    bool on = false;
    bool operator==(const TLoopPoints&) const = default;
  };
  TLoopPoints LoopPoints() const { return FLoop; }
  // Clamped to the open file (B beyond its end is its end; a B not after A is
  // dropped, and the loop with it).
  void SetLoopPoints(const TLoopPoints& points);
  void SetLoopA();
  void SetLoopB();
  void ToggleLoop();
  void ClearLoop();

  // The fine tune in cents, -50 ... 50, and the "Tuning…" dialog with the
  // recording's tuning (app/PlayerTuning.cpp); UI thread.
  int32_t FineCents() const { return FFineCents; }
  void SetFineCents(int32_t cents);
  void ShowTuningDialog();
  TTuningDialog* TuningDialog() const { return FTuningDialog; }
  void DetectTuning();
  void CorrectTuning();
  // The speed trainer on the A-B loop (app/PlayerTrainer.cpp); UI thread.
  void ShowTrainerDialog();
  TTrainerDialog* TrainerDialog() const { return FTrainerDialog; }
  bool TrainerRunning() const { return FTrainerOn; }
  void StopTrainer();
  // The songs around the open one (app/PlayerRecent.cpp): the recent songs,
  // most recent first, and next (+1) or previous (-1) in the folder list,
  // skipping what cannot be opened; playing goes on playing.
  const QStringList& RecentSongs() const { return FRecent; }
  void OpenRecent(int index);
  bool OpenNeighbourSong(int step);
  bool HasNeighbourSong(int step) const;
  // Dropped files or folders: several make the folder list, the first opens.
  void DropSongs(const QStringList& paths);

 protected:
  void showEvent(QShowEvent* event) override;
  // Closing while a worker runs stops the worker first; the window closes once
  // it has ended, so nothing is destroyed under it.
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  // A click on the time display switches what it shows.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildControls();
  // The right-click menu (app/PlayerMenu.cpp); owned by the window.
  void BuildContextMenu();
  QMenu* FContextMenu = nullptr;
  // The "Show lyrics" command and its window (app/PlayerLyrics.cpp).
  void AddLyricsMenu(QMenu* menu);
  // Looks for songFile's CD+G companion and reads it: the command is enabled
  // when it can be shown, its tooltip saying why not otherwise.
  void FindLyrics(const QString& songFile);
  // The window-wide keys (app/PlayerKeys.cpp).
  void BuildKeys();
  std::vector<QAction*> FKeyActions;
  // The right-click menu's entry for settings per song, and the store
  // (app/PlayerSongMemory.cpp).
  void AddSongMemoryMenu(QMenu* menu);
  void ApplySongSettings(const TSongSettings& settings);
  TSongSettings CurrentSongSettings() const;
  TSongMemoryStore FSongMemory;
  QTimer* FSongSave = nullptr;  // writes the store a moment after the last change
  std::string FSongKey;         // the open song's content key; empty: none, or the option is off
  bool FRestoringSong = false;
  // "Reduce vocals" (key V), app/PlayerVocalsMenu.cpp; "Detect key" and the
  // key label, app/PlayerKey.cpp.
  void AddVocalsMenu(QMenu* menu);
  void AddKeyMenu(QMenu* menu);
  // A file was opened: no key yet; vocals only for stereo.
  void KeyAndVocalsForNewFile();
  void SendVocalsDown();
  void KeyFinished(const TKeyResult& result);
  // The key label from the key found and the pitch and speed sliders.
  void ShowKey();
  void StopKeyWorker();
  // "Detect chords" and the chords in the display, app/PlayerChords.cpp.
  void AddChordsMenu(QMenu* menu);
  // Runs the chords worker for the open file when the option is on.
  void ChordsCommand();
  void ChordsFinished(const TChordsResult& result);
  // The chord heard at positionMs (source time) and the next, moved and
  // spelled as the pitch and speed sliders say.
  void ShowChords(int32_t positionMs);
  void StopChordsWorker();
  // The loop's keys and right-click entries (app/PlayerLoop.cpp).
  void AddLoopMenu(QMenu* menu);
  void AddTuningMenu(QMenu* menu);
  void AddTrainerMenu(QMenu* menu);
  void StartTrainer(const TTrainerPlan& plan);
  void ShowTrainer(bool now);
  void AddRecentMenu(QMenu* menu);
  void TuningForNewFile();
  void TuningMeasured(const TKeyResult& result);
  void ShowTuning();
  void RecentSongOpened(const QString& fileName);
  int32_t FFineCents = 0;
  int FReferenceHz = 440;
  std::optional<TTuningReading> FTuning;  // the open song's, once measured
  TTuningDialog* FTuningDialog = nullptr;
  TTrainerDialog* FTrainerDialog = nullptr;
  bool FTrainerOn = false;
  int FTrainerTicks = 0;  // display ticks since the label was last asked of the deck
  QStringList FRecent;
  QStringList FDroppedSongs;  // the folder list while the open song is one of them
  QMenu* FRecentMenu = nullptr;
  // Sends the loop to the channel and shows it on the slider and the menu.
  void ApplyLoop();
  TLoopPoints FLoop;
  QAction* FLoopAction = nullptr;
  // Shows the loop on the position slider (marks, the span shaded while it
  // runs, the times in its tooltip) and the display's LOOP lit while it runs.
  void ShowLoop();
  // The loop's stretch in ms for a save of it; nothing without a B.
  void LoopSection(int32_t& fromMs, int32_t& toMs) const;
  // The sound entries: the stretch engine and Prevent clipping
  // (app/PlayerSoundMenu.cpp), remembered in the settings.
  void AddSoundMenu(QMenu* menu);
  // Sends the menu's engine and clipping choice to the chain; a change while
  // a file plays goes on from the position heard.
  void SendSoundOptions();
  int32_t CheckedEngine() const;  // DSP_ENGINE_* of the engine menu
  QAction* FEngineFine = nullptr;
  QAction* FEngineLight = nullptr;
  QAction* FPreventClipping = nullptr;
  void FormCreate(const QStringList& arguments);
  void FormShow();
  void FormDestroy();
  // A command that must reach an open file's reader: false when the channel
  // or its reader is missing (creation or open failed), so it does nothing.
  bool HaveReader() const;
  // Nothing is loaded (the channel dropped a file it could not take): the
  // window says so.
  void ShowNothingLoaded();

  // The progress form made at program start, or one of the window's own when
  // there is none (a window made without the program's start).
  Tprogressform* ProgressForm();
  // Disables the commands that must wait for the running worker (another save
  // or BPM run), with reason added to their tooltips; ReleaseCommands restores
  // them as they were.
  void HoldBackCommands(const QString& reason);
  void ReleaseCommands();
  // A worker's own reader chain over the loaded source, and its length in ms;
  // withEffects gives it a processing chain of its own, set up from the effect
  // settings sent last, as its hook. False, after one box naming the file and
  // why, when the reader could not be built.
  bool MakeWorkerChain(bool withEffects, int32_t& lengthMs);
  // A worker has ended (UI thread): its reader and chain go.
  void WorkerEnded();
  void SaveFinished(const TSaveResult& result);
  void BPMFinished(const TBPMResult& result);
  // Asks a running worker to stop and waits until it has, handing its UI-side
  // steps over meanwhile.
  void StopWorkers();
  // Sends every effect slider's value to the chain and its label, as the
  // sliders' handlers do.
  void SendEffects();
  // The settings sent last with one change made by edit, to the deck.
  void ChangeSettings(const std::function<void(TEffectSettings&)>& edit);
  // The deck's seek to targetMs, and the window shows it; showPosition sets
  // the position slider from where the channel landed.
  // stayPaused: the channel was paused, and stays so at the new place.
  void SeekAndResume(uint32_t targetMs, bool showPosition, bool stayPaused = false);
  // Lights Play while playing and Pause while paused.
  void ShowTransport();
  // The time display at positionMs, in the mode a click on it chose.
  void ShowTime(int32_t positionMs);
  // The BPM label from the last measurement and the speed and tempo now.
  void ShowBpm();
  // Empties the analyser and lets the display show it.
  void ClearSpectrumDisplay();

  static constexpr int kBpmFontPx = 24;  // the BPM label's size for three digits
  // The display tick, and the save's progress hand-over: one per frame.
  static constexpr int kTimerIntervalMs = 25;

  TPlayerSeams FSeams;
  bool FShown = false;
  TTimeMode FTimeMode = TTimeMode::tmElapsed;
  float FMeasuredBpm = 0.0f;  // the loaded song's measured tempo; 0 before one
  // The BPM label's state (app/PlayerWorkers.cpp): the last run's tempos,
  // folded, [FBpmShown] the one shown unless a tapped one is; the taps.
  void SetUpBpmLabel();
  void ShowBpmToolTip();
  std::vector<float> FBpmCandidates;
  size_t FBpmShown = 0;
  bool FBpmTapped = false;
  std::vector<int64_t> FTaps;
  // The loaded song; made after the mixer, gone before it.
  TSongDeck FDeck;
  // Reader notices met while openfile builds a chain (UI thread), shown in its
  // one box; null outside openfile.
  std::vector<std::string>* FOpenNotices = nullptr;

  // The running worker's own road through the song, made at its start; the
  // worker's alone until it has ended. Declared before the workers so that
  // they go first.
  std::unique_ptr<TSongRoad> FWorkerRoad;
  // At most one of the two workers exists at a time; UI thread only.
  std::unique_ptr<Tsaver> FSaver;
  std::unique_ptr<TBPM> FBPM;
  std::unique_ptr<TKey> FKey;
  std::unique_ptr<TChords> FChords;
  // The open file's chords once found (PlayerChords.cpp), their key, and the
  // source the run was made for.
  std::vector<TChordSegment> FSongChords;
  TMusicKey FChordsKey;
  bool FChordsKeyFound = false;
  const TKeptSource* FChordsSource = nullptr;
  QAction* FChordsAction = nullptr;
  TaaLabel* chordLabel = nullptr;
  // The open file's key once found: tonic 0 ... 11 from C; -1 before a run,
  // -2 after one that found none (PlayerKey.cpp).
  int FSongTonic = -1;
  bool FSongMinor = false;
  QPointer<Tprogressform> FActiveProgress;  // the form of the running save
  // The running save's asked MP3 bitrate (0 for a WAV), its source rate in Hz,
  // and the CD+G file to remove once it is whole (empty: none).
  int32_t FSaveAskedKbps = 0;
  uint32_t FSaveSourceRate = 0;
  std::string FStaleCompanion;
  std::unique_ptr<Tprogressform> FOwnProgressForm;
  struct THeldCommand {
    QWidget* control;
    bool enabled;
    QString hint;
  };
  std::vector<THeldCommand> FHeld;
  bool FCloseWhenIdle = false;

  // The open song's CD+G companion (null when there is none to show) and the
  // lyrics window, made at the first "Show lyrics".
  std::unique_ptr<TCdgPackets> FLyricsPackets;
  QString FLyricsSong;
  TCdgWindow* FLyrics = nullptr;
  QAction* FShowLyrics = nullptr;

 public:
  // The "Song" window and the markers (app/PlayerMarkers.cpp, SongWindow.h).
  TSongPractice* SongPractice() const { return FSongPractice.get(); }

 private:
  void AddSongMenu(QMenu* menu);
  std::unique_ptr<TSongPractice> FSongPractice;
};

}  // namespace tvx::app
