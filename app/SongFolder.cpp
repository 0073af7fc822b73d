/*
 * Turns folders and dropped paths into ordered lists of absolute paths, steps through such a list,
 * and keeps a short history in the settings store. The lists are plain values handed in and
 * returned, with no state kept between calls. Stepping works by index and leaves it to the
 * caller's predicate which files count, as the folder listing doesn't filter by type. The history
 * is loaded, changed and saved in separate calls, so a change lasts only once it is saved.
 */
#include "app/SongFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <algorithm>

#include "app/dialogs/utils.h"

namespace tvx::app {

namespace {

constexpr const char* kRecentGroup = "RecentSongs";
constexpr const char* kRecentKey = "files";

bool IsDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

// -1, 0 or 1 in the natural order, ignoring letter case.
int NaturalCompare(const QString& a, const QString& b) {
  qsizetype i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (IsDigit(a[i]) && IsDigit(b[j])) {
      qsizetype ei = i, ej = j;
      while (ei < a.size() && IsDigit(a[ei])) ++ei;
      while (ej < b.size() && IsDigit(b[ej])) ++ej;
      // By value: leading zeros go, then the longer run is the larger number.
      qsizetype si = i, sj = j;
      while (si + 1 < ei && a[si] == QLatin1Char('0')) ++si;
      while (sj + 1 < ej && b[sj] == QLatin1Char('0')) ++sj;
      // Digits are never converted to a number, so a run of any length can't overflow. "2" against
      // "10" is settled here by length, 1 against 2.
      if (ei - si != ej - sj) return ei - si < ej - sj ? -1 : 1;
      if (const int c = QStringView(a).mid(si, ei - si).compare(QStringView(b).mid(sj, ej - sj)))
        return c < 0 ? -1 : 1;
      i = ei;
      j = ej;
      continue;
    }
    const QChar ca = a[i].toCaseFolded(), cb = b[j].toCaseFolded();
    if (ca != cb) return ca < cb ? -1 : 1;
    ++i;
    ++j;
  }
  // With all before it equal, the name with something left comes later: "song" before "song 2".
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

}  // namespace

bool NaturalLess(const QString& a, const QString& b) {
  // "a01" and "a1" compare as 0 here, and the plain comparison then puts "a01" first.
  if (const int c = NaturalCompare(a, b)) return c < 0;
  return a < b;
}

QStringList SongsInFolder(const QString& folder) {
  const QDir dir(folder);
  QStringList names = dir.entryList(QDir::Files | QDir::Readable | QDir::NoDotAndDotDot);
  std::sort(names.begin(), names.end(), NaturalLess);
  QStringList files;
  files.reserve(names.size());
  for (const QString& name : names) files.push_back(dir.absoluteFilePath(name));
  return files;
}

std::optional<qsizetype> NeighbourSong(const QStringList& files, qsizetype current, int step,
                                       const std::function<bool(const QString&)>& opens) {
  if (step == 0) return std::nullopt;
  // One place outside the list, so that the first step lands on an end: with step -1 and 5 files,
  // 5 becomes 4.
  qsizetype i = current < 0 ? (step > 0 ? -1 : files.size()) : current;
  for (i += step; i >= 0 && i < files.size(); i += step)
    if (opens(files[i])) return i;
  return std::nullopt;
}

QStringList FolderListFor(const QStringList& dropped, const QString& song) {
  // An exact string match, so song must be spelled as DroppedSongList spells its paths.
  if (dropped.contains(song)) return dropped;
  return SongsInFolder(QFileInfo(song).absolutePath());
}

QStringList DroppedSongList(const QStringList& paths) {
  QStringList songs;
  for (const QString& path : paths) {
    const QFileInfo info(path);
    if (info.isDir())
      songs += SongsInFolder(info.absoluteFilePath());
    else
      songs.push_back(info.absoluteFilePath());
  }
  // The first occurrence stays, so a file dropped ahead of its own folder keeps its earlier place.
  songs.removeDuplicates();
  return songs;
}

QStringList WithRecentSong(QStringList recent, const QString& song) {
  const QString path = QFileInfo(song).absoluteFilePath();
  // Removed before it is prepended, a song already listed moves to the front and pushes no other
  // out.
  recent.removeAll(path);
  recent.prepend(path);
  while (recent.size() > kRecentSongs) recent.removeLast();
  return recent;
}

QStringList LoadRecentSongs() {
  QSettings store(QSettings::NativeFormat, QSettings::UserScope, SettingsOrganization(),
                  SettingsApplication());
  store.beginGroup(kRecentGroup);
  QStringList recent = store.value(kRecentKey).toStringList();
  // Blanks and repeats go before the cut, so they take no places from real entries.
  recent.removeAll(QString());
  recent.removeDuplicates();
  while (recent.size() > kRecentSongs) recent.removeLast();
  return recent;
}

void SaveRecentSongs(const QStringList& recent) {
  QSettings store(QSettings::NativeFormat, QSettings::UserScope, SettingsOrganization(),
                  SettingsApplication());
  store.beginGroup(kRecentGroup);
  store.setValue(kRecentKey, recent);
  store.endGroup();
  store.sync();
}

}  // namespace tvx::app
