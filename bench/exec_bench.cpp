// Benchmarks of the statement execution: a get by key (prepared SELECT with
// WHERE K == ?) and an update by key, on tables of 1,000 and 100,000 rows.
// Both go through the PRIMARY index, so the cost per statement grows with the
// depth of the B-tree, not with the number of rows; the get by a non-key
// column shows the cost of a statement that has to walk the table.
//
// Each statement opens and closes its table as it does in a program (the
// table's file lock included).  The tables live in a temporary directory.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/db/catalog.h"
#include "core/db/exec.h"
#include "core/db/isam.h"

namespace {

EXPRNODE node(uint16_t kind, void *l, void *r = nullptr) {
  EXPRNODE n{};
  n.i_kind = kind;
  n.p_left = l;
  n.p_right = r;
  return n;
}

// One database per process with a table per size.
class Bench {
 public:
  static Bench &get() {
    static Bench b;
    return b;
  }
  ~Bench() {
    (void)cat_db_detach();
    (void)isamexit();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  TABDESC *table(long rows) {
    auto it = tables_.find(rows);
    if (it != tables_.end()) return it->second;
    char name[CAT_NAME_LEN + 1];
    std::snprintf(name, sizeof name, "T%ld", rows % 100000000L);
    TABDESC *td = create(name);
    fill(td, rows);
    tables_[rows] = td;
    return td;
  }

 private:
  Bench() {
    const char *base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base != nullptr ? base : "/tmp") + "/execbench.XXXXXX";
    dir_ = mkdtemp(tmpl.data());
    if (isa_create_db(dir_.c_str(), "SYSTEM", nullptr) != 0 || cat_db_attach(dir_.c_str(), "BENCH") != 0 ||
        isaminit(ISAM_DEFAULT_BUFFERS, ISAM_DEFAULT_BLKSIZE) != OK) {
      std::fprintf(stderr, "cannot create the database in %s\n", dir_.c_str());
      std::exit(1);
    }
  }

  static TABDESC *create(const char *name) {
    LPST *cols = nullptr;
    (void)lpstcs(&cols);
    const struct {
      const char *n;
      uint8_t t;
      int16_t w;
    } defs[] = {{"K", COL_INTEGER, 11}, {"NAME", COL_CHAR, 10}, {"V", COL_INTEGER, 11}};
    for (const auto &s : defs) {
      COLDESC c{};
      std::snprintf(c.s_colname, sizeof c.s_colname, "%s", s.n);
      c.c_type = s.t;
      c.i_width = s.w;
      (void)lpstqu(cols, &c, sizeof c);
    }
    TABSPEC ts{};
    std::memcpy(ts.s_tabname, name, strnlen(name, CAT_NAME_LEN));
    LPST *keys = nullptr;
    (void)lpstcs(&keys);
    char k[CAT_NAME_LEN + 1] = "K";
    (void)lpstqu(keys, k, sizeof k);
    if (isa_create_table(name, cols) != 0 || isa_create_index("I", &ts, keys, 1) != 0) std::exit(1);
    void *data = nullptr;
    (void)lphtge(Ep_htb_tabs, name, &data, nullptr);
    return static_cast<TABDESC *>(data);
  }

  // Rows in one transaction, so that the table stays open while loading.
  static void fill(TABDESC *td, long rows) {
    Eflg_transact = 1;
    VALUE k{}, name{}, v{};
    k.i_type = VAL_LONG;
    v.i_type = VAL_LONG;
    name.i_type = VAL_TEXT;
    char text[16];
    name.u.p_text = text;
    EXPRNODE nodes[] = {node(EXPR_VALUE, &k), node(EXPR_VALUE, &name), node(EXPR_VALUE, &v)};
    LPST *cols = nullptr;
    LPST *vals = nullptr;
    (void)lpstcs(&cols);
    (void)lpstcs(&vals);
    for (const char *c : {"K", "NAME", "V"}) {
      char b[CAT_NAME_LEN + 1] = {};
      std::snprintf(b, sizeof b, "%s", c);
      (void)lpstqu(cols, b, sizeof b);
    }
    for (auto &n : nodes) (void)lpstqu(vals, &n, sizeof n);
    std::mt19937 rng(7);
    std::vector<long> order(static_cast<size_t>(rows));
    for (long i = 0; i < rows; ++i) order[static_cast<size_t>(i)] = i;
    std::shuffle(order.begin(), order.end(), rng);
    for (long i : order) {
      k.u.l_long = static_cast<int32_t>(i);
      v.u.l_long = static_cast<int32_t>(i * 7);
      std::snprintf(text, sizeof text, "n%ld", i % 100000);
      if (exec_insert(1, td, cols, vals) != 0) std::exit(1);
    }
    void *data = nullptr;
    if (lphtge(Ep_htb_trans, tab_file(&td->ts), &data, nullptr) == 0)
      (void)release_table(static_cast<TRANSENTRY *>(data)->p_db, 0x11);
    (void)lphtdt(Ep_htb_trans);
    Ep_htb_trans = nullptr;
    Eflg_transact = 0;
    (void)lpstds(cols);
    (void)lpstds(vals);
  }

