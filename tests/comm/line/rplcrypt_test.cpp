// Online compression and encryption of DATA buffers in the line layer,
// through rplsnd and rplrcv over an in-memory line: what reaches the line,
// what comes back to the caller, the protocol log of plain buffers, the
// commands that pass unchanged, the sealing contexts from the key list, the
// memory retry of zlib, and the failures with their results, station errors
// and traces.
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
#include "tests/support/online_keys.h"
#include "security/zyncs/zyncs.h"

namespace {

using zyn::linetest::contents;
using zyn::linetest::in_child;
using zyn::linetest::open_db;
using zyn::test::random_bytes;

constexpr const char *kPartner = "PARTNER";

// 128 bytes in all: the letter, 7 for the name and 120 blanks. The tests use it as the command
// that sets up a sealing context.
std::string sfid() { return "H" + std::string("PAYROLL") + std::string(120, ' '); }
std::string data(const std::string &bytes) { return "D" + bytes; }


// The zlib stream of bytes, as the partner's compression makes it.
std::string zlib_of(const std::string &bytes) {
  // compressBound gives the worst case size, so compress cannot run out of room. len goes in as
  // the capacity and comes back as the true length, to which the result is cut.
  std::vector<unsigned char> out(compressBound(bytes.size()));
  uLongf len = out.size();
  EXPECT_EQ(compress(out.data(), &len, reinterpret_cast<const Bytef *>(bytes.data()), bytes.size()), Z_OK);
  return std::string(reinterpret_cast<char *>(out.data()), len);
}

// Gives 0 both when no error record can be fetched and when the record holds 0, so tests use 0 as
// "no station error". *detail is written only when a record was fetched; callers preset it.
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
  // line_ is already built when this body runs. The reset comes first, so the flags, the
  // installation and the partner set after it are not lost. Anything a test replaces through a
  // hook has to be set after construction.
  OnlineLine(int16_t comp, int16_t cryp) {
    zyn::rplcrypt::reset_for_test();
    rplSetOnline(comp, cryp);
    rplcryptInstall();
    rplcryptSetPartner(kPartner);
  }
  // Runs before line_ is destroyed, so the transformation is reset while the in-memory line still
  // exists. A second OnlineLine in the same child then starts with no context left from the first.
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
    // The '#' filling makes untouched bytes visible: after a failed receive a caller compares the
    // whole buffer with '#' to prove that nothing was copied.
    std::vector<char> buf(static_cast<size_t>(capacity), '#');
    int32_t len = capacity;
    // len carries the capacity in and the received length out. It is used only when rc is 0; after
    // a failure the full capacity is returned instead.
    const int rc = rplrcv(kPartner, buf.data(), &len);
    *got = rc == 0 ? std::string(buf.data(), static_cast<size_t>(len)) : std::string(buf.data(), buf.size());
    return rc;
  }

 private:
  zyn::test::MemLine line_;  // first: it resets the line layer
};

// The installation with the keys of the partner: the key pair of the local
// station LOCAL1 serves as the partner's public key too, so that what one
// process seals for the partner it can restore with its own private key.
class Online : public zyn::linetest::LineTest {
 protected:
  // The base class sets up first. The key files are made here, in the parent, so they are in place
  // before a child adds rows that refer to them.
  void SetUp() override {
    LineTest::SetUp();
    ASSERT_FALSE(keys_.private_file("LOCAL1").empty());
  }
  // The key rows (in a child, the database open).
  void key_rows(bool with_public = true, bool with_private = true) {
    // The last argument of add_row tells the kinds apart: false for the private key, true for the
    // public one. An ASSERT that fails here leaves only this helper, and the calling test goes on.
    if (with_private) {
      ASSERT_EQ(keys_.add_row(1, "LOCAL1", "LOCAL1", false), 0);
    }
    if (with_public) {
      ASSERT_EQ(keys_.add_row(2, kPartner, "LOCAL1", true), 0);
    }
  }
  zyn::test::OnlineKeys keys_;
};

// ---- Compression -----------------------------------------------------------

