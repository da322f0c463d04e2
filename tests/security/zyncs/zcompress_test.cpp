// The compression unit: processed files round trip in both modes, the gzip
// member is one that gzip itself accepts, the header fields are patched, bad
// input gives its code and leaves no output, and the buffer functions agree
// with zlib's own.
#include "security/zyncs/zcompress.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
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

// The unit set up for one test and finalised after it.
class CompUnit {
 public:
  // The compression state belongs to the whole unit, not to an object, and the setters refuse to
  // work before init. Tests therefore declare this ahead of any setting. EXPECT is used because
  // ASSERT returns from the function, which a constructor does not allow.
  CompUnit() { EXPECT_EQ(initCompression().errClass, 0); }
  ~CompUnit() { (void)finalizeCompression(); }
};

// The generator's sequence is fixed by the C++ standard, so a seed gives the same bytes on every
// platform. Deflate finds next to nothing to shorten in them.
std::string random_bytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}

// Appends whole lines until n is reached or passed, then cuts the last one, so the length is
// exactly n. For n = 0 the loop does not run.
std::string repetitive_bytes(size_t n) {
  const std::string line = "ORDER 000123 LINE 0042 QTY 17 PART ABC-778 DELIVERY 2026-12-19\n";
  std::string s;
  s.reserve(n);
  while (s.size() < n) s += line;
  s.resize(n);
  return s;
}

// The header a processed file starts with, as an uncompressed one. Its length does not depend on
// dataSize, which lets other tests take the member's offset from a header made for 0 bytes.
std::string processed_header(size_t dataSize) {
  const CsFormatInfo info{CS_FF_UNSTRUCTURED, 0, 0, 0, static_cast<uint32_t>(dataSize)};
  uint8_t buf[CS_HEADER_MAX_LENGTH];
  const int len = cs::createFileHeader(buf, 1, 0, 0, &info);
  return std::string(reinterpret_cast<char*>(buf), static_cast<size_t>(len));
}

// The CRC straight from zlib, as a second opinion on the unit's own result. The inner call with a
// null pointer returns zlib's start value.
uint32_t crc_of(const std::string& s) {
  return static_cast<uint32_t>(crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(s.data()),
                                     static_cast<uInt>(s.size())));
}

CsFileHeaderInfo header_of(const std::string& path, uint16_t* length) {
  CsFileHeaderInfo info{};
  EXPECT_EQ(readFileHeader(path.c_str(), &info, length).errClass, 0);
  return info;
}

// Mode 1 puts a gzip header in front of the deflate data, mode 2 leaves it out. Both end with the
// same 8-byte trailer. random chooses between data that hardly shrinks and data that shrinks well.
struct RoundTrip {
  const char* name;
  int mode;
  size_t size;
  bool random;
};

class CompressRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

