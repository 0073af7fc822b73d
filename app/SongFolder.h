// The songs around the open one: the folder list that next and previous walk
// (a folder's files in a file manager's order, or the files the user dropped
// together) and the recent songs. Rules and small stores only, no widgets;
// the window's commands are in app/PlayerRecent.cpp. UI thread only.
#pragma once

#include <QString>
#include <QStringList>
#include <cstddef>
#include <functional>
#include <optional>

namespace tvx::app {

// A file manager's order of names: case-insensitive, runs of digits compared
// by their value ("2 x" before "10 x", "a01" beside "a1"); names equal in that
// order fall back to a plain comparison, so that the order is total.
bool NaturalLess(const QString& a, const QString& b);

// The files of folder (not hidden ones, not folders) in that order, as
// absolute paths.
QStringList SongsInFolder(const QString& folder);

// Where next (step +1) or previous (step -1) goes from current in files: the
// first one in that direction for which opens is true, trying each in turn;
// empty when none is (no wrap at either end). From a current not in files
// (-1), next tries from the first file and previous from the last.
std::optional<qsizetype> NeighbourSong(const QStringList& files, qsizetype current, int step,
                                       const std::function<bool(const QString&)>& opens);

// The list next and previous walk from song (an absolute path): the files
// dropped together while song is one of them, else song's folder.
QStringList FolderListFor(const QStringList& dropped, const QString& song);
// Dropped paths as a folder list: each file as it is, each folder's files in
// order, in the order dropped.
QStringList DroppedSongList(const QStringList& paths);

// The recent songs, most recent first, at most kRecentSongs, each once (by
// absolute path).
inline constexpr qsizetype kRecentSongs = 10;
QStringList WithRecentSong(QStringList recent, const QString& song);
// The list in the settings (group "RecentSongs", key "files"); an unreadable
// one gives an empty list.
QStringList LoadRecentSongs();
void SaveRecentSongs(const QStringList& recent);

}  // namespace tvx::app
