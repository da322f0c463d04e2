// The command language's scanner, parser and command tables.
//
// A command table is a one-bucket LPHT, so its entries form one chain in byte
// order of the command names; each entry's data is a CMDDEF whose two keyword
// sets are one-bucket LPHTs of names without data.  A text is scanned by a
// longest-match scanner with two states (normal, and value after a
// "KEYWORD=" token) and parsed by recursive descent as either a definition
// ("NAME:min-max KEY (RKEY)") or a command line ("NAME positional...
// KEY=value (KEY=value)").  Checks are made in input order and the first
// failure is the result; there is no recovery.  Where the last line's parse
// failed (rpxci_last_fault) is kept for a reply that shows the user the
// place.
//
// Invariants:
//  1. Tokens the grammar keeps are copied into the process-wide pool (blocks
//     of 1000 bytes); the pool is emptied only when the outermost rpxcid or
//     rpxcie returns, so a handler's nested call leaves the outer record
//     intact.
//  2. A CMDITEMS record, its keyword tables and its groups live only during
//     its rpxcie call and are freed on every path.
//  3. No token is longer than the token limit (CI_MAX_TOKEN unless a caller
//     that reads longer values, such as the dump load, raises it) characters
//     of the text: a longer
//     one ends the parse with CI_SYNTAX (the process goes on).
//
// Uses lpht (tables), lpstr (pool), the utility library's standard streams
// for the echo of skipped characters and HELP's output, and lpdiag.
#include "core/base/cmdlang.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "core/base/lpdiag.h"
#include "core/base/lpsecret.h"
#include "core/base/lpstr.h"
#include "util/kox_fileio.h"

namespace {

constexpr long kPoolBlock = 1000;
constexpr int kItemBuckets = 10;
constexpr size_t kHelpListSize = 199;

LPPOOL *g_pool = nullptr;          // tokens of the running parses
int g_depth = 0;                   // nesting depth of rpxcie/rpxcid
LPHT *g_handler_table = nullptr;   // table of the command whose handler runs
rpxci_log_fn g_log = nullptr;      // the event log HELP reports through
size_t g_token_limit = CI_MAX_TOKEN;  // longest token accepted
RpxciFault g_fault;                   // where the last rpxcie's parse failed
constexpr size_t kFaultTokenMax = 40; // characters of the token a fault shows

// ---------------------------------------------------------------- scanner

enum class Tok { End, Number, Word, Option, String, Keyword, Value, Char, Overflow };

struct Token {
  Tok type = Tok::End;
  std::string text;  // number, word, option, string or value; keyword name
  char ch = 0;       // Tok::Char
  size_t begin = 0;  // where the token stands in the text: [begin, end)
  size_t end = 0;
};

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_word_char(char c) { return is_letter(c) || is_digit(c) || c == '_'; }
bool is_blank(char c) { return c == ' ' || c == '\t'; }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

void echo(char c) { (void)kox_putc(static_cast<unsigned char>(c), kox_stdout()); }

class Scanner {
 public:
  // A quiet scanner echoes nothing and traces nothing (the masker's).
  explicit Scanner(const char *text, bool quiet = false) : in_(text != nullptr ? text : ""), quiet_(quiet) {
    // The byte 255 is read as '.'.
    for (char &c : in_)
      if (static_cast<unsigned char>(c) == 0xFF) c = '.';
  }

  Token next() {
    Token t = value_state_ ? scan_value() : scan_normal();
    if (t.type == Tok::Keyword) value_state_ = true;
    t.begin = t.type == Tok::End ? in_.size() : start_;
    t.end = pos_;  // an overflow runs to the end of the text
    return t;
  }

 private:
  size_t peek_len(size_t from, bool (*pred)(char)) const {
    size_t n = from;
    while (n < in_.size() && pred(in_[n])) ++n;
    return n;
  }

