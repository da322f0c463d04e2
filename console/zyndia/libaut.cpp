// The dialog state table and its automaton.
//
// The table file is read line by line (pieces of at most 199 characters).
// A line beginning with '+' or '*' is a comment; elsewhere everything from
// the first ';' is.  What is left is upper-cased and split into six words:
// state, fatal, error, key, action(parameter), next.  A line that is blank
// once its comment is cut is skipped; one with fewer than six words is a
// syntax error, so no row is ever built from what an earlier line left.
// Row numbers in the messages count the rows loaded so far, from 1.
//
// A step selects the first row (file order is priority order) whose state
// pattern matches the current state and whose fatal value equals the fatal
// flag; with the fatal flag set nothing else is compared, with the error
// flag set the error value must equal it and the flag is cleared, otherwise
// the key must equal the dialog key or be "-".  The row's action runs
// through the binding of its name; the next state is the row's, unless the
// action named another one for this step.  The two messages that end a
// dialog end their line, so that what follows is not run into them.
#include "console/zyndia/libaut.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "console/lpbtty.h"
#include "core/base/hexdump.h"
#include "core/base/logfile.h"
#include "core/base/lpenv.h"
#include "util/kox_fileio.h"

volatile sig_atomic_t aut_fatal = 0;
int16_t aut_error = 0;
int16_t aut_key = AUT_KEY_F3;
int16_t aut_trace = 0;

namespace {

constexpr char kTraceFile[] = "rlb.log";

struct Automaton {
  std::vector<AUTROW> rows;
  int16_t index = 0;
  char state[AUT_STATE_LEN + 1] = "INIT";
  bool step_next_set = false;
  char step_next[AUT_STATE_LEN + 1] = "";
  // While loading: the row being built, its number and its action word.
  AUTROW *loading = nullptr;
  int loading_number = 0;
};

Automaton g;
std::map<std::string, aut_action_fn> &bindings() {
  static std::map<std::string, aut_action_fn> m;
  return m;
}

void say(const std::string &text) { lpbtty_message(text.c_str()); }

std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char *fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  (void)std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

// Copies at most n characters of text into out (n + 1 bytes).
void copy_cut(char *out, const std::string &text, size_t n) {
  const size_t len = text.size() < n ? text.size() : n;
  std::memcpy(out, text.data(), len);
  out[len] = '\0';
}

struct KeyName {
  const char *name;
  int16_t code;
};
constexpr KeyName kKeys[] = {
    {"F1", 315},      {"F2", 316},       {"F3", 317},          {"F4", 318},           {"F5", 319},
    {"F6", 320},      {"F7", 321},       {"F8", 322},          {"F9", 323},           {"F10", 324},
    {"ESC", 317},     {"PAGE_UP", 329},  {"PAGE_DOWN", 337},   {"RETURN", 13},        {"SIDL", AUT_KEY_SIDL},
    {"DSNL", AUT_KEY_DSNL}, {"DRNL", AUT_KEY_DRNL}, {"-", AUT_KEY_ANY},
};

// One line of the table into row: 0, 1 for a line without a row, 99 after
// a message.
int parse_line(std::string line, AUTROW *row) {
  if (const size_t semi = line.find(';'); semi != std::string::npos) line.erase(semi);
  for (char &c : line) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  if (words.empty()) return 1;
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  ++g.loading_number;
  if (g.loading_number > AUT_MAX_ROWS) {
    say(format("S: too many table-entries. Max = %d ; see 'libaut.h'\n", AUT_MAX_ROWS));
    return 99;
  }
  if (words.size() < 6) {
    say(format("S: Syntaxerror in line %d\n\"%s\"\n", g.loading_number, line.c_str()));
    return 99;
  }
  *row = AUTROW{};
  copy_cut(row->state, words[0], AUT_STATE_LEN);
  row->fatal = static_cast<int16_t>(std::atoi(words[1].c_str()));
  row->error = static_cast<int16_t>(std::atoi(words[2].c_str()));
  row->key = autkey(words[3].c_str());
  if (row->key == 0) return 99;
  const std::string &action = words[4];
  copy_cut(row->action, action.substr(0, AUT_ACTION_LEN), AUT_ACTION_LEN);
  if (char *paren = std::strchr(row->action, '(')) *paren = '\0';
  g.loading = row;
  const int prc = autparm(action.c_str());
  g.loading = nullptr;
  if (prc != 0) return 99;
  copy_cut(row->next, words[5], AUT_STATE_LEN);
  return 0;
}

void trace_step() {
  LPLOG *log = lplgop(kTraceFile, LPLOG_APPEND);
  if (log == nullptr) return;  // the trace is a help, never a reason to stop
  (void)lplog_printf(log, "state = %-20s; flags = %d, %d, %3d\n", g.state, static_cast<int>(aut_fatal),
                     static_cast<int>(aut_error), static_cast<int>(aut_key));
  (void)lplgcl(log);
}

}  // namespace

