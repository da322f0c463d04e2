// Result records and their texts, exit codes, the debug levels, the bounded
// formatter and the diagnostic line builders.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "security/zyncs/zyncs_int.h"
#include "tests/security/zyncs/cs_support.h"
#include "tests/support/case_name.h"

namespace zyn::test {
namespace {

// Builds a record for the tests below and checks on the way that createErrorCode returns the
// pointer it was given. EXPECT is used because an ASSERT macro cannot stand in a function that
// returns a value.
CsError err(int cls, int code, int sys = 0) {
  CsError e{};
  EXPECT_EQ(createErrorCode(&e, cls, code, sys), &e);
  return e;
}

// One input record and the whole line expected for it; sys is the errno value that the text shows.
struct MessageCase {
  const char* name;
  int cls, code, sys;
  const char* text;
};

// In class 3 the high four bits of the code pick the file and the low four the action, and just
// the action is printed: 0x44 gives 0x04, write, on the output-file, and 0x63 gives 0x03, read, on
// the codetable. The other classes print the full code, so 30 becomes 0x1E. A class without a name
// falls back to plain "Error".
const MessageCase kMessages[] = {
    {"success", 0, 0, 0, "Result (0x00, errno=0): no error"},
    {"output write with ENOSPC", 3, 0x44, 28, "IO-Error (0x04, errno=28): write file error (output-file)"},
    {"read of no known file", 3, 0x03, 0, "IO-Error (0x03, errno=0): read file error (unknown file)"},
    {"input open", 3, 0x31, 2, "IO-Error (0x01, errno=2): open file error (input-file)"},
    {"code table read", 3, 0x63, 0, "IO-Error (0x03, errno=0): read file error (codetable)"},
    {"io code without text", 3, 0x7F, 0, "IO-Error (0x0F, errno=0): unknown error (unknown file)"},
    {"class 9", 9, 1, 0, "Error (0x01, errno=0): unknown error"},
    {"conversion stopped", 6, 3, 0, "Conversion-Error (0x03, errno=0): conversion stopped"},
    {"header length", 7, 2, 0, "Format-Error (0x02, errno=0): wrong header length"},
    {"gz eof", 4, 30, 0, "GZ-Error (0x1E, errno=0): unexpected EOF"},
    {"csapi truncated to 8 bits", 5, 191, 0, "CSAPI-Error (0xBF, errno=0): Function/feature not available"},
    {"security key file", 1, 16, 0, "Security-Error (0x10, errno=0): the file is not a key file"},
    {"compression unknown code", 2, 9, 0, "Compression-Error (0x09, errno=0): unknown error"},
};

class ErrorMessage : public ::testing::TestWithParam<MessageCase> {};

TEST_P(ErrorMessage, GivesClassCodeErrnoAndText) {
  const MessageCase& c = GetParam();
  EXPECT_STREQ(createErrorMessage(err(c.cls, c.code, c.sys)), c.text);
}

// gtest takes only letters, digits and underscores in a parameter name and needs each name to be
// unique, so the readable names go through case_name.
INSTANTIATE_TEST_SUITE_P(Cases, ErrorMessage, ::testing::ValuesIn(kMessages),
                         [](const auto& info) { return case_name(info.param.name); });

// Class and code keep their low eight bits, 0x107 to 7 and 0x244 to 0x44, while the system error
// keeps its full value and sign. The size check holds the record at 8 bytes.
TEST(ErrorCode, CutsClassAndCodeToEightBits) {
  const CsError e = err(0x107, 0x244, -5);
  EXPECT_EQ(e.errClass, 7);
  EXPECT_EQ(e.errCode, 0x44);
  EXPECT_EQ(e.sysError, -5);
  EXPECT_EQ(sizeof(CsError), 8u);
}

struct ExitCase {
  const char* name;
  int cls, code;
  int exit;
};

// The open error shows the sum: 0x31 is 49, and 49 * 1000 + 3 gives 49003. The code is the part
// multiplied, so class 6 with code 3 gives 3006 and not 6003.
const ExitCase kExits[] = {
    {"success", 0, 0, 0},
    {"input open", 3, 0x31, 49003},
    {"conversion stopped", 6, 3, 3006},
    {"code 255", 5, 255, 255005},
};

class ExitCode : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ExitCode, IsCodeTimesThousandPlusClass) {
  EXPECT_EQ(createExitCode(err(GetParam().cls, GetParam().code)), GetParam().exit);
}

INSTANTIATE_TEST_SUITE_P(Cases, ExitCode, ::testing::ValuesIn(kExits),
                         [](const auto& info) { return case_name(info.param.name); });

// setDebugLevel sets all three units to the low eight bits of its argument, 0x105 to 5.
// getDebugLevel then reports the highest: 2 for the levels 2, 2 and 0, and 9 once the security
// unit is raised. The last call leaves every unit at 0 for later tests.
TEST(DebugLevel, EachUnitKeepsItsOwnAndTheHighestIsReported) {
  EXPECT_EQ(setDebugLevel(0x105), 5);
  EXPECT_EQ(getConvDebugLevel(), 5);
  EXPECT_EQ(getCompDebugLevel(), 5);
  EXPECT_EQ(getSecDebugLevel(), 5);
  EXPECT_EQ(setConvDebugLevel(2), 2);
  EXPECT_EQ(setCompDebugLevel(2), 2);
  EXPECT_EQ(setSecDebugLevel(0), 0);
  EXPECT_EQ(getDebugLevel(), 2);
  EXPECT_EQ(setSecDebugLevel(9), 9);
  EXPECT_EQ(getDebugLevel(), 9);
  EXPECT_EQ(setDebugLevel(0), 0);
  EXPECT_EQ(getDebugLevel(), 0);
}

TEST(DiagCallback, IsStoredReadBackAndRemoved) {
  CsDiagCallback cb = nullptr;
  {
    DiagCapture capture;
    EXPECT_EQ(getCurDiagCallback(&cb).errClass, 0);
    EXPECT_NE(cb, nullptr);
    EXPECT_EQ(printDiag("lcsfile", "hello"), 7);  // the callback's result
    ASSERT_EQ(DiagCapture::lines().size(), 1u);
    EXPECT_EQ(DiagCapture::lines()[0].unit, "lcsfile");
    EXPECT_EQ(DiagCapture::lines()[0].text, "hello");
  }
  EXPECT_EQ(getCurDiagCallback(&cb).errClass, 0);
  // cb still held the captured callback from the inner block, so this proves that the getter
  // stores a null when none is set. The end of that block destroyed the capture, which removed its
  // callback.
  EXPECT_EQ(cb, nullptr);
  EXPECT_EQ(printDiag("unknown", "nobody listens"), 0);
}

// ---- The formatter ------------------------------------------------------------

// Formats the compiler's format check would refuse go through a pointer.
int (*volatile unchecked)(char*, size_t, const char*, ...) = &cs_snprintf;

// Five bytes hold four characters and the terminator. Unlike the C library's snprintf, a cut
// returns -1 and not the length needed; "abcd" fits exactly and counts as no cut. A number may be
// cut between its digits, leaving 1234 of 123456.
TEST(Formatter, StopsAtTheSizeAndReportsACut) {
  char buf[5];
  EXPECT_EQ(cs_snprintf(buf, sizeof buf, "abcdef"), -1);
  EXPECT_STREQ(buf, "abcd");
  EXPECT_EQ(cs_snprintf(buf, sizeof buf, "abcd"), 4);
  EXPECT_STREQ(buf, "abcd");
  EXPECT_EQ(cs_snprintf(buf, sizeof buf, "%d", 123456), -1);
  EXPECT_STREQ(buf, "1234");
}

// Neither padding nor cutting applies to %s, so eleven characters pass through %5s whole and make
// 13 with the brackets. Callers cannot use a precision to bound a string; only the buffer size
// does. A null pointer prints as NULL.
TEST(Formatter, StringIgnoresWidthAndPrecision) {
  char buf[64];
  EXPECT_EQ(cs_snprintf(buf, sizeof buf, "%-17.17s|", "ab"), 3);
  EXPECT_STREQ(buf, "ab|");
  EXPECT_EQ(cs_snprintf(buf, sizeof buf, "[%5s]", "a long text"), 13);
  EXPECT_STREQ(buf, "[a long text]");
  const char* none = nullptr;
  EXPECT_EQ(unchecked(buf, sizeof buf, "%s", none), 4);
  EXPECT_STREQ(buf, "NULL");
}

TEST(Formatter, NumbersFollowTheirDirective) {
  char buf[64];
  EXPECT_EQ(cs_snprintf(buf, sizeof buf, "%d", 42), 2);
  EXPECT_STREQ(buf, "42");
  // The total is 5 + 1 + 5 + 1 + 2 + 1 + 2 = 17 characters, with padding and separators counted.
  EXPECT_EQ(cs_snprintf(buf, sizeof buf, "%-5d|%05u|%x|%2.2X", -3, 7u, 255u, 10u), 17);
  EXPECT_STREQ(buf, "-3   |00007|ff|0A");
  EXPECT_EQ(cs_snprintf(buf, sizeof buf, "%lu %ld", 4000000000ul, -1l), 13);
  EXPECT_STREQ(buf, "4000000000 -1");
  EXPECT_EQ(cs_snprintf(buf, sizeof buf, "%.3f", 1.5), 5);
  EXPECT_STREQ(buf, "1.500");
  EXPECT_EQ(cs_snprintf(buf, sizeof buf, "%c%%%c", 'a', 'b'), 3);
  EXPECT_STREQ(buf, "a%b");
}

// %n writes nothing itself, so the result is 5 for "abcde" while n gets the 3 characters written
// before it. Starting n at -1 makes the store visible.
TEST(Formatter, CountStoresTheCharactersSoFar) {
  char buf[32];
  int n = -1;
  EXPECT_EQ(cs_snprintf(buf, sizeof buf, "abc%nde", &n), 5);
  EXPECT_EQ(n, 3);
}

TEST(Formatter, EighteenCharacterDirectiveIsDropped) {
  char buf[32];
  // 18 characters of flags and digits before the letter: dropped with no
  // argument taken, and the rest of the format goes on as text.
  EXPECT_EQ(unchecked(buf, sizeof buf, "<%123456789012345678d>"), 3);
  EXPECT_STREQ(buf, "<d>");
  // 17 characters still format.
  EXPECT_EQ(unchecked(buf, sizeof buf, "<%-0000000000000002d>", 5), 4);
  // The minus sign wins over the zeros that follow it, so width 2 pads 5 with a space on the
  // right.
  EXPECT_STREQ(buf, "<5 >");
}

// A lone percent sign with no letter behind it is dropped and not counted.
TEST(Formatter, PercentAtTheEndEndsTheOutput) {
  char buf[16];
  EXPECT_EQ(unchecked(buf, sizeof buf, "ab%"), 2);
  EXPECT_STREQ(buf, "ab");
}

TEST(Formatter, SizeOneWritesOnlyTheTerminator) {
  // The buffer starts with 'x' so that the check below sees the terminator really written.
  char buf[1] = {'x'};
  EXPECT_EQ(cs_snprintf(buf, sizeof buf, "a"), -1);
  EXPECT_EQ(buf[0], '\0');
}

// ---- Line builders --------------------------------------------------------------

TEST(LineBuilders, EmptyTextSendsNothing) {
  DiagCapture capture;
  // With a capture in place a sent line would return 7, so the 0 comes from the empty text.
  EXPECT_EQ(printDiag("unknown", ""), 0);
  EXPECT_TRUE(DiagCapture::lines().empty());
}

// The 7 is the capture callback's result, which each builder hands back, even for a line that was
// cut.
TEST(LineBuilders, FormatLabelAndValue) {
  DiagCapture capture;
  EXPECT_EQ(printDiagVal("unknown", "version:", 2), 7);
  EXPECT_EQ(cs::printDiagVal64("unknown", "file size:", 3000000000LL), 7);
  EXPECT_EQ(cs::printDiagHex("unknown", "id:", 0xBEEF), 7);
  EXPECT_EQ(cs::printDiagText("unknown", "infile:", "/tmp/a"), 7);
  EXPECT_EQ(cs::printDiagParam("unknown", 3, 17), 7);
  // A label longer than the 30 bytes of a value line is cut with it.
  EXPECT_EQ(printDiagVal("unknown", "a label of thirty-two characters", 5), 7);
  // printDiagVal pads its number on the right to ten columns, and printDiagHex pads on the left to
  // eight. The long label keeps 29 characters plus the terminator and loses its value.
  const std::vector<std::string> want = {
      "version: 2         ",
      "file size: 3000000000",
      "id:     beef",
      "infile: /tmp/a",
      "parameter 3 = 17",
      "a label of thirty-two charact",
  };
  EXPECT_EQ(DiagCapture::texts(), want);
}

TEST(LineBuilders, HexDumpShowsOffsetsBytesAndCharacters) {
  DiagCapture capture;
  std::string data = "ABCDEFGHIJKLMNOP";
  data += bytes({0x01, 'z'});
  (void)cs::printDiagDump(data.data(), static_cast<uint32_t>(data.size()), false);
  const auto texts = DiagCapture::texts();
  ASSERT_EQ(texts.size(), 3u);
  // The address differs between runs, so only the text before it is compared. The size is printed
  // in decimal: 18 bytes give 00000018.
  EXPECT_EQ(texts[0].rfind("HEX-DUMP (ADDR: 0x", 0), 0u);
  EXPECT_NE(texts[0].find(", SIZE: 00000018)"), std::string::npos);
  EXPECT_EQ(texts[1], "0x00000000: 41 42 43 44 45 46 47 48 49 4A 4B 4C 4D 4E 4F 50  ABCDEFGHIJKLMNOP");
  // The second row holds two bytes, and each of the 14 missing ones is filled with three spaces to
  // keep the character column in line. The unprintable 0x01 shows as a dot.
  EXPECT_EQ(texts[2], "0x00000010: 01 7A " + std::string(14 * 3, ' ') + " .z");
  for (const DiagLine& l : DiagCapture::lines()) EXPECT_EQ(l.unit, "");
}

// Three zeros are dropped, so the size falls from 4 to 1 and the offsets start again at 0 with the
// first byte shown.
TEST(LineBuilders, HexDumpSkipsLeadingZerosOnRequest) {
  DiagCapture capture;
  const std::string data = bytes({0, 0, 0, 0x41});
  (void)cs::printDiagDump(data.data(), 4, true);
  const auto texts = DiagCapture::texts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_NE(texts[0].find("SIZE: 00000001"), std::string::npos);
  EXPECT_EQ(texts[1].substr(0, 15), "0x00000000: 41 ");
}

TEST(LineBuilders, WithoutCallbackNothingIsBuilt) {
  EXPECT_EQ(cs::printDiagVal64("unknown", "x", 1), 0);
  EXPECT_EQ(cs::printDiagText("unknown", "x", "y"), 0);
  EXPECT_EQ(cs::printDiagDump("abc", 3, false), 0);
}

TEST(LineBuilders, KeepTheCallersErrno) {
  DiagCapture capture;
  // errno is set after the capture is built, so nothing but printDiag can change it before the
  // check.
  errno = ENOSPC;
  (void)printDiag("unknown", "a line");
  EXPECT_EQ(errno, ENOSPC);
}

// The time itself varies, so only the fixed start and the five characters at the end are compared.
TEST(ElapsedTime, TextCarriesSeconds) {
  const std::string text = cs::elapsedTimeText(cs::clockMs());
  EXPECT_EQ(text.rfind("time used: ", 0), 0u);
  EXPECT_EQ(text.substr(text.size() - 5), " sec.");
}

}  // namespace
}  // namespace zyn::test