  // The longest quoted text at pos (in_[pos] is the quote): the end position
  // behind the closing quote, or 0 when no closing quote exists.  Inside,
  // the quote occurs only doubled.
  size_t quoted_end(size_t pos, std::string *value) const {
    char q = in_[pos];
    size_t best = 0;
    std::string body, best_body;
    size_t i = pos + 1;
    while (i < in_.size()) {
      if (in_[i] != q) {
        body += in_[i++];
        continue;
      }
      // A quote here may close the text; a pair may also be a doubled quote.
      best = i + 1;
      best_body = body;
      if (i + 1 < in_.size() && in_[i + 1] == q) {
        body += q;
        i += 2;
        continue;
      }
      break;
    }
    if (best != 0) *value = best_body;
    return best;
  }

  bool too_long(size_t start, size_t end) const { return end - start > g_token_limit; }

  Token overflow(size_t start, size_t end) {
    if (!quiet_)
      LPDIAG("rpxci", "s", 1, "token of %zu characters refused (at most %zu)", end - start, g_token_limit);
    pos_ = in_.size();
    Token t;
    t.type = Tok::Overflow;
    return t;
  }

  Token scan_normal() {
    for (;;) {
      if (pos_ >= in_.size()) return Token{};
      char c = in_[pos_];
      if (is_blank(c)) {
        ++pos_;
        continue;
      }
      if (c == '\n') {
        if (!quiet_) echo(c);
        ++pos_;
        continue;
      }
      break;
    }
    size_t start = pos_;
    start_ = start;
    char c = in_[pos_];
    Token t;
    if (is_digit(c)) {
      size_t end = peek_len(start, is_digit);
      if (too_long(start, end)) return overflow(start, end);
      t.type = Tok::Number;
      t.text = in_.substr(start, end - start);
      pos_ = end;
      return t;
    }
    if (is_letter(c)) {
      size_t wend = peek_len(start, is_word_char);
      size_t k = peek_len(wend, is_blank);
      if (k < in_.size() && in_[k] == '=') {
        size_t end = peek_len(k + 1, is_blank);
        if (too_long(start, end)) return overflow(start, end);
        t.type = Tok::Keyword;
        for (size_t i = start; i < wend; ++i) t.text += upper(in_[i]);
        pos_ = end;
        return t;
      }
      if (too_long(start, wend)) return overflow(start, wend);
      t.type = Tok::Word;
      for (size_t i = start; i < wend; ++i) t.text += upper(in_[i]);
      pos_ = wend;
      return t;
    }
    if ((c == '/' || c == '-') && start + 1 < in_.size() && is_letter(in_[start + 1])) {
      size_t end = peek_len(start + 1, is_word_char);
      if (too_long(start, end)) return overflow(start, end);
      t.type = Tok::Option;
      t.text.push_back('/');
      for (size_t i = start + 1; i < end; ++i) t.text += upper(in_[i]);
      pos_ = end;
      return t;
    }
    if (c == '\'' || c == '"') {
      std::string v;
      size_t end = quoted_end(start, &v);
      if (end != 0) {
        if (too_long(start, end)) return overflow(start, end);
        t.type = Tok::String;
        t.text = std::move(v);
        pos_ = end;
        return t;
      }
    }
    t.type = Tok::Char;
    t.ch = c;
    ++pos_;
    return t;
  }

  static bool is_bare(char c) {
    return !(is_blank(c) || c == '\n' || c == '\'' || c == '"' || c == ')' || c == ',');
  }

  Token scan_value() {
    Token t;
    while (pos_ < in_.size()) {
      size_t start = pos_;
      start_ = start;
      char c = in_[pos_];
      if (c == '\'' || c == '"') {
        std::string v;
        size_t end = quoted_end(start, &v);
        if (end != 0) {
          if (too_long(start, end)) return overflow(start, end);
          t.type = Tok::Value;
          t.text = std::move(v);
          pos_ = end;
          value_state_ = false;
          return t;
        }
      } else if (is_bare(c)) {
        size_t end = start;
        while (end < in_.size() && is_bare(in_[end])) ++end;
        if (too_long(start, end)) return overflow(start, end);
        t.type = Tok::Value;
        for (size_t i = start; i < end; ++i) t.text += upper(in_[i]);
        pos_ = end;
        value_state_ = false;
        return t;
      }
      // A newline, ')' or ',', a blank, or a quote that is never closed.
      if (!quiet_) echo(c);
      ++pos_;
    }
    return t;  // end of text: the value is missing
  }

