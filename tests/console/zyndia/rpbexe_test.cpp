// The command builder over streams, with the lines it runs caught: one
// built line per command word, the characters a plain value may not hold,
// the buffer's growth, refusals, and RESENTR/D and RESENTR/U telling the
// list of receive entries below, including the key change that creates
// the new entry and deletes the old one.
#include "console/zyndia/rpbexe.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "console/lpbmsg.h"
#include "console/zyndia/libaut.h"
#include "console/zyndia/lpbsfl.h"
#include "console/zyndia/rpbq.h"
#include "tests/console/zyndia/stream.h"
#include "tests/support/case_name.h"
#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/installation.h"

namespace {

using zyn::test::Stream;

struct Run {
  std::string line;
  bool list_reply;  // the reply went to the list-message buffer
};
std::vector<Run> g_runs;
std::deque<int> g_results;  // results of the next runs, 0 when none left
int32_t g_next_cn = 500;

int fake_run(const char *line, LPMSGTEXT *reply, int32_t *cn) {
  g_runs.push_back({line, reply == lpbmsg_list_buffer()});
  int rc = 0;
  if (!g_results.empty()) {
    rc = g_results.front();
    g_results.pop_front();
  }
  std::snprintf(reply->text, static_cast<size_t>(reply->capacity), "%s", rc == 0 ? "done" : "refused");
  *cn = rc == 0 ? g_next_cn++ : 0;
  return rc;
}

bool g_re_there = true;
REelem g_re{};
int fake_re(int32_t cn, REelem *rec) {
  if (!g_re_there || cn != g_re.CN) return 100;
  *rec = g_re;
  return 0;
}

class Builder : public zyn::test::EnvTest {
 protected:
  void SetUp() override {
    EnvTest::SetUp();
    const std::string dir = tmp_.dir("system");
    write_env("SYSTEM = '" + dir + "'\nLANGUAGE = E\n");
    for (const char *cat : {"rmEUDIF.msg", "rmEUTILS.msg"})
      zyn::test::write_file(dir + "/" + cat, zyn::test::read_file(std::string(ZYN_SOURCE_DIR) + "/data/msg/" + cat));
    rpbexe_set_runner(fake_run);
    rpbexe_set_re_reader(fake_re);
    g_runs.clear();
    g_results.clear();
    g_next_cn = 500;
    g_re_there = true;
    aut_fatal = 0;
    aut_error = 0;
    dia_selected_row = 1;
    lpbmsg_buffer()->text[0] = '\0';
    (void)rpbqfr("SND");
  }
  void TearDown() override {
    (void)rpbqfr("SND");
    rpbexe_set_runner(nullptr);
    rpbexe_set_re_reader(nullptr);
    aut_fatal = 0;
    aut_error = 0;
    EnvTest::TearDown();
  }
  static std::string message() { return lpbmsg_buffer()->text; }
};

struct LineCase {
  const char *name;
  const char *word;
  std::map<int, std::string> current, caller;
  int16_t row;
  const char *line;
};

const LineCase kLines[] = {
    {"receiver delete", "RECEIVER/D", {{5, "P2"}, {7, "bob"}}, {{-3, "77"}}, 2,
     "RECEIVER/D CMDID=77 SID=P2 UID=\"bob\""},
    {"resentr create sends DSNNEW JOB LUID empty",
     "RESENTR/C",
     {{1, "P1"}, {2, "o\"neil"}, {4, "/in/a.txt"}, {7, "Y"}, {8, "D"}, {9, "Y"}, {11, "ctab"}, {12, "a note"}},
     {},
     1,
     "RESENTR/C DSN=\"/in/a.txt\" SID=P1 UID=\"o\"\"neil\" DSNNEW=\"\" TSTAMP=Y DISP=D REPLACE=Y JOB=\"\" "
     "CODETABLE=\"ctab\" COMMENT=\"a note\" LUID=\"\""},
    {"resentr create with LUID plain",
     "RESENTR/C",
     {{1, "P1"}, {3, "anna"}, {4, "/in/b"}, {5, "B.TXT"}, {6, "acc1"}, {10, "job.sh"}},
     {},
     1,
     "RESENTR/C DSN=\"/in/b\" SID=P1 DSNNEW=\"B.TXT\" ACCOUNT=acc1 JOB=\"job.sh\" LUID=anna"},
    {"resentr delete", "RESENTR/D", {{3, "P1"}, {5, "bob"}, {6, "anna"}, {7, "/in/a"}}, {}, 1,
     "RESENTR/D DSN=\"/in/a\" SID=P1 UID=\"bob\" LUID=anna"},
    {"resentr delete without LUID", "RESENTR/D", {{3, "P1"}, {7, "/in/a"}}, {}, 1,
     "RESENTR/D DSN=\"/in/a\" SID=P1 LUID=\"\""},
    {"send delete", "SEND/DEL", {{1, "P2"}, {2, "bob"}, {3, "/out/x"}}, {}, 1,
     "SEND/DEL DSN=\"/out/x\" (SID=P2 UID=\"bob\" )"},
    {"send hold of row 2", "SEND/H", {{-1, "11"}, {-3, "12"}}, {}, 2, "SEND/H CMDID=12"},
    {"send release", "SEND/R", {{-1, "11"}}, {}, 1, "SEND/R CMDID=11"},
    {"recv with delivery number", "RECV/I", {{-4, "30"}, {-5, "31"}}, {}, 2, "RECV/I CMDID=31"},
    {"recv without delivery number", "RECV/D", {{-4, "30"}}, {}, 2, "RECV/D CMDID=30"},
    {"send delete from the list below", "SEND/D", {}, {{-1, "40"}, {-3, "41"}}, 2, "SEND/D CMDID=41"},
    {"user delete doubles a quote", "USER/D", {{3, "a\"b"}}, {}, 1, "USER/D UID=\"a\"\"b\""},
    {"user create", "USER/C", {{1, "carl"}, {2, "Carl Cole"}, {3, "O"}, {4, "E"}}, {}, 1,
     "USER/C UID=\"carl\" NAME=\"Carl Cole\" PRIV=O LANGUAGE=E"},
    {"user change without name", "USER/U", {{1, "carl"}, {3, "U"}}, {}, 1, "USER/U UID=\"carl\" PRIV=U"},
    {"sendjob create", "SENDJOB/C", {{1, "P1"}, {3, "PAY*"}, {4, "3"}, {5, "run.sh"}, {6, "x"}}, {}, 1,
     "SENDJOB/C SID=P1 VDSN=\"PAY*\" ATTEMPTS=3 JOB=\"run.sh\" COMMENT=\"x\""},
    {"sendjob delete", "SENDJOB/D", {{3, "P1"}, {6, "PAY*"}, {7, "*"}}, {}, 1,
     "SENDJOB/D SID=P1 VDSN=\"PAY*\" ATTEMPTS=*"},
};

class BuiltLine : public Builder, public ::testing::WithParamInterface<LineCase> {
 protected:
  // Field and extra values (eight extra values).
  static void fill(Stream &s, const std::map<int, std::string> &values) {
    int16_t st = 0;
    ASSERT_EQ(lpbevs(&st, s.vs, 8), 0);
    for (const auto &[i, v] : values) {
      ASSERT_EQ(lpbpvs(&st, v.c_str(), static_cast<int16_t>(i), s.vs), 0) << i;
    }
  }
};

TEST_P(BuiltLine, IsRunAsBuilt) {
  const LineCase &c = GetParam();
  Stream cur(14), caller(14);
  fill(cur, c.current);
  fill(caller, c.caller);
  dia_selected_row = c.row;
  ASSERT_EQ(rpbexe(c.word, cur.vs, caller.vs), 0) << message();
  ASSERT_EQ(g_runs.size(), 1u);
  EXPECT_EQ(g_runs[0].line, c.line);
  EXPECT_EQ(aut_error, 0);
  EXPECT_EQ(message(), "done");
}

INSTANTIATE_TEST_SUITE_P(Words, BuiltLine, ::testing::ValuesIn(kLines), zyn::test::NamedCase());

TEST_F(Builder, SendCreateHoldsTheReceiversInQueueOrder) {
  Stream snd(12, {{1, "P1"}, {2, "anna"}, {3, "/data/out.txt"}, {4, "D"}, {9, "OUT.TXT"}, {10, "Y"}});
  ASSERT_EQ(rpbqap("SND", snd.vs), 0);
  for (const char *sid : {"P3", "P2"}) {
    Stream r(10, {{2, sid}, {3, "bob"}});
    ASSERT_EQ(rpbqap("SND", r.vs), 0);
  }
  std::strcpy(const_cast<RPBQSND *>(rpbq_request())->label, "pay \"run\"");
  ASSERT_EQ(rpbexe("SEND/C", nullptr, nullptr), 0) << message();
  ASSERT_EQ(g_runs.size(), 1u);
  const std::string &line = g_runs[0].line;
  EXPECT_EQ(line.rfind("SEND/C DSN=\"/data/out.txt\"", 0), 0u) << line;
  EXPECT_NE(line.find(" LABEL=\"pay \"\"run\"\"\""), std::string::npos) << line;
  const size_t p1 = line.find("(SID=P1 UID=\"anna\""), p3 = line.find("(SID=P3 UID=\"bob\""),
               p2 = line.find("(SID=P2 UID=\"bob\"");
  ASSERT_NE(p1, std::string::npos) << line;
  EXPECT_LT(p1, p3);
  EXPECT_LT(p3, p2);
  EXPECT_EQ(line.substr(line.size() - 2), " )");
  size_t groups = 0;
  for (size_t at = line.find("(SID="); at != std::string::npos; at = line.find("(SID=", at + 1)) ++groups;
  EXPECT_EQ(groups, 3u);
}

TEST_F(Builder, SendCreateWithoutARequestIsNotBuilt) {
  EXPECT_EQ(rpbexe("SEND/C", nullptr, nullptr), 99);
  EXPECT_TRUE(g_runs.empty());
}

struct CharCase {
  const char *name;
  const char *word;
  int index;
  const char *value;
};
const CharCase kChars[] = {
    {"quote in SID", "SENDJOB/C", 1, "P\"1"}, {"equals in SID", "SENDJOB/C", 1, "P=1"},
    {"blank in SID", "SENDJOB/C", 1, "P 1"},  {"tab in SID", "SENDJOB/C", 1, "P\t1"},
    {"quote in CMDID", "SEND/H", -1, "1\""},  {"equals in CMDID", "SEND/H", -1, "1=2"},
    {"bracket in PRIV", "USER/C", 3, "O)"},   {"comma in ATTEMPTS", "SENDJOB/C", 4, "1,2"},
    {"open bracket in CMDID", "SEND/R", -1, "(5"},
};

class ForbiddenChar : public Builder, public ::testing::WithParamInterface<CharCase> {};

TEST_P(ForbiddenChar, RefusesTheWholeCommandAndRunsNothing) {
  const CharCase &c = GetParam();
  Stream cur(8, {{1, "P1"}, {3, "X"}});
  int16_t st = 0;
  ASSERT_EQ(lpbevs(&st, cur.vs, 2), 0);
  ASSERT_EQ(lpbpvs(&st, c.value, static_cast<int16_t>(c.index), cur.vs), 0);
  EXPECT_EQ(rpbexe(c.word, cur.vs, nullptr), 99);
  EXPECT_TRUE(g_runs.empty());
  EXPECT_NE(message().find(c.value), std::string::npos) << message();
  EXPECT_NE(message().find("nothing was run"), std::string::npos) << message();
}

INSTANTIATE_TEST_SUITE_P(Values, ForbiddenChar, ::testing::ValuesIn(kChars), zyn::test::NamedCase());

TEST_F(Builder, AddModesAndTheEmptyValue) {
  ASSERT_EQ(rpbexe_begin("W"), 0);
  for (int mode : {RPBEXE_PLAIN, RPBEXE_QUOTED, RPBEXE_TEXT}) EXPECT_EQ(rpbexe_add("K", "", mode), 0);
  EXPECT_STREQ(rpbexe_line(), "W");
  EXPECT_EQ(rpbexe_add("K", "", RPBEXE_ALWAYS), 0);
  EXPECT_EQ(rpbexe_add("K", "v", RPBEXE_TEXT), 0);
  EXPECT_STREQ(rpbexe_line(), "W K=\"\" v");
  EXPECT_EQ(rpbexe_add("K", "v", 5), 99);
}

TEST_F(Builder, TheBufferGrowsBy200AsOftenAsNeeded) {
  ASSERT_EQ(rpbexe_begin("RESENTR/C"), 0);
  EXPECT_EQ(rpbexe_capacity() % RPBEXE_STEP, 0u);
  const std::string dsn(254, 'd');
  for (int i = 0; i < 3; ++i) ASSERT_EQ(rpbexe_add("DSN", dsn.c_str(), RPBEXE_QUOTED), 0);
  const std::string line = rpbexe_line();
  EXPECT_EQ(line.size(), 9 + 3 * (254 + 7u));
  EXPECT_EQ(rpbexe_capacity() % RPBEXE_STEP, 0u);
  EXPECT_GE(rpbexe_capacity(), line.size() + 5);
  EXPECT_LT(rpbexe_capacity(), line.size() + 5 + RPBEXE_STEP);
}

TEST_F(Builder, AnUnknownWordFailsTheAction) {
  Stream cur(4);
  EXPECT_EQ(rpbexe("SEND/X", cur.vs, nullptr), 99);
  EXPECT_EQ(message(), "rpbexe: invalid option: |SEND/X|\n");
  EXPECT_EQ(aut_fatal, 1);
  EXPECT_TRUE(g_runs.empty());
}

TEST_F(Builder, AValueThatCannotBeReadFailsTheAction) {
  Stream cur(2);  // USER/C reads fields 1 to 4
  EXPECT_EQ(rpbexe("USER/C", cur.vs, nullptr), 99);
  EXPECT_TRUE(g_runs.empty());
}

TEST_F(Builder, AWordOfAListLineWithoutAChosenLineIsNotBuilt) {
  Stream cur(4, {{1, "17"}});
  dia_selected_row = 0;
  for (const char *word : {"SEND/H", "RECV/I", "SEND/D", "RECEIVER/D", "RESENTR/U"})
    EXPECT_EQ(rpbexe(word, cur.vs, cur.vs), 99) << word;
  EXPECT_TRUE(g_runs.empty());
}

TEST_F(Builder, WithTraceTheLineGoesToRlbLog) {
  const std::string dir = tmp_.path();
  int rc = -1;
  (void)zyn::test::output_of(
      [&] {
        if (::chdir(dir.c_str()) != 0) return 2;
        aut_trace = 1;
        Stream cur(4, {{3, "carl"}});
        return rpbexe("USER/D", cur.vs, nullptr);
      },
      &rc);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(zyn::test::read_file(tmp_.file("rlb.log")), "cmd = USER/D UID=\"carl\"\n");
}

TEST_F(Builder, ARefusedCommandSetsTheErrorFlagAndKeepsTheReply) {
  Stream cur(4, {{1, "dave"}, {3, "A"}});
  g_results = {99};
  EXPECT_EQ(rpbexe("USER/C", cur.vs, nullptr), 0);
  EXPECT_EQ(aut_error, 1);
  EXPECT_EQ(aut_fatal, 0);
  EXPECT_EQ(message(), "refused");
}

// The REL page below: row r has its number in value -r, DSN in 4r, SID in
// 4r+1, status in 4r+2.
class ReceiveEntries : public Builder {
 protected:
  void SetUp() override {
    Builder::SetUp();
    int16_t st = 0;
    ASSERT_EQ(lpbevs(&st, rel_.vs, 12), 0);
    ASSERT_EQ(lpbpvs(&st, "70", -2, rel_.vs), 0);
    dia_selected_row = 2;
    g_re = REelem{};
    g_re.CN = 70;
    std::strcpy(g_re.SIDSENDER, "P1");
    std::strcpy(g_re.UIDSENDER, "bob");
    std::strcpy(g_re.UIDLOCAL, "anna");
    std::strcpy(g_re.VDSN, "/in/old");
  }
  // The RE mask: the entry with dsn and comment.
  int update(const std::string &dsn, const std::string &comment) {
    Stream re(12, {{1, "P1"}, {2, "bob"}, {3, "anna"}, {4, dsn}, {12, comment}});
    return rpbexe("RESENTR/U", re.vs, rel_.vs);
  }
  Stream rel_{60, {{8, "/in/old"}, {9, "P1"}}};
};

TEST_F(ReceiveEntries, DeleteMarksTheLine) {
  Stream del(8, {{3, "P1"}, {5, "bob"}, {6, "anna"}, {7, "/in/old"}});
  ASSERT_EQ(rpbexe("RESENTR/D", del.vs, rel_.vs), 0);
  EXPECT_EQ(rel_.get(10), "deleted (0)");
  EXPECT_EQ(rel_.get(-2), "500");
}

TEST_F(ReceiveEntries, ChangingOnlyTheCommentRunsOneLine) {
  ASSERT_EQ(update("/in/old", "new note"), 0) << message();
  ASSERT_EQ(g_runs.size(), 1u);
  EXPECT_EQ(g_runs[0].line.rfind("RESENTR/U DSN=\"/in/old\" SID=P1 UID=\"bob\"", 0), 0u) << g_runs[0].line;
  EXPECT_NE(g_runs[0].line.find("COMMENT=\"new note\""), std::string::npos);
  EXPECT_EQ(rel_.get(10), "changed (0)");
  EXPECT_EQ(rel_.get(-2), "500");
}

TEST_F(ReceiveEntries, ChangingTheDsnCreatesThenDeletes) {
  ASSERT_EQ(update("/in/new", ""), 0) << message();
  ASSERT_EQ(g_runs.size(), 2u);
  EXPECT_EQ(g_runs[0].line.rfind("RESENTR/C DSN=\"/in/new\" SID=P1", 0), 0u) << g_runs[0].line;
  EXPECT_EQ(g_runs[1].line, "RESENTR/D DSN=\"/in/old\" SID=P1 UID=\"bob\" LUID=anna");
  EXPECT_EQ(aut_error, 0);
  EXPECT_EQ(rel_.get(8), "/in/new");
  EXPECT_EQ(rel_.get(9), "P1");
  EXPECT_EQ(rel_.get(10), "changed (0)");
  EXPECT_EQ(rel_.get(-2), "500");  // the number of the entry created
}

TEST_F(ReceiveEntries, AFailedDeletionRemovesTheNewEntryAgain) {
  g_results = {0, 99};
  ASSERT_EQ(update("/in/new", ""), 0);
  ASSERT_EQ(g_runs.size(), 3u);
  EXPECT_EQ(g_runs[2].line, "RESENTR/D DSN=\"/in/new\" SID=P1 UID=\"bob\" LUID=anna");
  EXPECT_TRUE(g_runs[2].list_reply);
  EXPECT_EQ(message(), "refused");  // the failed deletion's reply stays
  EXPECT_EQ(aut_error, 1);
  EXPECT_EQ(rel_.get(8), "/in/old");
  EXPECT_EQ(rel_.get(-2), "70");
}

TEST_F(ReceiveEntries, AFailedCreationChangesNothing) {
  g_results = {99};
  ASSERT_EQ(update("/in/new", ""), 0);
  EXPECT_EQ(g_runs.size(), 1u);
  EXPECT_EQ(aut_error, 1);
  EXPECT_EQ(rel_.get(-2), "70");
}

TEST_F(ReceiveEntries, AnEntryNoLongerThereIsRefused) {
  g_re_there = false;
  ASSERT_EQ(update("/in/new", ""), 0);
  EXPECT_TRUE(g_runs.empty());
  EXPECT_EQ(aut_error, 1);
  EXPECT_NE(message().find("70"), std::string::npos) << message();
}

}  // namespace
