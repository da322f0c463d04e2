// The receiver's data and end of a file: the counts stored at every
// checkpoint; the first piece of an unstructured file against the
// originator's SECURITY (a refused file loses its command, rows and local
// file); the partner's counts at the end (a byte count that differs gives
// EFNA 11 and zero counts, a record count EFNA 10, unless ROZOVORAVORUDA
// names the partner); the receiving user of the recipient row; the wish to
// speak next; and the failures of the local file and of the recording
// through the file double: EFNA or ESID 08 in place of a confirmation, and
// the next offer still brings the whole file; and a file that overgrows the
// free space of a small file system double (EFNA 06, nothing handed on).
#include "comm/session/rprdat.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/base/rpdprm.h"
#include "core/tables/btav.h"
#include "tests/comm/session/rpr_session.h"
#include "tests/support/case_name.h"
#include "tests/support/child.h"
#include "tests/support/faultfs.h"
#include "tests/support/installation.h"

namespace {

using zyn::rtest::File;
using zyn::rtest::Partner;
using zyn::rtest::u_file;
using zyn::test::FaultFs;
using zyn::test::FsCall;
using zyn::test::FsOp;
using zyn::test::in_child;
using zyn::test::put;

class RprdatTest : public zyn::test::FullInstallation {};

File f_file(int n) { return zyn::rtest::rec_file('F', std::vector<size_t>(static_cast<size_t>(n), 80)); }

// Starts f directly with the partner's RECVBLOCKS; the command number.
int32_t start_direct(const File &f) {
  zyn::rtest::connect_direct();
  SessionStartFileParms sf = zyn::rtest::offer_of(f, 0);
  EXPECT_EQ(rpr(RPR_STARTFILE, &sf), 0);
  EXPECT_EQ(sf.j_cause, 0);
  return rporIncomingCn();
}

// ---- Checkpoints -----------------------------------------------------------

struct CheckpointCase {
  std::string name;
  int32_t recvblocks;
  std::vector<int32_t> stored;  // IE CNTRECORD after each of the first records
};

class RprdatCheckpoint : public RprdatTest, public ::testing::WithParamInterface<CheckpointCase> {};

TEST_P(RprdatCheckpoint, CountsAreStoredAtEveryCheckpointAndAtTheEnd) {
  const CheckpointCase k = GetParam();
  in_child([k] {
    zyn::rtest::open_db_with_stations(k.recvblocks);
    if (k.recvblocks == 0) {
      int32_t zero = 0;  // a station's 0 takes the parameter
      ASSERT_EQ(rpdprm("set", "RECVBLOCKS", &zero), 0);
    }
    const File f = f_file(25);
    const int32_t cn = start_direct(f);
    ASSERT_NE(cn, 0);
    for (size_t i = 0; i < f.records.size(); ++i) {
      ASSERT_EQ(zyn::rtest::data_direct(f, i, i + 1), 0);
      IEelem ie{};
      ASSERT_EQ(getIEelemByCn(cn, &ie), 0);
      EXPECT_EQ(ie.CNTRECORD, k.stored.at(i)) << "after record " << i + 1;
      EXPECT_EQ(ie.CNTBYTE, int64_t{80} * ie.CNTRECORD);
    }
    SessionCloseFileParms cf{};
    cf.cnt_recs = 25;
    cf.cnt_bytes = 25 * 80;
    ASSERT_EQ(rpr(RPR_ENDFILE, &cf), 0);
    EXPECT_EQ(cf.j_cause, 0);
    IEelem ie{};
    ASSERT_EQ(getIEelemByCn(cn, &ie), 0);
    EXPECT_EQ(ie.CNTRECORD, 25) << "the end stores the counts";
    rprReset();
  });
}

std::vector<int32_t> every(int n) {
  std::vector<int32_t> v;
  for (int i = 1; i <= 25; ++i) v.push_back(i / n * n);
  return v;
}

INSTANTIATE_TEST_SUITE_P(Intervals, RprdatCheckpoint,
                         ::testing::Values(CheckpointCase{"EveryTenthRecord", 10, every(10)},
                                           CheckpointCase{"EveryRecordWithZero", 0, every(1)},
                                           CheckpointCase{"EveryRecordWithOne", 1, every(1)},
                                           CheckpointCase{"NeverBeforeTheEnd", 1000, std::vector<int32_t>(25, 0)}),
                         zyn::test::NamedCase());

// ---- The first piece against SECURITY ----------------------------------
// The header's security flag comes from a stand-in reader, or (-2) from the
// security library reading the received file itself.

int16_t g_encrypted = 0;
int header_reader(const char *, int16_t *encrypted) {
  if (g_encrypted < 0) return 1;  // no header
  *encrypted = g_encrypted;
  return 0;
}

struct SecurityCase {
  std::string name;
  const char *security;
  int16_t encrypted;  // -1: no header; -2: the security library reads the file
  bool taken;
};

class RprdatSecurity : public RprdatTest, public ::testing::WithParamInterface<SecurityCase> {};

TEST_P(RprdatSecurity, FirstPieceIsCheckedAgainstTheOriginator) {
  const SecurityCase k = GetParam();
  in_child([k] {
    ASSERT_EQ(rpdsql("OPEN DB", nullptr), 0);
    zyn::rtest::put_station("LOCAL1", "O0013LOCAL1");
    OPelem op{};
    zyn::rtest::put_station("PARTNER", "O0013PARTNER");
    ASSERT_EQ(getOPelemBySid("PARTNER", &op), 0);
    put(op.SECURITY, k.security);
    ASSERT_EQ(updOPelem(&op), 0);
    g_encrypted = k.encrypted;
    rprSetHeaderReader(k.encrypted == -2 ? nullptr : header_reader);
    const File f = u_file(3000);
    const int32_t cn = start_direct(f);
    const std::string path = zyn::rtest::local_file(cn);
    SessionDataParms d{static_cast<int32_t>(f.records[0].size()), f.records[0].data(), 0};
    EXPECT_EQ(rpr(RPR_DATA, &d), k.taken ? 0 : RPR_RC_WRITE);
    EXPECT_EQ(d.j_abort_reason, k.taken ? 0 : 8);
    IEelem ie{};
    EXPECT_EQ(getIEelemByCn(cn, &ie), k.taken ? 0 : RPDSQL_NO_ROW) << "a refused file loses its command";
    KTelem kt{};
    EXPECT_EQ(getKTelemByCn(cn, &kt), k.taken ? 0 : RPDSQL_NO_ROW);
    EXPECT_EQ(::access(path.c_str(), F_OK) == 0, k.taken) << path;
    rprSetHeaderReader(nullptr);
    rprReset();
  });
}

INSTANTIATE_TEST_SUITE_P(Settings, RprdatSecurity,
                         ::testing::Values(SecurityCase{"ForcedRefusesAPlainFile", "FORCED", -1, false},
                                           SecurityCase{"ForcedRefusesAnUnencryptedHeader", "FORCED", 0, false},
                                           SecurityCase{"ForcedTakesAnEncryptedFile", "FORCED", 1, true},
                                           SecurityCase{"NoRefusesAnEncryptedFile", "NO", 1, false},
                                           SecurityCase{"NoTakesAPlainFile", "NO", -1, true},
                                           SecurityCase{"AllowedTakesBoth", "ALLOWED", 1, true},
                                           SecurityCase{"ForcedRefusesWhatTheLibraryFindsPlain", "FORCED", -2, false},
                                           SecurityCase{"NoTakesWhatTheLibraryFindsPlain", "NO", -2, true}),
                         zyn::test::NamedCase());

// ---- The partner's counts at the end ---------------------------------------

struct CountCase {
  std::string name;
  int32_t records;  // the EFID's, in place of the true ones
  int64_t bytes;
  bool lenient;     // ROZOVORAVORUDA names the partner
  std::string answer;
};

class RprdatCounts : public RprdatTest, public ::testing::WithParamInterface<CountCase> {};

TEST_P(RprdatCounts, EndOfFileComparesTheCounts) {
  const CountCase k = GetParam();
  in_child([k] {
    if (k.lenient) {
      ASSERT_EQ(::setenv("ROZOVORAVORUDA", "PARTNER", 1), 0);
    }
    zyn::rtest::open_db_with_stations();
    const File f = f_file(5);
    Partner partner({f});
    partner.wrong_counts(k.records, k.bytes);
    ASSERT_EQ(partner.serve(), 0);
    const IEelem ie = zyn::rtest::ie_of(f.name);
    ASSERT_NE(ie.CN, 0);
    const bool taken = k.answer[0] == '4';
    EXPECT_EQ(partner.line().sent().at(3).bytes.substr(0, k.answer.size()), k.answer);
    EXPECT_EQ(ie.DTRECEIVED[0] != '\0', taken);
    EXPECT_EQ(ie.CNTRECORD, taken ? 5 : 0) << "a refused end leaves zero counts";
    EXPECT_EQ(zyn::rtest::et_count(ie.CN), taken ? 1 : 0);
  });
}

INSTANTIATE_TEST_SUITE_P(Ends, RprdatCounts,
                         ::testing::Values(CountCase{"TrueCountsAreTaken", 5, 400, false, "4"},
                                           CountCase{"ByteCountThatDiffersGivesEfna11", 5, 399, false, "511"},
                                           CountCase{"RecordCountThatDiffersGivesEfna10", 4, 400, false, "510"},
                                           CountCase{"ByteCountOfAnotherStationIsTakenWhenLenient", 5, 399, true, "4"},
                                           CountCase{"RecordCountIsTakenWhenLenient", 4, 400, true, "4"}),
                         zyn::test::NamedCase());

// ---- The receiving user and the wish to speak --------------------------------

struct UserCase {
  std::string name;
  const char *usraddr;    // null: not set
  std::string vds;
  const char *bt_usersid;  // a user with this USERSID, or null
  std::string uid;
};

class RprdatUser : public RprdatTest, public ::testing::WithParamInterface<UserCase> {};

TEST_P(RprdatUser, RecipientRowNamesTheUser) {
  const UserCase k = GetParam();
  if (k.usraddr != nullptr) environment(std::string("USRADDR = '") + k.usraddr + "'\n");
  in_child([k] {
    zyn::rtest::open_db_with_stations();
    if (k.bt_usersid != nullptr) {
      BTelem bt{};
      put(bt.UID, "boss");
      put(bt.NAMEUSR, "The boss");
      put(bt.PRIVUSR, "U");
      put(bt.USERSID, k.bt_usersid);
      ASSERT_EQ(insBTelem(&bt), 0);
    }
    File f = u_file(10);
    f.name = k.vds;
    Partner partner({f});
    ASSERT_EQ(partner.serve(), 0);
    const IEelem ie = zyn::rtest::ie_of(f.name);
    ETelem et{};
    ASSERT_EQ(getETelemByCnie(ie.CN, &et), 0);
    EXPECT_EQ(std::string(et.UID), k.uid);
    EXPECT_STREQ(et.CID, " ");
  });
}

INSTANTIATE_TEST_SUITE_P(
    Users, RprdatUser,
    ::testing::Values(UserCase{"WithoutAddressingNoUser", nullptr, "otto123/FILE", nullptr, " "},
                      UserCase{"PrefixOfSevenNamesTheUser", "V", "otto123/FILE", nullptr, "otto123"},
                      UserCase{"PrefixOf21IsNoUser", "V", std::string(21, 'u') + "/F", nullptr, " "},
                      UserCase{"NameWithoutSlashIsNoUser", "V", "PLAINFILE", nullptr, " "},
                      UserCase{"UserOfTheDestinationWins", "V", "otto123/FILE", "LOCAL1", "boss"}),
    zyn::test::NamedCase());

struct SpeakerCase {
  std::string name;
  const char *eerp_out;
  char mode;
  int16_t speaker;
};

class RprdatSpeaker : public RprdatTest, public ::testing::WithParamInterface<SpeakerCase> {};

TEST_P(RprdatSpeaker, EndOfFileSaysWhoSpeaksNext) {
  const SpeakerCase k = GetParam();
  in_child([k] {
    ASSERT_EQ(rpdsql("OPEN DB", nullptr), 0);
    zyn::rtest::put_station("LOCAL1", "O0013LOCAL1");
    zyn::rtest::put_station("PARTNER", "O0013PARTNER", 1000, "IMMEDIATE", k.eerp_out);
    rpo_session_reset();
    rprReset();
    SessionConnectParms c{};
    put(c.sid_neighb, "PARTNER");
    c.c_mode = k.mode;
    ASSERT_EQ(rpr(RPR_CONNECT, &c), 0);
    const File f = u_file(10);
    SessionStartFileParms sf = zyn::rtest::offer_of(f, 0);
    ASSERT_EQ(rpr(RPR_STARTFILE, &sf), 0);
    ASSERT_EQ(zyn::rtest::data_direct(f, 0, 1), 0);
    SessionCloseFileParms cf{};
    cf.cnt_bytes = 10;
    cf.flg_speaker = 7;
    ASSERT_EQ(rpr(RPR_ENDFILE, &cf), 0);
    EXPECT_EQ(cf.j_cause, 0);
    EXPECT_EQ(cf.flg_speaker, k.speaker);
    rprReset();
  });
}

INSTANTIATE_TEST_SUITE_P(Modes, RprdatSpeaker,
                         ::testing::Values(SpeakerCase{"SyncWantsToSpeak", "SYNC", 'R', 1},
                                           SpeakerCase{"ForcesyncWantsToSpeak", "FORCESYNC", 'B', 1},
                                           SpeakerCase{"ImmediateWithNothingToSendDoesNot", "IMMEDIATE", 'B', 0},
                                           SpeakerCase{"ImmediateAsReceiverOnlyDoesNot", "IMMEDIATE", 'R', 0}),
                         zyn::test::NamedCase());

// ---- Failures of the local file and of the recording -------------------------

// The descriptor's file name ends with suffix.
bool fd_names(int fd, const char *suffix) {
  char link[64], target[512];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = ::readlink(link, target, sizeof target - 1);
  if (n <= 0) return false;
  target[n] = '\0';
  const size_t len = std::strlen(suffix);
  return static_cast<size_t>(n) >= len && std::strcmp(target + n - len, suffix) == 0;
}
bool in_temp(const char *path) { return path != nullptr && std::strstr(path, "/temp/") != nullptr; }
bool fd_in_temp(int fd) {
  char link[64], target[512];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = ::readlink(link, target, sizeof target - 1);
  if (n <= 0) return false;
  target[n] = '\0';
  return in_temp(target);
}

// A file that announces 1 KiB and brings 2 MiB, on a file system with 1000
// KiB free and DISKSPACEREJECT 500: once the free space is below 500 KiB the
// local file goes, the rest is not written and the end gets EFNA 06; nothing
// is handed on, and the next offer (with room again) brings the whole file
// from 0.
TEST_F(RprdatTest, FileThatOvergrowsTheFreeSpaceIsRefusedAtItsEnd) {
  in_child(
      [] {
        zyn::rtest::open_db_with_stations();
        int32_t reject = 500;
        ASSERT_EQ(rpdprm("set", "DISKSPACEREJECT", &reject), 0);
        zyn::rtest::use_small_fs(1000);
        File f = u_file(2 * 1024 * 1024);
        f.announced_kb = 1;
        {
          Partner first({f});
          EXPECT_EQ(first.serve(), 0);
          EXPECT_EQ(first.letters(), "IX25") << "SFPA, then EFNA in place of EFPA";
          ASSERT_FALSE(first.refusals().empty());
          EXPECT_EQ(first.refusals().at(0), "506");
        }
        const IEelem cut = zyn::rtest::ie_of(f.name);
        ASSERT_NE(cut.CN, 0);
        EXPECT_EQ(cut.DTRECEIVED[0], '\0') << "not recorded";
        EXPECT_EQ(cut.CNTBYTE, 0) << "a later offer starts afresh";
        EXPECT_EQ(zyn::rtest::et_count(cut.CN), 0) << "no recipient: nothing is delivered";
        KTelem kt{};
        ASSERT_EQ(getKTelemByCn(cut.CN, &kt), 0);
        EXPECT_STREQ(kt.STATUS, "pn") << "not handed to the monitor";
        const std::string local = zyn::rtest::local_file(cut.CN);
        ASSERT_FALSE(local.empty());
        EXPECT_NE(::access(local.c_str(), F_OK), 0) << "the local file is gone";

        zyn::rtest::use_small_fs(64 * 1024);
        Partner second({f});
        ASSERT_EQ(second.serve(), 0);
        EXPECT_EQ(second.letters(), "IX24");
        EXPECT_EQ(second.positions(), std::vector<int64_t>{0});
        const IEelem ie = zyn::rtest::ie_of(f.name);
        EXPECT_EQ(ie.CN, cut.CN);
        EXPECT_EQ(zyn::rtest::read_all(zyn::rtest::local_file(ie.CN)), f.stream());
        rprSetFreeSpaceQuery(nullptr);
      },
      60000);
}

struct FailureCase {
  std::string name;
  FsOp op;
  bool (*filter)(const FsCall &);
  long nth;
  std::string answer;  // the first refusal on the line
  bool incoming_row;   // the first attempt leaves its IE row
};

class RprdatFailure : public RprdatTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(RprdatFailure, FailureIsRefusedAndTheNextOfferBringsTheWholeFile) {
  const FailureCase k = GetParam();
  in_child(
      [k] {
        zyn::rtest::open_db_with_stations(2);
        const File f = u_file(30000);
        {
          FaultFs fs;
          const int w = fs.watch(k.op, k.filter);
          fs.fail_at(w, k.nth, ENOSPC);
          Partner first({f});
          (void)first.serve();  // refused: the session ends or goes on without the file
          EXPECT_EQ(fs.failed(w), 1);
          ASSERT_FALSE(first.refusals().empty());
          EXPECT_EQ(first.refusals().at(0).substr(0, k.answer.size()), k.answer);
          EXPECT_EQ(first.letters().find('4'), std::string::npos) << "no EFPA";
        }
        const IEelem cut = zyn::rtest::ie_of(f.name);
        EXPECT_EQ(cut.CN != 0, k.incoming_row);
        if (cut.CN != 0) {
          EXPECT_EQ(cut.DTRECEIVED[0], '\0') << "not recorded";
          EXPECT_EQ(zyn::rtest::et_count(cut.CN), 0);
          KTelem kt{};
          ASSERT_EQ(getKTelemByCn(cut.CN, &kt), 0);
          EXPECT_STREQ(kt.STATUS, "pn");
        }
        Partner second({f});
        ASSERT_EQ(second.serve(), 0);
        EXPECT_EQ(second.letters(), "IX24");
        const IEelem ie = zyn::rtest::ie_of(f.name);
        if (k.incoming_row) {
          EXPECT_EQ(ie.CN, cut.CN);
        }
        EXPECT_EQ(zyn::rtest::ie_count(), 1);
        EXPECT_EQ(zyn::rtest::et_count(ie.CN), 1);
        EXPECT_EQ(zyn::rtest::read_all(zyn::rtest::local_file(ie.CN)), f.stream());
      },
      60000);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, RprdatFailure,
    ::testing::Values(
        FailureCase{"LocalFileThatCannotBeMadeGivesSfna06WithRetry", FsOp::kOpen,
                    [](const FsCall &c) { return in_temp(c.path); }, 1, "306Y", false},
        FailureCase{"LocalFileThatCannotBePreparedGivesEsid08", FsOp::kFtruncate,
                    [](const FsCall &c) { return fd_in_temp(c.fd); }, 1, "F08", true},
        FailureCase{"SyncAtTheEndGivesEfna12", FsOp::kFsync, [](const FsCall &c) { return fd_in_temp(c.fd); }, 1,
                    "512", true},
        FailureCase{"RecipientRowThatCannotBeWrittenGivesEfna99", FsOp::kWrite,
                    [](const FsCall &c) { return fd_names(c.fd, "/ET.DB"); }, 1, "599", true}),
    zyn::test::NamedCase());

}  // namespace
