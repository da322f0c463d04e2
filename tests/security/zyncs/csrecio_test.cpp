// The record readers and writers of the conversion, and the recognition of
// the system's record files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "security/zyncs/csconv_int.h"
#include "tests/security/zyncs/cs_support.h"
#include "tests/support/case_name.h"
#include "tests/support/temp_dir.h"

namespace zyn::test {
namespace {

using cs::ReaderState;

// Runs the record readers and writers on real files in a temporary directory. read_all stores the
// content, calls the reader until it returns 0 or less and collects what each call delivered.
// write sends a buffer through the writer once and returns the bytes of the resulting file. Both
// compare the library's byte counter with the file size, so tests built on them check the
// accounting as well.
class Records : public ::testing::Test {
 protected:
  // Reads the whole file by the reader of format; each piece as a string.
  std::vector<std::string> read_all(const std::string& content, int format, uint32_t r, size_t cap = 32768,
                                    long* last = nullptr) {
    write_file(dir_.file("in"), content);
    FILE* fp = cs::openStream(dir_.file("in").c_str(), false);
    EXPECT_NE(fp, nullptr);
    std::vector<std::string> pieces;
    std::vector<uint8_t> buf;
    ReaderState st;
    uint64_t counter = 0;
    long n = 0;
    // A positive result is the number of bytes in buf, 0 is the end of the input and -1 an error.
    // buf and st live outside the loop because the reader may enlarge the buffer and keeps in st
    // what one call must pass on to the next.
    while ((n = cs::readConversionRecords(buf, cap, fp, &counter, format, r, st)) > 0)
      pieces.emplace_back(reinterpret_cast<char*>(buf.data()), static_cast<size_t>(n));
    if (last != nullptr) *last = n;
    // The counter counts bytes taken from the file, not the converted bytes handed out, so after a
    // clean end it equals the file size. After an error it is not checked.
    if (n == 0) {
      EXPECT_EQ(counter, content.size());
    }
    EXPECT_EQ(cs::closeStream(fp), 0);
    return pieces;
  }
  // Without rc the caller expects success, and the writer must report every input byte as
  // consumed. With rc the result is handed over unchecked, which tests of refused input need.
  std::string write(const std::string& records, int format, uint32_t r, long* rc = nullptr) {
    FILE* fp = cs::openStream(dir_.file("out").c_str(), true);
    EXPECT_NE(fp, nullptr);
    uint64_t counter = 0;
    const long n = cs::writeConversionRecords(reinterpret_cast<const uint8_t*>(records.data()), records.size(), fp,
                                              &counter, format, r);
    if (rc != nullptr) {
      *rc = n;
    } else {
      EXPECT_EQ(n, static_cast<long>(records.size()));
    }
    EXPECT_EQ(cs::closeStream(fp), 0);
    const std::string out = read_file(dir_.file("out"));
    // The writer's counter counts bytes put into the file, which differ from the input bytes it
    // returns once records are cut, padded or given other lengths.
    if (n >= 0) {
      EXPECT_EQ(counter, out.size());
    }
    return out;
  }
  TempDir dir_;
};

TEST_F(Records, PiecesOfRBecomeVariableRecords) {
  const std::string data(200, 'p');
  const auto pieces = read_all(data, CS_FF_FIXED_BINARY, 80);
  // 200 bytes in pieces of 80 make 80, 80 and 40. Each gets a four-byte length in front, so one
  // call delivers 84 + 84 + 44 = 212 bytes.
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_EQ(pieces[0], var(std::string(80, 'p')) + var(std::string(80, 'p')) + var(std::string(40, 'p')));
}

TEST_F(Records, PieceThatDoesNotFitWaitsForTheNextCall) {
  const std::string data(200, 'p');
  // With room for 100 bytes the first record takes 84 and the second would need 168, so it is kept
  // for the next call. The last two do not fit together either: 84 + 44 = 128.
  const auto pieces = read_all(data, CS_FF_VAR_BINARY, 80, 100);
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces[0], var(std::string(80, 'p')));
  EXPECT_EQ(pieces[2], var(std::string(40, 'p')));
}

TEST_F(Records, FixedRecordsCarryTheirLengthFirst) {
  // Room for two records of 4 behind the length in 12 bytes.
  const auto pieces = read_all("aaaabbbbcc", CS_FF_FIXED_MVS, 4, 12);
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0], le32(4) + "aaaabbbb");
  // The length in front is the record length 4, even though only two bytes are left. It describes
  // the format and not the size of this piece.
  EXPECT_EQ(pieces[1], le32(4) + "cc");
}

