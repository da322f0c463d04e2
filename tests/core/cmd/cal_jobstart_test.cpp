// Call interface: job-start entries (creation with its rows and the
// monitors' flush bit, the list and its walks, deletion, replacement as one
// transaction, the checks of every field, the privilege check, the command
// number handed back).
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "core/cmd/cal_fixture.h"
#include "core/cmd/cal_jobstart.h"
#include "core/cmd/zyncal.h"
#include "core/tables/js.h"
#include "tests/support/case_name.h"

namespace {

using namespace zyn::caltest;

class CalJobStart : public CalTest {
 protected:
  void SetUp() override {
    CalTest::SetUp();
    job_ = tmp_.file("job.sh");
    // The file has to exist, since creating an entry whose batch job is missing is refused with
    // ZYNCAL_INVALID_JOB.
    write_file(job_, "#!/bin/sh\n");
  }
  // Runs check in a child with the database open, the stations PART1,
  // PART2 and LOCAL1, a monitor row 7 and a user row of privilege priv;
  // check gets the batch job's name.
  void with_stations(const char *priv, const std::function<void(const std::string &job)> &check) const {
    const std::string job = job_;
    in_child([&] {
      ASSERT_EQ(zyncalInit(), 0);
      set_user(priv);
      add_station("PART1");
      add_station("PART2");
      add_station("LOCAL1");
      add_monitor_row(7);
      check(job);
    });
  }
  std::string job_;
};

// Builds an entry that passes the checks as it stands, given the stations from with_stations. The
// names are in lower case on purpose, so that the tests can see them upper-cased. snprintf cuts an
// overlong value to its field and terminates it, so a test that wants an overfull field must write
// it afterwards.
ZynCalJobStartEntry entry(const std::string &job, const char *vdsn = "payroll", const char *sender = "part1",
                          const char *rcv = "local1", int32_t att = 3) {
  ZynCalJobStartEntry e{};
  std::snprintf(e.vdsn, sizeof e.vdsn, "%s", vdsn);
  std::snprintf(e.sidsender, sizeof e.sidsender, "%s", sender);
  std::snprintf(e.sidrcv, sizeof e.sidrcv, "%s", rcv);
  e.cntsendatt = att;
  std::snprintf(e.batchjob, sizeof e.batchjob, "%s", job.c_str());
  std::strcpy(e.commentjs, "nightly");
  std::strcpy(e.uidsender, "someone");  // a new entry stores "*"
  return e;
}

// A missing command row gives "?", which matches none of the states the tests compare with, so a
// lost row fails the comparison instead of passing unnoticed.
std::string status_of(int32_t cn) {
  KTelem kt{};
  return getKTelemByCn(cn, &kt) == 0 ? kt.STATUS : "?";
}

// Starting at 0 gives the first entry in force. The function returns 0 when there is none, which
// cannot be confused with an entry because command numbers are above zero.
int32_t first_in_force() {
  int32_t next = 0;
  return zynGetNextJS(0, &next) == 0 ? next : 0;
}

TEST_F(CalJobStart, CreatesAnEntryInForceWithItsCommandAndTheFlushBit) {
  with_stations("A", [](const std::string &job) {
    ZynCalJobStartEntry e = entry(job);
    // Starts at -1 so that the number must come from the call.
    int32_t cn = -1;
    ASSERT_EQ(zynCreateJSCmd(&cn, &e), 0);
    EXPECT_GT(cn, 100);
    EXPECT_STREQ(e.vdsn, "PAYROLL");  // the caller's record is upper-cased
    EXPECT_STREQ(e.sidsender, "PART1");
    EXPECT_STREQ(e.sidrcv, "LOCAL1");
    // The entry and its command share one number: JS holds what the user gave, KT holds type,
    // state and priority. Both rows are read directly here, so the check does not lean on the list
    // functions tested below.
    JSelem js{};
    ASSERT_EQ(getJSelemByCn(cn, &js), 0);
    EXPECT_STREQ(js.VDSN, "PAYROLL");
    EXPECT_STREQ(js.UIDSENDER, "*");
    EXPECT_STREQ(js.SIDSENDER, "PART1");
    EXPECT_STREQ(js.SIDRCV, "LOCAL1");
    EXPECT_EQ(js.CNTSENDATT, 3);
    EXPECT_EQ(std::string(js.BATCHJOB), job);
    EXPECT_EQ(std::string(js.UIDCREATOR), current_user());
    EXPECT_STREQ(js.COMMENTJS, "nightly");
    EXPECT_STREQ(js.DTLASTUSED, "");
    KTelem kt{};
    ASSERT_EQ(getKTelemByCn(cn, &kt), 0);
    EXPECT_STREQ(kt.CMDTYPE, "JS");
    EXPECT_STREQ(kt.STATUS, "pn");
    EXPECT_EQ(kt.PRIORITY, 1);
    EXPECT_NE(kt.DTCREATED[0], '\0');
    // The creation also has to set the flush bit in the row of monitor 7, which tells a running
    // monitor that its entries are out of date.
    EXPECT_EQ(flush_bits(7) & JS_FLUSH_BIT, JS_FLUSH_BIT);

    int32_t next = 0;
    ASSERT_EQ(zynGetNextJS(0, &next), 0);
    EXPECT_EQ(next, cn);
    // The walk looks for the next number after the one given, so asking after the last entry ends
    // it.
    EXPECT_EQ(zynGetNextJS(cn, &next), ZYNCAL_END_FETCH);
    ZynCalJobStartEntry got{};
    ASSERT_EQ(zynGetJS(cn, &got), 0);
    EXPECT_STREQ(got.vdsn, "PAYROLL");
    EXPECT_STREQ(got.uidsender, "*");
    EXPECT_STREQ(got.sidsender, "PART1");
    EXPECT_STREQ(got.sidrcv, "LOCAL1");
    EXPECT_EQ(got.cntsendatt, 3);
    EXPECT_EQ(std::string(got.batchjob), job);
    EXPECT_EQ(std::string(got.uidcreator), current_user());
    EXPECT_STREQ(got.commentjs, "nightly");
    EXPECT_STREQ(got.dtlastused, "");
    EXPECT_EQ(zynGetJS(cn + 1, &got), ZYNCAL_JS_NOT_FOUND);

    // The same file, stations and attempt count once more; the sending user
    // takes no part in the match.
    ZynCalJobStartEntry again = entry(job, "PAYROLL", "PART1", "LOCAL1", 3);
    std::strcpy(again.uidsender, "other");
    // Starts at -1 so that the 0 expected after the refusal shows that a failed creation resets
    // the caller's number.
    int32_t cn2 = -1;
    EXPECT_EQ(zynCreateJSCmd(&cn2, &again), ZYNCAL_DUPLICATE_JS);
    EXPECT_EQ(cn2, 0);
    again.cntsendatt = 4;  // another attempt count is another entry
    ASSERT_EQ(zynCreateJSCmd(&cn2, &again), 0);
    EXPECT_GT(cn2, cn);
    ASSERT_EQ(zynGetNextJS(cn, &next), 0);
    EXPECT_EQ(next, cn2);
  });
}

// An entry is in force through the state of its command, not through its own row. Deletion changes
// KT from "pn" to "dn" with the deleting user and time, and leaves JS as it was.
TEST_F(CalJobStart, DeletingMarksTheCommandAndKeepsTheRow) {
  with_stations("O", [](const std::string &job) {
    ZynCalJobStartEntry e = entry(job);
    int32_t cn = 0;
    ASSERT_EQ(zynCreateJSCmd(&cn, &e), 0);
    // Clears the bit that the creation set; otherwise the check further down could not tell
    // whether the deletion set it.
    ASSERT_EQ(zyn::sql::exec("UPDATE RI SET FLGFLUSH = 0"), 0);
    ASSERT_EQ(zyn::sql::exec("DELETE FROM ST WHERE SID = 'PART1'"), 0);  // deleting checks no station
    ZynCalJobStartEntry del = entry("", "payroll", "part1", "local1", 3);
    // Mode 2 deletes. The entry is found by virtual file, the two stations and the attempt count,
    // so the caller needs no command number.
    ASSERT_EQ(zynJobStartEntry(2, &del), 0);
    KTelem kt{};
    ASSERT_EQ(getKTelemByCn(cn, &kt), 0);
    EXPECT_STREQ(kt.STATUS, "dn");
    EXPECT_STREQ(kt.DELETEDBY, "U");
    EXPECT_EQ(std::string(kt.XIDDELETED), current_user());
    EXPECT_NE(kt.DTDONE[0], '\0');
    EXPECT_EQ(count_rows("JS"), 1);  // the entry's row stays
    EXPECT_EQ(flush_bits(7) & JS_FLUSH_BIT, JS_FLUSH_BIT);
    ZynCalJobStartEntry got{};
    EXPECT_EQ(zynGetJS(cn, &got), ZYNCAL_JS_NOT_FOUND);
    int32_t next = 0;
    EXPECT_EQ(zynGetNextJS(0, &next), ZYNCAL_END_FETCH);
    // The JS row is still there, yet a second deletion finds nothing, because the match counts
    // only entries in force.
    EXPECT_EQ(zynJobStartEntry(2, &del), ZYNCAL_JS_NOT_FOUND);
    EXPECT_EQ(zynJobStartEntry(1, &del), ZYNCAL_INVALID_SID);  // a replace checks the stations first
    // With PART1 back the replace gets past the station check and reaches the search for the old
    // entry, which finds none in force.
    add_station("PART1");
    EXPECT_EQ(zynJobStartEntry(1, &del), ZYNCAL_JS_NOT_FOUND);
  });
}

TEST_F(CalJobStart, ReplacingMakesANewEntryAndEndsTheOld) {
  with_stations("A", [](const std::string &job) {
    ZynCalJobStartEntry e = entry(job);
    int32_t old = 0;
    ASSERT_EQ(zynCreateJSCmd(&old, &e), 0);
    // The comment takes no part in the match, so the changed record still finds the old entry and
    // replaces it.
    std::strcpy(e.commentjs, "changed");
    // Mode 1 does not alter the row in place: it stores a new entry under a higher number and
    // marks the old command "dn". For a moment both would match, which is why the two steps have
    // to be one transaction.
    ASSERT_EQ(zynJobStartEntry(1, &e), 0);
    const int32_t now = first_in_force();
    EXPECT_GT(now, old);
    ZynCalJobStartEntry got{};
    ASSERT_EQ(zynGetJS(now, &got), 0);
    EXPECT_STREQ(got.commentjs, "changed");
    EXPECT_EQ(zynGetJS(old, &got), ZYNCAL_JS_NOT_FOUND);
    EXPECT_EQ(status_of(old), "dn");
    int32_t next = 0;
    EXPECT_EQ(zynGetNextJS(now, &next), ZYNCAL_END_FETCH);
  });
}

TEST_F(CalJobStart, AReplaceThatFailsAfterItsInsertLeavesTheOldEntryAloneInForce) {
  with_stations("A", [](const std::string &job) {
    ZynCalJobStartEntry e = entry(job);
    int32_t old = 0;
    ASSERT_EQ(zynCreateJSCmd(&old, &e), 0);
    // The hook makes the replace fail with a number chosen by the test, and the same number is
    // expected back from the call, so the failure is known to be this one and not an earlier
    // check.
    zyn::cal::set_job_start_fault([] { return 256274; });
    std::strcpy(e.commentjs, "changed");
    EXPECT_EQ(zynJobStartEntry(1, &e), 256274);
    // The hook is emptied again so that it no longer acts on calls after this point.
    zyn::cal::set_job_start_fault({});
    // One row in each table means the insert of the new entry was taken back. The old command is
    // still "pn", so there is neither a gap nor a pair of entries in force.
    EXPECT_EQ(count_rows("JS"), 1);
    EXPECT_EQ(count_rows("KT", "CMDTYPE = 'JS'"), 1);
    EXPECT_EQ(status_of(old), "pn");
    EXPECT_EQ(first_in_force(), old);
    ZynCalJobStartEntry got{};
    ASSERT_EQ(zynGetJS(old, &got), 0);
    EXPECT_STREQ(got.commentjs, "nightly");
  });
}

// One case of the field checks. change alters an entry that is otherwise valid, so the result can
// be put down to that one alteration.
struct Check {
  const char *name;
  std::function<void(ZynCalJobStartEntry &, const std::string &job)> change;
  // 3 goes through zynCreateJSCmd, other values go to zynJobStartEntry as they are. Case
  // AnyOtherModeCreates uses 7 to show that an unlisted mode creates an entry too.
  int mode;
  int rc;
};

class CalJobStartCheck : public CalJobStart, public ::testing::WithParamInterface<Check> {};

TEST_P(CalJobStartCheck, EveryFieldIsChecked) {
  const Check c = GetParam();
  with_stations("A", [&c](const std::string &job) {
    ZynCalJobStartEntry e = entry(job);
    c.change(e, job);
    int32_t cn = -1;
    const int rc = c.mode == 3 ? zynCreateJSCmd(&cn, &e) : zynJobStartEntry(c.mode, &e);
    EXPECT_EQ(rc, c.rc);
    if (c.mode == 3) {
      // A command number is handed back exactly when the creation succeeded.
      EXPECT_EQ(cn > 0, c.rc == 0) << cn;
    }
    // A refused entry must leave no row in either table, and an accepted one leaves one in each.
    EXPECT_EQ(count_rows("JS"), c.rc == 0 ? 1 : 0);
    EXPECT_EQ(count_rows("KT", "CMDTYPE = 'JS'"), c.rc == 0 ? 1 : 0);
  });
}

// Writes n characters and a terminator, so the field needs n + 1 bytes: the 26 characters of the
// longest virtual file name just fit its 27 bytes.
void fill(char *f, size_t n, char c) {
  std::memset(f, c, n);
  f[n] = '\0';
}

// The cases sit at the limits: 26 characters of virtual file name pass and 27 are refused. A field
// filled to its last byte has no terminator, so the checks must not read beyond its size. Station
// patterns with an asterisk pass without a matching station row, while a plain unknown name is
// refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, CalJobStartCheck,
    ::testing::Values(
        Check{"VirtualFileOf26Characters", [](auto &e, auto &) { fill(e.vdsn, 26, 'v'); }, 3, 0},
        Check{"VirtualFileOf27Characters", [](auto &e, auto &) { std::memset(e.vdsn, 'v', 27); }, 3,
              ZYNCAL_PARAMETER_CHECK},
        Check{"ReceiverOf17Characters", [](auto &e, auto &) { std::memset(e.sidrcv, 'r', 17); }, 3,
              ZYNCAL_PARAMETER_CHECK},
        Check{"SenderOf17Characters", [](auto &e, auto &) { std::memset(e.sidsender, 's', 17); }, 3,
              ZYNCAL_PARAMETER_CHECK},
        Check{"WildcardStations", [](auto &e, auto &) {
                std::strcpy(e.sidsender, "part*");
                std::strcpy(e.sidrcv, "*");
              }, 3, 0},
        Check{"UnknownReceiver", [](auto &e, auto &) { std::strcpy(e.sidrcv, "nosuch"); }, 3, ZYNCAL_INVALID_SID},
        Check{"UnknownSender", [](auto &e, auto &) { std::strcpy(e.sidsender, "nosuch"); }, 3, ZYNCAL_INVALID_SID},
        Check{"NoSender", [](auto &e, auto &) { e.sidsender[0] = '\0'; }, 3, 0},
        Check{"MissingBatchJob", [](auto &e, auto &j) { std::snprintf(e.batchjob, sizeof e.batchjob, "%s.gone", j.c_str()); },
              3, ZYNCAL_INVALID_JOB},
        Check{"BatchJobIsADirectory", [](auto &e, auto &) { std::strcpy(e.batchjob, "/tmp"); }, 3, ZYNCAL_INVALID_JOB},
        Check{"EmptyBatchJob", [](auto &e, auto &) { e.batchjob[0] = '\0'; }, 3, ZYNCAL_PARAMETER_CHECK},
        Check{"BatchJobWithLeadingBlank", [](auto &e, auto &j) { std::snprintf(e.batchjob, sizeof e.batchjob, " %s", j.c_str()); },
              3, ZYNCAL_PARAMETER_CHECK},
        Check{"BatchJobFillingItsField", [](auto &e, auto &) { std::memset(e.batchjob, 'b', sizeof e.batchjob); }, 3,
              ZYNCAL_PARAMETER_CHECK},
        Check{"CommentFillingItsField", [](auto &e, auto &) { std::memset(e.commentjs, 'c', sizeof e.commentjs); }, 3,
              ZYNCAL_PARAMETER_CHECK},
        Check{"AnyOtherModeCreates", [](auto &, auto &) {}, 7, 0}),
    zyn::test::NamedCase());

