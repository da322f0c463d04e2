// Tests of insert, delete and modify: a randomised model test against an
// ordered container with the checker after every step and a second process
// walking the reopened file; cursors of two handles while entries move;
// node layouts after known sequences; pushes, splits, merges and block reuse.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <cstdio>
#include <iterator>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/base/lpdiag.h"
#include "core/db/btree.h"
#include "core/db/btree_int.h"
#include "core/db/btree_testutil.h"
#include "tests/support/child.h"
#include "tests/support/temp_dir.h"
#include "tests/support/trace_file.h"

namespace {

using zyn::btt::Entry;
using zyn::btt::sound;

// ---- the model ----------------------------------------------------------------

struct ModelLess {
  // The set must sort exactly as the tree does, so the comparison function given to the tree is
  // also used here. Keys it calls equal are told apart only by their value, even where their bytes
  // differ. The pointer has to be supplied: a model must be built from ModelLess{cmp}, since a
  // default one would call through a null pointer.
  cb_cmpfn cmp;
  bool operator()(const Entry& a, const Entry& b) const {
    int c = cmp(a.first.data(), static_cast<int>(a.first.size()), b.first.data(), static_cast<int>(b.first.size()));
    if (c != 0) return c < 0;
    return a.second < b.second;
  }
};
using Model = std::set<Entry, ModelLess>;

// The two ordered kinds build keys from a running counter. The random kind draws short strings
// that often collide.
enum class Order { kAscending, kDescending, kRandom };
// Decides the dup argument passed to insert and modify: 0, 1, or a coin toss per call.
enum class Dups { kNever, kAlways, kMixed };

// One row of the parameter table below. Every random decision of a run follows from the row, so a
// failure repeats with the same row and the same standard library.
struct Config {
  // Becomes the last part of the test's name, so it must be unique and hold only letters, digits
  // and underscores.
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

// Lets GoogleTest print the row's name in its messages instead of a dump of the bytes.
std::ostream& operator<<(std::ostream& os, const Config& c) { return os << c.name; }

class ModelTest : public ::testing::TestWithParam<Config> {
 protected:
  zyn::test::TempDir dir;
};

// Source of all random choices of a run. The draws share one generator, so adding, removing or
// reordering a single draw changes everything that follows it in that run. It keeps a reference to
// the Config, which must outlive it.
struct Gen {
  explicit Gen(const Config& c) : cfg(c), rng(c.seed) {
    // The cap leaves 36 bytes of the block free: a block of 48 allows keys of 12 bytes, one of 512
    // allows 476.
    maxkey = std::min(c.maxkey, c.blksize - 36);
  }
  std::string key() {
    int len;
    std::string k;
    switch (cfg.order) {
      case Order::kAscending:
      case Order::kDescending: {
        char buf[32];
        // The counter advances with every key requested, also for calls the tree then refuses, so
        // ordered keys do not repeat within a run.
        long v = cfg.order == Order::kAscending ? counter++ : 1000000 - counter++;
        // Seven digits with leading zeros make text order equal number order: descending keys
        // start with "1000000", then "0999999". The order is settled within these digits, so the
        // padding added below cannot disturb it.
        std::snprintf(buf, sizeof buf, "%07ld", v);
        k = buf;
        len = static_cast<int>(std::uniform_int_distribution<int>(0, maxkey)(rng));
        // If the limit is shorter than the number, the low digits are kept, because they are the
        // ones that change from key to key.
        if (static_cast<int>(k.size()) > maxkey) k = k.substr(k.size() - static_cast<size_t>(maxkey));
        while (static_cast<int>(k.size()) < len) k += 'x';
        return k;
      }
      case Order::kRandom:
        break;
    }
    // Zero is a possible length, so empty keys are inserted, deleted and modified as well.
    len = std::uniform_int_distribution<int>(0, maxkey)(rng);
    // A small alphabet with both cases: equal keys, case variants, prefixes.
    static const char alphabet[] = "aAbBc";
    // Indexes 0 to 4 cover the five letters and leave out the terminating zero of the array.
    for (int i = 0; i < len; ++i) k += alphabet[std::uniform_int_distribution<int>(0, 4)(rng)];
    return k;
  }
  // The range is narrow and includes negative values, so the same key often meets the same value
  // again and the refusal of an existing entry is exercised.
  int32_t value() { return std::uniform_int_distribution<int32_t>(-3, 40)(rng); }
  int dup() {
    switch (cfg.dups) {
      case Dups::kNever: return 0;
      case Dups::kAlways: return 1;
      case Dups::kMixed: return std::uniform_int_distribution<int>(0, 1)(rng);
    }
    return 1;
  }
  // Gives 0 to 99, so a test of the form pct() < 10 holds in ten of a hundred cases.
  int pct() { return std::uniform_int_distribution<int>(0, 99)(rng); }
  // Returns a uniformly chosen element. The container must not be empty: size() - 1 would wrap
  // round to a huge number and the iterator would run past the end.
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

// Asks the model's own comparison function, not string equality, so keys that differ in bytes but
// compare equal count as one key, as they do in the tree.
bool key_equal(const Model& m, const std::string& a, const std::string& b) {
  return m.key_comp().cmp(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size())) == 0;
}

// Whether the model holds an entry with a key equal to k other than skip.
bool has_key(const Model& m, const std::string& k, const Entry* skip) {
  // The smallest possible value makes lower_bound land on the first entry with this key; equal
  // keys stand together, so the loop ends at the first different one. With skip given, a modify
  // can ignore the entry it is about to replace.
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

// Compares one watcher's cursor with the prediction. A watcher that has not been positioned yet is
// not checked. The fatal assertion only leaves this function, so callers wrap it in
// ASSERT_NO_FATAL_FAILURE.
void expect_watch(CBTREE* w, const Watch& watch, const char* what) {
  if (!watch.started) return;
  int32_t v = 0;
  int rc = cbcurr(w, &v);
  if (!watch.on) {
    EXPECT_EQ(rc, CB_AFTER_LAST) << what;
    return;
  }
  ASSERT_EQ(rc, 1) << what;
  EXPECT_EQ(zyn::btt::entry_at(w, v), watch.at) << what;
}

// Each step picks an operation, predicts its result from the model, runs it on the tree and then
// repeats it on the model. After that the checker, the entry count and all watchers are compared,
// so a fault shows up at the step that caused it.
TEST_P(ModelTest, EveryStepKeepsTheTreeSoundAndEqualToTheModel) {
  const Config& cfg = GetParam();
  zyn::btt::Lib lib(cfg.nbufs, 8192);
  ASSERT_TRUE(lib.ok);
  cb_cmpfn cmp = cfg.binary ? zyn::btt::bincmp : cb_defcmp;
  std::string path = dir.file("MODEL.IDX");
  // A null comparison function has to select cb_defcmp in the library, because the model sorts by
  // cb_defcmp in that case.
  CBTREE* h = cbcreate(path.c_str(), cfg.binary ? zyn::btt::bincmp : nullptr, cfg.blksize);
  ASSERT_NE(h, nullptr) << cb_err;
  // Watchers: further handles whose cursors (and marks) stand on entries.
  constexpr int kWatchers = 8;
  std::vector<CBTREE*> ws;
  for (int i = 0; i < kWatchers; ++i) {
    ws.push_back(cbopen(path.c_str(), cfg.binary ? zyn::btt::bincmp : nullptr));
    ASSERT_NE(ws.back(), nullptr);
  }
  Model model(ModelLess{cmp});
  Gen g(cfg);
  std::vector<Watch> watches(kWatchers);
  // Finds the first entry greater than e, whether or not e is still in the model. If there is
  // none, on stays false, which means the cursor must stand after the last entry.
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
    // While growing, 70 of 100 steps insert, 15 delete and 15 modify. While shrinking, 15 insert,
    // 70 delete and 15 modify. An empty model turns any choice into an insert.
    int op = growing ? (p < 70 ? 0 : p < 85 ? 1 : 2) : (p < 15 ? 0 : p < 85 ? 1 : 2);
    std::string what;
    if (op == 0 || model.empty()) {
      Entry e{g.key(), g.value()};
      // One insert in ten repeats a stored entry on purpose, to provoke error 18.
      if (!model.empty() && g.pct() < 10) e = *g.pick(model);  // an existing entry
      int dup = g.dup();
      what = "insert '" + e.first + "'," + std::to_string(e.second) + " dup " + std::to_string(dup);
      int rc = cbinsert(h, e.first.data(), static_cast<int>(e.first.size()), e.second, dup);
      if (model.count(e) != 0) {
        // The order of these cases matters: an entry that exists already also has an equal key,
        // but the tree reports 18 for it even when dup is 0. Error 17 is left for an equal key
        // with another value.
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
        // Reached through the one delete in ten that uses a freshly drawn entry instead of a
        // stored one.
        ASSERT_EQ(rc, -1) << what;
        EXPECT_EQ(cb_err, 21) << what;
      }
    } else {
      Entry o = g.pct() < 90 ? *g.pick(model) : Entry{g.key(), g.value()};
      Entry n{g.key(), g.value()};
      // One modify in five keeps the key, so an entry changes only its value and may have to pass
      // its neighbours with equal keys.
      if (g.pct() < 20) n.first = o.first;  // value change only
      int dup = g.dup();
      what = "modify '" + o.first + "'," + std::to_string(o.second) + " to '" + n.first + "'," +
             std::to_string(n.second) + " dup " + std::to_string(dup);
      int rc = cbmodify(h, o.first.data(), static_cast<int>(o.first.size()), o.second, n.first.data(),
                        static_cast<int>(n.first.size()), n.second, dup);
      // The cases below follow the order in which the tree decides. Modifying an entry to itself
      // succeeds even if it is not stored; next come the refusals caused by the new entry, and
      // only then a missing old entry. So a call with both faults must report 18 or 17.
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
        // Watchers are moved before the new entry joins the model. If the new one sorts directly
        // behind the old one, the cursor must still go to the entry that followed before the
        // change, not to the new entry.
        for (Watch& watch : watches)
          if (watch.on && watch.at == o) watch = successor(o);
        model.erase(o);
        model.insert(n);
      }
    }
    // The count starts at -1, so a checker that left it unset would not match even an empty model.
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
        // The moves are staggered by watcher: number 0 moves at steps 0, 23 and 46, number 1 at 18
        // and 41. Watchers with even numbers first return to their mark. Cursor and mark were set
        // on the same entry and follow the same rules, so one prediction serves both.
        if (watch.on && i % 2 == 0) {
          int32_t v = 0;
          ASSERT_EQ(cbreset(w, &v), 1) << "watcher " << i << " step " << step;
          ASSERT_NO_FATAL_FAILURE(expect_watch(w, watch, "mark"));
        }
        Entry e = *g.pick(model);
        int32_t v = e.second;
        // The value goes in through v and selects one entry among several with an equal key; a
        // look-up by key alone could stop at another of them.
        ASSERT_EQ(cbfindval(w, e.first.data(), static_cast<int>(e.first.size()), &v), CB_FOUND) << e.first;
        ASSERT_EQ(v, e.second);
        watch.started = true;
        watch.on = true;
        watch.at = e;
        ASSERT_EQ(cbmark(w), 1);
      }
    }
    // The complete walk costs time in proportion to the tree, so it is made only every 97 steps
    // and after the last one.
    if (step % 97 == 0 || step == cfg.steps - 1) {
      std::vector<Entry> want(model.begin(), model.end());
      ASSERT_EQ(zyn::btt::walk(h), want) << "after step " << step;
    }
  }
  std::vector<Entry> want(model.begin(), model.end());
  // All handles are closed before the child starts, so that the child sees what reached the file
  // and not what the parent still held in its buffers.
  for (CBTREE* w : ws) ASSERT_EQ(cbclose(w), 1);
  ASSERT_EQ(cbclose(h), 1);

  // Another process reopens the file and walks it.
  pid_t pid = zyn::test::spawn([&] {
    (void)cbexit();  // the parent's library state; start afresh
    // The child reports through its exit code, because a failed assertion there would not reach
    // the parent's test result. Each number names one stage.
    if (cbinit(cfg.nbufs, 8192) != 1) return 10;
    CBTREE* r = cbopen(path.c_str(), cfg.binary ? zyn::btt::bincmp : nullptr);
    if (r == nullptr) return 11;
    char msg[300];
    long n = 0;
    if (cb_check_tree(r, msg, sizeof msg, &n) != 1) {
      std::fprintf(stderr, "child checker: %s\n", msg);
      return 12;
    }
    if (zyn::btt::walk(r) != want) return 13;
    if (cbclose(r) != 1) return 14;
    return cbexit() == 1 ? 0 : 15;
  });
  EXPECT_EQ(zyn::test::wait_child(pid, 60000), 0);
}

