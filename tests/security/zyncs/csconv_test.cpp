// The code conversion unit: the buffer converters with the stream's edge
// cases, file round trips for every row of the format map with and without a
// code table, code tables, failures that leave no output, the stop request,
// and a conversion after a failed one.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "security/zyncs/zyncs_int.h"
#include "tests/security/zyncs/cs_support.h"
#include "tests/support/case_name.h"
#include "tests/support/child.h"
#include "tests/support/faultfs.h"
#include "tests/support/temp_dir.h"

namespace zyn::test {
namespace {

// The marker is 8 bytes with its line feed, so record_file gives 8 + 1 + 4 + 8 = 21 bytes in front
// of the records: marker, letter, little-endian record length, marker. The file size expected in
// RecordFileIsReadAsItsMarkerSays depends on that sum.
const std::string kMarker = "}!7*#~{\n";
std::string record_file(char letter, uint32_t len) { return kMarker + letter + le32(len) + kMarker; }

// The fixed seed gives the same bytes on each run, so an expected value can be built from the same
// constant as the input. The cast keeps the low 8 bits of each number drawn.
std::string random_bytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

// A bijective code table and its inverse.
std::vector<uint8_t> table_of(int mul, int add) {
  // The map is a permutation of the byte values just when mul is odd, as with the 1 and 7 used
  // here. With mul 2, both 0 and 128 would map to add, and inverse() could not undo the table. For
  // mul 7 and add 3, 'a' (97) gives 682, whose low byte is 0xAA.
  std::vector<uint8_t> t(256);
  for (int i = 0; i < 256; ++i) t[static_cast<size_t>(i)] = static_cast<uint8_t>((i * mul + add) & 0xFF);
  return t;
}
// This needs a permutation: a value that occurs twice in t would keep the later index, and a value
// that does not occur would stay 0.
std::vector<uint8_t> inverse(const std::vector<uint8_t>& t) {
  std::vector<uint8_t> inv(256);
  for (int i = 0; i < 256; ++i) inv[t[static_cast<size_t>(i)]] = static_cast<uint8_t>(i);
  return inv;
}

// ---- To the stream, one buffer ---------------------------------------------------

struct ToUni {
  CsError rc;
  std::string out;
  uint32_t maxRec = 0;
  uint32_t count = 0;
};

// The length goes in as the capacity of the output and comes back as the number of bytes written,
// so a small cap provokes the error for lack of room. A failed call is returned like a successful
// one, and the caller must look at rc first.
ToUni to_uni(const std::string& in, int kind, bool last, uint32_t cap = 70000, const uint8_t* table = nullptr) {
  ToUni r;
  std::vector<uint8_t> out(cap);
  uint32_t len = cap;
  r.rc = convertBufferToUNI(reinterpret_cast<const uint8_t*>(in.data()), static_cast<uint32_t>(in.size()),
                            out.data(), &len, kind, &r.maxRec, &r.count, table, last ? 1 : 0);
  r.out.assign(reinterpret_cast<char*>(out.data()), len);
  return r;
}

// The field last tells the converter whether more input follows, which decides if an unfinished
// line or fixed record gets its end. The field count is the number of records reported and maxRec
// the longest of them.
struct ToUniCase {
  const char* name;
  int kind;
  std::string in;
  bool last;
  std::string out;
  uint32_t count;
  uint32_t maxRec;
};

// A subrecord header keeps the data length in its low 7 bits and the end of the record in the bit
// 0x80, so 127 bytes is the most one header can describe. 0x82 is two bytes that end a record,
// 0x02 two bytes with more to come.
const std::string k127(127, 'x');

class BufferToUni : public ::testing::TestWithParam<ToUniCase> {};

// The assertion on rc stops the test before the outputs of a failed call are compared.
TEST_P(BufferToUni, GivesTheSubrecords) {
  const ToUniCase& c = GetParam();
  const ToUni r = to_uni(c.in, c.kind, c.last);
  ASSERT_EQ(r.rc.errClass, 0) << failure_text(r.rc);
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.count, c.count);
  EXPECT_EQ(r.maxRec, c.maxRec);
}

// A line of 300 characters is cut into 127 + 127 + 46, and only the last header has the end bit:
// 46 is 0x2E, with the bit 0xAE. Unstructured data is cut the same way but keeps 0x2E and reports
// no records. An unfinished piece still counts as a record, as "cd" does when the buffer is not
// the last, where the count is 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, BufferToUni,
    ::testing::Values(
        // CR LF is one end, the second LF an empty record, the last line ends with the buffer.
        ToUniCase{"text crlf lf and a last line", CS_CV_IN_TEXT, "ab\r\n\nc", true,
                  sub(0x82, "ab") + sub(0x80, "") + sub(0x81, "c"), 3, 2},
        ToUniCase{"text line of 127", CS_CV_IN_TEXT, k127 + "\n", true, sub(0x7F, k127) + sub(0x80, ""), 1, 127},
        ToUniCase{"text lone cr ends a record", CS_CV_IN_TEXT, "a\rb\n", false, sub(0x81, "a") + sub(0x81, "b"), 2, 1},
        ToUniCase{"text not the last buffer", CS_CV_IN_TEXT, "ab\ncd", false, sub(0x82, "ab") + sub(0x02, "cd"), 2, 2},
        ToUniCase{"text of 300 characters", CS_CV_IN_TEXT, std::string(300, 'y') + "\n", true,
                  sub(0x7F, std::string(127, 'y')) + sub(0x7F, std::string(127, 'y')) + sub(0xAE, std::string(46, 'y')),
                  1, 300},
        ToUniCase{"empty text", CS_CV_IN_TEXT, "", true, "", 0, 0},
        ToUniCase{"variable record of 127", CS_CV_IN_VAR, var(k127), true, sub(0xFF, k127), 1, 127},
        ToUniCase{"variable record of 128", CS_CV_IN_VAR, var(k127 + "z"), true, sub(0x7F, k127) + sub(0x81, "z"), 1, 128},
        ToUniCase{"empty variable records", CS_CV_IN_VAR, var("") + var("") + var("q"), false,
                  sub(0x80, "") + sub(0x80, "") + sub(0x81, "q"), 3, 1},
        ToUniCase{"fixed records", CS_CV_IN_FIX, le32(3) + "abcdefgh", false,
                  sub(0x83, "abc") + sub(0x83, "def") + sub(0x02, "gh"), 3, 3},
        ToUniCase{"fixed records last buffer", CS_CV_IN_FIX, le32(3) + "abcdefgh", true,
                  sub(0x83, "abc") + sub(0x83, "def") + sub(0x82, "gh"), 3, 3},
        ToUniCase{"unstructured has no record ends", CS_CV_IN_UNSTR, std::string(300, 'u'), true,
                  sub(0x7F, std::string(127, 'u')) + sub(0x7F, std::string(127, 'u')) + sub(0x2E, std::string(46, 'u')),
                  0, 0}),
    [](const auto& info) { return case_name(info.param.name); });

