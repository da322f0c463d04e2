// The conformance table of the table access layer: the rules every module
// shares, checked the same way for each.  A module is described by a Case
// (how to create its table, insert, read, list, update and delete a row of
// key k, and where its date column is), and check_module runs every rule on a
// fresh database in the calling process.
#ifndef ZYN_TESTS_CORE_TABLES_TAB_CONFORMANCE_H
#define ZYN_TESTS_CORE_TABLES_TAB_CONFORMANCE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>

#include "core/base/dbcodes.h"
#include "core/db/catalog.h"
#include "core/db/exec.h"
#include "core/tables/rows_util.h"
#include "core/tables/tabcols.h"
#include "util/kox_dattim.h"

namespace zyn::tabtest {

struct Case {
  std::string name;
  std::function<int()> create;
  // Inserts the row of key k; date is the text of the module's date column
  // (ignored by modules without one).
  std::function<int(int k, const std::string &date)> insert;
  // Reads key k: the result, the key as the record holds it afterwards (as
  // text), and whether next is null.
  struct Got {
    int rc;
    std::string key;
    bool next_null;
    std::string date;  // the date column's text (empty for modules without)
  };
  std::function<Got(int k)> get;  // null: no read by key
  // Key k as the record holds it.
  std::function<std::string(int k)> key_text;
  // Reads the list: the result and the number of records (null: the module
  // has no list read).
  std::function<int(int *count)> list;
  std::function<int(int k)> update;  // rewrites row k
  int update_absent;                 // the code of an update of an absent key
  std::function<int(int k)> del;
  int delete_absent = DBI_W_END_FETCH;
  // The stored time value of the date column of row k (null: no date column).
  std::function<int32_t(int k)> stored_date;