// Compresses a processed file, checks the patched header, the trailer and the size, then
// decompresses it and compares the data.
TEST_P(CompressRoundTrip, RestoresTheDataAndPatchesTheHeader) {
  const RoundTrip& c = GetParam();
  TempDir dir;
  CompUnit unit;
  ASSERT_EQ(setCompressionMode(c.mode).errClass, 0);
  const std::string data = c.random ? random_bytes(c.size, 7) : repetitive_bytes(c.size);
  const std::string head = processed_header(data.size());
  write_file(dir.file("in"), head + data);

  uint32_t crc = 0;
  // Filled with 9 so that the comparison below shows the call writes the record on success as
  // well.
  CsError err{9, 9, 9};
  const CsError rc = fileCompress(dir.file("in").c_str(), dir.file("gz").c_str(), &crc, &err);
  ASSERT_EQ(rc.errClass, 0) << failure_text(rc);
  EXPECT_TRUE(rc.errClass == err.errClass && rc.errCode == err.errCode && rc.sysError == err.sysError);
  // The CRC covers the data alone. The processed header in front of it is copied but not counted.
  EXPECT_EQ(crc, crc_of(data));

  const std::string packed = read_file(dir.file("gz"));
  uint16_t hlen = 0;
  const CsFileHeaderInfo info = header_of(dir.file("gz"), &hlen);
  EXPECT_EQ(hlen, head.size());
  EXPECT_EQ(info.compression, c.mode);
  // The patched size takes in the processed header and the deflate data but leaves out the 8
  // trailer bytes. A packed file of 1000 bytes would carry 992.
  EXPECT_EQ(info.compressedSize, packed.size() - 8);
  ASSERT_GE(packed.size(), hlen + 8u);
  // The trailer: CRC and length, little-endian.
  EXPECT_EQ(readLong(reinterpret_cast<const uint8_t*>(packed.data() + packed.size() - 8)), crc_of(data));
  // The length field has 32 bits, so it holds the data size modulo 2^32. The 50 MiB rows are far
  // below that limit.
  EXPECT_EQ(readLong(reinterpret_cast<const uint8_t*>(packed.data() + packed.size() - 4)),
            static_cast<uint32_t>(data.size()));
  const bool gzipHead = static_cast<uint8_t>(packed[hlen]) == 0x1F && static_cast<uint8_t>(packed[hlen + 1]) == 0x8B;
  EXPECT_EQ(gzipHead, c.mode == 1);
  // Data that cannot be shortened may grow by no more than one percent and 200 bytes. For 1 MiB
  // that is 1048576 + 10485 + 200 = 1059261. Small files are left out, since header and trailer
  // make up most of them.
  if (c.random && c.size > 1024) {
    EXPECT_LT(packed.size(), data.size() + data.size() / 100 + 200);
  }
  if (!c.random && c.size > 1024) {
    EXPECT_LT(packed.size(), data.size() / 10);
  }

  // The CRC pointer is optional, and null is accepted.
  const CsError back = fileDecompress(dir.file("gz").c_str(), dir.file("out").c_str(), nullptr, &err);
  ASSERT_EQ(back.errClass, 0) << failure_text(back);
  uint16_t olen = 0;
  EXPECT_EQ(header_of(dir.file("out"), &olen).compression, 0);
  const std::string restored = read_file(dir.file("out"));
  // The sizes are compared first so that a length error shows as two numbers. The contents are
  // compared inside EXPECT_TRUE, which keeps a mismatch from printing up to 50 MiB.
  ASSERT_EQ(restored.size(), head.size() + data.size());
  EXPECT_TRUE(restored.compare(head.size(), std::string::npos, data) == 0);
}

constexpr size_t kMiB = 1024 * 1024;
// The same six inputs in both modes. The empty and one-byte rows reach the smallest members, the
// 50 MiB rows run through many buffers, and the ratio checks apply to the larger ones only.
const RoundTrip kRoundTrips[] = {
    {"gzip empty", 1, 0, true},
    {"gzip one byte", 1, 1, true},
    {"gzip 1 MiB random", 1, kMiB, true},
    {"gzip 1 MiB repetitive", 1, kMiB, false},
    {"gzip 50 MiB random", 1, 50 * kMiB, true},
    {"gzip 50 MiB repetitive", 1, 50 * kMiB, false},
    {"raw empty", 2, 0, true},
    {"raw one byte", 2, 1, true},
    {"raw 1 MiB random", 2, kMiB, true},
    {"raw 1 MiB repetitive", 2, kMiB, false},
    {"raw 50 MiB random", 2, 50 * kMiB, true},
    {"raw 50 MiB repetitive", 2, 50 * kMiB, false},
};
INSTANTIATE_TEST_SUITE_P(Sizes, CompressRoundTrip, ::testing::ValuesIn(kRoundTrips),
                         [](const auto& info) { return case_name(info.param.name); });

// xfl is the extra-flags byte of the gzip header: 4 for the fastest level, 2 for the best, 0 for
// the levels in between and for the default -1.
struct LevelFlag {
  const char* name;
  int level;
  int xfl;
};
class CompressExtraFlags : public ::testing::TestWithParam<LevelFlag> {};