// ---- cursors of several handles -----------------------------------------------

std::string numbered(const char* prefix, int i) {
  // The number is not padded, so byte order equals number order only among numbers with the same
  // count of digits, such as 10 to 29 or 100 to 139.
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s%d", prefix, i);
  return buf;
}

// Two handles on one file: h makes the changes, while g mostly watches what they do to its cursor.
// Blocks of 128 bytes hold only a few entries, so a few dozen keys already cause splits.
class Moves : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(lib.ok);
    h = cbcreate(path.c_str(), zyn::btt::bincmp, 128);
    ASSERT_NE(h, nullptr);
    g = cbopen(path.c_str(), zyn::btt::bincmp);
    ASSERT_NE(g, nullptr);
  }
  // Passes dup as 1, so a test may store one key with several values.
  void put(const std::string& k, int32_t v = 0) {
    ASSERT_EQ(cbinsert(h, k.data(), static_cast<int>(k.size()), v, 1), 1) << k;
  }
  void del(const std::string& k, int32_t v = 0) {
    ASSERT_EQ(cbdelete(h, k.data(), static_cast<int>(k.size()), v), 1) << k;
  }
  void on(CBTREE* x, const std::string& k, int32_t v = 0) {
    int32_t w = v;
    ASSERT_EQ(cbfindval(x, k.data(), static_cast<int>(k.size()), &w), CB_FOUND) << k;
  }
  // The entry under x's cursor, or "" with the status.
  std::string at(CBTREE* x, int* status = nullptr) {
    int32_t v = 0;
    int rc = cbcurr(x, &v);
    if (status != nullptr) *status = rc;
    if (rc != 1) return "";
    return zyn::btt::entry_at(x, v).first;
  }
  zyn::test::TempDir dir;
  // Calls dir.file, so dir must stay declared before it: members are initialised in the order of
  // their declaration.
  std::string path = dir.file("M.IDX");
  zyn::btt::Lib lib{4, 8192};
  CBTREE* h = nullptr;
  CBTREE* g = nullptr;
};

