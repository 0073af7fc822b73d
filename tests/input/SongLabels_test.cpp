// The label file: a round trip keeps every label and its text, bad lines are
// refused naming the line; the markers' order, names, jumps and stretches;
// sections found by name.
#include "input/SongLabels.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/Fixtures.h"

namespace tvx::test {
namespace {

TEST(SongLabels, RoundTripThroughAFile) {
  const std::vector<TSongLabel> labels{{0, 0, "1"},
                                       {12345678, 12345678, "verse"},
                                       {20000000, 35500001, "chorus twice"},
                                       {86399999999, 86400000000, ""},
                                       {61000000, 61000000, "ünïcode"}};
  TTempDir dir;
  const std::string path = dir.File("labels.txt");
  WriteLabelFile(path, labels);
  const std::vector<uint8_t> bytes = ReadFile(path);
  const std::string text(bytes.begin(), bytes.end());
  EXPECT_EQ(text.substr(0, 40), "0.000000\t0.000000\t1\n12.345678\t12.345678\t");
  EXPECT_EQ(ReadLabelFile(path), labels);
  EXPECT_EQ(FormatLabels(ParseLabels(text)), text);
}

TEST(SongLabels, ReadsWhatEditorsWrite) {
  // CRLF, a byte-order mark, a frequency line, a comma for the point, no
  // name, a name with tabs kept whole, blank lines.
  const std::string text =
      "\xEF\xBB\xBF"
      "1.5\t1.5\tintro\r\n\\\t100.0\t2000.0\r\n\r\n2,25\t3\n4\t4\n5\t6\ta\tb\n";
  const std::vector<TSongLabel> want{{1500000, 1500000, "intro"},
                                     {2250000, 3000000, ""},
                                     {4000000, 4000000, ""},
                                     {5000000, 6000000, "a\tb"}};
  EXPECT_EQ(ParseLabels(text), want);
  // A tab in a name goes out as a space, so the line keeps three fields.
  EXPECT_EQ(FormatLabels({{0, 0, "a\tb"}}), "0.000000\t0.000000\ta b\n");
}

TEST(SongLabels, BadLinesNameTheLine) {
  const struct {
    const char* text;
    int line;
    const char* message;
  } cases[] = {
      {"1\t1\ta\nnonsense\n", 2, "line 2: a label line is start<TAB>end<TAB>name"},
      {"\n\nx\t1\ta\n", 3, "line 3: the start time 'x' is not a number of seconds"},
      {"1\t-2\ta\n", 1, "line 1: the end time '-2' is not a number of seconds"},
      {"1\t1e3\ta\n", 1, "line 1: the end time '1e3' is not a number of seconds"},
      {"5\t4\ta\n", 1, "line 1: the end comes before the start"},
      {"0\t90000\ta\n", 1, "line 1: the end time 90000 s lies beyond a day"},
      {"1.2.3\t4\n", 1, "line 1: the start time '1.2.3' is not a number of seconds"},
  };
  for (const auto& c : cases) {
    try {
      ParseLabels(c.text);
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const ELabelFileError& e) {
      EXPECT_EQ(e.Line, c.line) << c.text;
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  TTempDir dir;
  EXPECT_THROW(ReadLabelFile(dir.File("missing.txt")), ELabelFileError);
  // A write that cannot happen leaves nothing behind.
  EXPECT_THROW(WriteLabelFile(dir.File("no/such/folder.txt"), {}), std::runtime_error);
}

TEST(SongLabels, MarkersKeepOrderAndNumberOn) {
  TSongMarkers m;
  EXPECT_EQ(m.Labels().size(), 0u);
  m.AddMarker(5000);
  m.AddMarker(1000);
  m.AddMarker(3000);
  ASSERT_EQ(m.Labels().size(), 3u);
  EXPECT_EQ(m.Labels()[0].name, "2");
  EXPECT_EQ(m.Labels()[1].name, "3");
  EXPECT_EQ(m.Labels()[2].name, "1");
  m.Rename(0, "intro");
  m.Remove(1);
  // After "3" went, the next is still one more than the largest number left.
  EXPECT_EQ(m.Labels()[m.AddMarker(9000)].name, "2");
  m.Rename(2, "7");
  EXPECT_EQ(m.Labels()[m.AddMarker(100)].name, "8");
}

TEST(SongLabels, JumpsAndStretchesGoByMarkersOnly) {
  TSongMarkers m;
  m.SetLabels({{10000000, 10000000, "b"},
               {2000000, 2000000, "a"},
               {4000000, 8000000, "section"},
               {20000000, 20000000, "c"}});
  const struct {
    int64_t from;
    std::optional<int64_t> previous, next;
  } jumps[] = {
      {0, std::nullopt, 2000},
      {2000, std::nullopt, 10000},
      // Just after a marker: previous is the one before it.
      {10500, 2000, 20000},
      {10800, 10000, 20000},
      {25000, 20000, std::nullopt},
  };
  for (const auto& j : jumps) {
    EXPECT_EQ(m.PreviousMarkerMs(j.from), j.previous) << j.from;
    EXPECT_EQ(m.NextMarkerMs(j.from), j.next) << j.from;
  }
  const struct {
    int64_t at, from, to;
  } stretches[] = {
      {500, 0, 2000}, {5000, 2000, 10000}, {10000, 10000, 20000}, {21000, 20000, 30000}};
  for (const auto& s : stretches) {
    const TLabelSection got = m.StretchAt(s.at, 30000);
    EXPECT_EQ(got.fromMs, s.from) << s.at;
    EXPECT_EQ(got.toMs, s.to) << s.at;
  }
}

TEST(SongLabels, SectionsByName) {
  const std::vector<TSongLabel> labels{{1000000, 1000000, "verse"},
                                       {3000000, 9000000, "solo"},
                                       {5000000, 5000000, "chorus"},
                                       {12000000, 12000000, "outro"},
                                       {30000000, 31000000, "verse"}};
  const struct {
    const char* name;
    int64_t from, to;
  } cases[] = {
      {"solo", 3000, 9000},
      // A named section wins over a marker of the same name.
      {"verse", 30000, 31000},
      // A marker runs to the next label's start, the last to the end.
      {"chorus", 5000, 12000},
      {"outro", 12000, 30000},
  };
  for (const auto& c : cases) {
    const auto s = FindSection(labels, c.name);
    ASSERT_TRUE(s) << c.name;
    EXPECT_EQ(s->fromMs, c.from) << c.name;
    EXPECT_EQ(s->toMs, c.to) << c.name;
  }
  EXPECT_FALSE(FindSection(labels, "bridge"));
  EXPECT_EQ(FindSection({{7000000, 7000000, "end"}}, "end")->toMs, -1);
}

}  // namespace
}  // namespace tvx::test
