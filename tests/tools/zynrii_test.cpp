// zynrii on a temporary installation whose index files were all deleted:
// every table answers a keyed SELECT and an ORDER BY again; a table of 21
// key columns ends it with NO_MORE_MEMORY; a held monitor mark and a caller
// without privilege A are refused.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/base/rpxunq.h"
#include "core/db/rpdsql.h"
#include "core/tables/kt.h"
#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/site.h"
#include "tests/tools/job_rows.h"
#include "tests/tools/tool_run.h"

namespace zyn::test {
namespace {

namespace fs = std::filesystem;
using tools::run_tool;
using tools::ToolRun;

// Deletes every index file of the database; how many there were.
int delete_indexes(const Site& site) {
  // Counts files really removed, since fs::remove returns false when nothing was there; the caller
  // compares this number with count_indexes.
  int n = 0;
  for (const auto& e : fs::directory_iterator(site.db_dir()))
    if (e.path().extension() == ".IDX") n += fs::remove(e.path()) ? 1 : 0;
  return n;
}

// The index files of the database.
int count_indexes(const Site& site) {
  int n = 0;
  for (const auto& e : fs::directory_iterator(site.db_dir())) n += e.path().extension() == ".IDX" ? 1 : 0;
  return n;
}

// For every table of the catalogue: a SELECT by its first key column and a
// SELECT ordered by it, as "T:rc,rc;" (0 a row, 24200000 none).
std::string query_every_table() {
  // The names are collected and cursor T closed before the per-table statements start, so the
  // catalogue cursor is not open while they run.
  std::vector<std::string> tables;
  char name[19] = "";
  // DECLARE with an output variable also delivers the first row: the loop stores name before its
  // first FETCH. An empty catalogue leaves rc non-zero and the loop is skipped.
  int rc = zyn::sql::exec("DECLARE T CURSOR FOR SELECT TNAME FROM SYSTEM.SYSCATLG WHERE CREATOR = ?",
                          zyn::sql::in(std::string("ZYN")), zyn::sql::out(name));
  while (rc == 0) {
    tables.emplace_back(name);
    rc = zyn::sql::exec("FETCH T", zyn::sql::out(name));
  }
  (void)zyn::sql::exec("CLOSE T");
  std::string out;
  for (const std::string& t : tables) {
    // Starts empty, so a table without a PRIMKEY column is recognised by the empty string below.
    // One row is enough, hence the CLOSE right after the DECLARE.
    char key[19] = "";
    (void)zyn::sql::exec(
        "DECLARE K CURSOR FOR SELECT CNAME FROM SYSTEM.SYSCOLS WHERE CREATOR = ? AND TNAME = ? AND PRIMKEY <> 0",
        zyn::sql::in(std::string("ZYN"), t), zyn::sql::out(key));
    (void)zyn::sql::exec("CLOSE K");
    if (key[0] == '\0') continue;  // a table without a key (a counter)
    char value[300] = "";
    int32_t number = 0;
    const std::string keyed_text = std::string("DECLARE S CURSOR FOR SELECT ") + key + " FROM " + t + " WHERE " + key + " = ?";
    const std::string ordered_text = std::string("DECLARE O CURSOR FOR SELECT ") + key + " FROM " + t + " ORDER BY " + key;
    // The first try binds the key as the text "0" and reads it back as text. A numeric column
    // answers with some other code than 0 or 24200000, which leads to the second try.
    int keyed = zyn::sql::exec(keyed_text.c_str(), zyn::sql::in(std::string("0")), zyn::sql::out(value));
    (void)zyn::sql::exec("CLOSE S");
    int ordered = zyn::sql::exec(ordered_text.c_str(), zyn::sql::in(), zyn::sql::out(value));
    (void)zyn::sql::exec("CLOSE O");
    // Both results are replaced, so the codes of the failed text try do not reach the output. KT
    // goes this way: its CN is a number, and 10 is a stored key.
    if (keyed != 0 && keyed != 24200000) {  // a numeric key
      keyed = zyn::sql::exec(keyed_text.c_str(), zyn::sql::in(int32_t{10}), zyn::sql::out(number));
      (void)zyn::sql::exec("CLOSE S");
      ordered = zyn::sql::exec(ordered_text.c_str(), zyn::sql::in(), zyn::sql::out(number));
      (void)zyn::sql::exec("CLOSE O");
    }
    // Found and not found both become 0, because either one shows that the statement ran; another
    // code stays visible. A working KT gives "KT:0,0;".
    out += t + ":" + std::to_string(keyed == 24200000 ? 0 : keyed) + "," +
           std::to_string(ordered == 24200000 ? 0 : ordered) + ";";
  }
  return out;
}

TEST(Zynrii, RebuildsEveryIndexAfterAllIndexFilesWereDeleted) {
  Site site("ALPHA");
  site.in_db([] {
    // Stored out of key order, so the rebuilt index has to serve rows that did not arrive sorted.
    for (int32_t cn : {30, 10, 20}) tools::put_kt(cn, "SE");
  });
  const std::string before = site.read(query_every_table);
  ASSERT_NE(before.find("KT:0,0;"), std::string::npos) << before;
  ASSERT_EQ(before.find(",2"), std::string::npos) << before;  // no failing statement
  const int indexes = count_indexes(site);
  // A lower bound on the count keeps the equality checks below from passing on a directory without
  // index files.
  ASSERT_GT(indexes, 30);
  ASSERT_EQ(delete_indexes(site), indexes);

  const ToolRun r = run_tool(site, "zynrii", {});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("I: Table KT:"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("I: Every index file is rebuilt."), std::string::npos) << r.out;
  EXPECT_EQ(count_indexes(site), indexes);
  // The same tables in the same order with the same codes as before the deletion.
  EXPECT_EQ(site.read(query_every_table), before);
  EXPECT_EQ(site.read([] {
    std::string found;
    // 40 was never stored: a miss through the rebuilt index has to be RPDSQL_NO_ROW and not an
    // error.
    for (int32_t cn : {10, 20, 30, 40}) {
      KTelem kt{};
      found += std::to_string(cn) + "=" + std::to_string(getKTelemByCn(cn, &kt)) + ";";
    }
    return found;
  }),
            "10=0;20=0;30=0;40=" + std::to_string(RPDSQL_NO_ROW) + ";");
}

TEST(Zynrii, TwentyKeyColumnsAreRebuiltAndTwentyOneEndIt) {
  // Both sides of the limit, each in a fresh installation, so that WIDE can be created twice.
  for (int n : {20, 21}) {
    Site site("ALPHA");
    site.in_db([n] {
      std::string cols, keys;
      // For n = 2 this gives cols "C1 CHAR(2) NOT NULL, C2 CHAR(2) NOT NULL" and keys "C1, C2", so
      // the index spans the whole table.
      for (int i = 1; i <= n; ++i) {
        cols += (i > 1 ? ", C" : "C") + std::to_string(i) + " CHAR(2) NOT NULL";
        keys += (i > 1 ? ", C" : "C") + std::to_string(i);
      }
      ASSERT_EQ(zyn::sql::exec({"CREATE TABLE WIDE (", cols.c_str(), ")"}), 0);
      ASSERT_EQ(zyn::sql::exec({"CREATE UNIQUE INDEX WIDEK ON WIDE (", keys.c_str(), ")"}), 0);
    });
    (void)delete_indexes(site);
    const ToolRun r = run_tool(site, "zynrii", {});
    SCOPED_TRACE(n);
    if (n == 20) {
      EXPECT_EQ(r.code, 0) << r.out << r.err;
      // The last column being named shows that the key was not cut off at a lower number.
      EXPECT_NE(r.out.find("key column C20"), std::string::npos) << r.out;
    } else {
      EXPECT_EQ(r.code, 99) << r.out << r.err;
      EXPECT_NE(r.out.find("E: The table has more key columns"), std::string::npos) << r.out;
      // The closing message must be absent, or a run that ended early would look complete.
      EXPECT_EQ(r.out.find("Every index file is rebuilt"), std::string::npos) << r.out;
    }
  }
}

TEST(Zynrii, IsRefusedWhileAMarkIsHeldAndForACallerWithoutA) {
  Site site("ALPHA");
  {
    // ready carries the child's answer to the test; stop keeps the child alive, and with it the
    // mark, until the test closes its write end.
    int ready[2], stop[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(stop), 0);
    const std::string env = site.env_file();
    const pid_t holder = spawn([&] {
      ::close(ready[0]);
      ::close(stop[1]);
      ::setenv("ZYNENV", env.c_str(), 1);
      const char ok = rpxunq(RPXUNQ_TAKE, "MONITOR") == 0 ? 'y' : 'n';
      (void)!::write(ready[1], &ok, 1);
      // Blocks until the test closes stop[1] and read sees the end of the pipe. The child closed
      // its own copy of that end above; otherwise this read would never return.
      char c;
      (void)!::read(stop[0], &c, 1);
      return 0;
    });
    ::close(ready[1]);
    ::close(stop[0]);
    // Preset to 'n', so a child that dies before writing fails the assertion instead of leaving c
    // undefined.
    char c = 'n';
    EXPECT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(c, 'y');
    const ToolRun r = run_tool(site, "zynrii", {});
    ::close(stop[1]);
    // The holder has to be gone before the privilege check below, which expects 89 and not the 99
    // of a held mark.
    EXPECT_EQ(wait_child(holder, 10000), 0);
    EXPECT_EQ(r.code, 99) << r.out << r.err;
    EXPECT_NE(r.out.find("E: The mark MONITOR of this installation is held"), std::string::npos) << r.out;
    // The refusal comes before any table is touched.
    EXPECT_EQ(r.out.find("Rebuilding"), std::string::npos) << r.out;
  }
  tools::set_privilege(site, "U");
  const ToolRun r = run_tool(site, "zynrii", {});
  EXPECT_EQ(r.code, 89) << r.out << r.err;
  // The caller still lacks A, yet the answer is 99 with the usage text: the arguments are judged
  // before the privilege.
  const ToolRun bad = run_tool(site, "zynrii", {"-x"});
  EXPECT_EQ(bad.code, 99) << bad.out;
  EXPECT_NE(bad.out.find("E: usage:"), std::string::npos) << bad.out;
}

}  // namespace
}  // namespace zyn::test
