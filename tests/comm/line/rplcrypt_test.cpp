// Online compression and encryption of DATA buffers in the line layer,
// through rplsnd and rplrcv over an in-memory line: what reaches the line,
// what comes back to the caller, the protocol log of plain buffers, the
// commands that pass unchanged, the memory retry of zlib, and the failures
// with their results, station errors and traces.
#include "comm/line/rplcrypt.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "comm/line/rpl.h"
#include "core/base/msgcat.h"
#include "core/tables/errrec.h"
#include "tests/comm/line/linelog_fixture.h"
#include "tests/support/case_name.h"
#include "tests/support/mem_line.h"

namespace {

using zyn::linetest::contents;
using zyn::linetest::in_child;
using zyn::linetest::open_db;

constexpr const char *kPartner = "PARTNER";

std::string sfid() { return "H" + std::string("PAYROLL") + std::string(120, ' '); }
std::string data(const std::string &bytes) { return "D" + bytes; }

// n bytes of a fixed pseudo-random sequence (they do not compress).
std::string random_bytes(size_t n, uint32_t seed = 7) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    s[i] = static_cast<char>(seed >> 23);
  }
  return s;
}

// The zlib stream of bytes, as the partner's compression makes it.
std::string zlib_of(const std::string &bytes) {
  std::vector<unsigned char> out(compressBound(bytes.size()));
  uLongf len = out.size();
  EXPECT_EQ(compress(out.data(), &len, reinterpret_cast<const Bytef *>(bytes.data()), bytes.size()), Z_OK);
  return std::string(reinterpret_cast<char *>(out.data()), len);
}

int32_t station_error(const char *sid, int32_t *detail = nullptr) {
  ERRINFO e{};
  if (rperrGetStationError(sid, &e) != 0) return 0;
  if (detail != nullptr) *detail = e.ERRNO;
  return e.ERR;
}

// In a child: the line layer over an in-memory line with the session's
// flags, the transformation installed and the partner set.
class OnlineLine {
 public:
  OnlineLine(int16_t comp, int16_t cryp) {
    zyn::rplcrypt::reset_for_test();
    rplSetOnline(comp, cryp);
    rplcryptInstall();
    rplcryptSetPartner(kPartner);
  }
  ~OnlineLine() { zyn::rplcrypt::reset_for_test(); }

  // Sends b; the result of rplsnd.
  int send(const std::string &b) { return rplsnd(kPartner, b.data(), static_cast<int32_t>(b.size()), 0); }
  // What the line got from the last send.
  std::string on_line() const { return line_.last_sent(); }
  size_t sent_count() const { return line_.sent().size(); }
  // Receives the line bytes b into a buffer of capacity; the result of
  // rplrcv, *got what the caller's buffer holds then (all of it).
  int receive(const std::string &b, int32_t capacity, std::string *got) {
    line_.push(b);
    std::vector<char> buf(static_cast<size_t>(capacity), '#');
    int32_t len = capacity;
    const int rc = rplrcv(kPartner, buf.data(), &len);
    *got = rc == 0 ? std::string(buf.data(), static_cast<size_t>(len)) : std::string(buf.data(), buf.size());
    return rc;
  }

 private:
  zyn::test::MemLine line_;  // first: it resets the line layer
};

using Online = zyn::linetest::LineTest;

// ---- Compression -----------------------------------------------------------

struct RoundTripCase {
  const char *name;
  std::string bytes;  // after the letter
  size_t max_on_line; // 0: no bound
};

class CompressedData : public Online, public ::testing::WithParamInterface<RoundTripCase> {};

TEST_P(CompressedData, LeavesAsAZlibStreamAndIsRestored) {
  const RoundTripCase &c = GetParam();
  in_child([&] {
    open_db();
    OnlineLine line(1, 0);
    ASSERT_EQ(line.send(sfid()), 0);
    EXPECT_EQ(line.on_line(), sfid()) << "an SFID passes unchanged";
    ASSERT_EQ(line.send(data(c.bytes)), 0);
    const std::string wire = line.on_line();
    EXPECT_EQ(wire, data(zlib_of(c.bytes))) << "'D' and the zlib stream of the default level";
    if (c.max_on_line != 0) {
      EXPECT_LE(wire.size(), c.max_on_line);
    }
    std::string got;
    ASSERT_EQ(line.receive(wire, RPL_WORK_BUFFER, &got), 0);
    EXPECT_TRUE(got == data(c.bytes)) << got.size() << " bytes back of " << c.bytes.size() + 1;
  });
}

