// Private to the back end's statement grammar (isapar*.cpp) and its tests:
// the scanner, the parse tree and the parser with its hooks.  Not reentrant
// per object; every isapar call makes its own scanner and parser, so nested
// calls (DROP TABLE) do not disturb the outer one.
#ifndef ZYN_CORE_DB_ISAPAR_INT_H
#define ZYN_CORE_DB_ISAPAR_INT_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/db/isapar.h"

namespace zyn::isapar_gram {

// Longest token the scanner takes (characters as written).
constexpr size_t kMaxToken = 511;
// Deepest expression or condition tree the parser builds; deeper statements
// are refused as syntax errors, so that nothing downstream recurses without
// bound.
constexpr int kMaxDepth = 250;
// Most "?" in one statement: the entries of a cursor slot's input area.
constexpr int kMaxParams = 30;

// Node kinds of the trees (those of the statement execution).
constexpr uint16_t kNodeNull = 0x0010;
constexpr uint16_t kNodeLike = 0x0020;
constexpr uint16_t kNodeColumn = 0x0100;
constexpr uint16_t kNodeParam = 0x0200;
constexpr uint16_t kNodeConst = 0x0400;
constexpr uint16_t kNodeNeg = 0x0800;
constexpr uint16_t kNodeAdd = 0x1000;
constexpr uint16_t kNodeSub = 0x1001;
constexpr uint16_t kNodeMul = 0x1002;
constexpr uint16_t kNodeDiv = 0x1003;
constexpr uint16_t kNodeNot = 0x2000;
constexpr uint16_t kNodeAnd = 0x4000;
constexpr uint16_t kNodeOr = 0x4001;
// Comparisons are ISA_CMP_EQ .. ISA_CMP_LT (0x8000 .. 0x8005).

struct Token {
  int code = 0;       // ISA_TK_* or the character itself; 0 at the end of the text
  std::string text;   // the text as written
  std::string value;  // identifier: upper case; string: without quotes, '' made single
  int32_t ival = 0;   // integer
  float fval = 0;     // real
  int cmp = 0;        // comparison: 0x8000 .. 0x8005
};

// Results of Scanner::next besides a token.
enum class ScanResult { kToken, kTooLong, kBadNumber };

class Scanner {
 public:
  // Newlines outside strings are written to out (standard output for
  // isapar); a byte 0xFF is read as ".".
  Scanner(std::string_view text, std::FILE *newline_out);
  ScanResult next(Token &t);

 private:
  std::string text_;
  std::string_view s_;
  size_t pos_ = 0;
  std::FILE *out_;
};

// ---- Parse tree -----------------------------------------------------------

struct Name3 {  // column-ref or table-ref: unnamed parts empty, each cut to 10
  std::string creator, table, column;
};

struct Expr {
  uint16_t kind = 0;  // kNode* or a comparison ISA_CMP_*
  std::unique_ptr<Expr> left, right;
  Name3 col;              // kNodeColumn
  int16_t ctype = 0;      // kNodeConst: 1 text, 2 float, 4 integer
  int32_t ival = 0;
  float fval = 0;
  std::string text;
  int param = -1;         // kNodeParam: index into the slot's input area
  int depth = 1;          // height of the tree below and including this node
};

struct ColumnDef {
  std::string name;
  uint8_t type = 0;  // 1 CHAR, 2 FLOAT, 4 INTEGER, 8 SMALLINT
  int16_t width = 0;
  uint8_t not_null = 0;
};

struct OrderItem {
  Name3 col;
  int16_t asc = 1;  // 1 ascending (also when nothing is said), 0 DESC
};

enum class StmtKind { kNone, kAlterTable, kCreateTable, kCreateIndex, kDelete, kDropTable, kInsert, kUpdate, kSelect };

struct Statement {
  bool prepare = false;   // PREPARE name FROM ... (else EXECUTE IMMEDIATE)
  std::string cursor;     // the name after PREPARE
  StmtKind kind = StmtKind::kNone;
  Name3 table;            // table-ref (creator, table)
  std::string name;       // CREATE TABLE / CREATE INDEX / DROP TABLE name
  bool unique = false;    // CREATE UNIQUE INDEX
  std::vector<ColumnDef> coldefs;
  std::vector<std::string> names;  // INSERT columns, index columns, SET targets
  std::vector<std::unique_ptr<Expr>> values;  // INSERT values, SET expressions
  std::unique_ptr<Expr> where;
  bool select_all = false;            // SELECT *
  std::vector<Name3> select_list;
  std::vector<OrderItem> order;
  int nparams = 0;
};

// What the parse asks of its surroundings, in the order the text is read.
// Each returns 0 or a code; a non-zero code stops the parse and becomes the
// result.
class Hooks {
 public:
  virtual ~Hooks() = default;
  // The table-ref of a DELETE, INSERT, UPDATE or SELECT has been read: make
  // the table ready and make it the current table.
  virtual int use_table(Name3 &table) = 0;
  // A column-ref inside an expression: the current table must have it.
  virtual int check_column(const Name3 &col) = 0;
  // A "?" that takes entry index of the slot's input area.
  virtual int parameter(int index) = 0;
  // The whole statement has been read: carry it out.
  virtual int run(Statement &st) = 0;
};

// Parses text (the joined pieces) and drives the hooks.  Syntax errors are
// reported on out ("isapar: syntax error" and the last token) and give
// 256082.  ALTER TABLE is accepted without effect; DROP INDEX, DROP VIEW and
// a select list "name.*" give 123456; an INSERT with different numbers of
// names and values gives 256402.
int parse(std::string_view text, Hooks &hooks, std::FILE *out);

}  // namespace zyn::isapar_gram

#endif