// 32,761 bytes and their 258 subrecord headers need 33,019 bytes, well below the default capacity
// of 70,000. The error therefore comes from the record limit and not from the output size, and one
// byte less passes.
TEST(BufferToUniErrors, RecordAboveTheLimitIsTooLong) {
  const ToUni r = to_uni(std::string(32761, 'l') + "\n", CS_CV_IN_TEXT, true);
  EXPECT_EQ(r.rc.errClass, CS_CLASS_CONVERSION);
  EXPECT_EQ(r.rc.errCode, CS_CONV_RECORD_TOO_LONG);
  const ToUni ok = to_uni(std::string(32760, 'l') + "\n", CS_CV_IN_TEXT, true);
  EXPECT_EQ(ok.rc.errClass, 0);
  EXPECT_EQ(ok.maxRec, 32760u);
}

// The capacity is part of each case, because only the first of them is meant to fail for lack of
// room.
struct ErrorCase {
  const char* name;
  int kind;
  std::string in;
  uint32_t cap;
  int code;
};

class BufferToUniError : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(BufferToUniError, IsAConversionError) {
  const ErrorCase& c = GetParam();
  const ToUni r = to_uni(c.in, c.kind, true, c.cap);
  EXPECT_EQ(r.rc.errClass, CS_CLASS_CONVERSION);
  EXPECT_EQ(r.rc.errCode, c.code);
}

// "abcdef" needs 7 bytes with its header, but 5 are offered. The length 10 has just 3 bytes behind
// it. In the cut case a complete record "ab" comes first and then 2 of the 4 bytes of the next
// length, so good records in front do not hide a broken tail.
INSTANTIATE_TEST_SUITE_P(
    Cases, BufferToUniError,
    ::testing::Values(ErrorCase{"output too small", CS_CV_IN_TEXT, "abcdef\n", 5, CS_CONV_OUTPUT_TOO_SMALL},
                      ErrorCase{"fixed length zero", CS_CV_IN_FIX, le32(0) + "abc", 100, CS_CONV_RECORD_LENGTH},
                      ErrorCase{"variable length past the end", CS_CV_IN_VAR, le32(10) + "abc", 100,
                                CS_CONV_DATA_LENGTH},
                      ErrorCase{"variable length cut", CS_CV_IN_VAR, var("ab") + bytes({1, 0}), 100,
                                CS_CONV_DATA_LENGTH},
                      ErrorCase{"fixed without length", CS_CV_IN_FIX, bytes({1, 0}), 100, CS_CONV_DATA_LENGTH},
                      ErrorCase{"unknown kind", 9, "abc", 100, CS_CONV_UNKNOWN_FORMAT}),
    [](const auto& info) { return case_name(info.param.name); });

// 'A' is 0x41 and becomes 0x61, while the header 0x82 would have become 0xA2. The line feed would
// map to 0x2A, so the single ended record also shows that line ends are looked for in the bytes
// before translation.
TEST(BufferToUniTable, TranslatesTheDataButNotTheHeaders) {
  const auto t = table_of(1, 0x20);  // every byte + 0x20
  const ToUni r = to_uni("AB\n", CS_CV_IN_TEXT, true, 100, t.data());
  ASSERT_EQ(r.rc.errClass, 0);
  EXPECT_EQ(r.out, sub(0x82, "ab"));
}

// ---- From the stream, one buffer ---------------------------------------------------

struct FromUni {
  CsError rc;
  std::string out;
  uint32_t consumed = 0;
  uint32_t unconsumed = 0;
};

// The pointer is static because the library owns the buffer and may hand out the same one again.
// The result is copied into r.out at once, since a later call can overwrite or replace the buffer.
// After an error the buffer is not read.
FromUni from_uni(const std::string& in, int kind, const uint8_t* table = nullptr) {
  static uint8_t* handed = nullptr;  // the buffer the library handed out last
  FromUni r;
  const auto* p = reinterpret_cast<const uint8_t*>(in.data());
  uint32_t len = static_cast<uint32_t>(in.size());
  uint32_t out_len = 0;
  r.rc = convertBufferFromUNI(&p, &len, &handed, &out_len, kind, 0, &r.unconsumed, table);
  if (r.rc.errClass == 0) r.out.assign(reinterpret_cast<char*>(handed), out_len);
  // The length goes in as the size of the input and comes back as the number of bytes consumed.
  r.consumed = len;
  return r;
}

// The field unconsumed counts stream bytes, headers included, that the converter leaves for the
// next call.
struct FromUniCase {
  const char* name;
  int kind;
  std::string in;
  std::string out;
  uint32_t unconsumed;
};

// Two ended records, "ab" and an empty one, and then 3 bytes of a record without its end. The open
// part takes 4 bytes of the stream, its header and "cde", which is the 4 that several cases expect
// as unconsumed.
const std::string kTwoRecords = sub(0x82, "ab") + sub(0x80, "") + sub(0x03, "cde");

class BufferFromUni : public ::testing::TestWithParam<FromUniCase> {};

TEST_P(BufferFromUni, GivesTheRecords) {
  const FromUniCase& c = GetParam();
  const FromUni r = from_uni(c.in, c.kind);
  ASSERT_EQ(r.rc.errClass, 0) << failure_text(r.rc);
  EXPECT_EQ(r.out, c.out);
  EXPECT_EQ(r.unconsumed, c.unconsumed);
  // No byte may be lost or counted twice between the two numbers: for kTwoRecords in the text
  // format, 4 consumed and 4 left make the 8 bytes of the input.
  EXPECT_EQ(r.consumed + r.unconsumed, c.in.size());
}

// The text and variable formats write whole records and leave an open one in the input; a variable
// record needs its full length in front before its data. The raw and unstructured formats pass
// open data on, so "cde" and a following "f" join to "cdef" with one line end. A subrecord cut by
// the buffer waits even in a raw format: header 0x05 with a single data byte leaves 2 bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, BufferFromUni,
    ::testing::Values(FromUniCase{"text lf keeps the unfinished record", CS_CV_OUT_TEXT_LF, kTwoRecords, "ab\n\n", 4},
                      FromUniCase{"text crlf", CS_CV_OUT_TEXT_CRLF, kTwoRecords, "ab\r\n\r\n", 4},
                      FromUniCase{"raw lf takes the unfinished data", CS_CV_OUT_TXT_RAW_LF, kTwoRecords, "ab\n\ncde", 0},
                      FromUniCase{"raw crlf", CS_CV_OUT_TXT_RAW_CRLF, kTwoRecords + sub(0x81, "f"),
                                  "ab\r\n\r\ncdef\r\n", 0},
                      FromUniCase{"variable records", CS_CV_OUT_VAR, kTwoRecords, var("ab") + var(""), 4},
                      FromUniCase{"unstructured", CS_CV_OUT_UNSTR, kTwoRecords, "abcde", 0},
                      FromUniCase{"a cut subrecord waits", CS_CV_OUT_TXT_RAW_LF, sub(0x81, "a") + bytes({0x05, 'x'}),
                                  "a\n", 2},
                      FromUniCase{"empty subrecord first", CS_CV_OUT_VAR, bytes({0x00}) + sub(0x81, "a"), var("a"), 0},
                      FromUniCase{"only an empty subrecord", CS_CV_OUT_TXT_RAW_LF, bytes({0x00}), "", 0},
                      FromUniCase{"long record across subrecords", CS_CV_OUT_VAR,
                                  sub(0x7F, k127) + sub(0x81, "z"), var(k127 + "z"), 0}),
    [](const auto& info) { return case_name(info.param.name); });

