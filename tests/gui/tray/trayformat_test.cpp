// The tray's transfer tip: rate and share of the first panel line, the
// finished file's " C", and the cut at 64 bytes that never splits a UTF-8
// sequence.
#include "gui/tray/trayformat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "tests/support/case_name.h"

namespace zyn::gui::tray {
namespace {

// Builds panel lines by hand, compares the tip made from each with its full expected text, then
// cuts plain strings at given byte limits. The lines start at second 1000, so the seconds passed
// in become the divisor of the rate. The file field holds its own size in byte 0 and the name
// behind it; the copy stops two bytes short of the field, so the zeroed record still ends the name
// with a NUL. Tips and cuts run from tables, while refused types and an overlong tip have tests of
// their own.
ActiveLine Line(char type, const char* file, int32_t size_kb, uint32_t bytes, int32_t seconds) {
  ActiveLine line{};
  line.recordType = type;
  line.virtualFileName[0] = static_cast<char>(sizeof line.virtualFileName);
  std::memcpy(line.virtualFileName + 1, file, std::min(std::strlen(file), sizeof line.virtualFileName - 2));
  line.fileSizeKb = size_kb;
  line.bytesDone = static_cast<int32_t>(bytes);
  line.fileStartTime = 1000;
  line.recordTime = 1000 + seconds;
  return line;
}

struct TipCase {
  const char* name;
  ActiveLine line;
  // Compared byte for byte, padding included. The literals break after \xC3\xBC because a hex
  // escape would otherwise swallow the "b" that follows as another digit.
  const char* tip;
};

class TransferTipTest : public ::testing::TestWithParam<TipCase> {};

TEST_P(TransferTipTest, ShowsFileShareAndRate) {
  EXPECT_TRUE(IsTransferLine(GetParam().line));
  EXPECT_EQ(TransferTip(GetParam().line), GetParam().tip);
}

// Shares are whole percents rounded down: 300000 of 1000 * 1024 bytes gives 29, 5000 of 10240
// gives 48. Against 100 KB the result would be 292, so it is held at 99; a size of 0 gives 0
// instead of a division.
INSTANTIATE_TEST_SUITE_P(
    Lines, TransferTipTest,
    ::testing::Values(
        // 300000 bytes after 2 seconds: 150000 bytes a second, " 150K".
        TipCase{"Running", Line('D', "ORDERS", 1000, 300000, 2), "Datei: ORDERS: 29% \xC3\xBC" "bertragen ( 150K Byte/sec)"},
        TipCase{"SizeZero", Line('D', "ORDERS", 0, 300000, 2), "Datei: ORDERS:  0% \xC3\xBC" "bertragen ( 150K Byte/sec)"},
        TipCase{"PastTheSize", Line('H', "ORDERS", 100, 300000, 2), "Datei: ORDERS: 99% \xC3\xBC" "bertragen ( 150K Byte/sec)"},
        TipCase{"Finished", Line('F', "ORDERS", 1000, 300000, 2), "Datei: ORDERS:  C% \xC3\xBC" "bertragen ( 150K Byte/sec)"},
        // Equal times: the byte count itself; below 100000 as "%5d".
        TipCase{"EqualTimes", Line('D', "A", 10, 5000, 0), "Datei: A: 48% \xC3\xBC" "bertragen ( 5000 Byte/sec)"}),
    zyn::test::NamedCase());

TEST(TransferTipTest, OtherTypesAreNoTransfer) {
  for (char type : {'X', 'T', 'R', '\0'}) EXPECT_FALSE(IsTransferLine(Line(type, "A", 1, 1, 1))) << type;
}

TEST(TransferTipTest, LongNameIsCutToTheTipRoom) {
  // With 25 letters the full tip takes 66 bytes, the "ü" counting as two, so the last two
  // characters fall off and the start stays intact.
  const std::string tip = TransferTip(Line('D', "ABCDEFGHIJKLMNOPQRSTUVWXY", 1000, 300000, 2));
  EXPECT_EQ(tip.size(), kTipBytes);
  EXPECT_EQ(tip.rfind("Datei: ABCDEFGHIJKLMNOPQRSTUVWXY: 29% \xC3\xBC", 0), 0u);
}

struct CutCase {
  const char* name;
  std::string text;
  std::size_t max;
  std::string cut;
};

class CutTipTest : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutTipTest, CutsAtASequenceStart) { EXPECT_EQ(CutTip(GetParam().text, GetParam().max), GetParam().cut); }

// The limit counts bytes, not characters: 62 letters and a two-byte "ü" fill 64 exactly and stay,
// while 62 letters and a three-byte sign need 65 and lose the whole sign.
INSTANTIATE_TEST_SUITE_P(
    Texts, CutTipTest,
    ::testing::Values(CutCase{"Fits", std::string(64, 'a'), 64, std::string(64, 'a')},
                      CutCase{"Ascii", std::string(70, 'a'), 64, std::string(64, 'a')},
                      // "ü" would end at byte 65: it goes whole.
                      CutCase{"TwoByteAcrossTheEnd", std::string(63, 'a') + "\xC3\xBC", 64, std::string(63, 'a')},
                      CutCase{"TwoByteAtTheEnd", std::string(62, 'a') + "\xC3\xBC" + "b", 64,
                              std::string(62, 'a') + "\xC3\xBC"},
                      // A three-byte sign cut after its second byte.
                      CutCase{"ThreeByte", std::string(62, 'a') + "\xE2\x82\xAC", 64, std::string(62, 'a')}),
    zyn::test::NamedCase());

}  // namespace
}  // namespace zyn::gui::tray
