// The "Song" window and the markers: TSongPractice keeps the loaded song's
// markers and waveform overview and runs their commands (keys W, M, "," and
// "." with and without Shift); TSongWindow is the resizable window that shows
// them in a TSongView. Both reach playback only through TSongTransport, which
// the player fills in once. UI thread only; the overview is computed on a
// worker of its own (input/WaveOverview.h).
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "input/SongLabels.h"
#include "tempo/Chords.h"

class QAction;
class QTimer;

namespace tvx {
class TKeptSource;
class TSongView;
class TWaveOverview;
}  // namespace tvx

namespace tvx::app {

// What the song window and the markers need of playback; times in ms of the
// file's time line.
struct TSongTransport {
  // The source position reaching the speaker.
  std::function<double()> heardMs;
  // The loaded song's length; 0: nothing loaded.
  std::function<double()> lengthMs;
  std::function<bool()> playing;
  // File time per heard time (speed and tempo together): 1.25 at +25 %.
  std::function<double()> rate;
  // Moves what is heard to ms (a paused song stays paused).
  std::function<void(double ms)> seek;
  // Sets the A-B section and loops it, as the loop keys do.
  std::function<void(double fromMs, double toMs)> setSection;
  // The A-B section; false when it has no end.
  std::function<bool(double& fromMs, double& toMs, bool& on)> section;
  // The loaded song's kept file, for the overview's own reader.
  std::function<std::shared_ptr<TKeptSource>()> source;
};

class TSongPractice;

// Runs a step once, after the watched window is first shown.
class TFirstShow : public QObject {
 public:
  TFirstShow(QObject* parent, std::function<void()> run);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::function<void()> FRun;
};

class TSongWindow : public QWidget {
 public:
  TSongWindow(TSongPractice& practice, QWidget* parent);
  ~TSongWindow() override;

  TSongView* View() const { return FView; }
  // The display tick, about 60 a second while visible: the position line
  // glides between the position's reads, and what the song holds is shown.
  void Tick();
  // The song's markers, section and overview drawn anew.
  void Refresh();
  // Stores the window's size and place.
  void KeepPlace();
  // The position the line is drawn at.
  double ShownPositionMs() const { return FShownMs; }
  static constexpr int kTickMs = 16;
  // The chord strip under the waveform drawn anew (the chords, their names
  // or the one heard changed).
  void ShowChords();
  // A test's clock in ms in place of the steady one the glide reads.
  void SetClock(std::function<qint64()> clockMs) { FClockMs = std::move(clockMs); }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  TSongPractice& FPractice;
  TSongView* FView = nullptr;
  QTimer* FTimer = nullptr;
  QElapsedTimer FClock;
  std::function<qint64()> FClockMs;
  double FShownMs = 0;
  qint64 FLastTickMs = -1;
  bool FPlaced = false;
  // The chord the strip shows as heard; -1: none.
  std::ptrdiff_t FHeardChord = -1;
};

class TSongPractice {
 public:
  // owner: the player's window, parent of the song window and of the
  // keys' actions (window-wide shortcuts).
  TSongPractice(TSongTransport transport, QWidget* owner);
  ~TSongPractice();

  const TSongTransport& Transport() const { return FTransport; }
  // The key commands, one action each, added to the owner (and given to the
  // song window, so that they work there too).
  const QList<QAction*>& Actions() const { return FActions; }
  // "Song window" for the right-click menu.
  QAction* WindowAction() const { return FWindowAction; }

  // A song was opened: its markers (from the per-song memory when that is
  // on), and its overview when the window has been asked for.
  void SongOpened(const QString& fileName);
  void ToggleWindow();
  void ShowWindow();
  TSongWindow* Window() const { return FWindow; }
  const TWaveOverview* Overview() const { return FOverview.get(); }

  // The markers' commands, from the position heard.
  void AddMarker();
  void PreviousMarker();
  void NextMarker();
  void ExtendToPrevious();
  void ExtendToNext();
  // The stretch between the markers around ms becomes the loop.
  void LoopStretchAt(double ms);
  void RenameMarker(size_t index, const std::string& name);
  void RemoveMarker(size_t index);
  const TSongMarkers& Markers() const { return FMarkers; }

  // The label file: an empty string, or the error to show (naming the line).
  QString ImportLabels(const QString& path);
  QString ExportLabels(const QString& path) const;
  // Asks for a file and reports a failure in a box.
  void ImportLabelsDialog();
  void ExportLabelsDialog();

  // The chords found for the loaded song as written (the file's times and
  // names) and the key they are spelled in (null: none found); empty: no
  // strip. The strip shows them moved by shiftSemitones, the pitch heard.
  void SetChords(std::vector<TChordSegment> chords, const TMusicKey* key);
  void SetChordShift(double shiftSemitones);
  const std::vector<TChordSegment>& Chords() const { return FChords; }
  // The names the strip shows, spelled in the key heard.
  std::vector<TChordSegment> HeardChordNames() const;
  std::optional<TMusicKey> HeardChordKey() const;
  // The markers and the chords as written in one label file ("Export labels
  // and chords..."): an empty string, or the error to show.
  QString ExportLabelsAndChords(const QString& path) const;
  void ExportLabelsAndChordsDialog();

 private:
  void MarkersChanged();
  // The A-B section (true), else the stretch between the markers around the
  // position heard (false); nothing loaded leaves both as they were.
  bool SectionOrStretch(double& fromMs, double& toMs) const;
  QWidget* DialogParent() const;
  QString WriteLabels(const QString& path, const std::vector<TSongLabel>& labels) const;
  void ExportDialog(const QString& title, QString (TSongPractice::*write)(const QString&) const);
  void ChordsChanged();
  void StartOverview();
  void StoreMarkers();

  TSongTransport FTransport;
  QWidget* FOwner;
  TSongMarkers FMarkers;
  std::unique_ptr<TWaveOverview> FOverview;
  TSongWindow* FWindow = nullptr;
  QAction* FWindowAction = nullptr;
  QList<QAction*> FActions;
  std::string FSongKey;  // per-song memory's key; empty: not remembered
  bool FWanted = false;  // the window has been asked for this run
  TFirstShow* FShowWithOwner = nullptr;
  std::vector<TChordSegment> FChords;
  TMusicKey FChordKey;
  bool FChordKeyFound = false;
  double FChordShift = 0;
};

}  // namespace tvx::app
