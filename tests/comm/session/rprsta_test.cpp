// The receiver's start of a file: the refusals by format, record length
// and free space (no row changes), over the engine also by an announced
// size beyond the free space less DISKSPACEREJECT (SFNA 06); the restart positions of an interrupted
// file (records for F and V, whole kilobytes for T and U, 0 without an
// agreed restart or when the local file has gone); over the engine, a file
// cut at every stage completes in the next session from its checkpoint,
// once, with one row of each kind; a file received whole is refused with
// SFNA 13 once its end-to-end response exists, and before that confirmed
// again without a second recording; an interrupted file whose command is
// no longer waiting is refused with SFNA 99.
#include "comm/session/rprsta.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "core/base/lpenv.h"
#include "core/base/rpdprm.h"
#include "core/tables/qsqe.h"
#include "tests/comm/session/rpr_session.h"
#include "tests/support/case_name.h"
#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/installation.h"

namespace {

using zyn::rtest::File;
using zyn::rtest::Partner;
using zyn::rtest::u_file;
using zyn::test::in_child;
using zyn::test::put;

class RprstaTest : public zyn::test::FullInstallation {};

File f_file(int n, size_t lrecl) { return zyn::rtest::rec_file('F', std::vector<size_t>(static_cast<size_t>(n), lrecl)); }
File t_file(size_t bytes) {
  std::string text;
  for (int i = 0; text.size() < bytes; ++i) text += "text line " + std::to_string(i) + "\n";
  return zyn::rtest::text_file(text);
}

// A text whose wire byte 1024 is the LF of a line end (1023 bytes and CR
// before it).
File t_split() {
  std::string text = std::string(1023, 'a') + "\n";
  for (int i = 0; i < 300; ++i) text += "line " + std::to_string(i) + "\n";
  return zyn::rtest::text_file(text);
}

// ---- Refusals ------------------------------------------------------------

struct RefusalCase {
  std::string name;
  char format;
  int32_t lrecl;
  int32_t diskspacereject;  // 0: the default
  int16_t cause;
  int16_t retry;
};

class RprstaRefusal : public RprstaTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RprstaRefusal, OfferIsRefusedWithoutARow) {
  const RefusalCase k = GetParam();
  in_child([k] {
    zyn::rtest::open_db_with_stations();
    if (k.diskspacereject != 0) {
      int32_t v = k.diskspacereject;
      ASSERT_EQ(rpdprm("set", "DISKSPACEREJECT", &v), 0);
    }
    zyn::rtest::connect_direct();
    File f = u_file(100);
    f.format = k.format;
    f.lrecl = k.lrecl;
    SessionStartFileParms sf = zyn::rtest::offer_of(f, 0);
    sf.flg_retry = 7;  // whatever the engine had
    EXPECT_EQ(rpr(RPR_STARTFILE, &sf), 0);
    EXPECT_EQ(sf.j_cause, k.cause);
    EXPECT_EQ(sf.flg_retry, k.retry);
    EXPECT_EQ(rprState(), RPR_ST_CONNECTED) << "ready for another offer";
    EXPECT_EQ(zyn::rtest::ie_count(), 0);
    rprReset();
  });
}

INSTANTIATE_TEST_SUITE_P(Offers, RprstaRefusal,
                         ::testing::Values(RefusalCase{"FormatXGivesCause4WithoutRetry", 'X', 0, 0, 4, 0},
                                           RefusalCase{"NegativeRecordLengthGivesCause5", 'V', -1, 0, 5, 0},
                                           RefusalCase{"RecordLengthAboveMaxreclGivesCause5", 'F', 100000, 0, 5, 0},
                                           RefusalCase{"LessFreeSpaceThanDiskspacerejectGivesCause6WithRetry", 'U',
                                                       0, 2147483647, 6, 1}),
                         zyn::test::NamedCase());

// An offer over the engine on a small file system: its announced size must
// fit into the free space less DISKSPACEREJECT, else SFNA 06 with retry and
// nothing is kept of it.
struct SpaceCase {
  std::string name;
  int64_t free_kb;
  int32_t diskspacereject;
  int64_t announced_kb;
  std::string answer;  // the answer to the SFID
};

class RprstaSpace : public RprstaTest, public ::testing::WithParamInterface<SpaceCase> {};

