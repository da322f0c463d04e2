// Catalogue reader of the message catalogue: the scanner and the parser of
// catalogue files, and the storing of each message.
//
// A catalogue file is plain text; text outside messages is a comment.  A
// message begins with \MSG( and runs to the next \MSG( or the end of the
// file:
//
//   \MSG(NAME[+|-],[CLASS],[PARM:TYPE[-NUMBER NAME][,]]...)<line end>
//   text with \VAR(PARM), \SWITCH(selector,case0,case1,...), \INCL(GROUP,NAME),
//   \SYS(NAME), comments \C(...), escapes \x, and ~ at a line end to go on
//   without a line break
//
// The scanner works in six modes (initial, message name, header, text,
// argument, comment) and hands out tokens; where two of its rules could
// match at one place the longer match wins, so "~  <line end>" is a
// continuation and a lone "~" is text.  The parser reads one message at a
// time by recursive descent over the productions of the catalogue grammar;
// its names and entries live in a pool of 500-byte blocks until the message
// is complete, when save_msg copies the entry tree (merging adjacent text
// pieces) into separately allocated memory, stores it under its name and
// empties the pool.
//
// Invariants:
//   1. Parsing stops at the first error; every message stored before it
//      stays stored and nothing of the failed one does.
//   2. No token is longer than kMaxToken characters: a longer one is a
//      syntax error (the process goes on).
//   3. A text entry holds at most 32767 characters (its length is 16-bit);
//      longer texts are kept as several entries.
//   4. Every token the scanner hands out consumes input, so a scan always
//      ends; a NUL byte (which no stored text can hold) is a syntax error.
//
// Uses: util/kox_fileio (stream reads), lpht (message table, parameter
// lists), lpstr (pool, lp_fprintf), trace points.
#include <cctype>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "core/base/lpdiag.h"
#include "core/base/lpht.h"
#include "core/base/lpstr.h"
#include "core/base/msgcat.h"
#include "core/base/msgcat_int.h"
#include "util/kox_fileio.h"

namespace {

constexpr const char* kWord = "zynLib";
constexpr long kPoolBlock = 500;
constexpr size_t kReadSize = 512;
// The longest token: the scanner's input buffer of about 510 characters.
constexpr size_t kMaxToken = 510;
constexpr size_t kMaxTextEntry = 32767;

enum class Mode { kInitial, kMsgName, kHeader, kText, kArg, kComment };

enum class Tok { kEof, kMsg, kName, kNumber, kText, kVar, kIncl, kSys, kSwitch, kChar, kOverflow, kNul };

struct Token {
  Tok kind = Tok::kEof;
  std::string text;  // kName (upper-cased), kNumber, kText
  char ch = 0;       // kChar
};

bool is_name_start(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
bool is_name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }
bool is_blank(char c) { return c == ' ' || c == '\t'; }

class Scanner {
 public:
  explicit Scanner(std::string input) : in_(std::move(input)) {}

  // Offset in the catalogue of the NUL byte that the last kNul token stood for.
  size_t nul_at() const { return nul_at_; }