TEST_F(Moves, TwoHandlesKeepTheirCursorsOnTheSameEntriesWhileEntriesMove) {
  for (int i = 10; i < 30; ++i) put(numbered("m", i));
  on(g, "m20");
  ASSERT_EQ(cbmark(g), 1);
  on(h, "m25");
  // Splits and pushes below, beside and above the watched entries.
  for (int i = 0; i < 60; ++i) {
    char k[16];
    std::snprintf(k, sizeof k, "a%03d", i);
    put(k);
    // These keys come in falling order, so each one is placed in front of the earlier "z" keys.
    std::snprintf(k, sizeof k, "z%03d", 59 - i);
    put(k);
    // "m20" is a prefix of these keys, so they sort between "m20" and "m21", right behind the
    // entry under g's cursor.
    std::snprintf(k, sizeof k, "m20%02d", i);
    put(k);
    ASSERT_EQ(at(g), "m20") << i;
    ASSERT_EQ(at(h), "m25") << i;
    ASSERT_TRUE(sound(h));
  }
  // Merges while the neighbourhood shrinks.
  for (int i = 0; i < 60; ++i) {
    char k[16];
    std::snprintf(k, sizeof k, "a%03d", i);
    del(k);
    std::snprintf(k, sizeof k, "m20%02d", i);
    del(k);
    ASSERT_EQ(at(g), "m20") << i;
    ASSERT_EQ(at(h), "m25") << i;
    ASSERT_TRUE(sound(h));
  }
  // All keys between "m20" and "m21" are gone again, so one step must lead straight to "m21".
  int32_t v = 0;
  ASSERT_EQ(cbnext(g, &v), 1);
  EXPECT_EQ(at(g), "m21");
  ASSERT_EQ(cbreset(g, &v), 1);
  EXPECT_EQ(at(g), "m20") << "the mark moved with its entry";
}

