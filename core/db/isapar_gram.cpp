// The back end's statement grammar: scanner and recursive-descent parser.
//
// The scanner takes the longest match at each position (a keyword wins over
// an identifier of the same length; keywords in either case; AVG( CHAR(
// COUNT( MAX( MIN( SUM( VALUES( include their parenthesis).  A sign directly
// before digits belongs to the number.  The parser reads one statement,
// EXECUTE IMMEDIATE or PREPARE name FROM, building a parse tree; it calls its
// hooks as the text is read (the table after its table-ref, each column of an
// expression, each "?") and runs the statement once the whole text has been
// accepted, so a statement followed by text the grammar refuses runs nothing.
//
// Precedence, loosest first: OR; AND; NOT; comparison and LIKE; binary plus
// and minus; unary minus; "*" and "/".  Two-operand operators group from the
// left.  "(" may open a condition or an expression: the parser reads either
// and checks the kind where it is used.  A column in the values of an INSERT
// is a syntax error: the new row is not there yet to read it from.
//
// Invariants:
//   1. No tree is deeper than kMaxDepth and no recursion deeper than
//      kMaxDepth levels of nesting; a deeper statement is a syntax error.
//   2. A token longer than kMaxToken characters, or an integer outside 32
//      bits, is refused with a syntax-error result; nothing ends the process.
//   3. No name is cut: a table or creator name longer than CAT_NAME_LEN is
//      refused with 256386, a column name with 256514.
//
// Uses: core/base/lpstr (lp_fprintf, for texts on standard output and error).
#include <cerrno>
#include <cmath>
#include <cfloat>
#include <cstdlib>
#include <cstring>

#include "core/base/lpstr.h"
#include "core/db/catalog.h"
#include "core/db/isapar_int.h"

