// The player's small services: the settings record and its store between runs
// (QSettings, organisation "Quellbrook", application "Tonvarix", group
// "Settings"), the help launcher, and the one way the player asks the desktop
// to open a file or a link. UI thread only.
#pragma once

#include <QByteArray>
#include <QRect>
#include <QString>
#include <cstdint>
#include <functional>
#include <string>

class QUrl;
class QWidget;

namespace tvx::app {

// The settings record. path and recent end with a separator; they are kept
// between runs, bitrate is not.
struct TConfig {
  std::string path;     // the program's folder as found on first start
  std::string recent;   // folder of the last file opened: the open dialog starts there
  int32_t bitrate = 0;  // kbit/s chosen at the last save; 0 until the first save
};

// The program's one settings record.
extern TConfig config;

// path = the stored "path", or the program's folder when the value is missing;
// recent = the stored "recent", or that path when it is missing (a stored empty
// text stays empty). A store that cannot be read leaves the record unchanged.
void LoadConfig(TConfig& record);
// Writes "path" and "recent"; a store that cannot be written is not reported.
void SaveConfig(const TConfig& record);

// The program's folder with a trailing separator.
QString ProgramFolder();

// Where the Open dialog starts: recent when it names an existing folder that
// is a folder the user opened from, not the program's own (path, the default
// that stands for nothing remembered); otherwise the user's music folder when
// it exists, else home.
QString OpenDialogFolder(const TConfig& record, const QString& musicFolder,
                         const QString& homeFolder);
// The same with the desktop's music folder (XDG MUSIC) and the home folder.
QString OpenDialogFolder(const TConfig& record);

// The help file: "tonvarix.html" in programFolder, else in
// programFolder/../share/tonvarix/ (an installed program); the first name when
// neither exists.
QString HelpFileName(const QString& programFolder = ProgramFolder());
// The message of a help file that could not be shown.
QString HelpFailureText(const QString& fileName);
// Opens the file with the desktop's viewer for it; throws std::runtime_error
// HelpFailureText(fileName) when it does not exist or no launcher could be
// started. A launcher that starts and then fails reports through failedLater,
// on the UI thread.
void ShowHelpFile(const QString& fileName,
                  const std::function<void(const QString& message)>& failedLater = {});
// The help command: ShowHelpFile(HelpFileName()), a failure, at once or
// later, shown in an error box.
void OpenHelp(QWidget* parent);

// Asks the desktop to open url (a local file, a web page, a mail); false when
// it could not at once. The desktop's launcher, xdg-open, is started and
// watched: when it exits with a failure within kLauncherVerdictMs (no
// viewer, no browser), failedLater runs on the UI thread; after that the
// viewer is taken to have opened. Without xdg-open, QDesktopServices. A test
// may install an opener of its own, or another launcher program.
using TUrlOpener = std::function<bool(const QUrl& url)>;
bool OpenUrl(const QUrl& url, const std::function<void()>& failedLater = {});
void SetUrlOpener(TUrlOpener opener);  // empty restores the desktop's
// The launcher program OpenUrl runs with the url as its one argument; empty
// restores xdg-open (found on PATH) with QDesktopServices behind it.
void SetUrlLauncher(const QString& program);
constexpr int kLauncherVerdictMs = 10000;

// The lyrics window's size and place (QWidget::saveGeometry), key
// "lyricsGeometry"; empty when none was stored.
QByteArray LyricsWindowGeometry();
void SetLyricsWindowGeometry(const QByteArray& geometry);
// The main window's place and size on the desktop when it last closed, key
// "windowGeometry"; an invalid rectangle when none was stored.
QRect MainWindowGeometry();
void SetMainWindowGeometry(const QRect& geometry);
// The settings store's names, for the units that keep their own groups in it.
const char* SettingsOrganization();
const char* SettingsApplication();

// "Remember settings per song" (key "rememberPerSong"): off unless stored.
bool RememberPerSong();
void SetRememberPerSong(bool on);
// "Reduce vocals" as the user left it (the store's "vocalsDown"; off when
// missing or unreadable).
bool VocalsDownSetting();
void SetVocalsDownSetting(bool on);
// The right-click menu's sound options, each one key of the store: the
// stretch engine (DSP_ENGINE_*, Fast when missing) and Prevent clipping (off
// when missing).
int32_t LoadStretchEngine();
void SaveStretchEngine(int32_t kind);
bool LoadPreventClipping();
void SavePreventClipping(bool on);

}  // namespace tvx::app
