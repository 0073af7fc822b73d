// tonvarix-cli play and render with the same effects give the same bytes: the
// played stream, as SDL's disk driver writes it, holds the rendered WAV's
// data whole, after the silence written before the music started.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "cli/Commands.h"
#include "cli/Options.h"
#include "support/Fixtures.h"
#include "support/KaraokeMix.h"
#include "support/TestCliRunner.h"
#include "support/TestEnv.h"

namespace tvx::test {
namespace {

size_t FirstNonZero(const std::vector<uint8_t>& v, size_t from = 0) {
  for (size_t i = from; i < v.size(); ++i)
    if (v[i]) return i;
  return v.size();
}

TEST(CliPlayAndRender, GiveTheSameBytesForTheSameEffects) {
  TTempDir dir;
  TKaraokeMix mix = MakeKaraokeMix();
  mix.samples.resize(mix.rate * 2);  // the first second is enough
  const std::string in = dir.File("mix.wav");
  WriteWav16(in, mix.rate, 2, mix.samples);
  const std::vector<std::string> cases[] = {
      {"--vocals-down"},
      {"--vocals-down", "--tempo", "20", "--pitch", "-2", "--bass", "30"},
  };
  for (const auto& effects : cases) {
    std::string line;
    for (const auto& e : effects) line += " " + e;
    SCOPED_TRACE(line);
    const std::string out = dir.File("out.wav");
    const auto r = RunCliLine("render " + Quote(in) + " " + Quote(out) + line);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<uint8_t> wav = ReadFile(out);
    ASSERT_GT(wav.size(), 44u);
    const std::vector<uint8_t> rendered(wav.begin() + 44, wav.end());

    const std::string raw = dir.File("disk.raw");
    {
      TEnv driver("SDL_AUDIODRIVER", "disk");
      TEnv file("SDL_DISKAUDIOFILE", raw);
      // Half speed: the ring lasts 400 ms, room for a loaded machine.
      TEnv delay("SDL_DISKAUDIODELAY", "46");
      std::vector<std::string> args = {"tonvarix-cli", "play", in};
      args.insert(args.end(), effects.begin(), effects.end());
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      ASSERT_EQ(cli::CmdPlay(static_cast<int>(argv.size()), argv.data()), cli::kExitOk);
    }
    const std::vector<uint8_t> played = ReadFile(raw);
    const size_t musicAt = FirstNonZero(rendered);
    const size_t diskAt = FirstNonZero(played);
    ASSERT_LT(musicAt, rendered.size());
    ASSERT_GE(diskAt, musicAt);
    const size_t start = diskAt - musicAt;
    ASSERT_GE(played.size(), start + rendered.size());
    EXPECT_TRUE(std::equal(rendered.begin(), rendered.end(), played.begin() + start))
        << "the played stream differs from the rendered file";
    EXPECT_EQ(FirstNonZero(played, start + rendered.size()), played.size())
        << "only silence after the music";
  }
}

}  // namespace
}  // namespace tvx::test
