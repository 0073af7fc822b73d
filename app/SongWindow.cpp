#include "app/SongWindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMenu>
#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/SongMemory.h"
#include "app/dialogs/MessageBoxes.h"
#include "app/dialogs/WindowPlace.h"
#include "app/dialogs/utils.h"
#include "input/WaveOverview.h"
#include "widgets/SongView.h"

namespace tvx::app {

namespace {

// The window's own keys in the settings, beside the lyrics window's.
constexpr char kWindowGroup[] = "SongWindow";
constexpr char kGeometryKey[] = "geometry";
constexpr char kOpenKey[] = "open";
// Markers per song: one label file's text per song key, and the keys most
// recent first, at most as many songs as the per-song memory keeps.
constexpr char kMarkersGroup[] = "SongMarkers";
constexpr char kMarkersOrderKey[] = "order";
// A read of the position this far from where the line glides to is a jump
// (a seek, a wrap): the line goes there at once. ms.
constexpr double kJumpMs = 250.0;
// The share of the gap between the glide and a read closed per tick.
constexpr double kGlideShare = 0.15;
// The chord strip's spans: a chord, no chord, the chord heard.
const QColor kChord(58, 74, 96), kNoChord(36, 40, 46), kHeardChord(150, 110, 40);

QSettings Store() {
  return QSettings(QSettings::NativeFormat, QSettings::UserScope, SettingsOrganization(),
                   SettingsApplication());
}

QVariant WindowSetting(const char* key, const QVariant& missing) {
  QSettings s = Store();
  s.beginGroup(kWindowGroup);
  return s.value(key, missing);
}

void SetWindowSetting(const char* key, const QVariant& value) {
  QSettings s = Store();
  s.beginGroup(kWindowGroup);
  s.setValue(key, value);
}

// Song keys hold a '-' and hex digits only: safe as settings keys.
QString MarkersKey(const std::string& songKey) {
  return QStringLiteral("song-") + QString::fromStdString(songKey);
}

}  // namespace

TFirstShow::TFirstShow(QObject* parent, std::function<void()> run)
    : QObject(parent), FRun(std::move(run)) {}

bool TFirstShow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Show && FRun) {
    // After the show, so that the player is placed before its neighbour.
    QTimer::singleShot(0, this, [run = std::move(FRun)] { run(); });
    FRun = nullptr;
  }
  return QObject::eventFilter(watched, event);
}

// ---------------------------------------------------------------- window

TSongWindow::TSongWindow(TSongPractice& practice, QWidget* parent)
    : QWidget(parent, Qt::Window), FPractice(practice) {
  setObjectName(QStringLiteral("songWindow"));
  setWindowTitle(QStringLiteral("Song"));
  resize(900, 240);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  FView = new TSongView(this);
  FView->setObjectName(QStringLiteral("songView"));
  layout->addWidget(FView);
  FTimer = new QTimer(this);
  FTimer->setInterval(kTickMs);
  FTimer->setTimerType(Qt::PreciseTimer);
  connect(FTimer, &QTimer::timeout, this, [this] { Tick(); });
  FClock.start();

  const TSongTransport& t = FPractice.Transport();
  // What a request changed is shown at once, not at the next tick.
  FView->onSeek = [this, t](double ms) {
    t.seek(ms);
    Tick();
  };
  FView->onSection = [this, t](double from, double to) {
    t.setSection(from, to);
    Tick();
  };
  FView->onDoubleClick = [this](double ms) {
    FPractice.LoopStretchAt(ms);
    Tick();
  };
  FView->onRemoveFlag = [this](int flag) { FPractice.RemoveMarker(static_cast<size_t>(flag)); };
  FView->onRenameFlag = [this](int flag) {
    const auto& labels = FPractice.Markers().Labels();
    if (flag < 0 || static_cast<size_t>(flag) >= labels.size()) return;
    bool ok = false;
    const QString name = QInputDialog::getText(
        this, QStringLiteral("Rename marker"), QStringLiteral("Name:"), QLineEdit::Normal,
        QString::fromStdString(labels[static_cast<size_t>(flag)].name), &ok);
    if (ok) FPractice.RenameMarker(static_cast<size_t>(flag), name.trimmed().toStdString());
  };
  // The player's keys work here too (Space, the loop's, the markers'), as in
  // the lyrics window: the player's actions are window-wide to its window.
  if (parent) addActions(parent->actions());
}