namespace zyn::isapar_gram {
namespace {

struct Keyword {
  const char *word;
  int code;
};

const Keyword kKeywords[] = {
    {"ADD", ISA_KW_ADD},
    {"ALL", ISA_KW_ALL},
    {"ANY", ISA_KW_ANY},
    {"ALTER", ISA_KW_ALTER},
    {"AS", ISA_KW_AS},
    {"ASC", ISA_KW_ASC},
    {"AVG(", ISA_KW_AVG_P},
    {"AUTOCOMMIT", ISA_KW_AUTOCOMMIT},
    {"BETWEEN", ISA_KW_BETWEEN},
    {"BY", ISA_KW_BY},
    {"CHAR(", ISA_KW_CHAR_P},
    {"CLOSE", ISA_KW_CLOSE},
    {"CLOSE_DB", ISA_KW_CLOSE_DB},
    {"COMMENT", ISA_KW_COMMENT},
    {"COMMIT", ISA_KW_COMMIT},
    {"CONNECT", ISA_KW_CONNECT},
    {"COUNT(", ISA_KW_COUNT_P},
    {"CREATE", ISA_KW_CREATE},
    {"CURSOR", ISA_KW_CURSOR},
    {"DECLARE", ISA_KW_DECLARE},
    {"DELETE", ISA_KW_DELETE},
    {"DESC", ISA_KW_DESC},
    {"DESCRIBE", ISA_KW_DESCRIBE},
    {"DESCRIPTOR", ISA_KW_DESCRIPTOR},
    {"DISTINCT", ISA_KW_DISTINCT},
    {"DROP", ISA_KW_DROP},
    {"EXECUTE", ISA_KW_EXECUTE},
    {"EXISTS", ISA_KW_EXISTS},
    {"FETCH", ISA_KW_FETCH},
    {"FLOAT", ISA_KW_FLOAT},
    {"FOR", ISA_KW_FOR},
    {"FROM", ISA_KW_FROM},
    {"GROUP", ISA_KW_GROUP},
    {"HAVING", ISA_KW_HAVING},
    {"IDENTIFIED", ISA_KW_IDENTIFIED},
    {"IMMEDIATE", ISA_KW_IMMEDIATE},
    {"INDEX", ISA_KW_INDEX},
    {"INSERT", ISA_KW_INSERT},
    {"INTEGER", ISA_KW_INTEGER},
    {"IN", ISA_KW_IN},
    {"INTO", ISA_KW_INTO},
    {"IS", ISA_KW_IS},
    {"LIKE", ISA_KW_LIKE},
    {"MAX(", ISA_KW_MAX_P},
    {"MIN(", ISA_KW_MIN_P},
    {"NULL", ISA_KW_NULL},
    {"OFF", ISA_KW_OFF},
    {"OPEN", ISA_KW_OPEN},
    {"OPEN_DB", ISA_KW_OPEN_DB},
    {"ON", ISA_KW_ON},
    {"ORDER", ISA_KW_ORDER},
    {"PREPARE", ISA_KW_PREPARE},
    {"ROLLBACK", ISA_KW_ROLLBACK},
    {"SELECT", ISA_KW_SELECT},
    {"SET", ISA_KW_SET},
    {"SMALLINT", ISA_KW_SMALLINT},
    {"SUM(", ISA_KW_SUM_P},
    {"TABLE", ISA_KW_TABLE},
    {"UNIQUE", ISA_KW_UNIQUE},
    {"UPDATE", ISA_KW_UPDATE},
    {"USING", ISA_KW_USING},
    {"VALUES(", ISA_KW_VALUES_P},
    {"VIEW", ISA_KW_VIEW},
    {"WHERE", ISA_KW_WHERE},
    {"WORK", ISA_KW_WORK},
    {"OR", ISA_KW_OR},
    {"AND", ISA_KW_AND},
    {"NOT", ISA_KW_NOT},
};

constexpr int kNotImplemented = 123456;  // DBI_E_NYI
constexpr int kBadTableName = DBI_E_TABERR;
constexpr int kBadColumnName = DBI_E_INV_COL_NAM;

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char to_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string upper(std::string_view s) {
  std::string r(s);
  for (char &c : r) c = to_upper(c);
  return r;
}

// Keyword code of a word (with its parenthesis for the "(" keywords), or 0.
int keyword_code(std::string_view word) {
  const std::string u = upper(word);
  for (const Keyword &k : kKeywords) {
    if (u == k.word) return k.code;
  }
  return 0;
}

// Length of a number at s[i] (0 for none) and whether it is a real.
size_t match_number(std::string_view s, size_t i, bool *real) {
  auto at = [&](size_t k) { return k < s.size() ? s[k] : '\0'; };
  size_t j = i;
  if (at(j) == '+' || at(j) == '-') ++j;
  const size_t d0 = j;
  while (is_digit(at(j))) ++j;
  const size_t ndig = j - d0;
  size_t mant = j;
  bool point = false;
  if (at(j) == '.') {
    size_t k = j + 1;
    while (is_digit(at(k))) ++k;
    if (ndig > 0 || k > j + 1) {
      point = true;
      mant = k;
    }
  }
  if (ndig == 0 && !point) return 0;
  size_t end = mant;
  bool exponent = false;
  const char e = at(mant);
  if (e == 'E' || e == 'e' || e == 'D' || e == 'd') {
    size_t k = mant + 1;
    if (at(k) == '+' || at(k) == '-') ++k;
    if (is_digit(at(k))) {
      while (is_digit(at(k))) ++k;
      exponent = true;
      end = k;
    }
  }
  *real = point || exponent;
  return (*real ? end : d0 + ndig) - i;
}

}  // namespace

Scanner::Scanner(std::string_view text, std::FILE *newline_out) : text_(text), out_(newline_out) {
  for (char &c : text_) {
    if (static_cast<unsigned char>(c) == 0xFF) c = '.';
  }
  s_ = text_;
}

ScanResult Scanner::next(Token &t) {
  t = Token{};
  while (pos_ < s_.size()) {
    const char c = s_[pos_];
    if (c == ' ' || c == '\t') {
      ++pos_;
    } else if (c == '\n') {
      if (out_ != nullptr) (void)lp_fprintf(out_, "%s", "\n");  // shown as it is read
      ++pos_;
    } else {
      break;
    }
  }
  if (pos_ >= s_.size()) return ScanResult::kToken;  // code 0: the end
  const size_t start = pos_;
  const char c = s_[pos_];
  auto finish = [&](size_t end, int code) {
    t.code = code;
    t.text = std::string(s_.substr(start, end - start));
    pos_ = end;
    return end - start > kMaxToken ? ScanResult::kTooLong : ScanResult::kToken;
  };

  if (is_letter(c)) {
    size_t j = start + 1;
    while (j < s_.size() && (is_letter(s_[j]) || is_digit(s_[j]) || s_[j] == '_')) ++j;
    const std::string_view word = s_.substr(start, j - start);
    if (j < s_.size() && s_[j] == '(') {
      const int code = keyword_code(std::string(word) + "(");
      if (code != 0) return finish(j + 1, code);
    }
    const int code = keyword_code(word);
    if (code != 0) return finish(j, code);
    t.value = upper(word);
    return finish(j, ISA_TK_IDENT);
  }

  if (c == '\'') {
    std::string value;
    size_t j = start + 1;
    while (j < s_.size()) {
      if (s_[j] == '\'') {
        if (j + 1 < s_.size() && s_[j + 1] == '\'') {
          value += '\'';
          j += 2;
          continue;
        }
        const ScanResult r = finish(j + 1, ISA_TK_STRING);
        t.value = std::move(value);
        return r;
      }
      value += s_[j++];
    }
    return finish(start + 1, '\'');  // a lone quote
  }

  bool real = false;
  const size_t nlen = (is_digit(c) || c == '.' || c == '+' || c == '-') ? match_number(s_, start, &real) : 0;
  if (nlen > 0) {
    const ScanResult r = finish(start + nlen, real ? ISA_TK_REAL : ISA_TK_INTEGER);
    if (r != ScanResult::kToken) return r;
    if (real) {
      std::string num = t.text;
      for (char &ch : num) {
        if (ch == 'D' || ch == 'd') ch = 'E';
      }
      const double d = std::strtod(num.c_str(), nullptr);
      if (d > FLT_MAX) {
        t.fval = INFINITY;
      } else if (d < -FLT_MAX) {
        t.fval = -INFINITY;
      } else {
        t.fval = static_cast<float>(d);
      }
    } else {
      errno = 0;
      const long long v = std::strtoll(t.text.c_str(), nullptr, 10);
      if (errno == ERANGE || v > INT32_MAX || v < INT32_MIN) return ScanResult::kBadNumber;
      t.ival = static_cast<int32_t>(v);
    }
    return ScanResult::kToken;
  }

  if (c == '=' && start + 1 < s_.size() && s_[start + 1] == '=') {
    t.cmp = ISA_CMP_EQ;
    return finish(start + 2, ISA_TK_CMP);
  }
  if (c == '<' || c == '>') {
    const char n = start + 1 < s_.size() ? s_[start + 1] : '\0';
    if (c == '<' && n == '>') {
      t.cmp = ISA_CMP_NE;
      return finish(start + 2, ISA_TK_CMP);
    }
    if (n == '=') {
      t.cmp = c == '>' ? ISA_CMP_GE : ISA_CMP_LE;
      return finish(start + 2, ISA_TK_CMP);
    }
    t.cmp = c == '>' ? ISA_CMP_GT : ISA_CMP_LT;
    return finish(start + 1, ISA_TK_CMP);
  }
  if (c == '+') return finish(start + 1, ISA_TK_PLUS);
  if (c == '-') return finish(start + 1, ISA_TK_MINUS);
  return finish(start + 1, static_cast<unsigned char>(c));
}

namespace {

// A piece of a condition or an expression: which of the two it is decides
// where it may be used.
struct Piece {
  std::unique_ptr<Expr> e;
  bool cond = false;
};

class Parser {
 public:
  Parser(std::string_view text, Hooks &hooks, std::FILE *out) : sc_(text, out), hooks_(hooks), out_(out) {}