TEST_F(CalJobStart, AFailedCheckUpperCasesUpToThePointOfFailure) {
  with_stations("A", [](const std::string &job) {
    ZynCalJobStartEntry e = entry(job);
    // Fills the whole field and leaves no terminator, which makes this check fail before the
    // receiver is looked at.
    std::memset(e.vdsn, 'v', sizeof e.vdsn);
    std::strcpy(e.sidrcv, "local1");
    EXPECT_EQ(zynJobStartEntry(3, &e), ZYNCAL_PARAMETER_CHECK);
    // The string is built with an explicit length because the field has no terminator. The 27
    // bytes are in upper case although the call was refused, so a caller can't count on its record
    // being unchanged after an error.
    EXPECT_EQ(std::string(e.vdsn, sizeof e.vdsn), std::string(27, 'V'));
    EXPECT_STREQ(e.sidrcv, "local1");  // not reached
  });
}

TEST_F(CalJobStart, ABatchJobOf254CharactersAndAnEmptiedComment) {
  const std::string dir = tmp_.file("d");
  std::string name = dir + "/";
  // Pads the path to exactly 254 characters whatever the length of the temporary directory: a
  // prefix of 31 gets 223 letters. The prefix must be shorter than 254, since the unsigned
  // subtraction would otherwise wrap.
  name += std::string(254 - name.size(), 'j');
  ASSERT_EQ(::mkdir(dir.c_str(), 0770), 0);
  write_file(name, "#!/bin/sh\n");
  with_stations("A", [&name](const std::string &) {
    ZynCalJobStartEntry e = entry(name);
    // A leading blank is treated differently by field: in the batch job it refuses the entry, in
    // the comment the entry is stored and the comment comes back emptied.
    std::strcpy(e.commentjs, " blank first");
    int32_t cn = 0;
    ASSERT_EQ(zynCreateJSCmd(&cn, &e), 0);
    ZynCalJobStartEntry got{};
    ASSERT_EQ(zynGetJS(cn, &got), 0);
    EXPECT_EQ(std::string(got.batchjob), name);
    EXPECT_STREQ(got.commentjs, "");
  });
}

