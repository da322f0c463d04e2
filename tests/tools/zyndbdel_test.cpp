// zyndbdel as an administrator runs it on a temporary installation: the
// running check (a held mark, -A), the choices of -B and -F, lc.savf kept
// for the next zynidb, -D without the call-interface library, the answers
// on standard input, and symbolic links in an emptied directory.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/base/rpxunq.h"
#include "core/tables/lc.h"
#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/site.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/mark_holder.h"
#include "tests/tools/tool_run.h"

namespace zyn::test {
namespace {

namespace fs = std::filesystem;
using tools::count_of;
using tools::MarkHolder;
using tools::run_tool;
using tools::ToolRun;

// Uses lstat, so a symbolic link counts as present by itself, even if its target is gone, and is
// never followed.
bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// A Site with the post-processing directories and a file in each emptied
// directory.
class Zyndbdel : public ::testing::Test {
 protected:
  // The three directories are created before add_env names them in the environment file, and each
  // place the program may empty then gets one file of its own. A test can so tell which group was
  // deleted by looking at single files.
  Zyndbdel() : site_("ALPHA") {
    spin_ = site_.file("spin");
    spout_ = site_.file("spout");
    spfiles_ = site_.file("spfiles");
    for (const std::string& d : {spin_, spout_, spfiles_}) fs::create_directory(d);
    site_.add_env("SPINDIR = '" + spin_ + "'\nSPOUTDIR = '" + spout_ + "'\nSPFILESDIR = '" + spfiles_ + "'\n");
    write_file(temp() + "/t.tmp", "t");
    write_file(site_.trace_dir() + "/x.trc", "x");
    write_file(spin_ + "/a.st", "a");
    write_file(spout_ + "/b.st", "b");
    write_file(spfiles_ + "/c.st", "c");
    // The log lies in the same directory as the table files but belongs to another group, so
    // deleting the tables alone must leave it.
    write_file(site_.db_dir() + "/rlog.001", "log");
  }

  std::string temp() const { return site_.temp_dir(); }
  std::string db(const std::string& name) const { return site_.db_dir() + "/" + name; }
  // Samples a data file, an index file and a catalog file. The result is true only if all three
  // exist, so it proves that tables were kept; a false result shows no more than that one is
  // missing. Tests that expect deletion check the files one by one instead.
  bool tables_there() const { return exists(db("AC.DB")) && exists(db("KT.IDX")) && exists(db("SYSCATLG.DB")); }
  bool files_there() const {
    return exists(temp() + "/t.tmp") && exists(site_.trace_dir() + "/x.trc") && exists(spin_ + "/a.st") &&
           exists(spout_ + "/b.st") && exists(spfiles_ + "/c.st") && exists(db("rlog.001"));
  }
  // The input becomes the program's standard input; left empty, any question meets the end of
  // input at once instead of waiting.
  ToolRun run(const std::vector<std::string>& args, const std::string& input = "") const {
    return run_tool(site_, "zyndbdel", args, input);
  }