  int parse() {
    try {
      statement();
      return 0;
    } catch (const Stop &s) {
      return s.rc;
    }
  }

 private:
  struct Stop {
    int rc;
  };

  [[noreturn]] void stop(int rc) { throw Stop{rc}; }

  [[noreturn]] void syntax() {
    if (out_ != nullptr) {
      (void)lp_fprintf(out_, "isapar: %s \n", "syntax error");
      (void)lp_fprintf(out_, "last token read was |%s|\n", tok_.text.c_str());
    }
    stop(DBI_E_EXECERR);
  }

  // A hook's result: non-zero ends the parse with it.
  void check(int rc) {
    if (rc != 0) stop(rc);
  }

  void advance() {
    switch (sc_.next(tok_)) {
      case ScanResult::kToken:
        return;
      case ScanResult::kTooLong:
        (void)lp_fprintf(stderr, "%s\n", "flex input buffer overflowed");
        stop(DBI_E_EXECERR);
      case ScanResult::kBadNumber:
        syntax();
    }
  }

  bool is(int code) const { return tok_.code == code; }

  bool accept(int code) {
    if (!is(code)) return false;
    advance();
    return true;
  }

  void expect(int code) {
    if (!accept(code)) syntax();
  }

  // name: an identifier, as written.
  std::string name() {
    if (!is(ISA_TK_IDENT)) syntax();
    std::string n = tok_.value;
    advance();
    return n;
  }