// When the buffer holds no complete record at all, the text format reports an error instead of an
// empty success, and all 4 bytes stay unconsumed. The caller can tell from this that the same
// buffer would never make progress.
TEST(BufferFromUniErrors, NoCompleteRecord) {
  const FromUni r = from_uni(sub(0x03, "abc"), CS_CV_OUT_TEXT_LF);
  EXPECT_EQ(r.rc.errClass, CS_CLASS_CONVERSION);
  EXPECT_EQ(r.rc.errCode, CS_CONV_CORRUPTED);
  EXPECT_EQ(r.unconsumed, 4u);
  std::string big;
  // The limit is passed within the 258th subrecord, as 258 times 127 is 32,766. The error is thus
  // about the length reached so far, not about a missing end.
  for (int i = 0; i < 260; ++i) big += sub(0x7F, k127);  // 33,020 data bytes, no end
  const FromUni t = from_uni(big, CS_CV_OUT_VAR);
  EXPECT_EQ(t.rc.errCode, CS_CONV_RECORD_TOO_LONG);
  const FromUni k = from_uni("x", 5);
  EXPECT_EQ(k.rc.errCode, CS_CONV_UNKNOWN_FORMAT);
}

// The table would turn the line feed 0x0A into 0x2A, so the line end must be added after the data
// has been translated.
TEST(BufferFromUniTable, TranslatesTheDataButNotTheLineEnds) {
  const auto t = table_of(1, 0x20);
  const FromUni r = from_uni(sub(0x82, "AB"), CS_CV_OUT_TEXT_LF, t.data());
  ASSERT_EQ(r.rc.errClass, 0);
  EXPECT_EQ(r.out, "ab\n");
}

TEST(BufferFromUniBuffer, HandsOutItsOwnAndReusesIt) {
  // Its one buffer: reused while large enough, replaced when a call needs more.
  uint8_t* out = nullptr;
  const std::string in = sub(0x83, "abc");
  const auto* p = reinterpret_cast<const uint8_t*>(in.data());
  // The 4 bytes are the header and "abc". The pointer p is not set back between the calls below,
  // so they rely on the converter leaving it at the start of the input.
  uint32_t len = 4, out_len = 0, left = 0;
  ASSERT_EQ(convertBufferFromUNI(&p, &len, &out, &out_len, CS_CV_OUT_TEXT_LF, 0, &left, nullptr).errClass, 0);
  ASSERT_NE(out, nullptr);
  uint8_t* first = out;
  // The previous call wrote the consumed count into len, so it is set to the size of the input
  // again before each call.
  len = 4;
  ASSERT_EQ(convertBufferFromUNI(&p, &len, &out, &out_len, CS_CV_OUT_TEXT_LF, 0, &left, nullptr).errClass, 0);
  EXPECT_EQ(out, first);  // large enough: kept
  // A buffer of the caller's is never written: the library hands back one of its own.
  uint8_t mine[2] = {0x55, 0x55};
  // A copy of the pointer is passed, because the call replaces what it points to. The array itself
  // stays reachable as mine and can be checked afterwards.
  uint8_t* theirs = mine;
  len = 4;
  ASSERT_EQ(convertBufferFromUNI(&p, &len, &theirs, &out_len, CS_CV_OUT_TEXT_LF, 0, &left, nullptr).errClass, 0);
  EXPECT_EQ(theirs, first);
  EXPECT_EQ(mine[0], 0x55);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(theirs), out_len), "abc\n");
  // A larger need replaces the library's buffer.
  std::string many;
  // Each subrecord is 128 bytes and gives 127 data bytes and a line feed, so 12,800 bytes go in
  // and 12,800 come out. The call may replace the buffer, so out and first must not be read after
  // it.
  for (int i = 0; i < 100; ++i) many += sub(0xFF, k127);
  p = reinterpret_cast<const uint8_t*>(many.data());
  len = static_cast<uint32_t>(many.size());
  ASSERT_EQ(convertBufferFromUNI(&p, &len, &theirs, &out_len, CS_CV_OUT_TEXT_LF, 0, &left, nullptr).errClass, 0);
  EXPECT_EQ(out_len, 100u * 128u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(theirs), 128), k127 + "\n");
}

// ---- Files --------------------------------------------------------------------

class FileConversion : public ::testing::Test {
 protected:
  // The stop request outlives a conversion, and initConversion clears it. Without this call, a
  // test that ends with the request set would make the conversions of the next test stop.
  void SetUp() override { (void)initConversion(); }  // always success
  std::string path(const std::string& name) const { return dir_.file(name); }
  // Each call overwrites "in" and "uni", so a test that converts twice must check the first result
  // before the second call. A null info leaves the record size to the library, and the table is
  // applied to the data on its way into the stream.
  CsError to(const std::string& content, int format, int variant, const CsFormatInfo* info = nullptr,
             const uint8_t* table = nullptr) {
    write_file(path("in"), content);
    return convertFileToUNI(path("in").c_str(), path("uni").c_str(), format, variant, info, table, nullptr);
  }
  // No format is passed, because the conversion back takes it from the header of the stream. The
  // variant alone chooses how the records are laid out in the local file.
  CsError back(int variant, const uint8_t* table = nullptr) {
    return convertFileFromUNI(path("uni").c_str(), path("back").c_str(), table, variant);
  }
  // The struct starts out zeroed. A header that can't be read is reported here by a non-fatal
  // check, so the test goes on.
  CsFileHeaderInfo header_of(const std::string& name) {
    CsFileHeaderInfo h{};
    uint16_t len = 0;
    EXPECT_EQ(readFileHeader(path(name).c_str(), &h, &len).errClass, 0);
    return h;
  }
  // The stream behind the header of the converted file.
  std::string stream() { return read_file(path("uni")).substr(CS_HEADER_V1_LENGTH); }
  // The framework builds a new fixture for each test, so the directory starts without outputs of
  // other tests. That is what lets a missing "uni" or "back" prove that this test's conversion
  // left nothing.
  TempDir dir_;
};

// One row of the format map: a local file, how it is named, and what the
// conversion back gives.
struct RowCase {
  // The same variant is used in both directions. The expected header format can differ from the
  // one asked for: format 1 with variant 1 is recorded as 15, and format 2 with variant 1 as 7.
  const char* name;
  int format;
  int variant;
  std::string in;
  std::string back;
  int header;  // the header's format
};

// Objects at namespace scope are initialized in the order they are defined in, and kRows copies
// these two strings. They have to stay above it, or it would be built from strings not yet
// constructed.
const std::string kSinixIn = sinix("abc") + sinix("") + sinix("defghijk");
// The 200 bytes are not a multiple of the default record size 80, so the fixed binary row comes
// back with 40 zero bytes added, 240 in all.
const std::string kBinary = random_bytes(200, 7);

// Text of many stream buffers, and what it converts back to.
std::string long_text(const char* end) {
  // With a line feed as the end this makes 58,890 bytes, more than one 32 KiB piece, so lines and
  // subrecords fall across piece boundaries.
  std::string s;
  for (int i = 0; i < 6000; ++i) s += "line " + std::to_string(i) + end;
  return s;
}