struct RoundTripCase {
  const char *name;
  std::string bytes;  // after the letter
  // Counts the letter too: a limit of 20 leaves 19 bytes for the stream.
  size_t max_on_line; // 0: no bound
};

class CompressedData : public Online, public ::testing::WithParamInterface<RoundTripCase> {};

TEST_P(CompressedData, LeavesAsAZlibStreamAndIsRestored) {
  const RoundTripCase &c = GetParam();
  in_child([&] {
    open_db();
    key_rows();
    OnlineLine line(1, 0);
    ASSERT_EQ(line.send(sfid()), 0);
    EXPECT_EQ(line.on_line(), sfid()) << "an SFID passes unchanged";
    ASSERT_EQ(line.send(data(c.bytes)), 0);
    const std::string wire = line.on_line();
    // Byte equality with a stream made here by compress() pins the level as well as the format.
    // Another level could still be restored by the partner but would fail this line.
    EXPECT_EQ(wire, data(zlib_of(c.bytes))) << "'D' and the zlib stream of the default level";
    if (c.max_on_line != 0) {
      EXPECT_LE(wire.size(), c.max_on_line);
    }
    std::string got;
    ASSERT_EQ(line.receive(wire, RPL_WORK_BUFFER, &got), 0);
    // EXPECT_TRUE on the comparison, not EXPECT_EQ, so a failure prints two sizes and not up to
    // 99649 binary bytes.
    EXPECT_TRUE(got == data(c.bytes)) << got.size() << " bytes back of " << c.bytes.size() + 1;
  });
}

// The largest case is 99999 - 350 - 1 = 99648 random bytes, 99649 with the letter. Random bytes do
// not shrink, so the stream on the line is longer than the plain data and the buffers must have
// room for that growth.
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
    // The log name holds the last six digits of the process number, so it has to be built inside
    // the child: 4321 gives 004321 and 1234567 gives 234567.
    std::snprintf(name, sizeof name, "/rltr_%06lu_%s.rpl", static_cast<unsigned long>(::getpid()) % 1000000UL,
                  kPartner);
    const std::string plog = contents(dir + name);
    // 01001 is the plain length, the letter and 1000 bytes, although far fewer bytes were on the
    // line. The sent entry has a blank before the line end and the received one has none; both are
    // matched exactly.
    EXPECT_NE(plog.find("rpl  : SEND_DATA 01001 bytes D \n"), std::string::npos) << plog;
    EXPECT_NE(plog.find("rpl  : RECV_DATA 01001 bytes D\n"), std::string::npos) << plog;
  });
}

// The zlib stand-in of the memory cases: -4 for the first `failures` calls,
// then the real call.
int g_failures = 0, g_calls = 0, g_pauses = 0, g_result = Z_MEM_ERROR;
// The count goes up on each call, failed or not. With g_failures at 1, the first call compares 0 <
// 1 and fails, the second compares 1 < 1 and reaches zlib, and g_calls ends at 2. A failing call
// leaves d and *dl untouched.
int failing(unsigned char *d, unsigned long *dl, const unsigned char *s, unsigned long sl, bool comp) {
  if (g_calls++ < g_failures) return g_result;
  return comp ? compress(d, dl, s, sl) : uncompress(d, dl, s, sl);
}
// The test hook takes separate functions of four arguments for the two directions, so the
// direction is fixed here and in the twin below.
int failing_compress(unsigned char *d, unsigned long *dl, const unsigned char *s, unsigned long sl) {
  return failing(d, dl, s, sl, true);
}
int failing_uncompress(unsigned char *d, unsigned long *dl, const unsigned char *s, unsigned long sl) {
  return failing(d, dl, s, sl, false);
}
// Adds up the seconds instead of sleeping, so a case with ten retries takes no real time and the
// total can be checked.
void counted_pause(int seconds) { g_pauses += seconds; }