  std::string in_;
  bool quiet_;
  size_t pos_ = 0;
  size_t start_ = 0;  // where the token being scanned begins
  bool value_state_ = false;
};

// ---------------------------------------------------------------- records

char *pool_copy(const std::string &s) {
  auto *p = static_cast<char *>(lppool_alloc(static_cast<long>(s.size()) + 1, &g_pool, kPoolBlock));
  if (p == nullptr) return nullptr;
  std::memcpy(p, s.c_str(), s.size() + 1);
  return p;
}

// Frees the record's keyword table, its groups and the record; 99 when a
// table could not be destroyed.
int free_items(CMDITEMS *rec) {
  int rc = 0;
  if (rec == nullptr) return 0;
  if (rec->p_keytab != nullptr && lphtdt(rec->p_keytab) != 0) rc = CI_NOMEM;
  CMDGROUP *g = rec->p_groups;
  while (g != nullptr) {
    CMDGROUP *next = g->p_next;
    if (g->p_keytab != nullptr && lphtdt(g->p_keytab) != 0) rc = CI_NOMEM;
    std::free(g);
    g = next;
  }
  std::free(rec);
  return rc;
}

void free_def_sets(CMDDEF *def) {
  if (def->p_keywords != nullptr) (void)lphtdt(def->p_keywords);  // never fails on a table
  if (def->p_rkeywords != nullptr) (void)lphtdt(def->p_rkeywords);
  def->p_keywords = def->p_rkeywords = nullptr;
}

int free_definition(const char *, void *data, long) {
  if (data != nullptr) free_def_sets(static_cast<CMDDEF *>(data));
  return 0;
}

// ---------------------------------------------------------------- grammar

enum class Mode { Define, Execute };

class Parser {
 public:
  Parser(const char *text, Mode mode, LPHT *table)
      : sc_(text), text_(text != nullptr ? text : ""), mode_(mode), table_(table) {}

  // Where the parse stopped: the token blamed, else the last one read.
  RpxciFault fault(int code) const {
    const Token &at = blamed_ ? blame_ : last_;
    RpxciFault f;
    f.code = code;
    f.offset = std::min(at.begin, text_.size());
    const size_t end = std::min(std::max(at.end, at.begin), text_.size());
    f.token = text_.substr(f.offset, end - f.offset);
    while (!f.token.empty() && (f.token.back() == ' ' || f.token.back() == '\t')) f.token.pop_back();
    if (f.token.size() > kFaultTokenMax) f.token = f.token.substr(0, kFaultTokenMax) + "...";
    // Behind a password keyword a token may be a piece of an unquoted or
    // badly quoted password: it is not shown.
    if (secret_seen_) f.token = LPSECRET_SHOWN;
    f.open_group = open_group_;
    f.after_keyword = late_;
    return f;
  }

  // Definition mode: the new definition is inserted into table_.
  // Execute mode: *rec receives the record (also on most failures, so the
  // caller frees it) and *def the command's definition.
  int run(CMDITEMS **rec, CMDDEF *def, CMDHANDLER handler) {
    Token t = next();
    if (t.type == Tok::End) return CI_EMPTY;
    if (t.type != Tok::Word) return CI_SYNTAX;
    std::string name = t.text;
    Token t2 = next();
    if (t2.type == Tok::Char && t2.ch == ':') {
      if (mode_ != Mode::Define) return CI_SYNTAX;
      return definition(name, handler);
    }
    if (mode_ != Mode::Execute) return CI_SYNTAX;
    const int rc = command_line(name, t2, rec, def);
    return rc == CI_UNKNOWN ? blame(rc, t) : rc;
  }

 private:
  static int read_count(const std::string &digits, int16_t *out) {
    long v = 0;
    for (char c : digits) {
      v = v * 10 + (c - '0');
      if (v > INT16_MAX) return CI_SYNTAX;
    }
    *out = static_cast<int16_t>(v);
    return CI_OK;
  }

