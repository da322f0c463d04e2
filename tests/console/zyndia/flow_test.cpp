// The shipped state table run by the automaton with the dialog's actions,
// the command language started for the operator, over one seeded database.
// Two stand-ins: the mask input types a script step's values into the mask
// on screen and hands its key to the field logic, as the terminal's input
// does; the pages of DDT1 and DDTR come from the in-memory lists, which the
// list pages forward to.  A step records what the mask showed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "console/lpbmsg.h"
#include "console/maskcomp.h"
#include "console/zyndia/autact.h"
#include "console/zyndia/libaut.h"
#include "console/zyndia/lpbsfl.h"
#include "console/zyndia/memlists.h"
#include "console/zyndia/mlst.h"
#include "console/zyndia/rpbupd.h"
#include "core/cmd/zyncmd.h"
#include "core/db/rpdsql.h"
#include "core/tables/btav.h"
#include "core/tables/et.h"
#include "core/tables/ie.h"
#include "core/tables/iz.h"
#include "core/tables/kt.h"
#include "core/tables/re.h"
#include "core/tables/sk.h"
#include "core/tables/station.h"
#include "core/tables/vd.h"
#include "tests/console/zyndia/stream.h"
#include "tests/support/child.h"
#include "tests/support/fields.h"
#include "tests/support/files.h"
#include "tests/support/installation.h"
#include "tests/support/table_rows.h"
#include "tests/core/cmd/cmd_fixture.h"

