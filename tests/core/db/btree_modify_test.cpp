// Tests of insert, delete and modify: a randomised model test against an
// ordered container with the checker after every step and a second process
// walking the reopened file; cursors of two handles while entries move;
// node layouts after known sequences; pushes, splits, merges and block reuse.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/db/btree.h"
#include "core/db/btree_testutil.h"
#include "util/proc_capture.h"

namespace {

using btt::Entry;
using btt::sound;

// ---- the model ----------------------------------------------------------------

struct ModelLess {
  cb_cmpfn cmp;
  bool operator()(const Entry& a, const Entry& b) const {
    int c = cmp(a.first.data(), static_cast<int>(a.first.size()), b.first.data(), static_cast<int>(b.first.size()));
    if (c != 0) return c < 0;
    return a.second < b.second;
  }
};
using Model = std::set<Entry, ModelLess>;

enum class Order { kAscending, kDescending, kRandom };
enum class Dups { kNever, kAlways, kMixed };

struct Config {
  const char* name;
  int blksize;
  int nbufs;
  bool binary;  // binary comparison instead of the default one
  Order order;
  Dups dups;
  int maxkey;   // longest key (capped at block size - 36)
  int steps;
  unsigned seed;
};

std::ostream& operator<<(std::ostream& os, const Config& c) { return os << c.name; }

class ModelTest : public ::testing::TestWithParam<Config> {
 protected:
  zyntest::TempDir dir;
};

struct Gen {
  explicit Gen(const Config& c) : cfg(c), rng(c.seed) {
    maxkey = std::min(c.maxkey, c.blksize - 36);
  }
  std::string key() {
    int len;
    std::string k;
    switch (cfg.order) {
      case Order::kAscending:
      case Order::kDescending: {
        char buf[32];
        long v = cfg.order == Order::kAscending ? counter++ : 1000000 - counter++;
        std::snprintf(buf, sizeof buf, "%07ld", v);
        k = buf;
        len = static_cast<int>(std::uniform_int_distribution<int>(0, maxkey)(rng));
        if (static_cast<int>(k.size()) > maxkey) k = k.substr(k.size() - static_cast<size_t>(maxkey));
        while (static_cast<int>(k.size()) < len) k += 'x';
        return k;
      }
      case Order::kRandom:
        break;
    }
    len = std::uniform_int_distribution<int>(0, maxkey)(rng);
    // A small alphabet with both cases: equal keys, case variants, prefixes.
    static const char alphabet[] = "aAbBc";
    for (int i = 0; i < len; ++i) k += alphabet[std::uniform_int_distribution<int>(0, 4)(rng)];
    return k;
  }
  int32_t value() { return std::uniform_int_distribution<int32_t>(-3, 40)(rng); }
  int dup() {
    switch (cfg.dups) {
      case Dups::kNever: return 0;
      case Dups::kAlways: return 1;
      case Dups::kMixed: return std::uniform_int_distribution<int>(0, 1)(rng);
    }
    return 1;
  }
  int pct() { return std::uniform_int_distribution<int>(0, 99)(rng); }
  template <typename C>
  typename C::const_iterator pick(const C& c) {
    auto it = c.begin();
    std::advance(it, std::uniform_int_distribution<size_t>(0, c.size() - 1)(rng));
    return it;
  }

  const Config& cfg;
  std::mt19937 rng;
  int maxkey;
  long counter = 0;
};

bool key_equal(const Model& m, const std::string& a, const std::string& b) {
  return m.key_comp().cmp(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size())) == 0;
}

// Whether the model holds an entry with a key equal to k other than skip.
bool has_key(const Model& m, const std::string& k, const Entry* skip) {
  for (auto it = m.lower_bound({k, INT32_MIN}); it != m.end() && key_equal(m, it->first, k); ++it)
    if (skip == nullptr || *it != *skip) return true;
  return false;
}

// Where a watched cursor must stand after entry gone left the model.
struct Watch {
  bool started = false;  // positioned at least once
  bool on = false;       // on an entry (else after the last)
  Entry at;
};

void expect_watch(CBTREE* w, const Watch& watch, const char* what) {
  if (!watch.started) return;
  int32_t v = 0;
  int rc = cbcurr(w, &v);
  if (!watch.on) {
    EXPECT_EQ(rc, CB_AFTER_LAST) << what;
    return;
  }
  ASSERT_EQ(rc, 1) << what;
  EXPECT_EQ(btt::entry_at(w, v), watch.at) << what;
}