TEST_F(CalJobStart, AUserWithoutPrivilegeChangesNothing) {
  with_stations("A", [](const std::string &job) {
    ZynCalJobStartEntry e = entry(job);
    int32_t cn = 0;
    // The entry is created while the user still has the privilege, so that replace and delete have
    // something to match and can be refused only for the missing privilege.
    ASSERT_EQ(zynCreateJSCmd(&cn, &e), 0);
    set_user("U");
    for (int mode : {1, 2, 3}) {
      // Creation uses the attempt count 9 because 3 would be a duplicate of the existing entry.
      // Replace and delete keep 3 to hit that entry.
      ZynCalJobStartEntry x = entry(job, "payroll", "part1", "local1", mode == 3 ? 9 : 3);
      EXPECT_EQ(zynJobStartEntry(mode, &x), ZYNCAL_NOT_PRIVILEGED) << mode;
    }
    int32_t got = -1;
    ZynCalJobStartEntry x = entry(job, "other");
    EXPECT_EQ(zynCreateJSCmd(&got, &x), ZYNCAL_NOT_PRIVILEGED);
    EXPECT_EQ(got, 0);
    set_user(nullptr);  // no user row at all
    EXPECT_EQ(zynJobStartEntry(3, &x), ZYNCAL_NOT_PRIVILEGED);
    EXPECT_EQ(count_rows("JS"), 1);
    EXPECT_EQ(status_of(cn), "pn");
  });
}