// Rows with fixed records come back padded to the record length: zeros for record files, SINIX and
// binary, spaces for text. In the fixed SINIX row the longest record is 8 bytes, so each length
// becomes 10, its own two bytes included. In the variable record file row variant 4 writes the
// data without lengths, so "abc", "" and "defgh" run together. Text comes back with CR LF whatever
// ends it had, and a last line without an end gets one.
const RowCase kRows[] = {
    {"fixed record file", 1, 4, record_file('F', 8) + var("abc") + var("defghijk") + var(""),
     "abc" + std::string(5, '\0') + "defghijk" + std::string(8, '\0'), 1},
    {"fixed sinix", 1, 3, kSinixIn,
     bytes({0, 10}) + "abc" + std::string(5, '\0') + bytes({0, 10}) + std::string(8, '\0') + bytes({0, 10}) + "defghijk",
     1},
    {"fixed binary", 1, 2, kBinary, kBinary + std::string(40, '\0'), 1},
    {"variable record file", 2, 4, record_file('V', 0) + var("abc") + var("") + var("defgh"), "abcdefgh", 2},
    {"variable sinix", 2, 3, kSinixIn, kSinixIn, 2},
    {"variable binary", 2, 2, kBinary, kBinary, 2},
    {"text crlf and lf", 4, 1, "line1\r\nline2\n\nline3", "line1\r\nline2\r\n\r\nline3\r\n", 4},
    {"text any variant", 4, 2, "x\ny\n", "x\r\ny\r\n", 4},
    {"fixed text", 1, 1, "ab\r\ncdef\nxyz", "ab  \r\ncdef\r\nxyz \r\n", 15},
    {"fixed text format", 15, 3, "ab\ncdef\n", "ab  \r\ncdef\r\n", 15},
    {"variable text", 2, 1, "ab\ncd", "ab\r\ncd\r\n", 7},
    {"variable text format", 7, 0, "ab\r\n\r\ncd\n", "ab\r\n\r\ncd\r\n", 7},
    {"unstructured", 3, 0, kBinary + "\r\n\n", kBinary + "\r\n\n", 3},
    {"long text", 4, 1, long_text("\n"), long_text("\r\n"), 4},
};

class FormatMapRow : public FileConversion,
                     public ::testing::WithParamInterface<std::tuple<RowCase, bool>> {};

// With a table, the way in uses t and the way back its inverse, so the result must equal that of
// the plain run. 'a' is 0xAA in the stream and inv[0xAA] is 0x61 again.
TEST_P(FormatMapRow, RoundTrips) {
  const RowCase& c = std::get<0>(GetParam());
  const bool with_table = std::get<1>(GetParam());
  const auto t = table_of(7, 3);
  const auto inv = inverse(t);
  const CsError rc = to(c.in, c.format, c.variant, nullptr, with_table ? t.data() : nullptr);
  ASSERT_EQ(rc.errClass, 0) << failure_text(rc);
  const CsFileHeaderInfo h = header_of("uni");
  EXPECT_EQ(h.fileFormat, c.header);
  // The converted size covers the whole file, header included, not just the subrecords.
  EXPECT_EQ(h.convertedSize, read_file(path("uni")).size());
  EXPECT_EQ(h.compression, 0);
  EXPECT_EQ(h.security, 0);
  const CsError rb = back(c.variant, with_table ? inv.data() : nullptr);
  ASSERT_EQ(rb.errClass, 0) << failure_text(rb);
  EXPECT_EQ(read_file(path("back")), c.back);
  EXPECT_EQ(read_file(path("in")), c.in);
}

// The suffix keeps the two runs of a row apart, as the framework requires unique test names within
// a suite.
INSTANTIATE_TEST_SUITE_P(Rows, FormatMapRow, ::testing::Combine(::testing::ValuesIn(kRows), ::testing::Bool()),
                         [](const auto& info) {
                           return case_name(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "WithCodeTable" : "Plain");
                         });

// 'a' and 'b' move up by one, while the header still reads 0x82. The line feed is recognized
// before the table could turn it into 0x0B.
TEST_F(FileConversion, CodeTableTranslatesTheStream) {
  const auto t = table_of(1, 1);
  ASSERT_EQ(to("ab\n", CS_FF_TEXT, CS_VAR_TEXT, nullptr, t.data()).errClass, 0);
  EXPECT_EQ(stream(), sub(0x82, "bc"));
}

TEST_F(FileConversion, HeaderCarriesTheSizes) {
  ASSERT_EQ(to("ab\ncdef\n", CS_FF_TEXT, CS_VAR_TEXT).errClass, 0);
  const CsFileHeaderInfo h = header_of("uni");
  EXPECT_EQ(h.fileSize, 8u);
  EXPECT_EQ(h.recordSize, 4u);  // the longest line
  // The header takes 55 bytes, "ab" 1 + 2 and "cdef" 1 + 4, which makes 63.
  EXPECT_EQ(h.convertedSize, 55u + 3u + 5u);
  ASSERT_EQ(to(std::string(200, 'f'), CS_FF_FIXED, CS_VAR_BINARY).errClass, 0);
  const CsFileHeaderInfo f = header_of("uni");
  EXPECT_EQ(f.recordSize, 80u);
  // Without format information the record size is 80, so 200 bytes make three records. The last
  // holds only 40 bytes, but the header counts it in full: 3 times 80 is 240.
  EXPECT_EQ(f.fileSize, 240u);  // record size times records
}

TEST_F(FileConversion, CallersFormatInfoAndExtendedVariant) {
  const CsFormatInfo info{0, 0, 0, 10, 0};
  ASSERT_EQ(to(std::string(25, 'r'), CS_FF_FIXED, CS_VAR_BINARY, &info).errClass, 0);
  EXPECT_EQ(header_of("uni").recordSize, 10u);
  // The caller's record size 10 takes the place of the default 80. 25 bytes become 10, 10 and 5,
  // and the last record is stored at its real length: padding is added only on the way back.
  EXPECT_EQ(stream(), sub(0x8A, std::string(10, 'r')) + sub(0x8A, std::string(10, 'r')) + sub(0x85, std::string(5, 'r')));
  write_file(path("in"), "ab\n");
  // The header checks below show where the values go: the third is the block size and the fourth
  // the record size. The array is used with CS_FF_EXTENDED added to the format, which the header
  // records as 0x80.
  const uint32_t ext[4] = {0, 0, 4096, 132};
  ASSERT_EQ(convertFileToUNI(path("in").c_str(), path("uni").c_str(), CS_FF_TEXT + CS_FF_EXTENDED, CS_VAR_TEXT,
                             nullptr, nullptr, ext)
                .errClass,
            0);
  const CsFileHeaderInfo h = header_of("uni");
  EXPECT_EQ(h.extFormat, 0x80);
  EXPECT_EQ(h.blockSize, 4096u);
  EXPECT_EQ(h.recordSize, 132u);  // not replaced by the longest line
}

TEST_F(FileConversion, VersionTwoHeader) {
  ASSERT_EQ(setLibzynCsVersion(2), 0);
  const CsError rc = to("ab\n", CS_FF_TEXT, CS_VAR_TEXT);
  // The version is a setting of the whole library, so it is set back before the result is checked.
  // A failed assertion on rc would leave the test at once and keep version 2 for the tests that
  // follow.
  ASSERT_EQ(setLibzynCsVersion(1), 0);
  ASSERT_EQ(rc.errClass, 0);
  EXPECT_EQ(read_file(path("uni")).substr(CS_HEADER_V2_LENGTH), sub(0x82, "ab"));
  const CsFileHeaderInfo h = header_of("uni");
  EXPECT_EQ(h.version, 2);
  // The 74 bytes are the version 2 header and the 3 bytes of the one subrecord. The conversion
  // back runs with the library at version 1 again, so the reader has to follow the version in the
  // file.
  EXPECT_EQ(h.convertedSize, 74u);
  ASSERT_EQ(back(CS_VAR_TEXT).errClass, 0);
  EXPECT_EQ(read_file(path("back")), "ab\r\n");
}

