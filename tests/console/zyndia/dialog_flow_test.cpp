// The command dialog with the shipped table, masks and help in a terminal
// of 80 x 25, typed as an operator types: a send request with a further
// receiver sent from its receiver list, the same request on the send list
// and held there; a user, a receive entry and a job start created in their
// masks, changed and deleted from their lists; a command the operator may
// not give, refused with its reply; the station and name lists copying
// their line back; the details of a send and a receive line; the send list
// in both list modes; a receive entry gone while listed.  The screen of
// every mask on the way is kept under artifacts/zyndia of the build.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/db/rpdsql.h"
#include "core/tables/btav.h"
#include "core/tables/et.h"
#include "core/tables/ie.h"
#include "core/tables/iz.h"
#include "core/tables/js.h"
#include "core/tables/kt.h"
#include "core/tables/re.h"
#include "core/tables/se.h"
#include "core/tables/sk.h"
#include "core/tables/tabfw.h"
#include "core/tables/vd.h"
#include "tests/console/console_site.h"
#include "tests/support/fields.h"
#include "tests/support/files.h"
#include "tests/support/site.h"
#include "tests/support/table_rows.h"
#include "tests/support/tmux.h"

namespace zyn::test {
namespace {

// An installation with the partners P1 and P2 (routed over themselves), a
// user data directory, the current user of privilege A, and the dialog
// started in a terminal with its trace on.
class DialogFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Tmux::available()) GTEST_SKIP() << "tmux is not installed";
    usrdat_ = site_.file("usrdat");
    ASSERT_EQ(::mkdir(usrdat_.c_str(), 0770), 0);
    site_.add_env("USRDAT = '" + usrdat_ + "'\n");
    for (const char* sid : {"P1", "P2"}) {
      SitePartner p;
      p.sid = sid;
      p.odette_id = std::string("O") + sid;
      p.port = 1;
      p.psw_from = "PWP";
      p.psw_to = "PWA";
      site_.add_partner(p);
    }
    site_.in_db([] {
      for (const char* sid : {"P1", "P2"})
        ASSERT_EQ(zyn::sql::exec("INSERT INTO RT (SIDDEST, SIDNEIGHB, PRIORITY) VALUES(?, ?, ?)",
                                 zyn::sql::in(sid, sid, static_cast<int16_t>(1))),
                  0);
    });
    const std::string system = use_console_data(site_);
    write_file(system + "/rdbtab.dat", read_file(std::string(ZYN_SOURCE_DIR) + "/data/console/rdbtab.dat"));
  }
  void start() {
    ASSERT_TRUE(t_.start("trap true INT; cd " + Tmux::quote(site_.dir()) + " && ZYNENV=" +
                         Tmux::quote(site_.env_file()) + " " + Tmux::quote(Site::program("zyndia")) + " -LE -P"));
    ASSERT_TRUE(t_.wait_for("Zyntra5.07.16")) << t_.screen();
  }
  // Back from the mask on screen to the menu with F3, then the end.
  void leave(int masks) {
    for (int i = 0; i < masks; ++i) {
      t_.keys("F3");
      if (i + 1 < masks) {
        ASSERT_TRUE(t_.wait_for("F3=Back")) << t_.screen();
      }
    }
    ASSERT_TRUE(t_.wait_for("1  Send a file")) << t_.screen();
    t_.keys("F3");
    EXPECT_TRUE(t_.wait_for("I: Command executed: END")) << t_.screen();
    EXPECT_EQ(t_.exit_code(), 0) << t_.screen();
  }
  std::string trace() const { return read_file(site_.dir() + "/rlb.log"); }
  // Keeps the screen of the mask shown as a text file of the build for
  // review (artifacts/zyndia/<name>.txt).
  void keep_screen(const std::string& name) const {
    const std::string dir = std::string(ZYN_BUILD_DIR) + "/artifacts/zyndia";
    (void)::mkdir((std::string(ZYN_BUILD_DIR) + "/artifacts").c_str(), 0775);
    (void)::mkdir(dir.c_str(), 0775);
    write_file(dir + "/" + name + ".txt", t_.screen());
  }
  // Puts the letter into the option field of the list line that shows
  // text (the first input field is line 1's) and presses Enter.
  void pick(const std::string& text, const std::string& letter, int first_row = 4) const {
    int row = -1;
    for (int r = first_row; r < 24 && row < 0; ++r)
      if (t_.row(r).find(text) != std::string::npos) row = r;
    ASSERT_GE(row, first_row) << text << "\n" << t_.screen();
    // From the line the cursor is on (a mask shown again keeps it), one
    // field a line, down with Tab and up with Up.
    const int at = std::max(t_.cursor().second, first_row);
    std::string moves;
    for (int i = at; i < row; ++i) moves += " Tab";
    for (int i = row; i < at; ++i) moves += " Up";
    if (!moves.empty()) t_.keys(moves.substr(1));
    t_.type(letter);
    t_.keys("Enter");
  }
  // From the additional parameters (kept as they are) to the receiver list:
  // P2 added after the request's P1, then the list of both.
  bool add_p2_and_list() const {
    if (!t_.wait_for("additional parameters")) return false;
    t_.keys("Enter");
    if (!t_.wait_for("further receivers")) return false;
    t_.type("P2");
    t_.keys("Enter");
    if (!t_.wait_for("Receiver P2  was added to the send request.")) return false;
    t_.keys("F2");
    return t_.wait_for("Rows 1 to 2; end of list");
  }
  // Types the values into the fields from the current one on, each over
  // whatever the field held, and goes on to the next field after each.
  void fill(const std::vector<std::string>& values) const {
    std::string erase;
    for (int i = 0; i < 60; ++i) erase += " BSpace";
    for (const std::string& v : values) {
      t_.keys(erase.substr(1));
      if (!v.empty()) t_.type(v);
      t_.keys("Tab");
    }
  }

  Site site_{"ALPHA"};
  std::string usrdat_;
  Tmux t_;
};

