#include "app/player.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <algorithm>

#include "app/SongWindow.h"
#include "app/dialogs/CustomDialogs.h"
#include "app/dialogs/MessageBoxes.h"
#include "app/dialogs/WindowPlace.h"
#include "app/dialogs/about.h"
#include "app/dialogs/processing.h"
#include "app/dialogs/savecommand.h"
#include "app/shell.h"
#include "chain/ProcessChain.h"
#include "core/FrontEnd.h"
#include "input/KeptSource.h"
#include "input/ReaderChain.h"
#include "input/WaveFormat.h"
#include "render/SaveWorker.h"
#include "tempo/Chords.h"
#include "tempo/KeyDetect.h"
#include "tempo/detector.h"
#include "widgets/aaLabel.h"
#include "widgets/pngButton.h"
#include "widgets/pngslider.h"
#include "widgets/skin.h"
#include "widgets/slider.h"

namespace tvx::app {

TPlayerForm* playerform = nullptr;
Taboutform* aboutform = nullptr;
Tprogressform* progressform = nullptr;

namespace {

// The program's own window refills on the deck's audio thread; one given a
// stand-in device or channel is driven by its test as before.
TDeckSeams DeckSeams(const TPlayerSeams& seams) {
  TDeckSeams deck;
  deck.channelFactory = seams.channelFactory;
  deck.playOn = seams.playOn;
  deck.audioThread = !seams.deviceFactory && !seams.channelFactory;
  return deck;
}

}  // namespace

TPlayerForm::TPlayerForm(const QStringList& arguments, TPlayerSeams seams, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint),
      FDSM(seams.deviceFactory ? seams.deviceFactory : SdlSoundDeviceFactory()),
      FSeams(std::move(seams)),
      FDeck(FDSM, DeckSeams(FSeams)) {
  DCSpectrum.SetMinY(0);
  DCSpectrum.SetMaxY(71);
  DCSpectrum.MixChannels = true;
  DCSpectrum.SetFFTSize(TDCFFTSize::fts1024);
  DCSpectrum.PreEmphesis = 92;
  DCSpectrum.PreEmphesisEnabled = true;
  DCSpectrum.SetSampleSkip(2);
  DCSpectrum.WindowMode = TWindowMode::wmRectangular;
  DCSpectrum.Logarithmic = true;
  DCSpectrum.OnSpectrumData = [this](const TDCSpectrum& sender, const TVisualBuffer* visual,
                                     int32_t minY, int32_t maxY, int32_t numSamples,
                                     int32_t channels) {
    DCSpectrumSpectrumData(&sender, visual, minY, maxY, numSamples, channels);
  };

  BuildControls();
  BuildContextMenu();
  BuildKeys();
  FormCreate(arguments);
}

TPlayerForm::~TPlayerForm() { FormDestroy(); }

void TPlayerForm::FormCreate(const QStringList& arguments) {
  // Qt paints every widget double-buffered already; nothing to turn on.
  setAcceptDrops(true);

  // The four display images were made with FBars, the size of pbVisual.

  if (!FDeck.HasChannel()) {
    FDeck.OnEndPlay = [this] { OnEndPlay(); };
    FDeck.OnReadError = [this](const EStreamReadError& e) { OnReadError(e.what()); };
    try {
      FDeck.MakeChannel(kTransportFadeMs);
    } catch (...) {
      // Start-up goes on without a channel; every command that needs one does
      // nothing from now on.
      MessageBoxes().Information(this, QStringLiteral("Can not create DirectSound Channel!"));
    }
  }

  LoadConfig(config);
  OpenDialog->setDirectory(OpenDialogFolder(config));

  try {
    FSaveDialog = new TMyOpenDialog(this);
    FSaveDialog->SetFilter(QString::fromLatin1(kSaveFilter));
  } catch (...) {
    FSaveDialog = nullptr;
    MessageBoxes().Information(this, QStringLiteral("Can not create custom dialog!"));
  }

  if (!DirectShowAvailable())
    MessageBoxes().Error(this, QStringLiteral("Media decoding is not available: the FFmpeg "
                                              "libraries could not open any container. Please, "
                                              "install the FFmpeg libraries of your system."));

  ApplySkinRegion(this, Image32, 0);
  // Where it was left, on the screen as it is now; centred the first time.
  if (const QRect stored = MainWindowGeometry(); stored.isValid())
    move(PlaceOnScreen(QRect(stored.topLeft(), size()), AvailableScreens()).topLeft());
  else if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());

