/*
 * Checks the player's arithmetic and wording rules by direct calls, without a window or a sound
 * device. Most tests run a table of inputs and expected results through one loop and stream the
 * input or a reason, so a failure names its row. The rows gather at the edges: zero length, values
 * outside the range, truncation and rounding. Tap tempo is the one rule with state: TapsAfter
 * edits a list of times in place, and TappedBpm then reads it.
 */
#include "app/PlayerRules.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include "deck/SongDeck.h"

namespace tvx::app {
namespace {

// Part seconds are cut, not rounded: 3,725,900 ms is 1 h 2 min 5.9 s and shows 05. Hours neither
// wrap at 24 nor stop at two digits.
TEST(PlayTimeTest, FormatsHoursMinutesSeconds) {
  struct TCase {
    int64_t ms;
    const char* text;
  } cases[] = {{0, "00:00:00"},
               {59'999, "00:00:59"},
               {60'000, "00:01:00"},
               {3'725'900, "01:02:05"},
               {100 * 3'600'000LL, "100:00:00"}};
  for (const TCase& c : cases) EXPECT_EQ(FormatPlayTime(c.ms), c.text) << c.ms;
}

// Near the top, a tenth of the knob value costs about 2500: 10000 gives 0, 1000 gives -2499, 100
// gives -4989. Zero has no logarithm, so its row pins the floor of -10000.
TEST(KnobVolumeTest, LogarithmicCurveFromSilenceToFullLevel) {
  struct TCase {
    int p;
    int32_t volume;
  } cases[] = {{0, -10000},   {1, -9247},   {10, -7397},  {100, -4989},
               {1000, -2499}, {5000, -752}, {8000, -242}, {10000, 0}};
  for (const TCase& c : cases) EXPECT_EQ(KnobVolume(c.p), c.volume) << c.p;
}

TEST(EffectLabelTest, SignedValuesInTheirUnits) {
  struct TCase {
    // A function pointer lets the label functions share one table although their units differ.
    QString (*label)(int);
    // Pitch counts tenths of a semitone, treble 20 to the percent, bass 100 to the percent, the
    // remainder cut: treble 19 is still +0 %. Pitch -5 must keep its minus although -5 / 10 is 0
    // in integers.
    int value;
    const char* text;
  } cases[] = {
      {PercentLabel, 0, "+0%"},      {PercentLabel, -50, "-50%"},   {PercentLabel, 100, "+100%"},
      {PitchLabel, 0, "+0 st"},      {PitchLabel, 15, "+1.5 st"},   {PitchLabel, -120, "-12 st"},
      {PitchLabel, 1, "+0.1 st"},    {PitchLabel, 119, "+11.9 st"}, {PitchLabel, -5, "-0.5 st"},
      {TrebleLabel, 2000, "+100 %"}, {TrebleLabel, 19, "+0 %"},     {BassLabel, 10000, "+100 %"},
      {BassLabel, 150, "+1 %"},
  };
  for (const TCase& c : cases) EXPECT_EQ(c.label(c.value), c.text) << c.value;
}

TEST(SeekTargetTest, ClampedToTheFileAndZeroWithoutOne) {
  struct TCase {
    int32_t lengthMs;
    // The target is length * x / width, here 200000 * 117 / 234 = 100000. The row with width 0
    // must give 0 instead of dividing.
    int x, width;
    uint32_t target;
    const char* why;
  } track[] = {
      {200000, 117, 234, 100000u, "the middle of the track"},
      {200000, -30, 234, 0u, "a release left of the track"},
      {200000, 300, 234, 200000u, "a release right of the track"},
      {200000, 117, 0, 0u, "a track with no width"},
      {0, 117, 234, 0u, "no file"},
  };
  for (const TCase& c : track)
    EXPECT_EQ(TrackSeekTarget(c.lengthMs, c.x, c.width), c.target) << c.why;

  struct TThumbCase {
    int32_t lengthMs;
    // A percentage of the length: 37 of 10000 ms is 3700. Values outside 0 to 100 land on the
    // nearer end.
    int value;
    uint32_t target;
  } thumb[] = {{10000, 37, 3700u},   {10000, 0, 0u},  {10000, 100, 10000u},
               {10000, 150, 10000u}, {10000, -5, 0u}, {0, 50, 0u}};
  for (const TThumbCase& c : thumb)
    EXPECT_EQ(ThumbSeekTarget(c.lengthMs, c.value), c.target) << c.lengthMs << " " << c.value;

  // A seek to the end plays the end's last moment; one short of it is kept.
  struct TPlayableCase {
    int32_t lengthMs;
    // A target at the length moves back 1000 ms, but not below 0, so a 600 ms file plays from its
    // start.
    uint32_t targetMs, playsFrom;
  } playable[] = {{200000, 200000, 199000u},
                  {200000, 199999, 199999u},
                  {200000, 5, 5u},
                  {600, 600, 0u},
                  {0, 0, 0u}};
  for (const TPlayableCase& c : playable)
    EXPECT_EQ(PlayableSeekTarget(c.lengthMs, c.targetMs), c.playsFrom)
        << c.lengthMs << " " << c.targetMs;
}

TEST(PositionPercentTest, TruncatesAndIsZeroWithoutAFile) {
  struct TCase {
    // The last row needs a product wider than 32 bits: 2,000,000,000 * 100 overflows int32_t
    // before the division brings it down to 95.
    int32_t positionMs, lengthMs;
    int percent;
  } cases[] = {{0, 10000, 0},        {99, 10000, 0},      {100, 10000, 1},
               {9999, 10000, 99},    {10000, 10000, 100}, {-5, 10000, 0},
               {100000, 200000, 50}, {500, 0, 0},         {2'000'000'000, 2'100'000'000, 95}};
  for (const TCase& c : cases)
    EXPECT_EQ(PositionPercent(c.positionMs, c.lengthMs), c.percent)
        << c.positionMs << " / " << c.lengthMs;
}

TEST(BpmLabelTest, ShowsTheTempoHeardBesideTheMeasuredOne) {
  struct TCase {
    float measured;
    // Speed and tempo are percentages whose factors multiply: 120 * 1.1 * 1.1 = 145.2 shows 145,
    // where adding them would give 144.
    int speed, tempo;
    const char* text;
  } cases[] = {{0.0f, 20, 0, "---"},          {120.0f, 0, 0, "120"},
               {120.0f, 0, 20, "120 → 144"},  {120.0f, 20, 0, "120 → 144"},
               {120.0f, 10, 10, "120 → 145"}, {128.4f, 0, -50, "128 → 64"}};
  for (const TCase& c : cases)
    EXPECT_EQ(BpmLabelText(c.measured, c.speed, c.tempo), QString::fromUtf8(c.text))
        << c.measured << " " << c.speed << " " << c.tempo;
}

TEST(BpmLabelTest, TapTempoFromTheMeanIntervalOfFourTapsOrMore) {
  const struct {
    std::vector<int64_t> at;  // ms, each handed to TapsAfter in turn
    float bpm;
  } cases[] = {
      {{0, 500, 1000}, 0.0f},                    // three taps: none
      {{0, 500, 1000, 1500}, 120.0f},            // four
      {{0, 400, 1000, 1500}, 120.0f},            // the mean, not the last interval
      {{0, 500, 1000, 3500, 4000, 4500}, 0.0f},  // a 2.5 s pause starts again
      {{0, 500, 1000, 3000, 3600, 4200, 4800}, 100.0f},
      {{0, 0, 0, 0}, 0.0f},  // no time between them
  };
  for (const auto& c : cases) {
    // A fresh list for each row, so no taps carry over. The mean is the whole span over the number
    // of gaps: 0 to 1500 in three gaps is 500 ms, or 120 BPM. A 2000 ms gap already restarts the
    // list: 3000 to 4800 then gives 600 ms and 100 BPM, where counting from 0 would give 75.
    std::vector<int64_t> taps;
    for (int64_t t : c.at) TapsAfter(taps, t);
    EXPECT_FLOAT_EQ(TappedBpm(taps), c.bpm) << c.at.size() << " taps";
  }
  std::vector<int64_t> many;
  for (int64_t t = 0; t < 100 * 600; t += 600) TapsAfter(many, t);
  EXPECT_EQ(many.size(), 16u) << "the last 16 taps count";
  EXPECT_FLOAT_EQ(TappedBpm(many), 100.0f);
}

TEST(BpmLabelTest, TheToolTipNamesTheOtherTempos) {
  EXPECT_EQ(BpmToolTip({}, 0, false),
            "Beats per minute (BPM)\nShift+click or T, four times or more: tap the tempo");
  // The index marks the tempo in use, which is left out of the list; the others are rounded, 84.2
  // to 84.
  EXPECT_EQ(BpmToolTip({126.0f, 84.2f, 168.0f}, 0, false),
            "Beats per minute (BPM)\nClick: the next tempo found (84, 168)\n"
            "Shift+click or T, four times or more: tap the tempo");
  EXPECT_EQ(BpmToolTip({126.0f, 84.0f}, 1, false).section('\n', 1, 1),
            "Click: the next tempo found (126)");
  // A tapped tempo is not one of those found, so the list names both, the one at the index
  // included.
  EXPECT_EQ(BpmToolTip({126.0f, 84.0f}, 0, true).section('\n', 0, 1),
            "Beats per minute (BPM), tapped\nClick: the next tempo found (126, 84)");
}

TEST(OpenFailureTextTest, NamesTheFileAndTheCauseAfterTheSystemsMessage) {
  // With no system message the text is a single line, without a leading line break. ENOENT gets
  // its own wording; the other codes here keep the system's words with a small first letter.
  EXPECT_EQ(
      OpenFailureText("/music/song.mp3", {}, OpenCauseOf(ENOENT, "No such file or directory")),
      "song.mp3: no such file");
  EXPECT_EQ(OpenFailureText("/x/a.wav", "Audio file is empty.", kNotPlayableCause),
            "Audio file is empty.\na.wav: not an audio file this program can read");
  EXPECT_EQ(OpenCauseOf(EACCES, "Permission denied"), "permission denied");
  EXPECT_EQ(OpenCauseOf(EIO, "Input/output error"), "input/output error");
}

TEST(TimeTextTest, ElapsedRemainingAndTotal) {
  EXPECT_EQ(TimeText(TTimeMode::tmElapsed, 61'500, 65'000), "00:01:01");
  // The 3500 ms left are cut to 3 s, so elapsed and remaining as shown can add up to a second less
  // than the total.
  EXPECT_EQ(TimeText(TTimeMode::tmRemaining, 61'500, 65'000), "-00:00:03");
  EXPECT_EQ(TimeText(TTimeMode::tmTotal, 61'500, 65'000), "00:01:05");
  EXPECT_EQ(NextTimeMode(TTimeMode::tmTotal), TTimeMode::tmElapsed);
}

}  // namespace
}  // namespace tvx::app