TEST_F(FileConversion, RecordFileIsReadAsItsMarkerSays) {
  // The caller asks for fixed records, but the letter V in the marker header wins: the stream is
  // marked variable, and 300 is taken over as the record size although both records have 3 bytes.
  // The file size 14 is twice a 4-byte length and 3 data bytes.
  ASSERT_EQ(to(record_file('V', 300) + var("one") + var("two"), CS_FF_FIXED, CS_VAR_RECORD_FILE).errClass, 0);
  const CsFileHeaderInfo h = header_of("uni");
  EXPECT_EQ(h.fileFormat, CS_FF_VARIABLE);
  EXPECT_EQ(h.recordSize, 300u);
  EXPECT_EQ(h.fileSize, 14u);  // the records without the 21 bytes of the marker header
  EXPECT_EQ(stream(), sub(0x83, "one") + sub(0x83, "two"));
}

// The same 127 bytes give two different streams. A variable record has its length in front, so its
// only header can carry the end bit. The text line fills a subrecord without it, and the end
// follows as an empty subrecord 0x80. A reader must accept both.
TEST_F(FileConversion, TextLineOf127AndVariableRecordOf127) {
  ASSERT_EQ(to(k127 + "\n", CS_FF_TEXT, CS_VAR_TEXT).errClass, 0);
  EXPECT_EQ(stream(), sub(0x7F, k127) + sub(0x80, ""));
  ASSERT_EQ(to(record_file('V', 0) + var(k127), CS_FF_VARIABLE, CS_VAR_RECORD_FILE).errClass, 0);
  EXPECT_EQ(stream(), sub(0xFF, k127));
}

TEST_F(FileConversion, LongestRecordsRoundTrip) {
  const std::string line(CS_MAX_RECORD, 'L');
  // Text is written back with CR LF, so the input uses CR LF too and can be compared byte for
  // byte.
  const std::string in = line + "\r\n" + "short\r\n" + line + "\r\n";
  ASSERT_EQ(to(in, CS_FF_TEXT, CS_VAR_TEXT).errClass, 0);
  ASSERT_EQ(back(CS_VAR_TEXT).errClass, 0);
  EXPECT_EQ(read_file(path("back")), in);
  ASSERT_EQ(to(sinix(line) + sinix("x") + sinix(line), CS_FF_VARIABLE, CS_VAR_SINIX).errClass, 0);
  ASSERT_EQ(back(CS_VAR_SINIX).errClass, 0);
  EXPECT_EQ(read_file(path("back")), sinix(line) + sinix("x") + sinix(line));
}

// Short lines whose last CR is the last byte of the first 32 KiB piece and
// its LF the first byte of the next; with the line ends it is given.
std::string cr_at_piece_end(const std::string& eol) {
  // With a one-byte line end the loop gives 4,095 times 8, which is 32,760 bytes, and the last
  // seven letters make 32,767. A CR appended to that has index 32,767, the last of the piece. The
  // call with CR LF builds only the expected output, where the position does not matter.
  std::string s;
  for (int i = 0; i < 4095; ++i) s += "abcdefg" + eol;
  return s + "abcdefg";
}

TEST_F(FileConversion, CrLfAcrossPiecesIsOneLineEnd) {
  const std::string in = cr_at_piece_end("\n") + "\r\nsecond\n";
  // This guards the arithmetic of cr_at_piece_end: if the CR moved, the test would still pass but
  // no longer cover the boundary.
  ASSERT_EQ(in[32767], '\r');
  ASSERT_EQ(to(in, CS_FF_TEXT, CS_VAR_TEXT).errClass, 0);
  ASSERT_EQ(back(CS_VAR_TEXT).errClass, 0);
  // Had the LF at the start of the next piece been taken as an end of its own, an empty line would
  // stand before "second".
  EXPECT_EQ(read_file(path("back")), cr_at_piece_end("\r\n") + "\r\nsecond\r\n");
}

// The line is longer than a 32 KiB piece, so its length must be carried from one piece to the next
// for the limit to be noticed. The line of 32,761 in the next test fits into one piece with its
// line feed.
TEST_F(FileConversion, LineLongerThanTheLimitAcrossPiecesIsRefused) {
  const CsError rc = to(std::string(40000, 'w') + "\n", CS_FF_TEXT, CS_VAR_TEXT);
  EXPECT_EQ(rc.errClass, CS_CLASS_CONVERSION);
  EXPECT_EQ(rc.errCode, CS_CONV_RECORD_TOO_LONG);
  EXPECT_FALSE(file_exists(path("uni")));
}

TEST_F(FileConversion, TextLineOf32761IsTooLong) {
  const CsError rc = to(std::string(32761, 't') + "\n", CS_FF_TEXT, CS_VAR_TEXT);
  EXPECT_EQ(rc.errCode, CS_CONV_RECORD_TOO_LONG);
  EXPECT_FALSE(file_exists(path("uni")));
}

// The 10 in info is stored as the record size, although the one record has just 4 bytes. Once the
// header says fixed, the writer must fill the record up: 4 data bytes and 6 zeros.
TEST_F(FileConversion, BackToFixedBinaryPadsWithZeros) {
  const CsFormatInfo info{0, 0, 0, 10, 0};
  ASSERT_EQ(to(sinix("abcd"), CS_FF_VARIABLE, CS_VAR_SINIX, &info).errClass, 0);
  // The stream says fixed with record size 10: patch the format byte.
  FILE* fp = std::fopen(path("uni").c_str(), "r+b");
  ASSERT_NE(fp, nullptr);
  // The format is stored at offset 27 of the header, so one byte changes how the records are
  // written back while the subrecords stay as they are.
  ASSERT_EQ(std::fseek(fp, 27, SEEK_SET), 0);
  ASSERT_EQ(std::fputc(CS_FF_FIXED, fp), CS_FF_FIXED);
  ASSERT_EQ(std::fclose(fp), 0);
  ASSERT_EQ(back(CS_VAR_BINARY).errClass, 0);
  EXPECT_EQ(read_file(path("back")), "abcd" + std::string(6, '\0'));
}

TEST_F(FileConversion, StreamEndingInsideARecordIsCorruptAndLeavesNoOutput) {
  // The two complete records come first, so the writer has good data before it meets the broken
  // tail. The output must be gone all the same. The string uni keeps the intact stream for the
  // second case.
  ASSERT_EQ(to(sinix("abc") + sinix("def"), CS_FF_VARIABLE, CS_VAR_SINIX).errClass, 0);
  const std::string uni = read_file(path("uni"));
  // Header 0x02 lacks the end bit, so the file ends with a record still open although its last
  // subrecord is complete.
  write_file(path("uni"), uni + sub(0x02, "xy"));
  const CsError cut = back(CS_VAR_SINIX);
  EXPECT_EQ(cut.errClass, CS_CLASS_CONVERSION);
  EXPECT_EQ(cut.errCode, CS_CONV_CORRUPTED);
  EXPECT_FALSE(file_exists(path("back")));
  write_file(path("uni"), uni + bytes({0x85, 'a'}));  // a subrecord cut by the end of the file
  EXPECT_EQ(back(CS_VAR_SINIX).errCode, CS_CONV_CORRUPTED);
  EXPECT_FALSE(file_exists(path("back")));
}