TEST_P(CompressExtraFlags, FollowTheLevel) {
  TempDir dir;
  CompUnit unit;
  CsError err{};
  ASSERT_EQ(setCompressionParameter(CS_GZ_LEVEL, GetParam().level, &err).errClass, 0);
  const std::string data = repetitive_bytes(5000);
  write_file(dir.file("in"), processed_header(data.size()) + data);
  ASSERT_EQ(fileCompress(dir.file("in").c_str(), dir.file("gz").c_str(), nullptr, &err).errClass, 0);
  const std::string packed = read_file(dir.file("gz"));
  // The member starts right behind the processed header, whose length is the same for 0 bytes as
  // for 5000.
  const size_t h = processed_header(0).size();
  // Bytes of the gzip header as RFC 1952 lays them out: method 8 is deflate, flags 0 means no
  // optional fields, byte 8 holds the extra flags and 3 in the last byte stands for Unix. No mode
  // is set here, because init leaves the unit in mode 1.
  EXPECT_EQ(static_cast<uint8_t>(packed[h + 2]), 8);
  EXPECT_EQ(static_cast<uint8_t>(packed[h + 3]), 0);
  EXPECT_EQ(static_cast<uint8_t>(packed[h + 8]), GetParam().xfl);
  EXPECT_EQ(static_cast<uint8_t>(packed[h + 9]), 3);
}

const LevelFlag kLevels[] = {{"fastest", 1, 4}, {"best", 9, 2}, {"default", -1, 0}, {"six", 6, 0}};
INSTANTIATE_TEST_SUITE_P(Levels, CompressExtraFlags, ::testing::ValuesIn(kLevels),
                         [](const auto& info) { return case_name(info.param.name); });

// Returns 0 only when the shell started and the command succeeded. Callers put paths in single
// quotes, and the tests need gzip on the search path.
int run(const std::string& command) { return std::system(command.c_str()); }

TEST(Compress, GzipAcceptsTheMemberBehindTheHeader) {
  TempDir dir;
  CompUnit unit;
  // Both kinds of data in one file, so the member has stretches that shrink and stretches that do
  // not.
  const std::string data = random_bytes(200000, 3) + repetitive_bytes(300000);
  const std::string head = processed_header(data.size());
  write_file(dir.file("in"), head + data);
  CsError err{};
  ASSERT_EQ(fileCompress(dir.file("in").c_str(), dir.file("gz").c_str(), nullptr, &err).errClass, 0);
  // gzip knows nothing of the processed header and would refuse the file, so the header is cut off
  // first.
  write_file(dir.file("member.gz"), read_file(dir.file("gz")).substr(head.size()));
  EXPECT_EQ(run("gzip -t '" + dir.file("member.gz") + "'"), 0);
  // Must stop the test on failure, as the next line reads the file this command writes.
  ASSERT_EQ(run("gzip -dc '" + dir.file("member.gz") + "' > '" + dir.file("plain") + "'"), 0);
  EXPECT_TRUE(read_file(dir.file("plain")) == data);
}

// A compressed file may hold several members one after the other, and decompression has to go on
// to the end of the file instead of stopping at the first trailer.
TEST(Compress, ConcatenatedMembersAreRestoredInOrder) {
  TempDir dir;
  CompUnit unit;
  const std::string a = repetitive_bytes(70000);
  const std::string b = random_bytes(40000, 5);
  // The header states 110000 bytes while 110021 are restored, because the 21 bytes of the gzip
  // member are not counted. The stated size therefore does not limit the output.
  const std::string head = processed_header(a.size() + b.size());
  write_file(dir.file("a"), head + a);
  write_file(dir.file("b"), head + b);
  CsError err{};
  ASSERT_EQ(fileCompress(dir.file("a").c_str(), dir.file("a.gz").c_str(), nullptr, &err).errClass, 0);
  ASSERT_EQ(fileCompress(dir.file("b").c_str(), dir.file("b.gz").c_str(), nullptr, &err).errClass, 0);
  // A member that gzip wrote itself may follow too.
  write_file(dir.file("c"), "tail written by gzip\n");
  // -c writes to standard output, and -n leaves name and time out of the member's header.
  ASSERT_EQ(run("gzip -c -n '" + dir.file("c") + "' > '" + dir.file("c.gz") + "'"), 0);
  // Only the first part keeps its processed header. It is cut from the second, and the member
  // written by gzip never had one.
  write_file(dir.file("both"), read_file(dir.file("a.gz")) + read_file(dir.file("b.gz")).substr(head.size()) +
                                   read_file(dir.file("c.gz")));
  const CsError rc = fileDecompress(dir.file("both").c_str(), dir.file("out").c_str(), nullptr, &err);
  ASSERT_EQ(rc.errClass, 0) << failure_text(rc);
  EXPECT_TRUE(read_file(dir.file("out")).substr(head.size()) == a + b + "tail written by gzip\n");
}

