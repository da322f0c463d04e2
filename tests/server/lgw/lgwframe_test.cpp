// The log gateway's frame reader: streams cut into frames whichever way the
// reads split them, the head checks, and the piece head of database-log
// texts.
#include "server/lgw/lgwframe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/server/lgw/lgw_fixture.h"
#include "tests/support/case_name.h"

namespace {

using zyn::lgw::Cut;
using zyn::lgw::Frame;
using zyn::lgw::FrameReader;
using zyn::lgw::Piece;

using zyn::test::lgw_frame;

// A frame is nine head bytes and then the text: the marker '~', a length byte, four time bytes,
// sender, kind and separator. The length byte counts the whole frame, so the text "two" gives a
// length of 12.
std::string frame(char kind, const std::string& text, char sender = 'M', const std::string& time = "\x01\x02\x03\x04",
                  char sep = 1) {
  return lgw_frame(kind, text, sender, time, sep);
}

// Highest byte first, as the piece head holds its numbers. Each cast keeps the low eight bits of
// the shifted value: 4711 is 0x1267 and becomes 00 00 12 67.
std::string be32(uint32_t v) {
  return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                     static_cast<char>(v)};
}

// What the reader makes of a stream fed in reads of the given sizes: the
// kind and text of each frame, then "!" and the cut that stopped it.
std::string cut_stream(const std::string& stream, const std::vector<size_t>& reads) {
  // One reader serves all the reads, so bytes left over from one read are still there when the
  // next is appended.
  FrameReader r;
  std::string out;
  size_t at = 0;
  for (size_t n : reads) {
    if (!r.append(reinterpret_cast<const unsigned char*>(stream.data()) + at, n)) return out + "!overflow";
    at += n;
    // A read may complete several frames or none, so next is asked until it answers kMore; only
    // then is the following read appended.
    for (;;) {
      Frame f;
      const Cut c = r.next(&f);
      if (c == Cut::kBadMarker) return out + "!marker";
      if (c == Cut::kBadLength) return out + "!length";
      if (c == Cut::kMore) break;
      // The text is taken by its length, not up to a NUL, and copied before consume gives up the
      // frame's bytes.
      out += std::string(1, static_cast<char>(f.kind)) + "[" +
             std::string(reinterpret_cast<const char*>(f.text), f.text_len) + "]";
      r.consume(f);
    }
  }
  return r.held() == 0 ? out : out + "!held" + std::to_string(r.held());
}

struct StreamCase {
  const char* name;
  std::string stream;
  std::vector<size_t> reads;
  std::string expected;
};

class FrameStream : public ::testing::TestWithParam<StreamCase> {};

TEST_P(FrameStream, CutsAsExpected) {
  const StreamCase& c = GetParam();
  EXPECT_EQ(cut_stream(c.stream, c.reads), c.expected);
}

// 15 and 12 bytes, 27 together.
const std::string kTwo = frame('L', "I: one") + frame('D', "two");
// 9 + 246 = 255, the largest frame the length byte can express.
const std::string kLong = frame('P', std::string(246, 'p'));

// The held count is what is left after the last whole frame: 26 of the 27 bytes of kTwo arrive,
// the first frame takes 15, so 11 stay. Lengths below 9 cannot cover the head and are refused at
// once, even when only the two bytes "~\0" have come.
INSTANTIATE_TEST_SUITE_P(
    Cases, FrameStream,
    ::testing::Values(
        StreamCase{"two frames in one read", kTwo, {kTwo.size()}, "L[I: one]D[two]"},
        StreamCase{"frame split over two reads", kTwo, {3, kTwo.size() - 3}, "L[I: one]D[two]"},
        StreamCase{"split inside the length byte", kTwo, {1, 1, kTwo.size() - 2}, "L[I: one]D[two]"},
        StreamCase{"incomplete frame is carried", kTwo, {kTwo.size() - 1}, "L[I: one]!held11"},
        StreamCase{"a frame of 255 bytes", kLong, {200, 55}, "P[" + std::string(246, 'p') + "]"},
        StreamCase{"empty text of length 9", frame('L', "") + frame('L', "x"), {19}, "L[]L[x]"},
        StreamCase{"length byte 8 is refused", std::string("~\x08") + "1234MLx", {9}, "!length"},
        StreamCase{"length byte 0 is refused", std::string("~\0", 2), {2}, "!length"},
        StreamCase{"stream not beginning with the marker", "x" + frame('L', "a"), {11}, "!marker"},
        StreamCase{"garbage behind a good frame", frame('L', "ok") + "garbage", {18}, "L[ok]!marker"}),
    zyn::test::NamedCase());

