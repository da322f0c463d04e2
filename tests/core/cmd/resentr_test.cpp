// RESENTR and SENDJOB: versioned entries created, updated and deleted
// through their command rows, with the key, value and privilege rules and
// the confinement of DSNNEW and JOB for users without privilege A or O.
#include "core/cmd/resentr.h"

#include <sys/stat.h>

#include <string>
#include <vector>

#include "core/tables/js.h"
#include "core/tables/re.h"
#include "tests/core/cmd/cmd_fixture.h"
#include "tests/core/cmd/cmd_reply.h"
#include "tests/support/lock_order.h"

namespace {

using namespace zyn::cmdtest;

void add_station(const char *sid) {
  STelem st{};
  std::strncpy(st.SID, sid, sizeof st.SID - 1);
  std::strcpy(st.NETID, "net");
  std::strcpy(st.STATNAME, "partner");
  ASSERT_EQ(insSTelem(&st), 0);
}

// The command numbers of RE (or JS) rows whose command is in force.
std::vector<int32_t> in_force(const char *table) {
  // Works in two passes: the cursor collects the CN of each row, and once it is closed the status
  // of each command is looked up. An entry row has the number of its command row, and "pn" there
  // means in force; replaced and deleted versions read "dn" and are dropped.
  std::vector<int32_t> out;
  int32_t cn = 0;
  // The table name is joined into the text because SQL binds values, not names. No order is asked
  // for, so callers compare the size or a list of at most one number.
  const std::string text = std::string("DECLARE inf CURSOR FOR SELECT CN FROM ") + table;
  int rc = zyn::sql::exec(text.c_str(), zyn::sql::in(), zyn::sql::out(cn));
  std::vector<int32_t> all;
  // DECLARE has already filled cn with the first row, so the number is stored before each FETCH;
  // with an empty table the loop does not run.
  while (rc == 0) {
    all.push_back(cn);
    rc = zyn::sql::exec("FETCH inf", zyn::sql::out(cn));
  }
  (void)zyn::sql::exec("CLOSE inf");
  for (int32_t c : all) {
    KTelem kt{};
    if (getKTStatusByCn(c, &kt) == 0 && std::string(kt.STATUS) == "pn") out.push_back(c);
  }
  return out;
}

std::string status_of(int32_t cn) {
  KTelem kt{};
  // EXPECT is used because ASSERT returns without a value and does not compile in a function with
  // a result; a failed lookup is recorded and the test goes on.
  EXPECT_EQ(getKTStatusByCn(cn, &kt), 0);
  return kt.STATUS;
}

class Resentr : public CmdTest {
 protected:
  void SetUp() override {
    CmdTest::SetUp();
    in_child([] {
      open_db();
      // The single | calls all three functions, where || would stop at the first nonzero code, and
      // one comparison covers their results.
      ASSERT_EQ(createREtable() | createJStable() | createSTtable(), 0);
      add_station("PARTNER1");
      add_station("PARTNER2");
    });
  }
};

// LUID is part of the key: the last command differs from the first by leaving it out and is
// accepted as a second entry.
TEST_F(Resentr, CreateTwiceIsADuplicate) {
  as_user("A", [] {
    Ran r = run("RESENTR /CREATE DSN='in.data' SID=PARTNER1 UID=BOB LUID=CAROL");
    ASSERT_EQ(r.rc, 0) << r.text;
    EXPECT_EQ(r.text, "Command executed: RESENTR");
    const int32_t cn = zyncmd_last_cn;
    REelem re{};
    ASSERT_EQ(getREelemByCn(cn, &re), 0);
    EXPECT_STREQ(re.VDSN, "IN.DATA");  // quoted lower case is upper-cased
    EXPECT_STREQ(re.SIDSENDER, "PARTNER1");
    EXPECT_STREQ(re.UIDSENDER, "BOB");
    EXPECT_STREQ(re.UIDLOCAL, "CAROL");
    // REPLACE, DISP and TSTAMP were not given, so these are the defaults.
    EXPECT_STREQ(re.REPLACE, "N");
    EXPECT_STREQ(re.DISP, "K");
    EXPECT_EQ(re.FLAGTSTAMP, 0);
    EXPECT_STREQ(re.UIDCREATOR, current_user().c_str());
    EXPECT_STREQ(re.ACCTRECVR, current_user().c_str());
    KTelem kt{};
    ASSERT_EQ(getKTelemByCn(cn, &kt), 0);
    EXPECT_STREQ(kt.CMDTYPE, "RE");
    EXPECT_STREQ(kt.STATUS, "pn");
    EXPECT_EQ(kt.PRIORITY, 1);

    // Unquoted IN.DATA meets the entry made from 'in.data', so the key is compared after
    // upper-casing, and /C behaves as /CREATE does.
    r = run("RESENTR /C DSN=IN.DATA SID=PARTNER1 UID=BOB LUID=CAROL");
    EXPECT_EQ(r.rc, 99);
    EXPECT_NE(r.text.find("in force already"), std::string::npos) << r.text;
    EXPECT_EQ(zyncmd_last_cn, cn);
    // Another key is another entry.
    EXPECT_EQ(run("RESENTR DSN=IN.DATA SID=PARTNER1 UID=BOB").rc, 0);
    EXPECT_EQ(in_force("RE").size(), 2u);
  });
}

// A create, a change and a delete draw their numbers after the command
// table and the monitors' reload bits are taken: every lock follows the
// tables' global order.
TEST_F(Resentr, ChangesTakeTheirTablesInTheGlobalLockOrder) {
  as_user("A", [] {
    // The three commands run in this order because the update and the delete need the entry that
    // the create leaves in force.
    const zyn::test::LockOrderSeen seen = zyn::test::lock_order_of([] {
      EXPECT_EQ(run("RESENTR /CREATE DSN=ORDER.DATA SID=PARTNER1 UID=BOB").rc, 0);
      EXPECT_EQ(run("RESENTR /UPDATE DSN=ORDER.DATA SID=PARTNER1 UID=BOB REPLACE=R").rc, 0);
      EXPECT_EQ(run("RESENTR /DELETE DSN=ORDER.DATA SID=PARTNER1 UID=BOB").rc, 0);
    });
    // Without this check the test would also pass if no lock had been recorded.
    EXPECT_GT(seen.locks, 0);
    // The message with against.front() is evaluated when the expectation fails, so front() is not
    // called on an empty list.
    EXPECT_TRUE(seen.against.empty()) << seen.against.front();
    EXPECT_TRUE(in_force("RE").empty());
  });
}

TEST_F(Resentr, ChangedTwiceLeavesExactlyOneVersionInForce) {
  as_user("A", [] {
    // REPLACE, DISP and TSTAMP get values other than the defaults, so a column that an update
    // reset instead of copying would show.
    ASSERT_EQ(run("RESENTR DSN=F1 SID=PARTNER1 REPLACE=R TSTAMP=Y DISP=D FLAGCOMP=Y COMMENT='first'").rc, 0);
    const int32_t v1 = zyncmd_last_cn;
    Ran r = run("RESENTR /UPDATE DSN=F1 SID=PARTNER1 COMMENT='second'");
    ASSERT_EQ(r.rc, 0) << r.text;
    const int32_t v2 = zyncmd_last_cn;
    // An update writes a new row under a new number and turns the old command to "dn" rather than
    // changing the row in place.
    EXPECT_NE(v2, v1);
    EXPECT_EQ(status_of(v1), "dn");
    REelem re{};
    ASSERT_EQ(getREelemByCn(v2, &re), 0);
    EXPECT_STREQ(re.COMMENTRE, "second");
    EXPECT_STREQ(re.REPLACE, "R");  // every other column from the old version
    EXPECT_STREQ(re.DISP, "D");
    EXPECT_EQ(re.FLAGTSTAMP, 1);
    EXPECT_EQ(re.FLAGCOMP, 1);
    EXPECT_EQ(re.FLAGCRYP, 0);
    // Changes TSTAMP alone. COMMENTRE must then read "second", which shows that the third version
    // copies the second and not the first.
    ASSERT_EQ(run("RESENTR /U DSN=F1 SID=PARTNER1 TSTAMP=N").rc, 0);
    const int32_t v3 = zyncmd_last_cn;
    EXPECT_EQ(status_of(v2), "dn");
    EXPECT_EQ(in_force("RE"), std::vector<int32_t>{v3});
    ASSERT_EQ(getREelemByCn(v3, &re), 0);
    EXPECT_STREQ(re.COMMENTRE, "second");
    EXPECT_EQ(re.FLAGTSTAMP, 0);

    r = run("RESENTR /DELETE DSN=F1 SID=PARTNER1");
    ASSERT_EQ(r.rc, 0) << r.text;
    EXPECT_EQ(status_of(v3), "dn");
    EXPECT_TRUE(in_force("RE").empty());
    // The versions of F1 are all "dn" now, and an update looks for one in force, so it is refused
    // instead of bringing one back.
    r = run("RESENTR /U DSN=F1 SID=PARTNER1 COMMENT=x");
    EXPECT_EQ(r.rc, 99);
    EXPECT_NE(r.text.find("no receive entry with this key"), std::string::npos) << r.text;
  });
}

TEST_F(Resentr, FailedUpdateLeavesTheOldVersionAlone) {
  as_user("A", [] {
    ASSERT_EQ(run("RESENTR DSN=F9 SID=PARTNER1 COMMENT='old'").rc, 0);
    const int32_t v1 = zyncmd_last_cn;
    // The next command number has a command row already: the new version's
    // command row cannot be written.
    add_kt(v1 + 1, "LM", "qn");
    // The test relies on numbers being handed out one by one: if the entry has 7, the update draws
    // 8, which the row above occupies.
    const Ran r = run("RESENTR /U DSN=F9 SID=PARTNER1 COMMENT='new'");
    EXPECT_EQ(r.rc, 99);
    EXPECT_NE(r.text.find("Database error, return code 256274"), std::string::npos) << r.text;
    // The old version must still be in force: had it been withdrawn for good before the new one
    // was written, the key would have no entry at all.
    EXPECT_EQ(status_of(v1), "pn");
    REelem re{};
    EXPECT_EQ(getREelemByCn(v1 + 1, &re), RPDSQL_NO_ROW) << "no entry row without its command row";
    EXPECT_EQ(in_force("RE"), std::vector<int32_t>{v1});
  });
}

TEST_F(Resentr, Refusals) {
  // A job that exists but lies outside every directory of the user.
  const std::string outside_job = tmp_.file("outside.sh");
  write_file(outside_job, "#!/bin/sh\nexit 0\n");
  struct Case {
    const char *name;
    const char *priv;
    // A std::string, since several texts are joined at run time from the temporary path or a
    // repeated character and the table must own them.
    std::string text;
    std::string reply;
  };
  // The rows with privilege A test the values, so no refusal there can come from the confinement
  // of other users. A directory given as JOB gets the reply of a missing file. The texts of 51 and
  // 27 characters exceed what COMMENT and DSN take.
  const Case cases[] = {
      {"bad option", "A", "RESENTR /X DSN=F SID=PARTNER1", "Invalid RESENTR"},
      {"no option", "A", "RESENTR CREATE DSN=F SID=PARTNER1", "Invalid RESENTR"},
      {"no DSN", "A", "RESENTR SID=PARTNER1", "parameter DSN is missing"},
      {"no SID", "A", "RESENTR DSN=F", "parameter SID is missing"},
      {"unknown station", "A", "RESENTR DSN=F SID=NOSUCH", "no station matches NOSUCH"},
      {"REPLACE X", "A", "RESENTR DSN=F SID=PARTNER1 REPLACE=X", "invalid REPLACE X"},
      {"DISP X", "A", "RESENTR DSN=F SID=PARTNER1 DISP=X", "invalid DISP X"},
      {"TSTAMP X", "A", "RESENTR DSN=F SID=PARTNER1 TSTAMP=X", "invalid TSTAMP X"},
      {"COMMENT too long", "A", "RESENTR DSN=F SID=PARTNER1 COMMENT='" + std::string(51, 'c') + "'",
       "invalid COMMENT"},
      {"DSN too long", "A", "RESENTR DSN=" + std::string(27, 'D') + " SID=PARTNER1", "invalid DSN"},
      {"JOB missing", "A", "RESENTR DSN=F SID=PARTNER1 JOB='/nonexistent/job.sh'", "does not exist"},
      {"JOB a directory", "A", "RESENTR DSN=F SID=PARTNER1 JOB='" + tmp_.path() + "'", "does not exist"},
      {"LUID of another by U", "U", "RESENTR DSN=F SID=PARTNER1 LUID=OTHER", "has not the privilege for LUID"},
      {"DSNNEW outside by U", "U", "RESENTR DSN=F SID=PARTNER1 DSNNEW='/etc/zyn-target'", "may not use the file"},
      {"JOB outside by U", "U", "RESENTR DSN=F SID=PARTNER1 JOB='" + outside_job + "'",
       "may not use the file " + outside_job},
      {"update missing", "A", "RESENTR /U DSN=F SID=PARTNER1", "no receive entry with this key"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    in_child([&] {
      open_db();
      set_user(c.priv);
      const Ran r = run(c.text);
      EXPECT_EQ(r.rc, 99);
      EXPECT_NE(r.text.find(c.reply), std::string::npos) << r.text;
      EXPECT_TRUE(in_force("RE").empty());
      // in_force() sees pairs of entry and command row; the plain counts also catch one written
      // without the other.
      EXPECT_EQ(count_rows("RE"), 0);
      EXPECT_EQ(count_rows("KT"), 0);
    });
  }
}

TEST_F(Resentr, NonAdministratorMayNotDeleteAnotherCreatorsEntry) {
  as_user("A", [] {
    ASSERT_EQ(run("RESENTR DSN=F2 SID=PARTNER2").rc, 0);
    const int32_t cn = zyncmd_last_cn;
    // The same user runs both halves of the test, so the entry is given another creator by SQL; it
    // is the one row in RE.
    ASSERT_EQ(rpdsql("UPDATE RE SET UIDCREATOR = 'someone' WHERE CN > 0", nullptr), 0);
    set_user("U");
    const Ran r = run("RESENTR /DELETE DSN=F2 SID=PARTNER2");
    EXPECT_EQ(r.rc, 99);
    EXPECT_NE(r.text.find("has not the privilege for LUID"), std::string::npos) << r.text;
    EXPECT_EQ(status_of(cn), "pn");
  });
}

TEST_F(Resentr, JobIsStoredWithItsFullPath) {
  const std::string job = tmp_.file("deliver.sh");
  write_file(job, "#!/bin/sh\nexit 0\n");
  // DSNNEW names a file this test does not create, so unlike JOB it need not exist. Both paths
  // come back unchanged in BATCHJOB and DSNLOCAL.
  as_user("A", [job] {
    const Ran r = run("RESENTR DSN=F3 SID=PARTNER1 JOB='" + job + "' DSNNEW='" + job + ".out'");
    ASSERT_EQ(r.rc, 0) << r.text;
    REelem re{};
    ASSERT_EQ(getREelemByCn(zyncmd_last_cn, &re), 0);
    EXPECT_EQ(std::string(re.BATCHJOB), job);
    EXPECT_EQ(std::string(re.DSNLOCAL), job + ".out");
  });
}

class ResentrOwnDirs : public Resentr {
 protected:
  void SetUp() override {
    Resentr::SetUp();
    environment("USRDIRS = 'S'\n");
    ASSERT_EQ(::mkdir((usrdat_ + "/inbox").c_str(), 0770), 0);
    ASSERT_EQ(::mkdir((usrdat_ + "/inbox/ME").c_str(), 0770), 0);
  }
};

TEST_F(ResentrOwnDirs, UserMayDeliverIntoTheOwnInboxOnly) {
  const std::string inside = usrdat_ + "/inbox/ME/file.txt";
  const std::string outside = usrdat_ + "/inbox/file.txt";
  // Starts with the own directory but resolves to inbox/x.txt beside it, so a comparison of the
  // beginning alone would accept it.
  const std::string escape = usrdat_ + "/inbox/ME/../x.txt";
  as_user("U", [=] {
    ASSERT_EQ(rpdsql("UPDATE BT SET NAMEUSR = 'Me;me' WHERE PRIVUSR = 'U'", nullptr), 0);
    EXPECT_EQ(zyncmd_own_path(inside.c_str()), 1);
    EXPECT_EQ(zyncmd_own_path(outside.c_str()), 0);
    EXPECT_EQ(zyncmd_own_path(escape.c_str()), 0);
    Ran r = run("RESENTR DSN=F4 SID=PARTNER1 DSNNEW='" + outside + "'");
    EXPECT_EQ(r.rc, 99);
    r = run("RESENTR DSN=F4 SID=PARTNER1 DSNNEW='" + escape + "'");
    EXPECT_EQ(r.rc, 99);
    // The key is the one refused twice above. Success shows too that no refused attempt left an
    // entry in force, which would have made this a duplicate.
    r = run("RESENTR DSN=F4 SID=PARTNER1 DSNNEW='" + inside + "'");
    EXPECT_EQ(r.rc, 0) << r.text;
  });
}

TEST_F(ResentrOwnDirs, UserJobMustLieInTheOwnDirectories) {
  const std::string inside = usrdat_ + "/inbox/ME/job.sh";
  const std::string outside = usrdat_ + "/inbox/job.sh";
  // Both jobs exist, so their place is the one thing that separates refusal from success.
  write_file(inside, "#!/bin/sh\nexit 0\n");
  write_file(outside, "#!/bin/sh\nexit 0\n");
  as_user("U", [=] {
    ASSERT_EQ(rpdsql("UPDATE BT SET NAMEUSR = 'Me;me' WHERE PRIVUSR = 'U'", nullptr), 0);
    Ran r = run("RESENTR DSN=F5 SID=PARTNER1 JOB='" + outside + "'");
    EXPECT_EQ(r.rc, 99);
    EXPECT_EQ(r.text, "User " + current_user() + " may not use the file " + outside + ".");
    EXPECT_EQ(count_rows("RE"), 0);
    EXPECT_EQ(count_rows("KT"), 0);

    r = run("RESENTR DSN=F5 SID=PARTNER1 JOB='" + inside + "'");
    ASSERT_EQ(r.rc, 0) << r.text;
    REelem re{};
    ASSERT_EQ(getREelemByCn(zyncmd_last_cn, &re), 0);
    EXPECT_EQ(std::string(re.BATCHJOB), inside);

    // Without privilege A or O there is no SENDJOB at all, even with a job
    // of the own directory.
    r = run("SENDJOB VDSN=F5 SID=PARTNER1 JOB='" + inside + "'");
    EXPECT_EQ(r.rc, 99);
    EXPECT_NE(r.text.find("has not the privilege for UID"), std::string::npos) << r.text;
    EXPECT_EQ(count_rows("JS"), 0);
  });
}

TEST_F(ResentrOwnDirs, OperatorMayNameAnyJob) {
  const std::string outside = usrdat_ + "/inbox/job.sh";
  write_file(outside, "#!/bin/sh\nexit 0\n");
  as_user("O", [=] {
    // zyncmd_own_path() answers 0 for the operator as well: it reports where the path lies, and
    // the privilege is weighed apart from it, as the accepted commands below show.
    EXPECT_EQ(zyncmd_own_path(outside.c_str()), 0);
    Ran r = run("RESENTR DSN=F6 SID=PARTNER1 JOB='" + outside + "'");
    ASSERT_EQ(r.rc, 0) << r.text;
    REelem re{};
    ASSERT_EQ(getREelemByCn(zyncmd_last_cn, &re), 0);
    EXPECT_EQ(std::string(re.BATCHJOB), outside);
    r = run("SENDJOB VDSN=F6 SID=PARTNER1 JOB='" + outside + "'");
    ASSERT_EQ(r.rc, 0) << r.text;
    JSelem js{};
    ASSERT_EQ(getJSelemByCn(zyncmd_last_cn, &js), 0);
    EXPECT_EQ(std::string(js.BATCHJOB), outside);
  });
}

TEST_F(Resentr, SendJobRefusals) {
  struct Case {
    const char *name;
    std::string text;
    const char *reply;
  };
  // SID is checked for length as well as for a matching station, and an unknown SIDSENDER gives
  // the same reply as an unknown SID.
  const Case cases[] = {
      {"bad option", "SENDJOB /X VDSN=F SID=PARTNER1", "Invalid SENDJOB"},
      {"no option", "SENDJOB CREATE VDSN=F SID=PARTNER1", "Invalid SENDJOB"},
      {"no VDSN", "SENDJOB SID=PARTNER1", "SENDJOB: parameter VDSN is missing"},
      {"VDSN too long", "SENDJOB VDSN=" + std::string(27, 'V') + " SID=PARTNER1", "invalid VDSN"},
      {"no SID", "SENDJOB VDSN=F", "SENDJOB: parameter SID is missing"},
      {"SID too long", "SENDJOB VDSN=F SID=" + std::string(17, 'S'), "invalid SID"},
      {"unknown station", "SENDJOB VDSN=F SID=NOSUCH", "SENDJOB: no station matches NOSUCH"},
      {"unknown sender", "SENDJOB VDSN=F SID=PARTNER1 SIDSENDER=NOSUCH", "SENDJOB: no station matches NOSUCH"},
      {"JOB missing", "SENDJOB VDSN=F SID=PARTNER1 JOB='/nonexistent/job.sh'", "does not exist"},
      {"JOB a directory", "SENDJOB VDSN=F SID=PARTNER1 JOB='" + tmp_.path() + "'", "does not exist"},
      {"COMMENT too long", "SENDJOB VDSN=F SID=PARTNER1 COMMENT='" + std::string(51, 'c') + "'", "invalid COMMENT"},
      {"update missing", "SENDJOB /U VDSN=F SID=PARTNER1", "no job-start entry with this key"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    in_child([&] {
      open_db();
      // Under U a refusal could come from the missing privilege instead, so the cases run as O.
      set_user("O");
      const Ran r = run(c.text);
      EXPECT_EQ(r.rc, 99);
      EXPECT_NE(r.text.find(c.reply), std::string::npos) << r.text;
      EXPECT_EQ(count_rows("JS"), 0);
      EXPECT_EQ(count_rows("KT"), 0);
    });
  }
}

TEST_F(Resentr, SendJobNeedsPrivilegeForEveryAction) {
  as_user("U", [] {
    // VDSN and SID are given and PARTNER1 exists, so the privilege is left as the reason for the
    // refusal.
    const Ran r = run("SENDJOB /CREATE VDSN=F SID=PARTNER1");
    EXPECT_EQ(r.rc, 99);
    EXPECT_NE(r.text.find("has not the privilege for UID"), std::string::npos) << r.text;
    EXPECT_TRUE(in_force("JS").empty());
  });
}

TEST_F(Resentr, SendJobVersions) {
  as_user("O", [] {
    // A negative count returns 24, not the 99 of the unknown station below.
    EXPECT_EQ(run("SENDJOB VDSN=F SID=PARTNER1 ATTEMPTS=-1").rc, 24);
    Ran r = run("SENDJOB VDSN=F SID=PARTNER1 SIDSENDER=NOSUCH");
    EXPECT_EQ(r.rc, 99);
    EXPECT_NE(r.text.find("no station matches NOSUCH"), std::string::npos) << r.text;
    r = run("SENDJOB VDSN='f.out' SID=PARTNER1 ATTEMPTS=3 COMMENT='one'");
    ASSERT_EQ(r.rc, 0) << r.text;
    const int32_t v1 = zyncmd_last_cn;
    JSelem js{};
    ASSERT_EQ(getJSelemByCn(v1, &js), 0);
    EXPECT_STREQ(js.VDSN, "F.OUT");
    // A sender that is not given is stored as "*" in both columns, station and user.
    EXPECT_STREQ(js.SIDSENDER, "*");
    EXPECT_STREQ(js.UIDSENDER, "*");
    EXPECT_STREQ(js.SIDRCV, "PARTNER1");
    EXPECT_EQ(js.CNTSENDATT, 3);
    KTelem kt{};
    ASSERT_EQ(getKTelemByCn(v1, &kt), 0);
    EXPECT_STREQ(kt.CMDTYPE, "JS");
    r = run("SENDJOB /C VDSN=F.OUT SID=PARTNER1 ATTEMPTS=3");
    EXPECT_EQ(r.rc, 99);
    EXPECT_NE(r.text.find("in force already"), std::string::npos) << r.text;
    ASSERT_EQ(run("SENDJOB /U VDSN=F.OUT SID=PARTNER1 ATTEMPTS=3 COMMENT='two'").rc, 0);
    const int32_t v2 = zyncmd_last_cn;
    EXPECT_EQ(status_of(v1), "dn");
    // No keyword asks for a change here, and the update still writes a new version. It copies
    // "two" from the second version, not "one" from the first.
    ASSERT_EQ(run("SENDJOB /U VDSN=F.OUT SID=PARTNER1 ATTEMPTS=3").rc, 0);
    const int32_t v3 = zyncmd_last_cn;
    EXPECT_EQ(in_force("JS"), std::vector<int32_t>{v3});
    ASSERT_EQ(getJSelemByCn(v3, &js), 0);
    EXPECT_STREQ(js.COMMENTJS, "two");
    (void)v2;
    ASSERT_EQ(run("SENDJOB /D VDSN=F.OUT SID=PARTNER1 ATTEMPTS=3").rc, 0);
    EXPECT_TRUE(in_force("JS").empty());
    // The first delete left no version in force, so the second finds nothing to delete.
    r = run("SENDJOB /D VDSN=F.OUT SID=PARTNER1 ATTEMPTS=3");
    EXPECT_NE(r.text.find("no job-start entry"), std::string::npos) << r.text;
  });
}

}  // namespace