struct MemoryCase {
  const char *name;
  bool on_send;    // compression on send, else decompression on receipt
  int failures;    // calls that fail before zlib is called
  int result;      // what they return
  int calls;       // zlib calls in all
  int rc;          // of rplsnd / rplrcv
  int pauses;      // seconds paused
  // Compared as a part of the traced text, so entries may stop before numbers that vary, such as
  // the output size.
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
    // The counters belong to the child: they are set, counted and checked inside the lambda, and
    // the parent sees only the trace.
    g_calls = g_pauses = 0;
    const std::string plain = data(std::string(1000, 'A'));
    std::string got;
    int rc;
    if (c.on_send) {
      // Set after the OnlineLine constructor, which begins with a reset. Only the direction under
      // test is replaced; the other one is passed as nullptr.
      zyn::rplcrypt::set_zlib_for_test(failing_compress, nullptr, counted_pause);
      rc = line.send(plain);
      EXPECT_EQ(line.sent_count(), rc == 0 ? 1u : 0u) << "nothing reaches the line after a failure";
    } else {
      zyn::rplcrypt::set_zlib_for_test(nullptr, failing_uncompress, counted_pause);
      // The stream is made with the real compress, so it is valid and the only failures are those
      // of the replaced uncompress.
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
      // The station error names the direction, and its detail keeps zlib's own code, for instance
      // -4 for Z_MEM_ERROR, while the caller gets only the general result.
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

// The first retry and a later one are traced with different texts, so the matched text shows how
// far the retries got. The second uncompress text has a blank before its comma, which must stay
// for the match.
constexpr const char *kCompressRetry = "compress no Memory, wait 1 sec and retry";
constexpr const char *kCompressRetry2 = "compress no Memory 2, wait 1 sec and retry";
constexpr const char *kUncompressRetry = "uncompress no Memory, wait 1 sec and retry";
constexpr const char *kUncompressRetry2 = "uncompress no Memory 2 , wait 1 sec and retry";

// The limit is one call and ten retries, each after a one second pause. With 11 failures that is
// 11 calls, 10 pauses and result 99; a twelfth call would succeed, so a higher limit shows up
// here. Z_BUF_ERROR and Z_DATA_ERROR end after one call without a pause. The 1000 in the trace
// leaves out the letter.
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
  // 17 is the length of the text without its 'D': only the part after the letter is handed to
  // zlib.
  EXPECT_TRUE(traced("uncompress -3 (in 17 out ")) << trace();
}

struct OverrunCase {
  const char *name;
  // Must hold the letter as well as the restored data.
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
    // The compressed buffer itself is far shorter than either capacity, so an overrun can come
    // only from the restored size.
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
    // Both numbers count the letter: 2000 restored bytes and the 'D' make 2001.
    const std::string line = "rpl : 1 buffer overrun : expected " + std::to_string(c.capacity) + " , got 2001(D)";
    EXPECT_TRUE(traced(line)) << trace();
  }
}

// At 2000 the data alone would fit, but not with its letter, so the buffer is refused. At 2001 it
// fits with no byte to spare, which shows that no room for a terminator is asked for.
INSTANTIATE_TEST_SUITE_P(Online, DecompressedSize,
                         ::testing::Values(OverrunCase{"OneByteShort", 2000, RPL_RC_FAILED},
                                           OverrunCase{"FarTooSmall", 1024, RPL_RC_FAILED},
                                           OverrunCase{"Exactly", 2001, 0}),
                         zyn::test::NamedCase());

// ---- Encryption -------------------------------------------------------------

struct SealCase {
  const char *name;
  int16_t comp;
  // A digit 0 to 2 is appended to each buffer, so the three differ and a mix-up in order is
  // noticed. Even an empty string therefore sends one data byte.
  std::string bytes;   // of each of three DATA buffers
  bool smaller;        // the first sealed buffer is shorter than the plain one
};

class SealedData : public Online, public ::testing::WithParamInterface<SealCase> {};