  Token next() {
    for (;;) {
      switch (mode_) {
        case Mode::kInitial: {
          const size_t p = in_.find("\\MSG(", pos_);
          if (p == std::string::npos) {
            pos_ = in_.size();
            return {};
          }
          pos_ = p + 5;
          mode_ = Mode::kMsgName;
          return tok(Tok::kMsg);
        }
        case Mode::kMsgName:
          if (at_end()) return {};
          if (is_name_start(in_[pos_])) {
            mode_ = Mode::kHeader;
            return name();
          }
          // Anything before the name goes to standard output as it stands.
          (void)lp_fprintf(stdout, "%c", in_[pos_++]);
          continue;
        case Mode::kHeader: {
          while (!at_end() && (is_blank(in_[pos_]) || in_[pos_] == '\n')) ++pos_;
          if (at_end()) return {};
          const char c = in_[pos_];
          if (is_name_start(c)) return name();
          if (std::isdigit(static_cast<unsigned char>(c))) return number();
          ++pos_;
          if (c == ')') {
            size_t q = pos_;
            while (q < in_.size() && is_blank(in_[q])) ++q;
            if (q < in_.size() && in_[q] == '\n') {
              pos_ = q + 1;
              mode_ = Mode::kText;
            }
          }
          return chr(c);
        }
        case Mode::kArg: {
          while (!at_end() && is_blank(in_[pos_])) ++pos_;
          if (at_end()) return {};
          const char c = in_[pos_];
          if (is_name_start(c)) return name();
          ++pos_;
          if (c == ')') mode_ = Mode::kText;
          return chr(c);
        }
        case Mode::kComment:
          if (at_end()) return {};
          if (in_[pos_] == '\\') {
            pos_ = pos_ + 2 <= in_.size() ? pos_ + 2 : in_.size();
          } else if (in_[pos_] == ')') {
            ++pos_;
            while (!at_end() && is_blank(in_[pos_])) ++pos_;
            mode_ = Mode::kText;
          } else {
            ++pos_;
          }
          continue;
        case Mode::kText: {
          Token t;
          if (text_token(t)) return t;
          continue;
        }
      }
    }
  }