  int definition(const std::string &name, CMDHANDLER handler) {
    CMDDEF def{};
    def.handler = handler;
    int rc = define_body(&def);
    if (rc != CI_OK) {
      free_def_sets(&def);
      return rc;
    }
    int ins = lphtce(table_, name.c_str(), &def, static_cast<long>(sizeof def));
    if (ins == LP_OK) return CI_OK;
    free_def_sets(&def);
    // A name defined before keeps its first definition.
    return ins == LP_EXISTS ? CI_OK : CI_NOMEM;
  }

  int define_body(CMDDEF *def) {
    if (lphtct(1, &def->p_keywords) != 0 || lphtct(1, &def->p_rkeywords) != 0) return CI_NOMEM;
    Token t = next();
    if (t.type == Tok::Number) {
      if (read_count(t.text, &def->i_min_pos) != CI_OK) return CI_SYNTAX;
      def->i_max_pos = def->i_min_pos;
      t = next();
      if (t.type == Tok::Char && t.ch == '-') {
        t = next();
        if (t.type != Tok::Number || read_count(t.text, &def->i_max_pos) != CI_OK) return CI_SYNTAX;
        t = next();
      }
    }
    bool in_group = false;
    for (;; t = next()) {
      if (t.type == Tok::End) return in_group ? CI_SYNTAX : CI_OK;
      if (t.type == Tok::Word) {
        int rc = lphtce(in_group ? def->p_rkeywords : def->p_keywords, t.text.c_str(), nullptr, 0);
        if (rc != LP_OK && rc != LP_EXISTS) return CI_NOMEM;
        continue;
      }
      if (t.type == Tok::Char && t.ch == '(' && !in_group) {
        in_group = true;
        continue;
      }
      if (t.type == Tok::Char && t.ch == ')' && in_group) {
        in_group = false;
        continue;
      }
      return CI_SYNTAX;
    }
  }

  int command_line(const std::string &name, Token t, CMDITEMS **out, CMDDEF *out_def) {
    void *data = nullptr;
    if (table_ == nullptr || lphtge(table_, name.c_str(), &data, nullptr) != LP_OK || data == nullptr)
      return CI_UNKNOWN;
    CMDDEF def;
    std::memcpy(&def, data, sizeof def);
    *out_def = def;
    int16_t max = def.i_max_pos < 0 ? 0 : def.i_max_pos;
    auto *rec = static_cast<CMDITEMS *>(
        std::calloc(1, sizeof(CMDITEMS) + static_cast<size_t>(max) * sizeof(char *)));
    if (rec == nullptr) return CI_NOMEM;
    *out = rec;
    rec->pos = reinterpret_cast<char **>(rec + 1);
    rec->cmdname = pool_copy(name);
    if (rec->cmdname == nullptr) return CI_NOMEM;
    if (lphtct(kItemBuckets, &rec->p_keytab) != 0) return CI_NOMEM;

    LPHT *cur_set = def.p_keywords;
    LPHT *cur_tab = rec->p_keytab;
    CMDGROUP **group_link = &rec->p_groups;
    bool past_positionals = false;
    bool group_opened = false;
    bool in_group = false;
    Token group_open;  // the '(' of the open group

    auto append_positional = [&](const std::string &text) -> int {
      if (rec->i_npos >= max) return CI_TOOMANY;
      char *p = pool_copy(text);
      if (p == nullptr) return CI_NOMEM;
      rec->pos[rec->i_npos++] = p;
      return CI_OK;
    };

    for (;; t = next()) {
      switch (t.type) {
        case Tok::End:
          if (in_group) {
            open_group_ = true;
            return blame(CI_SYNTAX, group_open);
          }
          if (rec->i_npos < def.i_min_pos) return CI_TOOFEW;
          return CI_OK;
        case Tok::String:
        case Tok::Word:
        case Tok::Number:
        case Tok::Option: {
          if (past_positionals) {
            late_ = true;
            return blame(CI_SYNTAX, t);
          }
          int rc = append_positional(t.text);
          if (rc != CI_OK) return rc;
          break;
        }
        case Tok::Keyword: {
          // A fault here blames the keyword, never its value (which may be
          // a password).
          Token v = next();
          if (v.type != Tok::Value) return blame(CI_SYNTAX, t);
          past_positionals = true;
          if (lphtge(cur_set, t.text.c_str(), nullptr, nullptr) == LP_OK) {
            if (lphtce(cur_tab, t.text.c_str(), v.text.c_str(), static_cast<long>(v.text.size()) + 1) !=
                LP_OK)
              return blame(CI_TWICE, t);
          } else if (!group_opened && rec->i_npos < max) {
            int rc = append_positional(t.text + "=" + v.text);
            if (rc != CI_OK) return blame(rc, t);
          } else {
            return blame(CI_BADKEY, t);
          }
          break;
        }
        case Tok::Char:
          if (t.ch == '(' && !in_group) {
            auto *g = static_cast<CMDGROUP *>(std::calloc(1, sizeof(CMDGROUP)));
            if (g == nullptr) return CI_NOMEM;
            *group_link = g;
            group_link = &g->p_next;
            if (lphtct(kItemBuckets, &g->p_keytab) != 0) return CI_NOMEM;
            cur_set = def.p_rkeywords;
            cur_tab = g->p_keytab;
            in_group = group_opened = past_positionals = true;
            group_open = t;
            break;
          }
          if (t.ch == ')' && in_group) {
            cur_set = def.p_keywords;
            cur_tab = rec->p_keytab;
            in_group = false;
            break;
          }
          return CI_SYNTAX;
        default:  // a bare value out of place, or a token that is too long
          return CI_SYNTAX;
      }
    }
  }

