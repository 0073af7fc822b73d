// The rules of the songs around the open one: the file manager's order, the
// walk to the next or previous song past files that will not open, the recent
// list, and the fine tune kept with a song's settings.
#include "app/SongFolder.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <algorithm>

#include "app/SongMemory.h"
#include "support/Fixtures.h"

namespace tvx::app {
namespace {

TEST(SongFolder, NamesSortAsAFileManagerShowsThem) {
  const struct {
    const char* a;
    const char* b;
  } before[] = {{"2 x.mp3", "10 x.mp3"},
                {"track9.wav", "track10.wav"},
                {"a.mp3", "B.mp3"},
                {"b.mp3", "C.mp3"},
                {"Song 1.mp3", "song 2.mp3"},
                {"01 a", "2 a"},
                {"x1y2", "x1y10"},
                {"Intro", "intro 1"},
                {"", "a"},
                {"9", "a"},
                {"007 b", "7 c"},
                {"99999999999999999999", "100000000000000000000"}};
  for (const auto& c : before) {
    const QString a = QString::fromUtf8(c.a), b = QString::fromUtf8(c.b);
    EXPECT_TRUE(NaturalLess(a, b)) << c.a << " before " << c.b;
    EXPECT_FALSE(NaturalLess(b, a)) << c.b << " after " << c.a;
  }
  // Equal but for case or zeros: still one order, never both ways.
  for (const auto& [a, b] : {std::pair{"Song.mp3", "song.mp3"}, std::pair{"a01", "a1"}}) {
    EXPECT_NE(NaturalLess(a, b), NaturalLess(b, a)) << a << " " << b;
    EXPECT_FALSE(NaturalLess(a, a));
  }
}

TEST(SongFolder, AFolderListsItsFilesInThatOrder) {
  tvx::test::TTempDir dir;
  for (const char* name : {"10 ten.wav", "2 two.wav", "Alpha.wav", "beta.wav", ".hidden.wav"})
    tvx::test::WriteWav16(dir.File(name), 8000, 1, {});
  QDir(QString::fromStdString(dir.File(""))).mkdir(QStringLiteral("1 folder"));
  QStringList names;
  for (const QString& path : SongsInFolder(QString::fromStdString(dir.File(""))))
    names.push_back(QFileInfo(path).fileName());
  EXPECT_EQ(names, (QStringList{"2 two.wav", "10 ten.wav", "Alpha.wav", "beta.wav"}));
}

// Next and previous try each file in turn and stop at the ends.
TEST(SongFolder, NextAndPreviousSkipWhatWillNotOpen) {
  const QStringList files{"a", "bad1", "b", "bad2", "bad3", "c"};
  auto opens = [](const QString& f) { return !f.startsWith(QStringLiteral("bad")); };
  const struct {
    qsizetype from;
    int step;
    std::optional<qsizetype> to;
  } cases[] = {{0, 1, 2},  {2, 1, 5},  {5, 1, std::nullopt},
               {5, -1, 2}, {2, -1, 0}, {0, -1, std::nullopt},
               {-1, 1, 0}, {-1, -1, 5}};
  for (const auto& c : cases) {
    std::vector<QString> tried;
    const auto to = NeighbourSong(files, c.from, c.step, [&](const QString& f) {
      tried.push_back(f);
      return opens(f);
    });
    EXPECT_EQ(to, c.to) << c.from << " by " << c.step;
    // Nothing is tried twice, nor past the first that opens.
    EXPECT_EQ(std::count_if(tried.begin(), tried.end(), opens), to ? 1 : 0);
  }
  EXPECT_FALSE(NeighbourSong({}, -1, 1, opens));
  EXPECT_FALSE(NeighbourSong({"bad"}, -1, 1, opens));
}

TEST(SongFolder, TheRecentListIsNewestFirstOnceEachAndBounded) {
  QStringList recent;
  for (int i = 0; i < 12; ++i) recent = WithRecentSong(recent, QStringLiteral("/m/%1.mp3").arg(i));
  ASSERT_EQ(recent.size(), kRecentSongs);
  EXPECT_EQ(recent.front(), "/m/11.mp3");
  EXPECT_EQ(recent.back(), "/m/2.mp3");
  recent = WithRecentSong(recent, QStringLiteral("/m/5.mp3"));
  EXPECT_EQ(recent.size(), kRecentSongs);
  EXPECT_EQ(recent.front(), "/m/5.mp3");
  EXPECT_EQ(recent.count(QStringLiteral("/m/5.mp3")), 1);
  EXPECT_EQ(recent[1], "/m/11.mp3");
  // A relative name is kept by its whole path: one song, one entry.
  const QString here = QDir::current().absoluteFilePath(QStringLiteral("x.mp3"));
  recent = WithRecentSong(WithRecentSong({}, QStringLiteral("x.mp3")), here);
  EXPECT_EQ(recent, QStringList{here});
}

TEST(SongFolder, DroppedFoldersBecomeTheirFiles) {
  tvx::test::TTempDir dir;
  const QString root = QString::fromStdString(dir.File(""));
  QDir(root).mkdir(QStringLiteral("album"));
  for (const char* name : {"album/10.wav", "album/9.wav", "single.wav"})
    tvx::test::WriteWav16(dir.File(name), 8000, 1, {});
  const QStringList list =
      DroppedSongList({root + "single.wav", root + "album", root + "single.wav"});
  EXPECT_EQ(list, (QStringList{root + "single.wav", root + "album/9.wav", root + "album/10.wav"}));
  EXPECT_EQ(FolderListFor(list, root + "album/10.wav"), list);
  EXPECT_EQ(FolderListFor(list, root + "elsewhere.wav"), QStringList{root + "single.wav"});
}

TEST(SongFolder, TheFineTuneIsKeptWithASongsSettings) {
  TSongMemory memory;
  TSongSettings s;
  s.pitch = -20;
  s.cents = -13;
  memory.Put("k1", s);
  TSongMemory back = TSongMemory::Parse(memory.Lines());
  ASSERT_TRUE(back.Find("k1"));
  EXPECT_EQ(*back.Find("k1"), s);
  // A store written before the fine tune existed reads as 0 cents.
  TSongMemory old = TSongMemory::Parse({"k2 0 5 10 0 0 8000 -1 -1"});
  ASSERT_TRUE(old.Find("k2"));
  EXPECT_EQ(old.Find("k2")->cents, 0);
  EXPECT_EQ(old.Find("k2")->pitch, 10);
}

}  // namespace
}  // namespace tvx::app