// Damage done to a good compressed file (header H, member behind it).
struct Damage {
  // apply changes the file in place, with h as the offset of the member. It is a plain function
  // pointer, so the lambdas in the table cannot capture anything.
  const char* name;
  int errClass;
  int errCode;
  void (*apply)(std::string& file, size_t h);
};
class DecompressBadInput : public ::testing::TestWithParam<Damage> {};

TEST_P(DecompressBadInput, GivesItsCodeAndNoOutput) {
  TempDir dir;
  CompUnit unit;
  const std::string data = random_bytes(100000, 11) + repetitive_bytes(100000);
  const std::string head = processed_header(data.size());
  write_file(dir.file("in"), head + data);
  CsError err{};
  ASSERT_EQ(fileCompress(dir.file("in").c_str(), dir.file("gz").c_str(), nullptr, &err).errClass, 0);
  // The damage goes into a good file that the unit wrote itself, so each row has one fault and the
  // code must come from that.
  std::string file = read_file(dir.file("gz"));
  GetParam().apply(file, head.size());
  write_file(dir.file("bad"), file);
  const CsError rc = fileDecompress(dir.file("bad").c_str(), dir.file("out").c_str(), nullptr, &err);
  EXPECT_EQ(rc.errClass, GetParam().errClass) << failure_text(rc);
  EXPECT_EQ(rc.errCode, GetParam().errCode) << failure_text(rc);
  EXPECT_TRUE(rc.errClass == err.errClass && rc.errCode == err.errCode && rc.sysError == err.sysError);
  EXPECT_FALSE(file_exists(dir.file("out")));
  // The refused input must still be there unchanged, so only the output is cleaned up.
  EXPECT_TRUE(read_file(dir.file("bad")) == file);
}

// Code 30 is for input that ends too early, 26 for input that is there but does not fit. Size - 8
// is the lowest byte of the CRC and size - 1 the highest of the length, so the second row turns
// 200000 into 16977216.
const Damage kDamages[] = {
    {"corrupted crc", CS_CLASS_GZ, 26, [](std::string& f, size_t) { f[f.size() - 8] ^= 0x40; }},
    {"wrong length", CS_CLASS_GZ, 26, [](std::string& f, size_t) { f[f.size() - 1] ^= 0x01; }},
    {"truncated deflate data", CS_CLASS_GZ, 30, [](std::string& f, size_t) { f.resize(f.size() / 2); }},
    {"truncated trailer", CS_CLASS_GZ, 30, [](std::string& f, size_t) { f.resize(f.size() - 3); }},
    {"no trailer", CS_CLASS_GZ, 30, [](std::string& f, size_t) { f.resize(f.size() - 8); }},
    {"truncated member header", CS_CLASS_GZ, 30, [](std::string& f, size_t h) { f.resize(h + 5); }},
    {"garbage deflate data", CS_CLASS_GZ, 26,
     [](std::string& f, size_t h) {
       // The first ten bytes are the gzip header, so the damage starts with the deflate data. 0xFF
       // there announces block type 3, which deflate reserves, and inflate fails at the first
       // block.
       for (size_t i = h + 10; i < h + 40; ++i) f[i] = static_cast<char>(0xFF);
     }},
    {"garbage after the member", CS_CLASS_GZ, 26, [](std::string& f, size_t) { f += "not a member"; }},
    {"no processed header", CS_CLASS_FORMAT, CS_FORMAT_NO_EYECATCHER,
     [](std::string& f, size_t h) { f = std::string(h, 'x') + f.substr(h); }},
};
INSTANTIATE_TEST_SUITE_P(Damages, DecompressBadInput, ::testing::ValuesIn(kDamages),
                         [](const auto& info) { return case_name(info.param.name); });

