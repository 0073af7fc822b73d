/*
 * Drives one mixer channel over a fake sound device whose cursor, clock and timer move when a test
 * says so, which makes byte counts exact. Opening a file attaches a reader, the first Play or
 * Pause makes the ring, Play prefills it, and timer ticks refill what has been heard until the end
 * position is passed. The tests compare the bytes the fake has played with the file's own, and set
 * faults on the fake just before the call that should meet them. Most expected numbers follow from
 * 44.1 kHz 16-bit stereo: 176,400 bytes a second and a ring of 35,280.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <string>
#include <vector>

#include "input/ReaderChain.h"
#include "output/FakeSoundDevice.h"
#include "output/cbDSMixer.h"
#include "support/TestChannelRig.h"
#include "support/TestFailingSource.h"

namespace tvx {
namespace {

using test::AllSilent;
using test::TChannelRig;

// The message of what fn throws, or "" when it does not.
template <typename Fn>
std::string Raised(Fn&& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    // An exception with an empty message would look like no exception, so callers compare with a
    // text that is not empty. Something thrown that is not a std::exception passes through to the
    // test framework.
    return e.what();
  }
  return "";
}

// There is no bounds check: from + count must not exceed the size of v.
std::vector<uint8_t> Slice(const std::vector<uint8_t>& v, size_t from, size_t count) {
  return std::vector<uint8_t>(v.begin() + from, v.begin() + from + count);
}

struct TSizeCase {
  uint32_t rate;
  uint16_t channels;
  // All three are in bytes. For 44.1 kHz stereo, 176,400 bytes a second give 35,280 for the 200 ms
  // ring, 14,112 (80 ms) for the end threshold and 7,056 (40 ms) for one chunk of silence written
  // while the data is held.
  uint32_t ring, threshold, hold;
};

class ChannelSizes : public testing::TestWithParam<TSizeCase> {};

TEST_P(ChannelSizes, RingIs200MsOfTheReadersFormat) {
  const TSizeCase c = GetParam();
  TChannelRig rig;
  // As many frames as the sample rate make one second, hence the Length of 1000 below in both
  // formats.
  rig.OpenWav(c.rate, c.channels, c.rate);
  EXPECT_EQ(rig.Channel->SampleRate(), c.rate);
  EXPECT_EQ(rig.Channel->Channels(), c.channels);
  EXPECT_EQ(rig.Channel->BitsPerSample(), 16u);
  EXPECT_EQ(rig.Channel->BlockAlign(), 2u * c.channels);
  EXPECT_EQ(rig.Channel->Length(), 1000);
  EXPECT_FALSE(rig.Channel->HasBuffer()) << "Open does not make the ring";

  rig.Channel->Pause();  // makes the ring, plays nothing
  ASSERT_TRUE(rig.Channel->HasBuffer());
  EXPECT_EQ(rig.Channel->BufferSize(), c.ring);
  EXPECT_EQ(rig.Channel->EndThreshold(), c.threshold);
  EXPECT_EQ(rig.Channel->HoldChunk(), c.hold);
  EXPECT_EQ(rig.Ring()->Bytes.size(), c.ring);
  EXPECT_EQ(rig.Ring()->Format, rig.Channel->Reader()->OutputFormat);
  EXPECT_EQ(rig.Channel->State(), chStopped);
  EXPECT_FALSE(rig.Ring()->Playing);
  EXPECT_FALSE(rig.Channel->Prefilled());
}

INSTANTIATE_TEST_SUITE_P(Formats, ChannelSizes,
                         testing::Values(TSizeCase{44100, 2, 35280, 14112, 7056},
                                         TSizeCase{22050, 1, 8820, 3528, 1764}));

TEST(Channel, OpenRefusesEmptyAndMultichannelFilesButKeepsTheirReader) {
  struct {
    uint16_t channels;
    uint32_t frames;
    const char* message;
  } cases[] = {
      {2, 20, "Audio file is empty."},           // 0.45 ms
      {3, 4410, "Invalid number of channels."},  // 100 ms of three channels
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    TChannelRig rig;
    rig.MakeWav("ok.wav", 44100, 2, 4410);
    rig.MakeWav("bad.wav", 44100, c.channels, c.frames);
    rig.Channel->Open(rig.Dir.File("ok.wav"));
    // Playing the good file makes a ring, so that the refused Open has something to release.
    rig.Channel->Play();
    EXPECT_EQ(Raised([&] { rig.Channel->Open(rig.Dir.File("bad.wav")); }), c.message);
    EXPECT_TRUE(rig.Channel->FileName().empty());
    // A reader that is not null therefore does not mean that a file is open: Play below still
    // refuses, and the empty FileName is what tells the two apart.
    EXPECT_NE(rig.Channel->Reader(), nullptr) << "the refused reader stays attached";
    EXPECT_TRUE(rig.Ring()->Released) << "the previous file is closed first";
    EXPECT_EQ(Raised([&] { rig.Channel->Play(); }), "No file opened");
    EXPECT_FALSE(rig.Channel->HasBuffer());
  }
}

TEST(Channel, OpenWithAnEmptyNameClosesEverything) {
  TChannelRig rig;
  EXPECT_EQ(Raised([&] { rig.Channel->Play(); }), "No file opened");
  EXPECT_EQ(Raised([&] { rig.Channel->Pause(); }), "No file opened");
  // Without a file these do nothing, read 0 or store the value.
  rig.Channel->Stop();
  rig.Channel->SetPosition(100);
  rig.Channel->SetVolume(-300);
  EXPECT_EQ(rig.Channel->GetPosition(), 0);
  EXPECT_EQ(rig.Channel->Volume(), -300);

  rig.OpenWav(44100, 2, 44100);
  EXPECT_EQ(rig.Channel->Volume(), 0) << "Open goes back to full level";
  rig.Channel->Play();
  // The tick moves the channel off its starting state, so the zero position and the disabled timer
  // below come from Open("") and not from a channel that never ran.
  rig.Tick(3528);
  rig.Channel->Open("");
  EXPECT_TRUE(rig.Channel->FileName().empty());
  EXPECT_EQ(rig.Channel->Reader(), nullptr);
  EXPECT_EQ(rig.Channel->GetPosition(), 0);
  EXPECT_EQ(rig.Channel->State(), chStopped);
  EXPECT_FALSE(rig.Timer->GetEnabled());
  // The fake device keeps its rings after release, so the test can still ask the old one what
  // happened to it.
  EXPECT_TRUE(rig.Ring()->Released);
  EXPECT_EQ(Raised([&] { rig.Channel->Play(); }), "No file opened");
}

TEST(Channel, AMissingFileLeavesNoReader) {
  TChannelRig rig;
  EXPECT_THROW(rig.Channel->Open(rig.Dir.File("missing.wav")), std::exception);
  // Unlike a file that opens and is then refused, a missing one never yields a reader that could
  // stay attached.
  EXPECT_EQ(rig.Channel->Reader(), nullptr);
  EXPECT_TRUE(rig.Channel->FileName().empty());
}

TEST(Channel, VolumeReachesTheRingWhenItExists) {
  TChannelRig rig;
  rig.OpenWav(44100, 2, 44100);
  rig.Channel->SetVolume(-500);  // before the ring: stored, applied at creation
  rig.Channel->Pause();
  EXPECT_EQ(rig.Ring()->Volume, -500);
  rig.Channel->SetVolume(-700);
  EXPECT_EQ(rig.Ring()->Volume, -700);
  EXPECT_EQ(rig.Ring()->Pan, 0);
}

TEST(Channel, PlayPauseStopTransitions) {
  TChannelRig rig;
  const auto data = rig.OpenWav(44100, 2, 88200);
  TcbDSMixerChannel& ch = *rig.Channel;

  ch.Play();
  auto ring = rig.Ring();
  EXPECT_EQ(ch.State(), chPlaying);
  EXPECT_TRUE(rig.Timer->GetEnabled());
  EXPECT_TRUE(ring->Playing);
  EXPECT_TRUE(ch.Prefilled());
  EXPECT_EQ(ring->Locks, 1) << "the prefill writes the whole ring at once";
  EXPECT_EQ(Slice(ring->Bytes, 0, ring->Bytes.size()), Slice(data, 0, ch.BufferSize()));
  EXPECT_EQ(rig.Timer->GetInterval(), 20u);

  ch.Play();  // while playing: nothing
  EXPECT_EQ(ring->Locks, 1);
  EXPECT_EQ(ring->Plays, 1);

  rig.Tick(3528);
  // The refill writes as much as was heard, so after a tick WritePos has caught up with the cursor
  // and the ring is full again.
  EXPECT_EQ(ch.WritePos(), 3528u);

  ch.Pause();
  EXPECT_EQ(ch.State(), chPaused);
  EXPECT_FALSE(rig.Timer->GetEnabled());
  EXPECT_FALSE(ring->Playing);
  rig.Tick(1000);  // a stopped ring does not move, a disabled timer does not tick
  EXPECT_EQ(ring->Cursor, 3528u);

  ch.Pause();  // while paused: nothing
  EXPECT_EQ(ch.State(), chPaused);

  // The lock count is the proof that resuming writes nothing: the ring still holds the unheard
  // audio from before the pause, and a new prefill would replace it with later data from the
  // reader.
  const int locks = ring->Locks;
  ch.Play();  // goes on, no new prefill
  EXPECT_EQ(ch.State(), chPlaying);
  EXPECT_EQ(ring->Locks, locks);
  EXPECT_EQ(ring->Cursor, 3528u);
  EXPECT_TRUE(rig.Timer->GetEnabled());

  ch.Stop();
  EXPECT_EQ(ch.State(), chStopped);
  EXPECT_FALSE(rig.Timer->GetEnabled());
  EXPECT_FALSE(ring->Playing);
  EXPECT_EQ(ring->Cursor, 0u);
  EXPECT_EQ(ch.WritePos(), 0u);
  EXPECT_FALSE(ch.Prefilled());
  // -1 stands for an end not yet known. 0 could not serve, because it is a valid place in the
  // ring.
  EXPECT_EQ(ch.EndPos(), -1);
  EXPECT_EQ(ch.GetPosition(), 0) << "Stop rewinds the reader";
  EXPECT_TRUE(ch.HasBuffer()) << "Stop keeps the ring";

  ch.Pause();  // stopped: the ring is there, nothing plays
  EXPECT_EQ(ch.State(), chStopped);
  EXPECT_FALSE(ring->Playing);

  // The heard audio ran on across the pause without a gap or a repeat.
  EXPECT_EQ(ring->Heard, Slice(data, 0, 3528));
  EXPECT_EQ(ring->StaleBytes, 0u);
  EXPECT_EQ(ring->Overwrites, 0u);
}

TEST(Channel, StopBeforeAnyRingLeavesTheReaderWhereItIs) {
  TChannelRig rig;
  rig.OpenWav(44100, 2, 88200);
  rig.Channel->SetPosition(500);
  EXPECT_EQ(rig.Channel->GetPosition(), 500);
  // Stop rewinds the reader when there is a ring to stop. Before the first Play or Pause there is
  // none, so a position chosen in advance survives.
  rig.Channel->Stop();
  EXPECT_EQ(rig.Channel->GetPosition(), 500);
}

TEST(Channel, SetPositionWhilePlayingStopsThereAndPlayPrefillsFromThere) {
  TChannelRig rig;
  const auto data = rig.OpenWav(44100, 2, 88200);
  rig.Channel->Play();
  rig.Tick(3528);
  rig.Channel->SetPosition(1000);
  EXPECT_EQ(rig.Channel->State(), chStopped);
  EXPECT_EQ(rig.Channel->GetPosition(), 1000);
  EXPECT_FALSE(rig.Timer->GetEnabled());

  rig.Channel->Play();
  const size_t at = 176400;  // 1000 ms of 44.1 kHz stereo
  // Advance moves the cursor without a timer tick. 10,000 bytes are well inside the 35,280 that
  // Play has just prefilled, so no refill is needed. Heard keeps growing across the seek, which is
  // why the comparison starts after the 3,528 bytes played before it.
  rig.Ring()->Advance(10000);
  EXPECT_EQ(Slice(rig.Ring()->Heard, 3528, 10000), Slice(data, at, 10000));
}

TEST(Channel, PlaysEveryByteOnceInOrderThenSilenceThenReportsTheEnd) {
  TChannelRig rig;
  // 44,541 frames are 178,164 bytes: five laps of the ring and 1,764 bytes more. The data thus
  // ends inside a lap, and the rest of the ring has to be silence rather than audio left from the
  // lap before.
  const auto data = rig.OpenWav(44100, 2, 44100 + 441);
  rig.Channel->Play();
  // 3,000 bytes per 20 ms: the cursor steps need not match the ticks.
  rig.PlayToEnd(3000);
  auto ring = rig.Ring();
  ASSERT_EQ(rig.EndPlays, 1);
  EXPECT_EQ(rig.Channel->State(), chStopped);
  EXPECT_FALSE(rig.Timer->GetEnabled());
  EXPECT_EQ(rig.Channel->EndPos(), -1);
  EXPECT_EQ(rig.Channel->GetPosition(), 0) << "the reader is back at the start";

  const auto& heard = ring->Heard;
  ASSERT_GE(heard.size(), data.size());
  EXPECT_EQ(Slice(heard, 0, data.size()), data);
  EXPECT_TRUE(AllSilent(heard, data.size()));
  // Reported within one timer period after the last real byte.
  EXPECT_LE(heard.size() - data.size(), 3000u);
  EXPECT_EQ(ring->StaleBytes, 0u);
  EXPECT_EQ(ring->Overwrites, 0u);

  // Play again starts from the beginning, on the same ring.
  rig.Channel->Play();
  // The ring outlives the end of the file, so the second Play refills it instead of asking the
  // device for another.
  EXPECT_EQ(rig.Sound->Rings.size(), 1u);
  EXPECT_EQ(Slice(ring->Bytes, 0, ring->Bytes.size()), Slice(data, 0, ring->Bytes.size()));
}

// A disk that fails mid-song: not the end of the file. Playback stops where it
// failed, says so once, and plays again from the start.
TEST(Channel, AReadErrorStopsPlaybackOnceAndIsNoEndOfTheFile) {
  TChannelRig rig;
  TcbDSMixerChannel& ch = *rig.Channel;
  // Reads of 8,192 bytes: the 40th is 1.8 s in.
  ch.Open("failing.wav",
          std::make_unique<TBufferedReader>(std::make_unique<test::TFailingSource>(40, true)));
  int errors = 0;
  std::string message;
  ch.OnReadError = [&](TcbDSMixerChannel& sender, const EStreamReadError& e) {
    ++errors;
    message = e.what();
    // The channel has stopped before it calls the handler, so a handler sees the settled state and
    // not a channel still playing.
    EXPECT_EQ(sender.State(), chStopped);
    EXPECT_EQ(e.ErrorNumber, EIO);
  };
  ch.Play();
  const int ticks = rig.PlayToEnd(3528, 500);
  EXPECT_EQ(rig.EndPlays, 0) << "a read error passed off as the end";
  EXPECT_EQ(errors, 1);
  // The time is cut to whole seconds: 39 good reads of 8,192 bytes are 319,488 bytes, or 1.81 s,
  // shown as 0:01.
  EXPECT_EQ(message, "read error at 0:01 (input/output error)");
  EXPECT_EQ(ticks, 500) << "ticks after the stop must do nothing";
  EXPECT_EQ(ch.State(), chStopped);
  EXPECT_FALSE(rig.Timer->GetEnabled());
  EXPECT_EQ(ch.GetPosition(), 0) << "the reader is back at the start";
  ch.Play();
  EXPECT_EQ(ch.State(), chPlaying);
}

TEST(Channel, AReadErrorInThePrefillStopsPlayAsATicksDoes) {
  TChannelRig rig;
  TcbDSMixerChannel& ch = *rig.Channel;
  // The prefill wants 35,280 bytes, more than four reads of 8,192, so a failure on the second read
  // falls inside Play itself and not in a later tick.
  ch.Open("failing.wav",
          std::make_unique<TBufferedReader>(std::make_unique<test::TFailingSource>(2, true)));
  EXPECT_THROW(ch.Play(), EStreamReadError);
  EXPECT_EQ(ch.State(), chStopped);
  EXPECT_FALSE(rig.Timer->GetEnabled());
  // With a handler, the failure goes there as from a tick.
  int errors = 0;
  ch.OnReadError = [&](TcbDSMixerChannel&, const EStreamReadError&) { ++errors; };
  // Without a handler the error left Play as an exception. With one it must not: an exception here
  // would fail the test.
  ch.Play();
  EXPECT_EQ(errors, 1);
  EXPECT_EQ(ch.State(), chStopped);
}

TEST(Channel, TheHooksFlushedTailIsPlayedBeforeTheEnd) {
  TChannelRig rig;
  const auto data = rig.OpenWav(44100, 2, 22050);
  // A hook that holds back the last 1,000 bytes of every block, as an engine
  // holds its latency, and gives them up when the stream ends (length 0).
  std::vector<uint8_t> held;
  // The length goes in as the bytes offered and comes back as the bytes given. At the end, 0 goes
  // in and up to 1,000 come back, so the block needs room beyond the length it arrives with.
  rig.Channel->Reader()->OnProcessBlock = [&](uint8_t* block, int32_t& length) {
    std::vector<uint8_t> out(held);
    // A block may be shorter than 1,000 bytes. One of 300 is then held back whole, while the 1,000
    // bytes held before it are given out, so no byte is lost and the order stays.
    const int32_t keep = std::min<int32_t>(length, 1000);
    out.insert(out.end(), block, block + length - keep);
    // The new tail has to be saved before the copy below writes over the block. The old one is
    // already in out.
    held.assign(block + length - keep, block + length);
    std::copy(out.begin(), out.end(), block);
    length = static_cast<int32_t>(out.size());
  };
  rig.Channel->Play();
  rig.PlayToEnd(3000);
  ASSERT_EQ(rig.EndPlays, 1);
  const auto& heard = rig.Ring()->Heard;
  ASSERT_GE(heard.size(), data.size());
  EXPECT_EQ(Slice(heard, 0, data.size()), data) << "the tail held by the hook was lost";
  EXPECT_TRUE(AllSilent(heard, data.size()));
}

TEST(Channel, TheCursorExactlyOnEndPosCountsAsPassed) {
  TChannelRig rig;
  rig.OpenWav(44100, 2, 44100 + 441);  // 1.01 s: ends mid-ring
  TcbDSMixerChannel& ch = *rig.Channel;
  ch.Play();
  // The limit of 1,000 ticks keeps a channel that never arms its end check from hanging the test;
  // the assertion after the loop then reports it.
  for (int i = 0; i < 1000 && !ch.EndArmed(); ++i) rig.Tick(3528);
  ASSERT_TRUE(ch.EndArmed());
  const uint32_t endPos = static_cast<uint32_t>(ch.EndPos());
  const uint32_t ring = ch.BufferSize();

  // Adding the ring size before taking 1 away keeps the unsigned sum from wrapping when endPos is
  // 0. Here the data ends 1,764 bytes into a lap, so the cursor goes to (1764 + 35280 - 1) % 35280
  // = 1763.
  rig.Ring()->AdvanceTo((endPos + ring - 1) % ring);  // one byte before the end
  rig.Now += 20;
  rig.Timer->Fire();
  EXPECT_EQ(rig.EndPlays, 0) << "distance 1 is within the threshold";
  EXPECT_EQ(ch.State(), chPlaying);

  rig.Ring()->Advance(1);  // on EndPos: distance BufferSize, above the threshold
  rig.Timer->Fire();       // the end check is not gated by the clock
  EXPECT_EQ(rig.EndPlays, 1);
  EXPECT_EQ(ch.State(), chStopped);
}

TEST(Channel, AFileShorterThanOneGatedTickEndsOneLapOfSilenceLater) {
  TChannelRig rig;
  const auto data = rig.OpenWav(44100, 2, 220);  // 4.99 ms, 880 bytes
  EXPECT_EQ(rig.Channel->Length(), 4);
  rig.Channel->Play();
  EXPECT_EQ(rig.Channel->EndPos(), 880) << "the prefill read the whole file";

  // The distance to the end is counted forward round the ring: from 3,528 to 880 it is 880 - 3528
  // + 35280 = 32,632 bytes, above the threshold of 14,112. The channel cannot tell this from an
  // end still far ahead, so it arms when the cursor comes near 880 again.
  rig.Tick(3528);  // already past EndPos: not armed
  EXPECT_FALSE(rig.Channel->EndArmed());
  rig.PlayToEnd(3528);
  ASSERT_EQ(rig.EndPlays, 1);
  const auto& heard = rig.Ring()->Heard;
  const size_t ring = rig.Channel->BufferSize();
  EXPECT_GT(heard.size(), ring) << "armed only on the next lap";
  // The end lies at 35,280 + 880 bytes on the second lap, and the tick that notices it may come up
  // to one step of 3,528 later.
  EXPECT_LE(heard.size(), ring + 880 + 3528);
  EXPECT_EQ(Slice(heard, 0, 880), data);
  EXPECT_TRUE(AllSilent(heard, 880));
}

TEST(Channel, PeekPlayingGivesNothingBeforeThePrefillOrPastTheData) {
  TChannelRig rig;
  rig.OpenWav(44100, 2, 88200);
  uint8_t *first = nullptr, *second = nullptr;
  // Starting at 99 shows that a peek with nothing to give still writes its lengths, rather than
  // leaving the caller's old values.
  uint32_t firstLength = 99, secondLength = 99;
  auto peek = [&](uint32_t offset, uint32_t count) {
    rig.Channel->PeekPlaying(offset, count, first, firstLength, second, secondLength);
  };

  peek(0, 4408);  // no ring yet
  EXPECT_EQ(first, nullptr);
  EXPECT_EQ(firstLength, 0u);
  EXPECT_FALSE(rig.Channel->DataHeld());

  rig.Channel->Pause();  // a ring, not prefilled
  // With nothing written yet, the cursor and WritePos are both 0, just as they are when the ring
  // is full. Having a ring is therefore not enough; the prefill decides whether there is data to
  // show.
  peek(0, 4408);
  EXPECT_EQ(first, nullptr);
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(secondLength, 0u);
  EXPECT_FALSE(rig.Channel->DataHeld());

  rig.Channel->Play();  // prefilled, cursor on WritePos: a whole ring ahead
  peek(0, 4408);
  EXPECT_EQ(first, rig.Channel->Mirror());
  EXPECT_EQ(firstLength, 4408u);
  EXPECT_EQ(second, nullptr);
  EXPECT_TRUE(rig.Channel->DataHeld());
  rig.Channel->EndPeek();
  EXPECT_FALSE(rig.Channel->DataHeld());

  // No tick follows, so nothing is refilled and 35,280 - 30,000 = 5,280 bytes remain. An offset of
  // 5,280 is just past them and gives nothing; from 5,000 the request for 1,000 is cut to 280.
  rig.Ring()->Advance(30000);  // 5,280 bytes left ahead of the cursor
  peek(5280, 10);
  EXPECT_EQ(first, nullptr);
  EXPECT_FALSE(rig.Channel->DataHeld());
  peek(5000, 1000);
  EXPECT_EQ(firstLength, 280u);
  EXPECT_EQ(second, nullptr);
}

TEST(Channel, PeekPlayingAcrossTheRingEndComesInTwoPieces) {
  TChannelRig rig;
  const auto data = rig.OpenWav(44100, 2, 88200);
  rig.Channel->Play();
  // The tick refills the 30,000 bytes just heard, so the start of the mirror already holds the
  // next lap. The peek takes 5,280 bytes up to the ring's end and the other 2,720 from its start.
  rig.Tick(30000);
  uint8_t *first = nullptr, *second = nullptr;
  uint32_t firstLength = 0, secondLength = 0;
  rig.Channel->PeekPlaying(0, 8000, first, firstLength, second, secondLength);
  EXPECT_EQ(first, rig.Channel->Mirror() + 30000);
  EXPECT_EQ(firstLength, 5280u);
  EXPECT_EQ(second, rig.Channel->Mirror());
  EXPECT_EQ(secondLength, 2720u);
  std::vector<uint8_t> peeked(first, first + firstLength);
  peeked.insert(peeked.end(), second, second + secondLength);
  EXPECT_EQ(peeked, Slice(data, 30000, 8000)) << "exactly the bytes about to be heard";
  rig.Channel->EndPeek();
}

TEST(Channel, ARefillWhileHeldLeavesTheMirrorAndWritesSilenceChunks) {
  TChannelRig rig;
  rig.OpenWav(44100, 2, 88200);
  TcbDSMixerChannel& ch = *rig.Channel;
  ch.Play();
  rig.Tick(10000);
  ASSERT_EQ(ch.WritePos(), 10000u);
  // This is a copy, because Mirror() points at the live memory. A successful peek hands out
  // pointers into that same memory, so a refill must leave it alone until EndPeek.
  const std::vector<uint8_t> mirror(ch.Mirror(), ch.Mirror() + ch.BufferSize());
  uint8_t *first = nullptr, *second = nullptr;
  uint32_t firstLength = 0, secondLength = 0;
  ch.PeekPlaying(0, 100, first, firstLength, second, secondLength);
  ASSERT_TRUE(ch.DataHeld());

  const int locks = rig.Ring()->Locks;
  rig.Tick(10000);  // 25,280 bytes still ahead: nothing written
  EXPECT_EQ(rig.Ring()->Locks, locks);
  EXPECT_EQ(ch.WritePos(), 10000u);

  // The cursor is now at 40,000 - 35,280 = 4,720, and WritePos at 10,000 is 5,280 ahead of it.
  // That is less than the hold chunk of 7,056, so one chunk goes into the ring alone and WritePos
  // moves to 17,056. Without it the device would run into audio from the lap before.
  rig.Tick(20000);  // 5,280 ahead, below one hold chunk: 7,056 bytes of silence
  EXPECT_EQ(ch.WritePos(), 17056u);
  EXPECT_EQ(std::vector<uint8_t>(ch.Mirror(), ch.Mirror() + ch.BufferSize()), mirror);
  EXPECT_TRUE(AllSilent(Slice(rig.Ring()->Bytes, 10000, 7056), 0));

  ch.EndPeek();
  rig.Tick(0);  // released: a normal refill up to the cursor
  EXPECT_EQ(ch.WritePos(), rig.Ring()->Cursor);
}

TEST(Channel, BufferLostMidRefillReleasesTheRingAndPlayStartsOver) {
  TChannelRig rig;
  const auto data = rig.OpenWav(44100, 2, 88200);
  rig.Channel->Play();
  rig.Tick(30000);
  auto ring = rig.Ring();
  // The next refill wraps: its first region succeeds, the second finds the
  // ring lost.
  ring->LocksBeforeLoss = 1;
  rig.Tick(10000);
  EXPECT_EQ(rig.BuffersLost, 1);
  EXPECT_TRUE(ring->Released);
  EXPECT_FALSE(rig.Channel->HasBuffer());
  EXPECT_EQ(rig.Channel->State(), chStopped);
  EXPECT_FALSE(rig.Timer->GetEnabled());
  EXPECT_EQ(rig.Channel->GetPosition(), 0);
  // Once released, the ring must not be touched again, not even to stop it or to write the rest of
  // the refill.
  EXPECT_EQ(ring->CallsAfterRelease, 0);
  EXPECT_EQ(rig.EndPlays, 0);

  rig.Channel->Play();
  ASSERT_EQ(rig.Sound->Rings.size(), 2u);
  EXPECT_EQ(rig.Channel->State(), chPlaying);
  EXPECT_EQ(rig.Ring()->Bytes, Slice(data, 0, rig.Channel->BufferSize()));
}

TEST(Channel, BufferLostAtPlayOrPrefillEndsThePlayQuietly) {
  for (bool atPrefill : {false, true}) {
    SCOPED_TRACE(atPrefill ? "prefill" : "play");
    TChannelRig rig;
    rig.OpenWav(44100, 2, 88200);
    // Pause makes the ring without filling it, so the fault can be set on it before Play prefills
    // and starts it.
    rig.Channel->Pause();
    auto ring = rig.Ring();
    if (atPrefill)
      ring->Lost = true;
    else
      ring->FailNextPlay = TDeviceResult::drLost;
    // A lost ring is reported through the BuffersLost count and not as an exception, unlike the
    // drFailed results in the next test.
    EXPECT_NO_THROW(rig.Channel->Play());
    EXPECT_EQ(rig.BuffersLost, 1);
    EXPECT_FALSE(rig.Channel->HasBuffer());
    EXPECT_EQ(rig.Channel->State(), chStopped);
    EXPECT_EQ(ring->CallsAfterRelease, 0);
    EXPECT_FALSE(ring->Playing);
  }
}

TEST(Channel, AFailingDeviceCallRaisesDSerrorAndTheRetryLosesNoAudio) {
  TChannelRig rig;
  const auto data = rig.OpenWav(44100, 2, 22050);
  rig.Channel->Play();
  rig.Tick(3000);
  rig.Ring()->FailNextLock = TDeviceResult::drFailed;
  rig.Ring()->Advance(3000);
  rig.Now += 20;
  try {
    // The tick is called directly and not through the timer, so that the exception comes straight
    // to this test.
    rig.Channel->TimerTick();
    ADD_FAILURE() << "no error";
  } catch (const ESoundDeviceError& e) {
    EXPECT_STREQ(e.what(), "DSerror!");
    EXPECT_EQ(e.Result, TDeviceResult::drFailed);
  }
  // The failed lock leaves the channel playing and the unwritten audio still due. The next tick
  // tries again, and the comparison below shows that no byte was dropped or sent twice.
  EXPECT_EQ(rig.Channel->State(), chPlaying);
  rig.PlayToEnd(3000);
  ASSERT_EQ(rig.EndPlays, 1);
  const auto& heard = rig.Ring()->Heard;
  EXPECT_EQ(Slice(heard, 0, data.size()), data);
  EXPECT_TRUE(AllSilent(heard, data.size()));
  EXPECT_EQ(rig.Ring()->StaleBytes, 0u);

  // A failure in the second part of a refill that wraps round the ring.
  const size_t firstRun = heard.size();
  rig.Channel->Play();
  rig.Tick(30000);
  rig.Ring()->FailNextLock = TDeviceResult::drFailed;
  // The first lock succeeds and the second fails, so 5,280 bytes are written and 4,720 are not.
  // The retry must go on from the ring's start without writing the first part again or reading
  // past the missing one.
  rig.Ring()->FailLockAfter = 1;
  rig.Ring()->Advance(10000);
  rig.Now += 20;
  EXPECT_THROW(rig.Channel->TimerTick(), ESoundDeviceError);
  rig.PlayToEnd(3000);
  ASSERT_EQ(rig.EndPlays, 2);
  EXPECT_EQ(Slice(heard, firstRun, data.size()), data);
  EXPECT_EQ(rig.Ring()->StaleBytes, 0u);
  EXPECT_EQ(rig.Ring()->Overwrites, 0u);

  rig.Channel->Play();
  rig.Ring()->FailNextStop = TDeviceResult::drFailed;
  EXPECT_THROW(rig.Channel->Stop(), ESoundDeviceError);
  rig.Ring()->FailNextVolume = TDeviceResult::drFailed;
  EXPECT_THROW(rig.Channel->SetVolume(-100), ESoundDeviceError);
}

TEST(Channel, NoSoundDeviceSaysSoAfterDSerror) {
  TChannelRig rig;
  rig.OpenWav(44100, 2, 4410);
  rig.Sound->FailDevice = TDeviceResult::drNoDevice;
  rig.Sound->Reason = "no driver here";
  try {
    rig.Channel->Play();
    ADD_FAILURE() << "no error";
  } catch (const ESoundDeviceError& e) {
    EXPECT_STREQ(e.what(), "DSerror! No sound device could be opened: no driver here");
    EXPECT_EQ(e.Result, TDeviceResult::drNoDevice);
  }
  EXPECT_FALSE(rig.Channel->HasBuffer());
  EXPECT_EQ(rig.Channel->State(), chStopped);

  rig.Sound->FailDevice = TDeviceResult::drOk;
  // This fault is used up by one attempt, so the last Play works without a reset, while FailDevice
  // had to be set back to drOk. With the reason cleared, the message is "DSerror!" alone.
  rig.Sound->FailNextBuffer = TDeviceResult::drFailed;
  rig.Sound->Reason.clear();
  EXPECT_EQ(Raised([&] { rig.Channel->Play(); }), "DSerror!");
  EXPECT_FALSE(rig.Channel->HasBuffer());

  rig.Channel->Play();
  EXPECT_EQ(rig.Channel->State(), chPlaying);
}

TEST(Channel, TicksDoNothingUnlessPlaying) {
  TChannelRig rig;
  rig.OpenWav(44100, 2, 44100);
  rig.Channel->TimerTick();  // no ring: must not make one
  EXPECT_FALSE(rig.Channel->HasBuffer());
  rig.Channel->Pause();
  rig.Channel->TimerTick();
  // Pause has made a ring, but a tick on a stopped channel must not start filling it.
  EXPECT_FALSE(rig.Channel->Prefilled());
}

}  // namespace
}  // namespace tvx

namespace tvx {
namespace {

// A WMA's container states a length a little past what decodes: the end of
// the data, once played, settles the channel's Length, which the position
// slider and a save's percent go by.
TEST(Channel, TheEndOfTheDataSettlesLength) {
  TVX_REQUIRE_TOOL("ffmpeg");
  TChannelRig rig;
  const std::string wav = rig.Dir.File("tone.wav"), wma = rig.Dir.File("tone.wma");
  test::WriteWav16(wav, 44100, 2, test::Tone16(44100, 2, 1.0));
  if (test::Run("ffmpeg -v error -y -i " + test::Quote(wav) + " -c:a wmav2 " + test::Quote(wma)))
    GTEST_SKIP() << "ffmpeg cannot encode WMA here";
  rig.Channel->Open(wma);
  // The length has to be read before playback, since reaching the end replaces it with the one
  // measured from the data.
  const int32_t stated = rig.Channel->Length();
  rig.Channel->Play();
  rig.PlayToEnd(3000);
  ASSERT_EQ(rig.EndPlays, 1);
  EXPECT_LT(rig.Channel->Length(), stated);
  // What an independent decoder makes of the file, in whole milliseconds.
  const int64_t frames = int64_t(test::FfmpegDecode16(wma).size()) / 2;
  EXPECT_EQ(rig.Channel->Length(), frames * 1000 / 44100);
}

}  // namespace
}  // namespace tvx
