// Files that are not what their names say, or not whole: each gives a clear
// error or a short valid decode of what is there, never a crash or a hang.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/FrontEnd.h"
#include "input/InputFixtures.h"
#include "input/MediaReader.h"
#include "input/ReaderChain.h"

namespace tvx {
namespace {

using namespace test;

// Collects what readers show the user while it lives.
class TNotices {
 public:
  TNotices() {
    SetNotifyHandler([this](const std::string& text) { Texts.push_back(text); });
  }
  ~TNotices() { SetNotifyHandler(nullptr); }
  std::vector<std::string> Texts;
};

std::vector<uint8_t> RandomBytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::vector<uint8_t> out(n);
  for (auto& b : out) b = static_cast<uint8_t>(gen());
  return out;
}

// Opens path as the channel does; returns the refusal or error text, or ""
// when the file is playable (and then reads it to the end, bounded).
std::string OpenAndRead(const std::string& path, size_t* bytesRead = nullptr) {
  try {
    TBufferedReader r(path);
    CheckPlayable(r);
    std::vector<uint8_t> buf(8192);
    size_t total = 0;
    for (int i = 0; i < 100'000; ++i) {
      const uint32_t n = r.ReadProcessed(buf.data(), 8192);
      total += n;
      if (n < 8192) break;
    }
    if (bytesRead) *bytesRead = total;
    return "";
  } catch (const std::exception& e) {
    return e.what();
  }
}

TEST(BadInput, MissingFiles) {
  TTempDir dir;
  {
    TNotices notices;
    EXPECT_EQ(OpenAndRead(dir.File("missing.mp3")),
              "Audio file is empty. No such file or directory");
    ASSERT_EQ(notices.Texts.size(), 1u);
    EXPECT_EQ(notices.Texts[0], "Could not open audio file!\r\n(Error code: 22)");
  }
  try {
    TBufferedReader r(dir.File("missing.wav"));
    FAIL();
  } catch (const EAudioReadError& e) {
    EXPECT_EQ(e.ErrorCode, 0xFFFFFFFEu);  // ENOENT
    EXPECT_STREQ(e.what(), "No such file or directory Error Code: FFFFFFFE  at OpenFile");
  }
}

TEST(BadInput, FilesThatHoldNoAudio) {
  TTempDir dir;
  struct TCase {
    std::string name;
    std::vector<uint8_t> bytes;
    std::string error;  // what opening says, as a prefix
  };
  const std::string text = "This is not audio at all.\nJust a few lines of text.\n";
  const std::string srt = "1\n00:00:00,000 --> 00:00:01,000\nhello\n\n";
  std::vector<TCase> cases = {
      {"empty.mp3", {}, "Audio file is empty."},
      {"empty.wav",
       {},
       "Invalid data found when processing input Error Code: BEBBB1B7  at OpenFile"},
      {"empty.wma",
       {},
       "Invalid data found when processing input Error Code: BEBBB1B7  at OpenFile"},
      {"text.mp3", {text.begin(), text.end()}, "Audio file is empty."},
      {"noise.mp3", RandomBytes(200'000, 1), ""},
      {"noise.wav", RandomBytes(200'000, 2), ""},
      {"noise.wma", RandomBytes(200'000, 3), ""},
      {"subtitles.wav",
       {srt.begin(), srt.end()},
       "No stream can be found with the specified attributes. at GetMediaStream"},
  };
  // A WAV header with no data, and one whose data size says 2 GB.
  WriteWav(dir.File("nodata.wav"), 1, 44100, 2, 16, nullptr, 0);
  cases.push_back({"nodata.wav", ReadFile(dir.File("nodata.wav")), "Audio file is empty."});
  const auto tone = Tone16(44100, 2, 0.2);
  WriteWav16(dir.File("liar.wav"), 44100, 2, tone);
  auto liar = ReadFile(dir.File("liar.wav"));
  for (int i = 0; i < 4; ++i) liar[40 + i] = i == 3 ? 0x7f : 0xff;
  cases.push_back({"liar.wav", liar, ""});

  for (const TCase& c : cases) {
    TNotices notices;
    WriteFile(dir.File(c.name), c.bytes.data(), c.bytes.size());
    size_t bytes = 0;
    const std::string got = OpenAndRead(dir.File(c.name), &bytes);
    if (c.error.empty()) {
      // Noise: a clear error, an empty file, or a short decode; never more
      // audio than the file could hold as 8-bit mono at 8 kHz, times two.
      if (!got.empty()) {
        EXPECT_TRUE(got.find(" at ") != std::string::npos ||
                    got.rfind("Audio file is empty.", 0) == 0)
            << c.name << ": " << got;
      }
      EXPECT_LE(bytes, c.bytes.size() * 64) << c.name;
    } else {
      EXPECT_EQ(got.substr(0, c.error.size()), c.error) << c.name;
    }
  }
}

TEST(BadInput, TruncatedFilesDecodeWhatIsThere) {
  TVX_REQUIRE_TOOL("lame");
  TTempDir dir;
  const auto wav = MakeWav(dir, "whole.wav", 1, 16, 2, 4.0);
  const auto mp3 = dir.File("whole.mp3");
  ASSERT_TRUE(Encode("lame --quiet {in} {out}", wav, mp3));
  for (const std::string& whole : {wav, mp3}) {
    TBufferedReader full(whole);
    const auto all = ReadAllConverted(full);
    auto bytes = ReadFile(whole);
    bytes.resize(bytes.size() * 2 / 5 + 3);  // cut in the middle of a frame
    const std::string cut = dir.File("cut" + whole.substr(whole.size() - 4));
    WriteFile(cut, bytes.data(), bytes.size());

    TBufferedReader r(cut);
    const auto part = ReadAllConverted(r);
    EXPECT_GT(part.size(), all.size() / 3) << cut;
    EXPECT_LT(part.size(), all.size() / 2) << cut;
    // What comes out is the start of the whole file's audio (the MP3 decoder
    // may fade the last frame it could not complete).
    const size_t compare = part.size() - std::min<size_t>(part.size(), 1152 * 2 * 2);
    EXPECT_EQ(std::vector<int16_t>(part.begin(), part.begin() + compare),
              std::vector<int16_t>(all.begin(), all.begin() + compare))
        << cut;
  }
}

TEST(BadInput, ErrorMessagesFollowTheRule) {
  EXPECT_EQ(ReaderErrorMessage(0x80070057, "OpenFile"),
            "One of the parameters is invalid. at OpenFile");
  EXPECT_EQ(ReaderErrorMessage(0x80040403, "GetMediaStream"),
            "No stream can be found with the specified attributes. at GetMediaStream");
  EXPECT_EQ(ReaderErrorMessage(0x00040003, "EndOfStream"),
            "Reached the end of the stream; the sample wasn't updated. at EndOfStream");
  // The library's own text, its code and a space, so two spaces before "at".
  EXPECT_EQ(ReaderErrorMessage(0xBEBBB1B7, "CreateSample"),
            "Invalid data found when processing input Error Code: BEBBB1B7  at CreateSample");
  // No text anywhere for it.
  EXPECT_EQ(ReaderErrorMessage(0x8004ABCD, "SetPositions"),
            "Unrecognized error value: 8004ABCD at SetPositions");
  EXPECT_NO_THROW(CheckResult(0, "GetDuration"));
  try {
    CheckResult(0x00000001, "GetDuration");  // S_FALSE fails too
    FAIL();
  } catch (const EAudioReadError& e) {
    EXPECT_EQ(e.ErrorCode, 1u);
    EXPECT_STREQ(e.what(), "Unrecognized error value: 00000001 at GetDuration");
  }
}

TEST(BadInput, DemuxersAreAvailable) { EXPECT_TRUE(DirectShowAvailable()); }

}  // namespace
}  // namespace tvx