TEST(Compress, InputWithoutHeaderIsRefusedWithoutOutput) {
  TempDir dir;
  CompUnit unit;
  // 100 bytes of x stand where the header belongs. The refusal must also leave no empty output
  // file behind.
  write_file(dir.file("in"), std::string(100, 'x') + repetitive_bytes(1000));
  CsError err{};
  const CsError rc = fileCompress(dir.file("in").c_str(), dir.file("gz").c_str(), nullptr, &err);
  EXPECT_EQ(rc.errClass, CS_CLASS_FORMAT);
  EXPECT_EQ(rc.errCode, CS_FORMAT_NO_EYECATCHER);
  EXPECT_FALSE(file_exists(dir.file("gz")));
}

// Asks for a stop from the progress callback.
int stop_on_progress(int32_t, int32_t, int32_t, int32_t) { return checkCompressionStopRequest(); }

TEST(Compress, StopEndsBothDirectionsWithoutOutput) {
  TempDir dir;
  CompUnit unit;
  const std::string data = random_bytes(300000, 2);
  write_file(dir.file("in"), processed_header(data.size()) + data);
  CsError err{};
  // Compressed before the callback is set, so that a complete file is at hand for stopping the
  // other direction.
  ASSERT_EQ(fileCompress(dir.file("in").c_str(), dir.file("gz").c_str(), nullptr, &err).errClass, 0);
  ASSERT_EQ(setCompressionCallback(stop_on_progress).errClass, 0);
  // The callback asks for a stop at the first progress report of each run, by which time the
  // output may already be partly written. It has to be gone in both directions.
  for (const char* from : {"in", "gz"}) {
    const CsError rc = std::string(from) == "in"
                           ? fileCompress(dir.file(from).c_str(), dir.file("out").c_str(), nullptr, &err)
                           : fileDecompress(dir.file(from).c_str(), dir.file("out").c_str(), nullptr, &err);
    EXPECT_EQ(rc.errClass, CS_CLASS_COMPRESSION) << from;
    EXPECT_EQ(rc.errCode, CS_COMP_STOPPED) << from;
    EXPECT_FALSE(file_exists(dir.file("out"))) << from;
  }
  // The stop outlasts the calls it ended: the flag stays set until the state is made anew.
  EXPECT_EQ(isCompStopped(), 1);
  ASSERT_EQ(initCompression().errClass, 0);  // a fresh state runs again
  EXPECT_EQ(isCompStopped(), 0);
  // Runs through only if init dropped the callback as well as the flag, since stop_on_progress
  // would end it again.
  EXPECT_EQ(fileDecompress(dir.file("gz").c_str(), dir.file("out").c_str(), nullptr, &err).errClass, 0);
}

// ---- Failures of the file calls ----------------------------------------------------

struct OutputFault {
  // One kind of file call to fail, the errno it fails with and the results accepted for it. There
  // are two codes because a failed write may show up at once or only when the close flushes the
  // buffer.
  const char* name;
  FsOp op;
  int err;
  int codes[2];  // the IO error codes a failure may give
};

class CompressOutputFault : public ::testing::TestWithParam<OutputFault> {};