// The rows a send leaves: "SE label; VD disp; ET station status ...; KT
// status" for every send entry.
std::string send_rows() {
  std::string out;
  SEelem se{};
  if (getSEelemList(&se) == 0)
    for (const SEelem* e = &se; e != nullptr; e = e->next) {
      out += std::string("SE ") + e->SEUSRLABEL + ";";
      VDelem vd{};
      if (getVDelemByCn(e->CN, &vd) == 0) out += std::string(" VD ") + vd.DISP + ";";
      char sid[18] = "", status[4] = "";
      int rc = zyn::sql::exec("DECLARE etf CURSOR FOR SELECT SIDDEST, STATUSET FROM ET WHERE CNSE = ?",
                              zyn::sql::in(e->CN), zyn::sql::out(sid, status));
      for (; rc == 0; rc = zyn::sql::exec("FETCH etf", zyn::sql::out(sid, status)))
        out += std::string(" ET ") + sid + " " + status + ";";
      (void)zyn::sql::exec("CLOSE etf");
      KTelem kt{};
      if (getKTStatusByCn(e->CN, &kt) == 0) out += std::string(" KT ") + kt.STATUS + ";";
    }
  (void)zyn::tabfw::free_list(&se);
  return out;
}

TEST_F(DialogFlow, ARequestSentFromItsReceiverListIsListedAndHeld) {
  start();
  const std::string file = usrdat_ + "/out.txt";
  write_file(file, "data\n");
  t_.type("1");
  t_.keys("Enter");
  ASSERT_TRUE(t_.wait_for("Station (SID)")) << t_.screen();
  t_.type("P1");
  t_.keys("Tab Tab");
  t_.type(file);
  t_.keys("Tab");
  t_.type("D");
  t_.keys("Tab Tab Tab Tab");
  t_.type("LAB1");
  t_.keys("Tab Tab Tab");
  t_.type("Y");
  t_.keys("Enter");
  ASSERT_TRUE(add_p2_and_list()) << t_.screen();
  const std::string list = t_.screen();
  EXPECT_LT(list.find("P1"), list.find("P2")) << list;
  EXPECT_EQ(site_.read(send_rows), "") << t_.screen();  // nothing is sent before F2 on the list

  t_.keys("F2");
  ASSERT_TRUE(t_.wait_until([](const std::string& s) {
    return s.find("Send a file") != std::string::npos && s.find("Command executed: SEND") != std::string::npos;
  })) << t_.screen();
  EXPECT_EQ(site_.read(send_rows), "SE LAB1; VD D; ET P1 qn; ET P2 qn; KT qn;") << t_.screen();

  t_.keys("F3");
  ASSERT_TRUE(t_.wait_for("1  Send a file")) << t_.screen();
  t_.type("2");
  t_.keys("Enter");
  ASSERT_TRUE(t_.wait_for("Lists of sent and received files")) << t_.screen();
  fill({"S", "*", "*", "", "*"});
  t_.keys("Enter");
  ASSERT_TRUE(t_.wait_for("Sent files")) << t_.screen();
  ASSERT_TRUE(t_.wait_for("OUT.TXT")) << t_.screen();
  t_.type("H");
  t_.keys("Enter");
  ASSERT_TRUE(t_.wait_until([](const std::string& s) {
    return s.find("Sent files") != std::string::npos && s.find("Command executed: SEND") != std::string::npos;
  })) << t_.screen();
  ASSERT_TRUE(t_.wait_until([&](const std::string&) {
    return site_.read(send_rows).find("KT h") != std::string::npos;
  })) << t_.screen() << site_.read(send_rows);
  EXPECT_NE(trace().find("cmd = SEND/H CMDID="), std::string::npos) << trace();
  leave(2);
}

