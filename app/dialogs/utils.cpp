#include "app/dialogs/utils.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QUrl>
#include <stdexcept>

#include "app/dialogs/MessageBoxes.h"
#include "dsplib/audiodsp.h"

namespace tvx::app {

TConfig config;

namespace {

constexpr const char* kOrganization = "Quellbrook";
constexpr const char* kApplication = "Tonvarix";
constexpr const char* kGroup = "Settings";
constexpr const char* kHelpFile = "tonvarix.html";

TUrlOpener gUrlOpener;

QString WithSeparator(const QString& folder) {
  return folder.endsWith('/') ? folder : folder + '/';
}

}  // namespace

QString ProgramFolder() { return WithSeparator(QCoreApplication::applicationDirPath()); }

void LoadConfig(TConfig& record) {
  QSettings store(QSettings::NativeFormat, QSettings::UserScope, kOrganization, kApplication);
  if (store.status() != QSettings::NoError) return;
  store.beginGroup(kGroup);
  const QString path = store.contains("path") ? store.value("path").toString() : ProgramFolder();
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
  const QString installed =
      QDir::cleanPath(WithSeparator(programFolder) + "../share/tonvarix/" + kHelpFile);
  if (QFileInfo::exists(installed)) return installed;
  return beside;
}

void ShowHelpFile(const QString& fileName) {
  const QFileInfo info(fileName);
  if (!info.isFile() || !OpenUrl(QUrl::fromLocalFile(info.absoluteFilePath())))
    throw std::runtime_error(QString("Unable to open help file %1").arg(fileName).toStdString());
}

void OpenHelp(QWidget* parent) {
  RunCommand(parent, [] { ShowHelpFile(HelpFileName()); });
}

bool OpenUrl(const QUrl& url) {
  return gUrlOpener ? gUrlOpener(url) : QDesktopServices::openUrl(url);
}

void SetUrlOpener(TUrlOpener opener) { gUrlOpener = std::move(opener); }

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
  store.sync();
}
}  // namespace

QByteArray LyricsWindowGeometry() { return StoredSetting("lyricsGeometry", {}).toByteArray(); }
void SetLyricsWindowGeometry(const QByteArray& geometry) {
  StoreSetting("lyricsGeometry", geometry);
}

const char* SettingsOrganization() { return kOrganization; }
const char* SettingsApplication() { return kApplication; }

bool RememberPerSong() { return StoredSetting("rememberPerSong", false).toBool(); }
void SetRememberPerSong(bool on) { StoreSetting("rememberPerSong", on); }

bool VocalsDownSetting() { return StoredSetting("vocalsDown", false).toBool(); }
void SetVocalsDownSetting(bool on) { StoreSetting("vocalsDown", on); }

int32_t LoadStretchEngine() {
  const QString name = StoredSetting("engine", "fast").toString();
  return name == "fine"         ? DSP_ENGINE_FINE
         : name == "fine-light" ? DSP_ENGINE_FINE_LIGHT
                                : DSP_ENGINE_FAST;
}
void SaveStretchEngine(int32_t kind) {
  StoreSetting("engine", kind == DSP_ENGINE_FINE         ? "fine"
                         : kind == DSP_ENGINE_FINE_LIGHT ? "fine-light"
                                                         : "fast");
}
bool LoadPreventClipping() { return StoredSetting("noclip", false).toBool(); }
void SavePreventClipping(bool on) { StoreSetting("noclip", on); }

}  // namespace tvx::app
