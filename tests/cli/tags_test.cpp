// A render keeps the song's tags: a tagged MP3 and FLAC (made by ffmpeg, with a
// cover picture) rendered to MP3 and WAV by tonvarix-cli, and their tags read
// back by ffprobe.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>

#include "support/Fixtures.h"
#include "support/TestCliRunner.h"

namespace tvx::test {
namespace {

// The tags ffprobe reads from path's container, by ffmpeg's names.
std::map<std::string, std::string> ProbeTags(const TTempDir& dir, const std::string& path) {
  const std::string probe = dir.File("probe.txt");
  if (Run("ffprobe -v error -show_entries format_tags -of default=nw=1 " + Quote(path) + " > " +
          Quote(probe)) != 0)
    return {};
  const auto bytes = ReadFile(probe);
  std::map<std::string, std::string> tags;
  std::string line;
  for (char c : std::string(bytes.begin(), bytes.end())) {
    if (c != '\n') {
      line += c;
      continue;
    }
    const size_t eq = line.find('=');
    if (line.rfind("TAG:", 0) == 0 && eq != std::string::npos)
      tags[line.substr(4, eq - 4)] = line.substr(eq + 1);
    line.clear();
  }
  return tags;
}

// The bytes of the cover picture ffmpeg finds in path; empty when none.
std::vector<uint8_t> CoverOf(const TTempDir& dir, const std::string& path) {
  const std::string out = dir.File("cover.out");
  std::filesystem::remove(out);
  if (Run("ffmpeg -v error -y -i " + Quote(path) + " -map 0:v -c copy -f data " + Quote(out)) != 0)
    return {};
  return ReadFile(out);
}

TEST(CliRenderTags, TitleArtistAlbumTrackYearAndCoverGoIntoTheOutput) {
  TVX_REQUIRE_TOOL("ffmpeg");
  TVX_REQUIRE_TOOL("ffprobe");
  TTempDir dir;
  WriteWav16(dir.File("tone.wav"), 44100, 2, Tone16(44100, 2, 1.0));
  ASSERT_EQ(test::Run("ffmpeg -v error -y -f lavfi -i color=c=0x3366cc:s=32x32 -frames:v 1 " +
                      Quote(dir.File("cover.png"))),
            0);
  const std::vector<uint8_t> cover = ReadFile(dir.File("cover.png"));
  const std::map<std::string, std::string> tags = {{"title", "Ça ira — 東京の夜"},
                                                   {"artist", "Ünsal & the Testers"},
                                                   {"album", "Generated Tones"},
                                                   {"track", "3/12"}};
  std::string metadata;
  for (const auto& [name, value] : tags) metadata += " -metadata " + name + "=" + Quote(value);
  metadata += " -metadata date=2019";
  const std::string inputs =
      Quote(dir.File("tone.wav")) + " -i " + Quote(dir.File("cover.png")) + " -map 0 -map 1";
  ASSERT_EQ(test::Run("ffmpeg -v error -y -i " + inputs + metadata +
                      " -c:a libmp3lame -c:v copy -id3v2_version 3 -disposition:v attached_pic " +
                      Quote(dir.File("song.mp3"))),
            0);
  ASSERT_EQ(
      test::Run("ffmpeg -v error -y -i " + inputs + metadata +
                " -c:a flac -c:v copy -disposition:v attached_pic " + Quote(dir.File("song.flac"))),
      0);
  ASSERT_EQ(CoverOf(dir, dir.File("song.flac")), cover) << "the fixture carries its cover";

  for (const char* source : {"song.mp3", "song.flac"}) {
    for (const char* output : {"out.mp3", "out.wav"}) {
      SCOPED_TRACE(std::string(source) + " to " + output);
      const auto r = RunCliLine("render " + Quote(dir.File(source)) + " " +
                                Quote(dir.File(output)) + " --tempo 10");
      ASSERT_EQ(r.exitCode, 0) << r.err;
      auto got = ProbeTags(dir, dir.File(output));
      for (const auto& [name, value] : tags) EXPECT_EQ(got[name], value) << name;
      EXPECT_EQ(got["date"], "2019");
      // A WAV's tags hold no picture; an MP3's carry the cover unchanged.
      if (std::string(output) == "out.mp3") {
        EXPECT_EQ(CoverOf(dir, dir.File(output)), cover);
      }
    }
  }
}

TEST(CliRenderTags, AnUntaggedSongGivesAnUntaggedOutput) {
  TVX_REQUIRE_TOOL("ffprobe");
  TTempDir dir;
  const auto tone = Tone16(44100, 2, 0.5);
  WriteWav16(dir.File("tone.wav"), 44100, 2, tone);
  for (const char* output : {"out.mp3", "out.wav"}) {
    const auto r =
        RunCliLine("render " + Quote(dir.File("tone.wav")) + " " + Quote(dir.File(output)));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(ProbeTags(dir, dir.File(output)).empty()) << output;
  }
  // The header alone before the audio, and nothing after it.
  EXPECT_EQ(ReadFile(dir.File("out.wav")).size(), 44 + tone.size() * 2);
  const auto mp3 = ReadFile(dir.File("out.mp3"));
  ASSERT_GE(mp3.size(), 3u);
  EXPECT_NE(std::string(mp3.begin(), mp3.begin() + 3), "ID3");
}

// The tags are read before the song is opened; from a pipe nobody writes to
// they are not read at all, so render refuses it as before instead of waiting.
TEST(CliRenderTags, APipeIsRefusedWithoutWaitingForItsTags) {
  TTempDir dir;
  ASSERT_EQ(mkfifo(dir.File("pipe.wav").c_str(), 0600), 0);
  TCliRun run;
  run.args = {"render", dir.File("pipe.wav"), dir.File("out.wav")};
  run.limit = std::chrono::seconds(20);
  const TCliResult r = RunCli(run);
  EXPECT_FALSE(r.hung);
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_TRUE(r.OneErrorLine()) << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir.File("out.wav")));
}

}  // namespace
}  // namespace tvx::test