TEST_F(DialogFlow, AUserAReceiveEntryAndAJobStartTypedInTheirMasks) {
  start();
  // A user: the list, F2, the new user's values.
  t_.type("4");
  t_.keys("Enter");
  ASSERT_TRUE(t_.wait_for("Rows 1 to 1; end of list")) << t_.screen();
  t_.keys("F1");
  ASSERT_TRUE(t_.wait_for("The users of this installation, by user id")) << t_.screen();
  t_.keys("F3");
  ASSERT_TRUE(t_.wait_until([](const std::string& s) {
    return s.find("F2=New") != std::string::npos && s.find("The users of this") == std::string::npos;
  })) << t_.screen();
  t_.keys("F2");
  ASSERT_TRUE(t_.wait_for("New user")) << t_.screen();
  fill({"carl", "Carl Cole", "U", "E"});
  t_.keys("Enter");
  ASSERT_TRUE(t_.wait_for("Command executed: USER")) << t_.screen();
  t_.keys("F3");
  ASSERT_TRUE(t_.wait_for("Users")) << t_.screen();
  t_.keys("F5");
  ASSERT_TRUE(t_.wait_for("Rows 1 to 2; end of list")) << t_.screen();
  EXPECT_NE(t_.screen().find("Carl Cole"), std::string::npos) << t_.screen();
  t_.keys("F3");
  ASSERT_TRUE(t_.wait_for("1  Send a file")) << t_.screen();

  // A receive entry: the selection, the list, F2, the entry.
  t_.type("3");
  t_.keys("Enter");
  ASSERT_TRUE(t_.wait_for("Local user")) << t_.screen();
  fill({"*", "*", "*", "*"});
  t_.keys("Enter");
  ASSERT_TRUE(t_.wait_for("Rows 1 to 0; end of list")) << t_.screen();
  t_.keys("F2");
  ASSERT_TRUE(t_.wait_for("New receive entry")) << t_.screen();
  fill({"P1", "*", "*", "IN.DATA", usrdat_ + "/in.data", "", "N", "K", "N"});
  t_.keys("Enter");
  ASSERT_TRUE(t_.wait_for("Command executed: RESENTR")) << t_.screen();
  t_.keys("F3");
  ASSERT_TRUE(t_.wait_for("Receive entries")) << t_.screen();
  t_.keys("F3");
  ASSERT_TRUE(t_.wait_for("Local user")) << t_.screen();
  t_.keys("F3");
  ASSERT_TRUE(t_.wait_for("1  Send a file")) << t_.screen();

  // A job start: the selection, the list, F2, the job start.
  const std::string job = usrdat_ + "/job.sh";
  write_file(job, "#!/bin/sh\n");
  t_.type("5");
  t_.keys("Enter");
  ASSERT_TRUE(t_.wait_for("Attempts (* = any)")) << t_.screen();
  fill({"*", "*", "*", "*"});
  t_.keys("Enter");
  ASSERT_TRUE(t_.wait_for("Rows 1 to 0; end of list")) << t_.screen();
  t_.keys("F2");
  ASSERT_TRUE(t_.wait_for("New job start")) << t_.screen();
  fill({"P2", "*", "JOB.DATA", "0", job, "after each file"});
  t_.keys("Enter");
  ASSERT_TRUE(t_.wait_for("Command executed: SENDJOB")) << t_.screen();

  const std::string rows = site_.read([] {
    std::string out;
    BTelem bt{};
    if (getBTelemByUid("carl", &bt) == 0) out += std::string("BT ") + bt.NAMEUSR + " " + bt.PRIVUSR + ";";
    REelem re{};
    if (getREelemList(&re) == 0)
      for (const REelem* e = &re; e != nullptr; e = e->next) out += std::string("RE ") + e->SIDSENDER + " " + e->VDSN + ";";
    (void)zyn::tabfw::free_list(&re);
    JSelem js{};
    if (getJSelemList(&js) == 0)
      for (const JSelem* e = &js; e != nullptr; e = e->next)
        out += std::string("JS ") + e->SIDRCV + " " + e->VDSN + " " + e->COMMENTJS + ";";
    (void)zyn::tabfw::free_list(&js);
    return out;
  });
  EXPECT_EQ(rows, "BT Carl Cole U;RE P1 IN.DATA;JS P2 JOB.DATA after each file;") << t_.screen();
  leave(3);
}

// An operator of privilege U creating a user: the command refuses, the
// table's error row is taken (the error flag set) and the reply shows in
// the mask, which keeps its values.
TEST_F(DialogFlow, ARefusedCommandShowsItsReplyThroughTheErrorRow) {
  site_.in_db([] { ASSERT_EQ(zyn::sql::exec("UPDATE BT SET PRIVUSR = 'U'"), 0); });
  start();
  t_.type("4");
  t_.keys("Enter");
  ASSERT_TRUE(t_.wait_for("Rows 1 to 1; end of list")) << t_.screen();
  t_.keys("F2");
  ASSERT_TRUE(t_.wait_for("New user")) << t_.screen();
  fill({"dave", "", "U", "E"});
  t_.keys("Enter");
  ASSERT_TRUE(t_.wait_for("Command USER: user " + site_.user() + " has not the privilege for UID.")) << t_.screen();
  EXPECT_NE(t_.screen().find("dave"), std::string::npos) << t_.screen();
  const std::string steps = trace();
  EXPECT_NE(steps.find("state = CUSR_RUN            ; flags = 0, 1,"), std::string::npos) << steps;
  EXPECT_EQ(site_.read([] {
    BTelem bt{};
    return std::string(getBTelemByUid("dave", &bt) == 0 ? "dave" : "");
  }),
            "");
  leave(2);
}

// The state of an entry's command row: "pn" in force, "dn" deleted.
std::string state_of(int32_t cn) {
  KTelem kt{};
  return getKTStatusByCn(cn, &kt) == 0 ? kt.STATUS : "none";
}

