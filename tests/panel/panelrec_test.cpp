// The panel record's byte layout (a record image written byte by byte at
// its offsets), and the frame assembler fed in pieces.
#include "panel/panelrec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/panel/panel_server.h"

namespace zyn::test {
namespace {

using zyn::panel::FrameAssembler;

// Checks the panel record codec and the frame assembler without any socket. The first test fills a
// record image through put, decodes it, compares the fields and encodes it back. The two frame
// tests hand bytes built by panel_frame to a FrameAssembler with append and draw records with
// next, through missing rests and malformed heads. put overwrites bytes in place, so the image
// must already reach past the last offset written.
void put(std::vector<unsigned char>& img, std::size_t at, std::initializer_list<unsigned> bytes) {
  for (unsigned b : bytes) img[at++] = static_cast<unsigned char>(b);
}

TEST(PanelRecord, DecodesEveryFieldFromItsOffsetMostSignificantByteFirst) {
  std::vector<unsigned char> img(PANEL_RECORD_SIZE, 0);
  put(img, 0, {0, 0, 0, 1});
  put(img, 4, {0x00, 0x01, 0x02, 0x03});
  put(img, 8, {0xFF, 0xFF, 0xFF, 0xF9});
  put(img, 12, {0, 0, 0, 3});
  put(img, 16, {0x65, 0x53, 0xF1, 0x00});
  put(img, 20, {0x65, 0x53, 0xF0, 0xFF});
  put(img, 24, {0x65, 0x53, 0xF1, 0x64});
  put(img, 28, {'H', 'Q'});
  // The length byte counts itself: 17 covers bytes 30 to 46, so the 16 characters copied next fill
  // the field with no NUL and the following field starts at 47.
  img[30] = 17;
  std::memcpy(&img[31], "O0013000000000PARTNER", 16);
  img[47] = 17;
  std::memcpy(&img[48], "???", 3);
  img[64] = 27;
  std::memcpy(&img[65], "PAYROLL.2026", 12);
  put(img, 91, {0, 0, 0x10, 0});
  put(img, 95, {0xFF, 0xFE});
  // 0x0001E240 is 123456; read least significant byte first it would be 0x40E20100.
  put(img, 97, {0, 1, 0xE2, 0x40});
  put(img, 101, {0x89, 0xAB, 0xCD, 0xEF});
  put(img, 105, {6, 'T'});
  put(img, 107, {0, 0, 0, 2});
  img[111] = 0x55;
  img[245] = 0xAA;

  ActiveLine l{};
  zyn::panel::panel_record_decode(std::span<const unsigned char, PANEL_RECORD_SIZE>(img.data(), PANEL_RECORD_SIZE), &l);
  EXPECT_EQ(l.reserved, 1);
  EXPECT_EQ(l.sessionId, 0x00010203);
  EXPECT_EQ(l.commandNumber, -7);
  EXPECT_EQ(l.roleFlags, 3);
  EXPECT_EQ(l.fileStartTime, 0x6553F100);
  EXPECT_EQ(l.connectTime, 0x6553F0FF);
  EXPECT_EQ(l.recordTime, 0x6553F164);
  EXPECT_EQ(l.recordType, 'H');
  EXPECT_EQ(l.transferKind, 'Q');
  EXPECT_EQ(l.stationId[0], 17);
  EXPECT_EQ(std::string(l.stationId + 1, 16), "O0013000000000PA");
  EXPECT_EQ(panel_field_text(l.secondStationId), "???");
  EXPECT_EQ(l.virtualFileName[0], 27);
  EXPECT_EQ(panel_field_text(l.virtualFileName), "PAYROLL.2026");
  EXPECT_EQ(l.bufferSize, 4096);
  EXPECT_EQ(l.credit, -2);
  EXPECT_EQ(l.fileSizeKb, 123456);
  EXPECT_EQ(static_cast<uint32_t>(l.bytesDone), 0x89ABCDEFu);
  EXPECT_EQ(l.recordLevel, 6);
  EXPECT_EQ(l.lineType, 'T');
  EXPECT_EQ(l.reserved2, 2);
  EXPECT_EQ(l.spareText[0], 0x55);
  EXPECT_EQ(l.spareText[134], 0xAA);

  // Going back must also restore the spare bytes 111 to 245, of which the checks above sample only
  // the two ends.
  const auto back = zyn::panel::panel_record_encode(l);
  EXPECT_TRUE(std::equal(back.begin(), back.end(), img.begin())) << "encoding gives the image back";
}

TEST(PanelFrames, AStreamInPiecesOfEverySizeGivesItsRecordsInOrder) {
  std::string stream;
  for (int32_t sid = 1; sid <= 5; ++sid) stream += panel_frame(panel_line('D', sid, 100 * sid));
  for (std::size_t piece : {1u, 2u, 7u, 247u, 248u, 249u, 496u}) {
    SCOPED_TRACE("pieces of " + std::to_string(piece));
    FrameAssembler a;
    std::vector<int32_t> got;
    std::size_t at = 0;
    // Input and held frames run out separately: a piece of 496 can bring two frames while next
    // hands out one, so the loop goes on until both are used up.
    while (at < stream.size() || a.whole()) {
      if (!a.whole()) {
        const std::size_t n = std::min({piece, a.room(), stream.size() - at});
        a.append(reinterpret_cast<const unsigned char*>(stream.data() + at), n);
        at += n;
      }
      ActiveLine l{};
      const int rc = a.next(&l);
      ASSERT_TRUE(rc == 0 || rc == RPA_INCOMPLETE) << rc;
      // incomplete() follows the last result of next: it is false after a record even if the first
      // bytes of another frame are already held.
      EXPECT_EQ(a.incomplete(), rc == RPA_INCOMPLETE);
      if (rc == 0) got.push_back(l.sessionId);
      ASSERT_LE(a.held(), FrameAssembler::kCapacity);
    }
    EXPECT_EQ(got, (std::vector<int32_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(a.held(), 0u);
  }
}

TEST(PanelFrames, MalformedHeadsAreDroppedUpToTheNextMarker) {
  struct Case {
    std::string what, bytes;
    int rc;
  };
  const std::string good = panel_frame(panel_line('T', 9, 900));
  for (const Case& c : {Case{"no marker", "abc" + good, RPA_ERR_NO_MARKER},
                        Case{"length 247", std::string("~\xF7zz", 4) + good, RPA_ERR_BAD_LENGTH},
                        Case{"length 249", std::string("~\xF9", 2) + good, RPA_ERR_BAD_LENGTH},
                        Case{"length 0", std::string("~\x00", 2) + good, RPA_ERR_BAD_LENGTH}}) {
    SCOPED_TRACE(c.what);
    FrameAssembler a;
    a.append(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size());
    ActiveLine l{};
    // One bad head costs one call, which returns the code and drops the bytes before the next good
    // marker. For '~', 0xF7, 'z', 'z' four bytes go, the bad head's own '~' among them.
    EXPECT_EQ(a.next(&l), c.rc);
    EXPECT_EQ(a.held(), good.size()) << "only the bytes before the next '~' are gone";
    EXPECT_EQ(a.next(&l), 0);
    EXPECT_EQ(l.sessionId, 9);
  }
}

}  // namespace
}  // namespace zyn::test
