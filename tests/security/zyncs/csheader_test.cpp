// The processed-file header: the layouts of both versions byte for byte,
// the readers of files and buffers, copies, skips and patches.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "security/zyncs/zyncs_int.h"
#include "tests/security/zyncs/cs_support.h"
#include "tests/support/case_name.h"
#include "tests/support/faultfs.h"
#include "tests/support/temp_dir.h"

namespace zyn::test {
namespace {

// These ten bytes follow the two-byte length field, so the fixed start of a header is 12 bytes
// long.
const std::string kMagic = bytes({0x5A, 0x59, 0x4E, 0x46, 0x35, 0xF7, 0xB6, 0xF3, 0x16, 0x45});

// Sets the header version for one test and puts 1 back.
class Version {
 public:
  // The version is shared by all tests in the process. Restoring it in the destructor also covers
  // a test that leaves early through a failed ASSERT.
  explicit Version(int v) { EXPECT_EQ(setLibzynCsVersion(v), 0); }
  ~Version() { EXPECT_EQ(setLibzynCsVersion(1), 0); }
};

// Returns the header as a string of exactly the length that createFileHeader reports. The length
// is passed to the constructor because the header contains zero bytes, at which a plain C string
// would end.
std::string header(int version, int comp, int sec, const CsFormatInfo* info) {
  uint8_t buf[CS_HEADER_MAX_LENGTH];
  const int len = cs::createFileHeader(buf, version, comp, sec, info);
  return std::string(reinterpret_cast<char*>(buf), static_cast<size_t>(len));
}

TEST(FileHeader, VersionOneIsTheWorkedLayout) {
  // The initializer gives format, extended format, block size, record size and file size. The
  // header stores the record size before the block size, so 80 (0x50) stands at offset 30 and the
  // block size at 34.
  const CsFormatInfo info{2, 0, 0, 80, 1000};
  // Behind the version byte at 12 come six groups, each opened by a length byte that counts
  // itself. They start at 13, 22, 25, 26, 29 and 42 with lengths 9, 3, 1, 3, 13 and 13; 13 bytes
  // before them plus 42 in the groups make 55. Numbers are stored low byte first, so 1000 is E8
  // 03.
  const std::string want = bytes({0x37, 0x00}) + kMagic + bytes({0x01, 0x09}) + std::string(8, '\0') +
                           bytes({0x03, 0x00, 0x00, 0x01, 0x03, 0x02, 0x00, 0x0D}) +
                           bytes({0x50, 0, 0, 0, 0, 0, 0, 0, 0xE8, 0x03, 0, 0, 0x0D}) + std::string(12, '\0');
  ASSERT_EQ(want.size(), 55u);
  EXPECT_EQ(header(1, 0, 0, &info), want);
}

// Two groups grow against version 1. The fifth has 1 + 4 + 4 + 8 = 17 bytes with the file size at
// 38, and the sixth has 1 + 3 * 8 = 25 bytes from 46, which ends the header at 71. The buffer
// reader must then give back every value put in.
TEST(FileHeader, VersionTwoCarriesSixtyFourBitSizes) {
  Version v(2);
  const CsFormatInfo info{1, 0x80, 512, 80, 4000000000u};
  const std::string h = header(2, 3, 4, &info);
  ASSERT_EQ(h.size(), 71u);
  EXPECT_EQ(h.substr(0, 2), bytes({71, 0}));
  EXPECT_EQ(h[12], 2);
  EXPECT_EQ(h.substr(22, 3), bytes({3, 3, 4}));
  EXPECT_EQ(h.substr(26, 3), bytes({3, 1, 0x80}));
  EXPECT_EQ(h[29], 17);
  // 4000000000 is 0xEE6B2800, stored low byte first in eight bytes.
  EXPECT_EQ(h.substr(38, 8), bytes({0x00, 0x28, 0x6B, 0xEE, 0, 0, 0, 0}));
  EXPECT_EQ(h[46], 25);
  CsFileHeaderInfo got{};
  uint32_t len = 0;
  ASSERT_EQ(getFileHeaderFromBuffer(reinterpret_cast<const uint8_t*>(h.data()), 71, &len, &got).errClass, 0);
  EXPECT_EQ(len, 71u);
  EXPECT_EQ(got.valid, 1);
  EXPECT_EQ(got.version, 2);
  EXPECT_EQ(got.compression, 3);
  EXPECT_EQ(got.security, 4);
  EXPECT_EQ(got.fileFormat, 1);
  EXPECT_EQ(got.extFormat, 0x80);
  EXPECT_EQ(got.recordSize, 80u);
  EXPECT_EQ(got.blockSize, 512u);
  EXPECT_EQ(got.fileSize, 4000000000u);
}

// Offsets 27 and 30 lie just behind the length bytes of their groups, so the checks cover the two
// format bytes and the twelve bytes of record, block and file size.
TEST(FileHeader, NoFormatInfoLeavesTheFieldsZero) {
  const std::string h = header(1, 0, 0, nullptr);
  EXPECT_EQ(h.substr(27, 2), bytes({0, 0}));
  EXPECT_EQ(h.substr(30, 12), std::string(12, '\0'));
}

TEST(FileHeader, CreationSendsItsLines) {
  DiagCapture capture(10);
  (void)header(1, 0, 0, nullptr);
  // A value line holds 29 characters: the long label is cut.
  EXPECT_TRUE(DiagCapture::has("createFileHeader cur header v"));
  // This label fits: 13 characters, a space and the number padded to ten columns make 24.
  EXPECT_TRUE(DiagCapture::has("header01 size 55        "));
}

// A refused version returns -1 and leaves the current one in force, whether that is 1 or 2. Values
// on both sides of the accepted range are tried.
TEST(FileHeader, VersionThreeIsRefused) {
  EXPECT_EQ(setLibzynCsVersion(3), -1);
  EXPECT_EQ(cs::headerVersion(), 1);
  {
    Version v(2);
    EXPECT_EQ(setLibzynCsVersion(0), -1);
    EXPECT_EQ(cs::headerVersion(), 2);
    EXPECT_EQ(cs::getLibzynCsVersion(), 2);
  }
  EXPECT_EQ(cs::headerVersion(), 1);
}

// gtest builds a new fixture object, and with it a new TempDir, for each test, so the tests can
// all use short names such as "h".
class FileHeaderFile : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return dir_.file(name); }
  TempDir dir_;
};

