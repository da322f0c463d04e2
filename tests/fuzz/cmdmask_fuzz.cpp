// Fuzz entry point of the command-text masker, checked against the parser:
// the input (up to its first NUL, as the command language reads texts) is
// parsed against a table whose commands define password keywords, and every
// value the parser stores under such a keyword (top level or in a group; a
// KEY=value positional is checked as the keyword it was) must be gone from
// the masked text:
//  - parsing the masked text stores no such value again under its key, and
//  - the value occurs in the masked text at least once less, per stored
//    copy, than in the input (when its raw form is the value itself).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/base/cmdlang.h"
#include "core/base/lpht.h"
#include "core/base/lpsecret.h"
#include "tests/fuzz/mask_oracle.h"

namespace {

struct Stored {
  int where;  // -1 the command's keywords, else the group's number
  std::string key, value;
  bool operator==(const Stored &o) const { return where == o.where && key == o.key && value == o.value; }
};

std::vector<Stored> g_stored;
std::vector<std::string> g_positional_keys;  // KEY of positional KEY=value texts with a password name

[[noreturn]] void fail(const std::string &what) { maskfuzz::fail("cmdmask", what); }

void keep_secrets(LPHT *t, int where) {
  LPHTCURSOR *cur = nullptr;
  char *key = nullptr;
  void *data = nullptr;
  while (lpht_next(t, &cur, &key, &data, nullptr) == LP_OK)
    if (lpsecret_name_z(key) != 0) g_stored.push_back({where, key, static_cast<const char *>(data)});
}

bool keyword_name(const std::string &k) {
  if (k.empty() || k[0] < 'A' || k[0] > 'Z') return false;
  for (char c : k)
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

int32_t record(CMDITEMS *items, void *) {
  keep_secrets(items->p_keytab, -1);
  int g = 0;
  for (CMDGROUP *grp = items->p_groups; grp != nullptr; grp = grp->p_next) keep_secrets(grp->p_keytab, g++);
  for (int i = 0; i < items->i_npos; ++i) {
    const std::string p = items->pos[i];
    const size_t eq = p.find('=');
    if (eq != std::string::npos && lpsecret_name(p.data(), eq) != 0 && keyword_name(p.substr(0, eq)))
      g_positional_keys.push_back(p.substr(0, eq));
  }
  return 0;
}

// The commands, with further top-level keywords.  A keyword that a command
// does not define becomes a positional KEY=value text, which a quoted
// positional can spell alike; defining the keys seen so makes the parser say
// which of them were keywords.
const char *const kCommands[] = {"USER:0-3 UID NAME PASSWORD PRIVUSR", "MODST:0-2 SID NETPSW (SID PSWFROM PSWTO NETPSW)",
                                 "OP:0-9 SID ODETTEID PSWFROM PSWTO", "SET:0-99 DBDFTPSW"};

class Table {
 public:
  explicit Table(const std::vector<std::string> &more) {
    std::string extra;
    for (const std::string &k : more) extra += " " + k;
    for (const char *def : kCommands)
      if (rpxcid(&t_, (def + extra).c_str(), record) != CI_OK) fail("command table");
  }
  ~Table() { (void)rpxci_free_table(&t_); }
  Table(const Table &) = delete;
  Table &operator=(const Table &) = delete;

  std::vector<Stored> parsed(const std::string &text) {
    g_stored.clear();
    g_positional_keys.clear();
    (void)rpxcie(&t_, text.c_str(), nullptr);
    return g_stored;
  }

 private:
  LPHT *t_ = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text = maskfuzz::text_of(data, size);
  const std::string masked = rpxci_masked(text.c_str());
  std::vector<std::string> keys;
  {
    Table plain({});
    (void)plain.parsed(text);
    keys = g_positional_keys;
  }
  Table table(keys);
  const std::vector<Stored> before = table.parsed(text);
  if (before.empty()) return 0;
  const std::vector<Stored> after = table.parsed(masked);
  std::vector<std::string> values;
  for (const Stored &b : before) {
    if (b.value == LPSECRET_SHOWN) continue;
    values.push_back(b.value);
    for (const Stored &a : after)
      if (a == b) fail("stored again from the masked text: " + b.key + "=" + b.value + " in |" + masked + "|");
  }
  maskfuzz::expect_gone("cmdmask", values, text, masked, true);
  return 0;
}
