// Settings remembered per song: the controls' values of the most recently
// opened songs, keyed by the song's content so that a renamed or moved file
// keeps them. TSongMemory is the bounded store itself (no Qt, no files);
// SongKeyOf reads a file's key, and Load/SaveSongMemory keep the store in the
// settings beside the other options. UI thread only.
#pragma once

#include <QString>
#include <cstddef>
#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace tvx::app {

// One song's controls, in the sliders' own units (percent, tenths of a
// semitone, enhancer levels, knob position) and the loop in milliseconds of
// the file's time line (-1: no loop).
struct TSongSettings {
  int32_t speed = 0;
  int32_t tempo = 0;
  int32_t pitch = 0;
  int32_t treble = 0;
  int32_t bass = 0;
  int32_t volume = 8000;
  int64_t loopFromMs = -1;
  int64_t loopToMs = -1;
  int32_t cents = 0;  // the fine tune

  bool HasLoop() const { return loopFromMs >= 0 && loopToMs > loopFromMs; }
  bool operator==(const TSongSettings&) const = default;
};

// Key -> settings, holding at most Capacity() songs: putting or finding a song
// makes it the most recent, and a put beyond the bound drops the least recent.
class TSongMemory {
 public:
  static constexpr size_t kDefaultCapacity = 500;
  explicit TSongMemory(size_t capacity = kDefaultCapacity);

  size_t Capacity() const { return FCapacity; }
  size_t Size() const { return FIndex.size(); }

  // The song's settings, made the most recent; empty when unknown.
  std::optional<TSongSettings> Find(const std::string& key);
  void Put(const std::string& key, const TSongSettings& settings);

  // One line per song, most recent first: "KEY speed tempo pitch treble bass
  // volume loopFrom loopTo cents". Parse skips lines it cannot read and keeps
  // the first Capacity() songs; a line without the cents (an older store's)
  // has 0.
  std::vector<std::string> Lines() const;
  static TSongMemory Parse(const std::vector<std::string>& lines,
                           size_t capacity = kDefaultCapacity);

 private:
  struct TEntry {
    std::string key;
    TSongSettings settings;
  };
  size_t FCapacity;
  std::list<TEntry> FOrder;  // most recent first
  std::unordered_map<std::string, std::list<TEntry>::iterator> FIndex;
};

// The content key of a file: its size in bytes and a hash of its first and
// last 64 KB. Empty when the file cannot be read.
std::string SongKeyOf(const QString& fileName);

// The store in the settings (group "Songs", beside "Settings"); a store that
// cannot be read gives an empty memory.
TSongMemory LoadSongMemory();
void SaveSongMemory(const TSongMemory& memory);

// The window's memory: changes are written to the settings by Flush, at the
// latest when it goes. Writing the whole store takes milliseconds, too long
// for every step of a slider being dragged.
class TSongMemoryStore {
 public:
  TSongMemoryStore() = default;
  TSongMemoryStore(const TSongMemoryStore&) = delete;
  TSongMemoryStore& operator=(const TSongMemoryStore&) = delete;
  ~TSongMemoryStore() { Flush(); }

  void Load() {
    FMemory = LoadSongMemory();
    FDirty = false;
  }
  std::optional<TSongSettings> Find(const std::string& key) { return FMemory.Find(key); }
  void Put(const std::string& key, const TSongSettings& settings) {
    FMemory.Put(key, settings);
    FDirty = true;
  }
  bool Dirty() const { return FDirty; }
  void Flush() {
    if (!FDirty) return;
    SaveSongMemory(FMemory);
    FDirty = false;
  }

 private:
  TSongMemory FMemory;
  bool FDirty = false;
};

}  // namespace tvx::app
