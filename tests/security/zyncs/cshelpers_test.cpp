// Byte order, local-time arithmetic, the CRC-32 key id, complete stream reads
// and writes, open modes, and the library's streams over the utility
// library's wrappers.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>

#include "security/zyncs/zyncs_int.h"
#include "tests/security/zyncs/cs_support.h"
#include "tests/support/case_name.h"
#include "tests/support/faultfs.h"
#include "tests/support/temp_dir.h"

namespace zyn::test {
namespace {

// Runs with TZ set to a zone, and puts the old value back.
class Zone {
 public:
  // The old value is copied into a string before setenv runs, because getenv returns a pointer
  // into the environment that setenv may overwrite or free. tzset then makes the C library read
  // the new TZ, so local-time calls in the rest of the scope use it.
  explicit Zone(const char* tz) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~Zone() {
    // A TZ that was unset is removed again instead of being set to an empty string, which the C
    // library treats as UTC and not as the system's default zone.
    if (had_) setenv("TZ", old_.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

 private:
  // Tells an unset TZ from one set to an empty string, since old_ is empty in both cases.
  bool had_ = false;
  std::string old_;
};

TEST(ByteOrder, LittleEndianStoresAndLoads) {
  uint8_t b[8] = {};
  EXPECT_EQ(writeLong(b, 0x01020304u), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b), 4), bytes({4, 3, 2, 1}));
  EXPECT_EQ(readLong(b), 0x01020304u);
  EXPECT_EQ(writeShort(b, 0x12345), 0);  // the low 16 bits
  EXPECT_EQ(b[0], 0x45);
  EXPECT_EQ(b[1], 0x23);
  EXPECT_EQ(readShort(b), 0x2345);
  // 3000000000 is 0xB2D05E00, so bit 31 is set. A detour through a signed 32-bit value would fill
  // the upper four bytes with 0xFF, and the expected zeros there rule that out.
  cs::writeLong64(b, 3000000000ull);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b), 8), bytes({0x00, 0x5E, 0xD0, 0xB2, 0, 0, 0, 0}));
  EXPECT_EQ(cs::readLong64(b), 3000000000ull);
  // Eight different bytes show that the upper half is carried too and that no two bytes change
  // places. The lowest one, 8, comes first.
  cs::writeLong64(b, 0x0102030405060708ull);
  EXPECT_EQ(cs::readLong64(b), 0x0102030405060708ull);
  EXPECT_EQ(b[0], 8);
}

TEST(ByteOrder, BigEndianShorts) {
  // The high byte comes first: 1 * 256 + 2 = 258. Read the other way round it would be 513.
  const uint8_t in[2] = {1, 2};
  EXPECT_EQ(cs::readShortBE(in), 258);
  uint8_t out[2];
  cs::writeShortBE(out, 7);
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 7);
}

// One call of addTime: the zone it runs in, the start time, the text to add and the time expected.
// A want of -1 marks a text that addTime rejects.
struct AddCase {
  const char* name;
  const char* zone;
  time_t start;
  const char* text;
  time_t want;
};

// The starts at 1133348400 are noon in Berlin on 30 November 2005. Three months on would be 30
// February, which rolls over to 2 March 2006. The day into summer time adds 82800 seconds, 23
// hours, because noon must stay noon while the clock jumps ahead. M counts months, so minutes use
// I: 30I adds 30 * 60 = 1800 seconds.
const AddCase kAdds[] = {
    {"three months roll over the day", "Europe/Berlin", 1133348400, "3M", 1141297200},
    {"one year lower case", "Europe/Berlin", 1133348400, "1y", 1164884400},
    {"J is a year too", "Europe/Berlin", 1133348400, "1J", 1164884400},
    {"a day into summer time keeps the clock", "Europe/Berlin", 1774695600, "1D", 1774778400},
    {"T is a day in summer", "Europe/Berlin", 1784109600, "1T", 1784196000},
    {"hours", "Europe/Berlin", 1784109600, "24h", 1784196000},
    {"minutes", "Europe/Berlin", 1784109600, "30I", 1784109600 + 1800},
    {"seconds", "Europe/Berlin", 1784109600, "45s", 1784109600 + 45},
    {"negative days", "UTC", 1784196000, "-1D", 1784109600},
    {"no letter", "Europe/Berlin", 1133348400, "10", -1},
    {"unknown letter", "Europe/Berlin", 1133348400, "5X", -1},
    {"no number", "Europe/Berlin", 1133348400, "D", -1},
};