TEST_F(Moves, DeletingUnderACursorLeavesItOnTheFollowingEntry) {
  for (const char* k : {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"}) put(std::string(k) + "000000000");
  on(g, "c000000000");
  del("c000000000");
  EXPECT_EQ(at(g), "d000000000");
  int32_t v = 0;
  // The last entry of a leaf: the cursor goes to entry 0 of its right neighbour.
  ASSERT_EQ(cbfind(g, "a", 1, &v), CB_NEXT_GREATER);
  // Found by walking, so the test does not depend on how many entries a split leaves in the first
  // leaf.
  std::string last_of_first_leaf;
  {
    int32_t blk = 0;
    int idx = 0;
    ASSERT_EQ(locate_key(g, "a000000000", 10, 0, &blk, &idx), 2);
    int32_t blk2 = blk;
    // g advances until locate_key reports another block. The last key seen in the old block is
    // kept, and g ends on the first entry of the next leaf.
    while (blk2 == blk) {
      ASSERT_EQ(cbnext(g, &v), 1);
      std::string k = at(g);
      ASSERT_EQ(locate_key(g, k.data(), static_cast<int>(k.size()), 0, &blk2, &idx), 2);
      if (blk2 == blk) last_of_first_leaf = k;
    }
  }
  // Empty if the first leaf held a single entry; the rest of the test would then have nothing to
  // delete.
  ASSERT_FALSE(last_of_first_leaf.empty());
  // Must be read before g is put back on the entry to be deleted.
  std::string next = at(g);
  on(g, last_of_first_leaf);
  del(last_of_first_leaf);
  EXPECT_EQ(at(g), next);
  // Deleting the last entry of the last leaf puts the cursor after the last.
  on(g, "j000000000");
  del("j000000000");
  int st = 0;
  EXPECT_EQ(at(g, &st), "");
  EXPECT_EQ(st, CB_AFTER_LAST);
  EXPECT_EQ(cbprev(g, &v), 1);
  EXPECT_EQ(at(g), "i000000000");
  EXPECT_TRUE(sound(h));
}

TEST_F(Moves, ModifyingAnEntryToItselfMovesOnlyTheCallersCursor) {
  for (const char* k : {"A", "B", "C"}) put(k, 1);
  on(h, "B", 1);
  on(g, "B", 1);
  // The call succeeds although dup is 0, since the only equal key is the entry's own. The caller's
  // cursor moves on to "C", as after a real modify, while g stays.
  EXPECT_EQ(cbmodify(h, "B", 1, 1, "B", 1, 1, 0), 1);
  EXPECT_EQ(at(h), "C");
  EXPECT_EQ(at(g), "B");
  int32_t v = 0;
  ASSERT_EQ(cbnext(h, &v), CB_AFTER_LAST);
  EXPECT_EQ(cbmodify(h, "B", 1, 1, "B", 1, 1, 0), 1) << "a cursor off the entries: nothing to do";
  EXPECT_EQ(at(g), "B");
  std::vector<zyn::btt::Entry> want = {{"A", 1}, {"B", 1}, {"C", 1}};
  EXPECT_EQ(zyn::btt::walk(h), want);
}

TEST_F(Moves, ModifyingAnEntryLeavesCursorsOnItOnTheFollowingEntry) {
  for (int i = 0; i < 40; ++i) put(numbered("k", 100 + i));
  on(g, "k120");
  ASSERT_EQ(cbmodify(h, "k120", 4, 0, "a999", 4, 0, 0), 1);  // to another leaf
  EXPECT_EQ(at(g), "k121");
  // "k121x" takes the place directly behind "k121", yet the cursor must pass over it to "k122": it
  // goes to the old successor, not to the replaced entry.
  ASSERT_EQ(cbmodify(h, "k121", 4, 0, "k121x", 5, 3, 0), 1);  // within its leaf
  EXPECT_EQ(at(g), "k122");
  ASSERT_EQ(cbmodify(h, "k122", 4, 0, "k122", 4, 7, 0), 1);  // the value only
  EXPECT_EQ(at(g), "k123");
  EXPECT_TRUE(sound(h));
  int32_t v = 7;
  EXPECT_EQ(cbfindval(h, "k122", 4, &v), CB_FOUND);
}

TEST_F(Moves, ModifyRefusesAnExistingNewEntryAndAnEqualKeyWithoutDuplicates) {
  put("A", 1);
  put("B", 2);
  // Allowing duplicates does not help here: key and value together must remain unique.
  EXPECT_EQ(cbmodify(h, "A", 1, 1, "B", 1, 2, 1), -1);
  EXPECT_EQ(cb_err, 18);
  EXPECT_EQ(cb_con, 21);
  EXPECT_EQ(cbmodify(h, "A", 1, 1, "B", 1, 3, 0), -1);
  EXPECT_EQ(cb_err, 17);
  EXPECT_EQ(cbmodify(h, "A", 1, 1, "A", 1, 5, 0), 1) << "its own old entry is no duplicate";
  // With duplicates allowed, the same kind of change as the one refused above goes through, and
  // "B" then holds the values 2 and 3.
  EXPECT_EQ(cbmodify(h, "A", 1, 5, "B", 1, 3, 1), 1);
  std::vector<zyn::btt::Entry> want = {{"B", 2}, {"B", 3}};
  EXPECT_EQ(zyn::btt::walk(h), want);
}

TEST_F(Moves, ModifyingAMissingEntryFailsWithItsTracesAndLeavesNoBlockPinned) {
  std::string trace = dir.file("diag.log");
  std::string p2 = dir.file("N.IDX");
  // A child process does the work, so redirecting the trace and restarting the library leave the
  // parent's state alone.
  pid_t pid = zyn::test::spawn([&] {
    zyn::test::trace_into(trace);
    (void)cbexit();  // nothing of the parent's is open but the pool
    if (cbinit(4, 8192) != 1) return 10;
    CBTREE* x = cbcreate(p2.c_str(), nullptr, 128);
    for (int i = 0; i < 30; ++i) {
      std::string k = numbered("k", i);
      if (cbinsert(x, k.data(), static_cast<int>(k.size()), i, 0) != 1) return 11;
    }
    // Neither key is stored, so no refusal because of the new entry can come before the failed
    // search for the old one.
    if (cbmodify(x, "zz", 2, 1, "yy", 2, 1, 0) != -1) return 12;
    char msg[200];
    if (cb_check_tree(x, msg, sizeof msg, nullptr) != 1) return 13;  // also: nothing pinned
    return cbexit() == 1 ? 0 : 14;
  });
  ASSERT_EQ(zyn::test::wait_child(pid, 20000), 0);
  std::ifstream in(trace);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  // The texts are matched byte for byte, including their uneven spacing. The length 2 in the
  // second one is that of "zz".
  EXPECT_NE(text.find("cbmodify : locate_key(3) with rc = 3 !"), std::string::npos) << text;
  EXPECT_NE(text.find("cbmodify : locate_key(3) oldkeylen=2"), std::string::npos) << text;
  EXPECT_NE(text.find("cbmodify   locate_key(3) NOTFOUND , block="), std::string::npos) << text;
}

// ---- splits, merges, block reuse ---------------------------------------------------

int32_t w(const std::vector<unsigned char>& b, int i) { return zyn::btt::le32(b.data() + 4 * i); }
// Bytes in use in a node: 20 of header, es for each of the entries counted in word 3, and the key
// area from the offset in word 4 to the block's end. A leaf with two 10-byte keys and es 12 uses
// 20 + 24 + 20 = 64.
int used(const std::vector<unsigned char>& b, int es) { return 20 + w(b, 3) * es + (static_cast<int>(b.size()) - w(b, 4)); }

TEST(Splits, AscendingKeysSplitAFullLeafIntoHalvesAsEvenAsTheLoopAllows) {
  zyn::test::TempDir dir;
  std::string path = dir.file("S.IDX");
  zyn::btt::Lib lib(0, 0);
  CBTREE* h = cbcreate(path.c_str(), zyn::btt::bincmp, 0);
  ASSERT_NE(h, nullptr);
  // 10-byte keys: 22 bytes an entry, 371 fill a leaf of 8192 bytes.
  for (int i = 0; i < 372; ++i) {
    char k[16];
    std::snprintf(k, sizeof k, "key%07d", i);
    ASSERT_EQ(cbinsert(h, k, 10, i, 0), 1);
  }
  // disk_block reads the file itself, so changes still in the buffers must be written first.
  ASSERT_EQ(cbflush(h), 1);
  auto b0 = zyn::btt::disk_block(path, 8192, 0);
  ASSERT_EQ(w(b0, 6), 2) << "one split, one new root";
  // Words 3 and 4 of block 0 give the first and the last leaf; after a single split these are the
  // two halves.
  auto l1 = zyn::btt::disk_block(path, 8192, w(b0, 3));
  auto l2 = zyn::btt::disk_block(path, 8192, w(b0, 4));
  EXPECT_EQ(w(l1, 3) + w(l2, 3), 372);
  EXPECT_LE(used(l1, 12), 8192 - 0);
  EXPECT_LE(used(l2, 12), 8192);
  // The 371 entries take 20 + 371 x 22 = 8182 bytes, so the 372nd forces the split. The halves may
  // differ by one entry of 22 bytes at most.
  EXPECT_LE(std::abs(used(l1, 12) - used(l2, 12)), 22) << w(l1, 3) << " and " << w(l2, 3);
  EXPECT_TRUE(sound(h));
}

TEST(Merges, ALeafMergesIntoItsNeighbourOnlyWhenBothStayBelowTheFillLimit) {
  zyn::test::TempDir dir;
  std::string path = dir.file("G.IDX");
  zyn::btt::Lib lib(0, 0);
  CBTREE* h = cbcreate(path.c_str(), zyn::btt::bincmp, 128);
  ASSERT_NE(h, nullptr);
  // 128-byte blocks: fill limit (108 x 3) / 4 = 81; 10-byte keys take 22.
  for (const char* k : {"k000000001", "k000000002", "k000000003", "k000000004", "k000000005"})
    ASSERT_EQ(cbinsert(h, k, 10, 0, 0), 1);
  // Flushes before it reads, so each call shows block 0 as the latest operation left it.
  auto header = [&] {
    EXPECT_EQ(cbflush(h), 1);
    return zyn::btt::disk_block(path, 128, 0);
  };
  auto b0 = header();
  ASSERT_EQ(w(b0, 6), 2);
  ASSERT_EQ(w(b0, 3), 1);
  ASSERT_EQ(w(b0, 4), 2);
  // Four entries take 20 + 4 x 22 = 108 bytes, but a fifth would need 130 of 128, so the leaf
  // splits into two and three entries.
  EXPECT_EQ(w(zyn::btt::disk_block(path, 128, 1), 3), 2) << "k1 k2 | k3 k4 k5";
  EXPECT_EQ(w(zyn::btt::disk_block(path, 128, 2), 3), 3);
  ASSERT_EQ(cbdelete(h, "k000000005", 10, 0), 1);  // right leaf 64 < 81, together 108
  b0 = header();
  EXPECT_EQ(w(b0, 6), 2) << "no merge";
  ASSERT_EQ(cbdelete(h, "k000000004", 10, 0), 1);  // together 86, still not below 81
  b0 = header();
  EXPECT_EQ(w(b0, 6), 2) << "no merge";
  EXPECT_TRUE(sound(h));
  ASSERT_EQ(cbdelete(h, "k000000002", 10, 0), 1);  // together 64: merge
  b0 = header();
  EXPECT_EQ(w(b0, 6), 1) << "merged; the root with one child went";
  EXPECT_EQ(w(b0, 1), 1);
  EXPECT_EQ(w(b0, 3), 1);
  EXPECT_EQ(w(b0, 4), 1);
  // Releases go to the front of the chain: the merged leaf, block 2, went first and the old root,
  // block 3, after it. The chain therefore reads 3, 2, 0, where 0 ends it.
  EXPECT_EQ(w(b0, 5), 3) << "the old root heads the free chain";
  EXPECT_EQ(w(zyn::btt::disk_block(path, 128, 3), 1), 2) << "then the merged leaf";
  EXPECT_EQ(w(zyn::btt::disk_block(path, 128, 2), 1), 0);
  EXPECT_TRUE(sound(h));
  std::vector<zyn::btt::Entry> want = {{"k000000001", 0}, {"k000000003", 0}};
  EXPECT_EQ(zyn::btt::walk(h), want);
}

TEST(Reuse, ReleasedBlocksAreTakenBeforeTheFileGrows) {
  zyn::test::TempDir dir;
  std::string path = dir.file("R.IDX");
  zyn::btt::Lib lib(0, 0);
  CBTREE* h = cbcreate(path.c_str(), zyn::btt::bincmp, 256);
  ASSERT_NE(h, nullptr);
  auto key = [](int i) {
    char k[24];
    std::snprintf(k, sizeof k, "r%09d", i);
    return std::string(k);
  };
  // The string returned by key lives until the end of the full expression, so its data() is valid
  // during the call.
  for (int i = 0; i < 400; ++i) ASSERT_EQ(cbinsert(h, key(i).data(), 10, i, 0), 1);
  for (int i = 0; i < 400; i += 2) ASSERT_EQ(cbdelete(h, key(i).data(), 10, i), 1);
  // Removes 1, 7, 13 and so on up to 397 from the odd keys that remained, which thins the leaves
  // enough for merges to release blocks.
  for (int i = 0; i < 200; i += 3) ASSERT_EQ(cbdelete(h, key(i * 2 + 1).data(), 10, i * 2 + 1), 1);
  ASSERT_EQ(cbflush(h), 1);
  auto b0 = zyn::btt::disk_block(path, 256, 0);
  // Word 2 is compared after each insert below; if it stays the same, the file has not been
  // extended.
  int32_t last = w(b0, 2);
  ASSERT_NE(w(b0, 5), 0) << "blocks were released";
  ASSERT_TRUE(sound(h));
  // The new keys lie above all stored ones, so they gather at the right end of the tree and keep
  // splitting it, which uses up the free chain.
  int i = 1000;
  while (w(b0, 5) != 0) {
    ASSERT_EQ(cbinsert(h, key(i).data(), 10, i, 0), 1);
    ++i;
    ASSERT_EQ(cbflush(h), 1);
    b0 = zyn::btt::disk_block(path, 256, 0);
    ASSERT_EQ(w(b0, 2), last) << "the file grows only when the free chain is empty";
  }
  ASSERT_TRUE(sound(h));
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

// The function turns each row's name into the test's suffix, so a failing row can be picked with a
// filter.
INSTANTIATE_TEST_SUITE_P(Btree, ModelTest, ::testing::ValuesIn(kConfigs),
                         [](const ::testing::TestParamInfo<Config>& i) { return std::string(i.param.name); });

// ---- short cuts past the descent -----------------------------------------------

// One file driven with the short cuts and one without, by the same calls: a
// look-up of the key before most inserts and deletes (as the ISAM layer
// makes), then the change.  Every call must give the same result, error
// triple, value and cursor entry on both, and the files the same bytes.
struct TwinConfig {
  const char* name;
  int blksize;
  Order order;
  Dups dups;
  int steps;
  unsigned seed;
  // Also deletes of runs of neighbouring entries without a look-up, two runs
  // in turn (as the free-space entries of a table lose theirs).
  bool runs = false;
};

class Twins : public ::testing::TestWithParam<TwinConfig> {
 protected:
  zyn::test::TempDir dir;
};

// Everything a caller can observe after one call. The entry stays empty when the cursor is not on
// one, so such outcomes still compare equal.
struct Outcome {
  int rc, err, con;
  int32_t value;
  int status;  // the cursor's status after the call
  Entry at;    // and its entry
  // Compares member by member, so a field added later is included without further work; the
  // printing below has to be extended by hand.
  bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  return os << "rc " << o.rc << " err " << o.err << " con " << o.con << " value " << o.value << " status "
            << o.status << " at '" << o.at.first << "'," << o.at.second;
}

std::vector<unsigned char> file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_P(Twins, CallsGiveTheSameResultsAndFilesWithAndWithoutShortCuts) {
  const TwinConfig& tc = GetParam();
  zyn::btt::Lib lib(16, 8192);
  ASSERT_TRUE(lib.ok);
  // The switch applies to the whole library, and a failed ASSERT returns early. The destructor
  // turns the short cuts on again on that path too, so later tests are not affected.
  struct Restore {
    ~Restore() { zyn::btree::set_shortcuts(true); }
  } restore;
  const std::string pa = dir.file("FAST.IDX"), pb = dir.file("SLOW.IDX");
  CBTREE* a = cbcreate(pa.c_str(), nullptr, tc.blksize);
  CBTREE* b = cbcreate(pb.c_str(), nullptr, tc.blksize);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // Gen keeps a reference to this local, so it must be declared before g. The false selects the
  // default comparison, matching the null passed to cbcreate and the model's cb_defcmp.
  const Config cfg{tc.name, tc.blksize, 16, false, tc.order, tc.dups, 24, tc.steps, tc.seed};
  Gen g(cfg);
  Model model(ModelLess{cb_defcmp});
  // Runs call on one handle with the short cuts on or off.
  auto run = [](CBTREE* h, bool fast, const std::function<int(CBTREE*, int32_t*)>& call) {
    // Set before every call, because both handles share the one switch.
    zyn::btree::set_shortcuts(fast);
    // Cleared so that a code left by the call on the other handle cannot pass for one set by this
    // call.
    cb_err = cb_con = 0;
    Outcome o{};
    // Lies outside the generated values of -3 to 40, so a call that does not store a value is
    // recognisable.
    o.value = -99;
    o.rc = call(h, &o.value);
    // The triple's codes are saved before cbcurr runs, as that is a library call of its own.
    o.err = cb_err;
    o.con = cb_con;
    int32_t v = 0;
    o.status = cbcurr(h, &v);
    if (o.status == CB_ON_ENTRY) o.at = zyn::btt::entry_at(h, v);
    return o;
  };
  // Runs one call on both files and returns the result of the fast one. A difference is recorded
  // without stopping; the main loop ends at its next check.
  auto both = [&](const std::string& what, const std::function<int(CBTREE*, int32_t*)>& call) {
    const Outcome fa = run(a, true, call);
    const Outcome sb = run(b, false, call);
    EXPECT_EQ(fa, sb) << what;
    return fa.rc;
  };
  for (int step = 0; step < tc.steps; ++step) {
    const bool growing = step < tc.steps * 6 / 10;
    const int p = g.pct();
    const int op = growing ? (p < 75 ? 0 : p < 90 ? 1 : 2) : (p < 15 ? 0 : p < 85 ? 1 : 2);
    if (op == 0 || model.empty()) {
      Entry e{g.key(), g.value()};
      if (!model.empty() && g.pct() < 10) e = *g.pick(model);
      const int dup = g.dup();
      // In 70 of 100 cases a look-up of the same key comes first; the others insert without one,
      // so both ways into the insert are covered.
      const std::string what = "step " + std::to_string(step) + " insert '" + e.first + "'";
      if (g.pct() < 70)
        (void)both(what + " (look-up)", [&](CBTREE* h, int32_t* v) {
          return cbfind(h, e.first.data(), static_cast<int>(e.first.size()), v);
        });
      // The model does not predict results here, the other file does. It only supplies stored
      // entries to pick from and the final count, and so follows the calls that returned 1.
      if (both(what, [&](CBTREE* h, int32_t*) {
            return cbinsert(h, e.first.data(), static_cast<int>(e.first.size()), e.second, dup);
          }) == 1)
        model.insert(e);
    } else if (tc.runs && !growing && g.pct() < 15) {
      // Two runs from two picked entries, deleted one entry of each in turn.
      Entry at[2] = {*g.pick(model), *g.pick(model)};
      // A run is 1 to 24 entries long. Alternating between two runs makes successive deletes jump
      // between two places in the tree.
      const int len = 1 + g.pct() % 24;
      for (int i = 0; i < len && !HasFailure(); ++i) {
        for (Entry& e : at) {
          // An entry may be gone already, if the other run reached it first or this run has passed
          // the end of the model. That run then has nothing more to delete.
          auto it = model.find(e);
          if (it == model.end()) continue;
          // Taken before the erase, which invalidates the iterator to the deleted entry but not
          // the one to its successor.
          auto next = std::next(it);
          const std::string what = "step " + std::to_string(step) + " run delete '" + e.first + "'";
          if (both(what, [&](CBTREE* h, int32_t*) {
                return cbdelete(h, e.first.data(), static_cast<int>(e.first.size()), e.second);
              }) == 1)
            model.erase(it);
          if (next != model.end()) e = *next;
        }
      }
    } else if (op == 1) {
      const Entry e = g.pct() < 90 ? *g.pick(model) : Entry{g.key(), g.value()};
      const std::string what = "step " + std::to_string(step) + " delete '" + e.first + "'";
      if (g.pct() < 70)
        (void)both(what + " (look-up)", [&](CBTREE* h, int32_t* v) {
          *v = e.second;
          // The value is set first because cbfindval looks for exactly this pair of key and value.
          return cbfindval(h, e.first.data(), static_cast<int>(e.first.size()), v);
        });
      if (both(what, [&](CBTREE* h, int32_t*) {
            return cbdelete(h, e.first.data(), static_cast<int>(e.first.size()), e.second);
          }) == 1)
        model.erase(e);
    } else {
      const Entry o = *g.pick(model);
      const Entry n{g.key(), g.value()};
      const int dup = g.dup();
      const std::string what = "step " + std::to_string(step) + " modify '" + o.first + "' to '" + n.first + "'";
      if (both(what, [&](CBTREE* h, int32_t*) {
            return cbmodify(h, o.first.data(), static_cast<int>(o.first.size()), o.second, n.first.data(),
                            static_cast<int>(n.first.size()), n.second, dup);
          }) == 1) {
        // If old and new entry are the same to the model, erasing before inserting keeps the count
        // right; the other order would lose the entry.
        model.erase(o);
        model.insert(n);
      }
    }
    if (HasFailure()) break;
  }
  long na = -1, nb = -1;
  EXPECT_TRUE(sound(a, &na));
  EXPECT_TRUE(sound(b, &nb));
  EXPECT_EQ(na, static_cast<long>(model.size()));
  EXPECT_EQ(nb, na);
  ASSERT_EQ(cbclose(a), 1);
  ASSERT_EQ(cbclose(b), 1);
  const auto fa = file_bytes(pa), fb = file_bytes(pb);
  // Guards the comparison below: two files that could not be read would be empty and therefore
  // equal.
  EXPECT_GT(fa.size(), static_cast<size_t>(tc.blksize));
  // Compared inside EXPECT_TRUE, so a failure prints the two sizes and not the whole contents.
  EXPECT_TRUE(fa == fb) << "the files differ (" << fa.size() << " and " << fb.size() << " bytes)";
}

// Rows without a last value leave runs at false; the four that end in true add the alternating
// deletes.
const TwinConfig kTwins[] = {
    {"AscendingUnique128", 128, Order::kAscending, Dups::kNever, 3000, 11},
    {"AscendingMixed512", 512, Order::kAscending, Dups::kMixed, 4000, 12},
    {"DescendingUnique256", 256, Order::kDescending, Dups::kNever, 3000, 13},
    {"RandomMixed256", 256, Order::kRandom, Dups::kMixed, 4000, 14},
    {"RandomDuplicates8192", 8192, Order::kRandom, Dups::kAlways, 6000, 15},
    {"AscendingUnique8192", 8192, Order::kAscending, Dups::kNever, 6000, 16},
    {"RunsAscendingUnique128", 128, Order::kAscending, Dups::kNever, 3000, 17, true},
    {"RunsRandomMixed256", 256, Order::kRandom, Dups::kMixed, 4000, 18, true},
    {"RunsAscendingUnique1024", 1024, Order::kAscending, Dups::kNever, 6000, 19, true},
    {"RunsRandomDuplicates8192", 8192, Order::kRandom, Dups::kAlways, 8000, 20, true},
};

INSTANTIATE_TEST_SUITE_P(Btree, Twins, ::testing::ValuesIn(kTwins),
                         [](const ::testing::TestParamInfo<TwinConfig>& i) { return std::string(i.param.name); });

}  // namespace