// The rows of BT, RE and JS this flow touches, in the order read, each
// version of a receive entry or job start with its state: "BT uid name
// priv lang;", "RE station vdsn local state;", "JS station vdsn comment
// state;".
std::string entry_rows() {
  std::string out;
  BTelem bt{};
  if (getBTelemByUid("carl", &bt) == 0)
    out += std::string("BT carl ") + bt.NAMEUSR + " " + bt.PRIVUSR + " " + bt.LANGUAGE + ";";
  REelem re{};
  if (getREelemList(&re) == 0)
    for (const REelem* e = &re; e != nullptr; e = e->next)
      out += std::string("RE ") + e->SIDSENDER + " " + e->VDSN + " " + e->DSNLOCAL + " " + state_of(e->CN) + ";";
  (void)zyn::tabfw::free_list(&re);
  JSelem js{};
  if (getJSelemList(&js) == 0)
    for (const JSelem* e = &js; e != nullptr; e = e->next)
      out += std::string("JS ") + e->SIDRCV + " " + e->VDSN + " " + e->COMMENTJS + " " + state_of(e->CN) + ";";
  (void)zyn::tabfw::free_list(&js);
  return out;
}

// A user created with the mask's defaults (the codes the command takes),
// changed and deleted from the list; the list shows each change when it
// comes back.
TEST_F(DialogFlow, AUserIsCreatedChangedAndDeletedFromTheList) {
  start();
  keep_screen("INI");
  t_.type("4");
  t_.keys("Enter");
  ASSERT_TRUE(t_.wait_for("Rows 1 to 1; end of list")) << t_.screen();
  t_.keys("F2");
  ASSERT_TRUE(t_.wait_for("New user")) << t_.screen();
  EXPECT_NE(t_.row(4).find("Privilege (A/O/U)   : U"), std::string::npos) << t_.screen();
  EXPECT_NE(t_.row(5).find("Language (E/D/...)  : E"), std::string::npos) << t_.screen();
  keep_screen("CUSR");
  fill({"carl", "Carl Cole"});
  t_.keys("Enter");
  ASSERT_TRUE(t_.wait_for("Command executed: USER")) << t_.screen();
  EXPECT_EQ(site_.read(entry_rows), "BT carl Carl Cole U E;");
  t_.keys("F3");
  ASSERT_TRUE(t_.wait_for("Rows 1 to 2; end of list")) << t_.screen();
  keep_screen("USRL");

  pick("Carl Cole", "U");
  ASSERT_TRUE(t_.wait_for("Change a user")) << t_.screen();
  keep_screen("UUSR");
  fill({"Carl Cook", "O"});
  t_.keys("Enter");
  ASSERT_TRUE(t_.wait_for("Carl Cook")) << t_.screen();
  ASSERT_TRUE(t_.wait_for("Rows 1 to 2; end of list")) << t_.screen();
  EXPECT_EQ(site_.read(entry_rows), "BT carl Carl Cook O E;");

  pick("Carl Cook", "S");
  ASSERT_TRUE(t_.wait_for("Carl Cook")) << t_.screen();
  keep_screen("SUSR");
  t_.keys("F3");
  ASSERT_TRUE(t_.wait_for("Rows 1 to 2; end of list")) << t_.screen();
  pick("Carl Cook", "D");
  ASSERT_TRUE(t_.wait_for("Delete a user")) << t_.screen();
  EXPECT_NE(t_.screen().find("carl"), std::string::npos) << t_.screen();
  keep_screen("DUSR");
  t_.keys("F5");
  ASSERT_TRUE(t_.wait_for("Rows 1 to 1; end of list")) << t_.screen();
  EXPECT_EQ(t_.screen().find("Carl Cook"), std::string::npos) << t_.screen();
  EXPECT_EQ(site_.read(entry_rows), "");
  leave(1);
}

