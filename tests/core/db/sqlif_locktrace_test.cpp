// Tests of the lock-order trace on a real database: the edges a transaction
// gives in the order it first locks its tables, the brackets that name them
// (owner and innermost), the edges of an open scan outside a transaction,
// none for single statements or while the trace is off, the trace file that
// the environment names (lines of two processes, read back whole), and the
// line format with the lines it refuses.
#include "core/db/sqlif_locktrace.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "core/db/rpdsql.h"
#include "core/db/sql_fixture.h"
#include "core/db/txguard.h"

namespace {

using namespace zyn::sqltest;  // the SQL tests' fixture and the shared test support
using zyn::sql::TxGuard;
using zyn::sqlif::LockEdge;

// Tables A, B and C, each with a primary key N.
void make_tables() {
  for (const char *t : {"A", "B", "C"}) {
    const std::string create = std::string("CREATE TABLE ") + t + " (N INTEGER NOT NULL)";
    const std::string index = std::string("CREATE UNIQUE INDEX PRIM_") + t + " ON " + t + " (N)";
    ASSERT_EQ(rpdsql(create.c_str(), nullptr), 0);
    ASSERT_EQ(rpdsql(index.c_str(), nullptr), 0);
  }
}

int put(const char *table, int32_t n) {
  const std::string text = std::string("INSERT INTO ") + table + " (N) VALUES(?)";
  return rpdsql(text.c_str(), nullptr, lpdbi_int(&n), nullptr);
}

std::vector<std::string> pairs(const std::vector<LockEdge> &edges) {
  std::vector<std::string> out;
  for (const LockEdge &e : edges) out.push_back(e.held + ">" + e.taken + (e.in_txn ? "" : " scan"));
  return out;
}

TEST_F(SqlTest, TransactionGivesAnEdgeFromEveryHeldTableInFirstTouchOrder) {
  in_child([] {
    make_tables();
    zyn::sqlif::lock_trace_capture(true);
    {
      TxGuard tx;
      ASSERT_EQ(put("B", 1), 0);
      ASSERT_EQ(put("A", 1), 0);
      ASSERT_EQ(put("B", 2), 0);  // held already: no new lock
      ASSERT_EQ(put("C", 1), 0);
      ASSERT_EQ(tx.commit(), 0);
    }
    ASSERT_EQ(put("A", 2), 0);  // a single statement holds nothing before it
    const std::vector<LockEdge> edges = zyn::sqlif::lock_trace_take();
    std::vector<std::string> got = pairs(edges);
    // C is locked while B and A are held; the order among held tables is
    // the engine's, so it is sorted here.
    ASSERT_EQ(got.size(), 3u);
    std::sort(got.begin() + 1, got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"B>A", "A>C", "B>C"}));
    for (const LockEdge &e : edges) {
      EXPECT_NE(e.owner.find("sqlif_locktrace_test.cpp:"), std::string::npos) << e.owner;
      EXPECT_EQ(e.owner, e.inner);
    }
    EXPECT_TRUE(zyn::sqlif::lock_trace_take().empty());  // taken once
  });
}

int inner_insert(const char *table) {
  TxGuard joined;  // opened inside the caller's transaction
  if (const int rc = put(table, 7); rc != 0) return rc;
  return joined.commit();
}

TEST_F(SqlTest, EdgeNamesTheOwningAndTheInnermostBracket) {
  in_child([] {
    make_tables();
    zyn::sqlif::lock_trace_capture(true);
    {
      TxGuard tx;
      ASSERT_EQ(put("A", 1), 0);
      ASSERT_EQ(inner_insert("C"), 0);
      ASSERT_EQ(put("B", 1), 0);
      ASSERT_EQ(tx.commit(), 0);
    }
    const std::vector<LockEdge> edges = zyn::sqlif::lock_trace_take();
    ASSERT_EQ(edges.size(), 3u);
    EXPECT_EQ(edges[0].held + ">" + edges[0].taken, "A>C");
    EXPECT_NE(edges[0].inner.find("inner_insert"), std::string::npos) << edges[0].inner;
    EXPECT_NE(edges[0].owner, edges[0].inner);
    for (size_t i = 1; i < edges.size(); ++i) {
      EXPECT_EQ(edges[i].taken, "B");
      EXPECT_EQ(edges[i].inner, edges[0].owner);  // the inner bracket has ended
    }
  });
}

TEST_F(SqlTest, OpenScanOutsideATransactionHoldsItsTable) {
  in_child([] {
    make_tables();
    ASSERT_EQ(put("A", 1), 0);
    ASSERT_EQ(put("A", 2), 0);
    zyn::sqlif::lock_trace_capture(true);
    int32_t n = 0;
    ASSERT_EQ(rpdsql("DECLARE S CURSOR FOR SELECT N FROM A ORDER BY N", nullptr, nullptr, lpdbi_int(&n), nullptr), 0);
    ASSERT_EQ(put("B", n), 0);
    ASSERT_EQ(rpdsql("CLOSE S", nullptr), 0);
    ASSERT_EQ(put("C", 1), 0);  // A is free again
    const std::vector<LockEdge> edges = zyn::sqlif::lock_trace_take();
    EXPECT_EQ(pairs(edges), (std::vector<std::string>{"A>B scan"}));
    ASSERT_EQ(edges.size(), 1u);
    EXPECT_TRUE(edges[0].owner.empty());
  });
}