 private:
  bool at_end() const { return pos_ >= in_.size(); }
  bool at(size_t p, const char* s) const { return in_.compare(p, std::strlen(s), s) == 0; }
  static Token tok(Tok k) {
    Token t;
    t.kind = k;
    return t;
  }
  static Token chr(char c) {
    Token t;
    t.kind = Tok::kChar;
    t.ch = c;
    return t;
  }
  Token text(std::string s) {
    Token t;
    t.kind = s.size() > kMaxToken ? Tok::kOverflow : Tok::kText;
    t.text = std::move(s);
    return t;
  }
  Token name() {
    const size_t start = pos_;
    while (!at_end() && is_name_char(in_[pos_])) ++pos_;
    Token t;
    t.kind = pos_ - start > kMaxToken ? Tok::kOverflow : Tok::kName;
    t.text = in_.substr(start, pos_ - start);
    for (char& c : t.text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return t;
  }
  Token number() {
    const size_t start = pos_;
    while (!at_end() && std::isdigit(static_cast<unsigned char>(in_[pos_]))) ++pos_;
    Token t;
    t.kind = pos_ - start > kMaxToken ? Tok::kOverflow : Tok::kNumber;
    t.text = in_.substr(start, pos_ - start);
    return t;
  }

  // Length of "[ \t]*\n?\MSG(" at p, or 0.
  size_t next_message_at(size_t p) const {
    size_t q = p;
    while (q < in_.size() && is_blank(in_[q])) ++q;
    if (q < in_.size() && in_[q] == '\n') ++q;
    return at(q, "\\MSG(") ? q + 5 - p : 0;
  }
  // Length of "( |\n)?\C(" at p, or 0.
  size_t comment_at(size_t p) const {
    if (at(p, "\\C(")) return 3;
    if (p < in_.size() && (in_[p] == ' ' || in_[p] == '\n') && at(p + 1, "\\C(")) return 4;
    return 0;
  }

  // One step in text mode: true with a token, false when only the mode or
  // the position changed.
  bool text_token(Token& t) {
    if (at_end()) {
      t = {};
      return true;
    }
    if (size_t n = next_message_at(pos_)) {
      pos_ += n;
      mode_ = Mode::kHeader;
      t = tok(Tok::kMsg);
      return true;
    }
    if (size_t n = comment_at(pos_)) {
      pos_ += n;
      mode_ = Mode::kComment;
      return false;
    }
    static const struct {
      const char* s;
      Tok kind;
      Mode mode;
    } kDirectives[] = {{"\\VAR(", Tok::kVar, Mode::kArg},
                       {"\\INCL(", Tok::kIncl, Mode::kArg},
                       {"\\SYS(", Tok::kSys, Mode::kArg},
                       {"\\SWITCH(", Tok::kSwitch, Mode::kText}};
    for (const auto& d : kDirectives) {
      if (at(pos_, d.s)) {
        pos_ += std::strlen(d.s);
        mode_ = d.mode;
        t = tok(d.kind);
        return true;
      }
    }
    const char c = in_[pos_];
    if (c == '~') {
      size_t q = pos_ + 1;
      while (q < in_.size() && is_blank(in_[q])) ++q;
      if (q < in_.size() && in_[q] == '\n') {  // continuation: no line end
        pos_ = q + 1;
        return false;
      }
      ++pos_;
      t = text("~");
      return true;
    }
    if (c == '\n') {
      ++pos_;
      t = text("\n");
      return true;
    }
    if (c == '\0' || (c == '\\' && pos_ + 1 < in_.size() && in_[pos_ + 1] == '\0')) {
      // Texts are NUL-terminated: a NUL byte (also an escaped one) cannot be kept.
      nul_at_ = c == '\0' ? pos_ : pos_ + 1;
      pos_ = nul_at_ + 1;
      t = tok(Tok::kNul);
      return true;
    }
    if (c == '\\') {  // escape: the next character alone
      if (pos_ + 1 >= in_.size()) {
        ++pos_;
        t = text("\\");
      } else {
        t = text(std::string(1, in_[pos_ + 1]));
        pos_ += 2;
      }
      return true;
    }
    if (c == ',' || c == ')') {
      ++pos_;
      t = chr(c);
      return true;
    }
    // A run of plain characters (never empty: every other byte that ends
    // the run has its rule above).  Blanks before a following \MSG( (with
    // its line end) or the one blank before \C( belong to those rules.
    size_t end = pos_;
    while (end < in_.size() && in_[end] != '\0' && std::strchr("\\~,)\n", in_[end]) == nullptr) ++end;
    size_t keep = end;
    size_t blanks = end;
    while (blanks > pos_ && is_blank(in_[blanks - 1])) --blanks;
    if (blanks < end && next_message_at(blanks) != 0) keep = blanks;
    else if (in_[end - 1] == ' ' && at(end, "\\C(")) keep = end - 1;
    t = text(in_.substr(pos_, keep - pos_));
    pos_ = keep;
    return true;
  }

  std::string in_;
  size_t pos_ = 0;
  Mode mode_ = Mode::kInitial;
  size_t nul_at_ = 0;  // offset of the NUL byte of the last kNul token
};

// Reads the whole stream; a byte 0xFF reads as '.', "\r\n" as a line end.
bool read_all(FILE* fp, std::string& out) {
  char buf[kReadSize];
  size_t n;
  while ((n = kox_fread(buf, 1, sizeof buf, fp)) > 0) out.append(buf, n);
  std::string clean;
  clean.reserve(out.size());
  for (size_t i = 0; i < out.size(); ++i) {
    const char c = out[i];
    if (c == '\r' && i + 1 < out.size() && out[i + 1] == '\n') continue;
    clean += static_cast<unsigned char>(c) == 0xFF ? '.' : c;
  }
  out.swap(clean);
  return true;
}

struct ParmDecl {
  int16_t type;
  const char* name;  // in the pool
};

class Parser {
 public:
  Parser(Scanner& sc, LPHT* table) : sc_(sc), table_(table) {}
  ~Parser() { lppool_free(&pool_); }

  int run() {
    advance();
    while (tok_.kind != Tok::kEof) {
      if (tok_.kind != Tok::kMsg) return syntax_error();
      const int rc = message();
      lppool_reset(pool_);
      if (rc != 0) return rc;
    }
    return 0;
  }

 private:
  void advance() { tok_ = sc_.next(); }
  bool is_char(char c) const { return tok_.kind == Tok::kChar && tok_.ch == c; }

  int syntax_error() {
    if (tok_.kind == Tok::kOverflow) (void)lp_fprintf(stderr, "flex input buffer overflowed\n");
    if (tok_.kind == Tok::kNul)
      (void)lp_fprintf(stdout, "lpmsg error: NUL byte at offset %zu of the catalogue\n", sc_.nul_at());
    (void)lp_fprintf(stdout, "lpmsg error: %s\n", "syntax error");
    (void)lp_fprintf(stdout, "Current MSG is '%s'\n", current_.c_str());
    return LPMSG_RC_SYNTAX;
  }
  int check_failed(const char* code_name, const char* cond, int rc) {
    LPDIAG(kWord, "m", 1, "CHECK_P %s %s", code_name, cond);
    (void)lp_fprintf(stdout, "CHECK_P %s %s\n", code_name, cond);
    (void)lp_fprintf(stdout, "Current MSG is '%s'\n", current_.c_str());
    return rc;
  }