// A receive entry created over the selection's defaults, listed, changed
// (the line says so) and deleted; each step leaves the rows the command
// makes.
TEST_F(DialogFlow, AReceiveEntryIsCreatedChangedAndDeleted) {
  start();
  t_.type("3");
  t_.keys("Enter");
  ASSERT_TRUE(t_.wait_for("Local user")) << t_.screen();
  keep_screen("RE");
  t_.keys("Enter");  // the defaults select every entry
  ASSERT_TRUE(t_.wait_for("Rows 1 to 0; end of list")) << t_.screen();
  t_.keys("F2");
  ASSERT_TRUE(t_.wait_for("New receive entry")) << t_.screen();
  keep_screen("CRRE");
  fill({"P1", "*", "*", "IN.DATA", usrdat_ + "/in.data", "", "N", "K", "N"});
  t_.keys("Enter");
  ASSERT_TRUE(t_.wait_for("Command executed: RESENTR")) << t_.screen();
  EXPECT_EQ(site_.read(entry_rows), "RE P1 IN.DATA " + usrdat_ + "/in.data pn;");
  t_.keys("F3");
  ASSERT_TRUE(t_.wait_for("Receive entries")) << t_.screen();
  t_.keys("F3");
  ASSERT_TRUE(t_.wait_for("Local user")) << t_.screen();
  t_.keys("Enter");
  ASSERT_TRUE(t_.wait_until([](const std::string& s) {
    return s.find("Receive entries") != std::string::npos && s.find("IN.DATA") != std::string::npos;
  })) << t_.screen();
  keep_screen("REL");

  pick("IN.DATA", "S");
  ASSERT_TRUE(t_.wait_for(usrdat_ + "/in.data")) << t_.screen();
  keep_screen("RE1");
  t_.keys("F3");
  ASSERT_TRUE(t_.wait_for("Receive entries")) << t_.screen();
  pick("IN.DATA", "U");
  ASSERT_TRUE(t_.wait_for(usrdat_ + "/in.data")) << t_.screen();
  keep_screen("REU");
  t_.keys("Tab Tab Tab Tab");
  fill({usrdat_ + "/in2.data"});
  t_.keys("Enter");
  ASSERT_TRUE(t_.wait_until([](const std::string& s) {
    return s.find("Receive entries") != std::string::npos && s.find(".data") == std::string::npos;
  })) << t_.screen();
  // A change writes a new version and marks the old one deleted.
  EXPECT_EQ(site_.read(entry_rows),
            "RE P1 IN.DATA " + usrdat_ + "/in.data dn;RE P1 IN.DATA " + usrdat_ + "/in2.data pn;");

  pick("IN.DATA", "D");
  ASSERT_TRUE(t_.wait_for("Delete a receive entry")) << t_.screen();
  EXPECT_NE(t_.screen().find("IN.DATA"), std::string::npos) << t_.screen();
  keep_screen("CDRE");
  t_.keys("F5");
  ASSERT_TRUE(t_.wait_for("Receive entries")) << t_.screen();
  ASSERT_TRUE(t_.wait_until([&](const std::string&) {
    return site_.read(entry_rows).find(" pn;") == std::string::npos;
  })) << site_.read(entry_rows);
  EXPECT_EQ(site_.read(entry_rows),
            "RE P1 IN.DATA " + usrdat_ + "/in.data dn;RE P1 IN.DATA " + usrdat_ + "/in2.data dn;");
  leave(2);
}

// A job start created, changed and deleted from the list of pending job
// starts, which is read again whenever it comes back.
TEST_F(DialogFlow, AJobStartIsCreatedChangedAndDeleted) {
  const std::string job = usrdat_ + "/job.sh";
  write_file(job, "#!/bin/sh\n");
  start();
  t_.type("5");
  t_.keys("Enter");
  ASSERT_TRUE(t_.wait_for("Attempts (* = any)")) << t_.screen();
  keep_screen("JS");
  t_.keys("Enter");
  ASSERT_TRUE(t_.wait_for("Rows 1 to 0; end of list")) << t_.screen();
  t_.keys("F2");
  ASSERT_TRUE(t_.wait_for("New job start")) << t_.screen();
  keep_screen("CJSS");
  fill({"P2", "*", "JOB.DATA", "0", job, "after each file"});
  t_.keys("Enter");
  ASSERT_TRUE(t_.wait_for("Command executed: SENDJOB")) << t_.screen();
  EXPECT_EQ(site_.read(entry_rows), "JS P2 JOB.DATA after each file pn;");
  t_.keys("F3");
  ASSERT_TRUE(t_.wait_for("Rows 1 to 1; end of list")) << t_.screen();
  keep_screen("JSSL");

  pick("JOB.DATA", "S");
  ASSERT_TRUE(t_.wait_for("after each file")) << t_.screen();
  keep_screen("SJSS");
  t_.keys("F3");
  ASSERT_TRUE(t_.wait_for("Rows 1 to 1; end of list")) << t_.screen();
  pick("JOB.DATA", "U");
  ASSERT_TRUE(t_.wait_for("after each file")) << t_.screen();
  keep_screen("UJSS");
  t_.keys("Tab Tab Tab Tab Tab");
  fill({"nightly"});
  t_.keys("Enter");
  ASSERT_TRUE(t_.wait_until([](const std::string& s) {
    return s.find("Rows 1 to 1; end of list") != std::string::npos && s.find("nightly") == std::string::npos;
  })) << t_.screen();
  EXPECT_EQ(site_.read(entry_rows), "JS P2 JOB.DATA nightly pn;JS P2 JOB.DATA after each file dn;");

  pick("JOB.DATA", "D");
  ASSERT_TRUE(t_.wait_for("Delete a job start")) << t_.screen();
  EXPECT_NE(t_.screen().find("nightly"), std::string::npos) << t_.screen();
  keep_screen("DJSS");
  t_.keys("F5");
  ASSERT_TRUE(t_.wait_for("Rows 1 to 0; end of list")) << t_.screen();
  EXPECT_EQ(site_.read(entry_rows), "JS P2 JOB.DATA nightly dn;JS P2 JOB.DATA after each file dn;");
  leave(2);
}