extern "C" int aut_bind(const char *name, aut_action_fn fn) {
  if (name == nullptr || name[0] == '\0') return 99;
  std::string key(name, std::strlen(name) < AUT_ACTION_LEN ? std::strlen(name) : AUT_ACTION_LEN);
  try {
    if (fn == nullptr)
      bindings().erase(key);
    else
      bindings()[key] = fn;
  } catch (const std::bad_alloc &) {
    return 99;
  }
  return 0;
}

extern "C" void aut_unbind_all(void) { bindings().clear(); }

extern "C" int16_t autkey(const char *name) {
  for (const KeyName &k : kKeys)
    if (std::strcmp(name, k.name) == 0) return k.code;
  if (name[0] != '\0' && name[1] == '\0') return static_cast<int16_t>(static_cast<unsigned char>(name[0]));
  say(format("S: key %s not found \n", name));
  return 0;
}

extern "C" int autparm(const char *word) {
  AUTROW *row = g.loading;
  if (row == nullptr) return 99;
  row->parameter[0] = '\0';
  const char *open = std::strchr(word, '('), *close = std::strchr(word, ')');
  if (open == nullptr && close == nullptr) return 0;
  const int n = g.loading_number;
  if (open == nullptr || close == nullptr || close < open) {
    say(format("S: Syntaxerror in line %d\n\"%s\"\n", n, word));
    return 99;
  }
  int piece = 0;
  const char *p = open + 1;
  for (;;) {
    ++piece;
    const char *comma = std::strchr(p, ',');
    if (comma != nullptr && comma < close) {
      if (comma == p) {
        say(format("S: Syntaxerror in line %d\n\"%s\"\n", n, word));
        return 99;
      }
      if (piece >= 2) {
        say(format("S: too many parameters in line %d \"%s\" \nMAX = %d\n", n, word, 1));
        return 99;
      }
      copy_cut(row->parameter, std::string(p, comma), AUT_PARM_LEN);
      p = comma + 1;
      continue;
    }
    if (close == p) {
      say(format("S: Syntax error in line %d\n\t\t\"%s\"\n", n, word));
      return 99;
    }
    if (piece >= 2) {
      say(format("S: too many parameters in line %d \"%s\" \nMax = %d\n", n, word, 1));
      return 99;
    }
    copy_cut(row->parameter, std::string(p, close), AUT_PARM_LEN);
    return 0;
  }
}