// Fails the N-th call of one kind once, N = 1, 2, ... until an operation
// runs without a failed call, both ways, with outputs many stream buffers
// long: a failure is an IO error of the output with no output left, else
// the output is whole (a failed close of the input, which reading the
// header makes, is an IO error too).  A write the C library's buffer hides behind later
// successful ones must not pass for a complete file.
TEST_P(CompressOutputFault, FailureLeavesNoOutputAndSuccessAWholeOne) {
  TempDir dir;
  CompUnit unit;
  // Raw deflate, so the reference file and the runs below are made in the same mode.
  ASSERT_EQ(setCompressionMode(2).errClass, 0);
  const std::string data = random_bytes(300000, 11);
  write_file(dir.file("in"), processed_header(data.size()) + data);
  CsError err{};
  // Both directions run once without faults, and their files are what every successful run below
  // is compared with.
  ASSERT_EQ(fileCompress(dir.file("in").c_str(), dir.file("gz").c_str(), nullptr, &err).errClass, 0);
  const std::string packed = read_file(dir.file("gz"));
  ASSERT_EQ(fileDecompress(dir.file("gz").c_str(), dir.file("back").c_str(), nullptr, &err).errClass, 0);
  const std::string restored = read_file(dir.file("back"));
  for (const bool compress : {true, false}) {
    const std::string from = dir.file(compress ? "in" : "gz");
    const std::string want = compress ? packed : restored;
    int failures = 0;
    for (long n = 1;; ++n) {
      // The loop has no end condition of its own, so this bound stops it should some call fail in
      // each round.
      ASSERT_LT(n, 400) << "the operation never ran through";
      CsError rc{};
      long failed = 0;
      // A successful run leaves its output behind. Without the removal the next failure would find
      // that old file and look as if it had left one.
      cs::removeFile(dir.file("out").c_str());
      {
        // Lives only as long as the operation, so the file checks below do not meet the injected
        // fault. The count of failed calls is read inside the block because it goes with the
        // object.
        FaultFs fs;
        const int w = fs.fail(GetParam().op, n, GetParam().err);
        rc = compress ? fileCompress(from.c_str(), dir.file("out").c_str(), nullptr, &err)
                      : fileDecompress(from.c_str(), dir.file("out").c_str(), nullptr, &err);
        failed = fs.failed(w);
      }
      // No call failed, so n is beyond the number of calls the operation makes. The output must be
      // whole, and this direction is done.
      if (failed == 0) {
        EXPECT_EQ(rc.errClass, 0) << failure_text(rc);
        EXPECT_TRUE(read_file(dir.file("out")) == want) << "the last run";
        break;
      }
      if (rc.errClass == 0) {
        // Only a failed close of the input may pass: it loses nothing.
        EXPECT_EQ(GetParam().op, FsOp::kClose) << "call " << n;
        EXPECT_TRUE(read_file(dir.file("out")) == want) << "call " << n;
        continue;
      }
      ++failures;
      EXPECT_EQ(rc.errClass, CS_CLASS_IO) << "call " << n << ": " << failure_text(rc);
      EXPECT_TRUE(rc.errCode == GetParam().codes[0] || rc.errCode == GetParam().codes[1])
          << "call " << n << ": " << failure_text(rc);
      // The injected errno must arrive unchanged, not one that the cleanup afterwards set.
      EXPECT_EQ(rc.sysError, GetParam().err) << "call " << n << ": " << failure_text(rc);
      EXPECT_FALSE(file_exists(dir.file("out"))) << "call " << n;
    }
    // Guards against a loop that proves nothing: if the fault never led to an error, the checks
    // above would not have run.
    EXPECT_GT(failures, 0) << (compress ? "compress" : "decompress");
  }
}

// A full disk and a device error on writing share the same codes. A failed close may belong to the
// output or to the input, so that row accepts either.
const OutputFault kOutputFaults[] = {
    {"write no space", FsOp::kWrite, ENOSPC, {CS_FILE_OUTPUT | CS_IO_WRITE, CS_FILE_OUTPUT | CS_IO_CLOSE}},
    {"write io", FsOp::kWrite, EIO, {CS_FILE_OUTPUT | CS_IO_WRITE, CS_FILE_OUTPUT | CS_IO_CLOSE}},
    {"close io", FsOp::kClose, EIO, {CS_FILE_OUTPUT | CS_IO_CLOSE, CS_FILE_INPUT | CS_IO_CLOSE}},
};
INSTANTIATE_TEST_SUITE_P(Calls, CompressOutputFault, ::testing::ValuesIn(kOutputFaults),
                         [](const auto& info) { return case_name(info.param.name); });