  Site site_;
  std::string spin_, spout_, spfiles_;
};


// The -F run would delete every group without asking, so the untouched fixture files show that the
// mark check comes first. Each holder lives for one pass of the loop, so just one mark is held at
// a time.
TEST_F(Zyndbdel, AHeldMarkStopsItBeforeAnyDeletionUnlessMinusA) {
  for (const char* mark : {"MONITOR", "ZYNXMT", "ZYNLGW"}) {
    MarkHolder holder(site_, mark);
    ASSERT_TRUE(holder.held()) << mark;
    const ToolRun r = run({"-F"});
    EXPECT_EQ(r.code, 255) << mark << r.out << r.err;
    // The process code 255 is shared by several outcomes in these tests (2550000, 2570000 and -1),
    // so the number printed on standard error is what tells them apart.
    EXPECT_NE(r.err.find("exit code 2550000"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("E: The system runs"), std::string::npos) << r.out;
    EXPECT_TRUE(tables_there() && files_there()) << mark;
  }
  // The holders of the loop are gone by now; the mark is taken again so that -A is tested against
  // one that is really held.
  MarkHolder holder(site_, "MONITOR");
  const ToolRun r = run({"-A", "-F"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_FALSE(exists(db("AC.DB")));
  EXPECT_NE(r.out.find("I: The deletion is done."), std::string::npos) << r.out;
}

// The letters after -B stand by position for tables, logs, temporary files, status files and
// traces. J and Y both mean yes, in either case: "NNJNY" empties the temporary and trace
// directories and keeps the rest, "nyNNn" removes the logs only. No letters at all delete nothing,
// yet the run still ends with code 0.
TEST_F(Zyndbdel, MinusBChoosesTheGroupsWithoutAnyQuestion) {
  struct Case {
    std::string letters;
    bool tables, logs, temp, status, trace;
  };
  const Case cases[] = {
      {"JNNNN", true, false, false, false, false},
      {"", false, false, false, false, false},
      {"nyNNn", false, true, false, false, false},
      {"NNJNY", false, false, true, false, true},
      {"NNNjN", false, false, false, true, false},
  };
  for (const Case& c : cases) {
    // Each case needs an installation of its own, because the case before may have deleted its
    // files.
    Site site("BRAVO");
    const std::string spin = site.file("spin"), spout = site.file("spout"), spfiles = site.file("spfiles");
    for (const std::string& d : {spin, spout, spfiles}) fs::create_directory(d);
    site.add_env("SPINDIR = '" + spin + "'\nSPOUTDIR = '" + spout + "'\nSPFILESDIR = '" + spfiles + "'\n");
    write_file(site.temp_dir() + "/t.tmp", "t");
    write_file(site.trace_dir() + "/x.trc", "x");
    write_file(spin + "/a.st", "a");
    write_file(spfiles + "/c.st", "c");
    write_file(site.db_dir() + "/rlog.001", "log");
    const ToolRun r = run_tool(site, "zyndbdel", {"-B" + c.letters});
    SCOPED_TRACE("-B" + c.letters);
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("Go on (Y/N)?"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("I: The deletion is done."), std::string::npos) << r.out;
    // Comparing absence with the expected flag checks both directions: a chosen group must be gone
    // and one not chosen must still be there.
    EXPECT_EQ(!exists(site.db_dir() + "/AC.DB"), c.tables);
    EXPECT_EQ(!exists(site.db_dir() + "/SYSCOLS.IDX"), c.tables);
    EXPECT_EQ(!exists(site.db_dir() + "/rlog.001"), c.logs);
    EXPECT_EQ(!exists(site.temp_dir() + "/t.tmp"), c.temp);
    EXPECT_EQ(!exists(site.trace_dir() + "/x.trc"), c.trace);
    EXPECT_EQ(!exists(spin + "/a.st"), c.status);
    EXPECT_EQ(!exists(spfiles + "/c.st"), c.status);
    // The command number is saved whenever the tables go.
    EXPECT_EQ(exists(spfiles + "/lc.savf"), c.tables);
  }
}

// Follows the command number through a whole cycle: 4711 is stored in the table, saved by zyndbdel
// to lc.savf, and read back from the table after zynidb has built the database again.
TEST_F(Zyndbdel, MinusFDeletesEverythingButKeepsTheCommandNumberForZynidb) {
  site_.in_db([] {
    LCelem lc{4711};
    ASSERT_EQ(updLCelem(&lc), 0);
  });
  const ToolRun r = run({"-F"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(r.out.find("Go on (Y/N)?"), std::string::npos) << r.out;
  // The exact total, 86, fails on a missing deletion line as well as on an extra one.
  EXPECT_EQ(count_of(r.out, "I: del "), 38 * 2 + 5 + 2 + 3) << r.out;
  EXPECT_FALSE(exists(db("AC.DB")) || exists(db("TR.IDX")) || exists(db("LT.DB")) || exists(db("SYSCATLG.DB")));
  for (const std::string& f : {temp() + "/t.tmp", site_.trace_dir() + "/x.trc", spin_ + "/a.st",
                               spout_ + "/b.st", spfiles_ + "/c.st", db("rlog.001")})
    EXPECT_FALSE(exists(f)) << f;
  // lc.savf lies in spfiles_, which the same run empties of c.st, so the saved number has to
  // outlast that step. Only the first four characters are compared.
  EXPECT_EQ(read_file(spfiles_ + "/lc.savf").substr(0, 4), "4711");

  const ToolRun idb = run_tool(site_, "zynidb", {"-C", "ALPHA"});
  ASSERT_EQ(idb.code, 0) << idb.out << idb.err;
  // The result of getLCelem is ignored, but cn starts at 0, so a read that leaves it unset fails
  // the comparison with "4711".
  EXPECT_EQ(site_.read([] {
    int32_t cn = 0;
    (void)getLCelem(&cn);
    return std::to_string(cn);
  }),
            "4711");
}

TEST_F(Zyndbdel, MinusDWithoutTheCallInterfaceLibraryStopsBeforeAnyDeletion) {
  // The program with the shared libraries it links, but no call-interface
  // library beside it or in ../lib.
  TempDir root;
  const std::string bin = root.dir("bin"), lib = root.dir("lib");
  // Going up twice from the program leads from its directory to the one above, whose lib is the
  // model for the temporary tree.
  const fs::path built_lib = fs::path(Site::program("zyndbdel")).parent_path().parent_path() / "lib";
  for (const auto& e : fs::directory_iterator(built_lib)) {
    const std::string name = e.path().filename().string();
    if (name.ends_with(".so") && !name.starts_with("libzyncal")) fs::create_symlink(e.path(), lib + "/" + name);
  }
  const std::string copy = bin + "/zyndbdel";
  // A copy, not a link, keeps the program's own path inside the temporary root, where a search
  // beside it or in ../lib can't reach the library of the build.
  fs::copy_file(Site::program("zyndbdel"), copy);
  fs::permissions(copy, fs::perms::owner_all);
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"-F", "-D" + site_.file("dump.cmd")}, {"-F", "/d"}}) {
    const ToolRun r = tools::run_path(copy, args, site_.env_file());
    EXPECT_EQ(r.code, 255) << r.out << r.err;
    EXPECT_NE(r.err.find("exit code 2570000"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("libzyncal.so"), std::string::npos) << r.out;
    // With -F everything would have gone, so the files still there show that the library is looked
    // for before the first deletion.
    EXPECT_TRUE(tables_there() && files_there());
  }
}

TEST_F(Zyndbdel, MinusDDumpsTheResidentDefinitionsBeforeTheTablesGo) {
  const std::string dump = site_.file("dump.cmd");
  const ToolRun r = run({"-BJNNNN", "-D" + dump});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_FALSE(exists(db("AC.DB")));
  // The user row of the installation is in the dump, written while the
  // tables were still there.
  const std::string text = read_file(dump);
  EXPECT_NE(text.find(site_.user()), std::string::npos) << text;
  // The order of the two messages stands for the order of the steps. A missing first message fails
  // too, since npos is the largest position.
  EXPECT_LT(r.out.find("I: Database deletion"), r.out.find("I: Deleting the database files")) << r.out;
}

// One question is asked per group, in the order of the -B letters, and an answer that is neither
// yes nor no repeats it. For "x\nY\n" the table question is printed twice, the second answer
// deletes the tables, and the end of input declines the other four groups: six questions in all.
// In these cases code 0 comes only when all five are accepted; otherwise the exit code is -1,
// which the caller sees as 255.
TEST_F(Zyndbdel, TheAnswersDecideEachGroupAndTheEndOfInputIsNo) {
  struct Case {
    std::string input;
    int questions;  // questions printed: one per group, and each repeat
    bool tables, logs, temp;
    int code;
    const char* exit_text;
  };
  const Case cases[] = {
      {"", 5, false, false, false, 255, "exit code -1"},
      {"N\nN\nN\nN\nN\n", 5, false, false, false, 255, "exit code -1"},
      {"x\nY\n", 6, true, false, false, 255, "exit code -1"},
      {"y\nj\n", 5, true, true, false, 255, "exit code -1"},
      {"N\nN\nY\nN\n", 5, false, false, true, 255, "exit code -1"},
      {"Y\nY\nY\nY\nYes\n", 5, true, true, true, 0, nullptr},
  };
  for (const Case& c : cases) {
    Site site("CHARLY");
    const std::string spin = site.file("spin"), spout = site.file("spout"), spfiles = site.file("spfiles");
    for (const std::string& d : {spin, spout, spfiles}) fs::create_directory(d);
    site.add_env("SPINDIR = '" + spin + "'\nSPOUTDIR = '" + spout + "'\nSPFILESDIR = '" + spfiles + "'\n");
    write_file(site.db_dir() + "/rlog.001", "log");
    write_file(site.temp_dir() + "/t.tmp", "t");
    const ToolRun r = run_tool(site, "zyndbdel", {}, c.input);
    SCOPED_TRACE(c.input);
    EXPECT_EQ(r.code, c.code) << r.out << r.err;
    if (c.exit_text != nullptr) {
      EXPECT_NE(r.err.find(c.exit_text), std::string::npos) << r.err;
    }
    EXPECT_EQ(count_of(r.out, "Go on (Y/N)?"), c.questions) << r.out;
    EXPECT_EQ(!exists(site.db_dir() + "/AC.DB"), c.tables);
    EXPECT_EQ(!exists(site.db_dir() + "/rlog.001"), c.logs);
    EXPECT_EQ(!exists(site.temp_dir() + "/t.tmp"), c.temp);
  }
}

TEST_F(Zyndbdel, ASymbolicLinkInAnEmptiedDirectoryGoesAsALink) {
  TempDir outside;
  const std::string target = outside.file("kept.txt");
  write_file(target, "keep me");
  const std::string target_dir = outside.dir("kept");
  write_file(target_dir + "/inner.txt", "inner");
  // One link to a file and one to a directory: were either followed, kept.txt or inner.txt outside
  // the installation would be lost.
  ASSERT_EQ(::symlink(target.c_str(), (temp() + "/link.txt").c_str()), 0);
  ASSERT_EQ(::symlink(target_dir.c_str(), (temp() + "/linkdir").c_str()), 0);
  fs::create_directory(temp() + "/sub");
  write_file(temp() + "/sub/deep.txt", "deep");
  const ToolRun r = run({"-BNNJNN"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_FALSE(exists(temp() + "/link.txt"));
  EXPECT_FALSE(exists(temp() + "/linkdir"));
  EXPECT_FALSE(exists(temp() + "/t.tmp"));
  EXPECT_EQ(read_file(target), "keep me");
  EXPECT_EQ(read_file(target_dir + "/inner.txt"), "inner");
  // Sub-directories and what they hold stay.
  EXPECT_EQ(read_file(temp() + "/sub/deep.txt"), "deep");
  EXPECT_TRUE(tables_there());
}

// The line end given as input answers the "press <ENTER>" prompt. In {"-F", "-Q"} a valid deletion
// option comes before the bad one, so the files left in place show that no option takes effect
// until the whole line has been accepted. "/?" asks for the same text and therefore gets no error
// line.
TEST_F(Zyndbdel, BadArgumentsShowTheInformationTextAndDeleteNothing) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"plain"}, {"-X"}, {"-F", "-Q"}, {"/?"}}) {
    const ToolRun r = run(args, "\n");
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("zyndbdel deletes the database"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("press <ENTER>"), std::string::npos) << r.out;
    if (args.back() != "/?") {
      EXPECT_NE(r.out.find("E: Invalid parameter " + args.back()), std::string::npos) << r.out;
    }
    EXPECT_TRUE(tables_there() && files_there());
  }
  // This comes after the loop because lowering the privilege changes the installation that the
  // loop's runs use.
  tools::set_privilege(site_, "U");
  const ToolRun r = run({"-F"});
  EXPECT_EQ(r.code, 89) << r.out << r.err;
  EXPECT_TRUE(tables_there() && files_there());
}

}  // namespace
}  // namespace zyn::test
