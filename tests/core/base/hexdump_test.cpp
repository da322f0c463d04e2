// Tests of the hex dump (prepared bytes, line and column layouts, widths) and
// of the wildcard match.
#include "core/base/hexdump.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/case_name.h"
#include "tests/support/files.h"

namespace {

// Global because the dump's callback receives the text alone, with no pointer for the caller's own
// data.
std::vector<std::string> g_lines;
void collect(const char *text) { g_lines.emplace_back(text); }

// Dump of bytes through the callback (and a stream, to check both agree).
std::vector<std::string> dump(const std::string &bytes, int16_t mode, int width) {
  g_lines.clear();
  char *prep = nullptr;
  // Allocates the prepared buffer, which the caller must release with free.
  lpdump_hexprep(&prep, bytes.data(), static_cast<long>(bytes.size()));
  EXPECT_NE(prep, nullptr);
  std::FILE *fp = std::tmpfile();
  // The size is that of the original bytes, not of the prepared buffer, which is three times as
  // long.
  lpdump_hexwrite(mode, prep, static_cast<long>(bytes.size()), width, fp, collect);
  const std::string streamed = zyn::test::stream_text(fp);
  std::fclose(fp);
  std::string joined;
  for (const auto &l : g_lines) joined += l;
  EXPECT_EQ(streamed, joined);
  std::free(prep);
  return g_lines;
}

TEST(HexPrep, ThreeBytesPerInputByte) {
  char *prep = nullptr;
  const unsigned char in[] = {0x41, 0x0A, 0x20, 0xFF, 0x7E};
  lpdump_hexprep(&prep, in, sizeof in);
  ASSERT_NE(prep, nullptr);
  // Each byte becomes two hex digits and its character, so five bytes give 15 characters. 0x0A and
  // 0xFF show as a dot, while the blank and the tilde stay themselves. The length is given
  // explicitly, so the check needs no terminator.
  EXPECT_EQ(std::string(prep, 15), "41A0A.20 FF.7E~");
  std::free(prep);
  // A negative size sets the pointer to null. It still held the freed address before the call, so
  // the check would notice if it were left alone.
  lpdump_hexprep(&prep, in, -1);
  EXPECT_EQ(prep, nullptr);
}

TEST(HexDump, TwentyBytesAtWidth70GiveAFullAndAPaddedLine) {
  const std::string bytes = "ABCDEFGHIJKLMNOP\nxyz";
  const auto lines = dump(bytes, LPDUMP_LINES, 70);
  ASSERT_EQ(lines.size(), 2u);
  // A full line takes 4 digits of offset, 2 blanks, 35 for four groups of hex with their
  // separators, 2 blanks and 16 characters: 59, plus the line end.
  EXPECT_EQ(lines[0], "0000  41424344 45464748 494A4B4C 4D4E4F50  ABCDEFGHIJKLMNOP\n");
  EXPECT_EQ(lines[0].size(), 59u + 1);
  // Four bytes fill 8 of the 35 hex columns, so 27 blanks make up the rest, and 12 more fill the
  // character field to 16.
  EXPECT_EQ(lines[1], "0010  0A78797A " + std::string(27, ' ') + " .xyz" + std::string(12, ' ') + "\n");
  EXPECT_EQ(lines[1].size(), lines[0].size()) << "the character field stays in its column";
}

// Bytes are added in groups of four, and each further group costs 13 columns: 9 of hex and 4 of
// characters. Lines of 4, 8, 12 and 16 bytes therefore need 20, 33, 46 and 59 columns. Width 58
// just misses 16 bytes, and 19 has no room for one group.
TEST(HexDump, BytesPerLineFollowTheWidth) {
  const std::string bytes(24, 'a');
  EXPECT_EQ(dump(bytes, LPDUMP_LINES, 58).size(), 2u) << "12 bytes per line";
  EXPECT_EQ(dump(bytes, LPDUMP_LINES, 58)[0], "0000  61616161 61616161 61616161  aaaaaaaaaaaa\n");
  EXPECT_EQ(dump(bytes, LPDUMP_LINES, 20).size(), 6u) << "4 bytes per line";
  EXPECT_EQ(dump(bytes, LPDUMP_LINES, 20)[0], "0000  61616161  aaaa\n");
  EXPECT_TRUE(dump(bytes, LPDUMP_LINES, 19).empty()) << "too narrow";
}

TEST(HexDump, OffsetsWrapToFourDigits) {
  const std::string bytes(0x10020, 'z');
  const auto lines = dump(bytes, LPDUMP_LINES, 70);
  ASSERT_EQ(lines.size(), 0x1002u);
  EXPECT_EQ(lines[0x1001].substr(0, 6), "0010  ");
}

TEST(HexDump, ColumnModeWritesThreeLinesAndAnEmptyOnePerBlock) {
  const auto lines = dump("AB\n12345", LPDUMP_COLUMNS, 8);
  ASSERT_EQ(lines.size(), 4u);
  // Each byte is read downwards: high digit, low digit, character. "A" is 4, 1, A in the first
  // column, and the line end is 0, A and a dot in the third.
  EXPECT_EQ(lines[0], "44033333\n");
  EXPECT_EQ(lines[1], "12A12345\n");
  EXPECT_EQ(lines[2], "AB.12345\n");
  EXPECT_EQ(lines[3], "\n");
  // Ten bytes at width 8 make blocks of 8 and 2, and each block writes four lines.
  EXPECT_EQ(dump("ABCDEFGHIJ", LPDUMP_COLUMNS, 8).size(), 8u) << "a shorter last block";
}

TEST(HexDump, NothingWithoutOutputDataOrAPositiveSize) {
  char *prep = nullptr;
  lpdump_hexprep(&prep, "abc", 3);
  g_lines.clear();
  // With neither a stream nor a callback, g_lines would stay empty in any case; what this call
  // shows is that the dump returns normally.
  lpdump_hexwrite(LPDUMP_LINES, prep, 3, 70, nullptr, nullptr);
  lpdump_hexwrite(LPDUMP_LINES, nullptr, 3, 70, nullptr, collect);
  lpdump_hexwrite(LPDUMP_LINES, prep, 0, 70, nullptr, collect);
  lpdump_hexwrite(LPDUMP_LINES, prep, 3, 0, nullptr, collect);
  // A mode that is neither of the two layouts writes nothing.
  lpdump_hexwrite(2, prep, 3, 70, nullptr, collect);
  EXPECT_TRUE(g_lines.empty());
  lpdump_hexwrite(LPDUMP_LINES, prep, 3, 70, nullptr, collect);
  EXPECT_EQ(g_lines.size(), 1u) << "the callback alone is enough";
  std::free(prep);
}

// One text and pattern with the exact result expected: 1 for a match of the whole text, 0
// otherwise.
struct MatchCase {
  const char *name;
  const char *text;
  const char *pattern;
  int match;
};

class Wildcard : public ::testing::TestWithParam<MatchCase> {};

TEST_P(Wildcard, Matches) {
  const auto &c = GetParam();
  EXPECT_EQ(lp_wildcard_match(c.text, c.pattern), c.match) << '"' << c.text << "\" vs \"" << c.pattern << '"';
}

// A star may stand for nothing, a question mark needs exactly one character, and the pattern must
// cover the whole text. StarBacktracks needs a second try: in "abcabd" the "abd" after the star
// fails at the first "c", and the star must then take in "abc".
INSTANTIATE_TEST_SUITE_P(
    Cases, Wildcard,
    ::testing::Values(MatchCase{"EmptyBoth", "", "", 1},
                      MatchCase{"TextWithoutPattern", "a", "", 0},
                      MatchCase{"StarMatchesEmpty", "", "*", 1},
                      MatchCase{"StarMatchesAll", "abc", "*", 1},
                      MatchCase{"QuestionNeedsOne", "", "?", 0},
                      MatchCase{"QuestionMatchesOne", "a", "?", 1},
                      MatchCase{"QuestionMatchesOnlyOne", "ab", "?", 0},
                      MatchCase{"StarMatchesNothingBetween", "xy", "x*y", 1},
                      MatchCase{"StarMatchesSeveral", "xzzy", "x*y", 1},
                      MatchCase{"TextBehindTheEnd", "xyz", "x*y", 0},
                      MatchCase{"CaseIsExact", "XY", "x*y", 0},
                      MatchCase{"QuestionInside", "ABD", "A?D", 1},
                      MatchCase{"QuestionInsideNeedsOne", "AD", "A?D", 0},
                      MatchCase{"StarBacktracks", "abcabd", "*abd", 1},
                      MatchCase{"TwoStars", "aXbXc", "a*b*c", 1},
                      MatchCase{"DoubleStar", "ab", "a**b", 1},
                      MatchCase{"QuestionThenStar", "abc", "ab?*", 1},
                      MatchCase{"QuestionThenStarNeedsOne", "ab", "ab?*", 0},
                      MatchCase{"StarInTheText", "a*b", "a*b", 1}),
    zyn::test::NamedCase());

TEST(WildcardCost, ManyStarsOnALongTextStayCheap) {
  // Trying every split at every star would not finish on this text.
  const std::string text(20000, 'a');
  // The text has no "b", so the match must fail, and a matcher that tries every split would go
  // through them all first. The next pattern keeps the stars but ends in "a", and so matches.
  EXPECT_EQ(lp_wildcard_match(text.c_str(), "*a*a*a*a*a*a*a*a*a*a*b"), 0);
  EXPECT_EQ(lp_wildcard_match(text.c_str(), "*a*a*a*a*a*a*a*a*a*a"), 1);
}

}  // namespace
