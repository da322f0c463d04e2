// Tests of the table layouts of the dump: the load of every table's line
// with each column in turn left out (alone and with the next one), empty,
// not a number or date, and too long, compared with the recorded answers (codes, messages and the rows
// the database holds afterwards) in dumptab_load.golden.  Run with
// ZYN_UPDATE_GOLDEN=1 to record the answers anew after a change in load
// behaviour that is meant.
#include "core/admin/dumptab.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/admin/dumpdrv.h"
#include "tests/core/admin/dump_fixture.h"

namespace {

using zyn::dumptest::kGolden;

const std::string kGoldenFile = std::string(ZYN_SOURCE_DIR) + "/tests/core/admin/dumptab_load.golden";

// One NAME="value" pair of a dump line with the blanks before it.
struct Pair {
  std::string blanks, name, value;
};

struct Parsed {
  std::string table, trailing;
  std::vector<Pair> pairs;
};

Parsed parse(const std::string &line) {
  Parsed p;
  size_t i = line.find(' ');
  p.table = line.substr(0, i);
  while (i < line.size()) {
    size_t b = i;
    while (i < line.size() && line[i] == ' ') ++i;
    if (i == line.size()) {
      p.trailing = line.substr(b);
      break;
    }
    Pair pair;
    pair.blanks = line.substr(b, i - b);
    const size_t eq = line.find("=\"", i);
    pair.name = line.substr(i, eq - i);
    i = eq + 2;
    for (; i < line.size(); ++i) {
      if (line[i] != '"') {
        pair.value += line[i];
      } else if (i + 1 < line.size() && line[i + 1] == '"') {
        pair.value += "\"\"";
        ++i;
      } else {
        ++i;
        break;
      }
    }
    p.pairs.push_back(pair);
  }
  return p;
}

// The line with pair k left out (value null; with both, pair k + 1 too) or
// given that value.
std::string variant(const Parsed &p, size_t k, const std::string *value, bool both = false) {
  std::string s = p.table;
  for (size_t i = 0; i < p.pairs.size(); ++i) {
    const Pair &x = p.pairs[i];
    if (i == k && value == nullptr) continue;
    if (both && i == k + 1) continue;
    s += x.blanks + x.name + "=\"" + (i == k ? *value : x.value) + "\"";
  }
  return s + p.trailing;
}

// Tables whose load stops at the first row that cannot be stored, and the
// station tables, whose station ids stop a load when they break the id
// rules: each of their variants is loaded on its own.
bool stops(const std::string &table) {
  return std::string(" AC AV BB BT DB EC ET IE IZ KT LU LX NK OP RT ST SV TC XP ").find(" " + table + " ") !=
         std::string::npos;
}

std::string replace_all(std::string s, const std::string &from, const std::string &to) {
  for (size_t p = s.find(from); !from.empty() && p != std::string::npos; p = s.find(from, p + to.size()))
    s.replace(p, from.size(), to);
  return s;
}

class DumpTab : public zyn::dumptest::DumpTest {};

TEST_F(DumpTab, EveryColumnLeftOutEmptySpoiledOrTooLongLoadsAsRecorded) {
  init(env_);
  const std::string dir = tmp_.path();
  std::vector<std::string> out;
  const int rc = run(env_, [&] {
    const std::vector<std::pair<const char *, std::string>> kinds = {
        {"left out", ""}, {"left out with the next", ""}, {"empty", ""}, {"spoiled", "-1x"},
        {"too long", std::string(300, 'y')}};
    int n = 0;
    auto load = [&](const std::string &title, const std::string &lines) {
      const std::string file = dir + "/v" + std::to_string(n++) + ".dmp";
      std::ofstream(file) << lines;
      std::printf("== %s\n", title.c_str());
      std::fflush(stdout);
      const int r = zynWriteDBEx(nullptr, file.c_str(), ZYNWDB_OPCMDS);
      std::printf("== rc %d\n", r);
      std::fflush(stdout);
    };
    for (const char *g : kGolden) {
      const Parsed p = parse(g);
      for (size_t kind = 0; kind < kinds.size(); ++kind) {
        std::string all;
        for (size_t k = 0; k < p.pairs.size(); ++k) {
          const std::string line = variant(p, k, kind <= 1 ? nullptr : &kinds[kind].second, kind == 1);
          if (stops(p.table))
            load(p.table + " " + p.pairs[k].name + " " + kinds[kind].first, line + "\n");
          else
            all += line + "\n";
        }
        if (!all.empty()) load(p.table + " every column " + kinds[kind].first, all);
      }
    }
    const std::string file = dir + "/after.dmp";
    std::printf("== dump rc %d\n", zynDumpDB(nullptr, file.c_str()));
    std::ifstream in(file);
    for (std::string l; std::getline(in, l);)
      if (!l.empty() && l[0] != '*' && l.rfind("DB ", 0) != 0) std::printf("%s\n", l.c_str());
    return 0;
  }, &out);
  ASSERT_EQ(rc, 0);
  std::string got;
  for (const std::string &l : out) got += replace_all(replace_all(l, dbdir_, "<db>"), dir, "<dir>") + "\n";
  if (std::getenv("ZYN_UPDATE_GOLDEN") != nullptr) {
    std::ofstream(kGoldenFile) << got;
    GTEST_SKIP() << "recorded " << kGoldenFile;
  }
  std::ifstream in(kGoldenFile);
  ASSERT_TRUE(in.good()) << kGoldenFile;
  std::stringstream want;
  want << in.rdbuf();
  if (got == want.str()) return;
  std::istringstream a(got), b(want.str());
  std::string la, lb;
  for (int line = 1;; ++line) {
    const bool ea = !std::getline(a, la), eb = !std::getline(b, lb);
    if (ea && eb) break;
    ASSERT_EQ(lb, la) << "line " << line << " of " << kGoldenFile;
  }
}

}  // namespace