TEST_F(Records, SinixRecordsBecomeVariableRecords) {
  // A record in this format starts with a two-byte length, high byte first, that counts itself. An
  // empty record therefore has length 2 and must come through as an empty record, not as the end.
  const auto pieces = read_all(sinix("hello") + sinix("") + sinix("x"), CS_FF_VAR_SINIX, 0);
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_EQ(pieces[0], var("hello") + var("") + var("x"));
}

TEST_F(Records, RecordThatDoesNotFitStaysForTheNextCallOrGrowsAnEmptyBuffer) {
  const std::string big(50, 'B');
  // With room for 20 bytes, "ab" takes 6 and the big record needs 4 + 50 = 54, so it waits. It
  // would never fit in a later call either, so the buffer grows once it is empty. Without that the
  // reader could make no progress.
  const auto pieces = read_all(sinix("ab") + sinix(big) + sinix("c"), CS_FF_FIXED_SINIX, 0, 20);
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces[0], var("ab"));
  EXPECT_EQ(pieces[1], var(big));  // alone in a buffer grown for it
  EXPECT_EQ(pieces[2], var("c"));
}

TEST_F(Records, RecordFileStopsAtTheEndMark) {
  const std::string content = var("one") + var("") + le32(0xFFFFFFFF) + var("after the end");
  long last = -2;
  write_file(dir_.file("in"), content);
  // The file is read here without read_all, which expects the counter to reach the file size at
  // the end. This file goes on after its mark.
  FILE* fp = cs::openStream(dir_.file("in").c_str(), false);
  ASSERT_NE(fp, nullptr);
  std::vector<uint8_t> buf;
  ReaderState st;
  uint64_t counter = 0;
  last = cs::readConversionRecords(buf, 32768, fp, &counter, CS_FF_VAR_ZYN, 0, st);
  // "one" takes 4 + 3 bytes and the empty record 4, together 11. The mark itself is not delivered.
  ASSERT_EQ(last, 11);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buf.data()), 11), var("one") + var(""));
  // A further call must still give 0, although bytes that look like a good record follow the mark.
  EXPECT_EQ(cs::readConversionRecords(buf, 32768, fp, &counter, CS_FF_VAR_ZYN, 0, st), 0);
  EXPECT_EQ(cs::closeStream(fp), 0);
}

struct BadCase {
  const char* name;
  std::string content;
  int format;
};

class BadRecords : public Records, public ::testing::WithParamInterface<BadCase> {};

TEST_P(BadRecords, AreReadErrors) {
  // last starts at 0, the value of a clean end, so only a reported error can make it -1.
  long last = 0;
  (void)read_all(GetParam().content, GetParam().format, 0, 32768, &last);
  EXPECT_EQ(last, -1);
}

// A sinix length counts its own two bytes, so 0 and 1 are impossible. 0x8001 is 32769, which
// leaves 32767 bytes of data, above the limit. In both formats a good record in front does not
// turn a cut length into an ordinary end of file.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadRecords,
    ::testing::Values(BadCase{"sinix length one", bytes({0, 1}) + "x", CS_FF_VAR_SINIX},
                      BadCase{"sinix length zero", bytes({0, 0}), CS_FF_VAR_SINIX},
                      BadCase{"sinix cut length", sinix("ok") + bytes({0}), CS_FF_VAR_SINIX},
                      BadCase{"sinix cut data", bytes({0, 10}) + "abc", CS_FF_FIXED_SINIX},
                      BadCase{"sinix record above the limit", bytes({0x80, 0x01}), CS_FF_VAR_SINIX},
                      BadCase{"record file cut length", var("ok") + bytes({1, 0}), CS_FF_VAR_ZYN},
                      BadCase{"record file cut data", le32(10) + "abc", CS_FF_FIXED_ZYN},
                      BadCase{"record file above the limit", le32(32761) + std::string(32761, 'x'), CS_FF_VAR_ZYN}),
    [](const auto& info) { return case_name(info.param.name); });

TEST_F(Records, LargestRecordIsRead) {
  // The counterpart to the cases above the limit: a record of exactly CS_MAX_RECORD bytes still
  // passes, and with its four-byte length it arrives in one piece.
  const std::string big(CS_MAX_RECORD, 'm');
  const auto pieces = read_all(var(big), CS_FF_VAR_ZYN, 0);
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_EQ(pieces[0], var(big));
}

TEST_F(Records, MvsTextGetsALineEndPerRecord) {
  const auto pieces = read_all("abcdefgh", CS_FF_FIXED_TEXT_MVS, 3);
  ASSERT_EQ(pieces.size(), 1u);
  // The line end follows each full record of 3. The incomplete "gh" at the end of the file gets
  // none.
  EXPECT_EQ(pieces[0], "abc\ndef\ngh");
}

// One call of the writer: the format, the record length r, the input buffer and the exact file
// expected. An r of 0 gives no length to cut or pad to.
struct WriteCase {
  const char* name;
  int format;
  uint32_t r;
  std::string in;
  std::string out;
};