  // The module's update of row k and the code of an update of an absent key.
  Case &updating(std::function<int(int k)> u, int absent) {
    update = std::move(u);
    update_absent = absent;
    return *this;
  }
};

// A field of a record as text: a text field as it stands, a number in
// decimal; no field (nullptr) is empty.
template <class R, class F>
std::string field_text(const R &r, F R::*field) {
  if constexpr (std::is_array_v<F>) {
    return std::string(r.*field);
  } else {
    return std::to_string(r.*field);
  }
}
template <class R>
std::string field_text(const R &, std::nullptr_t) {
  return "";
}

// Key k in decimal (the key text of the modules keyed by a number).
inline std::string number_text(int k) { return std::to_string(k); }

// The read by key of a Case: read(k, &r) on a record whose next points at
// itself beforehand (the read must clear it); the key field and the date
// field (nullptr: the module has none) as text.
template <class R, class Read, class Key, class Date = std::nullptr_t>
std::function<Case::Got(int k)> read_by(Read read, Key R::*key, Date date = nullptr) {
  return [read, key, date](int k) {
    R r{};
    r.next = &r;
    const int rc = read(k, &r);
    return Case::Got{rc, field_text(r, key), r.next == nullptr, field_text(r, date)};
  };
}

// A read by a text key as read_by calls it: key_of(k) is the key of row k.
template <class R>
auto by_text(int (*read)(const char *, R *), std::string (*key_of)(int)) {
  return [read, key_of](int k, R *r) { return read(key_of(k).c_str(), r); };
}

// The list read of a Case: read fills the chain from its head, the records
// are counted, and free_list frees them (without one, record by record).
template <class R, class Free>
std::function<int(int *count)> list_of(int (*read)(R *), Free free_list) {
  return [read, free_list](int *count) {
    R h{};
    const int rc = read(&h);
    *count = zyn::rowtest::chain_length(rc, h);
    (void)free_list(&h);
    return rc;
  };
}
template <class R>
std::function<int(int *count)> list_of(int (*read)(R *)) {
  return list_of(read, [](R *h) { zyn::rowtest::free_chain(*h); });
}

// The Case of a module keyed by one column of its declaration t (key_col):
// row(k, date) builds row k (date: the text of the date column, empty
// without one), ins inserts it, get and del take the key of row k (k for a
// numbered key, else the text key_of(k); a null get: no read by key), list
// is the list read (list_of, null: none) and date names the date column
// (null: none).  The update, and the stored date of a module with a text
// key, are the caller's to add.
template <class R, class Key>
Case keyed(const tabcols::Table &t, int (*create)(), std::type_identity_t<R> (*row)(int k, const std::string &date),
           int (*ins)(R *), std::type_identity_t<int (*)(Key, R *)> get, std::function<int(int *count)> list,
           int (*del)(Key),
           const char *key_col, const char *date = nullptr, std::string (*key_of)(int k) = number_text) {
  // The key of row k as get and del take it.
  auto call = [key_of](int k, auto fn) {
    if constexpr (std::is_same_v<Key, const char *>)
      return fn(key_of(k).c_str());
    else
      return fn(static_cast<Key>(k));
  };
  const tabcols::Column &key = t.at(key_col);
  const tabcols::Column *dated = date != nullptr ? &t.at(date) : nullptr;
  Case c;
  c.name = t.name;
  c.create = create;
  c.insert = [row, ins](int k, const std::string &when) {
    R r = row(k, when);
    return ins(&r);
  };
  if (get != nullptr)
    c.get = [call, get, &key, dated](int k) {
      R r{};
      r.next = &r;
      const int rc = call(k, [&](Key v) { return get(v, &r); });
      return Case::Got{rc, zyn::rowtest::column_text(key, &r), r.next == nullptr,
                       dated != nullptr ? zyn::rowtest::column_text(*dated, &r) : ""};
    };
  c.key_text = key_of;
  c.list = std::move(list);
  c.del = [call, del](int k) { return call(k, del); };
  if (date != nullptr && !std::is_same_v<Key, const char *>)
    c.stored_date = [name = t.name, date, key_col](int k) { return zyn::rowtest::raw_int(name, date, key_col, k); };
  return c;
}

// Every shared rule, on an empty database in this process.
inline void check_module(const Case &c) {
  SCOPED_TRACE(c.name);
  ASSERT_EQ(c.create(), 0);
  EXPECT_NE(c.create(), 0) << "a second create of the table must fail";

  int count = -1;
  if (c.list) {
    EXPECT_EQ(c.list(&count), RPDSQL_NO_ROW) << "empty list";
    EXPECT_EQ(count, 0);
  }

  if (c.get) {
    const auto miss = c.get(7);
    EXPECT_EQ(miss.rc, RPDSQL_NO_ROW) << "miss";
    EXPECT_EQ(miss.key, c.key_text(7)) << "the key stays in the record after a miss";
    EXPECT_TRUE(miss.next_null);
  }

  ASSERT_EQ(c.insert(7, ""), 0);
  EXPECT_EQ(c.insert(7, ""), DBI_E_NO_DUP) << "duplicate insert";
  if (c.get) {
    const auto hit = c.get(7);
    EXPECT_EQ(hit.rc, 0);
    EXPECT_EQ(hit.key, c.key_text(7));
    EXPECT_TRUE(hit.next_null);
    if (c.stored_date) {
      EXPECT_EQ(hit.date, "") << "an empty date reads back empty";
      EXPECT_EQ(c.stored_date(7), 0) << "an empty date is stored as 0";
    }
  }

  if (c.stored_date && c.get) {
    const std::string when = "2024/02/29 13:45:10";
    ASSERT_EQ(c.insert(8, when), 0);
    const auto hit = c.get(8);
    EXPECT_EQ(hit.rc, 0);
    EXPECT_EQ(hit.date, when) << "a date text round-trips";
    EXPECT_EQ(c.stored_date(8), 1709214310) << "stored as its time value (TZ=UTC)";
    EXPECT_EQ(c.insert(9, "2024/13/40 99:00:00"), KOX_ERR_DT_INVALID) << "a text that is no date is refused";
    EXPECT_EQ(c.get(9).rc, RPDSQL_NO_ROW) << "and nothing is written";
  } else {
    ASSERT_EQ(c.insert(8, ""), 0);
  }

  if (c.list) {
    count = 0;
    EXPECT_EQ(c.list(&count), 0);
    EXPECT_EQ(count, 2);
  }

  if (c.update) {
    EXPECT_EQ(c.update(7), 0);
    EXPECT_EQ(c.update(42), c.update_absent) << "update of an absent key";
    if (c.get) {
      EXPECT_EQ(c.get(42).rc, RPDSQL_NO_ROW) << "the update of an absent key makes no row";
    }
  }

  EXPECT_EQ(c.del(42), c.delete_absent) << "delete of an absent key";
  EXPECT_EQ(c.del(7), 0);
  if (c.get) {
    EXPECT_EQ(c.get(7).rc, RPDSQL_NO_ROW);
  }
  if (c.list) {
    count = 0;
    EXPECT_EQ(c.list(&count), 0);
    EXPECT_EQ(count, 1);
  }
}

}  // namespace zyn::tabtest

#endif
