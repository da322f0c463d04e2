// Tests of the job info read from the processed-file header of a received
// file: the global part (version text, format code and virtual-file-type
// letter, record size), the decompression and decryption parts as far as
// the header asks for them, and files without a header or with a damaged
// one, which leave the job record as it was.
#include "server/mon/monhdr.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "server/mon/hdr_bytes.h"
#include "tests/support/case_name.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace {

using zyn::montest::Header;
using zyn::montest::header_bytes;
using zyn::test::write_file;

// One row drives both sides of the test: header is turned into the bytes of the file, and the
// other fields are what the job record must show after reading them. The to-do fields hold 0 when
// the header asks for no such step.
struct HeaderCase {
  const char *name;
  Header header;
  const char *version_text;
  int format_code;
  char vft;
  int decompress;  // compression to-do
  int decrypt;     // encryption to-do
};

// The header values stand in the order version, two key ids, compression flag, security, format
// and record size. {2, 7, 8, 1, 3, 4, 0} thus asks for decompression (1) and for decryption by
// method 3, and its format 4 becomes JOB_FORMAT_T. Formats 7 and 15 share their format codes with
// 2 and 1 and differ only in the letter T.
const HeaderCase kHeaders[] = {
    {"Version2CompressedText", {2, 0, 0, 1, 0, 4, 80}, "  2", JOB_FORMAT_T, 'X', JOB_DECOMPRESS, 0},
    {"Version1Fixed", {1, 0, 0, 1, 0, 1, 128}, "  1", JOB_FORMAT_F, 'X', JOB_DECOMPRESS, 0},
    {"Variable", {2, 0, 0, 1, 0, 2, 300}, "  2", JOB_FORMAT_V, 'X', JOB_DECOMPRESS, 0},
    {"Unstructured", {2, 0, 0, 1, 0, 3, 0}, "  2", JOB_FORMAT_U, 'X', JOB_DECOMPRESS, 0},
    {"TextLf", {2, 0, 0, 1, 0, 5, 0}, "  2", JOB_FORMAT_T, 'X', JOB_DECOMPRESS, 0},
    {"TextCrLf", {2, 0, 0, 1, 0, 6, 0}, "  2", JOB_FORMAT_T, 'X', JOB_DECOMPRESS, 0},
    {"VariableTextIsVWithTypeT", {2, 0, 0, 1, 0, 7, 512}, "  2", JOB_FORMAT_V, 'T', JOB_DECOMPRESS, 0},
    {"FixedTextIsFWithTypeT", {2, 0, 0, 1, 0, 15, 80}, "  2", JOB_FORMAT_F, 'T', JOB_DECOMPRESS, 0},
    {"UnknownFormatIsInvalid", {2, 0, 0, 1, 0, 9, 0}, "  2", JOB_FORMAT_INVALID, 'X', JOB_DECOMPRESS, 0},
    {"EncryptedOnly", {2, 0x11223344, 0x55667788, 0, 3, 3, 0}, "  2", JOB_FORMAT_U, 'X', 0, JOB_DECRYPT},
    {"CompressedAndEncrypted", {2, 7, 8, 1, 3, 4, 0}, "  2", JOB_FORMAT_T, 'X', JOB_DECOMPRESS, JOB_DECRYPT},
    {"ConvertedOnly", {2, 0, 0, 0, 0, 4, 0}, "  2", JOB_FORMAT_T, 'X', 0, 0},
};

class HeaderJob : public ::testing::TestWithParam<HeaderCase> {
 protected:
  zyn::test::TempDir tmp_;
};

