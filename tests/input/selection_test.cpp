// The reader selection by extension, and what a fresh chain reports.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "input/InputFixtures.h"
#include "input/MediaReader.h"
#include "input/Mp3Reader.h"
#include "input/ReaderChain.h"

namespace tvx {
namespace {

using namespace test;

// The name has to end in ".mp3", in any mix of upper and lower case. A bare ".mp3" counts; a
// trailing space or one more digit does not, nor does an ".mp3" that belongs to a folder or stands
// before a colon.
TEST(ReaderSelection, ExtensionRule) {
  struct TCase {
    const char* name;
    bool mp3;
  };
  for (const TCase c :
       {TCase{"song.mp3", true}, TCase{"song.MP3", true}, TCase{"song.Mp3", true},
        TCase{"/music/a.b/song.mP3", true}, TCase{"C:\\x\\song.mp3", true}, TCase{".mp3", true},
        TCase{"song.wav", false}, TCase{"song.wma", false}, TCase{"song.mp2", false},
        TCase{"song.mp3.wav", false}, TCase{"song", false}, TCase{"dir.mp3\\song", false},
        TCase{"dir.mp3/song", false}, TCase{"c.mp3:song", false}, TCase{"song.mp3 ", false},
        TCase{"song.mp", false}, TCase{"song.mp33", false}, TCase{"", false}}) {
    EXPECT_EQ(TProxyReader::IsMP3Name(c.name), c.mp3) << '"' << c.name << '"';
  }
}

TEST(ReaderSelection, BuildsTheChosenDecoder) {
  TVX_REQUIRE_TOOL("lame");
  TTempDir dir;
  const auto wav = MakeWav(dir, "a.wav", 1, 16, 2, 0.5);
  ASSERT_TRUE(Encode("lame --quiet {in} {out}", wav, dir.File("a.Mp3")));
  // The copies hold the same WAV bytes under other names, so they also show that a name without a
  // known extension still opens as a WAV.
  std::filesystem::copy_file(wav, dir.File("a.mp3.wav"));
  std::filesystem::copy_file(wav, dir.File("noextension"));
  std::filesystem::create_directory(dir.File("dir.mp3"));
  std::filesystem::copy_file(wav, dir.File("dir.mp3/song"));
  // The MP3 decoder takes no play window; the proxy does not pass one on.
  struct TCase {
    std::string name;
    bool mp3;
  };
  for (const TCase& c : {TCase{"a.Mp3", true}, TCase{"a.wav", false}, TCase{"a.mp3.wav", false},
                         TCase{"noextension", false}, TCase{"dir.mp3/song", false}}) {
    TBufferedReader r(dir.File(c.name));
    // The two casts have opposite expectations, so a chain with neither decoder inside fails as
    // well.
    EXPECT_EQ(dynamic_cast<TcbMP3FileReader*>(r.Inner.get()) != nullptr, c.mp3) << c.name;
    EXPECT_EQ(dynamic_cast<TcbAudioFileReader*>(r.Inner.get()) != nullptr, !c.mp3) << c.name;
    EXPECT_EQ(r.GetPosition(), 0);
    EXPECT_EQ(r.GetPlayStart(), 0);
    EXPECT_EQ(r.GetPlayLength(), 0);
    EXPECT_EQ(r.Inner->FileName, dir.File(c.name));
    // There is no tolerance here: the MP3 has to report the same half second as the WAV it was
    // encoded from, without any encoder padding.
    EXPECT_EQ(r.GetDuration(), kUnitsPerSecond / 2) << c.name;
  }
}

}  // namespace
}  // namespace tvx