namespace {

using zyn::test::put;
using Values = std::map<int, std::string>;

constexpr int16_t kReturn = 13, kF3 = 317;

struct Step {
  const char* mask;  // the mask the step expects on screen
  Values typed;
  int16_t key;
};

// What a mask showed when its input began: its name, the message line and
// every value.
struct Shown {
  std::string mask, message;
  std::vector<std::string> values;
};

std::vector<Step> g_script;
size_t g_next = 0;
std::vector<Shown> g_shown;
LPBVS* g_selection = nullptr;  // the stream of DDT0, kept on the mask stack below a list

std::string value_of(LPBVS* vs, int i) {
  char v[LPBVS_BUFSIZE] = "";
  int16_t st = 0;
  (void)lpbgvs(&st, vs, static_cast<int16_t>(i), v);
  return v;
}

// The mask input: shows the message, takes steps until the field logic
// ends the input; a script at its end or a mask not expected fails.
int scripted_input(const AUTROW*) {
  const MASKCTX* c = aut_context();
  int16_t st = 0, n = 0;
  if (lpbgva(&st, &n, c->stream) != 0) return 99;
  Shown s{c->mask, lpbmsg_buffer()->text, {}};
  for (int i = 1; i <= n; ++i) s.values.push_back(value_of(c->stream, i));
  g_shown.push_back(s);
  if (s.mask == "DDT0") g_selection = c->stream;
  lpbmsg_buffer()->text[0] = '\0';
  lpbmsg_buffer()->length = 0;
  int16_t field = c->field;
  while (g_next < g_script.size()) {
    const Step& step = g_script[g_next++];
    if (std::string(step.mask) != c->mask) return 99;
    for (const auto& [i, v] : step.typed)
      if (lpbpvs(&st, v.c_str(), static_cast<int16_t>(i), c->stream) != 0) return 99;
    if (lpbsfl(step.key, c->mask, c->stream, &field) == 0) return 0;
    g_shown.push_back({std::string(c->mask) + " stays", value_of(c->stream, n), {}});
  }
  return 99;
}

// The list pages of DDT1 and DDTR from the in-memory or the old-style
// lists, the selection DDT0 below them; REL with one line.
int memory_page(const AUTROW* row) {
  MASKCTX* c = const_cast<MASKCTX*>(aut_context());  // a page fill keeps its lines in the context
  const std::string mask = c->mask;
  int16_t lines = 0, count = 0;
  const bool memory = memlists_in_use() != 0;
  int rc = 99;
  if (mask == "DDT1")
    rc = memory ? FillStreamForDDT1(row->parameter, c->stream, g_selection, c->page, &lines, &count)
                : rpbold_ddt1_page(c->stream, g_selection, c->page, &lines, &count);
  if (mask == "REL") {  // one line: the receive entry 300, however it stands now
    int16_t st = 0;
    rc = lpbevs(&st, c->stream, 1) == 0 && lpbpvs(&st, "300", -1, c->stream) == 0 &&
                 lpbpvs(&st, "PAYROLL", 4, c->stream) == 0 && lpbpvs(&st, "PARTNER1", 5, c->stream) == 0
             ? 0
             : 99;
    lines = 1;
  }
  if (mask == "DDTR")
    rc = memory ? FillStreamForDDTR(row->parameter, c->stream, g_selection, c->page, &lines, &count)
                : rpbold_ddtr_page(c->stream, g_selection, c->page, &lines, &count);
  c->lines = lines;
  return rc;
}

// A full installation whose SYSTEM directory holds the catalogues, the
// masks and help texts of the build and the shipped state table.
class Flow : public zyn::test::FullInstallation {
 protected:
  void SetUp() override {
    FullInstallation::SetUp();
    system_ = tmp_.dir("system");
    namespace fs = std::filesystem;
    for (const std::string& dir :
         {std::string(ZYN_SOURCE_DIR) + "/data/msg", std::string(ZYN_BIN_DIR) + "/../data/console"})
      for (const auto& e : fs::directory_iterator(dir))
        fs::create_symlink(e.path(), system_ + "/" + e.path().filename().string());
    fs::create_symlink(std::string(ZYN_SOURCE_DIR) + "/data/console/rdbtab.dat", system_ + "/rdbtab.dat");
    environment("");
    zyn::test::in_child([] {
      ASSERT_EQ(rpdsql("OPEN DB", nullptr), 0);
      zyn::cmdtest::set_user("A");
      STelem st{};
      put(st.SID, "PARTNER2");
      put(st.STATNAME, "Partner Two");
      put(st.SIDTYP, "O");
      ASSERT_EQ(insSTelem(&st), 0);
      // A send of alice to two receivers, each with its own job.
      SEelem se = zyn::test::se_row(110, "alice", "LOCAL1", "D", "", 0);
      ASSERT_EQ(insSEelem(&se), 0);
      VDelem vd = zyn::test::vd_row(110, "/data/inv.txt", "U", 0, "K", "o");
      ASSERT_EQ(insVDelem(&vd), 0);
      for (const auto& [dest, uid, cnsk, status] :
           {std::tuple{"PARTNER1", "bob", 111, "qn"}, std::tuple{"PARTNER2", "carol", 112, "qn"}}) {
        ETelem et = zyn::test::et_row(uid, dest, 110, cnsk, 0, status);
        put(et.VDSN, "INVOICE");
        put(et.CODE, "A");
        ASSERT_EQ(insETelem(&et), 0);
        SKelem sk = zyn::test::sk_row(cnsk, 110, dest, dest, "INVOICE", "2026/03/02 11:00:00");
        sk.CNTSENDATT = cnsk - 110;
        ASSERT_EQ(insSKelem(&sk), 0);
        zyn::cmdtest::add_kt(cnsk, "SK", "wn");
      }
      zyn::cmdtest::add_kt(110, "SE", "qn");
      // A send whose receiver has no job yet.
      SEelem open = zyn::test::se_row(130, "alice", "LOCAL1", "D", "", 0);
      ASSERT_EQ(insSEelem(&open), 0);
      VDelem vo = zyn::test::vd_row(130, "/data/open.txt", "U", 0, "K", "o");
      ASSERT_EQ(insVDelem(&vo), 0);
      ETelem dave = zyn::test::et_row("dave", "PARTNER2", 130, 0, 0, "qn");
      put(dave.VDSN, "OPEN");
      put(dave.CODE, "A");
      ASSERT_EQ(insETelem(&dave), 0);
      zyn::cmdtest::add_kt(130, "SE", "qn");
      // A file for two local users, each with a delivery; a forwarded file
      // whose transfer is gone.
      for (const auto& [cn, cnsk] : {std::pair{200, 0}, std::pair{210, 999}}) {
        IEelem ie{};
        ie.CN = cn;
        ie.CNSK = cnsk;
        put(ie.VDSN, "PAYROLL");
        put(ie.SIDSENDER, "PARTNER2");
        put(ie.SIDNEIGHB, "PARTNER2");
        put(ie.UIDSENDER, "sam");
        ASSERT_EQ(insIEelem(&ie), 0);
        zyn::cmdtest::add_kt(cn, "IE", "en");
      }
      for (const auto& [cnie, uid, cniz] : {std::tuple{200, "anna", 201}, std::tuple{200, "ben", 202},
                                            std::tuple{210, "carl", 211}}) {
        ETelem et = zyn::test::et_row(uid, "LOCAL1", 0, 0, cnie, "en");
        et.CNIZ = cniz;
        put(et.VDSN, "PAYROLL");
        put(et.CODE, "A");
        ASSERT_EQ(insETelem(&et), 0);
        IZelem iz{};
        iz.CN = cniz;
        iz.CNIE = cnie;
        put(iz.UID, uid);
        put(iz.CID, " ");
        put(iz.DSNLOCAL, (std::string("/in/") + uid).c_str());
        ASSERT_EQ(insIZelem(&iz), 0);
        zyn::cmdtest::add_kt(cniz, "IZ", "qn");  // queued: no days-back cut
      }
      ASSERT_EQ(rpdsql("CLOSE DB", nullptr), 0);
    });
  }
  std::string env_lines() const override {
    std::string text = FullInstallation::env_lines();
    if (system_.empty()) return text;
    const size_t at = text.find("SYSTEM = '");
    return text.replace(at, text.find('\n', at) - at, "SYSTEM = '" + system_ + "'");
  }