TEST_F(CalJobStart, TheListMarksOnlyEntriesInForce) {
  with_stations("A", [](const std::string &job) {
    order_commands_by_type();  // the command rows by time: 305, 301, 303
    // The times rise in another order than the numbers, so a walk that followed the command rows
    // as they are read would give 305 before 301.
    const std::vector<std::pair<int32_t, const char *>> rows = {
        {305, "2024/03/01 10:00:00"}, {301, "2024/03/01 10:01:00"}, {303, "2024/03/01 10:02:00"}};
    for (const auto &[cn, created] : rows) {
      JSelem js{};
      js.CN = cn;
      std::snprintf(js.VDSN, sizeof js.VDSN, "F%d", cn);
      std::strcpy(js.UIDSENDER, "*");
      std::strcpy(js.SIDSENDER, "PART1");
      std::strcpy(js.SIDRCV, "LOCAL1");
      std::snprintf(js.BATCHJOB, sizeof js.BATCHJOB, "%s", job.c_str());
      std::strcpy(js.UIDCREATOR, "x");
      std::strcpy(js.DTLASTUSED, "2024/03/05 06:07:08");
      // The rows are inserted directly, not through the call interface, because the test needs
      // fixed numbers and times. An entry is complete only with both its JS row and its KT row.
      ASSERT_EQ(insJSelem(&js), 0);
      KTelem kt{};
      kt.CN = cn;
      std::strcpy(kt.CMDTYPE, "JS");
      // 303 has an entry row but a deleted command, the counterpart of 302 below, which has a
      // command but no entry.
      std::strcpy(kt.STATUS, cn == 303 ? "dn" : "pn");
      std::strcpy(kt.DTCREATED, created);
      ASSERT_EQ(insKTelem(&kt), 0);
    }
    add_kt(301 + 1, "RE", "pn");  // a command of another type with no entry
    int32_t next = 0;
    ASSERT_EQ(zynGetAllJSEntries(), 0);
    ASSERT_EQ(zynGetNextJS(1, &next), 0);  // the list stays; cn 1 does not rebuild
    EXPECT_EQ(next, 301);                  // marked after the walk started again
    // The walk goes by number, 301 and then 305, and passes over 302 and 303.
    ASSERT_EQ(zynGetNextJS(next, &next), 0);
    EXPECT_EQ(next, 305);
    EXPECT_EQ(zynGetNextJS(next, &next), ZYNCAL_END_FETCH);
    ZynCalJobStartEntry got{};
    // Both numbers give the same code for different reasons: 303 is no longer in force, and 302
    // was never a job-start entry.
    EXPECT_EQ(zynGetJS(303, &got), ZYNCAL_JS_NOT_FOUND);
    EXPECT_EQ(zynGetJS(302, &got), ZYNCAL_JS_NOT_FOUND);
    ASSERT_EQ(zynGetJS(301, &got), 0);
    ASSERT_EQ(zynGetJS(305, &got), 0);
    EXPECT_STREQ(got.vdsn, "F305");
    EXPECT_STREQ(got.dtlastused, "2024/03/05 06:07:08");
  });
}

}  // namespace