struct RefusalCase {
  const char* name;
  int format;
  int variant;
  int cls, code;
};

class FileConversionRefusal : public FileConversion, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(FileConversionRefusal, LeavesNoOutput) {
  const RefusalCase& c = GetParam();
  const CsError rc = to("some\ndata\n", c.format, c.variant);
  EXPECT_EQ(rc.errClass, c.cls);
  EXPECT_EQ(rc.errCode, c.code);
  EXPECT_FALSE(file_exists(path("uni")));
}

// Variant 4 without a marker fails in two ways: with format 0 as a conversion that is not
// implemented, with format 1 as an IO error with code 0x33. The input "some\ndata\n" is ordinary
// text, so it is the combination of format and variant that is refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileConversionRefusal,
    ::testing::Values(RefusalCase{"unknown format", 5, 1, CS_CLASS_CONVERSION, CS_CONV_UNKNOWN_FORMAT},
                      RefusalCase{"auto without marker", 0, 4, CS_CLASS_CONVERSION, CS_CONV_NOT_IMPLEMENTED},
                      RefusalCase{"fixed without variant", 1, 0, CS_CLASS_CONVERSION, CS_CONV_NOT_IMPLEMENTED},
                      RefusalCase{"fixed record file without marker", 1, 4, CS_CLASS_IO, 0x33}),
    [](const auto& info) { return case_name(info.param.name); });

TEST_F(FileConversion, BackRefusesBadHeaders) {
  // The steps below build on each other: a file without a header is a format error, and after that
  // a valid stream is made and single header bytes are changed. Each error code therefore belongs
  // to the one field just altered.
  write_file(path("uni"), "no header here");
  EXPECT_EQ(back(CS_VAR_TEXT).errClass, CS_CLASS_FORMAT);
  EXPECT_FALSE(file_exists(path("back")));
  ASSERT_EQ(to("abc\n", CS_FF_TEXT, CS_VAR_TEXT).errClass, 0);
  std::string uni = read_file(path("uni"));
  uni[27] = 5;  // not a header format of the map
  write_file(path("uni"), uni);
  EXPECT_EQ(back(CS_VAR_TEXT).errCode, CS_CONV_UNKNOWN_FORMAT);
  uni[27] = CS_FF_FIXED;
  // The record size is stored low byte first at offsets 30 and 31, so 0x01 and 0x80 read as
  // 0x8001.
  uni[30] = 0x01;
  uni[31] = 0x80;  // record size 32,769
  write_file(path("uni"), uni);
  EXPECT_EQ(back(CS_VAR_BINARY).errCode, CS_CONV_RECORD_LENGTH);
  uni[30] = uni[31] = 0;  // record size 0 for a fixed writer
  write_file(path("uni"), uni);
  EXPECT_EQ(back(CS_VAR_BINARY).errCode, CS_CONV_RECORD_LENGTH);
  // The header still has the record size 0, yet the error names the variant. The combination of
  // format and variant is thus judged before the record size.
  EXPECT_EQ(back(CS_VAR_ANY).errCode, CS_CONV_NOT_IMPLEMENTED);
  EXPECT_FALSE(file_exists(path("back")));
}

TEST_F(FileConversion, MissingInputIsAnOpenError) {
  const CsError rc = convertFileToUNI(path("missing").c_str(), path("uni").c_str(), CS_FF_TEXT, 1, nullptr, nullptr,
                                      nullptr);
  // The error code tells which file failed to open, 0x31 for the input and 0x41 for the output,
  // and sysError keeps the errno of the call.
  EXPECT_EQ(rc.errClass, CS_CLASS_IO);
  EXPECT_EQ(rc.errCode, 0x31);
  EXPECT_EQ(rc.sysError, ENOENT);
  write_file(path("in"), "x\n");
  const CsError out = convertFileToUNI(path("in").c_str(), path("no/such/dir").c_str(), CS_FF_TEXT, 1, nullptr,
                                       nullptr, nullptr);
  EXPECT_EQ(out.errCode, 0x41);
  EXPECT_EQ(convertFileFromUNI(path("missing").c_str(), path("back").c_str(), nullptr, 1).errCode, 0x31);
}

// ---- Code tables -----------------------------------------------------------------

std::string numbers(int n, int start = 0) {
  // The numbers are separated by spaces with a line feed after every sixteenth, so a table of 256
  // spans 16 lines and the reader has to accept both separators.
  std::string s;
  for (int i = 0; i < n; ++i) s += std::to_string(start + i) + (i % 16 == 15 ? "\n" : " ");
  return s;
}

TEST_F(FileConversion, CodeTableOf256NumbersIsRead) {
  write_file(path("t"), numbers(256, 256));  // low 8 bits: 0 .. 255
  uint8_t t[256] = {};
  ASSERT_EQ(readCodeTable(path("t").c_str(), t).errClass, 0);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(t[i], i);
}

struct TableCase {
  const char* name;
  std::string content;
  int code;
};

class CodeTableError : public FileConversion, public ::testing::WithParamInterface<TableCase> {};

TEST_P(CodeTableError, IsACodeTableError) {
  write_file(path("t"), GetParam().content);
  uint8_t t[256];
  // The fill value differs from the first number of the non-empty cases, which is 0. A reader that
  // stored numbers before it had checked the whole file would change the first entry.
  std::memset(t, 0xAA, sizeof t);
  const CsError rc = readCodeTable(path("t").c_str(), t);
  EXPECT_EQ(rc.errClass, CS_CLASS_IO);
  EXPECT_EQ(rc.errCode, GetParam().code);
  EXPECT_EQ(t[0], 0xAA);  // the table is left as it was
}

// The second case has 100 + 156 = 256 numbers, the right amount, so only the word can be the
// reason for the error. A short file, a stray word and an empty file share the code 0x63.
INSTANTIATE_TEST_SUITE_P(Cases, CodeTableError,
                         ::testing::Values(TableCase{"255 numbers", numbers(255), 0x63},
                                           TableCase{"a word among them", numbers(100) + " x " + numbers(156), 0x63},
                                           TableCase{"empty", "", 0x63}),
                         [](const auto& info) { return case_name(info.param.name); });

TEST_F(FileConversion, MissingCodeTableIsAnOpenError) {
  uint8_t t[256];
  const CsError rc = readCodeTable(path("missing").c_str(), t);
  EXPECT_EQ(rc.errCode, 0x61);
  EXPECT_EQ(rc.sysError, ENOENT);
}

// ---- Failures of the file calls ----------------------------------------------------

struct FaultCase {
  const char* name;
  FsOp op;
};

class ConversionFault : public FileConversion,
                        public ::testing::WithParamInterface<std::tuple<RowCase, FaultCase>> {};

