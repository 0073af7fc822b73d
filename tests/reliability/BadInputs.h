// The bad-input corpus, made at test time: empty, random, truncated, lying and
// corrupt files, unplayable channel counts, a file under 1 ms, a 20-minute
// file, odd names. Each entry knows how to make itself and what the player
// must make of it. Test thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tvx::test {

enum class TVerdict {
  vPlays,    // a valid result: info describes it, play, render and bpm succeed
  vRefused,  // one clear error line and exit 1 from every command
  vEither,   // either of the two, per command; never anything else
};

struct TBadInput {
  std::string id;        // the test's name: letters, digits and underscores
  std::string fileName;  // as made in the test's folder (spaces, non-ASCII...)
  TVerdict verdict;
  // When it plays: what info must say (0: not checked), and how much audio is
  // really there in milliseconds (-1: not checked), which a render must give.
  uint32_t channels = 0;
  uint32_t rate = 0;
  int64_t contentMs = -1;
  const char* tool = nullptr;  // an outside program the maker needs
};

const std::vector<TBadInput>& BadInputs();

// Makes the entry's file in folder (once per folder) and returns its path.
std::string MakeBadInput(const TBadInput& input, const std::string& folder);

}  // namespace tvx::test