TEST_P(RprstaSpace, AnnouncedSizeMustFitIntoTheFreeSpaceLessDiskspacereject) {
  const SpaceCase k = GetParam();
  in_child([k] {
    zyn::rtest::open_db_with_stations();
    int32_t v = k.diskspacereject;
    ASSERT_EQ(rpdprm("set", "DISKSPACEREJECT", &v), 0);
    zyn::rtest::use_small_fs(k.free_kb);
    File f = u_file(3000);
    f.announced_kb = k.announced_kb;
    char temp[LPENV_VALUE_SIZE] = "";
    ASSERT_EQ(lpenv(LPENV_GETENV, "TEMP", temp), 0);
    const std::vector<std::string> before = zyn::test::dir_entries(temp);
    Partner p({f});
    EXPECT_EQ(p.serve(), 0);
    const bool accepted = k.answer[0] == '2';
    if (accepted) {
      EXPECT_EQ(p.letters(), "IX24");
      const IEelem ie = zyn::rtest::ie_of(f.name);
      EXPECT_EQ(zyn::rtest::read_all(zyn::rtest::local_file(ie.CN)), f.stream());
    } else {
      ASSERT_FALSE(p.refusals().empty());
      EXPECT_EQ(p.refusals().at(0), k.answer);
      EXPECT_EQ(p.letters(), "IX3");
      EXPECT_EQ(zyn::rtest::ie_count(), 0) << "no row of the refused offer";
      EXPECT_EQ(zyn::test::dir_entries(temp), before) << "no local file";
    }
    rprSetFreeSpaceQuery(nullptr);
  });
}

INSTANTIATE_TEST_SUITE_P(
    Offers, RprstaSpace,
    ::testing::Values(
        // 9.5 GiB announced to a file system of 64 MiB.
        SpaceCase{"FarAboveTheFreeSpaceGivesSfna06WithRetry", 64 * 1024, 5000, 9999999, "306Y"},
        SpaceCase{"OneKilobyteAboveTheRoomGivesSfna06WithRetry", 10000, 5000, 5001, "306Y"},
        SpaceCase{"ExactlyTheRoomIsAccepted", 10000, 5000, 5000, "2000000000"},
        SpaceCase{"NothingAnnouncedBelowDiskspacerejectGivesSfna06", 4000, 5000, 0, "306Y"},
        SpaceCase{"SmallFileWithRoomIsAccepted", 64 * 1024, 5000, 3, "2000000000"}),
    zyn::test::NamedCase());

TEST_F(RprstaTest, IncomingFileWithoutItsCommandIsRemovedAndTheOfferFails) {
  in_child([] {
    zyn::rtest::open_db_with_stations();
    const File f = u_file(100);
    IEelem ie{};
    ie.CN = 4711;
    put(ie.SIDNEIGHB, "PARTNER");
    put(ie.VDSN, f.name);
    put(ie.DTAVAIL, "2026/12/19 13:45:00");
    put(ie.SIDSENDER, "PARTNER");
    ASSERT_EQ(insIEelem(&ie), 0);
    zyn::rtest::connect_direct();
    SessionStartFileParms sf = zyn::rtest::offer_of(f, 0);
    EXPECT_EQ(rpr(RPR_STARTFILE, &sf), RPR_RC_BASE + RPDSQL_NO_ROW);
    EXPECT_EQ(rprState(), RPR_ST_FAILED);
    EXPECT_EQ(getIEelemByCn(4711, &ie), RPDSQL_NO_ROW) << "the row without command is gone";
    rprReset();
  });
}

// ---- Restart positions ---------------------------------------------------

struct RestartCase {
  std::string name;
  File file;
  size_t pieces_before;    // received in the first attempt (then an abort)
  int64_t offered;         // the partner's restart position
  char agreed;             // SSIDREST of the session
  bool file_gone;          // the local file is removed in between
  int64_t position;        // the answer
};

class RprstaRestart : public RprstaTest, public ::testing::WithParamInterface<RestartCase> {};