  // Table, creator and column names have room for CAT_NAME_LEN characters.
  // A longer one is refused, never cut: cut, two names would name one table
  // or one column.  A table or creator name gives the catalogue's refusal of
  // a bad table name (256386), a column name 256514.
  std::string fit(std::string n, int rc) {
    if (n.size() > CAT_NAME_LEN) stop(rc);
    return n;
  }
  std::string table_name() { return fit(name(), kBadTableName); }
  std::string column_name() { return fit(name(), kBadColumnName); }

  // ---- statements -------------------------------------------------------

  void statement() {
    advance();
    if (accept(ISA_KW_EXECUTE)) {
      expect(ISA_KW_IMMEDIATE);
      st_.prepare = false;
      immediate_statement();
    } else if (accept(ISA_KW_PREPARE)) {
      if (!is(ISA_TK_IDENT)) syntax();
      st_.cursor = tok_.value;
      advance();
      expect(ISA_KW_FROM);
      st_.prepare = true;
      prepared_statement();
    } else {
      syntax();
    }
    if (!is(0)) syntax();
    check(action());
  }

  void immediate_statement() {
    switch (tok_.code) {
      case ISA_KW_ALTER: alter_table(); break;
      case ISA_KW_CREATE: create(); break;
      case ISA_KW_DELETE: delete_stmt(); break;
      case ISA_KW_DROP: drop(); break;
      case ISA_KW_INSERT: insert(); break;
      case ISA_KW_UPDATE: update(); break;
      default: syntax();
    }
  }

  void prepared_statement() {
    switch (tok_.code) {
      case ISA_KW_DELETE: delete_stmt(); break;
      case ISA_KW_INSERT: insert(); break;
      case ISA_KW_SELECT: select(); break;
      case ISA_KW_UPDATE: update(); break;
      default: syntax();
    }
  }