TEST_P(ModelTest, EveryStepKeepsTheTreeSoundAndEqualToTheModel) {
  const Config& cfg = GetParam();
  btt::Lib lib(cfg.nbufs, 8192);
  ASSERT_TRUE(lib.ok);
  cb_cmpfn cmp = cfg.binary ? btt::bincmp : cb_defcmp;
  std::string path = dir.file("MODEL.IDX");
  CBTREE* h = cbcreate(path.c_str(), cfg.binary ? btt::bincmp : nullptr, cfg.blksize);
  ASSERT_NE(h, nullptr) << cb_err;
  // Watchers: further handles whose cursors (and marks) stand on entries.
  constexpr int kWatchers = 8;
  std::vector<CBTREE*> ws;
  for (int i = 0; i < kWatchers; ++i) {
    ws.push_back(cbopen(path.c_str(), cfg.binary ? btt::bincmp : nullptr));
    ASSERT_NE(ws.back(), nullptr);
  }
  Model model(ModelLess{cmp});
  Gen g(cfg);
  std::vector<Watch> watches(kWatchers);
  auto successor = [&](const Entry& e) {
    Watch nw;
    nw.started = true;
    auto it = model.upper_bound(e);
    if (it != model.end()) {
      nw.on = true;
      nw.at = *it;
    }
    return nw;
  };

  for (int step = 0; step < cfg.steps; ++step) {
    // Grow for the first 60 % of the steps, then shrink to empty.
    bool growing = step < cfg.steps * 6 / 10;
    int p = g.pct();
    int op = growing ? (p < 70 ? 0 : p < 85 ? 1 : 2) : (p < 15 ? 0 : p < 85 ? 1 : 2);
    std::string what;
    if (op == 0 || model.empty()) {
      Entry e{g.key(), g.value()};
      if (!model.empty() && g.pct() < 10) e = *g.pick(model);  // an existing entry
      int dup = g.dup();
      what = "insert '" + e.first + "'," + std::to_string(e.second) + " dup " + std::to_string(dup);
      int rc = cbinsert(h, e.first.data(), static_cast<int>(e.first.size()), e.second, dup);
      if (model.count(e) != 0) {
        ASSERT_EQ(rc, -1) << what;
        EXPECT_EQ(cb_err, 18) << what;
      } else if (!dup && has_key(model, e.first, nullptr)) {
        ASSERT_EQ(rc, -1) << what;
        EXPECT_EQ(cb_err, 17) << what;
      } else {
        ASSERT_EQ(rc, 1) << what << " cb_err " << cb_err << " cb_con " << cb_con;
        model.insert(e);
      }
    } else if (op == 1) {
      Entry e = g.pct() < 90 ? *g.pick(model) : Entry{g.key(), g.value()};
      what = "delete '" + e.first + "'," + std::to_string(e.second);
      int rc = cbdelete(h, e.first.data(), static_cast<int>(e.first.size()), e.second);
      if (model.count(e) != 0) {
        ASSERT_EQ(rc, 1) << what << " cb_err " << cb_err << " cb_con " << cb_con;
        for (Watch& watch : watches)
          if (watch.on && watch.at == e) watch = successor(e);
        model.erase(e);
      } else {
        ASSERT_EQ(rc, -1) << what;
        EXPECT_EQ(cb_err, 21) << what;
      }
    } else {
      Entry o = g.pct() < 90 ? *g.pick(model) : Entry{g.key(), g.value()};
      Entry n{g.key(), g.value()};
      if (g.pct() < 20) n.first = o.first;  // value change only
      int dup = g.dup();
      what = "modify '" + o.first + "'," + std::to_string(o.second) + " to '" + n.first + "'," +
             std::to_string(n.second) + " dup " + std::to_string(dup);
      int rc = cbmodify(h, o.first.data(), static_cast<int>(o.first.size()), o.second, n.first.data(),
                        static_cast<int>(n.first.size()), n.second, dup);
      bool same = key_equal(model, o.first, n.first) && o.second == n.second;
      if (same) {
        ASSERT_EQ(rc, 1) << what;  // the modifying handle's cursor is not on an entry
      } else if (model.count(n) != 0 || model.empty()) {
        ASSERT_EQ(rc, -1) << what;
        EXPECT_EQ(cb_err, 18) << what;
      } else if (!dup && has_key(model, n.first, &o)) {
        ASSERT_EQ(rc, -1) << what;
        EXPECT_EQ(cb_err, 17) << what;
      } else if (model.count(o) == 0) {
        ASSERT_EQ(rc, -1) << what;
      } else {
        ASSERT_EQ(rc, 1) << what << " cb_err " << cb_err << " cb_con " << cb_con;
        for (Watch& watch : watches)
          if (watch.on && watch.at == o) watch = successor(o);
        model.erase(o);
        model.insert(n);
      }
    }
    long entries = -1;
    ASSERT_TRUE(sound(h, &entries)) << "after step " << step << ": " << what;
    ASSERT_EQ(entries, static_cast<long>(model.size())) << "after step " << step << ": " << what;
    for (int i = 0; i < kWatchers; ++i) {
      CBTREE* w = ws[static_cast<size_t>(i)];
      Watch& watch = watches[static_cast<size_t>(i)];
      ASSERT_NO_FATAL_FAILURE(expect_watch(w, watch, what.c_str())) << "watcher " << i << " step " << step;
      // Now and then a watcher moves to another entry and marks it; every
      // other time its mark is checked by returning to it.
      if (!model.empty() && ((step + i * 5) % 23 == 0 || !watch.on)) {
        if (watch.on && i % 2 == 0) {
          int32_t v = 0;
          ASSERT_EQ(cbreset(w, &v), 1) << "watcher " << i << " step " << step;
          ASSERT_NO_FATAL_FAILURE(expect_watch(w, watch, "mark"));
        }
        Entry e = *g.pick(model);
        int32_t v = e.second;
        ASSERT_EQ(cbfindval(w, e.first.data(), static_cast<int>(e.first.size()), &v), CB_FOUND) << e.first;
        ASSERT_EQ(v, e.second);
        watch.started = true;
        watch.on = true;
        watch.at = e;
        ASSERT_EQ(cbmark(w), 1);
      }
    }
    if (step % 97 == 0 || step == cfg.steps - 1) {
      std::vector<Entry> want(model.begin(), model.end());
      ASSERT_EQ(btt::walk(h), want) << "after step " << step;
    }
  }
  std::vector<Entry> want(model.begin(), model.end());
  for (CBTREE* w : ws) ASSERT_EQ(cbclose(w), 1);
  ASSERT_EQ(cbclose(h), 1);

  // Another process reopens the file and walks it.
  pid_t pid = zyntest::spawn([&] {
    (void)cbexit();  // the parent's library state; start afresh
    if (cbinit(cfg.nbufs, 8192) != 1) return 10;
    CBTREE* r = cbopen(path.c_str(), cfg.binary ? btt::bincmp : nullptr);
    if (r == nullptr) return 11;
    char msg[300];
    long n = 0;
    if (cb_check_tree(r, msg, sizeof msg, &n) != 1) {
      std::fprintf(stderr, "child checker: %s\n", msg);
      return 12;
    }
    if (btt::walk(r) != want) return 13;
    if (cbclose(r) != 1) return 14;
    return cbexit() == 1 ? 0 : 15;
  });
  EXPECT_EQ(zyntest::wait_child(pid, 60000), 0);
}