  // The enhancers get no message pump (SetEnhancerMessagePump stays empty):
  // they run inside ProcessBlock, inside the channel's refill, and pumping
  // events there would let a button, a drop or the display tick reach the
  // channel and its reader while that refill is half done (Open would free the
  // reader under it). A block is at most 8,192 bytes, one enhancer chunk, so
  // there is nothing to yield between anyway.
  //
  // A reader's notice is shown once the current command or tick has ended:
  // a modal box opened inside a refill would run the event loop, and with it
  // other commands, while the reader chain is in use.
  QPointer<TPlayerForm> self(this);
  SetNotifyHandler([self](const std::string& text) {
    // openfile shows what it meets in the box of its own failure.
    if (UIDispatcher().IsUIThread() && self && self->FOpenNotices) {
      self->FOpenNotices->push_back(text);
      return;
    }
    UIDispatcher().Post([self, text] {
      if (self) MessageBoxes().Information(self, QString::fromStdString(text));
    });
  });

  if (!arguments.isEmpty()) RunCommand(this, [&] { openfile(arguments.front()); });
}

void TPlayerForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (FShown) return;
  FShown = true;
  FormShow();
}

void TPlayerForm::FormShow() {
  pbposition->setValue(0);
  FBars.Setup();
  pbVisual->update();
  SendEffects();
  trackVolumeChange();
  Timer1->start();
}