TSongWindow::~TSongWindow() = default;

void TSongWindow::Refresh() {
  const TSongTransport& t = FPractice.Transport();
  FView->SetSong(FPractice.Overview(), t.lengthMs());
  FShownMs = t.heardMs();
  FLastTickMs = -1;
  Tick();
  ShowChords();
}

void TSongWindow::Tick() {
  const TSongTransport& t = FPractice.Transport();
  // The position is read in steps of the device's blocks; the line moves on
  // at the playing rate between them and closes on each read.
  const double read = t.heardMs();
  const qint64 now = FClockMs ? FClockMs() : FClock.elapsed();
  if (t.playing() && FLastTickMs >= 0) {
    const double predicted = FShownMs + (now - FLastTickMs) * t.rate();
    const double gap = read - predicted;
    FShownMs = std::abs(gap) > kJumpMs ? read : predicted + gap * kGlideShare;
  } else {
    FShownMs = read;
  }
  FLastTickMs = now;
  const double rate = t.rate();
  FView->SetTimeScale(rate > 0 ? 1.0 / rate : 1.0);
  double from = -1, to = -1;
  bool on = false;
  if (!t.section(from, to, on)) from = to = -1;
  FView->SetSection(from, to, on);
  // One flag per label, in the labels' order, so that a flag's index is its
  // label's; a named section's flag carries its end.
  std::vector<TSongView::TFlag> flags;
  for (const TSongLabel& l : FPractice.Markers().Labels())
    flags.push_back({static_cast<double>(l.startUs) / 1000.0, QString::fromStdString(l.name),
                     static_cast<double>(l.endUs) / 1000.0});
  FView->SetMarkers(std::move(flags));
  FView->SetPosition(FShownMs);
  const std::vector<TChordSegment>& chords = FPractice.Chords();
  const double at = FShownMs / 1000.0;
  const auto heard = std::find_if(chords.begin(), chords.end(),
                                  [at](const TChordSegment& c) { return c.endSeconds > at; });
  const std::ptrdiff_t index =
      heard != chords.end() && heard->startSeconds <= at ? heard - chords.begin() : -1;
  if (index != FHeardChord) {
    FHeardChord = index;
    ShowChords();
  }
}

void TSongWindow::ShowChords() {
  const std::vector<TChordSegment> names = FPractice.HeardChordNames();
  const std::optional<TMusicKey> key = FPractice.HeardChordKey();
  std::vector<TSongView::TSpan> lane;
  lane.reserve(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    const TChordSegment& c = names[i];
    // No chord leaves the lane's ground; the chord heard is lit.
    QColor colour = c.chord.quality == EChordQuality::cqNone ? kNoChord : kChord;
    if (static_cast<std::ptrdiff_t>(i) == FHeardChord) colour = kHeardChord;
    lane.push_back({c.startSeconds * 1000.0, c.endSeconds * 1000.0,
                    QString::fromStdString(ChordSymbol(c.chord, key ? &*key : nullptr)), colour});
  }
  FView->SetLane(std::move(lane));
}

void TSongWindow::showEvent(QShowEvent* event) {
  if (!FPlaced) {
    FPlaced = true;
    const QByteArray geometry = WindowSetting(kGeometryKey, {}).toByteArray();
    if (!geometry.isEmpty())
      restoreGeometry(geometry);
    else if (parentWidget() && parentWidget()->screen())
      move(PlaceBeside(parentWidget()->frameGeometry(), size(),
                       parentWidget()->screen()->availableGeometry())
               .topLeft());
  }
  Refresh();
  FTimer->start();
  QWidget::showEvent(event);
}