  char* pool_text(const std::string& s) {
    auto* p = static_cast<char*>(lppool_alloc(static_cast<long>(s.size() + 1), &pool_, kPoolBlock));
    if (p != nullptr) std::memcpy(p, s.c_str(), s.size() + 1);
    return p;
  }
  MSGENTRY* pool_entry(int16_t kind) {
    auto* e = static_cast<MSGENTRY*>(lppool_alloc(sizeof(MSGENTRY), &pool_, kPoolBlock));
    if (e != nullptr) {
      std::memset(e, 0, sizeof *e);
      e->kind = kind;
    }
    return e;
  }
  int no_pool() { return check_failed("LPMSG_RC_SEVERE", "(p = lppool_alloc(...)) != NULL", LPMSG_RC_SEVERE); }

  // message: NAME [+|-] , [NAME] , decl... ) text
  int message() {
    current_.clear();
    parms_.clear();
    advance();
    if (tok_.kind != Tok::kName) return syntax_error();
    current_ = tok_.text;
    header_ = 1;
    cls_ = ' ';
    advance();
    if (is_char('+') || is_char('-')) {
      header_ = is_char('+') ? 1 : 0;
      advance();
    }
    if (!is_char(',')) return syntax_error();
    advance();
    if (tok_.kind == Tok::kName) {
      cls_ = tok_.text[0];
      advance();
    }
    if (!is_char(',')) return syntax_error();
    advance();
    while (tok_.kind == Tok::kName) {
      const std::string pname = tok_.text;
      advance();
      if (!is_char(':')) return syntax_error();
      advance();
      if (tok_.kind != Tok::kName) return syntax_error();
      const char type = tok_.text[0];
      if (std::strchr("CDFIJLPSX", type) == nullptr)
        return check_failed("LPMSG_RC_INV_TYPE", "strchr(\"CDFIJLPSX\", type) != NULL", LPMSG_RC_INV_TYPE);
      advance();
      if (is_char('-')) {  // a size annotation: accepted and ignored
        advance();
        if (tok_.kind != Tok::kNumber) return syntax_error();
        advance();
        if (tok_.kind != Tok::kName) return syntax_error();
        advance();
      }
      if (is_char(',')) advance();
      char* n = pool_text(pname);
      if (n == nullptr) return no_pool();
      parms_.push_back({type, n});
    }
    if (!is_char(')')) return syntax_error();
    advance();

    MSGENTRY* first = nullptr;
    MSGENTRY** tail = &first;
    while (tok_.kind != Tok::kMsg && tok_.kind != Tok::kEof) {
      MSGENTRY* e = nullptr;
      if (is_char(',') || is_char(')')) {  // outside a switch: plain text
        e = text_entry(std::string(1, tok_.ch));
        if (e == nullptr) return no_pool();
        advance();
      } else {
        const int rc = item(&e);
        if (rc != 0) return rc;
      }
      *tail = e;
      tail = &e->next;
    }
    return save_msg(first);
  }

  MSGENTRY* text_entry(const std::string& s) {
    MSGENTRY* e = pool_entry(MSGE_TEXT);
    if (e == nullptr) return nullptr;
    e->text = pool_text(s);
    if (e->text == nullptr) return nullptr;
    e->len = static_cast<int16_t>(s.size());  // a token holds at most kMaxToken characters
    return e;
  }

