/*
 * Keeps a bounded most-recently-used table of per-song control values and turns it to and from
 * text lines in the settings. A list holds the entries in order of use and a hash map points into
 * it, so finding, moving and dropping a song need no scan. Loading reads the stored lines through
 * Parse, and saving writes back what Lines gives.
 */
#include "app/SongMemory.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSettings>
#include <QStringList>
#include <algorithm>
#include <sstream>

#include "app/dialogs/utils.h"

namespace tvx::app {

namespace {

constexpr qint64 kKeySpanBytes = 64 * 1024;
constexpr const char* kSongsGroup = "Songs";
constexpr const char* kSongsKey = "recent";

}  // namespace

// A capacity of 0 becomes 1, as Put's trimming loop would otherwise drop the entry just added.
TSongMemory::TSongMemory(size_t capacity) : FCapacity(capacity == 0 ? 1 : capacity) {}

std::optional<TSongSettings> TSongMemory::Find(const std::string& key) {
  const auto it = FIndex.find(key);
  if (it == FIndex.end()) return std::nullopt;
  // Splicing relinks the node without copying it, so the iterators held in FIndex stay valid.
  FOrder.splice(FOrder.begin(), FOrder, it->second);
  return it->second->settings;
}

void TSongMemory::Put(const std::string& key, const TSongSettings& settings) {
  if (const auto it = FIndex.find(key); it != FIndex.end()) {
    it->second->settings = settings;
    FOrder.splice(FOrder.begin(), FOrder, it->second);
    return;
  }
  FOrder.push_front({key, settings});
  FIndex.emplace(key, FOrder.begin());
  while (FIndex.size() > FCapacity) {
    // The index entry goes first, because its key is read from the list node that pop_back
    // destroys.
    FIndex.erase(FOrder.back().key);
    FOrder.pop_back();
  }
}

std::vector<std::string> TSongMemory::Lines() const {
  std::vector<std::string> lines;
  lines.reserve(FOrder.size());
  for (const TEntry& e : FOrder) {
    const TSongSettings& s = e.settings;
    std::ostringstream line;
    // Parse splits on whitespace, so a key must be non-empty and hold no spaces.
    line << e.key << ' ' << s.speed << ' ' << s.tempo << ' ' << s.pitch << ' ' << s.treble << ' '
         << s.bass << ' ' << s.volume << ' ' << s.loopFromMs << ' ' << s.loopToMs << ' ' << s.cents;
    lines.push_back(line.str());
  }
  return lines;
}

TSongMemory TSongMemory::Parse(const std::vector<std::string>& lines, size_t capacity) {
  TSongMemory memory(capacity);
  // Put makes each song the most recent, so the least recent goes in first.
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    std::istringstream line(*it);
    std::string key;
    TSongSettings s;
    if (!(line >> key >> s.speed >> s.tempo >> s.pitch >> s.treble >> s.bass >> s.volume >>
          s.loopFromMs >> s.loopToMs))
      continue;
    if (!(line >> s.cents)) s.cents = 0;
    // With capacity 2, lines A, B, C are put as C, B, A, and A's put drops C. Of lines with the
    // same key, the uppermost wins.
    memory.Put(key, s);
  }
  return memory;
}

std::string SongKeyOf(const QString& fileName) {
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly)) return {};
  const qint64 size = file.size();
  QCryptographicHash hash(QCryptographicHash::Sha1);
  hash.addData(file.read(kKeySpanBytes));
  if (size > kKeySpanBytes) {
    // The tail never overlaps the first block: a 100 KB file is read on from 64 KB, a 200 KB one
    // from 136 KB.
    if (!file.seek(std::max(kKeySpanBytes, size - kKeySpanBytes))) return {};
    hash.addData(file.read(kKeySpanBytes));
  }
  return std::to_string(size) + '-' + hash.result().toHex().toStdString();
}

TSongMemory LoadSongMemory() {
  QSettings store(QSettings::NativeFormat, QSettings::UserScope, SettingsOrganization(),
                  SettingsApplication());
  if (store.status() != QSettings::NoError) return TSongMemory();
  store.beginGroup(kSongsGroup);
  std::vector<std::string> lines;
  for (const QString& line : store.value(kSongsKey).toStringList())
    lines.push_back(line.toStdString());
  return TSongMemory::Parse(lines);
}

void SaveSongMemory(const TSongMemory& memory) {
  QSettings store(QSettings::NativeFormat, QSettings::UserScope, SettingsOrganization(),
                  SettingsApplication());
  QStringList lines;
  for (const std::string& line : memory.Lines()) lines << QString::fromStdString(line);
  store.beginGroup(kSongsGroup);
  // Replaces the whole stored list, so songs dropped from memory leave the settings too.
  store.setValue(kSongsKey, lines);
  store.endGroup();
  store.sync();
}

}  // namespace tvx::app