class AddTime : public ::testing::TestWithParam<AddCase> {};

TEST_P(AddTime, AddsToTheLocalTime) {
  const AddCase& c = GetParam();
  Zone zone(c.zone);
  // addTime changes its argument in place and reports a bad text only by storing -1 there, so it
  // works on a copy of the constant case.
  time_t t = c.start;
  addTime(&t, c.text);
  EXPECT_EQ(t, c.want);
}

INSTANTIATE_TEST_SUITE_P(Cases, AddTime, ::testing::ValuesIn(kAdds),
                         [](const auto& info) { return case_name(info.param.name); });

// One call of clearTime: seconds is the offset passed as its second argument, and want is both the
// result and the new value of the variable.
struct ClearCase {
  const char* name;
  const char* zone;
  time_t value;
  int seconds;
  time_t want;
};

// Each result is midnight UTC of the local date, plus the given seconds. 1784118600 is 14:30 in
// Berlin on 15 July 2026. Its date gives 1784073600, and the 3600 is added after the time of day
// is cleared, which makes 1784077200. Added before, it would vanish with the time of day.
const ClearCase kClears[] = {
    // 22:30 local in winter is still the same date in UTC.
    {"winter evening", "Europe/Berlin", 1768080600, 0, 1768003200},
    // 00:30 local in summer is 22:30 of the day before in UTC: the local date counts.
    {"summer just after midnight", "Europe/Berlin", 1784068200, 0, 1784073600},
    {"summer midday plus an hour", "Europe/Berlin", 1784118600, 3600, 1784077200},
    {"utc", "UTC", 1784118600, 0, 1784073600},
};

class ClearTime : public ::testing::TestWithParam<ClearCase> {};

TEST_P(ClearTime, GivesTheLocalDateAsUtc) {
  const ClearCase& c = GetParam();
  Zone zone(c.zone);
  time_t t = c.value;
  // The result is returned and also stored through the pointer, and callers may use either, so
  // both are compared.
  EXPECT_EQ(clearTime(&t, c.seconds), c.want);
  EXPECT_EQ(t, c.want);
}

INSTANTIATE_TEST_SUITE_P(Cases, ClearTime, ::testing::ValuesIn(kClears),
                         [](const auto& info) { return case_name(info.param.name); });

TEST(Timezone, IsUtcMinusLocalStandardTime) {
  {
    Zone zone("Europe/Berlin");
    // The sign is that of POSIX timezone: zones east of Greenwich are negative. Berlin is -3600 in
    // summer as well, because daylight saving is left out, so the check holds at any time of year.
    EXPECT_EQ(getTimezone(), -3600);
  }
  {
    Zone zone("America/New_York");
    EXPECT_EQ(getTimezone(), 5 * 3600);
  }
}

TEST(GenerateId, IsZlibsCrc32) {
  // No data gives 0 whether the pointer is null or not, which is also zlib's starting value.
  EXPECT_EQ(generateID(nullptr, 0), 0u);
  EXPECT_EQ(generateID("", 0), 0u);
  EXPECT_EQ(generateID("123456789", 9), 0xCBF43926u);  // the CRC-32 check value
  // The fixed seed gives the same bytes on every run. 4099 is 4096 + 3, so code working in blocks
  // of 4 or 8 bytes has a remainder to handle.
  std::mt19937 rng(38);
  std::string data(4099, '\0');
  for (char& c : data) c = static_cast<char>(rng());
  const uLong want = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(data.data()),
                           static_cast<uInt>(data.size()));
  EXPECT_EQ(generateID(data.data(), static_cast<uint32_t>(data.size())), static_cast<uint32_t>(want));
}