void TPlayerForm::FormDestroy() {
  // A worker still running reads the loaded source: it ends before the deck
  // lets it go.
  StopWorkers();
  FDeck.FadeOutAndWait();
  delete FSaveDialog;
  FSaveDialog = nullptr;
  Timer1->stop();
  SetNotifyHandler({});
  SaveConfig(config);
  // Wayland places windows itself and tells no client where.
  if (FShown && !QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
    SetMainWindowGeometry(geometry());
}

bool TPlayerForm::HaveReader() const { return FDeck.HasReader(); }

void TPlayerForm::openfile(const QString& fileName) {
  if (!FDeck.HasChannel()) return;
  const std::string name = fileName.toStdString();
  TOpenedSong song;
  std::vector<std::string> notices;
  // A reader's notice during the build goes into the one box of the failure.
  FOpenNotices = &notices;
  try {
    song = TSongDeck::OpenSong(name);
  } catch (const EDeckFolder&) {
    FOpenNotices = nullptr;
    MessageBoxes().Error(this, OpenFailureText(fileName, {}, QStringLiteral("a folder")));
    return;
  } catch (const EKeptSourceError& e) {
    FOpenNotices = nullptr;
    MessageBoxes().Error(
        this, OpenFailureText(fileName, {}, OpenCauseOf(e.ErrorNumber, QString(e.what()))));
    return;
  } catch (const std::exception& e) {
    FOpenNotices = nullptr;
    const QString system = QString::fromStdString(notices.empty() ? e.what() : notices.front());
    MessageBoxes().Error(this, OpenFailureText(fileName, system, kNotPlayableCause));
    return;
  }
  FOpenNotices = nullptr;
  for (const std::string& notice : notices) Notify(notice);  // it opened all the same
  const WAVEFORMATEX& format = song.Reader->OutputFormat;
  const QString refusal =
      format.wBitsPerSample != 16
          ? QStringLiteral(
                "Wrong bits resolution. Tonvarix support only 8,16,24 and 32bit audio files")
      : format.nChannels > 2 ? QStringLiteral(
                                   "Multichannel audio files not supported. "
                                   "Please select STEREO or MONO files only.")
                             : QString();
  if (!refusal.isEmpty()) {
    MessageBoxes().Information(this, OpenFailureText(fileName, refusal, kNotPlayableCause));
    return;
  }

  // Only now does the loaded song go, faded out as Stop does.
  bool chainReady = true;
  try {
    FDeck.Load(std::move(song));
  } catch (const EDeckChainError&) {
    chainReady = false;
  } catch (...) {
    ShowNothingLoaded();
    throw;
  }

  const QFileInfo info(fileName);
  config.recent = QDir::toNativeSeparators(info.absolutePath() + QLatin1Char('/')).toStdString();
  FMeasuredBpm = 0.0f;
  ShowBpm();
  KeyAndVocalsForNewFile();
  ChordsCommand();
  pbposition->setValue(0);
  ShowTime(0);
  ClearSpectrumDisplay();
  // A new channel plays at full level: the knob says what is heard.
  trackVolumeChange();
  // The old song's memory keeps its loop; the new one's is found below.
  FSongKey.clear();
  ClearLoop();  // the channel forgot it with the old file

  try {
    if (!chainReady) throw EDeckChainError("no chain");
    // The main window's title is also what the taskbar shows. The application's
    // display name stays "Tonvarix": X11 appends it to the title of every window
    // whose title does not end with it, so a file's name there would turn up in
    // the About box's and the dialogs' titles.
    setWindowTitle(info.fileName() + QStringLiteral(" - ") + kTitle);
    namelabel->setText(QStringLiteral("File: ") + info.fileName());
    FindLyrics(fileName);
    for (TPngButton* b : {PlayButton, PauseButton, StopButton}) b->setEnabled(true);
    // A running worker keeps these two until it ends.
    if (!WorkerRunning())
      for (TPngButton* b : {SaveButton, BPMButton}) b->setEnabled(true);
  } catch (...) {
    MessageBoxes().Error(this, QStringLiteral("Filters Initialization Failed."));
  }
  SongOpened(fileName);
  if (FSongPractice) FSongPractice->SongOpened(fileName);
  TuningForNewFile();
  RecentSongOpened(fileName);
}

void TPlayerForm::ShowNothingLoaded() {
  setWindowTitle(kTitle);
  namelabel->setText(QStringLiteral("File:"));
  FMeasuredBpm = 0.0f;
  ShowBpm();
  pbposition->setValue(0);
  ShowTime(0);
  ClearSpectrumDisplay();
  for (TPngButton* b : {SaveButton, BPMButton, PauseButton, StopButton}) b->setEnabled(false);
}

void TPlayerForm::openbuttonClick() {
  // With no folder remembered, the user's music rather than the program's folder.
  OpenDialog->setDirectory(OpenDialogFolder(config));
  if (OpenDialog->exec() != QDialog::Accepted) return;
  const QStringList files = OpenDialog->selectedFiles();
  if (!files.isEmpty()) openfile(files.front());
}

void TPlayerForm::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TPlayerForm::dropEvent(QDropEvent* event) {
  event->acceptProposedAction();
  // Whole names: a path longer than 255 characters is opened, not cut short.
  QStringList paths;
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) paths.push_back(url.toLocalFile());
  RunCommand(this, [&] { DropSongs(paths); });
}

void TPlayerForm::buttonPlayClick() {
  if (!FDeck.HasChannel()) return;
  // Nothing to play yet: the user meant to choose something.
  if (!FDeck.Loaded()) return openbuttonClick();
  FDeck.Play();
  ShowTransport();
}

void TPlayerForm::buttonPauseClick() {
  if (!FDeck.HasChannel()) return;
  if (TransportState() == chPaused && FDeck.Loaded())
    FDeck.Play();
  else
    FDeck.Pause();
  ShowTransport();
}

TChannelState TPlayerForm::TransportState() const { return FDeck.State(); }

void TPlayerForm::ShowTransport() {
  const TChannelState state = TransportState();
  PlayButton->setLit(state == chPlaying);
  PauseButton->setLit(state == chPaused);
}

void TPlayerForm::ShowBpm() {
  const QString text = BpmLabelText(FMeasuredBpm, speed_bar->value(), tempo_bar->value());
  // The label is sized for three digits: a longer text gets a smaller size
  // that fits, down to one that stays readable.
  QFont font = bpmLabel->font();
  int px = kBpmFontPx;
  font.setPixelSize(px);
  while (px > kBpmFontPx / 2 && QFontMetrics(font).horizontalAdvance(text) > bpmLabel->width())
    font.setPixelSize(--px);
  if (px != bpmLabel->font().pixelSize()) bpmLabel->setFontFace(font.family(), px);
  bpmLabel->setText(text);
  ShowBpmToolTip();
}