TEST_P(SealedData, LeavesSealedAndIsRestoredInOrder) {
  const SealCase &c = GetParam();
  // Read in the parent for the later comparison with the header. A zero would also match a header
  // left at its initial value, so it is ruled out first.
  const uint32_t key_id = keys_.key_pair_id("LOCAL1");
  ASSERT_NE(key_id, 0u);
  in_child([&] {
    open_db();
    key_rows();
    OnlineLine line(c.comp, 1);
    ASSERT_EQ(line.send(sfid()), 0);
    EXPECT_EQ(line.on_line(), sfid());
    // The value is a set of bits, not a count: 1 with the send context alone, 3 once the receive
    // context has joined it, 0 after both are released.
    EXPECT_EQ(zyn::rplcrypt::contexts_for_test(), 1) << "the first SFID sent sets up the send context";
    std::vector<std::string> wire;
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(line.send(data(c.bytes + char('0' + i))), 0) << i;
      wire.push_back(line.on_line());
      ASSERT_EQ(wire.back()[0], 'D');
      // Searches for the last 32 bytes and the digit, 33 in all. A shorter piece, such as the lone
      // digit of the empty case, could turn up in enciphered data by chance, so short cases skip
      // the search.
      if (c.bytes.size() >= 32) {
        EXPECT_EQ(wire.back().find(c.bytes.substr(c.bytes.size() - 32) + char('0' + i)), std::string::npos)
            << "no plain bytes";
      }
    }
    // The first sealed buffer carries the header with the partner's key;
    // the later ones are enciphered data only.
    uint32_t header_len = 0;
    CsFileHeaderInfo header{};
    // The header starts after the 'D', which stays readable on the line; hence the offset of 1 and
    // the length less 1.
    ASSERT_EQ(getFileHeaderFromBuffer(reinterpret_cast<const uint8_t *>(wire[0].data() + 1),
                                      static_cast<uint32_t>(wire[0].size() - 1), &header_len, &header)
                  .errClass,
              0);
    EXPECT_EQ(header.encKeyId, key_id);
    EXPECT_EQ(getFileHeaderFromBuffer(reinterpret_cast<const uint8_t *>(wire[1].data() + 1),
                                      static_cast<uint32_t>(wire[1].size() - 1), &header_len, &header)
                  .errClass,
              CS_CLASS_FORMAT);
    // The plain buffer is the letter, the bytes and the digit, so 1002 for the cases of 1000
    // bytes. The check works both ways: a case marked false must not come out shorter than its
    // plain form.
    EXPECT_EQ(wire[0].size() < c.bytes.size() + 2, c.smaller) << wire[0].size();
    std::string got;
    // The receive side sets up its own context from a received SFID; the one sent earlier does not
    // serve it. This must come before the first sealed buffer.
    ASSERT_EQ(line.receive(sfid(), RPL_WORK_BUFFER, &got), 0);
    EXPECT_EQ(got, sfid());
    EXPECT_EQ(zyn::rplcrypt::contexts_for_test(), 3) << "the first SFID received sets up the receive context";
    // Received in the order sent: only the first buffer carries the header, so the later ones
    // depend on the context that it started.
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(line.receive(wire[static_cast<size_t>(i)], RPL_WORK_BUFFER, &got), 0) << i;
      EXPECT_TRUE(got == data(c.bytes + char('0' + i))) << i << ": " << got.size() << " bytes";
    }
    // Sending alone is enough to end both directions, even though the receive context was set up
    // by a received command.
    ASSERT_EQ(line.send("F00\r"), 0);
    EXPECT_EQ(line.on_line(), "F00\r");
    EXPECT_EQ(zyn::rplcrypt::contexts_for_test(), 0) << "an ESID releases both contexts";
  });
}

// The largest case has 99647 random bytes; with the digit and the letter that is 99649, the same
// full size as in the compression test. Compressing first makes only the equal bytes shorter than
// plain; random bytes do not shrink, and for a single byte the header outweighs everything.
INSTANTIATE_TEST_SUITE_P(
    Online, SealedData,
    ::testing::Values(SealCase{"ThousandEqualBytes", 0, std::string(1000, 'A'), false},
                      SealCase{"ThousandEqualBytesCompressedFirst", 1, std::string(1000, 'A'), true},
                      SealCase{"EmptyDataPart", 0, "", false},
                      SealCase{"EmptyDataPartCompressed", 1, "", false},
                      SealCase{"LargestBufferOfRandomBytes", 0, random_bytes(99999 - 350 - 2), false},
                      SealCase{"LargestBufferOfRandomBytesCompressed", 1, random_bytes(99999 - 350 - 2), false}),
    zyn::test::NamedCase());