// Fails the N-th call of one kind, N = 1, 2, ... until the conversion
// succeeds: every failure is an IO error, leaves no output and the input as
// it was.
TEST_P(ConversionFault, FailureLeavesNoOutputAndTheInputUnchanged) {
  // The first conversion runs without failures and gives the stream that later output is compared
  // with. It is also the input of the second direction.
  const RowCase& c = std::get<0>(GetParam());
  const FsOp op = std::get<1>(GetParam()).op;
  write_file(path("in"), c.in);
  ASSERT_EQ(convertFileToUNI(path("in").c_str(), path("uni").c_str(), c.format, c.variant, nullptr, nullptr, nullptr)
                .errClass,
            0);
  const std::string uni = read_file(path("uni"));
  for (int direction = 0; direction < 2; ++direction) {
    const std::string in = direction == 0 ? path("in") : path("uni");
    // The first direction writes to a file of its own, because "uni" must stay intact as the input
    // for the way back.
    const std::string out = direction == 0 ? path("out.uni") : path("back");
    const std::string before = read_file(in);
    int failures = 0;
    // If a conversion makes 3 reads, n = 1, 2 and 3 each fail one of them. With n = 4 the failure
    // is never reached, the conversion must succeed and the loop ends.
    for (long n = 1;; ++n) {
      // The bound turns a conversion whose calls never run out into a test failure instead of an
      // endless loop.
      ASSERT_LT(n, 200) << "the conversion never succeeded";
      CsError rc;
      {
        // The failing file calls last only for this block. The checks behind it read files
        // themselves and would otherwise be counted or made to fail.
        FaultFs fs;
        const int w = fs.fail(op, n, op == FsOp::kWrite ? ENOSPC : EIO);
        rc = direction == 0 ? convertFileToUNI(in.c_str(), out.c_str(), c.format, c.variant, nullptr, nullptr, nullptr)
                            : convertFileFromUNI(in.c_str(), out.c_str(), nullptr, c.variant);
        // No call failed, so the conversion has fewer than n calls of this kind and all of them
        // have been tried. This must be asked before rc is judged, as a success alone can also
        // mean that a failed call was harmless.
        if (fs.failed(w) == 0) {
          EXPECT_EQ(rc.errClass, 0) << failure_text(rc);
          break;
        }
      }
      EXPECT_EQ(read_file(in), before) << "call " << n;
      if (rc.errClass == 0) {
        // The failed call did not matter (the close of a file only probed).
        EXPECT_EQ(read_file(out), direction == 0 ? uni : c.back) << "call " << n;
        continue;
      }
      ++failures;
      EXPECT_EQ(rc.errClass, CS_CLASS_IO) << "call " << n << ": " << failure_text(rc);
      EXPECT_FALSE(file_exists(out)) << "call " << n;
    }
    // Without this check the test would pass even if the failures never reached the conversion,
    // for example because it made no call of this kind. The output read after it comes from the
    // last, undisturbed run.
    EXPECT_GT(failures, 0);
    EXPECT_EQ(read_file(out), direction == 0 ? uni : c.back);
  }
}

const FaultCase kFaults[] = {
    {"open", FsOp::kOpen}, {"read", FsOp::kRead}, {"write", FsOp::kWrite}, {"close", FsOp::kClose}};

INSTANTIATE_TEST_SUITE_P(Rows, ConversionFault,
                         ::testing::Combine(::testing::ValuesIn(kRows), ::testing::ValuesIn(kFaults)),
                         [](const auto& info) {
                           return case_name(std::get<0>(info.param).name) + case_name(std::get<1>(info.param).name);
                         });

// ---- The stop request ------------------------------------------------------------

TEST_F(FileConversion, StopRequestEndsTheConversion) {
  // Despite its name the call sets the stop request, and 0 is its return value in both uses here.
  // The conversion after it ends with CS_CONV_STOPPED and leaves no file.
  EXPECT_EQ(checkConversionStopRequest(), 0);
  const CsError rc = to("abc\n", CS_FF_TEXT, CS_VAR_TEXT);
  EXPECT_EQ(rc.errClass, CS_CLASS_CONVERSION);
  EXPECT_EQ(rc.errCode, CS_CONV_STOPPED);
  EXPECT_FALSE(file_exists(path("uni")));
  (void)initConversion();  // clears the request
  ASSERT_EQ(to("abc\n", CS_FF_TEXT, CS_VAR_TEXT).errClass, 0);
  // The request is set again after a successful conversion, so that the way back has a valid
  // stream and can fail only because of the stop.
  EXPECT_EQ(checkConversionStopRequest(), 0);
  EXPECT_EQ(back(CS_VAR_TEXT).errCode, CS_CONV_STOPPED);
  EXPECT_FALSE(file_exists(path("back")));
}

std::atomic<int> g_lines_until_stop{0};

int stop_after_lines(int, int32_t, const char*, int, const char*, int, int) {
  // fetch_sub returns the value before the subtraction, so a start value of 3 sets the request on
  // the third line. After that the counter goes on below zero and the condition is not met again.
  if (g_lines_until_stop.fetch_sub(1) == 1) (void)checkConversionStopRequest();  // returns 0
  return 0;
}

TEST_F(FileConversion, StopRequestDuringAConversionEndsItAtTheNextPiece) {
  // 200,000 bytes are more than six pieces of 32 KiB, so there is input left when the third
  // diagnostic line sets the request.
  const std::string in(200000, 's');
  write_file(path("in"), in);
  // The counter is set before the callback is installed. The conversion level must be above 0 as
  // well, since the callback runs only when a line is written, and without lines no stop would be
  // requested.
  g_lines_until_stop = 3;
  (void)setDiagCallback(stop_after_lines);  // always success
  (void)setConvDebugLevel(1);
  const CsError rc =
      convertFileToUNI(path("in").c_str(), path("uni").c_str(), CS_FF_UNSTRUCTURED, 0, nullptr, nullptr, nullptr);
  (void)setConvDebugLevel(0);
  (void)removeDiagCallback();
  EXPECT_EQ(rc.errCode, CS_CONV_STOPPED);
  EXPECT_FALSE(file_exists(path("uni")));
}

// ---- A conversion after a failed one -----------------------------------------------

// What a fresh process makes of the same conversion.
std::string fresh_output(const std::string& direction, const std::string& in, const std::string& out, int format,
                         int variant) {
  // A new process has none of the state that earlier conversions left in this one, so its output
  // can serve as the reference. The program name appears twice, as the path to start and as the
  // first argument.
  const pid_t pid = start_program(std::string(ZYN_BIN_DIR) + "/zyncs_convert",
                                  {"zyncs_convert", direction, in, out, std::to_string(format), std::to_string(variant)});
  EXPECT_EQ(wait_for(pid), 0);
  return read_file(out);
}

// The reads a successful conversion makes.
template <typename F>
long reads_of(F convert) {
  // The reads are only counted, not made to fail. The count is valid for a later run of the same
  // conversion on the same input, which is how the caller picks the read that is to fail.
  FaultFs fs;
  const int w = fs.watch(FsOp::kRead);
  EXPECT_EQ(convert().errClass, 0);
  return fs.done(w);
}