// A send request to two receivers whose first station is picked from the
// station list; the send list shows a line per receiver, and each line's
// detail, receiver deletion and send entry deletion masks show that
// line's receiver.  The screens of the masks on the way are kept.
TEST_F(DialogFlow, ASendToTwoReceiversShowsEachReceiversLine) {
  start();
  const std::string file = usrdat_ + "/out.txt";
  write_file(file, "data\n");
  t_.type("I");
  t_.keys("Enter");
  ASSERT_TRUE(t_.wait_for("zyn command dialog: information")) << t_.screen();
  keep_screen("INFO");
  t_.keys("F3");
  ASSERT_TRUE(t_.wait_for("1  Send a file")) << t_.screen();
  t_.type("1");
  t_.keys("Enter");
  ASSERT_TRUE(t_.wait_for("Station (SID)")) << t_.screen();
  EXPECT_NE(t_.screen().find("Disposition (DISP)  : K"), std::string::npos) << t_.screen();
  EXPECT_NE(t_.screen().find("More receivers (Y/N): N"), std::string::npos) << t_.screen();
  keep_screen("SND");
  t_.keys("F1");
  ASSERT_TRUE(t_.wait_for("F7")) << t_.screen();
  keep_screen("HELP");
  t_.keys("F3");
  ASSERT_TRUE(t_.wait_for("Station (SID)")) << t_.screen();
  t_.keys("F4");
  ASSERT_TRUE(t_.wait_for("end of list")) << t_.screen();
  keep_screen("SIDL");
  pick("P1", "S", 3);
  ASSERT_TRUE(t_.wait_for("Station (SID)")) << t_.screen();
  EXPECT_NE(t_.screen().find(": P1"), std::string::npos) << t_.screen();
  t_.keys("Tab Tab");
  t_.type(file);
  t_.keys("Tab");
  t_.type("D");
  t_.keys("Tab Tab Tab Tab");
  t_.type("LAB2");
  t_.keys("Tab Tab Tab");
  t_.type("Y");
  t_.keys("Enter");
  ASSERT_TRUE(t_.wait_for("additional parameters")) << t_.screen();
  for (const char* shown : {"Format (FORMAT)  . . : U", "Code in (CODEIN) . . : A", "Code out (CODEOUT) . : A",
                            "Encryption . . . . . : N", "Compression  . . . . : N"})
    EXPECT_NE(t_.screen().find(shown), std::string::npos) << shown << "\n" << t_.screen();
  keep_screen("SNDAP");
  t_.keys("Enter");
  ASSERT_TRUE(t_.wait_for("further receivers")) << t_.screen();
  EXPECT_NE(t_.screen().find(file), std::string::npos) << t_.screen();  // the request's file above
  keep_screen("SNDL");
  t_.type("P2");
  t_.keys("Enter");
  ASSERT_TRUE(t_.wait_for("Receiver P2  was added to the send request.")) << t_.screen();
  t_.keys("F2");
  ASSERT_TRUE(t_.wait_for("Rows 1 to 2; end of list")) << t_.screen();
  EXPECT_NE(t_.screen().find(file), std::string::npos) << t_.screen();
  keep_screen("SNDDL");
  t_.keys("F2");
  ASSERT_TRUE(t_.wait_for("Command executed: SEND")) << t_.screen();
  EXPECT_EQ(site_.read(send_rows), "SE LAB2; VD D; ET P1 qn; ET P2 qn; KT qn;") << t_.screen();
  // The transmitter's send job for the second receiver, in its third attempt.
  site_.in_db([] {
    SEelem se{};
    ASSERT_EQ(getSEelemList(&se), 0);
    const int32_t cnse = se.CN;
    (void)zyn::tabfw::free_list(&se);
    SKelem sk = sk_row(990, cnse, "P2", "P2", "OUT.TXT", "2026/03/02 11:00:00");
    sk.CNTSENDATT = 3;
    ASSERT_EQ(insSKelem(&sk), 0);
    KTelem kt{};
    kt.CN = 990;
    put(kt.CMDTYPE, "SK");
    put(kt.STATUS, "wn");
    kt.PRIORITY = 50;
    put(kt.DTCREATED, "2026/03/02 11:00:00");
    put(kt.DTSCHEDULE, "2026/03/02 11:00:00");
    ASSERT_EQ(insKTelem(&kt), 0);
    ASSERT_EQ(zyn::sql::exec("UPDATE ET SET CNSK = 990 WHERE SIDDEST = 'P2'"), 0);
  });
  t_.keys("F3");
  ASSERT_TRUE(t_.wait_for("1  Send a file")) << t_.screen();

  t_.type("2");
  t_.keys("Enter");
  ASSERT_TRUE(t_.wait_for("Lists of sent and received files")) << t_.screen();
  keep_screen("DDT0");
  t_.keys("Tab Tab Tab Tab F4");  // the file name from the names of the own send entries
  ASSERT_TRUE(t_.wait_for("Rows 1 to 1; end of list")) << t_.screen();
  keep_screen("DSNL");
  pick("OUT.TXT", "S", 3);
  ASSERT_TRUE(t_.wait_for("Lists of sent and received files")) << t_.screen();
  EXPECT_NE(t_.row(6).find("OUT.TXT"), std::string::npos) << t_.screen();
  for (int r = t_.cursor().second; r > 2; --r) t_.keys("Up");
  fill({"S", "*", "*", "", "*"});
  t_.keys("Enter");
  ASSERT_TRUE(t_.wait_for("OUT.TXT")) << t_.screen();
  keep_screen("DDT1");
  pick("P2", "S");
  ASSERT_TRUE(t_.wait_for("Sent file")) << t_.screen();
  keep_screen("DSPT");
  EXPECT_NE(t_.row(5).find("P2"), std::string::npos) << t_.screen();  // the second receiver's station
  EXPECT_NE(t_.row(3).find("Transfer . . . . . : 990"), std::string::npos) << t_.screen();  // and its send job
  EXPECT_NE(t_.screen().find("Send attempts  . : 3"), std::string::npos) << t_.screen();
  EXPECT_NE(t_.screen().find(file), std::string::npos) << t_.screen();
  t_.keys("F3");
  ASSERT_TRUE(t_.wait_for("OUT.TXT")) << t_.screen();
  pick("P2", "C");
  ASSERT_TRUE(t_.wait_for("Delete a receiver of a sent file")) << t_.screen();
  EXPECT_NE(t_.screen().find("P2"), std::string::npos) << t_.screen();
  keep_screen("CDREC");
  t_.keys("F3");
  ASSERT_TRUE(t_.wait_for("OUT.TXT")) << t_.screen();
  pick("P1", "D");
  ASSERT_TRUE(t_.wait_for("Delete this send entry?")) << t_.screen();
  EXPECT_NE(t_.screen().find(file), std::string::npos) << t_.screen();
  keep_screen("CDSE");
  t_.keys("F3");
  ASSERT_TRUE(t_.wait_for("OUT.TXT")) << t_.screen();
  t_.keys("F2");
  ASSERT_TRUE(t_.wait_for("Delete send requests")) << t_.screen();
  keep_screen("DELSR");
  fill({"P2", "", "OUT.TXT"});
  t_.keys("Enter");
  ASSERT_TRUE(t_.wait_for("Delete these send requests?")) << t_.screen();
  EXPECT_NE(t_.screen().find("OUT.TXT"), std::string::npos) << t_.screen();
  keep_screen("CDSE1");
  t_.keys("F3");  // not confirmed
  ASSERT_TRUE(t_.wait_for("Delete send requests")) << t_.screen();
  t_.keys("F3");
  ASSERT_TRUE(t_.wait_for("OUT.TXT")) << t_.screen();
  EXPECT_EQ(site_.read(send_rows), "SE LAB2; VD D; ET P1 qn; ET P2 qn; KT qn;") << t_.screen();  // nothing changed
  t_.keys("F3");
  ASSERT_TRUE(t_.wait_for("Lists of sent and received files")) << t_.screen();
  std::string up;  // back to the first field (row 2) from the one the cursor kept
  for (int r = t_.cursor().second; r > 2; --r) up += " Up";
  if (!up.empty()) t_.keys(up.substr(1));
  fill({"R"});
  t_.keys("Tab Tab Tab F4");  // the names of the received files: none
  ASSERT_TRUE(t_.wait_for("Rows 1 to 0; end of list")) << t_.screen();
  keep_screen("DRNL");
  t_.keys("F3");
  ASSERT_TRUE(t_.wait_for("Lists of sent and received files")) << t_.screen();
  t_.keys("Enter");
  ASSERT_TRUE(t_.wait_for("Received files")) << t_.screen();
  leave(2);
}