TEST_P(RprstaRestart, SecondOfferContinuesFromThePositionAndCompletesTheFile) {
  const RestartCase k = GetParam();
  in_child([k] {
    zyn::rtest::open_db_with_stations();
    zyn::rtest::connect_direct();
    SessionStartFileParms sf = zyn::rtest::offer_of(k.file, 0);
    ASSERT_EQ(rpr(RPR_STARTFILE, &sf), 0);
    ASSERT_EQ(sf.j_cause, 0);
    ASSERT_EQ(zyn::rtest::data_direct(k.file, 0, k.pieces_before), 0);
    int32_t reason = 0;
    ASSERT_EQ(rpr(RPR_ABORT, &reason), 0);
    const IEelem first = zyn::rtest::ie_of(k.file.name);
    ASSERT_NE(first.CN, 0);
    if (k.file_gone) {
      ASSERT_EQ(std::remove(zyn::rtest::local_file(first.CN).c_str()), 0);
    }

    zyn::rtest::connect_direct(k.agreed);
    sf = zyn::rtest::offer_of(k.file, k.offered);
    ASSERT_EQ(rpr(RPR_STARTFILE, &sf), 0);
    ASSERT_EQ(sf.j_cause, 0);
    EXPECT_EQ(sf.cnt_restart, k.position);
    EXPECT_EQ(rporIncomingCn(), first.CN) << "the same command goes on";
    // The partner sends the rest from the answered position.
    File rest = k.file;
    if (rest.format == 'F' || rest.format == 'V') {
      rest.records.erase(rest.records.begin(), rest.records.begin() + k.position);
    } else {
      const int64_t from = k.position * 1024 + zyn::rtest::skipped_at(k.file, k.position);
      rest.records = zyn::rtest::byte_pieces(k.file.stream().substr(static_cast<size_t>(from)), 700);
    }
    ASSERT_EQ(zyn::rtest::data_direct(rest, 0, rest.records.size()), 0);
    SessionCloseFileParms cf{};
    cf.cnt_recs = k.file.record_count();
    cf.cnt_bytes = k.file.bytes() - zyn::rtest::skipped_at(k.file, k.position);
    ASSERT_EQ(rpr(RPR_ENDFILE, &cf), 0);
    EXPECT_EQ(cf.j_cause, 0);
    const IEelem ie = zyn::rtest::ie_of(k.file.name);
    EXPECT_EQ(ie.CN, first.CN);
    EXPECT_EQ(ie.CNTSENDATT, 2);
    EXPECT_EQ(ie.CNTBYTE, cf.cnt_bytes);
    EXPECT_EQ(zyn::rtest::ie_count(), 1);
    const std::string path = zyn::rtest::local_file(ie.CN);
    if (k.file.format == 'F') {
      EXPECT_EQ(zyn::rtest::read_records(path), k.file.records);
    } else if (k.file.format == 'U') {
      EXPECT_EQ(zyn::rtest::read_all(path), k.file.stream());
    } else {
      std::string stored;
      for (char c : k.file.stream())
        if (c != '\r') stored += c;
      EXPECT_EQ(zyn::rtest::read_all(path), stored);
    }
    rprReset();
  });
}

INSTANTIATE_TEST_SUITE_P(
    Positions, RprstaRestart,
    ::testing::Values(
        RestartCase{"FileOf300RecordsStoredRestartsAtRecord300", f_file(400, 20), 300, 500, 'Y', false, 300},
        RestartCase{"PartnerPositionBelowTheStoredCountWins", f_file(400, 20), 300, 120, 'Y', false, 120},
        RestartCase{"TextOf10000BytesRestartsAt9Kilobytes", t_file(20000), 10, 20, 'Y', false, 9},
        RestartCase{"TextCutInsideALineEndStillArrivesWhole", t_split(), 2, 20, 'Y', false, 1},
        RestartCase{"UnstructuredRestartsAtWholeKilobytes", u_file(30000), 7, 20, 'Y', false, 6},
        RestartCase{"WithoutAgreedRestartTheFileComesFrom0", u_file(30000), 7, 20, 'N', false, 0},
        RestartCase{"GoneLocalFileIsMadeAfreshFrom0", f_file(400, 20), 300, 500, 'Y', true, 0}),
    zyn::test::NamedCase());

// ---- Over the engine: a cut at every stage -------------------------------

struct CutCase {
  std::string name;
  int cut_after;  // DATA buffers before the partner's ESID; -1: none
  std::string esid;
  char restart;
  bool checkpoint;  // a checkpoint was stored before the cut
};

class RprstaCut : public RprstaTest, public ::testing::WithParamInterface<CutCase> {};