TEST_F(FileHeaderFile, SizeAboveFourGigabytesRoundTripsInVersionTwo) {
  Version v(2);
  const CsFormatInfo info{3, 0, 0, 0, 0};
  FILE* fp = cs::openStream(path("h").c_str(), true);
  ASSERT_NE(fp, nullptr);
  ASSERT_EQ(cs::writeFileHeader(fp, 0, 0, &info), 71);
  // Data is written before and after the patches to show that a patch puts the stream back where
  // it was; otherwise "more" would not follow "data".
  ASSERT_EQ(fwriten("data", 4, fp), 4u);
  ASSERT_EQ(cs::patchFileHeader(fp, CS_HF_CONVERTED_SIZE, 3000000000ull).errClass, 0);
  ASSERT_EQ(cs::patchFileHeader(fp, CS_HF_FILE_SIZE, 6000000000ull).errClass, 0);
  ASSERT_EQ(fwriten("more", 4, fp), 4u);  // the patch left the stream at its end
  ASSERT_EQ(cs::closeStream(fp), 0);
  const std::string bytes_on_disk = read_file(path("h"));
  // The sixth group starts at 46 with its length byte, so the converted size begins at 47.
  // 3000000000 is 0xB2D05E00, low byte first.
  EXPECT_EQ(bytes_on_disk.substr(47, 8), bytes({0x00, 0x5E, 0xD0, 0xB2, 0, 0, 0, 0}));
  EXPECT_EQ(bytes_on_disk.substr(71), "datamore");
  CsFileHeaderInfo got{};
  uint16_t len = 0;
  ASSERT_EQ(readFileHeader(path("h").c_str(), &got, &len).errClass, 0);
  EXPECT_EQ(len, 71);
  EXPECT_EQ(got.convertedSize, 3000000000ull);
  // 6000000000 does not fit in 32 bits, so this fails if any step on the way narrows the size.
  EXPECT_EQ(got.fileSize, 6000000000ull);
}