class RecordWriter : public Records, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(RecordWriter, WritesTheRecordsOfItsFormat) {
  EXPECT_EQ(write(GetParam().in, GetParam().format, GetParam().r), GetParam().out);
}

// Binary records are filled with zeros and text with blanks. In text, r does not count the line
// end: with r 2, "abc", "d" and an empty line become "ab", "d " and two blanks, and each keeps its
// own LF or CRLF. The sinix length is taken after cutting or padding: "ab" padded to 4 gets 4 + 2
// = 6.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecordWriter,
    ::testing::Values(
        WriteCase{"unstructured as it stands", CS_FF_UNSTRUCTURED, 0, "a\r\nb", "a\r\nb"},
        WriteCase{"variable binary cut to r", CS_FF_VAR_BINARY, 3, var("abcdef") + var("xy"), "abcxy"},
        WriteCase{"variable binary without r", CS_FF_VAR_BINARY, 0, var("abcdef") + var(""), "abcdef"},
        WriteCase{"fixed binary pads with zeros", CS_FF_FIXED_BINARY, 10, var("abcd"), "abcd" + std::string(6, '\0')},
        WriteCase{"fixed binary cuts", CS_FF_FIXED_BINARY, 10, var("0123456789AB"), "0123456789"},
        WriteCase{"sinix counts its length", CS_FF_VAR_SINIX, 0, var("hello"), bytes({0, 7}) + "hello"},
        WriteCase{"sinix cut to r", CS_FF_VAR_SINIX, 2, var("hello"), bytes({0, 4}) + "he"},
        WriteCase{"fixed sinix pads", CS_FF_FIXED_SINIX, 4, var("ab"), bytes({0, 6}) + "ab" + std::string(2, '\0')},
        WriteCase{"fixed text pads with blanks", CS_FF_FIXED_TEXT_CRLF, 6, "abc\r\n", "abc   \r\n"},
        WriteCase{"fixed text keeps each line end", CS_FF_FIXED_TEXT_LF, 2, "abc\nd\r\n\n", "ab\nd \r\n  \n"},
        WriteCase{"mvs text", CS_FF_VAR_TEXT_MVS, 3, "a\nbcde\n", "a  \nbcd\n"}),
    [](const auto& info) { return case_name(info.param.name); });

TEST_F(Records, MalformedVariableBufferIsRefused) {
  long rc = 0;
  (void)write(le32(10) + "abc", CS_FF_VAR_BINARY, 0, &rc);
  // The length promises 10 bytes and only 3 follow. The writer must notice this before it reads
  // past the end of the buffer.
  EXPECT_EQ(rc, -1);
}

TEST_F(Records, MarkerOfARecordFile) {
  int format = -1;
  uint32_t len = 0;
  // The marker is 8 + 1 + 4 + 8 = 21 bytes: the eight-byte sign, a letter for the kind, the record
  // length with its low byte first, and the sign again. Records may follow directly.
  write_file(dir_.file("v"), std::string("}!7*#~{\n") + "V" + le32(512) + "}!7*#~{\n" + var("x"));
  EXPECT_EQ(cs::readRecordFileMarker(dir_.file("v").c_str(), &format, &len), 0);
  EXPECT_EQ(format, CS_FF_VARIABLE);
  EXPECT_EQ(len, 512u);
  write_file(dir_.file("f"), std::string("}!7*#~{\n") + "F" + le32(80) + "}!7*#~{\n");
  EXPECT_EQ(cs::readRecordFileMarker(dir_.file("f").c_str(), &format, &len), 0);
  EXPECT_EQ(format, CS_FF_FIXED);
  EXPECT_EQ(len, 80u);
  write_file(dir_.file("q"), std::string("}!7*#~{\n") + "Q" + le32(0) + "}!7*#~{\n");
  EXPECT_EQ(cs::readRecordFileMarker(dir_.file("q").c_str(), &format, &len), 0);
  // An unknown letter between two good signs still returns 0, and only the format of 0 shows it.
  // Callers have to look at both.
  EXPECT_EQ(format, 0);
  write_file(dir_.file("short"), "}!7*#~");
  // A file too short for the marker, one with other content and one that is missing all give -1,
  // so the result does not tell these cases apart.
  EXPECT_EQ(cs::readRecordFileMarker(dir_.file("short").c_str(), &format, &len), -1);
  write_file(dir_.file("other"), "plain text file\n");
  EXPECT_EQ(cs::readRecordFileMarker(dir_.file("other").c_str(), &format, &len), -1);
  EXPECT_EQ(cs::readRecordFileMarker(dir_.file("missing").c_str(), &format, &len), -1);
}

}  // namespace
}  // namespace zyn::test