extern "C" int aut_load_stream(FILE *fp) {
  std::vector<AUTROW> rows;
  g.loading_number = 0;
  int rc = 0;
  char line[AUT_LINE_SIZE];
  try {
    while (rc == 0 && kox_fgets(line, sizeof line, fp) != nullptr) {
      if (line[0] == '+' || line[0] == '*') continue;
      AUTROW row{};
      const int lrc = parse_line(line, &row);
      if (lrc == 0) rows.push_back(row);
      if (lrc == 99) rc = 99;
    }
  } catch (const std::bad_alloc &) {
    say("S: no memory for the table\n");
    rc = 99;
  }
  if (rc != 0) return rc;
  g.rows = std::move(rows);
  copy_cut(g.state, "INIT", AUT_STATE_LEN);
  aut_fatal = 0;
  aut_error = 0;
  g.index = 0;
  aut_key = AUT_KEY_F3;
  return 0;
}

extern "C" int autload(void) {
  char path[LPENV_VALUE_SIZE] = "";
  if (lpenv(LPENV_GETENV, "DSN_DIA_TAB", path) != 0) return 99;
  FILE *fp = kox_fopen(path, "r");
  if (fp == nullptr) {
    say(format("S: file %s not found \n", path));
    return 99;
  }
  const int rc = aut_load_stream(fp);
  (void)kox_fclose(fp);  // read only: nothing is lost
  return rc;
}

extern "C" int autsel(void) {
  for (size_t i = 0; i < g.rows.size(); ++i) {
    const AUTROW &r = g.rows[i];
    if (lp_wildcard_match(g.state, r.state) == 0) continue;
    if (r.fatal != aut_fatal) continue;
    const bool selected = aut_fatal != 0 || (r.error == aut_error && (aut_error != 0 || r.key == aut_key ||
                                                                        r.key == AUT_KEY_ANY));
    if (!selected) continue;
    if (aut_fatal == 0 && aut_error != 0) aut_error = 0;
    g.index = static_cast<int16_t>(i);
    return 0;
  }
  return 99;
}

extern "C" int autact(const AUTROW *row) {
  const auto it = bindings().find(row->action);
  if (it == bindings().end()) return 99;
  if (it->second(row) != 0) aut_fatal = 1;
  return 0;
}

extern "C" int autrun(void) {
  if (autload() != 0) {
    say("S: Init der Tabelle schlug fehl \n");
    return 0;
  }
  while (std::strcmp(g.state, "STOP") != 0) {
    if (aut_trace != 0) trace_step();
    if (autsel() != 0) {
      say(format("S: error in table ! state %s fatal %d error %d key %d not found\n", g.state,
                 static_cast<int>(aut_fatal), static_cast<int>(aut_error), static_cast<int>(aut_key)));
      copy_cut(g.state, "STOP", AUT_STATE_LEN);
      aut_fatal = 0;
      aut_error = 0;
      continue;
    }
    const AUTROW row = g.rows[static_cast<size_t>(g.index)];
    g.step_next_set = false;
    if (autact(&row) != 0) {
      say(format("S: error in cmd !! command >%s< in index %d not found\n", row.action, static_cast<int>(g.index)));
      copy_cut(g.state, "STOP", AUT_STATE_LEN);
    } else if (g.step_next_set) {
      copy_cut(g.state, g.step_next, AUT_STATE_LEN);
    } else if (std::strcmp(row.next, "-") != 0) {
      copy_cut(g.state, row.next, AUT_STATE_LEN);
    }
    g.step_next_set = false;
    g.index = 0;
  }
  return 0;
}

extern "C" const AUTROW *aut_row(int16_t index) {
  if (index < 0 || static_cast<size_t>(index) >= g.rows.size()) return nullptr;
  return &g.rows[static_cast<size_t>(index)];
}
extern "C" int16_t aut_rows(void) { return static_cast<int16_t>(g.rows.size()); }
extern "C" int16_t aut_index(void) { return g.index; }
extern "C" const char *aut_state(void) { return g.state; }
extern "C" void aut_set_state(const char *state) { copy_cut(g.state, state != nullptr ? state : "", AUT_STATE_LEN); }
extern "C" void aut_set_step_next(const char *state) {
  copy_cut(g.step_next, state != nullptr ? state : "", AUT_STATE_LEN);
  g.step_next_set = true;
}