// The sixth group of version 1 starts at 42, which puts the converted size at 43 to 46. The
// largest value its four bytes hold is 4294967295, so 5000000000 is refused as an output write
// error and the file size at 38 to 41 stays zero.
TEST_F(FileHeaderFile, PatchInVersionOneWritesFourBytesAtFortyThree) {
  const CsFormatInfo info{3, 0, 0, 0, 0};
  FILE* fp = cs::openStream(path("h").c_str(), true);
  ASSERT_NE(fp, nullptr);
  ASSERT_EQ(cs::writeFileHeader(fp, 0, 0, &info), 55);
  ASSERT_EQ(cs::patchFileHeader(fp, CS_HF_CONVERTED_SIZE, 0x01020304).errClass, 0);
  // A v1 field cannot hold a size above 4 GiB: refused, nothing written.
  const CsError big = cs::patchFileHeader(fp, CS_HF_FILE_SIZE, 5000000000ull);
  EXPECT_EQ(big.errClass, CS_CLASS_IO);
  EXPECT_EQ(big.errCode, 0x44);
  ASSERT_EQ(cs::closeStream(fp), 0);
  const std::string h = read_file(path("h"));
  EXPECT_EQ(h.substr(43, 4), bytes({4, 3, 2, 1}));
  EXPECT_EQ(h.substr(38, 4), std::string(4, '\0'));
}

// A file made under version 1 and patched after the current version became
// 2 is patched at its own offsets: the data behind the header stays.
TEST_F(FileHeaderFile, VersionOneFilePatchedUnderVersionTwoKeepsItsData) {
  FILE* fp = cs::openStream(path("h").c_str(), true);
  ASSERT_NE(fp, nullptr);
  ASSERT_EQ(cs::writeFileHeader(fp, 0, 0, nullptr), 55);
  // The data begins at 55, but the last group of version 2 covers 46 to 70. A patch made with
  // those offsets could land among these bytes, and a uniform fill makes any change show.
  const std::string data(64, 'D');
  ASSERT_EQ(fwriten(data.data(), data.size(), fp), data.size());
  {
    Version v(2);
    ASSERT_EQ(cs::patchFileHeader(fp, CS_HF_CONVERTED_SIZE, 119).errClass, 0);
    ASSERT_EQ(cs::patchFileHeader(fp, CS_HF_ENCRYPTED_SIZE, 7).errClass, 0);
    ASSERT_EQ(cs::patchFileHeader(fp, CS_HF_FILE_SIZE, 64).errClass, 0);
    ASSERT_EQ(cs::patchFileHeader(fp, CS_HF_SECURITY, 0x1FF).errClass, 0);  // bytes take the low 8 bits
  }
  ASSERT_EQ(cs::closeStream(fp), 0);
  const std::string h = read_file(path("h"));
  ASSERT_EQ(h.size(), 55u + 64u);
  EXPECT_EQ(h.substr(55), data);
  CsFileHeaderInfo got{};
  uint16_t len = 0;
  ASSERT_EQ(readFileHeader(path("h").c_str(), &got, &len).errClass, 0);
  EXPECT_EQ(got.version, 1);
  EXPECT_EQ(got.convertedSize, 119u);
  EXPECT_EQ(got.encryptedSize, 7u);
  EXPECT_EQ(got.fileSize, 64u);
  EXPECT_EQ(got.security, 0xFF);
}