  // Runs the shipped table with the script in a child; check() then looks
  // at what the masks showed.
  static void run(const std::vector<Step>& script, const std::function<void()>& check) {
    zyn::test::in_child([&] {
      ASSERT_EQ(rpdsql("OPEN DB", nullptr), 0);
      zyncmd_set_language("E");
      (void)ddt1_oldlist();
      ASSERT_EQ(zyncmd("START /USER", lpbmsg_buffer()), 0) << lpbmsg_buffer()->text;
      lpbmsg_buffer()->text[0] = '\0';
      g_script = script;
      g_next = 0;
      g_shown.clear();
      ASSERT_EQ(aut_bind_actions(), 0);
      ASSERT_EQ(aut_bind("LPBMDI", scripted_input), 0);
      ASSERT_EQ(aut_bind("RPBPAG", memory_page), 0);
      ASSERT_EQ(autrun(), 0);
      EXPECT_EQ(g_next, g_script.size()) << "the script was not run to its end";
      EXPECT_EQ(aut_fatal, 0);
      check();
    });
  }
  std::string system_;
};

std::vector<std::string> masks_of(const std::vector<Shown>& shown) {
  std::vector<std::string> out;
  for (const Shown& s : shown) out.push_back(s.mask);
  return out;
}

// The second line of the send list is carol's: its detail shows her send
// job; holding and releasing the line's send entry shows in the line's
// states on the refresh that follows each command.  The same with the
// in-memory and the old-style lists.
class FlowMode : public Flow, public ::testing::WithParamInterface<const char*> {
 protected:
  void SetUp() override {
    Flow::SetUp();
    environment(GetParam());
  }
};

TEST_P(FlowMode, TheSendListShowsTheLinesJobAndItsHoldAndRelease) {
  constexpr int kOption2 = 6 + 5;  // the option field of line 2
  constexpr int kState2 = 6 + 10;
  run({{"INI", {{1, "2"}}, kReturn},
       {"DDT0", {{4, "alice"}}, kReturn},
       {"DDT1", {{kOption2, "S"}}, kReturn},
       {"DSPT", {}, kF3},
       {"DDT1", {{kOption2, "H"}}, kReturn},
       {"DDT1", {{kOption2, "R"}}, kReturn},
       {"DDT1", {}, kF3},
       {"DDT0", {}, kF3},
       {"INI", {}, kF3}},
      [] {
        ASSERT_EQ(masks_of(g_shown), (std::vector<std::string>{"INI", "DDT0", "DDT1", "DSPT", "DDT1", "DDT1", "DDT1",
                                                               "DDT0", "INI"}));
        const Shown& dspt = g_shown[3];
        EXPECT_EQ(dspt.values[0], "110");
        EXPECT_EQ(dspt.values[3], "112");  // carol's job
        EXPECT_EQ(dspt.values[6], "PARTNER2");
        EXPECT_EQ(dspt.values[7], "Partner Two");
        EXPECT_EQ(dspt.values[24], "2");  // its attempts
        EXPECT_EQ(g_shown[2].values[kState2 - 1], "q q w");
        // dave's line without a job: the old-style list shows the blank of no
        // transfer, the in-memory list no state.
        EXPECT_EQ(g_shown[2].values[2 * 6 + 10 - 1], memlists_in_use() != 0 ? "q q ?" : "q q _");
        EXPECT_EQ(g_shown[5].message, "Command executed: SEND/H CMDID=110");
        EXPECT_EQ(g_shown[5].values[9], "h q w");  // both lines of the send entry
        EXPECT_EQ(g_shown[5].values[kState2 - 1], "h q w");
        EXPECT_EQ(g_shown[6].message, "Command executed: SEND/R CMDID=110");
        EXPECT_EQ(g_shown[6].values[kState2 - 1], "q q w");
      });
}

// The receive list shows a line per local receiver: the detail of ben's
// line shows his queued delivery.  A forwarded file whose transfer is gone ends
// the dialog through the fatal rows with the "incons.DB" line.  Both lists.
TEST_P(FlowMode, TheReceiveListsDetailShowsTheLinesDelivery) {
  run({{"INI", {{1, "2"}}, kReturn},
       {"DDT0", {{1, "R"}}, kReturn},
       {"DDTR", {{6 + 5, "S"}}, kReturn},
       {"DSPR", {}, kF3},
       {"DDTR", {{2 * 6 + 5, "S"}}, kReturn}},
      [] {
        ASSERT_EQ(masks_of(g_shown), (std::vector<std::string>{"INI", "DDT0", "DDTR", "DSPR", "DDTR"}));
        const Shown& dspr = g_shown[3];
        EXPECT_EQ(dspr.values[0], "200");
        EXPECT_EQ(dspr.values[3], "202");
        EXPECT_EQ(dspr.values[8], "ben");
        EXPECT_EQ(dspr.values[12], "/in/ben");
        EXPECT_EQ(dspr.values[26], "The delivery has not ended");
        EXPECT_STREQ(lpbmsg_buffer()->text, "S: incons.DB: entry in SK belonging to IE(999) doesn't exist\n");
      });
}

INSTANTIATE_TEST_SUITE_P(Lists, FlowMode, ::testing::Values("", "ZYNDIA_OLDLIST = 'Y'\n"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                           return std::string(i.param).empty() ? "in_memory" : "old_style";
                         });

// C on dave's line opens the deletion of that receiver with the line's
// station; F5 runs the command and goes back to the list, whose refresh
// shows the receiver deleted.
TEST_F(Flow, AReceiverOfTheSendListIsDeletedFromItsLine) {
  constexpr int kOption3 = 2 * 6 + 5, kState3 = 2 * 6 + 10, kF5 = 319;
  run({{"INI", {{1, "2"}}, kReturn},
       {"DDT0", {{4, "alice"}}, kReturn},
       {"DDT1", {{kOption3, "C"}}, kReturn},
       {"CDREC", {{7, "dave"}}, kF5},
       {"DDT1", {}, kF5},
       {"DDT1", {}, kF3},
       {"DDT0", {}, kF3},
       {"INI", {}, kF3}},
      [] {
        ASSERT_EQ(masks_of(g_shown),
                  (std::vector<std::string>{"INI", "DDT0", "DDT1", "CDREC", "DDT1", "DDT1", "DDT0", "INI"}));
        const Shown& cdrec = g_shown[3];
        EXPECT_EQ(cdrec.values[2], "/data/open.txt");
        EXPECT_EQ(cdrec.values[3], "OPEN");
        EXPECT_EQ(cdrec.values[4], "PARTNER2");
        EXPECT_EQ(cdrec.values[5], "Partner Two");
        EXPECT_EQ(g_shown[4].message, "Command executed: RECEIVER/D CMDID=130 SID=PARTNER2 UID=\"dave\"");
        EXPECT_EQ(g_shown[4].values[kState3 - 1], "q q ?");
        EXPECT_EQ(g_shown[5].values[kState3 - 1], "q d ?");  // after the refresh (F5 without a line)
        ETelem et{};
        ASSERT_EQ(getETelemByCnse(130, &et), 0);
        EXPECT_STREQ(et.STATUSET, "dn");
        EXPECT_STREQ(et.DELETEDBY, "U");
      });
}

// The masks RE and REL where the build has none: the fields the field logic
// and the copy read (RE: 1 station, 4 local user; REL: two head fields,
// then lines of option, VDSN, station, state).
void stand_in_masks(const std::string& system) {
  const std::pair<const char*, const char*> masks[] = {
      {"rmERE.mas",
       "mask RE 1 1 80 24\n|Receive entries\nfield 20 3 16 text input\nfield 20 4 20 text input\n"
       "field 20 5 20 text input\nfield 20 6 20 text input\nfield 1 24 79 text protected\n"},
      {"rmEREL.mas",
       "mask REL 1 1 80 24\n|Receive entries\nfield 1 2 10 text protected\nfield 12 2 10 text protected\n"
       "field 1 4 1 text input\nfield 3 4 26 text protected\nfield 30 4 16 text protected\n"
       "field 47 4 20 text protected\nfield 1 24 79 text protected\n"},
  };
  for (const auto& [file, source] : masks) {
    if (std::filesystem::exists(system + "/" + file)) continue;
    zyn::console::CompiledMask m;
    std::string error;
    ASSERT_TRUE(zyn::console::compile_mask(source, &m, &error)) << error;
    zyn::test::write_file(system + "/" + file, m.bytes);
  }
}

// A receive entry deleted by another process while it is listed: D on its
// line finds it gone, the error row goes back to the list with
// RE_NOT_PENDING, and no command runs.
TEST_F(Flow, APickedReceiveEntryThatIsGoneShowsTheErrorOnTheList) {
  stand_in_masks(system_);
  constexpr int kOption1 = 3;
  run({{"INI", {{1, "3"}}, kReturn},
       {"RE", {{1, "*"}}, kReturn},
       {"REL", {{kOption1, "D"}}, kReturn},
       {"REL", {}, kF3},
       {"RE", {}, kF3},
       {"INI", {}, kF3}},
      [] {
        ASSERT_EQ(masks_of(g_shown), (std::vector<std::string>{"INI", "RE", "REL", "REL", "RE", "INI"}));
        EXPECT_EQ(g_shown[3].message, "This receive entry is no longer there; nothing was changed.");
        EXPECT_EQ(g_shown[3].values[3], "PAYROLL");  // the list as it was
        EXPECT_EQ(zyncmd_last_cn, 0);               // no command ran
        REelem re{};
        EXPECT_NE(getREelemByCn(300, &re), 0);
      });
}

}  // namespace
