// Scanner and parser of the SQL front end's dialect.
//
// The scanner hands out one token at a time, so that a line feed is copied
// to standard output when the parser reaches it (and not at all when the
// parse has stopped before it).  Tokens follow the longest match: a sign
// directly before digits belongs to the number, a keyword ending in "(" is
// one only when the parenthesis follows without a blank, and every
// character no rule takes is a token of its own that no statement accepts.
//
// The parser is recursive descent with one token of look-ahead.  Conditions
// and value expressions share one grammar (a parenthesis may open either);
// each node knows whether it is a condition, and a condition where a value
// must stand, or the reverse, is a syntax error.  Arithmetic has the usual
// precedence and groups from the left, as the back end's grammar does; NOT
// binds tighter than AND, AND tighter than OR.  The values of an INSERT
// name no column: the new row is not there yet to read it from.
//
// Invariants:
//   1. The parser has no effect beyond the line feeds it copies; binding and
//      running happen only after the whole text was accepted.
//   2. No tree is deeper than kMaxDepth, so walking and releasing it cannot
//      exhaust the stack.
//
// Uses: core/base/lpstr (standard output through lp_fprintf).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "core/base/lpstr.h"
#include "core/db/sqlfront_int.h"

namespace zyn::sqlfront {
namespace {

// Turns one statement into a Statement tree or stops at the first token that does not fit. parse()
// clears its result, picks a rule by the leading keyword, and the helpers fill the tree while
// advance() pulls tokens from the Scanner into tok_, the shared look-ahead. A rule starts with its
// first token already in tok_ and on success leaves the following token there, so text must be
// copied out before advance(). Failure travels up as false or null and nothing reads on after it,
// so last_token(), words_read() and too_long() still describe the stopping place.
struct KwName {
  const char *name;
  Kw kw;
};

// Words that no rule of the parser takes, such as GROUP or BETWEEN, are listed too: being
// keywords, they are refused by take_name() as table or column names.
constexpr KwName kKeywords[] = {
    {"ADD", Kw::kAdd},         {"ALL", Kw::kAll},           {"ALTER", Kw::kAlter},   {"AND", Kw::kAnd},
    {"ANY", Kw::kAny},         {"ASC", Kw::kAsc},           {"AUTOCOMMIT", Kw::kAutocommit},
    {"BETWEEN", Kw::kBetween}, {"BY", Kw::kBy},             {"CLOSE", Kw::kClose},   {"CLOSE_DB", Kw::kCloseDb},
    {"COMMENT", Kw::kComment}, {"COMMIT", Kw::kCommit},     {"CREATE", Kw::kCreate}, {"CURSOR", Kw::kCursor},
    {"DECLARE", Kw::kDeclare}, {"DELETE", Kw::kDelete},     {"DESC", Kw::kDesc},     {"DISTINCT", Kw::kDistinct},
    {"DROP", Kw::kDrop},       {"EXISTS", Kw::kExists},     {"FETCH", Kw::kFetch},   {"FLOAT", Kw::kFloat},
    {"FOR", Kw::kFor},         {"FROM", Kw::kFrom},         {"GROUP", Kw::kGroup},   {"HAVING", Kw::kHaving},
    {"IN", Kw::kIn},           {"INDEX", Kw::kIndex},       {"INSERT", Kw::kInsert}, {"INT", Kw::kInt},
    {"INTEGER", Kw::kInteger}, {"INTO", Kw::kInto},         {"IS", Kw::kIs},         {"LIKE", Kw::kLike},
    {"NOT", Kw::kNot},         {"NULL", Kw::kNull},         {"OFF", Kw::kOff},       {"ON", Kw::kOn},
    {"OPEN", Kw::kOpen},       {"OPEN_DB", Kw::kOpenDb},    {"OR", Kw::kOr},         {"ORDER", Kw::kOrder},
    {"ROLLBACK", Kw::kRollback}, {"SELECT", Kw::kSelect},   {"SET", Kw::kSet},       {"SMALLINT", Kw::kSmallint},
    {"TABLE", Kw::kTable},     {"UNIQUE", Kw::kUnique},     {"UPDATE", Kw::kUpdate}, {"WHERE", Kw::kWhere},
    {"WORK", Kw::kWork},
};

// The keywords that include their opening parenthesis.
constexpr KwName kParenKeywords[] = {
    {"AVG", Kw::kAvgP}, {"CHAR", Kw::kCharP}, {"COUNT", Kw::kCountP}, {"MAX", Kw::kMaxP},
    {"MIN", Kw::kMinP}, {"SUM", Kw::kSumP},   {"VALUES", Kw::kValuesP},
};

// The tables are sorted by name (checked once), so a lookup is a binary
// search.
Kw keyword(std::string_view upper, const KwName *table, size_t n) {
  // The range still to search is [lo, hi). MIN among the seven parenthesis keywords: mid 3 is MAX,
  // so lo becomes 4; mid 5 is SUM, so hi becomes 5; mid 4 matches.
  size_t lo = 0, hi = n;
  while (lo < hi) {
    const size_t mid = (lo + hi) / 2;
    const int c = upper.compare(table[mid].name);
    if (c == 0) return table[mid].kw;
    if (c < 0) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return Kw::kNone;
}

// Demands strictly rising names, so a duplicate entry stops the build just as a misplaced one
// does.
template <size_t N>
constexpr bool sorted(const KwName (&table)[N]) {
  for (size_t i = 1; i < N; ++i) {
    if (std::string_view(table[i - 1].name).compare(table[i].name) >= 0) return false;
  }
  return true;
}
static_assert(sorted(kKeywords) && sorted(kParenKeywords), "keyword tables must be sorted by name");

// Plain ASCII ranges, independent of the locale; an accented letter therefore ends a name and
// becomes a kOther token.
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A leaf: its depth stays at the default of 1.
NodePtr make(Node::Kind kind) {
  auto n = std::make_unique<Node>();
  n->kind = kind;
  return n;
}

// A node over one or two operands; null when the tree would grow deeper
// than kMaxDepth.
NodePtr make(Node::Kind kind, NodePtr left, NodePtr right) {
  // One more than the deeper operand: operands of depth 3 and 5 give 6. The loops in sum(),
  // product(), cond_and() and cond_or() grow a tree to the left without recursing, so depth_ does
  // not see that growth and this limit has to stop it; a chain of 199 plus signs reaches 200 and
  // the next one is refused.
  int d = 1 + (left ? left->depth : 0);
  if (right && right->depth + 1 > d) d = right->depth + 1;
  if (d > kMaxDepth) return nullptr;
  auto n = make(kind);
  n->depth = d;
  n->left = std::move(left);
  n->right = std::move(right);
  return n;
}

}  // namespace

// ---- scanner ---------------------------------------------------------------

char Scanner::at(size_t i) const {
  // Lets the scanner peek past the end without a check. A NUL byte inside the text reads the same,
  // so loops compare the position with the size as well.
  if (i >= text_.size()) return '\0';
  const char c = text_[i];
  return static_cast<unsigned char>(c) == 0xFF ? '.' : c;
}

// True with kind kEnd at the end of the text, and again on each further call. A token that is too
// long is still filled in and passed over before the result is false, so its text can be reported.
bool Scanner::next(Token &out) {
  out = Token{};
  for (;;) {
    if (pos_ >= text_.size()) return true;  // kEnd
    const char c = at(pos_);
    // In word mode only a space separates: tabs and line feeds become part of the word and are not
    // copied to standard output.
    if (c == ' ' || (!words_ && c == '\t')) {
      ++pos_;
    } else if (!words_ && c == '\n') {
      (void)lp_fprintf(stdout, "\n");
      ++pos_;
    } else {
      break;
    }
  }
  const size_t start = pos_;
  const char c = at(pos_);
  // Takes the characters from start up to end as the token and moves the scanner behind it. The
  // length counts quotes and a keyword's parenthesis, since it is measured on the written form.
  auto finish = [&](Tk kind, size_t end) {
    out.kind = kind;
    for (size_t i = start; i < end; ++i) out.written += at(i);
    pos_ = end;
    return end - start <= kMaxToken;
  };

  // Words keep their case and may hold quotes or punctuation; no other rule looks at them.
  if (words_) {
    size_t end = start;
    while (end < text_.size() && at(end) != ' ') ++end;
    const bool ok = finish(Tk::kWord, end);
    out.text = out.written;
    return ok;
  }

  if (is_letter(c)) {
    size_t end = start;
    while (end < text_.size() && (is_letter(at(end)) || is_digit(at(end)) || at(end) == '_')) ++end;
    std::string upper;
    upper.reserve(end - start);
    for (size_t i = start; i < end; ++i) {
      char u = at(i);
      if (u >= 'a' && u <= 'z') u = static_cast<char>(u - 'a' + 'A');
      upper += u;
    }
    Kw kw = Kw::kNone;
    // "CHAR(20" gives the keyword CHAR( and then 20, while "CHAR (20" gives a plain name and a
    // parenthesis. For a name outside this table, as in "T(A", end stays put and the parenthesis
    // is the next token.
    if (at(end) == '(' && end < text_.size()) {
      kw = keyword(upper, kParenKeywords, sizeof kParenKeywords / sizeof kParenKeywords[0]);
      if (kw != Kw::kNone) ++end;
    }
    // The longest entry, AUTOCOMMIT, has 10 letters, so longer names skip the search.
    if (kw == Kw::kNone && upper.size() <= 10) kw = keyword(upper, kKeywords, sizeof kKeywords / sizeof kKeywords[0]);
    const bool ok = finish(kw != Kw::kNone ? Tk::kKeyword : Tk::kName, end);
    out.kw = kw;
    // Without the parenthesis even for a keyword that includes it; only the written form shows it.
    out.text = upper;
    return ok;
  }

  // Numbers: [+-]? digits [. digits] [exp] | [+-]? . digits [exp]; a real
  // has a decimal point or an exponent (E or D, optionally signed).
  {
    size_t p = start;
    // The sign is taken without regard to what came before: "A - 1" is three tokens, but "A -1" is
    // a name and the integer -1, which no expression rule joins.
    if (c == '+' || c == '-') ++p;
    const bool digits_first = is_digit(at(p)) && p < text_.size();
    // A point needs a digit behind it to start a number, so the point in T.C stays a separator.
    // After a digit the point alone is enough: "1." is a real.
    const bool dot_first = at(p) == '.' && is_digit(at(p + 1)) && p + 1 < text_.size();
    if (digits_first || dot_first) {
      bool real = false;
      while (p < text_.size() && is_digit(at(p))) ++p;
      if (p < text_.size() && at(p) == '.') {
        real = true;
        ++p;
        while (p < text_.size() && is_digit(at(p))) ++p;
      }
      const char e = at(p);
      if (p < text_.size() && (e == 'E' || e == 'e' || e == 'D' || e == 'd')) {
        // The exponent is looked at through q and taken only when a digit follows. "1E5" is one
        // real; "1EX" is the integer 1 followed by the name EX.
        size_t q = p + 1;
        if (q < text_.size() && (at(q) == '+' || at(q) == '-')) ++q;
        if (q < text_.size() && is_digit(at(q))) {
          while (q < text_.size() && is_digit(at(q))) ++q;
          p = q;
          real = true;
        }
      }
      const bool ok = finish(real ? Tk::kReal : Tk::kInteger, p);
      out.text = out.written;
      return ok;
    }
  }

  if (c == '\'' || c == '"') {
    std::string content;
    size_t p = start + 1;
    bool closed = false;
    while (p < text_.size()) {
      // Only the quote that opened the text can close it, so the other kind may stand inside
      // undoubled. 'it''s' yields the content it's. Line feeds inside are kept as content and not
      // copied to standard output.
      if (at(p) == c) {
        if (p + 1 < text_.size() && at(p + 1) == c) {
          content += c;
          p += 2;
          continue;
        }
        closed = true;
        ++p;
        break;
      }
      content += at(p++);
    }
    if (closed) {
      const bool ok = finish(Tk::kString, p);
      out.text = content;
      return ok;
    }
    // A quote without its partner is a token of its own.
    finish(Tk::kOther, start + 1);
    out.text = out.written;
    return true;
  }

  const char d = at(start + 1);
  // Two characters are tried before one, so "<=" is not split. A single "=" falls through to
  // kChar, because UPDATE needs it as an assignment and predicate() as a comparison.
  const bool two = start + 1 < text_.size() &&
                   ((c == '=' && d == '=') || (c == '<' && (d == '>' || d == '=')) || (c == '>' && d == '='));
  if (two || c == '<' || c == '>') {
    finish(Tk::kCmp, start + (two ? 2 : 1));
    out.text = out.written;
    return true;
  }
  if (std::strchr("=(),.?+-*/", c) != nullptr) {
    finish(Tk::kChar, start + 1);
    out.text = out.written;
    return true;
  }
  finish(Tk::kOther, start + 1);
  out.text = out.written;
  return true;
}

// ---- parser ----------------------------------------------------------------

bool Parser::advance() {
  // too_long_ is never cleared. It lets the list loops tell a missing comma from a comma followed
  // by an overlong token, as take_char() returns false for both.
  if (!sc_.next(tok_)) {
    too_long_ = true;
    return false;
  }
  return true;
}

bool Parser::take_kw(Kw k) { return is_kw(k) && advance(); }
bool Parser::take_char(char c) { return is_char(c) && advance(); }

// Names arrive in upper case, and a keyword is not accepted as one, whether it stands alone or
// behind a qualifying point.
bool Parser::take_name(std::string &out) {
  if (tok_.kind != Tk::kName) return false;
  out = tok_.text;
  return advance();
}

bool Parser::words(Statement &st, size_t min, size_t max) {
  // Must come before the next advance(): tok_ still holds OPEN_DB or CLOSE_DB, and the first word
  // has not been scanned yet.
  sc_.words_only();
  if (!advance()) return false;
  while (tok_.kind == Tk::kWord) {
    if (st.words.size() == max) return false;  // stops at the surplus word
    st.words.push_back(tok_.text);
    // Kept up to date word by word, so that the count is right even when a later word makes the
    // parse fail.
    words_read_ = st.words.size();
    if (!advance()) return false;
  }
  return st.words.size() >= min && at_end();
}

bool Parser::table_ref(ColumnRef &out) {
  std::string first;
  if (!take_name(first)) return false;
  // T.C sets qual to T and name to C; a lone C leaves qual empty.
  if (is_char('.')) {
    if (!advance()) return false;
    out.qual = first;
    return take_name(out.name);
  }
  out.name = first;
  return true;
}

bool Parser::column_ref(ColumnRef &out) { return table_ref(out); }

bool Parser::name_list(std::vector<std::string> &out) {
  do {
    std::string n;
    if (!take_name(n)) return false;
    out.push_back(n);
  } while (take_char(','));
  return !too_long_;
}

bool Parser::where(Statement &st) {
  // A missing WHERE is a success with st.where left null, so users of the tree must expect that.
  if (!is_kw(Kw::kWhere)) return true;
  if (!advance()) return false;
  st.where = condition();
  return st.where != nullptr;
}

bool Parser::select(Statement &st) {
  if (!take_kw(Kw::kSelect)) return false;
  do {
    ColumnRef c;
    if (!column_ref(c)) return false;
    st.select.push_back(c);
  } while (take_char(','));
  // Without ORDER BY the token behind the condition is left for parse(), which refuses anything
  // but the end of the text.
  if (too_long_ || !take_kw(Kw::kFrom) || !table_ref(st.table) || !where(st)) return false;
  if (is_kw(Kw::kOrder)) {
    if (!advance() || !take_kw(Kw::kBy)) return false;
    do {
      OrderItem item;
      if (!column_ref(item.col)) return false;
      if (is_kw(Kw::kAsc) || is_kw(Kw::kDesc)) {
        item.desc = is_kw(Kw::kDesc);
        if (!advance()) return false;
      }
      st.order.push_back(item);
    } while (take_char(','));
  }
  return !too_long_;
}

bool Parser::value(NodePtr &out) {
  // NULL is accepted only as a whole value, not as an operand: after "NULL" in "NULL + 1" the plus
  // sign fits no rule.
  if (is_kw(Kw::kNull)) {
    out = make(Node::kNull);
    return advance();
  }
  out = expression();
  return out != nullptr;
}

bool Parser::create(Statement &st) {
  if (is_kw(Kw::kTable)) {
    // The kind is set before the rest is read, so it is known even when the parse then fails.
    st.kind = Stmt::kCreateTable;
    if (!advance() || !take_name(st.name) || !take_char('(')) return false;
    do {
      ColumnDef def;
      if (!take_name(def.name)) return false;
      if (is_kw(Kw::kInteger) || is_kw(Kw::kInt)) {
        def.type = ColumnDef::kInteger;
      } else if (is_kw(Kw::kSmallint)) {
        def.type = ColumnDef::kSmallint;
      } else if (is_kw(Kw::kFloat)) {
        def.type = ColumnDef::kFloat;
      } else if (is_kw(Kw::kCharP)) {
        def.type = ColumnDef::kChar;
        // CHAR( already contains its parenthesis, so the width is the very next token.
        if (!advance() || tok_.kind != Tk::kInteger) return false;
        // A width is a count of bytes: 1 to 32767.
        char *end = nullptr;
        const long n = std::strtol(tok_.text.c_str(), &end, 10);
        // An oversized number needs no check of its own: strtol returns the largest long, which is
        // above the limit.
        if (end == nullptr || *end != '\0' || n < 1 || n > 32767) return false;
        def.width = n;
        // The closing parenthesis is only checked here; the advance() shared by all the types
        // steps over it.
        if (!advance() || !is_char(')')) return false;
      } else {
        return false;
      }
      if (!advance()) return false;
      // NOT must be followed by NULL; the pair is accepted without leaving a mark in the
      // ColumnDef.
      if (is_kw(Kw::kNot)) {
        if (!advance() || !take_kw(Kw::kNull)) return false;
      }
      st.columns.push_back(def);
    } while (take_char(','));
    return !too_long_ && take_char(')');
  }
  // Whatever is not TABLE is tried as an index; a wrong word fails at the check for INDEX.
  st.kind = Stmt::kCreateIndex;
  if (is_kw(Kw::kUnique)) {
    st.unique = true;
    if (!advance()) return false;
  }
  return take_kw(Kw::kIndex) && take_name(st.name) && take_kw(Kw::kOn) && table_ref(st.table) && take_char('(') &&
         name_list(st.names) && take_char(')');
}

// st may be partly filled when the result is false. A text of blanks alone is accepted as the
// empty statement.
bool Parser::parse(Statement &st) {
  st = Statement{};
  if (!advance()) return false;
  if (at_end()) return true;  // the empty statement
  if (tok_.kind != Tk::kKeyword) return false;
  const Kw first = tok_.kw;
  bool ok = false;
  switch (first) {
    case Kw::kOpenDb:
      st.kind = Stmt::kOpenDb;
      return words(st, 2, 3);
    case Kw::kCloseDb:
      st.kind = Stmt::kCloseDb;
      return words(st, 1, 1);
    case Kw::kSet:
      ok = advance() && take_kw(Kw::kAutocommit);
      if (ok && (is_kw(Kw::kOn) || is_kw(Kw::kOff))) {
        st.kind = is_kw(Kw::kOn) ? Stmt::kAutocommitOn : Stmt::kAutocommitOff;
        ok = advance();
      } else {
        ok = false;
      }
      break;
    case Kw::kCommit:
    case Kw::kRollback:
      st.kind = first == Kw::kCommit ? Stmt::kCommit : Stmt::kRollback;
      ok = advance() && take_kw(Kw::kWork);
      break;
    case Kw::kDeclare:
      st.kind = Stmt::kDeclare;
      ok = advance() && take_name(st.name) && take_kw(Kw::kCursor) && take_kw(Kw::kFor) && select(st);
      break;
    case Kw::kOpen:
    case Kw::kFetch:
    case Kw::kClose:
      st.kind = first == Kw::kOpen ? Stmt::kOpen : first == Kw::kFetch ? Stmt::kFetch : Stmt::kClose;
      ok = advance() && take_name(st.name);
      break;
    case Kw::kDelete:
      st.kind = Stmt::kDelete;
      ok = advance() && take_kw(Kw::kFrom) && table_ref(st.table) && where(st);
      break;
    case Kw::kInsert:
      st.kind = Stmt::kInsert;
      ok = advance() && take_kw(Kw::kInto) && table_ref(st.table) && take_char('(') && name_list(st.names) &&
           take_char(')') && take_kw(Kw::kValuesP);
      if (ok) {
        // Makes primary() refuse names at any nesting, so "(A + 1)" fails just as a bare A does.
        // An early return leaves the flag set, which does no harm as a parser serves one
        // statement.
        no_columns_ = true;
        do {
          NodePtr v;
          if (!value(v)) return false;
          // The counts of names and values are not compared here, so the two lists may differ in
          // length after a successful parse.
          st.values.push_back(std::move(v));
        } while (take_char(','));
        no_columns_ = false;
        ok = !too_long_ && take_char(')');
      }
      break;
    case Kw::kUpdate:
      st.kind = Stmt::kUpdate;
      ok = advance() && table_ref(st.table) && take_kw(Kw::kSet);
      if (ok) {
        do {
          std::string n;
          NodePtr v;
          // The assignment takes a single "=" only; "==" is a kCmp token and is refused.
          if (!take_name(n) || !take_char('=') || !value(v)) return false;
          st.names.push_back(n);
          st.values.push_back(std::move(v));
        } while (take_char(','));
        ok = !too_long_ && where(st);
      }
      break;
    case Kw::kCreate:
      ok = advance() && create(st);
      break;
    case Kw::kDrop:
      ok = advance();
      if (ok && is_kw(Kw::kTable)) {
        st.kind = Stmt::kDropTable;
        ok = advance() && take_name(st.name);
      } else if (ok && is_kw(Kw::kIndex)) {
        st.kind = Stmt::kDropIndex;
        ok = advance() && take_name(st.name);
        // ON is optional; without it st.on stays empty.
        if (ok && is_kw(Kw::kOn)) ok = advance() && take_name(st.on);
      } else {
        ok = false;
      }
      break;
    default:
      ok = false;
      break;
  }
  // Anything left over makes the statement fail, a closing semicolon included.
  return ok && at_end();
}

// ---- conditions and expressions --------------------------------------------

NodePtr Parser::condition() {
  NodePtr n = cond_or();
  if (!n || !n->boolean()) return nullptr;
  return n;
}

// Enters at sum(), below the comparisons, so in "SET A = B, C = 1" the value ends at the comma. A
// condition can only arrive through parentheses, and is refused.
NodePtr Parser::expression() {
  NodePtr n = sum();
  if (!n || n->boolean()) return nullptr;
  return n;
}

// Without an OR the operand passes through unchecked, even if it is a value. That is needed
// because primary() sends the inside of parentheses here: in "(A + 1) * 2" the sum comes back
// through this method.
NodePtr Parser::cond_or() {
  NodePtr l = cond_and();
  while (l && is_kw(Kw::kOr)) {
    if (!advance()) return nullptr;
    NodePtr r = cond_and();
    if (!r || !l->boolean() || !r->boolean()) return nullptr;
    l = make(Node::kOr, std::move(l), std::move(r));
  }
  return l;
}

NodePtr Parser::cond_and() {
  NodePtr l = cond_not();
  while (l && is_kw(Kw::kAnd)) {
    if (!advance()) return nullptr;
    NodePtr r = cond_not();
    if (!r || !l->boolean() || !r->boolean()) return nullptr;
    l = make(Node::kAnd, std::move(l), std::move(r));
  }
  return l;
}

NodePtr Parser::cond_not() {
  if (!is_kw(Kw::kNot)) return predicate();
  // Each NOT recurses, so the limit is tested before going deeper. The error returns skip the
  // decrement, which is harmless because the parse ends there.
  if (++depth_ > kMaxDepth || !advance()) return nullptr;
  // The operand is a whole predicate: "NOT A = 1 AND B = 2" negates only the first comparison.
  NodePtr n = cond_not();
  --depth_;
  if (!n || !n->boolean()) return nullptr;
  return make(Node::kNot, std::move(n), nullptr);
}

NodePtr Parser::predicate() {
  NodePtr l = sum();
  if (!l) return nullptr;
  if (tok_.kind == Tk::kCmp || is_char('=')) {
    if (l->boolean()) return nullptr;
    const std::string &op = tok_.text;
    // op refers into tok_, so the number must be worked out before advance() overwrites the token.
    // The codes are 0 equal, 1 unequal, 2 greater, 3 less, 4 greater or equal, 5 less or equal.
    const int tmpl = (op == "=" || op == "==") ? 0 : op == "<>" ? 1 : op == ">" ? 2 : op == "<" ? 3 : op == ">=" ? 4 : 5;
    if (!advance()) return nullptr;
    NodePtr r = sum();
    if (!r || r->boolean()) return nullptr;
    NodePtr n = make(Node::kCompare, std::move(l), std::move(r));
    if (n) n->tmpl = tmpl;
    // Returns after one comparison, so "A = B = C" stops at the second sign.
    return n;
  }
  if (is_kw(Kw::kLike)) {
    if (l->boolean() || !advance()) return nullptr;
    // The pattern is a literal text or a parameter, never an expression; the content of a literal
    // goes into the node's own text, not into a right operand.
    if (tok_.kind == Tk::kString) {
      NodePtr n = make(Node::kLike, std::move(l), nullptr);
      if (n) n->text = tok_.text;
      return n && advance() ? std::move(n) : nullptr;
    }
    if (is_char('?')) {
      NodePtr n = make(Node::kLikeParam, std::move(l), nullptr);
      return n && advance() ? std::move(n) : nullptr;
    }
    return nullptr;
  }
  return l;
}

NodePtr Parser::sum() {
  NodePtr l = product();
  // The loop groups to the left: "9 - 4 - 2" becomes (9 - 4) - 2, which is 3.
  while (l && (is_char('+') || is_char('-'))) {
    const char op = tok_.text[0];
    if (l->boolean() || !advance()) return nullptr;
    NodePtr r = product();
    if (!r || r->boolean()) return nullptr;
    l = make(Node::kArith, std::move(l), std::move(r));
    if (l) l->op = op;
  }
  return l;
}

NodePtr Parser::product() {
  NodePtr l = primary();
  while (l && (is_char('*') || is_char('/'))) {
    const char op = tok_.text[0];
    if (l->boolean() || !advance()) return nullptr;
    NodePtr r = primary();
    if (!r || r->boolean()) return nullptr;
    l = make(Node::kArith, std::move(l), std::move(r));
    if (l) l->op = op;
  }
  return l;
}

NodePtr Parser::primary() {
  NodePtr n;
  switch (tok_.kind) {
    case Tk::kInteger: n = make(Node::kInteger); break;
    case Tk::kReal: n = make(Node::kReal); break;
    case Tk::kString: n = make(Node::kString); break;
    case Tk::kName: {
      if (no_columns_) return nullptr;  // the values of an INSERT: no current row
      ColumnRef c;
      if (!column_ref(c)) return nullptr;
      n = make(Node::kColumn);
      n->text = c.name;
      n->qual = c.qual;
      // column_ref() has already moved past the name, so this case must not reach the common
      // advance() at the end.
      return n;
    }
    case Tk::kChar:
      if (is_char('?')) {
        n = make(Node::kParam);
        break;
      }
      if (is_char('(')) {
        // Parentheses add no node, so make() cannot see them: "((1))" is a tree of depth 1. depth_
        // bounds the recursion instead, sharing its count with nested NOTs.
        if (++depth_ > kMaxDepth || !advance()) return nullptr;
        n = cond_or();
        --depth_;
        if (!n || !take_char(')')) return nullptr;
        return n;
      }
      return nullptr;
    default:
      return nullptr;
  }
  n->text = tok_.text;
  return advance() ? std::move(n) : nullptr;
}

}  // namespace zyn::sqlfront