// The send list of a request to two receivers from the in-memory lists and
// with the old-style lists: a line per receiver; holding and releasing the
// send entry shows on both lines at once through the page's refresh.  A
// line without a send job shows "?" in memory and the blank of no transfer
// in the old-style list.
class DialogListMode : public DialogFlow, public ::testing::WithParamInterface<const char*> {};

TEST_P(DialogListMode, TheSendListHoldsAndReleasesBothLines) {
  site_.add_env(GetParam());
  const bool old = std::string(GetParam()).find('Y') != std::string::npos;
  start();
  const std::string file = usrdat_ + "/two.txt";
  write_file(file, "data\n");
  t_.type("1");
  t_.keys("Enter");
  ASSERT_TRUE(t_.wait_for("Station (SID)")) << t_.screen();
  t_.type("P1");
  t_.keys("Tab Tab");
  t_.type(file);
  t_.keys("Tab Tab Tab Tab Tab Tab Tab Tab");
  t_.type("Y");
  t_.keys("Enter");
  ASSERT_TRUE(add_p2_and_list()) << t_.screen();
  t_.keys("F2");
  ASSERT_TRUE(t_.wait_for("Command executed: SEND")) << t_.screen();
  t_.keys("F3");
  ASSERT_TRUE(t_.wait_for("1  Send a file")) << t_.screen();
  t_.type("2");
  t_.keys("Enter");
  ASSERT_TRUE(t_.wait_for("Lists of sent and received files")) << t_.screen();
  fill({"S", "*", "*", "", "*"});
  t_.keys("Enter");
  ASSERT_TRUE(t_.wait_for("TWO.TXT")) << t_.screen();
  const std::string none = old ? "q q _" : "q q ?";
  EXPECT_NE(t_.row(4).find("P1"), std::string::npos) << t_.screen();
  EXPECT_NE(t_.row(4).find(none), std::string::npos) << t_.screen();
  EXPECT_NE(t_.row(5).find("P2"), std::string::npos) << t_.screen();
  EXPECT_NE(t_.row(5).find(none), std::string::npos) << t_.screen();
  pick("P1", "H");
  ASSERT_TRUE(t_.wait_until([](const std::string& s) {
    return s.find("Command executed: SEND/H") != std::string::npos;
  })) << t_.screen();
  const std::string held = old ? "h q _" : "h q ?";
  EXPECT_NE(t_.row(4).find(held), std::string::npos) << t_.screen();
  EXPECT_NE(t_.row(5).find(held), std::string::npos) << t_.screen();
  pick("P2", "R");
  ASSERT_TRUE(t_.wait_until([](const std::string& s) {
    return s.find("Command executed: SEND/R") != std::string::npos;
  })) << t_.screen();
  EXPECT_NE(t_.row(4).find(none), std::string::npos) << t_.screen();
  EXPECT_NE(t_.row(5).find(none), std::string::npos) << t_.screen();
  EXPECT_EQ(site_.read(send_rows), "SE ; VD K; ET P1 qn; ET P2 qn; KT qn;") << t_.screen();
  leave(2);
}