  // The statement's own action, once the whole text has been read.
  int action() {
    switch (st_.kind) {
      case StmtKind::kAlterTable:
        return 0;  // accepted without any effect
      case StmtKind::kNone:
        return kNotImplemented;  // DROP INDEX, DROP VIEW
      case StmtKind::kInsert:
        if (st_.names.size() != st_.values.size()) return ISA_E_VALCOUNT;
        break;
      case StmtKind::kSelect:
        if (table_star_) return kNotImplemented;
        break;
      default:
        break;
    }
    return hooks_.run(st_);
  }

  void alter_table() {
    advance();
    expect(ISA_KW_TABLE);
    st_.table = table_ref();
    expect(ISA_KW_ADD);
    st_.coldefs.push_back(column_definition());
    st_.kind = StmtKind::kAlterTable;
  }

  void create() {
    advance();
    if (accept(ISA_KW_TABLE)) {
      st_.kind = StmtKind::kCreateTable;
      st_.name = table_name();
      expect('(');
      st_.coldefs.push_back(column_definition());
      while (accept(',')) st_.coldefs.push_back(column_definition());
      expect(')');
      return;
    }
    st_.unique = accept(ISA_KW_UNIQUE);
    expect(ISA_KW_INDEX);
    st_.kind = StmtKind::kCreateIndex;
    st_.name = name();
    expect(ISA_KW_ON);
    st_.table = table_ref();
    expect('(');
    st_.names.push_back(column_name());
    while (accept(',')) st_.names.push_back(column_name());
    expect(')');
  }

  void delete_stmt() {
    advance();
    expect(ISA_KW_FROM);
    st_.kind = StmtKind::kDelete;
    current_table();
    where();
  }

  void drop() {
    advance();
    if (accept(ISA_KW_TABLE)) {
      st_.kind = StmtKind::kDropTable;
      st_.name = table_name();
    } else if (accept(ISA_KW_INDEX) || accept(ISA_KW_VIEW)) {
      st_.kind = StmtKind::kNone;
      st_.name = name();
    } else {
      syntax();
    }
  }

  void insert() {
    advance();
    expect(ISA_KW_INTO);
    st_.kind = StmtKind::kInsert;
    current_table();
    expect('(');
    st_.names.push_back(column_name());
    while (accept(',')) st_.names.push_back(column_name());
    expect(')');
    expect(ISA_KW_VALUES_P);
    st_.values.push_back(expression());
    while (accept(',')) st_.values.push_back(expression());
    expect(')');
  }

  void update() {
    advance();
    st_.kind = StmtKind::kUpdate;
    current_table();
    expect(ISA_KW_SET);
    do {
      st_.names.push_back(column_name());
      expect('=');
      st_.values.push_back(expression());
    } while (accept(','));
    where();
  }

  void select() {
    advance();
    st_.kind = StmtKind::kSelect;
    if (accept('*')) {
      st_.select_all = true;
    } else {
      std::vector<std::string> parts{name()};
      if (accept('.')) {
        if (accept('*')) {
          table_star_ = true;
        } else {
          parts.push_back(name());
        }
      }
      if (!table_star_) {
        st_.select_list.push_back(column_ref_rest(std::move(parts)));
        while (accept(',')) st_.select_list.push_back(column_ref());
      }
    }
    expect(ISA_KW_FROM);
    current_table();
    where();
    if (accept(ISA_KW_ORDER)) {
      expect(ISA_KW_BY);
      do {
        OrderItem item;
        item.col = column_ref();
        if (accept(ISA_KW_DESC)) {
          item.asc = 0;
        } else {
          (void)accept(ISA_KW_ASC);
        }
        st_.order.push_back(std::move(item));
      } while (accept(','));
    }
  }

  // ---- parts ------------------------------------------------------------

  // The table-ref of DELETE, INSERT, UPDATE and SELECT: ready for use at once.
  void current_table() {
    st_.table = table_ref();
    check(hooks_.use_table(st_.table));
  }

  Name3 table_ref() {
    Name3 t;
    t.table = table_name();
    if (accept('.')) {
      t.creator = std::move(t.table);
      t.table = table_name();
    }
    return t;
  }