  Token next() {
    last_ = sc_.next();
    if (last_.type == Tok::Keyword && lpsecret_name_z(last_.text.c_str()) != 0) secret_seen_ = true;
    return last_;
  }
  int blame(int code, const Token &t) {
    blame_ = t;
    blamed_ = true;
    return code;
  }

  Scanner sc_;
  std::string text_;
  Mode mode_;
  LPHT *table_;
  Token last_;           // the token read last
  Token blame_;          // the token a check refused, when blamed_
  bool blamed_ = false;
  bool open_group_ = false;  // the parse ended inside a group: blame_ is its '('
  bool late_ = false;        // a positional parameter after a keyword
  bool secret_seen_ = false; // a password keyword was read: what follows may be its value
};

// ---------------------------------------------------------------- masking

// The grammar of a command line as far as it holds for every command table:
// a name; positional tokens; KEY=value pairs, after which no positional token
// may come; groups in parentheses that are closed and never nested.  A line
// that breaks it (or holds a token over the limit) fails to parse whatever
// the table, so nothing of it is ever stored.
class LineShape {
 public:
  // Feeds the next token; false once the line can no longer parse.
  bool take(const Token &t) {
    if (broken_) return false;
    if (want_value_) {  // a keyword is followed by its value, or the line fails
      want_value_ = false;
      broken_ = t.type != Tok::Value;
      return !broken_;
    }
    const bool positional = t.type == Tok::String || t.type == Tok::Word || t.type == Tok::Number ||
                            t.type == Tok::Option;
    if (first_) {
      first_ = false;
      broken_ = t.type != Tok::Word && t.type != Tok::End;
    } else if (positional) {
      broken_ = past_positionals_;
    } else if (t.type == Tok::Keyword) {
      want_value_ = past_positionals_ = true;
    } else if (t.type == Tok::Char && t.ch == '(' && !in_group_) {
      in_group_ = past_positionals_ = true;
    } else if (t.type == Tok::Char && t.ch == ')' && in_group_) {
      in_group_ = false;
    } else if (t.type == Tok::End) {
      broken_ = in_group_;
    } else {
      broken_ = true;  // another character, or a token over the limit
    }
    return !broken_;
  }