TEST_P(RprstaCut, FileCompletesOnceInTheNextSession) {
  const CutCase k = GetParam();
  in_child(
      [k] {
        zyn::rtest::open_db_with_stations(4);  // a checkpoint every 4 pieces
        const File f = u_file(100000);
        {
          Partner first({f}, k.restart);
          first.cut_after(k.cut_after, k.esid);
          (void)first.serve();  // the cut ends the session with an ESID
          ASSERT_EQ(first.positions().size(), 1u);
        }
        const IEelem cut = zyn::rtest::ie_of(f.name);
        ASSERT_NE(cut.CN, 0);
        EXPECT_EQ(cut.DTRECEIVED[0], '\0');
        EXPECT_LE(cut.CNTBYTE, static_cast<int64_t>(zyn::rtest::read_all(zyn::rtest::local_file(cut.CN)).size()))
            << "the checkpoint never claims more than the file holds";
        Partner second({f}, k.restart);
        ASSERT_EQ(second.serve(), 0);
        EXPECT_EQ(second.letters(), "IX24");
        ASSERT_EQ(second.positions().size(), 1u);
        EXPECT_EQ(second.positions()[0], k.restart == 'Y' ? cut.CNTBYTE / 1024 : 0);
        EXPECT_EQ(cut.CNTBYTE > 0, k.checkpoint) << cut.CNTBYTE;
        const IEelem ie = zyn::rtest::ie_of(f.name);
        EXPECT_EQ(ie.CN, cut.CN);
        EXPECT_EQ(zyn::rtest::ie_count(), 1);
        EXPECT_EQ(zyn::rtest::et_count(ie.CN), 1);
        EXPECT_NE(ie.DTRECEIVED[0], '\0');
        EXPECT_EQ(zyn::rtest::read_all(zyn::rtest::local_file(ie.CN)), f.stream());
      },
      60000);
}

INSTANTIATE_TEST_SUITE_P(Cuts, RprstaCut,
                         ::testing::Values(CutCase{"RightAfterSfpa", 0, "F08\r", 'Y', false},
                                           CutCase{"AfterOneBuffer", 1, "F08\r", 'Y', true},
                                           CutCase{"MidData", 11, "F08\r", 'Y', true},
                                           CutCase{"MidDataWithEsid00", 11, "F00\r", 'Y', true},
                                           CutCase{"RightBeforeEfid", 1000, "F08\r", 'Y', true},
                                           CutCase{"MidDataWithoutRestart", 11, "F08\r", 'N', true}),
                         zyn::test::NamedCase());

// ---- A receiver killed in the middle of a file ----------------------------

struct KillCase {
  std::string name;
  File file;
  int kill_before;  // DATA buffers received before the kill
};

class RprstaKill : public RprstaTest, public ::testing::WithParamInterface<KillCase> {};

TEST_P(RprstaKill, FileCompletesInTheNextSessionFromWhatTheFileHolds) {
  const KillCase k = GetParam();
  const pid_t pid = zyn::test::spawn([k] {
    if (rpdsql("OPEN DB", nullptr) != 0) return 1;
    zyn::rtest::put_station("LOCAL1", "O0013LOCAL1");
    zyn::rtest::put_station("PARTNER", "O0013PARTNER", 3);  // a checkpoint every 3 pieces
    Partner first({k.file});
    first.kill_before(k.kill_before);
    (void)first.serve();
    return 2;  // not killed
  });
  ASSERT_EQ(zyn::test::wait_child(pid, 30000), 128 + SIGKILL);
  in_child(
      [k] {
        ASSERT_EQ(rpdsql("OPEN DB", nullptr), 0);
        const IEelem cut = zyn::rtest::ie_of(k.file.name);
        ASSERT_NE(cut.CN, 0);
        EXPECT_GT(cut.CNTBYTE, 0) << "a checkpoint before the kill";
        Partner second({k.file});
        ASSERT_EQ(second.serve(), 0);
        EXPECT_EQ(second.letters(), "IX24");
        ASSERT_EQ(second.positions().size(), 1u);
        EXPECT_GT(second.positions()[0], 0) << "continued, not from 0";
        const IEelem ie = zyn::rtest::ie_of(k.file.name);
        EXPECT_EQ(ie.CN, cut.CN);
        EXPECT_EQ(ie.CNTSENDATT, 2);
        EXPECT_EQ(zyn::rtest::ie_count(), 1);
        EXPECT_EQ(zyn::rtest::et_count(ie.CN), 1);
        const std::string path = zyn::rtest::local_file(ie.CN);
        if (k.file.format == 'F' || k.file.format == 'V') {
          EXPECT_EQ(zyn::rtest::read_records(path), k.file.records);
        } else if (k.file.format == 'U') {
          EXPECT_EQ(zyn::rtest::read_all(path), k.file.stream());
        } else {
          std::string stored;
          for (char c : k.file.stream())
            if (c != '\r') stored += c;
          EXPECT_EQ(zyn::rtest::read_all(path), stored);
        }
      },
      60000);
}