  // item: TEXT | \VAR(NAME) | \INCL(NAME,NAME) | \SYS(NAME) | \SWITCH(item,case,...)
  int item(MSGENTRY** out) {
    switch (tok_.kind) {
      case Tok::kText: {
        *out = text_entry(tok_.text);
        if (*out == nullptr) return no_pool();
        advance();
        return 0;
      }
      case Tok::kVar: {
        advance();
        if (tok_.kind != Tok::kName) return syntax_error();
        const std::string pname = tok_.text;
        advance();
        if (!is_char(')')) return syntax_error();
        int index = -1;
        for (size_t i = 0; i < parms_.size(); ++i) {
          if (pname == parms_[i].name) {
            index = static_cast<int>(i);
            break;
          }
        }
        if (index < 0) {
          LPDIAG(kWord, "m", 1, "lpmsg: \\VAR(%s) not declared", pname.c_str());
          (void)lp_fprintf(stdout, "Current MSG is '%s'\n", current_.c_str());
          return LPMSG_RC_UNDECLARED;
        }
        MSGENTRY* e = pool_entry(MSGE_VAR);
        if (e == nullptr) return no_pool();
        e->parm_index = static_cast<int16_t>(index);
        *out = e;
        advance();
        return 0;
      }
      case Tok::kIncl:
      case Tok::kSys: {
        const bool sys = tok_.kind == Tok::kSys;
        advance();
        std::string group = "SYS";
        if (!sys) {
          if (tok_.kind != Tok::kName) return syntax_error();
          group = tok_.text;
          advance();
          if (!is_char(',')) return syntax_error();
          advance();
        }
        if (tok_.kind != Tok::kName) return syntax_error();
        const std::string msg = tok_.text;
        advance();
        if (!is_char(')')) return syntax_error();
        MSGENTRY* e = pool_entry(MSGE_INCL);
        if (e == nullptr || (e->text = pool_text(group)) == nullptr || (e->msg = pool_text(msg)) == nullptr)
          return no_pool();
        *out = e;
        advance();
        return 0;
      }
      case Tok::kSwitch: {
        advance();
        MSGENTRY* sw = pool_entry(MSGE_SWITCH);
        if (sw == nullptr) return no_pool();
        int rc = item(&sw->list);
        if (rc != 0) return rc;
        if (!is_char(',')) return syntax_error();
        advance();
        MSGENTRY** next_case = &sw->cases;
        for (;;) {
          MSGENTRY* c = pool_entry(MSGE_CASE);
          if (c == nullptr) return no_pool();
          MSGENTRY** tail = &c->list;
          while (!is_char(',') && !is_char(')')) {
            if (tok_.kind == Tok::kEof || tok_.kind == Tok::kMsg) return syntax_error();
            MSGENTRY* e = nullptr;
            if ((rc = item(&e)) != 0) return rc;
            *tail = e;
            tail = &e->next;
          }
          *next_case = c;
          next_case = &c->next;
          const bool end = is_char(')');
          advance();
          if (end) break;
        }
        *out = sw;
        return 0;
      }
      default:
        return syntax_error();
    }
  }

  // Copies a parsed entry list into separately allocated memory, merging
  // adjacent text entries.  Throws std::bad_alloc.
  static MSGENTRY* copy_list(const MSGENTRY* src, const std::vector<MSGPARM*>& parms) {
    MSGENTRY* first = nullptr;
    MSGENTRY** tail = &first;
    try {
      for (const MSGENTRY* e = src; e != nullptr; e = e->next) {
        if (e->kind == MSGE_TEXT) {
          std::string merged(e->text, static_cast<size_t>(e->len));
          while (e->next != nullptr && e->next->kind == MSGE_TEXT &&
                 merged.size() + static_cast<size_t>(e->next->len) <= kMaxTextEntry) {
            e = e->next;
            merged.append(e->text, static_cast<size_t>(e->len));
          }
          auto* c = new MSGENTRY{};
          *tail = c;
          tail = &c->next;
          c->kind = MSGE_TEXT;
          c->len = static_cast<int16_t>(merged.size());
          c->text = new char[merged.size() + 1];
          std::memcpy(c->text, merged.c_str(), merged.size() + 1);
          continue;
        }
        auto* c = new MSGENTRY{};
        *tail = c;
        tail = &c->next;
        c->kind = e->kind;
        switch (e->kind) {
          case MSGE_VAR:
            c->parm_index = e->parm_index;
            c->parm = parms[static_cast<size_t>(e->parm_index)];
            break;
          case MSGE_INCL:
            c->text = dup(e->text);
            c->msg = dup(e->msg);
            break;
          case MSGE_SWITCH:
            c->list = copy_list(e->list, parms);
            c->cases = copy_list(e->cases, parms);
            break;
          case MSGE_CASE:
            c->list = copy_list(e->list, parms);
            break;
          default:
            break;
        }
      }
    } catch (...) {
      free_entries(first);
      throw;
    }
    return first;
  }
  static char* dup(const char* s) {
    const size_t n = std::strlen(s) + 1;
    char* d = new char[n];
    std::memcpy(d, s, n);
    return d;
  }