TEST(Compress, StateModesAndParameters) {
  (void)finalizeCompression();
  CsError err{};
  EXPECT_EQ(getCompressionMode(), -1);
  EXPECT_EQ(checkCompressionStopRequest(), -1);
  EXPECT_EQ(getCompOptions(), nullptr);
  EXPECT_EQ(setCompressionMode(1).errCode, CS_COMP_INIT);
  EXPECT_EQ(setCompressionCallback(stop_on_progress).errCode, CS_COMP_INIT);
  // Without init the mode is -1, and the call is refused for the mode before it tries the paths,
  // which would give an IO error.
  EXPECT_EQ(fileCompress("/nonexistent", "/nonexistent.out", nullptr, &err).errCode, CS_COMP_MODE);
  CompUnit unit;
  // Init alone sets mode 1.
  EXPECT_EQ(getCompressionMode(), 1);
  EXPECT_EQ(setCompressionParameter(7, 1, &err).errCode, CS_COMP_PARAMETER);
  EXPECT_EQ(err.errCode, CS_COMP_PARAMETER);
  // Parameters belong to a mode and can be set for 2 while 1 is current. Mode 3 has none.
  EXPECT_EQ(setCompressionParameterFor(3, CS_GZ_LEVEL, 1, &err).errCode, CS_COMP_MODE);
  EXPECT_EQ(setCompressionParameterFor(2, CS_GZ_LEVEL, 1, &err).errClass, 0);
  // Mode 3 can be set and read back, but there is no compression behind it: all three calls below
  // are refused, and neither file name is touched.
  ASSERT_EQ(setCompressionMode(3).errClass, 0);
  EXPECT_EQ(getCompressionMode(), 3);
  for (const CsError rc : {fileCompress("a", "b", nullptr, &err), fileDecompress("a", "b", nullptr, &err),
                           setCompressionParameter(CS_GZ_LEVEL, 1, &err)}) {
    EXPECT_EQ(rc.errClass, CS_CLASS_COMPRESSION);
    EXPECT_EQ(rc.errCode, CS_COMP_MODE);
  }
  // The pointer leads to the live state, so the change takes effect at once. With stopAllowed at 0
  // a stop request returns 0 and is not recorded.
  getCompOptions()->stopAllowed = 0;
  EXPECT_EQ(checkCompressionStopRequest(), 0);
  EXPECT_EQ(isCompStopped(), 0);
}

// The callback is a plain function without a user pointer, so its values go to a static list. The
// list outlives a test and has to be cleared before use.
std::vector<int64_t>& seen() {
  static std::vector<int64_t> v;
  return v;
}
// Joins each pair of 32-bit halves into a 64-bit value. The low half goes through uint32_t first,
// otherwise a negative one would spread its sign over the high half. -1 arrives as lo = -1 and hi
// = -1 and gives 64 set bits, -1 again.
int keep_progress(int32_t lo, int32_t hi, int32_t tlo, int32_t thi) {
  seen().push_back(static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(hi)) << 32 | static_cast<uint32_t>(lo)));
  seen().push_back(static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(thi)) << 32 | static_cast<uint32_t>(tlo)));
  return 0;
}

TEST(Compress, ExecCallbackWidensWithSign) {
  CompUnit unit;
  seen().clear();
  execCompCallback(5, 7);  // no callback: nothing
  EXPECT_TRUE(seen().empty());
  ASSERT_EQ(setCompressionCallback(keep_progress).errClass, 0);
  execCompCallback(-1, 100);
  // One call adds two values, the count and the total. Had the high half of -1 been sent as 0, the
  // first would read 4294967295.
  ASSERT_EQ(seen().size(), 2u);
  EXPECT_EQ(seen()[0], -1);
  EXPECT_EQ(seen()[1], 100);
  ASSERT_EQ(removeCompressionCallback().errClass, 0);
  execCompCallback(1, 2);
  // Still 2, so the call after the removal did not reach the callback.
  EXPECT_EQ(seen().size(), 2u);
}