INSTANTIATE_TEST_SUITE_P(Kills, RprstaKill,
                         ::testing::Values(KillCase{"Unstructured", u_file(100000), 9},
                                           KillCase{"FixedRecords", f_file(2000, 80), 12},
                                           KillCase{"VariableRecords",
                                                    zyn::rtest::rec_file('V', std::vector<size_t>(300, 700)), 20},
                                           KillCase{"Text", t_file(100000), 9}),
                         zyn::test::NamedCase());

// ---- A file received whole -----------------------------------------------

TEST_F(RprstaTest, FileReceivedWholeIsConfirmedAgainWithoutASecondRecording) {
  in_child([] {
    zyn::rtest::open_db_with_stations();
    const File f = u_file(20000);
    {
      Partner first({f});
      ASSERT_EQ(first.serve(), 0);
      ASSERT_EQ(first.letters(), "IX24");
    }
    const IEelem before = zyn::rtest::ie_of(f.name);
    KTelem kt{};
    ASSERT_EQ(getKTelemByCn(before.CN, &kt), 0);
    put(kt.STATUS, "pn");  // the monitor made its deliveries and waits
    ASSERT_EQ(updKTStatus(&kt), 0);
    // The EFPA did not reach the partner: it offers the file again.
    Partner again({f});
    ASSERT_EQ(again.serve(), 0);
    EXPECT_EQ(again.letters(), "IX24") << "SFPA and EFPA again";
    ASSERT_EQ(again.positions().size(), 1u);
    EXPECT_EQ(again.positions()[0], f.bytes() / 1024) << "from as far as it was received";
    const IEelem after = zyn::rtest::ie_of(f.name);
    EXPECT_EQ(after.CN, before.CN);
    EXPECT_STREQ(after.DTRECEIVED, before.DTRECEIVED) << "recorded once";
    EXPECT_EQ(after.CNTBYTE, before.CNTBYTE);
    EXPECT_EQ(zyn::rtest::ie_count(), 1);
    EXPECT_EQ(zyn::rtest::et_count(after.CN), 1);
    ASSERT_EQ(getKTelemByCn(after.CN, &kt), 0);
    EXPECT_STREQ(kt.STATUS, "pn") << "not handed to the monitor a second time";
    EXPECT_EQ(zyn::rtest::read_all(zyn::rtest::local_file(after.CN)), f.stream());
  });
}

TEST_F(RprstaTest, FileWhoseResponseExistsIsRefusedWithSfna13) {
  in_child([] {
    zyn::rtest::open_db_with_stations();
    const File f = u_file(3000);
    {
      Partner first({f});
      ASSERT_EQ(first.serve(), 0);
    }
    const IEelem ie = zyn::rtest::ie_of(f.name);
    QSelem qs{};
    qs.CN = 7000;
    qs.CNIE = ie.CN;
    put(qs.SIDORIG, "PARTNER");
    put(qs.SIDDEST, "LOCAL1");
    put(qs.VDSN, f.name);
    put(qs.DTAVAIL, ie.DTAVAIL);
    ASSERT_EQ(insQSelem(&qs), 0);
    Partner again({f});
    ASSERT_EQ(again.serve(), 0);
    EXPECT_EQ(again.letters(), "IX3");
    EXPECT_EQ(again.refusals().at(0), "313N");
    EXPECT_EQ(zyn::rtest::ie_count(), 1);
  });
}

TEST_F(RprstaTest, InterruptedFileWhoseCommandIsHeldIsRefusedWithSfna99) {
  in_child([] {
    zyn::rtest::open_db_with_stations(4);
    const File f = u_file(40000);
    {
      Partner first({f});
      first.cut_after(3, "F08\r");
      (void)first.serve();  // cut
    }
    const IEelem ie = zyn::rtest::ie_of(f.name);
    KTelem kt{};
    ASSERT_EQ(getKTelemByCn(ie.CN, &kt), 0);
    put(kt.STATUS, "hn");
    ASSERT_EQ(updKTStatus(&kt), 0);
    Partner again({f});
    ASSERT_EQ(again.serve(), 0);
    EXPECT_EQ(again.refusals().at(0), "399N");
    EXPECT_EQ(zyn::rtest::ie_count(), 1);
    const IEelem after = zyn::rtest::ie_of(f.name);
    EXPECT_EQ(after.CNTBYTE, ie.CNTBYTE) << "a refusal changes no row";
  });
}

}  // namespace
