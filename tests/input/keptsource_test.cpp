// The kept source: while it lives, readers made for its name read the file it
// opened, whatever has happened to the name since.
#include "input/KeptSource.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "input/ReaderChain.h"
#include "support/Fixtures.h"

namespace tvx {
namespace {

namespace fs = std::filesystem;
using test::TTempDir;

TEST(KeptSource, ReadersThroughItsPathReadTheFileItOpened) {
  TTempDir dir;
  const std::string name = dir.File("song.wav");
  test::WriteWav16(name, 44100, 2, test::Tone16(44100, 2, 1.0, 330.0));
  auto kept = TKeptSource::Open(name);
  ASSERT_NE(kept, nullptr);
  EXPECT_NE(kept->Path(), name);
  EXPECT_EQ(kept->FileName(), name);

  // The name now stands for another, shorter file.
  fs::remove(name);
  test::WriteWav16(name, 44100, 1, test::Tone16(44100, 1, 0.25, 330.0));
  TBufferedReader reader(name, kept->Path());
  EXPECT_EQ(reader.OutputFormat.nChannels, 2);
  EXPECT_EQ(CheckPlayable(reader), 1000);
  EXPECT_EQ(reader.Decoder().FileName, name) << "the decoder still knows the user's name";

  TBufferedReader byName(name);
  EXPECT_EQ(byName.OutputFormat.nChannels, 1) << "without the path, the name is read";
}

// A name opened again after it was replaced: each kept source reads its own
// file, whichever goes first.
TEST(KeptSource, TwoKeptSourcesOfOneNameEachReadTheirOwnFile) {
  TTempDir dir;
  const std::string name = dir.File("song.wav");
  test::WriteWav16(name, 44100, 2, test::Tone16(44100, 2, 0.5, 330.0));
  auto first = TKeptSource::Open(name);
  fs::remove(name);
  test::WriteWav16(name, 44100, 1, test::Tone16(44100, 1, 0.5, 330.0));
  auto second = TKeptSource::Open(name);
  ASSERT_TRUE(first && second);
  fs::remove(name);
  EXPECT_EQ(TBufferedReader(name, second->Path()).OutputFormat.nChannels, 1);
  second.reset();
  EXPECT_EQ(TBufferedReader(name, first->Path()).OutputFormat.nChannels, 2);
}

TEST(KeptSource, MissingFilesFailAndOtherThingsAreNotKept) {
  TTempDir dir;
  try {
    TKeptSource::Open(dir.File("missing.wav"));
    ADD_FAILURE() << "opened a missing file";
  } catch (const EKeptSourceError& e) {
    EXPECT_EQ(e.ErrorNumber, ENOENT);
  }
  EXPECT_EQ(TKeptSource::Open(dir.Path().string()), nullptr) << "a folder";
  const std::string pipe = dir.File("pipe");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_EQ(TKeptSource::Open(pipe), nullptr) << "a pipe, without waiting for a writer";
}

}  // namespace
}  // namespace tvx
