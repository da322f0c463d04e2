// Private to the SQL front end (sqlfront*.cpp) and its tests: the scanner,
// the statement tree and the parser.  A parser is made per statement; it has
// no side effects beyond the line feeds it copies to standard output.
#ifndef ZYN_CORE_DB_SQLFRONT_INT_H
#define ZYN_CORE_DB_SQLFRONT_INT_H

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zyn::sqlfront {

// Longest single token (characters as written).
constexpr size_t kMaxToken = 510;
// Deepest nesting of conditions and expressions the parser accepts; deeper
// texts are syntax errors, so that nothing recurses without bound.
constexpr int kMaxDepth = 200;

enum class Kw {
  kNone,
  kAdd, kAll, kAlter, kAnd, kAny, kAsc, kAutocommit, kAvgP, kBetween, kBy, kCharP, kClose, kCloseDb,
  kComment, kCommit, kCountP, kCreate, kCursor, kDeclare, kDelete, kDesc, kDistinct, kDrop, kExists,
  kFetch, kFloat, kFor, kFrom, kGroup, kHaving, kIn, kIndex, kInsert, kInt, kInteger, kInto, kIs,
  kLike, kMaxP, kMinP, kNot, kNull, kOff, kOn, kOpen, kOpenDb, kOr, kOrder, kRollback, kSelect, kSet,
  kSmallint, kSumP, kTable, kUnique, kUpdate, kValuesP, kWhere, kWork,
};

enum class Tk {
  kEnd,      // end of the text
  kKeyword,  // kw
  kName,     // text: upper case
  kInteger,  // text: as written
  kReal,     // text: as written
  kString,   // text: the content, a doubled quote made single
  kCmp,      // text: "==", "<>", ">=", ">", "<=", "<"
  kChar,     // one of = ( ) , . ? + - * / ; text: the character
  kOther,    // any other character: a token no statement accepts
  kWord,     // after OPEN_DB and CLOSE_DB: a run of characters up to a blank
};

struct Token {
  Tk kind = Tk::kEnd;
  Kw kw = Kw::kNone;
  std::string text;     // see Tk
  std::string written;  // the token as it stands in the statement
};

// Reads tokens one at a time.  A line feed outside a text is written to
// standard output when it is read; a byte 0xFF is read as ".".
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}
  // The next token; false when it is longer than kMaxToken characters.
  bool next(Token &out);
  // From now on only blanks separate tokens (after OPEN_DB and CLOSE_DB).
  void words_only() { words_ = true; }

 private:
  char at(size_t i) const;
  std::string_view text_;
  size_t pos_ = 0;
  bool words_ = false;
};

// ---- statement tree --------------------------------------------------------

struct Node;
using NodePtr = std::unique_ptr<Node>;

// A condition or a value expression.
struct Node {
  enum Kind {
    kInteger,    // text as written
    kReal,       // text as written
    kString,     // text: the content
    kColumn,     // text (and qual.text when qualified: qual is the table)
    kParam,      // ?
    kNull,       // NULL (values of INSERT and UPDATE only)
    kArith,      // op '+', '-', '*', '/'; left, right
    kCompare,    // tmpl 0..5; left, right
    kAnd,        // left, right
    kOr,         // left, right
    kNot,        // left
    kLike,       // left LIKE text
    kLikeParam,  // left LIKE ?
  } kind;
  std::string text;
  std::string qual;
  char op = 0;
  int tmpl = 0;
  int depth = 1;  // of the tree below and including this node
  NodePtr left, right;
  bool boolean() const { return kind >= kCompare; }
};

struct ColumnRef {
  std::string qual;  // table, or empty
  std::string name;
};

struct OrderItem {
  ColumnRef col;
  bool desc = false;
};

struct ColumnDef {
  std::string name;
  enum Type { kInteger, kSmallint, kFloat, kChar } type = kInteger;
  long width = 0;  // CHAR( n )
};

enum class Stmt {
  kEmpty, kOpenDb, kCloseDb, kAutocommitOn, kAutocommitOff, kCommit, kRollback, kDeclare, kOpen, kFetch,
  kClose, kDelete, kInsert, kUpdate, kCreateTable, kCreateIndex, kDropTable, kDropIndex,
};

struct Statement {
  Stmt kind = Stmt::kEmpty;
  std::vector<std::string> words;  // OPEN_DB, CLOSE_DB: as written
  std::string name;                // cursor, table (CREATE, DROP) or index name
  ColumnRef table;                 // DELETE, INSERT, UPDATE, SELECT, CREATE INDEX
  std::string on;                  // DROP INDEX ... ON name
  bool unique = false;             // CREATE UNIQUE INDEX
  std::vector<ColumnRef> select;   // DECLARE: the select list
  std::vector<OrderItem> order;    // DECLARE: ORDER BY
  NodePtr where;                   // DECLARE, DELETE, UPDATE
  std::vector<std::string> names;  // INSERT columns, UPDATE targets, CREATE INDEX columns
  std::vector<NodePtr> values;     // INSERT values, UPDATE values
  std::vector<ColumnDef> columns;  // CREATE TABLE
};

// Parses the whole text.  On a syntax error the result is false and
// last_token() is the text of the token at which the parse stopped.
class Parser {
 public:
  explicit Parser(std::string_view text) : sc_(text) {}
  bool parse(Statement &out);
  const std::string &last_token() const { return tok_.written; }
  // The words of an OPEN_DB or CLOSE_DB read before the parse stopped.
  size_t words_read() const { return words_read_; }
  // True when the parse stopped at a token longer than kMaxToken.
  bool too_long() const { return too_long_; }

 private:
  bool advance();
  bool is_kw(Kw k) const { return tok_.kind == Tk::kKeyword && tok_.kw == k; }
  bool is_char(char c) const { return tok_.kind == Tk::kChar && tok_.text[0] == c; }
  bool take_kw(Kw k);
  bool take_char(char c);
  bool take_name(std::string &out);
  bool at_end() const { return tok_.kind == Tk::kEnd; }

  bool words(Statement &st, size_t min, size_t max);
  bool table_ref(ColumnRef &out);
  bool column_ref(ColumnRef &out);
  bool name_list(std::vector<std::string> &out);
  bool select(Statement &st);
  bool where(Statement &st);
  bool value(NodePtr &out);
  bool create(Statement &st);

  // Conditions and expressions: one grammar for both, each node knows which
  // it is; a condition where a value must be (or the reverse) is a syntax
  // error.
  NodePtr cond_or();
  NodePtr cond_and();
  NodePtr cond_not();
  NodePtr predicate();
  NodePtr sum();
  NodePtr product();
  NodePtr primary();
  NodePtr condition();
  NodePtr expression();

  Scanner sc_;
  Token tok_;
  bool too_long_ = false;
  bool no_columns_ = false;  // reading the values of an INSERT
  int depth_ = 0;
  size_t words_read_ = 0;
};

}  // namespace zyn::sqlfront

#endif