  Name3 column_ref() { return column_ref_rest({name()}); }

  // The rest of a column-ref after the names read so far.  A "." that is not
  // followed by a name is a syntax error.
  Name3 column_ref_rest(std::vector<std::string> parts) {
    while (parts.size() < 3 && accept('.')) parts.push_back(name());
    Name3 c;
    c.column = fit(std::move(parts.back()), kBadColumnName);
    if (parts.size() >= 2) c.table = fit(std::move(parts[parts.size() - 2]), kBadTableName);
    if (parts.size() == 3) c.creator = fit(std::move(parts[0]), kBadTableName);
    return c;
  }

  ColumnDef column_definition() {
    ColumnDef d;
    d.name = column_name();
    switch (tok_.code) {
      case ISA_KW_INTEGER: d.type = 4; d.width = 11; advance(); break;
      case ISA_KW_SMALLINT: d.type = 8; d.width = 6; advance(); break;
      case ISA_KW_FLOAT: d.type = 2; d.width = 25; advance(); break;
      case ISA_KW_CHAR_P: {
        advance();
        // A width must leave room for its NUL in the 16-bit row size.
        if (!is(ISA_TK_INTEGER) || tok_.ival < 1 || tok_.ival > CAT_MAX_WIDTH) syntax();
        d.type = 1;
        d.width = static_cast<int16_t>(tok_.ival);
        advance();
        expect(')');
        break;
      }
      default:
        syntax();
    }
    if (accept(ISA_KW_NOT)) {
      expect(ISA_KW_NULL);
      d.not_null = 1;
    }
    return d;
  }

  void where() {
    if (!accept(ISA_KW_WHERE)) return;
    Piece p = cond_or();
    if (!p.cond) syntax();
    st_.where = std::move(p.e);
  }

  // An expression where a value is wanted (INSERT values, SET).
  std::unique_ptr<Expr> expression() {
    Piece p = additive();
    if (p.cond) syntax();
    return std::move(p.e);
  }

  // ---- conditions and expressions --------------------------------------

  std::unique_ptr<Expr> node(uint16_t kind, std::unique_ptr<Expr> l, std::unique_ptr<Expr> r) {
    auto n = std::make_unique<Expr>();
    n->kind = kind;
    int d = 0;
    if (l) d = l->depth;
    if (r && r->depth > d) d = r->depth;
    n->depth = d + 1;
    if (n->depth > kMaxDepth) syntax();
    n->left = std::move(l);
    n->right = std::move(r);
    return n;
  }

  // Guards the recursion of one nesting level ("(", NOT, unary minus).
  struct Nest {
    explicit Nest(Parser &p) : p_(p) {
      if (++p_.nest_ > kMaxDepth) p_.syntax();
    }
    ~Nest() { --p_.nest_; }
    Parser &p_;
  };

  Piece cond_or() {
    Piece l = cond_and();
    while (is(ISA_KW_OR)) {
      if (!l.cond) syntax();
      advance();
      Piece r = cond_and();
      if (!r.cond) syntax();
      l.e = node(kNodeOr, std::move(l.e), std::move(r.e));
    }
    return l;
  }

  Piece cond_and() {
    Piece l = cond_not();
    while (is(ISA_KW_AND)) {
      if (!l.cond) syntax();
      advance();
      Piece r = cond_not();
      if (!r.cond) syntax();
      l.e = node(kNodeAnd, std::move(l.e), std::move(r.e));
    }
    return l;
  }

  Piece cond_not() {
    if (!is(ISA_KW_NOT)) return predicate();
    Nest guard(*this);
    advance();
    Piece r = cond_not();
    if (!r.cond) syntax();
    return Piece{node(kNodeNot, std::move(r.e), nullptr), true};
  }

