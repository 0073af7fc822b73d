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

const QString kTitle = QStringLiteral("Tonvarix");
constexpr int kBpmFontPx = 24;  // the BPM label's size for three digits

// The window description: positions and sizes in pixels of the client area.
struct TPlace {
  int x, y, w, h;
};

template <class W>
W* Place(W* widget, TPlace p) {
  widget->setGeometry(p.x, p.y, p.w, p.h);
  return widget;
}

}  // namespace

TPaintBox::TPaintBox(const QImage* frame, QWidget* parent) : QWidget(parent), FFrame(frame) {
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TPaintBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.drawImage(0, 0, *FFrame);
}

TPlayerForm::TPlayerForm(const QStringList& arguments, TPlayerSeams seams, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint),
      FDSM(seams.deviceFactory ? seams.deviceFactory : SdlSoundDeviceFactory()),
      FSeams(std::move(seams)) {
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

void TPlayerForm::BuildControls() {
  setWindowTitle(kTitle);
  setWindowIcon(QIcon(QPixmap::fromImage(AppIcon())));

  Timer1 = new QTimer(this);
  Timer1->setInterval(kTimerIntervalMs);
  Timer1->setTimerType(Qt::PreciseTimer);
  // A failing display tick is dropped: a box every 25 ms would help no one.
  connect(Timer1, &QTimer::timeout, this, [this] {
    try {
      Timer1Timer();
    } catch (...) {
    }
  });

  OpenDialog = new QFileDialog(this);
  OpenDialog->setFileMode(QFileDialog::ExistingFile);
  OpenDialog->setAcceptMode(QFileDialog::AcceptOpen);
  // The window description's filters, "All supported formats" holding every
  // kind the readers take, then everything.
  OpenDialog->setNameFilters(
      {QStringLiteral("All supported formats (*.mp3 *.wav *.wma *.flac *.ogg *.oga "
                      "*.opus *.m4a *.aac *.aiff *.aif)"),
       QStringLiteral("MP3 Files (*.mp3)"), QStringLiteral("WAV Files (*.wav)"),
       QStringLiteral("WMA Files (*.wma)"), QStringLiteral("All files (*)")});
  HideCompletionsWhenDone(OpenDialog);
  FitFileDialog(OpenDialog);

  Image32 = Place(new TSkinImage(this), {0, 0, 520, 379});
  Image32->SetPicture(SkinBackground());
  pbVisual = Place(new TPaintBox(&FBars.Frame(), this), {20, 38, 257, 73});

  const QString displayFont = LoadDisplayFont();
  const QString labelFont = LoadLabelFont();
  auto label = [&](const QString& text, TPlace p, const QString& family, int px, QColor color) {
    auto* l = Place(new TaaLabel(text, this), p);
    l->setFontFace(family, px);
    l->setColor(color);
    return l;
  };
  auto button = [&](const char* skin, TPlace p, const QString& hint,
                    void (TPlayerForm::*handler)()) {
    auto* b = Place(new TPngButton(this), p);
    ApplyButtonSkin(b, QString::fromLatin1(skin));
    b->setToolTip(hint);
    b->setFocusPolicy(Qt::TabFocus);  // a click does not leave a focus mark behind
    connect(b, &TPngButton::clicked, this,
            [this, handler] { RunCommand(this, [this, handler] { (this->*handler)(); }); });
    return b;
  };
  auto effect = [&](TPlace p, TEffectRange range, const QString& hint,
                    void (TPlayerForm::*handler)()) {
    auto* s = Place(new TSlider(Qt::Vertical, this), p);
    s->setRange(range.lo, range.hi);
    // A wheel notch or an arrow key moves 1 % of the range, a page 10 %; the
    // values sent stay the range's own.
    const int span = range.hi - range.lo;
    s->setStep(std::max(1, span / 100));
    s->setPageStep(std::max(1, span / 10));
    s->setValue(0);
    connect(s, &TSlider::doubleClicked, this, [s] { s->setValue(0); });
    ApplyEffectSliderSkin(s);
    s->setToolTip(hint);
    connect(s, &TSlider::valueChanged, this,
            [this, handler] { RunCommand(this, [this, handler] { (this->*handler)(); }); });
    return s;
  };

  pbposition = Place(new TSlider(Qt::Horizontal, this), {264, 140, 234, 17});
  pbposition->setRange(0, 100);
  pbposition->setStep(5);
  pbposition->setValue(0);
  ApplyPositionSliderSkin(pbposition);
  pbposition->setToolTip(QStringLiteral("Position"));
  // While the thumb is dragged the time shows where it would land.
  connect(pbposition, &TSlider::valueChanged, this, [this](int value) {
    if (pbposition->isTracking() && HaveReader() && !FChannel->FileName().empty())
      ShowTime(static_cast<int32_t>(
          PlayableSeekTarget(FChannel->Length(), ThumbSeekTarget(FChannel->Length(), value))));
  });
  connect(pbposition, &TSlider::stopTracking, this,
          [this] { RunCommand(this, [this] { pbpositionStartTracking(); }); });
  connect(pbposition, &TSlider::mouseUp, this,
          [this](Qt::MouseButton b, Qt::KeyboardModifiers m, int x, int y) {
            RunCommand(this, [&] { pbPositionMouseDown(b, m, x, y); });
          });

  speed_bar = effect({42, 195, 25, 152}, TEffectSettings::kSpeedRange,
                     QStringLiteral("Speed change in percents"), &TPlayerForm::speed_barChange);
  tempo_bar = effect({112, 195, 25, 152}, TEffectSettings::kTempoRange,
                     QStringLiteral("Tempo change in percents"), &TPlayerForm::tempo_barChange);

  trackvolume = Place(new TPNGSlider(this), {414, 37, 81, 81});
  ApplyKnobSkin(trackvolume);
  trackvolume->setMaximum(10000);
  trackvolume->setValue(8000);  // sent at the start and after every open
  trackvolume->setToolTip(QStringLiteral("Volume"));
  connect(trackvolume, &TPNGSlider::valueChanged, this,
          [this] { RunCommand(this, [this] { trackVolumeChange(); }); });

  openbutton = button("open", {405, 185, 97, 25}, QStringLiteral("Open audio file"),
                      &TPlayerForm::openbuttonClick);
  timelabel = label(QStringLiteral("00:00:00"), {287, 35, 98, 33}, displayFont, 24, Qt::black);
  // A click switches what it shows; the tooltip also lets the click reach the
  // label, which lets the mouse through without one.
  timelabel->setToolTip(TimeModeTip(FTimeMode));
  timelabel->installEventFilter(this);
  bpmLabel = label(QStringLiteral("---"), {312, 80, 57, 33}, displayFont, kBpmFontPx, Qt::black);
  bpmLabel->setToolTip(QStringLiteral("Beats per minute (BPM)"));
  SetUpBpmLabel();
  namelabel = label(QStringLiteral("File:"), {20, 112, 361, 12}, labelFont, 11, Qt::black);

  PlayButton =
      button("play", {10, 136, 79, 26}, QStringLiteral("Play"), &TPlayerForm::buttonPlayClick);
  PauseButton =
      button("pause", {89, 136, 76, 26}, QStringLiteral("Pause"), &TPlayerForm::buttonPauseClick);
  StopButton =
      button("stop", {165, 136, 79, 26}, QStringLiteral("Stop"), &TPlayerForm::buttonStopClick);
  // Pause and Stop wait for a song; Play without one offers the Open dialog.
  PauseButton->setEnabled(false);
  StopButton->setEnabled(false);

  shift_label = label(QStringLiteral("0%"), {42, 177, 41, 12}, labelFont, 11, Qt::white);
  tempo_label = label(QStringLiteral("0%"), {112, 177, 41, 12}, labelFont, 11, Qt::white);
  scale_label = label(QStringLiteral("0%"), {182, 177, 61, 12}, labelFont, 11, Qt::white);
  treble_label = label(QStringLiteral("0%"), {252, 177, 49, 12}, labelFont, 11, Qt::white);
  bass_label = label(QStringLiteral("0%"), {322, 177, 49, 12}, labelFont, 11, Qt::white);

  SaveButton = button("save", {405, 220, 97, 25}, QStringLiteral("Save processed audio files"),
                      &TPlayerForm::SaveButtonClick);
  SaveButton->setEnabled(false);
  pitch_bar = effect({182, 195, 25, 152}, TEffectSettings::kPitchRange,
                     QStringLiteral("Pitch change in semitones"), &TPlayerForm::pitch_barChange);
  treble_bar = effect({252, 195, 25, 152}, TEffectSettings::kTrebleRange,
                      QStringLiteral("Treble change in percents"), &TPlayerForm::treble_barChange);
  bass_bar = effect({322, 195, 25, 152}, TEffectSettings::kBassRange,
                    QStringLiteral("Bass boost in percents"), &TPlayerForm::bass_barChange);
  AboutButton = button("about", {405, 290, 97, 25}, QStringLiteral("About Tonvarix"),
                       &TPlayerForm::AboutButtonClick);
  BPMButton = button("bpm", {405, 255, 97, 25}, QStringLiteral("Get Beats per Minute"),
                     &TPlayerForm::BPMButtonClick);
  BPMButton->setEnabled(false);
  minbutton =
      button("minimize", {395, 1, 37, 19}, QStringLiteral("Minimize"), &TPlayerForm::iceBtn3Click);
  helpButton = button("help", {432, 1, 37, 19}, QStringLiteral("Help"), &TPlayerForm::Button4Click);
  closeButton =
      button("close", {469, 1, 37, 19}, QStringLiteral("Exit"), &TPlayerForm::iceBtn1Click);
  LyricsButton = button("lyrics", {405, 322, 97, 22}, QStringLiteral("Show lyrics (G)"),
                        &TPlayerForm::ShowLyricsClick);
  LyricsButton->setEnabled(false);

  // Keyboard order: transport, the position slider and the effect sliders left
  // to right, then the commands on the right.
  QWidget* order[] = {PlayButton, PauseButton, StopButton, pbposition,  speed_bar,  tempo_bar,
                      pitch_bar,  treble_bar,  bass_bar,   trackvolume, openbutton, SaveButton,
                      BPMButton,  AboutButton, minbutton,  helpButton,  closeButton};
  for (size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
}

void TPlayerForm::FormCreate(const QStringList& arguments) {
  // Qt paints every widget double-buffered already; nothing to turn on.
  setAcceptDrops(true);

  // The four display images were made with FBars, the size of pbVisual.

  if (!FChannel) {
    try {
      FChannel = FSeams.channelFactory ? FSeams.channelFactory(FDSM)
                                       : std::make_unique<TcbDSMixerChannel>(FDSM);
      if (!FChannel) throw std::runtime_error("no channel");
      FChannel->FadeMs = kTransportFadeMs;
      FChannel->OnEndPlay = [this](TcbDSMixerChannel& sender) { OnEndPlay(sender); };
      FChannel->OnReadError = [this](TcbDSMixerChannel& sender, const EStreamReadError& e) {
        OnReadError(sender, e.what());
      };
      FChannel->EngineTiming = [this] { return FChain ? FChain->Timing() : TEngineTiming{}; };
      FChannel->OnEngineRestart = [this] {
        if (FChain) FChain->RestartStream();
      };
      FChannel->Open(std::string());
    } catch (...) {
      // Start-up goes on without a channel; every command that needs one does
      // nothing from now on.
      FChannel.reset();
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

  FChain = std::make_unique<TProcessChain>();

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
  // A worker still running reads the channel's reader and uses the chain:
  // it ends before either goes.
  StopWorkers();
  FadeOutAndWait();
  delete FSaveDialog;
  FSaveDialog = nullptr;
  Timer1->stop();
  SetNotifyHandler({});
  SaveConfig(config);
  // Wayland places windows itself and tells no client where.
  if (FShown && !QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
    SetMainWindowGeometry(geometry());
  // The channel goes first: it stops its timer and frees the reader chain,
  // whose hook points into this window and the chain.
  FChannel.reset();
  FChain.reset();
}

bool TPlayerForm::HaveReader() const { return FChannel && FChannel->Reader(); }

void TPlayerForm::openfile(const QString& fileName) {
  if (!FChannel) return;
  const std::string name = fileName.toStdString();
  std::shared_ptr<TKeptSource> source;
  std::unique_ptr<TBufferedReader> reader;
  std::vector<std::string> notices;
  // A reader's notice during the build goes into the one box of the failure.
  FOpenNotices = &notices;
  try {
    source = TKeptSource::Open(name);
    if (!source && QFileInfo(fileName).isDir()) {
      FOpenNotices = nullptr;
      MessageBoxes().Error(this, OpenFailureText(fileName, {}, QStringLiteral("a folder")));
      return;
    }
    reader = std::make_unique<TBufferedReader>(name);
    CheckPlayable(*reader);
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
  const WAVEFORMATEX& format = reader->OutputFormat;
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
  FadeOutAndWait();
  FPausedSeek = false;
  try {
    FChannel->Open(name, std::move(reader));
  } catch (...) {
    FSource.reset();
    ShowNothingLoaded();
    throw;
  }
  FSource = std::move(source);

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
    FChain->SetFormat(static_cast<int32_t>(FChannel->SampleRate()),
                      static_cast<int32_t>(FChannel->Channels()));
    if (TBufferedReader* loaded = FChannel->Reader()) loaded->OnProcessBlock = FChain->Hook();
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
  FPausedSeek = false;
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
  if (!FChannel) return;
  // Nothing to play yet: the user meant to choose something.
  if (FChannel->FileName().empty()) return openbuttonClick();
  FChannel->Play();
  FPausedSeek = false;
  ShowTransport();
}

void TPlayerForm::buttonPauseClick() {
  if (!FChannel) return;
  if (TransportState() == chPaused && !FChannel->FileName().empty()) {
    FChannel->Play();
    FPausedSeek = false;
  } else {
    FChannel->Pause();
  }
  ShowTransport();
}

TChannelState TPlayerForm::TransportState() const {
  if (!FChannel) return chStopped;
  const TChannelState state = FChannel->State();
  return state == chStopped && FPausedSeek ? chPaused : state;
}

void TPlayerForm::ShowTransport() {
  const TChannelState state = TransportState();
  PlayButton->setLit(state == chPlaying);
  PauseButton->setLit(state == chPaused);
}

void TPlayerForm::FadeOutAndWait() {
  if (!FChannel) return;
  // Nothing here may throw: it runs on the way out of the window too.
  try {
    if (FChannel->State() == chPlaying) FChannel->Stop();
    QElapsedTimer waited;
    waited.start();
    while (FChannel->Fading() && waited.elapsed() < kFadeWaitMs) {
      if (FSeams.playOn)
        FSeams.playOn();
      else
        QThread::msleep(1);
      FChannel->TimerTick();
    }
  } catch (...) {
  }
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
  timelabel->setText(TimeText(FTimeMode, positionMs, FChannel ? FChannel->Length() : 0));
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
  if (!FChannel) return;
  FPausedSeek = false;
  pbposition->setValue(0);
  ClearSpectrumDisplay();
  FChannel->Stop();
  if (TBufferedReader* reader = FChannel->Reader()) reader->ResetBuffer();
  FChain->ClearEngine();
  ShowTime(0);
}

void TPlayerForm::pbPositionMouseDown(Qt::MouseButton, Qt::KeyboardModifiers, int x, int) {
  if (!FChannel) return;
  const bool paused = TransportState() == chPaused;
  FChannel->Pause();  // without a file: "No file opened"
  if (!HaveReader()) return;
  SeekAndResume(TrackSeekTarget(FChannel->Length(), x, pbposition->width()), true, paused);
}

void TPlayerForm::pbpositionStartTracking() {
  if (!FChannel || FChannel->FileName().empty() || !HaveReader()) return;
  const bool paused = TransportState() == chPaused;
  FChannel->Pause();
  // The thumb stays where it was let go: the display tick moves it from now on.
  SeekAndResume(ThumbSeekTarget(FChannel->Length(), pbposition->value()), false, paused);
}

void TPlayerForm::SeekAndResume(uint32_t targetMs, bool showPosition, bool stayPaused) {
  FChannel->SetPosition(PlayableSeekTarget(FChannel->Length(), targetMs));
  FChannel->Reader()->ResetBuffer();
  if (showPosition)
    pbposition->setValue(PositionPercent(FChannel->GetPosition(), FChannel->Length()));
  // What the chain holds belongs to the old position.
  FChain->ResetEnhancers();
  FChain->ClearEngine();
  ++FSeekCount;
  ShowTime(FChannel->GetPosition());
  // A seek while paused moves the place Play starts from, and no more: the
  // channel stands stopped there, and the window shows it paused.
  if (!stayPaused) FChannel->Play();
  FPausedSeek = stayPaused;
  ShowTransport();
}

void TPlayerForm::OnEndPlay(TcbDSMixerChannel& sender) {
  FPausedSeek = false;
  if (TBufferedReader* reader = sender.Reader()) reader->ResetBuffer();
  FChain->ClearEngine();
  pbposition->setValue(0);
  ShowTime(0);
}

void TPlayerForm::Timer1Timer() {
  if (!FChannel) return;
  ShowTransport();
  if (FChannel->State() != chPlaying) {
    // Paused as stopped: nothing sounds, so the bars fall and settle.
    if (FChannel->State() == chPaused) DCSpectrum.Clear();
    DCSpectrumSpectrumData(&DCSpectrum, DCSpectrum.Data(), 0, 0, 0, 0);
    return;
  }
  const uint32_t count = (FChannel->SampleRate() * static_cast<uint32_t>(kTimerIntervalMs) / 1000) *
                         FChannel->BlockAlign();
  uint8_t* first = nullptr;
  uint8_t* second = nullptr;
  uint32_t firstLength = 0, secondLength = 0;
  FChannel->PeekPlaying(0, count, first, firstLength, second, secondLength);
  try {
    DCSpectrum.Process(first, static_cast<int32_t>(firstLength),
                       static_cast<uint8_t>(FChannel->BitsPerSample()),
                       static_cast<uint8_t>(FChannel->Channels()), false);
  } catch (...) {
    FChannel->EndPeek();
    throw;
  }
  FChannel->EndPeek();

  // A thumb being dragged belongs to the user until it is let go, and the
  // time shows where it would land.
  if (pbposition->isTracking()) return;
  const int32_t position = static_cast<int32_t>(HeardPositionMs());
  pbposition->setValue(PositionPercent(position, FChannel->Length()));
  ShowTime(position);
  ShowChords(position);
}

void TPlayerForm::SendEffects() {
  speed_barChange();
  tempo_barChange();
  pitch_barChange();
  treble_barChange();
  bass_barChange();
  SendVocalsDown();
  SendSoundOptions();
}

void TPlayerForm::speed_barChange() {
  shift_label->setText(PercentLabel(speed_bar->value()));
  ShowKey();
  ShowBpm();
  if (FChain) FChain->SetSpeed(speed_bar->value());
}

void TPlayerForm::tempo_barChange() {
  tempo_label->setText(PercentLabel(tempo_bar->value()));
  ShowBpm();
  if (FChain) FChain->SetTempo(tempo_bar->value());
}

void TPlayerForm::pitch_barChange() {
  scale_label->setText(PitchLabel(pitch_bar->value(), FFineCents));
  ShowKey();
  if (FChain) FChain->SetPitch(pitch_bar->value());
}

void TPlayerForm::treble_barChange() {
  if (FChain) FChain->SetTreble(treble_bar->value());
  treble_label->setText(TrebleLabel(treble_bar->value()));
}

void TPlayerForm::bass_barChange() {
  if (FChain) FChain->SetBass(bass_bar->value());
  bass_label->setText(BassLabel(bass_bar->value()));
}

void TPlayerForm::trackVolumeChange() {
  if (FChannel) FChannel->SetVolume(KnobVolume(trackvolume->value()));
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