INSTANTIATE_TEST_SUITE_P(Lists, DialogListMode, ::testing::Values("", "ZYNDIA_OLDLIST = 'Y'\n"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                           return std::string(i.param).empty() ? "in_memory" : "old_style";
                         });

// A receive entry deleted by another process while the list shows it:
// picking it for the deletion shows that it is gone on the list, and no
// command runs.
TEST_F(DialogFlow, AReceiveEntryGoneWhileListedIsNotPicked) {
  site_.in_db([] {
    REelem re{};
    re.CN = 900;
    put(re.SIDSENDER, "P1");
    put(re.UIDSENDER, "*");
    put(re.VDSN, "IN.GONE");
    put(re.UIDLOCAL, "*");
    put(re.REPLACE, "N");
    put(re.DISP, "K");
    ASSERT_EQ(insREelem(&re), 0);
    KTelem kt{};
    kt.CN = 900;
    put(kt.CMDTYPE, "RE");
    put(kt.STATUS, "pn");
    put(kt.DTCREATED, "2026/03/01 10:00:00");
    put(kt.DTSCHEDULE, "2026/03/01 10:00:00");
    ASSERT_EQ(insKTelem(&kt), 0);
  });
  start();
  t_.type("3");
  t_.keys("Enter");
  ASSERT_TRUE(t_.wait_for("Local user")) << t_.screen();
  t_.keys("Enter");
  ASSERT_TRUE(t_.wait_for("IN.GONE")) << t_.screen();
  site_.in_db([] { ASSERT_EQ(zyn::sql::exec("DELETE FROM RE WHERE CN = 900"), 0); });
  pick("IN.GONE", "D");
  ASSERT_TRUE(t_.wait_for("This receive entry is no longer there; nothing was changed.")) << t_.screen();
  EXPECT_NE(t_.screen().find("Receive entries"), std::string::npos) << t_.screen();
  EXPECT_EQ(trace().find("cmd = RESENTR"), std::string::npos) << trace();
  EXPECT_EQ(site_.read([] { return state_of(900); }), "pn");
  leave(2);
}

// A file received for a local user: the receive list shows its line, and
// the line's detail its delivery into the user's file.
TEST_F(DialogFlow, TheReceiveListsDetailShowsTheDelivery) {
  site_.in_db([] {
    const std::string now = "2026/03/01 10:00:00";
    auto command = [&](int32_t cn, const char* type, const char* status) {
      KTelem kt{};
      kt.CN = cn;
      put(kt.CMDTYPE, type);
      put(kt.STATUS, status);
      kt.PRIORITY = 50;
      put(kt.DTCREATED, now);
      put(kt.DTSCHEDULE, now);
      put(kt.DTDONE, now);
      ASSERT_EQ(insKTelem(&kt), 0) << cn;
    };
    IEelem ie{};
    ie.CN = 700;
    put(ie.SIDNEIGHB, "P1");
    put(ie.SIDSENDER, "P1");
    put(ie.UIDSENDER, "sam");
    put(ie.VDSN, "IN.PAY");
    ASSERT_EQ(insIEelem(&ie), 0);
    command(700, "IE", "en");
    ETelem et = et_row("ben", "ALPHA", 0, 0, 700, "qn");
    et.CNIZ = 701;
    put(et.VDSN, "IN.PAY");
    put(et.CODE, "A");
    ASSERT_EQ(insETelem(&et), 0);
    IZelem iz{};
    iz.CN = 701;
    iz.CNIE = 700;
    put(iz.UID, "ben");
    put(iz.CID, " ");
    put(iz.DSNLOCAL, "/in/ben.pay");
    ASSERT_EQ(insIZelem(&iz), 0);
    command(701, "IZ", "qn");
  });
  start();
  t_.type("2");
  t_.keys("Enter");
  ASSERT_TRUE(t_.wait_for("Lists of sent and received files")) << t_.screen();
  fill({"R", "*", "*", "", "*"});
  t_.keys("Enter");
  ASSERT_TRUE(t_.wait_for("IN.PAY")) << t_.screen();
  keep_screen("DDTR");
  pick("IN.PAY", "S");
  ASSERT_TRUE(t_.wait_for("Received file")) << t_.screen();
  keep_screen("DSPR");
  const std::string dspr = t_.screen();
  EXPECT_NE(dspr.find("/in/ben.pay"), std::string::npos) << dspr;
  EXPECT_NE(dspr.find("ben"), std::string::npos) << dspr;
  EXPECT_NE(dspr.find("The delivery has not ended"), std::string::npos) << dspr;
  t_.keys("F3");
  ASSERT_TRUE(t_.wait_for("IN.PAY")) << t_.screen();
  leave(2);
}

}  // namespace
}  // namespace zyn::test