 private:
  bool first_ = true;
  bool want_value_ = false;
  bool past_positionals_ = false;
  bool in_group_ = false;
  bool broken_ = false;
};

// Where a conservative mask begins in text[from, ...): behind the first name
// that holds a password (and the blanks and '=' after it), or npos.
size_t secret_word_end(const std::string &text, size_t from) {
  for (size_t i = from; i < text.size(); ++i) {
    if (!is_word_char(text[i]) || (i > from && is_word_char(text[i - 1]))) continue;
    size_t e = i;
    while (e < text.size() && is_word_char(text[e])) ++e;
    if (lpsecret_name(text.data() + i, e - i) != 0) {
      while (e < text.size() && (is_blank(text[e]) || text[e] == '=')) ++e;
      return e;
    }
    i = e;
  }
  return std::string::npos;
}

std::string masked_text(const char *text) {
  const std::string in = text != nullptr ? text : "";
  Scanner sc(in.c_str(), true);
  LineShape shape;
  std::string out;
  size_t copied = 0;
  size_t first_secret_end = std::string::npos;  // behind the first password keyword
  bool secret = false;  // the last token was a password keyword
  for (;;) {
    const Token t = sc.next();
    const bool parses = shape.take(t);
    if (t.type == Tok::Value && secret) {
      out.append(in, copied, t.begin - copied);
      out += LPSECRET_SHOWN;
      copied = t.end;
    }
    secret = t.type == Tok::Keyword && lpsecret_name(t.text.data(), t.text.size()) != 0;
    if (secret && first_secret_end == std::string::npos) first_secret_end = t.end;
    if (!parses) {
      // Nothing of the line would be stored, but the line may still be shown:
      // everything behind the first password keyword is hidden, also one in
      // a part the scanner never reached.
      size_t cut = first_secret_end;
      if (cut == std::string::npos && t.type == Tok::Overflow) cut = secret_word_end(in, t.begin);
      if (cut == std::string::npos) return in;
      out = in.substr(0, cut);
      if (cut < in.size()) out += LPSECRET_SHOWN;
      return out;
    }
    if (t.type == Tok::End) break;
  }
  out.append(in, copied, std::string::npos);
  return out;
}

// Empties the pool when the outermost call ends.
void end_call() {
  if (g_depth == 0) lppool_reset(g_pool);
}

// ---------------------------------------------------------------- HELP

void help_log(const char *name, const char *arg1, const char *arg2, int nargs) {
  if (g_log != nullptr) {
    if (nargs == 0)
      (void)g_log("MONIT", name, 0, 0);
    else if (nargs == 1)
      (void)g_log("MONIT", name, 1, arg1, 0);
    else
      (void)g_log("MONIT", name, 2, arg1, arg2, 0);
    return;
  }
  LPDIAG("rpxci", "g", 1, "MONIT/%s %s %s", name, nargs > 0 ? arg1 : "", nargs > 1 ? arg2 : "");
}

std::string g_help_line;
int g_help_names = 0;

int help_collect(const char *key, void *, long) {
  // "  %-12s": the name left-aligned in 12 characters, a longer one whole.
  std::string field = key;
  if (field.size() < 12) field.append(12 - field.size(), ' ');
  g_help_line += "  ";
  g_help_line += field;
  if (++g_help_names % 4 == 0) {
    help_log("OK_HELP_MORE", g_help_line.c_str(), nullptr, 1);
    g_help_line.clear();
  }
  return 0;
}

int help_print_key(const char *key, void *, long) {
  (void)kox_fprintf(kox_stdout(), "  %s", key);
  return 0;
}

// The built-in command HELP of every command table ("HELP:0-1").
int32_t HELP(CMDITEMS *items, void *) {
  LPHT *table = g_handler_table;
  int rc = 0;
  if (items->i_npos == 0) {
    help_log("OK_HELP", nullptr, nullptr, 0);
    g_help_line.clear();
    g_help_names = 0;
    rc = lpht_walk(table, help_collect);
    if (!g_help_line.empty()) help_log("OK_HELP_MORE", g_help_line.c_str(), nullptr, 1);
    g_help_line.clear();
  } else {
    const char *name = items->pos[0];
    void *data = nullptr;
    if (lphtge(table, name, &data, nullptr) != LP_OK || data == nullptr) {
      (void)kox_fprintf(kox_stdout(), "Unknown command: %s\n", name);
      rc = 2;
    } else {
      CMDDEF def;
      std::memcpy(&def, data, sizeof def);
      char counts[32];
      if (def.i_min_pos == def.i_max_pos)
        std::snprintf(counts, sizeof counts, "%hd", def.i_min_pos);
      else
        std::snprintf(counts, sizeof counts, "%hd - %hd", def.i_min_pos, def.i_max_pos);
      help_log("OK_HELP_CMD", name, counts, 2);
      char list[kHelpListSize];
      if (lpht_keys(def.p_keywords, list, sizeof list) != nullptr)
        help_log("OK_HELP_PARM", list, nullptr, 1);
      if (lpht_keys(def.p_rkeywords, list, sizeof list) != nullptr)
        help_log("OK_HELP_RPARM", list, nullptr, 1);
      FILE *out = kox_stdout();
      (void)kox_fprintf(out, "\n *** %s *** expects %hd to %hd positional parameters \n", name,
                        def.i_min_pos, def.i_max_pos);
      (void)kox_fprintf(out, "--- non-repeatable keyword parameters ---\n");
      rc = lpht_walk(def.p_keywords, help_print_key);
      (void)kox_fprintf(out, "\n");
      (void)kox_fprintf(out, "----- repeatable keyword parameters -----\n");
      rc = lpht_walk(def.p_rkeywords, help_print_key);
      (void)kox_fprintf(out, "\n");
    }
  }
  (void)kox_fflush(kox_stdout());
  return rc;
}

}  // namespace