  int save_msg(MSGENTRY* first) {
    std::string key = current_.substr(0, LPMSG_NAME_LEN);
    MSGROOT root{};
    root.msgclass[0] = cls_;
    root.msgclass[1] = '\0';
    root.header = header_;
    if (lpstcs(&root.p_parm_list) != 0)
      return check_failed("LPMSG_RC_SEVERE", "(rc = lpstcs(&p_parm_list)) == 0", LPMSG_RC_SEVERE);
    std::vector<MSGPARM*> stored;
    try {
      for (const ParmDecl& d : parms_) {
        const size_t n = std::strlen(d.name) + 1;
        std::vector<char> buf(sizeof(MSGPARM) + n, 0);
        auto* p = reinterpret_cast<MSGPARM*>(buf.data());
        p->type = d.type;
        std::memcpy(p->name, d.name, n);
        if (lpstqu(root.p_parm_list, buf.data(), static_cast<long>(buf.size())) != 0) {
          msgcat_free_message(&root);
          return check_failed("LPMSG_RC_SEVERE", "(rc = lpstqu(p_parm_list, ...)) == 0", LPMSG_RC_SEVERE);
        }
      }
      LPSTELEM* cursor = nullptr;
      void* data = nullptr;
      while (lpst_next(root.p_parm_list, &cursor, &data, nullptr) == 0) stored.push_back(static_cast<MSGPARM*>(data));
      root.p_me = copy_list(first, stored);
    } catch (const std::bad_alloc&) {
      msgcat_free_message(&root);
      LPDIAG(kWord, "m", 1, "save_msg: no memory for message %s", current_.c_str());
      return LPMSG_RC_FAIL;
    }
    const int rc = lphtce(table_, key.c_str(), &root, sizeof root);
    if (rc != 0) {
      msgcat_free_message(&root);
      return check_failed("LPMSG_RC_SEVERE", "(rc = lphtce(p_msg_table, msg_name, ...)) == 0", LPMSG_RC_SEVERE);
    }
    return 0;
  }

 public:
  static void free_entries(MSGENTRY* e) {
    while (e != nullptr) {
      MSGENTRY* next = e->next;
      delete[] e->text;
      delete[] e->msg;
      free_entries(e->list);
      free_entries(e->cases);
      delete e;
      e = next;
    }
  }

 private:
  Scanner& sc_;
  LPHT* table_;
  LPPOOL* pool_ = nullptr;
  Token tok_;
  std::string current_;
  int16_t header_ = 1;
  char cls_ = ' ';
  std::vector<ParmDecl> parms_;
};

}  // namespace

int msgcat_read_catalogue(FILE* fp, LPHT* msg_table) {
  std::string input;
  try {
    read_all(fp, input);
    Scanner scanner(std::move(input));
    Parser parser(scanner, msg_table);
    return parser.run();
  } catch (const std::bad_alloc&) {
    return LPMSG_RC_SEVERE;
  }
}

void msgcat_free_message(MSGROOT* root) {
  if (root == nullptr) return;
  if (root->p_parm_list != nullptr) (void)lpstds(root->p_parm_list);  // always 0 for a list
  root->p_parm_list = nullptr;
  Parser::free_entries(root->p_me);
  root->p_me = nullptr;
}
