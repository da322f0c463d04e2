// The texts of one Active Panel line: station and file name padded, the
// four states, the line types, the process id, speed in bytes or "K",
// rate with its " C" for ended lines and its cap of 99, the bar of stars,
// and the start time.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "gui/manager/apview.h"
#include "tests/support/case_name.h"

namespace zyn::gui::manager {
namespace {

// Builds a text field as the formatter reads it: byte 0 is a length that counts itself, the text
// follows and the rest is zero. With N = 17 the length byte is 17 and 16 characters fit.
template <std::size_t N>
void set_text(char (&field)[N], const std::string& text) {
  std::memset(field, 0, N);
  field[0] = static_cast<char>(N);
  // The copy is cut at N - 1, because byte 0 is taken by the length; a longer text loses its end
  // instead of running past the field.
  std::memcpy(field + 1, text.data(), std::min(text.size(), N - 1));
}

constexpr int32_t kStart = 1700000000;  // 22:13:20 UTC

struct LineCase {
  std::string name;
  // Bit 0 makes the first letter R instead of S, bit 1 the letter in brackets: 2 gives "S(R)", 3
  // gives "R(R)".
  int32_t role;
  char line_type;
  char record_type;
  uint32_t size_kb;
  uint32_t bytes;
  int32_t seconds;  // recordTime - fileStartTime
  // The first two entries are compared with columns 1 and 2, the last three with columns 5 to 7;
  // station, process id and file name are the same in each case and are checked in the test body.
  std::vector<std::string> normal;  // columns 1 to 3 and 5 to 7
  std::string bar;
};

class ApFormatTest : public ::testing::TestWithParam<LineCase> {
 protected:
  // The start column is expected as kStart in UTC, so the zone is set before the first case; tzset
  // makes the C library take up the new TZ.
  static void SetUpTestSuite() {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }
};

ActiveLine MakeLine(const LineCase& c) {
  ActiveLine l{};
  l.sessionId = 4711;
  l.roleFlags = c.role;
  l.lineType = c.line_type;
  l.recordType = c.record_type;
  l.fileSizeKb = static_cast<int32_t>(c.size_kb);
  // The record's counter is signed: 4000000000 is stored as -294967296 and has to come out again
  // as the unsigned number.
  l.bytesDone = static_cast<int32_t>(c.bytes);
  l.fileStartTime = kStart;
  l.recordTime = kStart + c.seconds;
  set_text(l.stationId, "PARTNER");
  set_text(l.virtualFileName, "PAYROLL");
  return l;
}

const std::string kStars10 = "**********          ";
const std::string kStars20 = "********************";
const std::string kNoStars = "                    ";

// Rate is bytes over size times 1024, cut to a whole number: 10240 of 102400 is 10. A star stands
// for 5 percent, so 97 gives 19. Zero seconds count as one, and from 123456 on the speed shows
// thousands, "123K". 4096 bytes of 1 KB cap the rate at 99 but still fill all 20 stars, so the bar
// doesn't follow the capped rate.
const LineCase kCases[] = {
    {"sender sends over TCP", 0, 'T', 'D', 100, 51200, 0, {"S(S)", "TCP ", "51200", "50", "22:13.20"}, kStars10},
    {"sender receives over ISDN", 2, 'I', 'D', 100, 10240, 10, {"S(R)", "ISDN", " 1024", "10", "22:13.20"},
     "**                  "},
    {"receiver sends over LU62", 1, 'L', 'H', 100, 0, 0, {"R(S)", "LU62", "    0", " 0", "22:13.20"}, kNoStars},
    {"receiver receives over SNA", 3, 'S', 'D', 1, 1023, 1, {"R(R)", "LU62", " 1023", "99", "22:13.20"},
     "******************* "},
    {"X 25 line", 0, 'X', 'D', 10, 5120, 1, {"S(S)", "X.25", " 5120", "50", "22:13.20"}, kStars10},
    {"unknown line type", 0, 'Q', 'D', 10, 0, 1, {"S(S)", "", "    0", " 0", "22:13.20"}, kNoStars},
    {"speed 99999 in bytes", 0, 'T', 'D', 1000000, 99999, 1, {"S(S)", "TCP ", "99999", " 0", "22:13.20"},
     kNoStars},
    {"speed 123456 in K", 0, 'T', 'D', 1000000, 123456, 1, {"S(S)", "TCP ", " 123K", " 0", "22:13.20"},
     kNoStars},
    {"ended file rate C", 0, 'T', 'T', 100, 102400, 0, {"S(S)", "TCP ", " 102K", " C", "22:13.20"}, kStars20},
    {"disconnect rate C", 0, 'T', 'F', 0, 0, 5, {"S(S)", "TCP ", "    0", " C", "22:13.20"}, kNoStars},
    {"size 0 rate 0 and no bar", 0, 'T', 'D', 0, 5000, 5, {"S(S)", "TCP ", " 1000", " 0", "22:13.20"}, kNoStars},
    {"past the size rate 99 and 20 stars", 0, 'T', 'D', 1, 4096, 2, {"S(S)", "TCP ", " 2048", "99", "22:13.20"},
     kStars20},
    {"all bytes unsigned", 0, 'T', 'D', 4000000, 4000000000u, 1000, {"S(S)", "TCP ", "4000K", "97", "22:13.20"},
     "******************* "},
};

TEST_P(ApFormatTest, NormalAndProgressTexts) {
  const LineCase& c = GetParam();
  const ActiveLine line = MakeLine(c);
  const std::vector<std::string> normal = FormatActiveLine(line, false);
  ASSERT_EQ(normal.size(), 8u);
  EXPECT_EQ(normal[0], "PARTNER         ");
  EXPECT_EQ(normal[1], c.normal[0]);
  EXPECT_EQ(normal[2], c.normal[1]);
  EXPECT_EQ(normal[3], "    4711");
  EXPECT_EQ(normal[4], "PAYROLL                   ");
  EXPECT_EQ(normal[5], c.normal[2]);
  EXPECT_EQ(normal[6], c.normal[3]);
  EXPECT_EQ(normal[7], c.normal[4]);
  // Progress mode keeps the first five columns and puts a single bar in place of speed, rate and
  // start.
  const std::vector<std::string> progress = FormatActiveLine(line, true);
  ASSERT_EQ(progress.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(progress.begin(), progress.begin() + 5),
            std::vector<std::string>(normal.begin(), normal.begin() + 5));
  EXPECT_EQ(progress[5], c.bar);
}

INSTANTIATE_TEST_SUITE_P(Lines, ApFormatTest, ::testing::ValuesIn(kCases), zyn::test::NamedCase());

TEST(ApFormat, FieldsAtTheirLimitsAndAProcessIdPastInt) {
  ActiveLine l{};
  set_text(l.stationId, "SIXTEENCHARSLONG");
  set_text(l.virtualFileName, "A.VIRTUAL.FILE.NAME.OF.26C");
  // Stored as a negative int32_t; the ten digits expected below also show that the eight-character
  // column is a minimum width, not a cut.
  l.sessionId = static_cast<int32_t>(3000000000u);
  l.lineType = 'T';
  const std::vector<std::string> texts = FormatActiveLine(l, false);
  EXPECT_EQ(texts[0], "SIXTEENCHARSLONG");
  EXPECT_EQ(texts[4], "A.VIRTUAL.FILE.NAME.OF.26C");
  EXPECT_EQ(texts[3], "3000000000");
  // A length byte shorter than the field ends the text there.
  l.stationId[0] = 4;
  // Length 4 counts itself, so three characters remain and the padding fills the column up to 16.
  EXPECT_EQ(FormatActiveLine(l, false)[0], "SIX             ");
}

}  // namespace
}  // namespace zyn::gui::manager