void TSongWindow::KeepPlace() { SetWindowSetting(kGeometryKey, saveGeometry()); }

void TSongWindow::hideEvent(QHideEvent* event) {
  FTimer->stop();
  KeepPlace();
  QWidget::hideEvent(event);
}

void TSongWindow::closeEvent(QCloseEvent* event) {
  // Closed by the user: not open at the next start. (A window that goes with
  // the player stays remembered open.)
  SetWindowSetting(kOpenKey, false);
  QWidget::closeEvent(event);
}

void TSongWindow::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  menu.addActions(FPractice.Actions());
  menu.addSeparator();
  menu.addAction(QStringLiteral("Import labels..."), this,
                 [this] { FPractice.ImportLabelsDialog(); });
  menu.addAction(QStringLiteral("Export labels..."), this,
                 [this] { FPractice.ExportLabelsDialog(); });
  QAction* withChords = menu.addAction(QStringLiteral("Export labels and chords..."), this,
                                       [this] { FPractice.ExportLabelsAndChordsDialog(); });
  withChords->setEnabled(!FPractice.Chords().empty());
  menu.exec(event->globalPos());
  event->accept();
}

// ---------------------------------------------------------------- practice

TSongPractice::TSongPractice(TSongTransport transport, QWidget* owner)
    : FTransport(std::move(transport)), FOwner(owner) {
  auto command = [this](const QString& name, const QString& text, const QList<QKeySequence>& keys,
                        std::function<void()> run) {
    auto* action = new QAction(text, FOwner);
    action->setObjectName(name);
    action->setShortcuts(keys);
    action->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(action, &QAction::triggered, FOwner, [this, run] { RunCommand(FOwner, run); });
    FOwner->addAction(action);
    FActions.push_back(action);
    return action;
  };
  FWindowAction = command(QStringLiteral("songWindow"), QStringLiteral("Song window"), {Qt::Key_W},
                          [this] { ToggleWindow(); });
  FWindowAction->setCheckable(true);
  command(QStringLiteral("addMarker"), QStringLiteral("Add marker"), {Qt::Key_M},
          [this] { AddMarker(); });
  command(QStringLiteral("previousMarker"), QStringLiteral("Previous marker"), {Qt::Key_Comma},
          [this] { PreviousMarker(); });
  command(QStringLiteral("nextMarker"), QStringLiteral("Next marker"), {Qt::Key_Period},
          [this] { NextMarker(); });
  // Shift with "," and "." is "<" and ">" (on layouts where it is not, the
  // keys "<" and ">" themselves). One sequence each: an action whose several
  // sequences all match one key press is ambiguous, and Qt then runs none.
  command(QStringLiteral("extendToPreviousMarker"),
          QStringLiteral("Extend the loop to the previous marker"), {Qt::Key_Less},
          [this] { ExtendToPrevious(); });
  command(QStringLiteral("extendToNextMarker"),
          QStringLiteral("Extend the loop to the next marker"), {Qt::Key_Greater},
          [this] { ExtendToNext(); });
  // Open at the last start: shown once the player is first shown.
  if (WindowSetting(kOpenKey, false).toBool()) {
    FShowWithOwner = new TFirstShow(FOwner, [this] { ShowWindow(); });
    FOwner->installEventFilter(FShowWithOwner);
  }
}

TSongPractice::~TSongPractice() {
  // The window reads this object: it goes first, its place kept when it
  // goes with the player (open, so it opens at the next start).
  if (FWindow && FWindow->isVisible()) FWindow->KeepPlace();
  delete FWindow;
  delete FShowWithOwner;
}

void TSongPractice::SongOpened(const QString& fileName) {
  FOverview.reset();
  // Another song's chords come with its own run.
  FChords.clear();
  FMarkers.Clear();
  FSongKey.clear();
  if (RememberPerSong()) {
    FSongKey = SongKeyOf(fileName);
    if (!FSongKey.empty()) {
      QSettings s = Store();
      s.beginGroup(kMarkersGroup);
      try {
        FMarkers.SetLabels(ParseLabels(s.value(MarkersKey(FSongKey)).toString().toStdString()));
      } catch (const ELabelFileError&) {
        FMarkers.Clear();  // a damaged entry is dropped, not shown
      }
    }
  }
  if (FWanted) StartOverview();
  if (FWindow) FWindow->Refresh();
}