TEST(OpenModes, FollowTheLowFourBits) {
  EXPECT_STREQ(getRMode(1), "rb");
  EXPECT_STREQ(getRMode(2), "r");
  // 0x21 & 0x0F is 1, so the upper bits do not change the mode. In the same way 0x12 below counts
  // as 2.
  EXPECT_STREQ(getRMode(0x21), "rb");
  // A value that names no mode gives an empty string and not null, so the result can still be
  // compared as a string.
  EXPECT_STREQ(getRMode(3), "");
  EXPECT_STREQ(getRMode(0), "");
  EXPECT_STREQ(cs::getWMode(1), "wb");
  EXPECT_STREQ(cs::getWMode(0x12), "w");
  EXPECT_STREQ(cs::getWMode(4), "");
}

TEST(Streams, CompleteReadsStopAtTheEnd) {
  TempDir dir;
  write_file(dir.file("sixty"), std::string(60, 'x'));
  FILE* fp = cs::openStream(dir.file("sixty").c_str(), false);
  ASSERT_NE(fp, nullptr);
  char buf[100];
  // Asking for 100 bytes of a file of 60 returns the 60 that exist. A short count is how the end
  // of the file shows.
  EXPECT_EQ(freadn(buf, sizeof buf, fp), 60u);
  EXPECT_EQ(cs::closeStream(fp), 0);
}