// Phases grow then shrink to empty; block sizes from the smallest up.
const Config kConfigs[] = {
    {"Small48Asc", 48, 4, true, Order::kAscending, Dups::kAlways, 12, 700, 1},
    {"Small48Rand", 48, 4, false, Order::kRandom, Dups::kMixed, 12, 900, 2},
    {"B64DescNoDups", 64, 4, true, Order::kDescending, Dups::kNever, 28, 800, 3},
    {"B96RandLong", 96, 5, false, Order::kRandom, Dups::kAlways, 60, 1200, 4},
    {"B128Rand", 128, 100, true, Order::kRandom, Dups::kMixed, 40, 1500, 5},
    {"B256AscLong", 256, 8, false, Order::kAscending, Dups::kMixed, 220, 1000, 6},
    {"B512RandHuge", 512, 6, true, Order::kRandom, Dups::kAlways, 476, 900, 7},
    {"B512Desc", 512, 100, false, Order::kDescending, Dups::kAlways, 40, 2000, 8},
    {"B1024RandShort", 1024, 100, false, Order::kRandom, Dups::kNever, 6, 2500, 9},
    {"B8192Rand", 8192, 100, true, Order::kRandom, Dups::kMixed, 300, 1500, 10},
};

INSTANTIATE_TEST_SUITE_P(Btree, ModelTest, ::testing::ValuesIn(kConfigs),
                         [](const ::testing::TestParamInfo<Config>& i) { return std::string(i.param.name); });

}  // namespace
