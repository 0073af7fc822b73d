// The main window TPlayerForm: it owns the sound mixer, the one playback
// channel, the per-block processing chain (tempo/pitch/rate engine, treble and
// bass enhancers), the spectrum analyser and its bar display, opens one file at
// a time and runs the transport, the effect controls and the skinned shell.
// Made once on the GUI thread; everything in it runs there (the channel's
// refill ticks are handed over to it), except the chain's hook, which also
// runs on a save worker's thread while playback is stopped. While a save or BPM
// worker runs, the reader chain, the engine and the enhancers are the worker's:
// the commands that would reach them are held back until it has ended.
// Its members are defined by role: player.cpp lays the window out and runs the
// transport, seeking and the effect sliders; PlayerWorkers.cpp runs the save
// and BPM workers and holds the commands back meanwhile.
#pragma once

#include <QImage>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/PlayerRules.h"
#include "app/dialogs/utils.h"
#include "app/spectrumbars.h"
#include "output/cbDSMixer.h"
#include "spectrum/visSpectrum.h"

class QFileDialog;
class QMenu;
class QTimer;

namespace tvx {
class TBPM;
class TProcessChain;
class Tsaver;
struct TBPMResult;
struct TSaveResult;
class TSlider;
class TPngButton;
class TPNGSlider;
class TaaLabel;
}  // namespace tvx

namespace tvx::app {

class TSkinImage;
class TMyOpenDialog;
class Taboutform;
class Tprogressform;
class TPlayerForm;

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
};

class TPlayerForm : public QWidget {
 public:
  // arguments: the program's command-line arguments after its name; the first
  // one, if any, is opened before the window is shown.
  explicit TPlayerForm(const QStringList& arguments = {}, TPlayerSeams seams = {},
                       QWidget* parent = nullptr);
  ~TPlayerForm() override;

  // Opens a file: the only way one gets opened. Errors from the channel pass
  // to the caller; the player's own refusals show an information box.
  void openfile(const QString& fileName);

  // Command handlers, as the buttons, sliders and timers call them.
  void openbuttonClick();
  void buttonPlayClick();
  void buttonPauseClick();
  void buttonStopClick();
  void pbPositionMouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
  void pbpositionStartTracking();
  void OnEndPlay(TcbDSMixerChannel& sender);
  void Timer1Timer();
  void speed_barChange();
  void tempo_barChange();
  void pitch_barChange();
  void treble_barChange();
  void bass_barChange();
  void trackVolumeChange();
  void SaveButtonClick();
  void BPMButtonClick();
  void AboutButtonClick();
  void Button4Click();  // help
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
  TSpectrumBars FBars;  // the spectrum display state

  // The save dialog, owned by the window; null when it could not be made.
  TMyOpenDialog* FSaveDialog = nullptr;

  // The processing chain: the engine and the two enhancers.
  TProcessChain* Chain() const { return FChain.get(); }
  TcbDSMixerChannel* Channel() const { return FChannel.get(); }
  // The save that is running (the one the progress form's Cancel reaches), or
  // null.
  Tsaver* ActiveSaver() const { return FSaver.get(); }
  // True from a save's or a BPM run's start until its end has been handled.
  bool WorkerRunning() const { return FSaver || FBPM; }

 protected:
  void showEvent(QShowEvent* event) override;
  // Closing while a worker runs stops the worker first; the window closes once
  // it has ended, so nothing is destroyed under it.
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void BuildControls();
  // The right-click menu (app/PlayerMenu.cpp); owned by the window.
  void BuildContextMenu();
  QMenu* FContextMenu = nullptr;
  // The sound entries: the stretch engine and Prevent clipping
  // (app/PlayerSoundMenu.cpp), remembered in the settings.
  void AddSoundMenu(QMenu* menu);
  // Sends the menu's engine and clipping choice to the chain; a change while
  // a file plays goes on from the position heard.
  void SendSoundOptions();
  QAction* FEngineFine = nullptr;
  QAction* FPreventClipping = nullptr;
  void FormCreate(const QStringList& arguments);
  void FormShow();
  void FormDestroy();
  // A command that must reach an open file's reader: false when the channel
  // or its reader is missing (creation or open failed), so it does nothing.
  bool HaveReader() const;

  // The progress form made at program start, or one of the window's own when
  // there is none (a window made without the program's start).
  Tprogressform* ProgressForm();
  // Disables the commands that would reach the reader chain, the engine or the
  // enhancers, with reason added to their tooltips; ReleaseCommands restores
  // them as they were.
  void HoldBackCommands(const QString& reason);
  void ReleaseCommands();
  // A worker has ended (UI thread): the chain is the window's again.
  void WorkerEnded();
  void SaveFinished(const TSaveResult& result);
  void BPMFinished(const TBPMResult& result);
  // Asks a running worker to stop and waits until it has, handing its UI-side
  // steps over meanwhile.
  void StopWorkers();
  // An effect slider moved while a worker owned the engine: its value is sent
  // when the worker has ended.
  bool DeferEffect();
  // Sends every effect slider's value to the chain and its label, as the
  // sliders' handlers do.
  void SendEffects();
  // Moves the channel to targetMs, drops what the reader and the chain hold
  // of the old position, and plays; showPosition sets the position slider
  // from where the channel landed.
  void SeekAndResume(uint32_t targetMs, bool showPosition);
  // Before a worker takes the reader chain: the enhancers forget, the display
  // empties and the channel stops.
  void StopPlaybackForWorker();
  // Empties the analyser and lets the display show it.
  void ClearSpectrumDisplay();

  // The display tick, and the save's progress hand-over: one per frame.
  static constexpr int kTimerIntervalMs = 25;

  TPlayerSeams FSeams;
  bool FShown = false;
  std::unique_ptr<TProcessChain> FChain;
  std::unique_ptr<TcbDSMixerChannel> FChannel;

  // At most one of the two workers exists at a time; UI thread only.
  std::unique_ptr<Tsaver> FSaver;
  std::unique_ptr<TBPM> FBPM;
  QPointer<Tprogressform> FActiveProgress;  // the form of the running save
  std::unique_ptr<Tprogressform> FOwnProgressForm;
  struct THeldCommand {
    QWidget* control;
    bool enabled;
    QString hint;
  };
  std::vector<THeldCommand> FHeld;
  bool FEffectsDeferred = false;
  bool FCloseWhenIdle = false;
};

}  // namespace tvx::app