// Two tables in one transaction, b after a.
void two_in_one(const char *a, const char *b, int32_t n) {
  TxGuard tx;
  ASSERT_EQ(put(a, n), 0);
  ASSERT_EQ(put(b, n), 0);
  ASSERT_EQ(tx.commit(), 0);
}

TEST_F(SqlTest, CaptureEndedKeepsAndRecordsNothing) {
  in_child([] {
    ::unsetenv("ZYNTRACELOCK");  // no trace file: only the capture turns the trace on
    make_tables();
    EXPECT_FALSE(zyn::sqlif::lock_trace_on());
    zyn::sqlif::lock_trace_capture(true);
    EXPECT_TRUE(zyn::sqlif::lock_trace_on());
    two_in_one("A", "B", 1);
    zyn::sqlif::lock_trace_capture(false);  // forgets A>B
    EXPECT_FALSE(zyn::sqlif::lock_trace_on());
    two_in_one("A", "C", 2);
    zyn::sqlif::lock_trace_capture(true);
    EXPECT_TRUE(zyn::sqlif::lock_trace_take().empty());
    two_in_one("C", "B", 3);
    EXPECT_EQ(pairs(zyn::sqlif::lock_trace_take()), (std::vector<std::string>{"C>B"}));
  });
}

TEST_F(SqlTest, EnvironmentNamesTheFileThatEveryProcessAppendsTo) {
  const std::string file = tmp_.file("locks.txt");
  in_child([] { make_tables(); });
  // Two processes one after the other, each with the variable set before
  // its first statement.
  for (const char *first : {"A", "B"}) {
    in_child([file, first] {
      ::setenv("ZYNTRACELOCK", file.c_str(), 1);
      EXPECT_TRUE(zyn::sqlif::lock_trace_on());
      two_in_one(first, "C", first[0]);
    });
  }
  std::ifstream in(file);
  std::vector<std::string> got;
  std::vector<long> pids;
  for (std::string line; std::getline(in, line);) {
    long pid = 0;
    std::string program;
    LockEdge e;
    ASSERT_TRUE(zyn::sqlif::lock_trace_parse(line, &pid, &program, &e)) << line;
    EXPECT_FALSE(program.empty());
    EXPECT_TRUE(e.in_txn);
    EXPECT_NE(e.owner.find("two_in_one"), std::string::npos) << e.owner;
    got.push_back(e.held + ">" + e.taken);
    pids.push_back(pid);
  }
  // Each process reads the catalogue for C, the first time it locks C,
  // while it holds its first table.
  EXPECT_EQ(got, (std::vector<std::string>{"A>SYSCATLG", "A>SYSCOLS", "A>C", "B>SYSCATLG", "B>SYSCOLS", "B>C"}));
  ASSERT_EQ(pids.size(), 6u);
  EXPECT_EQ(pids[0], pids[2]);
  EXPECT_NE(pids[2], pids[3]);
}

struct LineCase {
  const char *name;
  const char *line;
};

class LockTraceLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(LockTraceLine, IsRefused) { EXPECT_FALSE(zyn::sqlif::lock_trace_parse(GetParam().line, nullptr, nullptr, nullptr)); }

INSTANTIATE_TEST_SUITE_P(Bad, LockTraceLine,
                         ::testing::Values(LineCase{"Empty", ""}, LineCase{"TooFewFields", "12\tzynmon\tKT\tSK\ttx\t"},
                                           LineCase{"TooManyFields", "12\tzynmon\tKT\tSK\ttx\ta\tb\tstack\tc"},
                                           LineCase{"PidNotANumber", "x1\tzynmon\tKT\tSK\ttx\ta\tb"},
                                           LineCase{"NoHeldTable", "12\tzynmon\t\tSK\ttx\ta\tb"},
                                           LineCase{"UnknownKind", "12\tzynmon\tKT\tSK\tlock\ta\tb"}),
                         [](const ::testing::TestParamInfo<LineCase> &i) { return std::string(i.param.name); });

TEST(LockTraceLineFormat, LineReadsBackAsWritten) {
  LockEdge e;
  e.held = "KT";
  e.taken = "SK";
  e.in_txn = true;
  e.owner = "mon/monsend.cpp:215 make_sk";
  e.inner = "tables/ri.cpp:115 zyn::tab::touch";
  const std::string line = zyn::sqlif::lock_trace_line(4711, "zynmon", e);
  EXPECT_EQ(line.back(), '\n');
  long pid = 0;
  std::string program;
  LockEdge back;
  ASSERT_TRUE(zyn::sqlif::lock_trace_parse(line, &pid, &program, &back));
  EXPECT_EQ(pid, 4711);
  EXPECT_EQ(program, "zynmon");
  EXPECT_EQ(back.held, e.held);
  EXPECT_EQ(back.taken, e.taken);
  EXPECT_TRUE(back.in_txn);
  EXPECT_EQ(back.owner, e.owner);
  EXPECT_EQ(back.inner, e.inner);
  // A line with the call stack reads the same.
  std::string stacked = line;
  stacked.insert(stacked.size() - 1, "\t/bin/zynmon+0x1f2e");
  LockEdge again;
  ASSERT_TRUE(zyn::sqlif::lock_trace_parse(stacked, nullptr, nullptr, &again));
  EXPECT_EQ(again.inner, e.inner);
}

}  // namespace
