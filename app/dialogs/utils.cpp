/*
 * Holds the program's stored settings, the choice of folder for the open dialog, and the opening
 * of help and links. Each settings function opens the same per-user store and group for itself, so
 * no store object is shared between calls. Help goes from OpenHelp through ShowHelpFile to
 * OpenUrl, which picks one way of opening and may start a launcher process. A failure known at
 * once comes back as false or an exception, while one seen later, when the launcher exits, arrives
 * through a callback.
 */
#include "app/dialogs/utils.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QUrl>
#include <QWidget>
#include <memory>
#include <stdexcept>

#include "app/dialogs/MessageBoxes.h"
#include "dsplib/audiodsp.h"

namespace tvx::app {

TConfig config;

namespace {

// These names and the group locate the store; changing one makes settings already saved
// unreachable.
constexpr const char* kOrganization = "Quellbrook";
constexpr const char* kApplication = "Tonvarix";
constexpr const char* kGroup = "Settings";
constexpr const char* kHelpFile = "tonvarix.html";

TUrlOpener gUrlOpener;
QString gUrlLauncher;  // empty: xdg-open, else QDesktopServices

// An empty folder becomes "/", the root.
QString WithSeparator(const QString& folder) {
  return folder.endsWith('/') ? folder : folder + '/';
}

}  // namespace

QString ProgramFolder() { return WithSeparator(QCoreApplication::applicationDirPath()); }

QString OpenDialogFolder(const TConfig& record, const QString& musicFolder,
                         const QString& homeFolder) {
  const QString recent = QString::fromStdString(record.recent);
  // Compares the spelling only: "/a/b/" equals "/a/b", but links are not resolved.
  const auto same = [](const QString& a, const QString& b) {
    return QDir::cleanPath(a) == QDir::cleanPath(b);
  };
  // LoadConfig fills a missing recent with path, and a missing path with the program's folder, so
  // a recent equal to either may be just that fallback and is passed over. A folder that no longer
  // exists is passed over too.
  if (!recent.isEmpty() && QFileInfo(recent).isDir() &&
      !same(recent, QString::fromStdString(record.path)) && !same(recent, ProgramFolder()))
    return recent;
  if (!musicFolder.isEmpty() && QFileInfo(musicFolder).isDir()) return musicFolder;
  return homeFolder;
}

QString OpenDialogFolder(const TConfig& record) {
  return OpenDialogFolder(record, QStandardPaths::writableLocation(QStandardPaths::MusicLocation),
                          QDir::homePath());
}

void LoadConfig(TConfig& record) {
  QSettings store(QSettings::NativeFormat, QSettings::UserScope, kOrganization, kApplication);
  // An unreadable store leaves the record as the caller had it.
  if (store.status() != QSettings::NoError) return;
  store.beginGroup(kGroup);
  const QString path = store.contains("path") ? store.value("path").toString() : ProgramFolder();
  // Falls back to the path just settled above, so the order of these two lines matters.
  const QString recent = store.contains("recent") ? store.value("recent").toString() : path;
  record.path = path.toStdString();
  record.recent = recent.toStdString();
}

void SaveConfig(const TConfig& record) {
  QSettings store(QSettings::NativeFormat, QSettings::UserScope, kOrganization, kApplication);
  store.beginGroup(kGroup);
  store.setValue("path", QString::fromStdString(record.path));
  store.setValue("recent", QString::fromStdString(record.recent));
  store.endGroup();
  store.sync();
}

QString HelpFileName(const QString& programFolder) {
  const QString beside = WithSeparator(programFolder) + kHelpFile;
  if (QFileInfo::exists(beside)) return beside;
  // For a program in "/usr/bin/" this is the help file in "/usr/share/tonvarix/". If neither place
  // has it, the name beside the program is returned, and the error message then shows that one.
  const QString installed =
      QDir::cleanPath(WithSeparator(programFolder) + "../share/tonvarix/" + kHelpFile);
  if (QFileInfo::exists(installed)) return installed;
  return beside;
}

QString HelpFailureText(const QString& fileName) {
  return QString("Unable to open help file %1").arg(fileName);
}

void ShowHelpFile(const QString& fileName,
                  const std::function<void(const QString& message)>& failedLater) {
  const QFileInfo info(fileName);
  const QString message = HelpFailureText(fileName);
  // Captures copies, because it can run after ShowHelpFile has returned.
  const auto later = [failedLater, message] {
    if (failedLater) failedLater(message);
  };
  if (!info.isFile() || !OpenUrl(QUrl::fromLocalFile(info.absoluteFilePath()), later))
    throw std::runtime_error(message.toStdString());
}

void OpenHelp(QWidget* parent) {
  // The parent may be destroyed before a late failure arrives; the guarded pointer then becomes
  // null instead of dangling.
  QPointer<QWidget> owner(parent);
  RunCommand(parent, [owner] {
    ShowHelpFile(HelpFileName(),
                 [owner](const QString& message) { MessageBoxes().Error(owner, message); });
  });
}

namespace {

// Starts program with url and watches its exit; false when it cannot start.
bool Launch(const QString& program, const QUrl& url, const std::function<void()>& failedLater) {
  // The application object owns the process, so it outlives this call and does not depend on the
  // window that asked.
  auto* launcher = new QProcess(QCoreApplication::instance());
  launcher->setProgram(program);
  // A local file is passed as a plain path, anything else as a full address.
  launcher->setArguments({url.isLocalFile() ? url.toLocalFile() : url.toString()});
  launcher->setStandardInputFile(QProcess::nullDevice());
  launcher->setStandardOutputFile(QProcess::nullDevice());
  launcher->setStandardErrorFile(QProcess::nullDevice());
  launcher->start();
  // Blocks until the program runs or fails to start. On failure the callback is not connected yet,
  // so the caller gets false and no second report.
  if (!launcher->waitForStarted()) {
    delete launcher;
    return false;
  }
  // Shared with the handler below, which runs after this function has returned.
  auto started = std::make_shared<QElapsedTimer>();
  started->start();
  QObject::connect(launcher, &QProcess::finished, launcher,
                   [launcher, started, failedLater](int code, QProcess::ExitStatus status) {
                     // A viewer that xdg-open keeps in the foreground ends long
                     // after it opened: its exit says nothing of the opening.
                     if ((status != QProcess::NormalExit || code != 0) &&
                         started->elapsed() < kLauncherVerdictMs && failedLater)
                       failedLater();
                     // The process is still emitting its signal here, so it must not be deleted
                     // directly.
                     launcher->deleteLater();
                   });
  return true;
}

}  // namespace

// The first way available decides, and its failure is not followed by a try of the next. Only the
// launcher branches use failedLater; the other two report through the return value alone.
bool OpenUrl(const QUrl& url, const std::function<void()>& failedLater) {
  if (gUrlOpener) return gUrlOpener(url);
  if (!gUrlLauncher.isEmpty()) return Launch(gUrlLauncher, url, failedLater);
  const QString xdgOpen = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
  if (!xdgOpen.isEmpty()) return Launch(xdgOpen, url, failedLater);
  return QDesktopServices::openUrl(url);
}

// An empty opener brings back the usual choice in OpenUrl.
void SetUrlOpener(TUrlOpener opener) { gUrlOpener = std::move(opener); }

void SetUrlLauncher(const QString& program) { gUrlLauncher = program; }

namespace {
// One key of the store's group; each option is read and written on its own, so
// that a change reaches the file at once and another instance reads it.
QVariant StoredSetting(const char* key, const QVariant& missing) {
  QSettings store(QSettings::NativeFormat, QSettings::UserScope, kOrganization, kApplication);
  store.beginGroup(kGroup);
  return store.value(key, missing);
}
void StoreSetting(const char* key, const QVariant& value) {
  QSettings store(QSettings::NativeFormat, QSettings::UserScope, kOrganization, kApplication);
  store.beginGroup(kGroup);
  store.setValue(key, value);
  store.endGroup();
  // Writes the change out now, before the store object goes.
  store.sync();
}
}  // namespace

QByteArray LyricsWindowGeometry() { return StoredSetting("lyricsGeometry", {}).toByteArray(); }
void SetLyricsWindowGeometry(const QByteArray& geometry) {
  StoreSetting("lyricsGeometry", geometry);
}

// A null rectangle means that no geometry has been stored.
QRect MainWindowGeometry() { return StoredSetting("windowGeometry", QRect()).toRect(); }
void SetMainWindowGeometry(const QRect& geometry) { StoreSetting("windowGeometry", geometry); }

const char* SettingsOrganization() { return kOrganization; }
const char* SettingsApplication() { return kApplication; }

// The store can hand back text: toBool takes "false", "0" and an empty text as false and other
// text as true.
bool RememberPerSong() { return StoredSetting("rememberPerSong", false).toBool(); }
void SetRememberPerSong(bool on) { StoreSetting("rememberPerSong", on); }

bool VocalsDownSetting() { return StoredSetting("vocalsDown", false).toBool(); }
void SetVocalsDownSetting(bool on) { StoreSetting("vocalsDown", on); }

// Names are stored, not the constants' numbers. The match is exact, so an unknown name or "Fine"
// with a capital gives the fast engine.
int32_t LoadStretchEngine() {
  const QString name = StoredSetting("engine", "fast").toString();
  return name == "fine"         ? DSP_ENGINE_FINE
         : name == "fine-light" ? DSP_ENGINE_FINE_LIGHT
                                : DSP_ENGINE_FAST;
}
// Must write the same names that LoadStretchEngine compares with; a kind it does not know is
// stored as "fast".
void SaveStretchEngine(int32_t kind) {
  StoreSetting("engine", kind == DSP_ENGINE_FINE         ? "fine"
                         : kind == DSP_ENGINE_FINE_LIGHT ? "fine-light"
                                                         : "fast");
}
bool LoadPreventClipping() { return StoredSetting("noclip", false).toBool(); }
void SavePreventClipping(bool on) { StoreSetting("noclip", on); }

}  // namespace tvx::app