void TSongPractice::StartOverview() {
  FOverview.reset();
  if (std::shared_ptr<TKeptSource> source = FTransport.source())
    FOverview = std::make_unique<TWaveOverview>(std::move(source));
}

void TSongPractice::ShowWindow() {
  if (!FWanted) {
    FWanted = true;
    StartOverview();
  }
  if (!FWindow) FWindow = new TSongWindow(*this, FOwner);
  SetWindowSetting(kOpenKey, true);
  FWindow->show();
  FWindow->raise();
  FWindowAction->setChecked(true);
}

void TSongPractice::ToggleWindow() {
  if (FWindow && FWindow->isVisible()) {
    FWindow->close();
    FWindowAction->setChecked(false);
  } else {
    ShowWindow();
  }
}

void TSongPractice::MarkersChanged() {
  StoreMarkers();
  if (FWindow && FWindow->isVisible()) FWindow->Tick();
}

void TSongPractice::StoreMarkers() {
  if (FSongKey.empty() || !RememberPerSong()) return;
  QSettings s = Store();
  s.beginGroup(kMarkersGroup);
  const QString key = MarkersKey(FSongKey);
  QStringList order = s.value(kMarkersOrderKey).toStringList();
  order.removeAll(key);
  if (FMarkers.Labels().empty()) {
    s.remove(key);
  } else {
    s.setValue(key, QString::fromStdString(FormatLabels(FMarkers.Labels())));
    order.prepend(key);
  }
  while (order.size() > static_cast<qsizetype>(TSongMemory::kDefaultCapacity))
    s.remove(order.takeLast());
  s.setValue(kMarkersOrderKey, order);
}

void TSongPractice::AddMarker() {
  if (FTransport.lengthMs() <= 0) return;
  FMarkers.AddMarker(static_cast<int64_t>(std::llround(FTransport.heardMs())));
  MarkersChanged();
}

void TSongPractice::PreviousMarker() {
  if (const auto ms = FMarkers.PreviousMarkerMs(std::llround(FTransport.heardMs())))
    FTransport.seek(static_cast<double>(*ms));
}

void TSongPractice::NextMarker() {
  if (const auto ms = FMarkers.NextMarkerMs(std::llround(FTransport.heardMs())))
    FTransport.seek(static_cast<double>(*ms));
}

bool TSongPractice::SectionOrStretch(double& fromMs, double& toMs) const {
  const double length = FTransport.lengthMs();
  if (length <= 0) return false;
  bool on = false;
  if (FTransport.section(fromMs, toMs, on)) return true;
  const TLabelSection s =
      FMarkers.StretchAt(std::llround(FTransport.heardMs()), static_cast<int64_t>(length));
  fromMs = static_cast<double>(s.fromMs);
  toMs = static_cast<double>(s.toMs);
  return false;
}

void TSongPractice::ExtendToPrevious() {
  double from = -1, to = -1;
  SectionOrStretch(from, to);
  if (to <= from) return;
  // From the section's start, without the slack a jump back allows.
  const auto before =
      FMarkers.PreviousMarkerMs(std::llround(from) + TSongMarkers::kPreviousSlackMs);
  if (before && *before < from) from = static_cast<double>(*before);
  FTransport.setSection(from, to);
}

void TSongPractice::ExtendToNext() {
  double from = -1, to = -1;
  if (SectionOrStretch(from, to)) {
    const auto next = FMarkers.NextMarkerMs(std::llround(to));
    to = next ? static_cast<double>(*next) : FTransport.lengthMs();
  }
  if (to <= from) return;
  FTransport.setSection(from, to);
}