void TPlayerForm::ShowTime(int32_t positionMs) {
  timelabel->setText(TimeText(FTimeMode, positionMs, FDeck.LengthMs()));
}

bool TPlayerForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == timelabel && event->type() == QEvent::MouseButtonPress &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    FTimeMode = NextTimeMode(FTimeMode);
    timelabel->setToolTip(TimeModeTip(FTimeMode));
    ShowTime(static_cast<int32_t>(HeardPositionMs()));
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void TPlayerForm::buttonStopClick() {
  if (!FDeck.HasChannel()) return;
  pbposition->setValue(0);
  ClearSpectrumDisplay();
  FDeck.Stop();
  ShowTime(0);
}

void TPlayerForm::pbPositionMouseDown(Qt::MouseButton, Qt::KeyboardModifiers, int x, int) {
  if (!FDeck.HasChannel()) return;
  const bool paused = TransportState() == chPaused;
  FDeck.Pause();  // without a file: "No file opened"
  if (!HaveReader()) return;
  SeekAndResume(TrackSeekTarget(FDeck.LengthMs(), x, pbposition->width()), true, paused);
}

void TPlayerForm::pbpositionStartTracking() {
  if (!FDeck.Loaded() || !HaveReader()) return;
  const bool paused = TransportState() == chPaused;
  FDeck.Pause();
  // The thumb stays where it was let go: the display tick moves it from now on.
  SeekAndResume(ThumbSeekTarget(FDeck.LengthMs(), pbposition->value()), false, paused);
}

void TPlayerForm::SeekAndResume(uint32_t targetMs, bool showPosition, bool stayPaused) {
  const int32_t landed = FDeck.Seek(targetMs, stayPaused);
  if (showPosition) pbposition->setValue(PositionPercent(landed, FDeck.LengthMs()));
  ShowTime(landed);
  ShowTransport();
}

void TPlayerForm::OnEndPlay() {
  pbposition->setValue(0);
  ShowTime(0);
}

void TPlayerForm::Timer1Timer() {
  if (!FDeck.HasChannel()) return;
  ShowTransport();
  ShowTrainer(false);
  const TChannelState state = FDeck.ChannelState();
  if (state != chPlaying) {
    // Paused as stopped: nothing sounds, so the bars fall and settle.
    if (state == chPaused) DCSpectrum.Clear();
    DCSpectrumSpectrumData(&DCSpectrum, DCSpectrum.Data(), 0, 0, 0, 0);
    return;
  }
  FDeck.PeekPlaying(kTimerIntervalMs, [this](const uint8_t* bytes, uint32_t length, uint32_t bits,
                                             uint32_t channels) {
    DCSpectrum.Process(bytes, static_cast<int32_t>(length), static_cast<uint8_t>(bits),
                       static_cast<uint8_t>(channels), false);
  });

  // A thumb being dragged belongs to the user until it is let go, and the
  // time shows where it would land.
  if (pbposition->isTracking()) return;
  const int32_t position = static_cast<int32_t>(HeardPositionMs());
  pbposition->setValue(PositionPercent(position, FDeck.LengthMs()));
  ShowTime(position);
  ShowChords(position);
}

void TPlayerForm::AboutButtonClick() {
  if (aboutform) aboutform->ShowAbout();
}

void TPlayerForm::Button4Click() { OpenHelp(this); }

void TPlayerForm::iceBtn3Click() { MinimizeApplication(this); }

void TPlayerForm::iceBtn1Click() { close(); }

void TPlayerForm::ClearSpectrumDisplay() {
  DCSpectrum.Clear();
  DCSpectrumSpectrumData(&DCSpectrum, DCSpectrum.Data(), 0, 0, 0, 0);
}

void TPlayerForm::DCSpectrumSpectrumData(const TDCSpectrum*, const TVisualBuffer* visual, int32_t,
                                         int32_t, int32_t, int32_t) {
  if (!visual) return;
  // Painted only when the picture moved: a settled display costs no paint.
  if (FBars.Compose(RowOf(*visual, 0))) pbVisual->update();
}

}  // namespace tvx::app