// The patch has to find a header before it writes, or it would overwrite plain data. The refusal
// has the same class and code as a failed write, so a caller cannot tell the two apart by these;
// the file must keep its 21 bytes.
TEST_F(FileHeaderFile, PatchOfAFileWithoutHeaderFails) {
  FILE* fp = cs::openStream(path("h").c_str(), true);
  ASSERT_NE(fp, nullptr);
  ASSERT_EQ(fwriten("plain data, no header", 21, fp), 21u);
  const CsError rc = cs::patchFileHeader(fp, CS_HF_CONVERTED_SIZE, 1);
  EXPECT_EQ(rc.errClass, CS_CLASS_IO);
  EXPECT_EQ(rc.errCode, 0x44);
  EXPECT_EQ(cs::patchFileHeader(fp, CS_HF_USER, 1).errCode, 0x44);
  ASSERT_EQ(cs::closeStream(fp), 0);
  EXPECT_EQ(read_file(path("h")), "plain data, no header");
}

TEST_F(FileHeaderFile, FailedPatchWriteIsAnOutputWriteError) {
  FILE* fp = cs::openStream(path("h").c_str(), true);
  ASSERT_NE(fp, nullptr);
  ASSERT_EQ(cs::writeFileHeader(fp, 0, 0, nullptr), 55);
  // Flushing gets the buffered header out before the fault is armed, so the write that fails is
  // the patch's own.
  ASSERT_EQ(std::fflush(fp), 0);
  FaultFs fs;
  fs.fail(FsOp::kWrite, 1, ENOSPC);
  const CsError rc = cs::patchFileHeader(fp, CS_HF_CONVERTED_SIZE, 1);
  EXPECT_EQ(rc.errClass, CS_CLASS_IO);
  EXPECT_EQ(rc.errCode, 0x44);
  EXPECT_EQ(rc.sysError, ENOSPC);
  (void)cs::closeStream(fp);  // its pending bytes failed already
}

// A length of 12 means that nothing follows the fixed start. The two readers differ here: the file
// reader succeeds with valid 0 and reports length 12, while the buffer reader refuses the same
// bytes as a wrong header length. Code that moves from one to the other must handle both answers.
TEST_F(FileHeaderFile, LengthTwelveInAFileIsValidZero) {
  write_file(path("h"), bytes({12, 0}) + kMagic + "data");
  CsFileHeaderInfo got{};
  // A value other than 0 or 1 shows that the reader really clears the field.
  got.valid = 9;
  uint16_t len = 0;
  EXPECT_EQ(readFileHeader(path("h").c_str(), &got, &len).errClass, 0);
  EXPECT_EQ(got.valid, 0);
  EXPECT_EQ(len, 12);
  const std::string b = bytes({12, 0}) + kMagic + "data";
  uint32_t blen = 0;
  const CsError rc = getFileHeaderFromBuffer(reinterpret_cast<const uint8_t*>(b.data()),
                                             static_cast<uint32_t>(b.size()), &blen, &got);
  EXPECT_EQ(rc.errClass, CS_CLASS_FORMAT);
  EXPECT_EQ(rc.errCode, CS_FORMAT_HEADER_LENGTH);
}

TEST_F(FileHeaderFile, OtherBytesHaveNoEyecatcherAndNoHeaderToSkip) {
  write_file(path("h"), "this file has no header at all");
  CsFileHeaderInfo got{};
  uint16_t len = 0;
  const CsError rc = readFileHeader(path("h").c_str(), &got, &len);
  EXPECT_EQ(rc.errClass, CS_CLASS_FORMAT);
  EXPECT_EQ(rc.errCode, CS_FORMAT_NO_EYECATCHER);
  FILE* fp = cs::openStream(path("h").c_str(), false);
  ASSERT_NE(fp, nullptr);
  EXPECT_EQ(cs::skipFileHeader(fp), 0);
  EXPECT_EQ(cs::fileio_ftelli64_nolock(fp), 0);
  // The null output is no problem here, since without a header there is nothing to copy. Like the
  // skip, the call returns 0 and leaves the input at its start, so the caller can go on to read it
  // as plain data.
  EXPECT_EQ(cs::copyFileHeader(fp, nullptr, 0, 0, 0, 0), 0);
  EXPECT_EQ(cs::fileio_ftelli64_nolock(fp), 0);
  EXPECT_EQ(cs::closeStream(fp), 0);
}