extern "C" {

int rpxcid(LPHT **table, const char *definition, CMDHANDLER handler) {
  if (table == nullptr) return CI_NOMEM;
  if (*table == nullptr) {
    LPHT *t = nullptr;
    if (lphtct(1, &t) != 0) return CI_NOMEM;
    ++g_depth;
    int rc = Parser("HELP:0-1", Mode::Define, t).run(nullptr, nullptr, HELP);
    --g_depth;
    if (rc != CI_OK) {
      (void)rpxci_free_table(&t);
      end_call();
      return CI_NOMEM;
    }
    *table = t;
  }
  int rc = Parser(definition, Mode::Define, *table).run(nullptr, nullptr, handler);
  end_call();
  return rc;
}

int rpxcie(LPHT **table, const char *line, void *reply) {
  CMDITEMS *rec = nullptr;
  CMDDEF def{};
  Parser parser(line, Mode::Execute, table != nullptr ? *table : nullptr);
  int rc = parser.run(&rec, &def, nullptr);
  // Set before the handler runs and again after it, so that a nested
  // rpxcie of the handler leaves the fault of this line.
  const RpxciFault fault = rc == CI_OK ? RpxciFault{} : parser.fault(rc);
  if (rc == CI_OK && def.handler != nullptr) {
    LPHT *saved_table = g_handler_table;
    g_handler_table = *table;
    ++g_depth;
    rc = def.handler(rec, reply);
    --g_depth;
    g_handler_table = saved_table;
  }
  if (rec != nullptr && free_items(rec) != 0) rc = CI_NOMEM;
  end_call();
  g_fault = fault;
  return rc == CI_EMPTY ? CI_OK : rc;
}

size_t rpxci_set_token_limit(size_t limit) {
  const size_t before = g_token_limit;
  g_token_limit = limit != 0 ? limit : CI_MAX_TOKEN;
  return before;
}

int rpxci_free_table(LPHT **table) {
  if (table == nullptr || *table == nullptr) return 0;
  (void)lpht_walk(*table, free_definition);  // the callback never stops the walk
  (void)lphtdt(*table);                       // cannot fail on a table
  *table = nullptr;
  return 0;
}

void rpxci_set_log(rpxci_log_fn fn) { g_log = fn; }

}  // extern "C"

RpxciFault rpxci_last_fault() { return g_fault; }

std::string rpxci_masked(const char *text) {
  try {
    return masked_text(text);
  } catch (const std::bad_alloc &) {
    return LPSECRET_SHOWN;  // nothing of the text rather than a password
  }
}