TEST_P(HeaderJob, FillsAFreshJobFromTheHeader) {
  const HeaderCase c = GetParam();
  const std::string file = tmp_.file("received.dat");
  write_file(file, header_bytes(c.header) + "payload behind the header");
  JobInfo job{};
  // The 0x5a pattern differs from every expected zero, so a to-do of 0 or an empty output name
  // shows that getHeaderInfo wrote the field and did not merely skip it.
  std::memset(&job, 0x5a, sizeof job);  // whatever the record held is replaced
  CsFileHeaderInfo read{};
  ASSERT_EQ(getHeaderInfo(file.c_str(), &job, &read), 0);
  EXPECT_STREQ(job.global.version, c.version_text);
  EXPECT_EQ(job.global.headerVersion, c.header.version);
  EXPECT_EQ(job.global.direction, JOB_NONE);
  EXPECT_EQ(job.global.valueFile, file);
  // The format is kept in a char; going through unsigned char keeps a code above 127 from turning
  // negative in the comparison with the int.
  EXPECT_EQ(static_cast<unsigned char>(job.global.format), c.format_code);
  EXPECT_EQ(job.global.vfType, c.vft);
  EXPECT_EQ(job.global.maxRecl, static_cast<int32_t>(c.header.record_size));
  EXPECT_EQ(job.compression.toDo, c.decompress);
  // The output name is empty even when decompression is asked for, because the header says what to
  // do and not where the result goes.
  EXPECT_EQ(job.compression.output[0], '\0');
  EXPECT_EQ(job.crypt.toDo, c.decrypt);
  // The key and method fields are only checked with a decryption to-do; for the other rows the
  // test makes no statement about them.
  if (c.decrypt != 0) {
    EXPECT_EQ(job.crypt.method, c.header.security);
    EXPECT_STREQ(job.crypt.ownPrivKey, "");
    EXPECT_STREQ(job.crypt.partnerPublicKey, "");
    EXPECT_STREQ(job.crypt.pki, "");
  }
  EXPECT_EQ(job.conversion.charConv, 0);  // the delivery decides the conversion
  // The key ids come back through the third argument and not in the job record. The encrypted rows
  // use two different values (7 and 8, for example), so a swap of the two would show.
  EXPECT_EQ(read.signKeyId, c.header.sign_key);
  EXPECT_EQ(read.encKeyId, c.header.enc_key);
}
INSTANTIATE_TEST_SUITE_P(Headers, HeaderJob, ::testing::ValuesIn(kHeaders), zyn::test::NamedCase{});

// The name is more than a label: the test body compares it to decide which file to write. A new
// row needs its own branch there, or it runs without a file, just as MissingFile does on purpose.
struct NoJobCase {
  const char *name;
  int result;
};
// The results part at the magic: a file that does not begin like a header has none, while one that
// does but cannot be read to its end has a bad one.
const NoJobCase kNoJob[] = {
    {"PlainText", IZ_NO_HEADER},
    {"EmptyFile", IZ_NO_HEADER},
    {"ShorterThanAnyHeader", IZ_NO_HEADER},
    {"MissingFile", IZ_NO_HEADER},
    {"MagicWithTruncatedHeader", IZ_BAD_HEADER},
    {"MagicWithLengthBelowTwelve", IZ_BAD_HEADER},
};
class HeaderNoJob : public ::testing::TestWithParam<NoJobCase> {
 protected:
  zyn::test::TempDir tmp_;
};

TEST_P(HeaderNoJob, LeavesTheRecordUntouched) {
  const NoJobCase c = GetParam();
  const std::string file = tmp_.file("received.dat");
  const std::string name = c.name;
  const std::string full = header_bytes(Header{});
  if (name == "PlainText") write_file(file, "just a line of text\nand another one\n");
  if (name == "EmptyFile") write_file(file, "");
  if (name == "ShorterThanAnyHeader") write_file(file, "ZYNF5");
  // Thirty bytes keep the magic but cut the header off before its end.
  if (name == "MagicWithTruncatedHeader") write_file(file, full.substr(0, 30));
  // The first two bytes hold the header length, low byte first, so 05 00 reads as 5. The explicit
  // count of 2 is needed because the string would otherwise end at the zero byte.
  if (name == "MagicWithLengthBelowTwelve") write_file(file, std::string("\x05\x00", 2) + full.substr(2));
  JobInfo job{};
  std::memset(&job, 0x33, sizeof job);
  JobInfo before = job;
  EXPECT_EQ(getHeader(file.c_str(), &job), c.result);
  EXPECT_EQ(std::memcmp(&job, &before, sizeof job), 0);
}
INSTANTIATE_TEST_SUITE_P(Files, HeaderNoJob, ::testing::ValuesIn(kNoJob), zyn::test::NamedCase{});

// Both JOB_FORMAT_INVALID and 0, which is no format code, give X, so a record that was only zeroed
// still has a printable letter.
TEST(HeaderFormat, LettersOfTheJobFormatCodes) {
  const struct {
    int code;
    char letter;
  } rows[] = {{JOB_FORMAT_T, 'T'}, {JOB_FORMAT_U, 'U'}, {JOB_FORMAT_F, 'F'},
              {JOB_FORMAT_V, 'V'}, {JOB_FORMAT_INVALID, 'X'}, {0, 'X'}};
  for (const auto &r : rows) EXPECT_EQ(job_format_letter(r.code), r.letter) << r.code;
}

}  // namespace