struct FileReadCase {
  const char* name;
  std::string content;
  int cls, code;
};

// WithParamInterface adds the parameter to the existing fixture. TestWithParam would bring in a
// second ::testing::Test base.
class FileHeaderRead : public FileHeaderFile, public ::testing::WithParamInterface<FileReadCase> {};

TEST_P(FileHeaderRead, RefusesBadFiles) {
  const FileReadCase& c = GetParam();
  write_file(path("h"), c.content);
  CsFileHeaderInfo got{};
  uint16_t len = 0;
  const CsError rc = readFileHeader(path("h").c_str(), &got, &len);
  EXPECT_EQ(rc.errClass, c.cls);
  EXPECT_EQ(rc.errCode, c.code);
  EXPECT_EQ(got.valid, 0);
}

// Code 0x33 is a read error on the input file and covers content that ends too early: nothing, 11
// of the 12 fixed bytes, or 14 bytes where the length says 55. A length of 5 is below the fixed
// start itself and is a format error instead.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileHeaderRead,
    ::testing::Values(FileReadCase{"empty", "", CS_CLASS_IO, 0x33},
                      FileReadCase{"eleven bytes", bytes({55, 0}) + kMagic.substr(0, 9), CS_CLASS_IO, 0x33},
                      FileReadCase{"cut after the fixed part", bytes({55, 0}) + kMagic + bytes({1, 9}), CS_CLASS_IO,
                                   0x33},
                      FileReadCase{"length below twelve", bytes({5, 0}) + kMagic + "xyz", CS_CLASS_FORMAT, 2}),
    [](const auto& info) { return case_name(info.param.name); });

TEST_F(FileHeaderFile, MissingFileIsAnInputOpenError) {
  CsFileHeaderInfo got{};
  uint16_t len = 0;
  const CsError rc = readFileHeader(path("missing").c_str(), &got, &len);
  EXPECT_EQ(rc.errClass, CS_CLASS_IO);
  EXPECT_EQ(rc.errCode, 0x31);
  EXPECT_EQ(rc.sysError, ENOENT);
}

TEST_F(FileHeaderFile, FailedCloseIsAnInputCloseError) {
  // The file is written before the fault is armed, so the close that fails belongs to
  // readFileHeader. The header was read whole by then, yet the call still reports the error.
  write_file(path("h"), header(1, 0, 0, nullptr));
  FaultFs fs;
  fs.fail(FsOp::kClose, 1, EIO);
  CsFileHeaderInfo got{};
  uint16_t len = 0;
  const CsError rc = readFileHeader(path("h").c_str(), &got, &len);
  EXPECT_EQ(rc.errClass, CS_CLASS_IO);
  EXPECT_EQ(rc.errCode, 0x32);
}

TEST_F(FileHeaderFile, CopySetsTheSecurityFieldAndTheKeyIds) {
  const CsFormatInfo info{4, 0, 0, 0, 10};
  const std::string h = header(1, 0, 0, &info);
  write_file(path("in"), h + "payload");
  FILE* in = cs::openStream(path("in").c_str(), false);
  FILE* out = cs::openStream(path("out").c_str(), true);
  ASSERT_NE(in, nullptr);
  ASSERT_NE(out, nullptr);
  // Field and value come first, then the signing and the encryption key id. The result is the
  // header length copied; the format and file size not named in the call must arrive unchanged.
  EXPECT_EQ(cs::copyFileHeader(in, out, CS_HF_SECURITY, 5, 0x11223344, 0x55667788), 55);
  char rest[7];
  EXPECT_EQ(freadn(rest, 7, in), 7u);  // the input stands behind its header
  EXPECT_EQ(std::string(rest, 7), "payload");
  EXPECT_EQ(cs::closeStream(in), 0);
  // Closing writes out what the stream still buffers, so it must come before the header is read
  // back by path.
  EXPECT_EQ(cs::closeStream(out), 0);
  CsFileHeaderInfo got{};
  uint16_t len = 0;
  ASSERT_EQ(readFileHeader(path("out").c_str(), &got, &len).errClass, 0);
  EXPECT_EQ(got.security, 5);
  EXPECT_EQ(got.signKeyId, 0x11223344u);
  EXPECT_EQ(got.encKeyId, 0x55667788u);
  EXPECT_EQ(got.fileFormat, 4);
  EXPECT_EQ(got.fileSize, 10u);
}