INSTANTIATE_TEST_SUITE_P(
    Online, CompressedData,
    ::testing::Values(RoundTripCase{"ThousandEqualBytes", std::string(1000, 'A'), 20},
                      RoundTripCase{"EmptyDataPart", "", 0},
                      RoundTripCase{"LargestBufferOfRandomBytes", random_bytes(99999 - 350 - 1), 0}),
    zyn::test::NamedCase());

TEST_F(Online, TheProtocolLogShowsThePlainBuffers) {
  const std::string dir = trace_dir();
  in_child([&] {
    open_db();
    zyn::linetest::set_parm("RPTRACELVL", "1");
    ASSERT_EQ(rpxkontext_set_sid(kPartner), 0);
    OnlineLine line(1, 0);
    const std::string plain = data(std::string(1000, 'A'));
    ASSERT_EQ(line.send(plain), 0);
    std::string got;
    ASSERT_EQ(line.receive(line.on_line(), RPL_WORK_BUFFER, &got), 0);
    char name[64];
    std::snprintf(name, sizeof name, "/rltr_%06lu_%s.rpl", static_cast<unsigned long>(::getpid()) % 1000000UL,
                  kPartner);
    const std::string plog = contents(dir + name);
    EXPECT_NE(plog.find("rpl  : SEND_DATA 01001 bytes D \n"), std::string::npos) << plog;
    EXPECT_NE(plog.find("rpl  : RECV_DATA 01001 bytes D\n"), std::string::npos) << plog;
  });
}

// The zlib stand-in of the memory cases: -4 for the first `failures` calls,
// then the real call.
int g_failures = 0, g_calls = 0, g_pauses = 0, g_result = Z_MEM_ERROR;
int failing(unsigned char *d, unsigned long *dl, const unsigned char *s, unsigned long sl, bool comp) {
  if (g_calls++ < g_failures) return g_result;
  return comp ? compress(d, dl, s, sl) : uncompress(d, dl, s, sl);
}
int failing_compress(unsigned char *d, unsigned long *dl, const unsigned char *s, unsigned long sl) {
  return failing(d, dl, s, sl, true);
}
int failing_uncompress(unsigned char *d, unsigned long *dl, const unsigned char *s, unsigned long sl) {
  return failing(d, dl, s, sl, false);
}
void counted_pause(int seconds) { g_pauses += seconds; }

struct MemoryCase {
  const char *name;
  bool on_send;    // compression on send, else decompression on receipt
  int failures;    // calls that fail before zlib is called
  int result;      // what they return
  int calls;       // zlib calls in all
  int rc;          // of rplsnd / rplrcv
  int pauses;      // seconds paused
  const char *trace;  // a line the trace holds ("" none)
};

class ZlibFailure : public Online, public ::testing::WithParamInterface<MemoryCase> {};

TEST_P(ZlibFailure, RetriesOnlyWhenMemoryIsShortAndThenFails) {
  const MemoryCase &c = GetParam();
  in_child([&] {
    open_db();
    OnlineLine line(1, 0);
    g_failures = c.failures;
    g_result = c.result;
    g_calls = g_pauses = 0;
    const std::string plain = data(std::string(1000, 'A'));
    std::string got;
    int rc;
    if (c.on_send) {
      zyn::rplcrypt::set_zlib_for_test(failing_compress, nullptr, counted_pause);
      rc = line.send(plain);
      EXPECT_EQ(line.sent_count(), rc == 0 ? 1u : 0u) << "nothing reaches the line after a failure";
    } else {
      zyn::rplcrypt::set_zlib_for_test(nullptr, failing_uncompress, counted_pause);
      rc = line.receive(data(zlib_of(std::string(1000, 'A'))), RPL_WORK_BUFFER, &got);
      if (rc == 0) {
        EXPECT_TRUE(got == plain);
      }
    }
    EXPECT_EQ(rc, c.rc);
    EXPECT_EQ(g_calls, c.calls);
    EXPECT_EQ(g_pauses, c.pauses);
    int32_t detail = 0;
    if (c.rc != 0) {
      EXPECT_EQ(station_error(kPartner, &detail), c.on_send ? RPL_SE_COMPRESS : RPL_SE_UNCOMPRESS);
      EXPECT_EQ(detail, c.result);
    } else {
      EXPECT_EQ(station_error(kPartner), 0);
    }
  });
  if (c.trace[0] != '\0') {
    EXPECT_TRUE(traced(c.trace)) << trace();
  }
}