TEST_F(FileConversion, AfterAFailedConversionTheOutputIsThatOfAFreshProcess) {
  // SINIX records the reader holds back between pieces, and a CR that ends
  // a piece of text: state that a failure in the middle must not leave.
  std::string sin;
  // The records grow from 100 to 1,493 bytes, so with their lengths the file has 159,700 bytes.
  // That is nearly five pieces of 32 KiB, and records fall across the boundaries.
  for (int i = 0; i < 200; ++i) sin += sinix(std::string(static_cast<size_t>(100 + i * 7), char('a' + i % 26)));
  std::string text = cr_at_piece_end("\n") + "\r\n";
  // Line lengths run from 0 to 89 again and again, which puts empty lines and the piece boundaries
  // at changing positions.
  for (int i = 0; i < 3000; ++i) text += std::string(static_cast<size_t>(i % 90), 'b') + "\r\n";
  struct Run {
    std::string content;
    int format, variant;
  };
  for (const Run& run : {Run{sin, CS_FF_VARIABLE, CS_VAR_SINIX}, Run{text, CS_FF_TEXT, CS_VAR_TEXT}}) {
    write_file(path("in"), run.content);
    const std::string want = fresh_output("to", path("in"), path("fresh.uni"), run.format, run.variant);
    // An empty reference would match an empty result, so the comparison below would prove nothing.
    ASSERT_FALSE(want.empty());
    const long reads = reads_of([&] {
      return convertFileToUNI(path("in").c_str(), path("uni").c_str(), run.format, run.variant, nullptr, nullptr,
                              nullptr);
    });
    ASSERT_GT(reads, 3);
    {
      FaultFs fs;
      // Counting from the end puts the failure after several good reads, which the assertion on
      // the count guarantees. A failure at the first read would meet readers that hold nothing
      // yet.
      fs.fail(FsOp::kRead, reads - 1, EIO);  // late in the file, with state in the readers
      const CsError rc = convertFileToUNI(path("in").c_str(), path("uni").c_str(), run.format, run.variant, nullptr,
                                          nullptr, nullptr);
      ASSERT_EQ(rc.errClass, CS_CLASS_IO);
    }
    ASSERT_EQ(convertFileToUNI(path("in").c_str(), path("uni").c_str(), run.format, run.variant, nullptr, nullptr,
                               nullptr)
                  .errClass,
              0);
    // The retry in the same process must equal the output of the fresh one. A held-back record or
    // a remembered CR from the failed run would show up as extra or missing data.
    EXPECT_EQ(read_file(path("uni")), want);
    // The format is passed as 0, since the conversion back reads it from the stream.
    const std::string want_back = fresh_output("from", path("uni"), path("fresh.back"), 0, run.variant);
    const long back_reads = reads_of([&] { return back(run.variant); });
    ASSERT_GT(back_reads, 3);
    {
      FaultFs fs;
      fs.fail(FsOp::kRead, back_reads - 1, EIO);
      ASSERT_EQ(back(run.variant).errClass, CS_CLASS_IO);
    }
    ASSERT_EQ(back(run.variant).errClass, 0);
    EXPECT_EQ(read_file(path("back")), want_back);
  }
}

}  // namespace
}  // namespace zyn::test

namespace zyn::test {
namespace {

TEST_F(FileConversion, DiagnosticsFollowTheConversionLevel) {
  write_file(path("in"), "ab\n");
  {
    // At level 0 the start line must not appear. The capture removes its callback and sets the
    // level back to 0 at the closing brace, before the second one begins.
    DiagCapture capture(0);
    ASSERT_EQ(convertFileToUNI(path("in").c_str(), path("uni").c_str(), CS_FF_TEXT, CS_VAR_TEXT, nullptr, nullptr,
                               nullptr)
                  .errClass,
              0);
    EXPECT_FALSE(DiagCapture::has("*** start FileConvert (->UNI) ***"));
  }
  DiagCapture capture(15);
  ASSERT_EQ(convertFileToUNI(path("in").c_str(), path("uni").c_str(), CS_FF_TEXT, CS_VAR_TEXT, nullptr, nullptr,
                             nullptr)
                .errClass,
            0);
  for (const char* line : {"*** start FileConvert (->UNI) ***", "infile: ", "convert buffer...",
                           "subrecord (text):", "output data:", "*** end fileConvert ***"}) {
    bool seen = false;
    // Only the start of a line is compared, because lines such as "infile: " go on with text that
    // depends on the run. The position 0 makes rfind look at the beginning and nowhere else.
    for (const std::string& t : DiagCapture::texts()) seen = seen || t.rfind(line, 0) == 0;
    EXPECT_TRUE(seen) << line;
  }
  // These two lines are compared whole. The stream's header names the plain text format, while the
  // local file is named with its line end.
  EXPECT_TRUE(DiagCapture::has("header format: TEXT"));
  EXPECT_TRUE(DiagCapture::has("file format: TEXT CR/LF"));
}

}  // namespace
}  // namespace zyn::test

namespace zyn::test {
namespace {

struct NameCase {
  int format;
  const char* name;
};

// Codes outside the table, such as 23 and -1, give "unknown" instead of a null pointer, while
// 0xFFFE has the name "ERROR". The second loop holds the names of 0 to 22 to at most 24
// characters, so a longer new name fails here.
TEST(FormatString, NamesEveryCode) {
  const NameCase kNames[] = {{0, "AUTO"},
                             {1, "FIXED"},
                             {4, "TEXT"},
                             {6, "TEXT CR/LF"},
                             {9, "VARIABLE TEXT CR/LF"},
                             {12, "VARIABLE ZYN"},
                             {15, "FIXED TEXT"},
                             {17, "FIXED TEXT CR/LF"},
                             {22, "FIXED TEXT MVS"},
                             {0xFFFE, "ERROR"},
                             {23, "unknown"},
                             {-1, "unknown"}};
  for (const NameCase& c : kNames) EXPECT_STREQ(getFormatString(c.format), c.name) << c.format;
  for (int f = 0; f <= 22; ++f) EXPECT_LE(std::strlen(getFormatString(f)), 24u) << f;
}

TEST(ConversionUnit, InitAndFinalizeLogAboveLevelOne) {
  {
    // Level 1 is the highest that keeps both calls silent, and level 2 the lowest that logs them.
    // The second capture starts with an empty list, so it sees exactly its own two lines.
    DiagCapture capture(1);
    EXPECT_EQ(initConversion().errClass, 0);
    EXPECT_EQ(finalizeConversion().errClass, 0);
    EXPECT_TRUE(DiagCapture::lines().empty());
  }
  DiagCapture capture(2);
  EXPECT_EQ(initConversion().errClass, 0);
  EXPECT_EQ(finalizeConversion().errClass, 0);
  EXPECT_EQ(DiagCapture::texts(), (std::vector<std::string>{"Initialize Conversion-Unit", "Finalize Conversion-Unit"}));
}

TEST_F(FileConversion, CodeTableCloseFailureIsItsOwnError) {
  write_file(path("t"), numbers(256));
  uint8_t t[256];
  // The table is written before the failing calls are set up, so the first close counted is the
  // one made by readCodeTable.
  FaultFs fs;
  fs.fail(FsOp::kClose, 1, EIO);
  const CsError rc = readCodeTable(path("t").c_str(), t);
  EXPECT_EQ(rc.errClass, CS_CLASS_IO);
  // The content is valid and only the close fails, yet the call reports an error. The code differs
  // from that of a failed open, 0x61.
  EXPECT_EQ(rc.errCode, 0x62);
  // The close failure is taken away before the read failure is set, so the second error has a
  // single cause. A failed read gives 0x63, the same code as a malformed table.
  fs.disarm();
  fs.fail(FsOp::kRead, 1, EIO);
  EXPECT_EQ(readCodeTable(path("t").c_str(), t).errCode, 0x63);
}

}  // namespace
}  // namespace zyn::test