  Piece predicate() {
    Piece l = additive();
    if (is(ISA_TK_CMP)) {
      if (l.cond) syntax();
      const uint16_t kind = static_cast<uint16_t>(tok_.cmp);
      advance();
      Piece r = additive();
      if (r.cond) syntax();
      return Piece{node(kind, std::move(l.e), std::move(r.e)), true};
    }
    if (is(ISA_KW_LIKE)) {
      if (l.cond) syntax();
      advance();
      if (!is(ISA_TK_INTEGER) && !is(ISA_TK_REAL) && !is(ISA_TK_STRING)) syntax();
      auto c = constant();
      return Piece{node(kNodeLike, std::move(l.e), std::move(c)), true};
    }
    return l;
  }

  Piece additive() {
    Piece l = unary();
    while (is(ISA_TK_PLUS) || is(ISA_TK_MINUS)) {
      if (l.cond) syntax();
      const uint16_t kind = is(ISA_TK_PLUS) ? kNodeAdd : kNodeSub;
      advance();
      Piece r = unary();
      if (r.cond) syntax();
      l.e = node(kind, std::move(l.e), std::move(r.e));
    }
    return l;
  }

  // Unary minus binds looser than "*" and "/": -a * b is -(a * b).
  Piece unary() {
    if (!is(ISA_TK_MINUS)) return multiplicative();
    Nest guard(*this);
    advance();
    Piece r = unary();
    if (r.cond) syntax();
    return Piece{node(kNodeNeg, std::move(r.e), nullptr), false};
  }

  Piece multiplicative() {
    Piece l = primary();
    while (is('*') || is('/')) {
      if (l.cond) syntax();
      const uint16_t kind = is('*') ? kNodeMul : kNodeDiv;
      advance();
      // a * -b: the minus takes the rest of the product, as it does alone.
      Piece r = is(ISA_TK_MINUS) ? unary() : primary();
      if (r.cond) syntax();
      l.e = node(kind, std::move(l.e), std::move(r.e));
    }
    return l;
  }

  std::unique_ptr<Expr> constant() {
    auto c = node(kNodeConst, nullptr, nullptr);
    if (is(ISA_TK_INTEGER)) {
      c->ctype = 4;
      c->ival = tok_.ival;
    } else if (is(ISA_TK_REAL)) {
      c->ctype = 2;
      c->fval = tok_.fval;
    } else {
      c->ctype = 1;
      c->text = tok_.value;
    }
    advance();
    return c;
  }

  Piece primary() {
    switch (tok_.code) {
      case ISA_TK_INTEGER:
      case ISA_TK_REAL:
      case ISA_TK_STRING:
        return Piece{constant(), false};
      case ISA_TK_IDENT: {
        // An INSERT has no current row: a column is no value there.
        if (st_.kind == StmtKind::kInsert) syntax();
        auto c = node(kNodeColumn, nullptr, nullptr);
        c->col = column_ref();
        check(hooks_.check_column(c->col));
        return Piece{std::move(c), false};
      }
      case '?': {
        auto p = node(kNodeParam, nullptr, nullptr);
        p->param = st_.nparams;
        check(hooks_.parameter(st_.nparams));
        ++st_.nparams;
        advance();
        return Piece{std::move(p), false};
      }
      case ISA_KW_NULL:
        advance();
        return Piece{node(kNodeNull, nullptr, nullptr), false};
      case '(': {
        Nest guard(*this);
        advance();
        Piece inner = cond_or();
        expect(')');
        return inner;  // no node of its own
      }
      default:
        syntax();
    }
  }

  Scanner sc_;
  Hooks &hooks_;
  std::FILE *out_;
  Token tok_;
  Statement st_;
  bool table_star_ = false;
  int nest_ = 0;
};

}  // namespace

int parse(std::string_view text, Hooks &hooks, std::FILE *out) {
  Parser p(text, hooks, out);
  return p.parse();
}

}  // namespace zyn::isapar_gram
