// Helpers of the table-module tests: text fields filled from std::string,
// chains counted and freed, raw column values read with SQL text, the
// running-instance rows a monitor would own, and child processes under a
// given time zone.
#ifndef ZYN_TESTS_CORE_TABLES_ROWS_UTIL_H
#define ZYN_TESTS_CORE_TABLES_ROWS_UTIL_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/db/rpdsql.h"
#include "core/tables/ri.h"
#include "core/tables/tabcols.h"
#include "tests/support/fields.h"

namespace zyn::rowtest {

using zyn::test::put;

// Number of records in a chain, the head included (0 for a failed read).
template <class R>
int chain_length(int rc, const R &head) {
  if (rc != 0) return 0;
  int n = 0;
  for (const R *r = &head; r != nullptr; r = r->next) ++n;
  return n;
}

// Frees the records behind the head (for modules without a free function).
template <class R>
void free_chain(R &head) {
  R *r = head.next;
  while (r != nullptr) {
    R *n = r->next;
    std::free(r);
    r = n;
  }
  head.next = nullptr;
}

// The records of a chain as a vector of copies (next cleared), head first.
template <class R>
std::vector<R> chain(int rc, const R &head) {
  std::vector<R> out;
  if (rc != 0) return out;
  for (const R *r = &head; r != nullptr; r = r->next) {
    out.push_back(*r);
    out.back().next = nullptr;
  }
  return out;
}

// The raw value of an INTEGER column of the row where key_col = key (an
// integer key); -99 when there is no such row.
inline int32_t raw_int(const char *table, const char *col, const char *key_col, int32_t key) {
  const std::string decl =
      std::string("DECLARE RAWINT CURSOR FOR SELECT ") + col + " FROM " + table + " WHERE " + key_col + " = ?";
  int32_t v = -99;
  const int rc = zyn::sql::exec(decl.c_str(), zyn::sql::in(key), zyn::sql::out(v));
  (void)zyn::sql::exec("CLOSE RAWINT");
  return rc == 0 ? v : -99;
}

// The raw text of a CHAR column of the row where key_col = key.
inline std::string raw_text(const char *table, const char *col, const char *key_col, int32_t key) {
  const std::string decl =
      std::string("DECLARE RAWTXT CURSOR FOR SELECT ") + col + " FROM " + table + " WHERE " + key_col + " = ?";
  char v[1100] = {};
  const int rc = zyn::sql::exec(decl.c_str(), zyn::sql::in(key), zyn::sql::out(v));
  (void)zyn::sql::exec("CLOSE RAWTXT");
  return rc == 0 ? std::string(v) : std::string("<no row>");
}

// The value of column c of record rec as text.
inline std::string column_text(const tabcols::Column &c, const void *rec) {
  switch (c.kind) {
    case tabcols::Kind::Text:
    case tabcols::Kind::Date:
    case tabcols::Kind::DateUtc:
      return std::string(c.text(rec), strnlen(c.text(rec), c.size));
    case tabcols::Kind::I32:
    case tabcols::Kind::Time:
      return std::to_string(c.at<int32_t>(rec));
    case tabcols::Kind::I16:
      return std::to_string(c.at<int16_t>(rec));
    case tabcols::Kind::Count:
      return std::to_string(c.at<int64_t>(rec));
  }
  return "?";
}

// The columns of table t in which records a and b differ, one line
// "COL: 'a' != 'b'" each; empty when every column is the same.
inline std::string column_differences(const tabcols::Table &t, const void *a, const void *b) {
  std::string out;
  for (const tabcols::Column &c : t.cols) {
    const std::string x = column_text(c, a), y = column_text(c, b);
    if (x != y) out += std::string(c.name) + ": '" + x + "' != '" + y + "'\n";
  }
  return out;
}

// What a read that missed changed in the caller's record beyond what it
// should: want is the record as the read should leave it (the caller's,
// with the key it was asked for); the columns in which got differs, and
// "next not cleared" when got still links on.  Empty when nothing else
// changed.
template <class R>
std::string miss_changes(const tabcols::Table &t, const R &want, const R &got) {
  std::string out = column_differences(t, &want, &got);
  if (got.next != nullptr) out += "next not cleared\n";
  return out;
}

// A read that misses: read(&rec), with rec linked to itself before, must
// give RPDSQL_NO_ROW and leave rec as want (miss_changes): the caller's
// record with the key it asked for, or the cleared record with the key.
template <class R, class Read>
void expect_miss(const tabcols::Table &t, R &rec, const R &want, Read read) {
  rec.next = &rec;
  EXPECT_EQ(read(&rec), RPDSQL_NO_ROW);
  EXPECT_EQ(miss_changes(t, want, rec), "");
}

// Registers a running-instance row of program type ptype with FLGFLUSH
// bits, on host with process pid, last seen at dtlastused (empty: never): 0,
// or the code of the insert or of the flush-bit update.
inline int add_ri(int32_t zynid, const char *ptype, int32_t bits, const char *host = "host", int32_t pid = 1,
                  const char *dtlastused = "") {
  RIelem r{};
  r.ZYNID = zynid;
  put(r.MNAME, host);
  put(r.PTYPE, ptype);
  r.PID = pid;
  put(r.DTLASTUSED, dtlastused);
  int rc = insRIelem(&r);
  if (rc == 0 && bits != 0) {
    r.FLGFLUSH = bits;
    rc = updRIFlgflush(&r);
  }
  return rc;
}

// FLGFLUSH of a running-instance row (-1 when there is none).
inline int32_t ri_bits(int32_t zynid) {
  RIelem r{};
  return getRIelemByZynid(zynid, &r) == 0 ? r.FLGFLUSH : -1;
}

// Sets the time zone of this process.
inline void set_tz(const char *tz) {
  ::setenv("TZ", tz, 1);
  ::tzset();
}

}  // namespace zyn::rowtest

#endif