void TSongPractice::LoopStretchAt(double ms) {
  const double length = FTransport.lengthMs();
  if (length <= 0) return;
  const TLabelSection s = FMarkers.StretchAt(std::llround(ms), static_cast<int64_t>(length));
  FTransport.setSection(static_cast<double>(s.fromMs), static_cast<double>(s.toMs));
}

void TSongPractice::RenameMarker(size_t index, const std::string& name) {
  FMarkers.Rename(index, name);
  MarkersChanged();
}

void TSongPractice::RemoveMarker(size_t index) {
  FMarkers.Remove(index);
  MarkersChanged();
}

QString TSongPractice::ImportLabels(const QString& path) {
  try {
    FMarkers.SetLabels(ReadLabelFile(path.toStdString()));
  } catch (const std::exception& e) {
    return QFileInfo(path).fileName() + QStringLiteral(": ") + QString::fromStdString(e.what());
  }
  MarkersChanged();
  return {};
}

QString TSongPractice::ExportLabels(const QString& path) const {
  return WriteLabels(path, FMarkers.Labels());
}

QString TSongPractice::ExportLabelsAndChords(const QString& path) const {
  return WriteLabels(
      path, WithChordLabels(FMarkers.Labels(), FChords, FChordKeyFound ? &FChordKey : nullptr));
}

QString TSongPractice::WriteLabels(const QString& path,
                                   const std::vector<TSongLabel>& labels) const {
  try {
    WriteLabelFile(path.toStdString(), labels);
  } catch (const std::exception& e) {
    return QFileInfo(path).fileName() + QStringLiteral(": ") + QString::fromStdString(e.what());
  }
  return {};
}

void TSongPractice::SetChords(std::vector<TChordSegment> chords, const TMusicKey* key) {
  FChords = std::move(chords);
  FChordKeyFound = key != nullptr;
  if (key) FChordKey = *key;
  ChordsChanged();
}

void TSongPractice::SetChordShift(double shiftSemitones) {
  if (shiftSemitones == FChordShift) return;
  FChordShift = shiftSemitones;
  if (!FChords.empty()) ChordsChanged();
}

std::vector<TChordSegment> TSongPractice::HeardChordNames() const {
  return HeardChords(FChords, FChordShift, 1.0);
}

std::optional<TMusicKey> TSongPractice::HeardChordKey() const {
  if (!FChordKeyFound) return std::nullopt;
  return HeardKey(FChordKey, FChordShift).key;
}

void TSongPractice::ChordsChanged() {
  if (FWindow) FWindow->ShowChords();
}

QWidget* TSongPractice::DialogParent() const {
  return FWindow && FWindow->isVisible() ? static_cast<QWidget*>(FWindow) : FOwner;
}

void TSongPractice::ImportLabelsDialog() {
  const QString path =
      QFileDialog::getOpenFileName(DialogParent(), QStringLiteral("Import labels"), {},
                                   QStringLiteral("Label files (*.txt);;All files (*)"), nullptr,
                                   QFileDialog::DontUseNativeDialog);
  if (path.isEmpty()) return;
  if (const QString error = ImportLabels(path); !error.isEmpty())
    MessageBoxes().Error(DialogParent(), error);
}

void TSongPractice::ExportLabelsDialog() {
  ExportDialog(QStringLiteral("Export labels"), &TSongPractice::ExportLabels);
}

void TSongPractice::ExportLabelsAndChordsDialog() {
  ExportDialog(QStringLiteral("Export labels and chords"), &TSongPractice::ExportLabelsAndChords);
}

void TSongPractice::ExportDialog(const QString& title,
                                 QString (TSongPractice::*write)(const QString&) const) {
  const QString path = QFileDialog::getSaveFileName(
      DialogParent(), title, {}, QStringLiteral("Label files (*.txt);;All files (*)"), nullptr,
      QFileDialog::DontUseNativeDialog);
  if (path.isEmpty()) return;
  if (const QString error = (this->*write)(path); !error.isEmpty())
    MessageBoxes().Error(DialogParent(), error);
}

}  // namespace tvx::app