TEST(CompressBuffer, AgreesWithZlib) {
  CompUnit unit;
  const std::string data = repetitive_bytes(200000) + random_bytes(1000, 9);
  // compressBound is zlib's upper limit for this input, so lack of room cannot be what fails here.
  std::vector<uint8_t> packed(compressBound(static_cast<uLong>(data.size())));
  uint32_t inLen = static_cast<uint32_t>(data.size());
  // The room goes in and the bytes written come out, and that result is what uncompress gets
  // below.
  uint32_t outLen = static_cast<uint32_t>(packed.size());
  uint32_t crc = 0;
  CsError err{};
  ASSERT_EQ(bufferCompress(reinterpret_cast<const uint8_t*>(data.data()), &inLen, packed.data(), &outLen, &crc, &err)
                .errClass,
            0);
  EXPECT_EQ(crc, crc_of(data));
  std::vector<uint8_t> plain(data.size());
  uLongf plainLen = static_cast<uLongf>(plain.size());
  // zlib's uncompress expects the zlib format, so the buffer functions write neither a gzip header
  // nor bare deflate data.
  ASSERT_EQ(uncompress(plain.data(), &plainLen, packed.data(), outLen), Z_OK);
  EXPECT_EQ(plainLen, data.size());
  EXPECT_EQ(std::memcmp(plain.data(), data.data(), data.size()), 0);

  // zlib's own stream back through the unit.
  std::vector<uint8_t> theirs(compressBound(static_cast<uLong>(data.size())));
  uLongf theirLen = static_cast<uLongf>(theirs.size());
  ASSERT_EQ(compress(theirs.data(), &theirLen, reinterpret_cast<const Bytef*>(data.data()), data.size()), Z_OK);
  std::vector<uint8_t> back(data.size());
  uint32_t backIn = static_cast<uint32_t>(theirLen);
  uint32_t backLen = static_cast<uint32_t>(back.size());
  ASSERT_EQ(bufferDecompress(theirs.data(), &backIn, back.data(), &backLen, &crc, &err).errClass, 0);
  // The input length comes back as the bytes used, here the whole stream.
  EXPECT_EQ(backIn, theirLen);
  EXPECT_EQ(backLen, data.size());
  // The CRC is computed over the restored data. It is not the check value inside the zlib stream,
  // which is an Adler-32.
  EXPECT_EQ(crc, crc_of(data));
  EXPECT_EQ(std::memcmp(back.data(), data.data(), data.size()), 0);

  // Too little room either way is a code, never a cut result.
  uint32_t small = 100;
  EXPECT_EQ(bufferCompress(reinterpret_cast<const uint8_t*>(data.data()), &inLen, packed.data(), &small, &crc, &err)
                .errCode,
            22);
  // Both lengths are overwritten by each call and have to be set again before the next.
  backIn = static_cast<uint32_t>(theirLen);
  backLen = 1000;
  EXPECT_EQ(bufferDecompress(theirs.data(), &backIn, back.data(), &backLen, &crc, &err).errCode, 23);
  // The last byte belongs to the check value at the end of the stream. The data still unpacks to
  // the full length, and only the final comparison fails.
  theirs[theirLen - 1] ^= 0x55;  // the stream's own check value
  backIn = static_cast<uint32_t>(theirLen);
  // The full room again, so that the code 26 comes from the check value and not from the 1000
  // bytes of the call before.
  backLen = static_cast<uint32_t>(back.size());
  EXPECT_EQ(bufferDecompress(theirs.data(), &backIn, back.data(), &backLen, &crc, &err).errCode, 26);
}

}  // namespace
}  // namespace zyn::test