  std::string dir_;
  std::map<long, TABDESC *> tables_;
};

COLREF colref(TABDESC *td, const char *name) {
  COLREF r{};
  void *data = nullptr;
  (void)lphtge(td->p_htb_cols, name, &data, nullptr);
  r.p_cd = static_cast<COLDESC *>(data);
  std::snprintf(r.s_colname, sizeof r.s_colname, "%s", name);
  return r;
}

// SELECT K, NAME, V FROM T WHERE <col> == ?, prepared once.
void get_by(benchmark::State &state, const char *column) {
  const long rows = state.range(0);
  TABDESC *td = Bench::get().table(rows);
  COLREF where_col = colref(td, column);
  VALUE in{};
  in.i_type = VAL_LONG;
  EXPRNODE lhs = node(EXPR_COLUMN, &where_col);
  EXPRNODE rhs = node(EXPR_PARAM, &in);
  EXPRNODE where = node(EXPR_EQ, &lhs, &rhs);
  STMT st{};
  if (build_stmt(STMT_SELECT, 1, td, nullptr, nullptr, &where, nullptr, &st) != 0) {
    state.SkipWithError("build_stmt");
    return;
  }
  CURSOR cur{};
  cur.p_stmt = &st;
  cur.i_asc = 1;
  auto out = std::make_unique<SQLDA>();
  out->i_cap = SQLDA_MAX;
  std::mt19937 rng(1);
  std::uniform_int_distribution<long> pick(0, rows - 1);
  const bool by_key = std::strcmp(column, "K") == 0;
  for (auto _ : state) {
    const long k = pick(rng);
    in.u.l_long = static_cast<int32_t>(by_key ? k : k * 7);
    if (open_select_scan(&cur) != 0 || fetch_row(&cur, out.get()) != 0) {
      state.SkipWithError("no row");
      break;
    }
    benchmark::DoNotOptimize(out->sqlvar[0].u.l_long);
    (void)close_select_scan(&cur, 0);
  }
  (void)lpstds(st.p_cols);  // the select list build_stmt made
  state.SetItemsProcessed(state.iterations());
}

void BM_GetByKey(benchmark::State &state) { get_by(state, "K"); }
void BM_GetByNonKeyColumn(benchmark::State &state) { get_by(state, "V"); }

// UPDATE T SET V = ? WHERE K == ? through the direct call of the table
// access layer (lists kept by the caller).
void BM_UpdateByKey(benchmark::State &state) {
  const long rows = state.range(0);
  TABDESC *td = Bench::get().table(rows);
  COLREF kcol = colref(td, "K");
  VALUE key{}, val{};
  key.i_type = VAL_LONG;
  val.i_type = VAL_LONG;
  EXPRNODE lhs = node(EXPR_COLUMN, &kcol);
  EXPRNODE rhs = node(EXPR_VALUE, &key);
  EXPRNODE where = node(EXPR_EQ, &lhs, &rhs);
  EXPRNODE setv = node(EXPR_VALUE, &val);
  LPST *cols = nullptr;
  LPST *vals = nullptr;
  (void)lpstcs(&cols);
  (void)lpstcs(&vals);
  char v[CAT_NAME_LEN + 1] = "V";
  (void)lpstqu(cols, v, sizeof v);
  (void)lpstqu(vals, &setv, sizeof setv);
  std::mt19937 rng(2);
  std::uniform_int_distribution<long> pick(0, rows - 1);
  for (auto _ : state) {
    const long k = pick(rng);
    key.u.l_long = static_cast<int32_t>(k);
    val.u.l_long = static_cast<int32_t>(k * 7);  // the same value again: V stays findable
    if (exec_update(1, td, cols, vals, &where) != 0) {
      state.SkipWithError("update failed");
      break;
    }
  }
  (void)lpstds(cols);
  (void)lpstds(vals);
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_GetByKey)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UpdateByKey)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetByNonKeyColumn)->Arg(1000)->Arg(100000)->Unit(benchmark::kMicrosecond)->Iterations(20);

// main: bench_main.cpp.