struct PlainCommand {
  const char *name;
  std::string bytes;
};

class UnchangedCommand : public Online, public ::testing::WithParamInterface<PlainCommand> {};

// Each command is the first one in its own child, so the others must pass with no sealing context
// at all. The key rows are there for the SFID case, which sets contexts up even though its bytes
// do not change.
TEST_P(UnchangedCommand, PassesBothWaysWithBothFlags) {
  const std::string bytes = GetParam().bytes;
  in_child([&] {
    open_db();
    key_rows();
    OnlineLine line(1, 1);
    ASSERT_EQ(line.send(bytes), 0);
    EXPECT_EQ(line.on_line(), bytes);
    std::string got;
    ASSERT_EQ(line.receive(bytes, RPL_WORK_BUFFER, &got), 0);
    EXPECT_EQ(got, bytes);
  });
}

INSTANTIATE_TEST_SUITE_P(
    Online, UnchangedCommand,
    ::testing::Values(PlainCommand{"Ssrm", "IODETTE FTP READY \r"},
                      PlainCommand{"Ssid", "X5O0013000000PARTNER        SECRET  0409600NNNN099       ZZ      \r"},
                      PlainCommand{"Sfid", sfid()}, PlainCommand{"Sfpa", "2000000000"},
                      PlainCommand{"Efid", "T000000001000000000005"}, PlainCommand{"Cdt", "C  "},
                      PlainCommand{"Eerp", "E" + std::string("PAYROLL") + std::string(100, ' ')},
                      PlainCommand{"Esid", "F00\r"}),
    zyn::test::NamedCase());

// Which key rows exist, and what the first SFID then gives.
struct KeyCase {
  const char *name;
  bool on_send;
  bool with_public, with_private;
  bool public_file_missing;
  int rc;
  // The sending and receiving sides trace different texts, so a match also shows which side
  // refused the session.
  const char *trace;  // the start of a traced line ("": the event of the missing file)
};

class MissingKey : public Online, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(MissingKey, FailsTheFirstSfidBeforeAnythingMoves) {
  const KeyCase &c = GetParam();
  const std::string pub = keys_.public_file("LOCAL1");
  in_child([&] {
    open_db();
    key_rows(c.with_public, c.with_private);
    // Removed only after the row was added, so the key list still finds an entry and the failure
    // comes from the file itself. The partner's row uses the public file of LOCAL1, which is why
    // that one is deleted.
    if (c.public_file_missing) {
      ASSERT_EQ(::unlink(pub.c_str()), 0);
    }
    OnlineLine line(1, 1);
    std::string got;
    if (c.on_send) {
      EXPECT_EQ(line.send(sfid()), c.rc);
      EXPECT_EQ(line.sent_count(), 0u) << "nothing reaches the line";
    } else {
      EXPECT_EQ(line.receive(sfid(), RPL_WORK_BUFFER, &got), c.rc);
      EXPECT_EQ(got, std::string(RPL_WORK_BUFFER, '#')) << "nothing reaches the caller";
    }
    EXPECT_EQ(zyn::rplcrypt::contexts_for_test(), 0);
    // This sets a key failure apart from a failed compression or an overrun, both of which leave a
    // station error for the partner.
    EXPECT_EQ(station_error(kPartner), 0) << "no station error of the line layer";
  });
  // The event of a missing key file names the file.
  EXPECT_TRUE(traced(c.public_file_missing ? pub : std::string(c.trace))) << trace();
}

INSTANTIATE_TEST_SUITE_P(
    Online, MissingKey,
    ::testing::Values(
        KeyCase{"SendWithoutPublicKey", true, false, true, false, 99, "cryp internal cound not find public key for PARTNER ( rc = "},
        KeyCase{"SendWithoutPrivateKey", true, true, false, false, 99, "cryp internal cound not find private key for PARTNER ( rc = "},
        KeyCase{"SendWithoutThePublicKeyFile", true, true, true, true, 99, ""},
        KeyCase{"ReceiveWithoutPublicKey", false, false, true, false, 99, "get pub key for PARTNER failed with "},
        KeyCase{"ReceiveWithoutPrivateKey", false, true, false, false, 99, "get priv key for PARTNER failed with "}),
    zyn::test::NamedCase());