TEST_F(FileHeaderFile, SkipPositionsBehindTheHeader) {
  write_file(path("in"), header(1, 0, 0, nullptr) + "rest");
  FILE* in = cs::openStream(path("in").c_str(), false);
  ASSERT_NE(in, nullptr);
  char c;
  // One byte is read first so that the stream is not at its start. The skip must count from the
  // start of the file and end at 55, not 56.
  ASSERT_EQ(freadn(&c, 1, in), 1u);
  EXPECT_EQ(cs::skipFileHeader(in), 55);
  EXPECT_EQ(cs::fileio_ftelli64_nolock(in), 55);
  EXPECT_EQ(cs::closeStream(in), 0);
}

TEST_F(FileHeaderFile, PrintSendsTheFields) {
  const CsFormatInfo info{6, 0, 0, 132, 2000};
  write_file(path("in"), header(1, 2, 0, &info));
  DiagCapture capture;
  ASSERT_EQ(printFileHeader(path("in").c_str()).errClass, 0);
  const std::vector<std::string> want = {
      "*** File-Header ***",
      "version:           1         ",
      "compression:       yes (0x02)",
      "security:          no  (0x00)",
      "user:              0         ",
      "sign. key id:      (0x0)/(0)",
      "enc. key id:       (0x0)/(0)",
      "file format:       TEXT CR/LF (0x6)",
      "ext. format:       (0x0)",
      "record size:       132       ",
      "block size:        0         ",
      "file size:         2000",
      "konv. filesize:    0",
      "comp. filesize:    0",
      "enc. filesize:     0",
      "*******************",
  };
  EXPECT_EQ(DiagCapture::texts(), want);
  // A header of length 12 is no error for the printer, which succeeds and sends a single line in
  // place of the field list. A missing file returns the open error and sends nothing. The capture
  // collects lines until cleared, hence the clear before each call.
  write_file(path("twelve"), bytes({12, 0}) + kMagic);
  DiagCapture::lines().clear();
  ASSERT_EQ(printFileHeader(path("twelve").c_str()).errClass, 0);
  EXPECT_EQ(DiagCapture::texts(), std::vector<std::string>{"file contains no valid header!!"});
  DiagCapture::lines().clear();
  EXPECT_EQ(printFileHeader(path("missing").c_str()).errCode, 0x31);
  EXPECT_TRUE(DiagCapture::lines().empty());
}

// ---- The buffer reader ------------------------------------------------------------

struct BufferCase {
  const char* name;
  std::string bytes;
  uint32_t length;  // the length given; 0: the size of bytes
  int code;         // Format-Error code
};

// The intact 55-byte header that the cases below shorten or give a wrong length.
std::string v1() { return header(1, 0, 0, nullptr); }

class BufferHeader : public ::testing::TestWithParam<BufferCase> {};

// Each case lies in a buffer of exactly the given length, so that a read
// past it is an ASan error.
TEST_P(BufferHeader, GivesAFormatError) {
  const BufferCase& c = GetParam();
  const uint32_t length = c.length != 0 ? c.length : static_cast<uint32_t>(c.bytes.size());
  // Copying just the given length puts the end of the allocation where the reader must stop. The
  // empty case is passed as a null pointer with length 0.
  std::vector<uint8_t> buf(c.bytes.begin(), c.bytes.begin() + std::min<size_t>(length, c.bytes.size()));
  CsFileHeaderInfo got{};
  // The odd start value lets the last check prove that a refused buffer leaves the caller's length
  // untouched.
  uint32_t len = 99;
  const CsError rc = getFileHeaderFromBuffer(buf.empty() ? nullptr : buf.data(), static_cast<uint32_t>(buf.size()),
                                             &len, &got);
  EXPECT_EQ(rc.errClass, CS_CLASS_FORMAT);
  EXPECT_EQ(rc.errCode, c.code);
  EXPECT_EQ(got.valid, 0);
  EXPECT_EQ(len, 99u);
}