// 254 bytes are the most an unfinished frame can leave behind, because no frame is longer than
// 255. The buffer must therefore take 254 + kRecvSize bytes, or a full read could fail in normal
// running.
TEST(FrameReaderBuffer, AReadOfTheFullSizeAlwaysFitsBehindCarriedBytes) {
  FrameReader r;
  const std::string part(254, '~');  // the start of a frame of 255 bytes, never complete
  std::string f = part;
  f[1] = static_cast<char>(255);
  ASSERT_TRUE(r.append(reinterpret_cast<const unsigned char*>(f.data()), f.size()));
  const std::string more(zyn::lgw::kRecvSize, 'z');
  EXPECT_TRUE(r.append(reinterpret_cast<const unsigned char*>(more.data()), more.size()));
  // With bytes already held, a further kFrameBufSize cannot fit; append must say so by returning
  // false.
  const std::string too_much(zyn::lgw::kFrameBufSize, 'z');
  EXPECT_FALSE(r.append(reinterpret_cast<const unsigned char*>(too_much.data()), too_much.size()));
}

// Sender, kind and separator all differ, so a mixed-up offset shows. The length is 9 + 4 = 13,
// while text_len counts the text alone.
TEST(FrameFields, HeadFieldsAreReadFromTheirOffsets) {
  const std::string s = frame('Q', "EXIT", 'A', "EXIT", ':');
  FrameReader r;
  ASSERT_TRUE(r.append(reinterpret_cast<const unsigned char*>(s.data()), s.size()));
  Frame f;
  ASSERT_EQ(r.next(&f), Cut::kFrame);
  EXPECT_EQ(f.length, 13u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(f.time), 4), "EXIT");
  EXPECT_EQ(f.sender, 'A');
  EXPECT_EQ(f.kind, 'Q');
  EXPECT_EQ(f.separator, ':');
  EXPECT_EQ(f.text_len, 4u);
}

// For a refused text the four numbers are not compared; the table fills them with 0.
struct PieceCase {
  const char* name;
  std::string text;
  bool ok;
  uint32_t id, number, count, length;
};

class PieceHead : public ::testing::TestWithParam<PieceCase> {};

TEST_P(PieceHead, IsReadOrRefused) {
  const PieceCase& c = GetParam();
  Piece p;
  const bool ok = zyn::lgw::parse_piece(reinterpret_cast<const unsigned char*>(c.text.data()), c.text.size(), &p);
  ASSERT_EQ(ok, c.ok);
  if (!ok) return;
  EXPECT_EQ(p.id, c.id);
  EXPECT_EQ(p.number, c.number);
  EXPECT_EQ(p.count, c.count);
  EXPECT_EQ(p.length, c.length);
  // The piece's bytes begin at offset 16, behind the four 4-byte numbers of the head.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.bytes), p.length), c.text.substr(16, c.length));
}

// The journal record is 16 + 4 + 226 = 246 bytes, the longest text a frame can carry. Its length
// field says 4, so the zeros behind are ignored. A length of 3 with two bytes left is refused, and
// so are 15 bytes, one short of the head.
INSTANTIATE_TEST_SUITE_P(
    Cases, PieceHead,
    ::testing::Values(
        PieceCase{"journal record", be32(4711) + be32(2) + be32(3) + be32(4) + std::string("abc\0", 4) +
                                        std::string(226, '\0'),
                  true, 4711, 2, 3, 4},
        PieceCase{"length to the end", be32(0x01020304) + be32(1) + be32(1) + be32(2) + "xy", true, 0x01020304, 1, 1, 2},
        PieceCase{"length beyond the text", be32(1) + be32(1) + be32(1) + be32(3) + "xy", false, 0, 0, 0, 0},
        PieceCase{"text of two bytes", "ab", false, 0, 0, 0, 0},
        PieceCase{"shorter than the head", std::string(15, '\0'), false, 0, 0, 0, 0}),
    zyn::test::NamedCase());

}  // namespace
