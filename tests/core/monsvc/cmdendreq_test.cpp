// Tests of the command-end requests: the monitor-only types removed at once,
// the EC hand-over of SE/SK/IE/IZ/QS with its single pending request and its
// rollback, the in-place marks of other types, and the command-trace line.
#include "core/monsvc/cmdendreq.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/monsvc/cmdend_fixture.h"

namespace {

using namespace zyn::montest;

// Checks what rpxec writes when the end or deletion of a command is requested. Depending on the
// command's type it hands the work to an EC command and wakes the monitor, removes the rows at
// once, or marks the KT row in place. The tests tell these paths apart by the EC rows, the KT
// status and the wakeups counted by a started Monitor. Trace texts are read in the parent once the
// child is done.
class Rpxec : public zyn::montest::MonTest {};

TEST_F(Rpxec, EndingASendJobTwiceLeavesOneRequestAndWakesTheMonitorOnce) {
  in_db([] {
    zyn::cmdtest::Monitor m;
    ASSERT_TRUE(m.start());
    KTelem kt{};
    kt.CN = 5000;
    std::strcpy(kt.CMDTYPE, "SK");
    std::strcpy(kt.STATUS, "in");
    kt.PRIORITY = 37;
    std::strcpy(kt.DTCREATED, "2024/03/01 10:00:00");
    ASSERT_EQ(insKTelem(&kt), 0);

    EXPECT_EQ(rpxec(5000, "e", " ", ""), 0);
    EXPECT_EQ(m.wakeups(), 1);
    ECelem ec{};
    ASSERT_EQ(getECelemByCncmd(5000, &ec), 0);
    EXPECT_STREQ(ec.STATUSCN, "e");
    // The EC command has a number of its own, so its KT row can only be reached through the EC row
    // that names 5000 in CNCMD.
    const KTelem eckt = kt_row(ec.CN);
    EXPECT_STREQ(eckt.CMDTYPE, "EC");
    EXPECT_STREQ(eckt.STATUS, "qn");
    EXPECT_EQ(eckt.PRIORITY, 37);  // inherited from the command it ends
    EXPECT_EQ(eckt.FLAGSERIAL, 0);
    EXPECT_STRNE(eckt.DTSCHEDULE, "");
    // The job leaves "in" for "pn" at the request. Its final status comes only when rpmec runs the
    // EC command.
    EXPECT_STREQ(kt_row(5000).STATUS, "pn");

    // The pending request is found first, so the repeated call adds no row and sends no second
    // wakeup.
    EXPECT_EQ(rpxec(5000, "e", " ", ""), RPXEC_PENDING);
    EXPECT_EQ(count_rows("EC"), 1);
    EXPECT_EQ(count_rows("KT", "CMDTYPE = 'EC'"), 1);
    EXPECT_EQ(m.wakeups(), 1);
  });
}

TEST_F(Rpxec, DeletingAMonitorCommandTypeStoresWhoDeletedIt) {
  in_db([] {
    for (const char *type : {"SE", "SK", "IE", "IZ", "QS"}) {
      // Gives each type its own number from its two letters: SE is 6000 + 83 * 3 + 69 = 6318, SK
      // 6324, IE 6288, IZ 6309 and QS 6326.
      const int32_t cn = 6000 + type[0] * 3 + type[1];
      add_kt(cn, type, "qn");
      EXPECT_EQ(rpxec(cn, "d", "U", "otto"), 0) << type;
      const KTelem k = kt_row(cn);
      // Still "pn" and not "dn", although the deleter and DTDONE are already stored: the EC
      // command completes the deletion.
      EXPECT_STREQ(k.STATUS, "pn") << type;
      EXPECT_STREQ(k.DELETEDBY, "U") << type;
      EXPECT_STREQ(k.XIDDELETED, "otto") << type;
      EXPECT_STRNE(k.DTDONE, "") << type;
      ECelem ec{};
      ASSERT_EQ(getECelemByCncmd(cn, &ec), 0) << type;
      EXPECT_STREQ(ec.STATUSCN, "d") << type;
    }
  });
}

TEST_F(Rpxec, MonitorOnlyCommandsAreRemovedAtOnceWithTheirRows) {
  in_db([] {
    zyn::cmdtest::Monitor m;
    ASSERT_TRUE(m.start());
    add_kt(7001, "LM", "qn");
    LMelem lm{};
    lm.CN = 7001;
    std::strcpy(lm.MSGCLASS, "I");
    std::strcpy(lm.MSGTEXTLM, "text");
    ASSERT_EQ(insLMelem(&lm), 0);
    // An error row under the LM command's number, to show that the removal reaches FK as well as
    // the type's own table.
    ASSERT_EQ(zyn::sql::exec("INSERT INTO FK ( CN , ERR , ERRNO , ERRTYPE ) VALUES( ? , ? , ? , ? )",
                           zyn::sql::in(int32_t{7001}, int32_t{1}, int32_t{2}, int32_t{0})),
              0);
    add_kt(7002, "BB", "qn");
    BBelem bb{};
    bb.CN = 7002;
    std::strcpy(bb.UID, "otto");
    ASSERT_EQ(insBBelem(&bb), 0);
    add_kt(7003, "OK", "qn");
    OKelem ok{};
    ok.CN = 7003;
    std::strcpy(ok.TEXTOK, "listst");
    ASSERT_EQ(insOKelem(&ok), 0);

    // "d" and "e" lead to the same result for these types: no row is left that could carry a
    // status.
    EXPECT_EQ(rpxec(7001, "d", "U", "otto"), 0);
    EXPECT_EQ(rpxec(7002, "e", " ", ""), 0);
    EXPECT_EQ(rpxec(7003, "e", " ", ""), 0);
    EXPECT_EQ(count_rows("KT"), 0);
    EXPECT_EQ(count_rows("LM"), 0);
    EXPECT_EQ(count_rows("BB"), 0);
    EXPECT_EQ(count_rows("OK"), 0);
    EXPECT_EQ(count_rows("FK"), 0);
    EXPECT_EQ(count_rows("EC"), 0);
    // With no EC command queued there is nothing for the monitor to pick up, so it is not woken.
    EXPECT_EQ(m.wakeups(), 0);
  });
}

TEST_F(Rpxec, OtherTypesAreMarkedInPlaceWithoutAnEndNotice) {
  in_db([] {
    zyn::cmdtest::Monitor m;
    ASSERT_TRUE(m.start());
    add_kt(7101, "QE", "qn");
    add_kt(7102, "QE", "qn");
    EXPECT_EQ(rpxec(7101, "d", "U", "anna"), 0);
    EXPECT_EQ(rpxec(7102, "e", " ", ""), 0);
    const KTelem d = kt_row(7101);
    // A deletion ends in the two-letter "dn" at once, with the deleter stored in the same row.
    EXPECT_STREQ(d.STATUS, "dn");
    EXPECT_STREQ(d.DELETEDBY, "U");
    EXPECT_STREQ(d.XIDDELETED, "anna");
    EXPECT_STRNE(d.DTDONE, "");
    const KTelem e = kt_row(7102);
    EXPECT_STREQ(e.STATUS, "e");  // the request letter alone
    EXPECT_STRNE(e.DTDONE, "");
    EXPECT_EQ(count_rows("EC"), 0);
    EXPECT_EQ(m.wakeups(), 0);
  });
}

TEST_F(Rpxec, AMissingCommandCountsAsDoneAndABadRequestWritesNothing) {
  in_db([] {
    // There is no KT row with this number. The caller gets 0, as if the command had already ended,
    // and only the trace tells of it.
    EXPECT_EQ(rpxec(424242, "e", " ", ""), 0);
    add_kt(7201, "SK", "in");
    // An unknown letter, an empty text, two valid letters together and a capital: the request must
    // be exactly one lower-case letter.
    for (const char *bad : {"x", "", "ed", "E"}) EXPECT_EQ(rpxec(7201, bad, " ", ""), RPXEC_BAD_REQUEST) << bad;
    EXPECT_EQ(rpxec(7201, nullptr, " ", ""), RPXEC_BAD_REQUEST);
    EXPECT_EQ(count_rows("EC"), 0);
    // The request is checked before anything is written, so the job keeps its status.
    EXPECT_STREQ(kt_row(7201).STATUS, "in");
  });
  EXPECT_GE(trace_count("EC for Command 424242 OMMITED") + trace_count("REPORT"), 1);
}

TEST_F(Rpxec, AFailedWriteRollsTheWholeRequestBack) {
  in_db([] {
    add_kt(7301, "SE", "qn");
    // The EC command gets the number after the next one drawn; a KT row
    // with that number makes its insert fail after the EC row was written.
    int32_t next = 0;
    // If this draws 500, rpxec draws 501 for its EC command and meets the QE row added below under
    // that number.
    ASSERT_EQ(rpddcn(&next), 0);
    add_kt(next + 1, "QE", "qn");
    EXPECT_EQ(rpxec(7301, "e", " ", ""), RPXEC_FAIL);
    EXPECT_STREQ(kt_row(7301).STATUS, "qn");  // the status change was never made
    EXPECT_EQ(sqlGetAutocommDepth(), 0);      // the bracket is closed again
  });
  // The rollback must also leave its line in the trace, which is read here after the child has
  // ended.
  EXPECT_GE(trace_count("rpxec Rollback"), 1);
}

TEST_F(Rpxec, TraceLinesHaveTextSecondsAndTwoTextsAndAMissingDirectoryGives12) {
  const std::string path = tmp_.file("cmdtrace.log");
  const std::string bad = tmp_.file("nodir/cmdtrace.log");
  in_child([path, bad] {
    EXPECT_EQ(rpx_cmdtrace_append(path.c_str(), "SFID", "A", "B"), 0);
    EXPECT_EQ(rpx_cmdtrace_append(path.c_str(), "EFID", "C", "D"), 0);
    // A directory that does not exist is not created: the call returns 12 to its caller.
    EXPECT_EQ(rpx_cmdtrace_append(bad.c_str(), "SFID", "A", "B"), 12);
  });
  const std::string text = zyn::test::read_file(path);
  const size_t nl = text.find('\n');
  ASSERT_NE(nl, std::string::npos);
  const std::string first = text.substr(0, nl);
  ASSERT_EQ(first.rfind("SFID: ", 0), 0u) << first;
  // Skips the 6 characters of "SFID: ", so that rest starts with the seconds.
  const std::string rest = first.substr(6);
  const size_t colon = rest.find(": ");
  ASSERT_NE(colon, std::string::npos);
  // The bound lies in September 2020 when read as seconds since 1970, so a zero or a small counter
  // would fail here.
  EXPECT_GT(std::atol(rest.substr(0, colon).c_str()), 1600000000L);
  EXPECT_EQ(rest.substr(colon), ": A B");
  // The second call must add its line behind the first instead of replacing the file.
  EXPECT_NE(text.find("EFID: "), std::string::npos);
  EXPECT_EQ(text.back(), '\n');
}

}  // namespace