TEST(Streams, WriteSeekLengthAndPosition) {
  TempDir dir;
  const std::string path = dir.file("out");
  FILE* fp = cs::openStream(path.c_str(), true);
  ASSERT_NE(fp, nullptr);
  EXPECT_EQ(fwriten("abcdefgh", 8, fp), 8u);
  EXPECT_EQ(cs::fileio_ftelli64_nolock(fp), 8);  // counts what is still buffered
  // The length includes the eight bytes written so far although the stream has not been closed
  // yet.
  EXPECT_EQ(cs::streamLength64(fp), 8);
  EXPECT_NE(cs::streamModTime(fp), static_cast<time_t>(-1));
  EXPECT_EQ(cs::fileio_fseeki64_nolock(fp, 2, SEEK_SET), 0);
  // Writing at offset 2 replaces c and d and inserts nothing, so the end found below is still 8.
  EXPECT_EQ(fwriten("XY", 2, fp), 2u);
  // 7 is none of the SEEK_ values. The call must fail with EINVAL, and the stream must stay usable
  // for the seek that follows.
  EXPECT_EQ(cs::fileio_fseeki64_nolock(fp, 0, 7), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(cs::fileio_fseeki64_nolock(fp, 0, SEEK_END), 0);
  EXPECT_EQ(cs::fileio_ftelli64_nolock(fp), 8);
  EXPECT_EQ(cs::closeStream(fp), 0);
  // The file is read only after the close, since bytes may stay in the stream's buffer until then.
  EXPECT_EQ(read_file(path), "abXYefgh");
}

TEST(Streams, ShortStreamForAShort) {
  TempDir dir;
  write_file(dir.file("one"), "x");
  FILE* fp = cs::openStream(dir.file("one").c_str(), false);
  ASSERT_NE(fp, nullptr);
  uint16_t v = 0;
  // One byte is too few for a short, and the result is 1. A full read gives 0, and the bytes 34 12
  // are then 0x1234, low byte first.
  EXPECT_EQ(cs::readShortFromStream(fp, &v), 1);
  EXPECT_EQ(cs::closeStream(fp), 0);
  write_file(dir.file("two"), bytes({0x34, 0x12}));
  fp = cs::openStream(dir.file("two").c_str(), false);
  ASSERT_NE(fp, nullptr);
  EXPECT_EQ(cs::readShortFromStream(fp, &v), 0);
  EXPECT_EQ(v, 0x1234);
  EXPECT_EQ(cs::closeStream(fp), 0);
}

TEST(Streams, FormatInfoFromPathHasOnlyTheSize) {
  TempDir dir;
  write_file(dir.file("f"), std::string(1234, 'a'));
  // The fields start at 9 so that the zeros checked below must have been stored by the call.
  CsFormatInfo info{9, 9, 9, 9, 9};
  cs::formatInfoFromPath(dir.file("f").c_str(), &info);
  EXPECT_EQ(info.fileSize, 1234u);
  EXPECT_EQ(info.fileFormat, 0);
  EXPECT_EQ(info.recordSize, 0u);
  // info still holds 1234 from the call before, so a size of 0 proves that a missing file resets
  // it.
  cs::formatInfoFromPath(dir.file("missing").c_str(), &info);
  EXPECT_EQ(info.fileSize, 0u);
}

// The double sees the library's reads, writes and closes.
TEST(Streams, GoThroughTheFileWrappers) {
  TempDir dir;
  write_file(dir.file("in"), std::string(100, 'a'));
  FaultFs fs;
  // Plans an EIO for the first read. The returned handle is later passed to failed(), which tells
  // how often this planned failure struck.
  const int reads = fs.fail(FsOp::kRead, 1, EIO);
  FILE* fp = cs::openStream(dir.file("in").c_str(), false);
  ASSERT_NE(fp, nullptr);
  char buf[100];
  EXPECT_EQ(freadn(buf, sizeof buf, fp), 0u);
  // A count of 0 alone could also mean the end of the file. The stream's error flag tells the two
  // apart.
  EXPECT_NE(std::ferror(fp), 0);
  EXPECT_EQ(fs.failed(reads), 1);
  EXPECT_EQ(cs::closeStream(fp), 0);

  const int writes = fs.fail(FsOp::kWrite, 1, ENOSPC);
  fp = cs::openStream(dir.file("out").c_str(), true);
  ASSERT_NE(fp, nullptr);
  EXPECT_EQ(fwriten("abc", 3, fp), 3u);  // buffered
  // The three bytes leave the buffer only here, so the full disk shows up at the close and not at
  // the write. A caller that ignores the result of closeStream would lose data unnoticed.
  EXPECT_EQ(cs::closeStream(fp), -1);
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_EQ(fs.failed(writes), 1);

  const int closes = fs.fail(FsOp::kClose, 1, EIO);
  fp = cs::openStream(dir.file("in").c_str(), false);
  ASSERT_NE(fp, nullptr);
  // Nothing is waiting to be written on a read stream, so this -1 comes from the close itself.
  EXPECT_EQ(cs::closeStream(fp), -1);
  EXPECT_EQ(fs.failed(closes), 1);
}

// A failed flush drops the buffered bytes an earlier fwrite counted: the
// write that meets it is short, nothing more is taken, and the close fails,
// whether the failure comes at the first flush or a later one.
TEST(Streams, AFailedFlushIsNeverHiddenBehindLaterWrites) {
  TempDir dir;
  const std::string piece(3000, 'p');
  for (long n : {1L, 2L, 3L}) {
    // A new double in each round keeps the failure planned for one round out of the next.
    FaultFs fs;
    const int writes = fs.fail(FsOp::kWrite, n, ENOSPC);
    FILE* fp = cs::openStream(dir.file("out").c_str(), true);
    ASSERT_NE(fp, nullptr);
    size_t short_at = 0;
    // The loop ends at the first short write. The bound of 40 pieces, 120000 bytes, turns a
    // failure that is never reported into a short_at of 0 instead of an endless loop.
    for (size_t i = 1; i <= 40 && short_at == 0; ++i)
      if (fwriten(piece.data(), piece.size(), fp) != piece.size()) short_at = i;
    EXPECT_NE(short_at, 0u) << "failed write " << n;
    EXPECT_EQ(errno, ENOSPC) << "failed write " << n;
    EXPECT_EQ(fs.failed(writes), 1) << "failed write " << n;
    // The planned failure has already struck once and would not stop this write. It must be
    // refused because the stream remembers the error. If it were taken, the file would have a gap
    // in the middle.
    EXPECT_EQ(fwriten(piece.data(), piece.size(), fp), 0u) << "failed write " << n;
    EXPECT_EQ(cs::closeStream(fp), -1) << "failed write " << n;
  }
}

TEST(Streams, OpenFailureKeepsErrno) {
  TempDir dir;
  EXPECT_EQ(cs::openStream(dir.file("missing").c_str(), false), nullptr);
  // Callers learn the reason from errno after a null result, so no cleanup inside openStream may
  // overwrite it.
  EXPECT_EQ(errno, ENOENT);
}

}  // namespace
}  // namespace zyn::test