TEST_F(Online, AKeyFileTheLibraryCannotReadGivesItsErrorClass) {
  const std::string bad = tmp_.file("bad.pub");
  zyn::test::write_file(bad, "not a key file\n");
  in_child([&] {
    open_db();
    // Only the private row comes from the helper; the public row is added by path below, so that
    // it points to the unreadable file.
    key_rows(false, true);
    ASSERT_EQ(zyn::test::OnlineKeys::add_file_row(2, kPartner, bad, true), 0);
    OnlineLine line(0, 1);
    const int rc = line.send(sfid());
    // 99 stands for a key that was not found. Here both rows and both files exist, so the result
    // has to be the one the library gave.
    EXPECT_GT(rc, 0);
    EXPECT_NE(rc, 99) << "the library's error class";
    EXPECT_EQ(line.sent_count(), 0u);
  });
  // The trace holds both paths, so a reader can see which pair of files was refused.
  EXPECT_TRUE(traced("doCryptBufferedInit ( priv : >" + keys_.private_file("LOCAL1") + "< pub : >" + bad +
                     "< ) returns "))
      << trace();
}

TEST_F(Online, DataThatDoesNotOpenIsRefused) {
  in_child([&] {
    open_db();
    key_rows();
    OnlineLine line(0, 1);
    std::string got;
    ASSERT_EQ(line.receive(sfid(), RPL_WORK_BUFFER, &got), 0);
    EXPECT_EQ(line.receive(data("not sealed at all"), RPL_WORK_BUFFER, &got), RPL_RC_FAILED);
    EXPECT_EQ(got, std::string(RPL_WORK_BUFFER, '#'));
    // A DATA buffer sealed before any SFID has no context.
    EXPECT_EQ(line.send(data("early")), RPL_RC_FAILED);
    // The SFID above was received, not sent, so only the receive context exists and the send side
    // still has none. The early buffer is refused and does not go out in plain form.
    EXPECT_EQ(line.sent_count(), 0u);
  });
  EXPECT_TRUE(traced("doRestoreBuffered ")) << trace();
  // 5 is the length of "early" without its letter.
  EXPECT_TRUE(traced("doCryptBuffered 1 (in 5 out ")) << trace();
}

TEST_F(Online, AFirstBufferSealedForAnotherKeyIsRefused) {
  // The second key pair is made in the parent, before the child adds a row for it.
  ASSERT_FALSE(keys_.public_file("OTHER").empty());
  in_child([&] {
    open_db();
    // The partner's public key is another station's: what this process
    // seals, its own private key does not open.
    ASSERT_EQ(keys_.add_row(1, "LOCAL1", "LOCAL1", false), 0);
    // Differs from the usual rows only in the key file, so sealing works as normal and the
    // mismatch shows up first on receipt.
    ASSERT_EQ(keys_.add_row(2, kPartner, "OTHER", true), 0);
    std::string wire;
    {
      // The inner block ends this session before the next OnlineLine is built. The sealed bytes
      // are kept in wire, outside the block, and are then received with fresh contexts.
      OnlineLine sealer(0, 1);
      ASSERT_EQ(sealer.send(sfid()), 0);
      ASSERT_EQ(sealer.send(data("payload")), 0);
      wire = sealer.on_line();
    }
    OnlineLine line(0, 1);
    std::string got;
    ASSERT_EQ(line.receive(sfid(), RPL_WORK_BUFFER, &got), 0);
    // The SFID was accepted, since both keys can be loaded. The mismatch is found only with the
    // first sealed buffer, whose header names the key it was sealed for.
    EXPECT_EQ(line.receive(wire, RPL_WORK_BUFFER, &got), RPL_RC_FAILED);
    EXPECT_EQ(got, std::string(RPL_WORK_BUFFER, '#'));
  });
  EXPECT_TRUE(traced("rpl : partner sealed for key ")) << trace();
}

}  // namespace
