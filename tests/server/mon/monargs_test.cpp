// The monitor's command line in its two passes (flags normalised in place,
// parameters set, setparm commands queued last argument first, L alone
// ends the pass), E with a path in mixed case, and the initial command
// file.
#include "server/mon/monargs.h"

#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/base/rpdprm.h"
#include "core/monsvc/cmdstack.h"
#include "tests/server/mon/mon_fixture.h"
#include "tests/support/case_name.h"

namespace {

using zyn::montest::MonTest;
using zyn::montest::with_db;

// Both passes over "zynmon <args>".
int both_passes(const std::vector<std::string>& args) {
  std::vector<std::string> words = {"zynmon"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The passes rewrite flags in place, so argv points into these writable copies. words must not
  // grow from here on, as a reallocation would leave the pointers dangling.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(words.size());
  if (const int rc = interpret_command_line_1(argc, argv.data()); rc != 0) return rc;
  return interpret_command_line_2(argc, argv.data());
}

// The parameter texts of the stack, top first (the stack is emptied).
std::vector<std::string> drain() {
  std::vector<std::string> out;
  for (;;) {
    char name[RPXCMD_NAME_SIZE] = "";
    char params[RPXCMD_PARAMS_SIZE] = "";
    int16_t prio = 0;
    // LPSTR_LAST still comes with an entry, so that entry is kept and the loop goes on; the POP
    // after it ends the loop with another code.
    const int rc = rpmcmd(POP, name, &prio, params);
    if (rc != 0 && rc != LPSTR_LAST) break;
    EXPECT_STREQ(name, "setparm");
    EXPECT_EQ(prio, 1);
    out.push_back(params);
  }
  return out;
}

int16_t short_parm(const char* name) {
  int16_t v = -1;
  // EXPECT, because an ASSERT cannot return from a function that has a result.
  EXPECT_EQ(rpdprm("get", name, &v), 0) << name;
  return v;
}

struct ArgCase {
  const char* name;
  std::vector<std::string> args;
  int testmode, cmdtrace, initcmds;  // -1: not looked at
  std::vector<std::string> stack;    // top first
};
// Entries are pushed as the arguments come, so A=1, -i, B=2 drains as B=2, A=1. In A=1, -l, B=2,
// -c nothing behind -l counts: only A=1 is queued and CMDTRACE is 0.
const ArgCase kCases[] = {
    {"t in lower case", {"-t"}, 1, -1, -1, {}},
    {"t0 after a slash", {"/T1", "/t0"}, 0, -1, -1, {}},
    {"c sets and queues", {"-c"}, -1, 1, -1, {"cmdtrace=1"}},
    {"c0 sets and queues", {"-C0"}, -1, 0, -1, {"cmdtrace=0"}},
    {"i0 and i", {"-i0"}, -1, -1, 0, {}},
    {"plain argument", {"MAXCMD=5"}, -1, -1, -1, {"MAXCMD=5"}},
    {"last argument on top", {"A=1", "-i", "B=2"}, -1, -1, 1, {"B=2", "A=1"}},
    {"language upper-cased", {"-lg"}, -1, -1, -1, {"language=G"}},
    {"l alone ends the pass", {"A=1", "-l", "B=2", "-c"}, -1, 0, -1, {"A=1"}},
    {"unknown and w flags", {"-wfoo", "-q", "-e"}, -1, -1, -1, {}},
};

class MonArgsTest : public MonTest, public ::testing::WithParamInterface<ArgCase> {};

TEST_P(MonArgsTest, BothPassesSetAndQueueWhatTheFlagsSay) {
  const ArgCase c = GetParam();
  with_db([&] {
    ASSERT_EQ(both_passes(c.args), 0);
    if (c.testmode >= 0) {
      // TESTMODE is compared only as zero or not zero.
      EXPECT_EQ(short_parm("TESTMODE") != 0 ? 1 : 0, c.testmode);
    }
    if (c.cmdtrace >= 0) {
      EXPECT_EQ(short_parm("CMDTRACE"), c.cmdtrace);
    }
    if (c.initcmds >= 0) {
      EXPECT_EQ(short_parm("INITCMDS"), c.initcmds);
    }
    // Compared in every case, so flags such as -t or -i0 must also leave the stack empty.
    EXPECT_EQ(drain(), c.stack);
  });
}
INSTANTIATE_TEST_SUITE_P(Flags, MonArgsTest, ::testing::ValuesIn(kCases), zyn::test::NamedCase{});

TEST_F(MonTest, FlagEKeepsTheCaseOfItsPath) {
  const std::string other = tmp_.path() + "/Other.Env";
  zyn::test::in_child([&] {
    // The flag letter is raised inside word itself, which is why argv[1] is read again after the
    // pass; the path behind it keeps its capitals.
    std::string word = "-e" + other;
    std::string prog = "zynmon";
    char* argv[] = {prog.data(), word.data(), nullptr};
    ASSERT_EQ(interpret_command_line_1(2, argv), 0);
    EXPECT_EQ(std::string(argv[1]), "-E" + other);
    char value[256] = "";
    ASSERT_EQ(rpdprm("get", "ZYNENV", value), 0);
    EXPECT_EQ(std::string(value), other);
  });
}

TEST_F(MonTest, InitialCommandFileRunsEveryLogicalLine) {
  // The + joins its line with the next, so these are two commands, sp MAXCMD=7 and sp SLEEP=9; the
  // comment and the empty line give none.
  zyn::test::write_file(initdir_ + "/rdmini.dat", "* a comment\nsp +\n  MAXCMD=7\n\nsp SLEEP=9\n");
  with_db([] {
    EXPECT_EQ(read_initial_commands(), 0);
    int32_t maxcmd = 0;
    ASSERT_EQ(rpdprm_load(), 0);
    ASSERT_EQ(rpdprm("get", "MAXCMD", &maxcmd), 0);
    EXPECT_EQ(maxcmd, 7);
    EXPECT_EQ(short_parm("SLEEP"), 9);
  });
}

TEST_F(MonTest, MissingInitialCommandFileIsPassedOverAndAnUnreadableOneIsReported) {
  with_db([] { EXPECT_EQ(read_initial_commands(), 0); });
  EXPECT_TRUE(traced("rdmini.dat does not exist, no initial commands")) << trace();
  // Checked before the second run, which is meant to leave this very text in the trace.
  EXPECT_FALSE(traced("cannot be opened")) << "no fault: " << trace();
  // A name that cannot be opened for another reason (a link to itself).
  ASSERT_EQ(::symlink("rdmini.dat", (initdir_ + "/rdmini.dat").c_str()), 0);
  // Opening the link fails with ELOOP, not ENOENT, so this is not the missing-file case; the
  // result is still 0 and only the trace tells.
  with_db([] { EXPECT_EQ(read_initial_commands(), 0); });
  EXPECT_TRUE(traced("read_initial_commands: file")) << trace();
  EXPECT_TRUE(traced("cannot be opened")) << trace();
}

}  // namespace