// Replaces the two length bytes, low byte first: 60000 is 0xEA60, stored as 60 EA. The string is
// taken by value, so the caller's copy stays as it was, and it must hold at least two bytes.
std::string with_length(std::string h, int len) {
  h[0] = static_cast<char>(len & 0xFF);
  h[1] = static_cast<char>(len >> 8);
  return h;
}

// Only wrong magic gives code 1; every length fault gives 2, including five bytes, which are too
// few to compare the magic. Lengths 12 and 13 leave no room for a version byte and a first group.
// Length 42 ends exactly where the sixth group would start, so that group is missing.
INSTANTIATE_TEST_SUITE_P(
    Cases, BufferHeader,
    ::testing::Values(BufferCase{"empty", "", 0, 2},
                      BufferCase{"five bytes", bytes({55, 0, 'Z', 'Y', 'N'}), 0, 2},
                      BufferCase{"no magic", std::string(55, 'x'), 0, 1},
                      BufferCase{"shorter than its length", v1(), 40, 2},
                      BufferCase{"length twelve", with_length(v1(), 12), 0, 2},
                      BufferCase{"length thirteen", with_length(v1(), 13), 0, 2},
                      BufferCase{"length below twelve", with_length(v1(), 3), 0, 2},
                      BufferCase{"length beyond the buffer", with_length(v1(), 60000), 0, 2},
                      BufferCase{"ends before the sizes", with_length(v1(), 42), 0, 2}),
    [](const auto& info) { return case_name(info.param.name); });

// At 45 bytes the sixth group has its length byte at 42 and two more bytes, less than one size
// field. Unlike length 42 this is accepted, and the sizes stay zero.
TEST(BufferHeaderRead, ShortSizesGroupStillSucceeds) {
  std::string h = v1();
  h = with_length(h.substr(0, 45), 45);  // group 6 starts, but too short for sizes
  CsFileHeaderInfo got{};
  uint32_t len = 0;
  ASSERT_EQ(getFileHeaderFromBuffer(reinterpret_cast<const uint8_t*>(h.data()), 45, &len, &got).errClass, 0);
  EXPECT_EQ(len, 45u);
  EXPECT_EQ(got.valid, 1);
  EXPECT_EQ(got.convertedSize, 0u);
}

TEST(BufferHeaderRead, RandomBytesNeverReadPastTheBuffer) {
  // The fixed seed gives the same sequence on every run, so a failure can be repeated.
  std::mt19937 rng(3838);
  int accepted = 0;
  for (int round = 0; round < 3000; ++round) {
    const size_t n = rng() % 90;
    std::vector<uint8_t> buf(n);
    for (uint8_t& b : buf) b = static_cast<uint8_t>(rng());
    if (n >= 12 && round % 2 == 0) {
      std::memcpy(buf.data() + 2, kMagic.data(), 10);  // past the magic check half the time
      // The length runs from 0 to 99 while the buffer has at most 89 bytes, so it falls below,
      // inside and beyond the data.
      buf[0] = static_cast<uint8_t>(rng() % 100);
      buf[1] = 0;
    }
    CsFileHeaderInfo got{};
    uint32_t len = 0;
    const CsError rc = getFileHeaderFromBuffer(buf.empty() ? nullptr : buf.data(), static_cast<uint32_t>(n), &len,
                                               &got);
    if (rc.errClass == 0) {
      ++accepted;
      EXPECT_LE(len, n);
      // The smallest header that can pass has the 12 fixed bytes, the version byte and one byte of
      // the first group.
      EXPECT_GE(len, 14u);
    } else {
      EXPECT_EQ(rc.errClass, CS_CLASS_FORMAT);
    }
  }
  // Without this check a reader that refused everything would pass the test.
  EXPECT_GT(accepted, 0);
}

}  // namespace
}  // namespace zyn::test