constexpr const char *kCompressRetry = "compress no Memory, wait 1 sec and retry";
constexpr const char *kCompressRetry2 = "compress no Memory 2, wait 1 sec and retry";
constexpr const char *kUncompressRetry = "uncompress no Memory, wait 1 sec and retry";
constexpr const char *kUncompressRetry2 = "uncompress no Memory 2 , wait 1 sec and retry";

INSTANTIATE_TEST_SUITE_P(
    Online, ZlibFailure,
    ::testing::Values(MemoryCase{"CompressShortOnceThenDone", true, 1, Z_MEM_ERROR, 2, 0, 1, kCompressRetry},
                      MemoryCase{"CompressShortThreeTimesThenDone", true, 3, Z_MEM_ERROR, 4, 0, 3, kCompressRetry2},
                      MemoryCase{"CompressShortElevenTimesFails", true, 11, Z_MEM_ERROR, 11, 99, 10, "compress -4 (in 1000 out "},
                      MemoryCase{"CompressOtherErrorFailsAtOnce", true, 1, Z_BUF_ERROR, 1, 99, 0, "compress -5 (in 1000 out "},
                      MemoryCase{"UncompressShortOnceThenDone", false, 1, Z_MEM_ERROR, 2, 0, 1, kUncompressRetry},
                      MemoryCase{"UncompressShortTwiceThenDone", false, 2, Z_MEM_ERROR, 3, 0, 2, kUncompressRetry2},
                      MemoryCase{"UncompressShortElevenTimesFails", false, 11, Z_MEM_ERROR, 11, 99, 10,
                                 "uncompress -4 (in "},
                      MemoryCase{"UncompressOtherErrorFailsAtOnce", false, 1, Z_DATA_ERROR, 1, 99, 0,
                                 "uncompress -3 (in "}),
    zyn::test::NamedCase());

TEST_F(Online, DataThatIsNoZlibStreamIsRefused) {
  in_child([&] {
    open_db();
    OnlineLine line(1, 0);
    std::string got;
    EXPECT_EQ(line.receive(data("not a zlib stream"), 1024, &got), RPL_RC_FAILED);
    EXPECT_EQ(got, std::string(1024, '#')) << "nothing is copied";
    int32_t detail = 0;
    EXPECT_EQ(station_error(kPartner, &detail), RPL_SE_UNCOMPRESS);
    EXPECT_EQ(detail, Z_DATA_ERROR);
  });
  EXPECT_TRUE(traced("uncompress -3 (in 17 out ")) << trace();
}

struct OverrunCase {
  const char *name;
  int32_t capacity;
  int rc;
};

class DecompressedSize : public Online, public ::testing::WithParamInterface<OverrunCase> {};

TEST_P(DecompressedSize, MustFitTheCallersBuffer) {
  const OverrunCase &c = GetParam();
  in_child([&] {
    open_db();
    OnlineLine line(1, 0);
    const std::string plain = data(std::string(2000, 'a'));
    std::string got;
    EXPECT_EQ(line.receive(data(zlib_of(std::string(2000, 'a'))), c.capacity, &got), c.rc);
    if (c.rc == 0) {
      EXPECT_TRUE(got == plain);
      EXPECT_EQ(station_error(kPartner), 0);
    } else {
      EXPECT_EQ(got, std::string(static_cast<size_t>(c.capacity), '#')) << "nothing is copied";
      EXPECT_EQ(station_error(kPartner), RPL_SE_OVERRUN);
    }
  });
  if (c.rc != 0) {
    const std::string line = "rpl : 1 buffer overrun : expected " + std::to_string(c.capacity) + " , got 2001(D)";
    EXPECT_TRUE(traced(line)) << trace();
  }
}

INSTANTIATE_TEST_SUITE_P(Online, DecompressedSize,
                         ::testing::Values(OverrunCase{"OneByteShort", 2000, RPL_RC_FAILED},
                                           OverrunCase{"FarTooSmall", 1024, RPL_RC_FAILED},
                                           OverrunCase{"Exactly", 2001, 0}),
                         zyn::test::NamedCase());

}  // namespace
