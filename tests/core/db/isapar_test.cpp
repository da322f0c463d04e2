// Tests of the back end's statement grammar: the scanner's tokens, the
// parser's trees and results (through recording hooks), a replay of random
// and mutated statement texts, and statements run through isapar on a real
// database.
#include "core/db/isapar.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/db/exec.h"
#include "core/db/isapar_int.h"
#include "core/db/sqlif.h"
#include "core/db/sqlif_testdb.h"
#include "tests/support/capture.h"
#include "tests/support/files.h"

namespace {

using zyn::isapar_gram::Expr;
using zyn::isapar_gram::Name3;
using zyn::isapar_gram::Statement;
using zyn::isapar_gram::StmtKind;

// ---- scanner -------------------------------------------------------------

std::vector<zyn::isapar_gram::Token> scan(const std::string &text) {
  // These texts are scanned without an output stream. The newline test further down passes one,
  // since line breaks are echoed to it.
  zyn::isapar_gram::Scanner sc(text, nullptr);
  std::vector<zyn::isapar_gram::Token> out;
  for (;;) {
    zyn::isapar_gram::Token t;
    // EXPECT is used because this helper returns a value; gtest's ASSERT macros need a void
    // function. A result other than kToken is recorded as a failure together with the scanned
    // text.
    EXPECT_EQ(zyn::isapar_gram::ScanResult::kToken, sc.next(t)) << text;
    // Code 0 marks the end of the text. It is not stored, so the size of the result is the number
    // of real tokens.
    if (t.code == 0) break;
    out.push_back(t);
  }
  return out;
}

// Each text has to come out as exactly one token. The token keeps two spellings: text is the
// source as written, value is the form to work with. For abc_1 they are "abc_1" and "ABC_1"; for
// 'O''NEIL' the quotes are dropped and the doubled one becomes single. The opening parenthesis is
// part of keywords such as CHAR( and VALUES(, so CHAR alone is an ordinary identifier, and a lone
// quote is a token with its own character as code.
TEST(IsaparScanner, TokenCodesAndValues) {
  struct Case {
    const char *text;
    int code;
    // A null value means that the token's value is not compared. The empty string is a real
    // expectation, used for the string constant ''.
    const char *value;
  } cases[] = {
      {"abc_1", ISA_TK_IDENT, "ABC_1"},
      {"'O''NEIL'", ISA_TK_STRING, "O'NEIL"},
      {"''", ISA_TK_STRING, ""},
      {"'a b\tc'", ISA_TK_STRING, "a b\tc"},
      {"42", ISA_TK_INTEGER, nullptr},
      {"+42", ISA_TK_INTEGER, nullptr},
      {"-42", ISA_TK_INTEGER, nullptr},
      {"1.5", ISA_TK_REAL, nullptr},
      {".5", ISA_TK_REAL, nullptr},
      {"1.", ISA_TK_REAL, nullptr},
      {"1E3", ISA_TK_REAL, nullptr},
      {"2d2", ISA_TK_REAL, nullptr},
      {"-2.5e-1", ISA_TK_REAL, nullptr},
      {"+", ISA_TK_PLUS, nullptr},
      {"-", ISA_TK_MINUS, nullptr},
      {"select", ISA_KW_SELECT, nullptr},
      {"SeLeCt", ISA_KW_SELECT, nullptr},
      {"CLOSE_DB", ISA_KW_CLOSE_DB, nullptr},
      {"CLOSE_DBX", ISA_TK_IDENT, "CLOSE_DBX"},
      {"values(", ISA_KW_VALUES_P, nullptr},
      {"CHAR(", ISA_KW_CHAR_P, nullptr},
      {"CHAR", ISA_TK_IDENT, "CHAR"},
      {"COUNT(", ISA_KW_COUNT_P, nullptr},
      {"NOT", ISA_KW_NOT, nullptr},
      {"?", '?', nullptr},
      {"=", '=', nullptr},
      {"*", '*', nullptr},
      {"\r", '\r', nullptr},
      {"'", '\'', nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    auto toks = scan(c.text);
    // This must be an ASSERT, because the lines below index toks[0].
    ASSERT_EQ(1u, toks.size());
    EXPECT_EQ(c.code, toks[0].code);
    EXPECT_EQ(std::string(c.text), toks[0].text);
    if (c.value != nullptr) {
      EXPECT_EQ(std::string(c.value), toks[0].value);
    }
  }
}

// The sign is read as part of the number, which is what makes -2147483648 possible: its digits
// alone exceed the largest 32-bit integer. D works as an exponent letter just like E, so 2D2 is
// 200.
TEST(IsaparScanner, NumbersCarryTheirValues) {
  auto t = scan("-42 +7 2147483647 -2147483648 1.5 .25 1E3 2D2 -2.5e-1");
  ASSERT_EQ(9u, t.size());
  EXPECT_EQ(-42, t[0].ival);
  EXPECT_EQ(7, t[1].ival);
  EXPECT_EQ(2147483647, t[2].ival);
  EXPECT_EQ(INT32_MIN, t[3].ival);
  EXPECT_FLOAT_EQ(1.5f, t[4].fval);
  EXPECT_FLOAT_EQ(0.25f, t[5].fval);
  EXPECT_FLOAT_EQ(1000.0f, t[6].fval);
  EXPECT_FLOAT_EQ(200.0f, t[7].fval);
  EXPECT_FLOAT_EQ(-0.25f, t[8].fval);
}

// The six comparisons share one token code and differ in cmp. The longest operator wins, so <> is
// one token and not < followed by >. A single = is another token altogether, which is why "A = 1"
// is refused as a condition in the grammar test.
TEST(IsaparScanner, ComparisonsHaveTheirValues) {
  auto t = scan("== <> >= > <= <");
  ASSERT_EQ(6u, t.size());
  // Listed in the order of the operators in the scanned text; the loop pairs them by index.
  const int want[] = {ISA_CMP_EQ, ISA_CMP_NE, ISA_CMP_GE, ISA_CMP_GT, ISA_CMP_LE, ISA_CMP_LT};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(ISA_TK_CMP, t[i].code);
    EXPECT_EQ(want[i], t[i].cmp);
  }
}

// A sign directly before digits goes into the number even after a name: CN-1 is CN and the integer
// -1, with no operator between them. The blank in CN - 1 makes the minus a token of its own. The
// parser therefore refuses the first spelling in an expression and accepts the second.
TEST(IsaparScanner, SignBeforeDigitsBelongsToTheNumber) {
  auto t = scan("CN-1");
  ASSERT_EQ(2u, t.size());
  EXPECT_EQ(ISA_TK_IDENT, t[0].code);
  EXPECT_EQ(ISA_TK_INTEGER, t[1].code);
  EXPECT_EQ(-1, t[1].ival);
  t = scan("CN - 1");
  ASSERT_EQ(3u, t.size());
  EXPECT_EQ(ISA_TK_MINUS, t[1].code);
  EXPECT_EQ(1, t[2].ival);
  // "1.E" is the real 1. followed by the identifier E; "1E" is 1 and E.
  t = scan("1.E 1E");
  // An exponent letter belongs to the number just when digits follow it. 1E3 is one real, but 1E
  // falls apart into two tokens.
  ASSERT_EQ(4u, t.size());
  EXPECT_EQ(ISA_TK_REAL, t[0].code);
  EXPECT_EQ(ISA_TK_IDENT, t[1].code);
  EXPECT_EQ(ISA_TK_INTEGER, t[2].code);
  EXPECT_EQ(ISA_TK_IDENT, t[3].code);
}

TEST(IsaparScanner, NewlinesAreShownAndSkipped) {
  std::FILE *out = std::tmpfile();
  ASSERT_NE(nullptr, out);
  // One newline lies between tokens and one inside a string constant, so the echoed output tells
  // the two apart. The tokens are A, B and the string, hence the count of 3.
  std::string text = "A\nB '\n'";
  zyn::isapar_gram::Scanner sc(text, out);
  zyn::isapar_gram::Token t;
  int n = 0;
  while (sc.next(t) == zyn::isapar_gram::ScanResult::kToken && t.code != 0) ++n;
  EXPECT_EQ(3, n);
  // After the loop t holds the token that ended it. Its text may be empty or a newline; anything
  // else fails here.
  EXPECT_EQ("\n", t.text.empty() ? std::string("\n") : t.text);
  EXPECT_EQ("\n", zyn::test::stream_text(out));  // the newline inside the string is not shown
  std::fclose(out);
}

// The boundaries are tested on both sides: kMaxToken characters are accepted and one more is
// refused. Integers must fit 32 bits, so the values just past each end are refused, and so is one
// too long even for 64 bits.
TEST(IsaparScanner, OverlongTokenAndOutOfRangeIntegerAreRefused) {
  const std::string ok(zyn::isapar_gram::kMaxToken, 'A');
  const std::string too_long(zyn::isapar_gram::kMaxToken + 1, 'A');
  zyn::isapar_gram::Token t;
  {
    zyn::isapar_gram::Scanner sc(ok, nullptr);
    EXPECT_EQ(zyn::isapar_gram::ScanResult::kToken, sc.next(t));
  }
  {
    zyn::isapar_gram::Scanner sc(too_long, nullptr);
    EXPECT_EQ(zyn::isapar_gram::ScanResult::kTooLong, sc.next(t));
  }
  {
    // The quotes and the content together count as the token here, so kMaxToken characters between
    // quotes are already too many.
    const std::string s = "'" + std::string(zyn::isapar_gram::kMaxToken, 'x') + "'";
    zyn::isapar_gram::Scanner sc(s, nullptr);
    EXPECT_EQ(zyn::isapar_gram::ScanResult::kTooLong, sc.next(t));
  }
  for (const char *num : {"2147483648", "-2147483649", "99999999999999999999999"}) {
    zyn::isapar_gram::Scanner sc(num, nullptr);
    EXPECT_EQ(zyn::isapar_gram::ScanResult::kBadNumber, sc.next(t)) << num;
  }
}

// ---- parser with recording hooks -----------------------------------------

std::string name3(const Name3 &n) {
  // An empty creator or table adds neither text nor dot: column A of table T gives "T.A", and
  // without a table just "A".
  std::string s;
  if (!n.creator.empty()) s += n.creator + ".";
  if (!n.table.empty()) s += n.table + ".";
  return s + n.column;
}

// The same for a table name, where the column part of the Name3 is left out.
std::string tname(const Name3 &n) { return n.creator.empty() ? n.table : n.creator + "." + n.table; }

// Writes the tree in prefix form with parentheses around each operator node, so the expected
// strings show how operators were grouped. -a * b becomes (NEG (* A B)), while (-a) * b would be
// (* (NEG A) B). The function calls itself once per tree level, so its stack use follows the depth
// that the parser allows.
std::string show(const Expr *e) {
  if (e == nullptr) return "-";
  switch (e->kind) {
    case zyn::isapar_gram::kNodeNull: return "NULL";
    case zyn::isapar_gram::kNodeColumn: return name3(e->col);
    case zyn::isapar_gram::kNodeParam: return "?" + std::to_string(e->param);
    case zyn::isapar_gram::kNodeConst:
      // ctype selects the field that holds the constant: 4 reads ival, 2 reads fval, and the rest
      // are shown as text. The f after a real keeps it apart from an integer: 2.5E1 prints as 25f
      // and 25 as 25.
      if (e->ctype == 4) return std::to_string(e->ival);
      if (e->ctype == 2) {
        char b[32];
        std::snprintf(b, sizeof b, "%gf", static_cast<double>(e->fval));
        return b;
      }
      // Quotes inside the text are not doubled again, so O'NEIL appears as 'O'NEIL' in the
      // expected strings.
      return "'" + e->text + "'";
    default: break;
  }
  // Kinds that reach this point are operators. One without a case below prints as ?op, so a new
  // node kind shows up as a mismatch instead of passing unnoticed.
  const char *op = "?op";
  switch (e->kind) {
    case zyn::isapar_gram::kNodeLike: op = "LIKE"; break;
    case zyn::isapar_gram::kNodeNeg: op = "NEG"; break;
    case zyn::isapar_gram::kNodeAdd: op = "+"; break;
    case zyn::isapar_gram::kNodeSub: op = "-"; break;
    case zyn::isapar_gram::kNodeMul: op = "*"; break;
    case zyn::isapar_gram::kNodeDiv: op = "/"; break;
    case zyn::isapar_gram::kNodeNot: op = "NOT"; break;
    case zyn::isapar_gram::kNodeAnd: op = "AND"; break;
    case zyn::isapar_gram::kNodeOr: op = "OR"; break;
    // A comparison node uses the scanner's cmp value directly as its kind. The ISA_CMP_ values and
    // the kNode values used in this switch must therefore stay distinct; a clash would be a
    // duplicate case and would not compile.
    case ISA_CMP_EQ: op = "=="; break;
    case ISA_CMP_NE: op = "<>"; break;
    case ISA_CMP_GE: op = ">="; break;
    case ISA_CMP_GT: op = ">"; break;
    case ISA_CMP_LE: op = "<="; break;
    case ISA_CMP_LT: op = "<"; break;
  }
  std::string s = std::string("(") + op + " " + show(e->left.get());
  // NEG and NOT have a left operand and no right one.
  if (e->right) s += " " + show(e->right.get());
  return s + ")";
}

// Renders a whole statement on one line. Table and index definitions return from the switch;
// DELETE, INSERT, UPDATE and SELECT go on to the shared tail for values, condition, order and
// parameter count.
std::string show(const Statement &st) {
  std::string s = st.prepare ? "PREPARE " + st.cursor + " " : "";
  switch (st.kind) {
    case StmtKind::kCreateTable: {
      s += "CREATE TABLE " + st.name;
      for (const auto &d : st.coldefs) {
        // A column is written as name:type/width with ! for NOT NULL, so A CHAR(5) NOT NULL gives
        // A:1/5! and B INTEGER gives B:4/11.
        s += " " + d.name + ":" + std::to_string(d.type) + "/" + std::to_string(d.width) + (d.not_null ? "!" : "");
      }
      return s;
    }
    case StmtKind::kCreateIndex:
      s += std::string("CREATE ") + (st.unique ? "UNIQUE " : "") + "INDEX " + st.name + " ON " + tname(st.table);
      for (const auto &n : st.names) s += " " + n;
      return s;
    case StmtKind::kDropTable: return s + "DROP TABLE " + st.name;
    case StmtKind::kDelete: s += "DELETE " + tname(st.table); break;
    case StmtKind::kInsert: s += "INSERT " + tname(st.table); break;
    case StmtKind::kUpdate: s += "UPDATE " + tname(st.table); break;
    case StmtKind::kSelect:
      s += "SELECT";
      if (st.select_all) s += " *";
      for (const auto &c : st.select_list) s += " " + name3(c);
      s += " FROM " + tname(st.table);
      break;
    default: return s + "?";
  }
  for (size_t i = 0; i < st.values.size(); ++i) {
    // names and values are parallel lists, joined by index. A value with no name at its index is
    // shown with # and so fails the comparison.
    s += " " + (i < st.names.size() ? st.names[i] : std::string("#")) + "=" + show(st.values[i].get());
  }
  if (st.where) s += " WHERE " + show(st.where.get());
  for (const auto &o : st.order) s += std::string(" ORDER ") + name3(o.col) + (o.asc ? " ASC" : " DESC");
  if (st.nparams > 0) s += " params=" + std::to_string(st.nparams);
  return s;
}

// Records what the parse asks for; the current table knows the columns
// A, B, C, D, CN and NAME.
struct Recorder : zyn::isapar_gram::Hooks {
  // calls keeps the order in which the hooks were asked, and ran keeps the rendered statement. ran
  // stays empty if run was not reached, which is how the tests see that a refused text executed
  // nothing.
  std::vector<std::string> calls;
  std::string ran;
  // Returned by use_table. A test sets it to a failure code to see the parse stop at the table
  // name.
  int use_rc = 0;
  int use_table(Name3 &t) override {
    calls.push_back("use " + tname(t));
    return use_rc;
  }
  int check_column(const Name3 &c) override {
    // The names are upper case because the scanner has already folded them. Just the column part
    // is looked up, so an overlong table qualifier has to be refused by the parser itself and not
    // by this hook.
    static const std::set<std::string> known = {"A", "B", "C", "D", "CN", "NAME"};
    calls.push_back("col " + name3(c));
    return known.count(c.column) != 0 ? 0 : DBI_E_INV_COL_NAM;
  }
  int parameter(int index) override {
    calls.push_back("param " + std::to_string(index));
    return 0;
  }
  int run(Statement &st) override {
    // The tree is turned into text while the hook runs, so nothing kept by the recorder refers to
    // the statement after the parse has returned.
    ran = show(st);
    calls.push_back("run");
    return 0;
  }
};

// What one parse left behind: its result, the statement run, the messages printed and the hook
// calls in order.
struct Parsed {
  int rc;
  std::string ran;
  std::string out;
  std::vector<std::string> calls;
};

// A new recorder and a new temporary file for each text keep calls and messages of one case out of
// the next. The stream is read before it is closed, since closing a tmpfile deletes it.
Parsed parse(const std::string &text) {
  Recorder r;
  std::FILE *out = std::tmpfile();
  Parsed p;
  p.rc = zyn::isapar_gram::parse(text, r, out);
  p.out = zyn::test::stream_text(out);
  std::fclose(out);
  p.ran = r.ran;
  p.calls = r.calls;
  return p;
}

// A std::string and not a literal, so that EI + "..." in the tables below concatenates.
const std::string EI = "EXECUTE IMMEDIATE ";

struct GrammarCase {
  std::string text;
  int rc;
  std::string ran;  // the statement the hooks were asked to run ("" none)
};

// For each text the result code and the rendered statement are compared. A non-zero result goes
// with an empty ran, so refused texts must not reach the run hook. Result 0 does not always mean
// that something ran: ALTER TABLE is accepted and runs nothing. The forms that give 123456 run
// nothing either.
TEST(IsaparGrammar, StatementsAndTheirResults) {
  const GrammarCase cases[] = {
      {EI + "DELETE FROM KT WHERE CN == 5", 0, "DELETE KT WHERE (== CN 5)"},
      {"execute immediate delete from kt where cn == 5", 0, "DELETE KT WHERE (== CN 5)"},
      // Precedence: OR is loosest, then AND, then NOT.
      {EI + "DELETE FROM T WHERE a == 1 OR b == 2 AND c == 3", 0,
       "DELETE T WHERE (OR (== A 1) (AND (== B 2) (== C 3)))"},
      {EI + "DELETE FROM T WHERE (a == 1 OR b == 2) AND c == 3", 0,
       "DELETE T WHERE (AND (OR (== A 1) (== B 2)) (== C 3))"},
      {EI + "DELETE FROM T WHERE NOT a == 1 AND b == 2", 0, "DELETE T WHERE (AND (NOT (== A 1)) (== B 2))"},
      {EI + "DELETE FROM T WHERE a == 1 OR b == 2 OR c == 3", 0,
       "DELETE T WHERE (OR (OR (== A 1) (== B 2)) (== C 3))"},
      // Unary minus binds looser than * and /, tighter than + and -.
      {EI + "UPDATE T SET A = -a * b", 0, "UPDATE T A=(NEG (* A B))"},
      {EI + "UPDATE T SET A = -a + 1", 0, "UPDATE T A=(+ (NEG A) 1)"},
      {EI + "UPDATE T SET A = a * - b * c + d", 0, "UPDATE T A=(+ (* A (NEG (* B C))) D)"},
      {EI + "UPDATE T SET A = a - b - c", 0, "UPDATE T A=(- (- A B) C)"},
      {EI + "UPDATE T SET A = a / b * c", 0, "UPDATE T A=(* (/ A B) C)"},
      {EI + "UPDATE T SET A = a + b * c", 0, "UPDATE T A=(+ A (* B C))"},
      {EI + "UPDATE T SET A = (a + b) * c, B = NULL", 0, "UPDATE T A=(* (+ A B) C) B=NULL"},
      {EI + "UPDATE T SET A = -5 * 2", 0, "UPDATE T A=(* -5 2)"},
      {EI + "UPDATE T SET A = CN - 1", 0, "UPDATE T A=(- CN 1)"},
      {EI + "UPDATE T SET A = CN-1", DBI_E_EXECERR, ""},
      {EI + "DELETE FROM T WHERE ((a == 1))", 0, "DELETE T WHERE (== A 1)"},
      {EI + "DELETE FROM T WHERE (a + 1) * 2 >= 4", 0, "DELETE T WHERE (>= (* (+ A 1) 2) 4)"},
      {EI + "DELETE FROM T WHERE a <> 1 AND b > 2 AND c <= 3 AND d < 4", 0,
       "DELETE T WHERE (AND (AND (AND (<> A 1) (> B 2)) (<= C 3)) (< D 4))"},
      // Strings, reals, LIKE.
      {EI + "DELETE FROM T WHERE NAME == 'O''NEIL'", 0, "DELETE T WHERE (== NAME 'O'NEIL')"},
      {EI + "DELETE FROM T WHERE NAME LIKE 'AB*'", 0, "DELETE T WHERE (LIKE NAME 'AB*')"},
      {EI + "DELETE FROM T WHERE NAME LIKE ?", DBI_E_EXECERR, ""},
      {EI + "DELETE FROM T WHERE D == 2.5E1", 0, "DELETE T WHERE (== D 25f)"},
      {EI + "DELETE FROM T WHERE T.A == 1 AND SYSTEM.T.B == 2", 0, "DELETE T WHERE (AND (== T.A 1) (== SYSTEM.T.B 2))"},
      {EI + "DELETE FROM SYSTEM.T", 0, "DELETE SYSTEM.T"},
      {EI + "DELETE FROM SYSTEM\xffT", 0, "DELETE SYSTEM.T"},
      // Kinds are checked where they are used.
      {EI + "DELETE FROM T WHERE A", DBI_E_EXECERR, ""},
      {EI + "DELETE FROM T WHERE A = 1", DBI_E_EXECERR, ""},
      {EI + "DELETE FROM T WHERE (A == 1) + 1 == 2", DBI_E_EXECERR, ""},
      {EI + "DELETE FROM T WHERE A == 1 == 2", DBI_E_EXECERR, ""},
      {EI + "DELETE FROM T WHERE NOT A", DBI_E_EXECERR, ""},
      {EI + "UPDATE T SET A = (B == 1)", DBI_E_EXECERR, ""},
      {EI + "DELETE FROM T WHERE Z == 1", DBI_E_INV_COL_NAM, ""},
      // Table definitions.
      {EI + "CREATE TABLE T (A CHAR(5) NOT NULL, B INTEGER, C SMALLINT, D FLOAT)", 0,
       "CREATE TABLE T A:1/5! B:4/11 C:8/6 D:2/25"},
      {EI + "CREATE TABLE T (A CHAR (5))", DBI_E_EXECERR, ""},
      {EI + "CREATE TABLE T (A CHAR(0))", DBI_E_EXECERR, ""},
      {EI + "CREATE TABLE T (A CHAR(-3))", DBI_E_EXECERR, ""},
      {EI + "CREATE TABLE T (A CHAR(32766))", 0, "CREATE TABLE T A:1/32766"},
      {EI + "CREATE TABLE T (A CHAR(32767))", DBI_E_EXECERR, ""},
      // Table, creator and column names hold 10 characters; longer ones are
      // refused, never cut.
      {EI + "CREATE TABLE ABCDEFGHIJ (ABCDEFGHIJ INTEGER)", 0, "CREATE TABLE ABCDEFGHIJ ABCDEFGHIJ:4/11"},
      {EI + "CREATE TABLE ABCDEFGHIJKL (A INTEGER)", DBI_E_TABERR, ""},
      {EI + "CREATE TABLE T (ABCDEFGHIJ01 INTEGER, ABCDEFGHIJ02 INTEGER)", DBI_E_INV_COL_NAM, ""},
      {EI + "DELETE FROM LONGTABLENAME2", DBI_E_TABERR, ""},
      {EI + "DELETE FROM CREATORNAME.T", DBI_E_TABERR, ""},
      {EI + "DELETE FROM T WHERE ABCDEFGHIJK == 1", DBI_E_INV_COL_NAM, ""},
      {EI + "DELETE FROM T WHERE LONGTABLENAME.A == 1", DBI_E_TABERR, ""},
      {EI + "UPDATE T SET ABCDEFGHIJK = 1", DBI_E_INV_COL_NAM, ""},
      {EI + "INSERT INTO T (ABCDEFGHIJK) VALUES(1)", DBI_E_INV_COL_NAM, ""},
      {EI + "CREATE UNIQUE INDEX I ON T (ABCDEFGHIJK)", DBI_E_INV_COL_NAM, ""},
      {EI + "DROP TABLE LONGTABLENAME1", DBI_E_TABERR, ""},
      {"PREPARE CURS_05 FROM SELECT K FROM LONGTABLENAME2", DBI_E_TABERR, ""},
      {"PREPARE CURS_06 FROM SELECT ABCDEFGHIJK FROM T", DBI_E_INV_COL_NAM, ""},
      {"PREPARE CURS_07 FROM SELECT A FROM T ORDER BY ABCDEFGHIJK", DBI_E_INV_COL_NAM, ""},
      {EI + "CREATE UNIQUE INDEX I ON T (B, A)", 0, "CREATE UNIQUE INDEX I ON T B A"},
      {EI + "CREATE INDEX I ON T (A)", 0, "CREATE INDEX I ON T A"},
      {EI + "DROP TABLE T", 0, "DROP TABLE T"},
      {EI + "DROP INDEX I", 123456, ""},
      {EI + "DROP VIEW V", 123456, ""},
      {EI + "ALTER TABLE T ADD X INTEGER", 0, ""},
      // Inserts.
      {EI + "INSERT INTO T (A, B) VALUES(1, 'x')", 0, "INSERT T A=1 B='x'"},
      {EI + "INSERT INTO T (A, B) VALUES(1)", ISA_E_VALCOUNT, ""},
      {EI + "INSERT INTO T (A) VALUES (1)", DBI_E_EXECERR, ""},
      {EI + "INSERT INTO T (A, B) VALUES(32, B + 1)", DBI_E_EXECERR, ""},
      {EI + "INSERT INTO T (A) VALUES(-(T.A))", DBI_E_EXECERR, ""},
      // SELECT only as a prepared statement.
      {EI + "SELECT * FROM T", DBI_E_EXECERR, ""},
      {"PREPARE CURS_00 FROM SELECT * FROM T", 0, "PREPARE CURS_00 SELECT * FROM T"},
      {"PREPARE CURS_01 FROM SELECT A, T.B, SYSTEM.T.C FROM T WHERE A == ? ORDER BY A DESC, B", 0,
       "PREPARE CURS_01 SELECT A T.B SYSTEM.T.C FROM T WHERE (== A ?0) ORDER A DESC ORDER B ASC params=1"},
      {"PREPARE CURS_02 FROM SELECT T.* FROM T", 123456, ""},
      {"PREPARE CURS_03 FROM UPDATE T SET A = ? WHERE B == ? AND C == ?", 0,
       "PREPARE CURS_03 UPDATE T A=?0 WHERE (AND (== B ?1) (== C ?2)) params=3"},
      {"PREPARE CURS_04 FROM CREATE TABLE T (A INTEGER)", DBI_E_EXECERR, ""},
      // Text after an accepted statement runs nothing.
      {EI + "DELETE FROM T WHERE A == 1;", DBI_E_EXECERR, ""},
      {EI + "DELETE FROM T\r\nWHERE A == 1", DBI_E_EXECERR, ""},
      {EI + "DELETE FROM T\nWHERE A == 1", 0, "DELETE T WHERE (== A 1)"},
      {"", DBI_E_EXECERR, ""},
      {"DELETE FROM T", DBI_E_EXECERR, ""},
      {EI + "COMMIT WORK", DBI_E_EXECERR, ""},
  };
  for (const GrammarCase &c : cases) {
    SCOPED_TRACE(c.text);
    Parsed p = parse(c.text);
    EXPECT_EQ(c.rc, p.rc);
    EXPECT_EQ(c.ran, p.ran);
    // Where a case expects DBI_E_EXECERR the syntax message must have been printed as well, also
    // when the tokens fit but a value or kind does not, as in CHAR(0) or NOT A.
    if (c.rc == DBI_E_EXECERR) {
      EXPECT_NE(std::string::npos, p.out.find("isapar: syntax error \nlast token read was |")) << p.out;
    }
  }
}

// With a blank after it, CHAR is an identifier and not the keyword CHAR(. The parse fails on that
// token, so the message names CHAR and not the parenthesis.
TEST(IsaparGrammar, SyntaxErrorNamesTheLastToken) {
  Parsed p = parse(EI + "CREATE TABLE T (A CHAR (5))");
  EXPECT_EQ(DBI_E_EXECERR, p.rc);
  EXPECT_EQ("isapar: syntax error \nlast token read was |CHAR|\n", p.out);
  // The scanner delivers % as a token of one character, without the s. The message has to print it
  // literally.
  p = parse(EI + "DELETE FROM T WHERE A == 1 %s");
  EXPECT_EQ("isapar: syntax error \nlast token read was |%|\n", p.out);
}

// The order of the calls matters because parameters are numbered as they are met, and callers
// supply their values in that order. The assigned column A is absent from the list: the hook is
// asked about columns used in expressions, here B and C.
TEST(IsaparGrammar, HooksComeInTextOrder) {
  Parsed p = parse("PREPARE CURS_05 FROM UPDATE T SET A = ? + B WHERE C == ?");
  ASSERT_EQ(0, p.rc);
  const std::vector<std::string> want = {"use T", "param 0", "col B", "col C", "param 1", "run"};
  EXPECT_EQ(want, p.calls);
  // A failing table stops the parse before anything else is asked.
  Recorder r;
  // Column Z is unknown too, so a list with just the table call proves that the condition was not
  // looked at.
  r.use_rc = DBI_E_TABLE_NOT_EXIST;
  EXPECT_EQ(DBI_E_TABLE_NOT_EXIST, zyn::isapar_gram::parse(EI + "DELETE FROM NOSUCH WHERE Z == 1", r, nullptr));
  EXPECT_EQ(std::vector<std::string>{"use NOSUCH"}, r.calls);
  // An unknown column stops it where it is read.
  p = parse(EI + "UPDATE T SET A = Z WHERE B == 1");
  // B is a known column after the bad one; its absence from the calls shows that reading stopped
  // at Z.
  EXPECT_EQ(DBI_E_INV_COL_NAM, p.rc);
  EXPECT_EQ((std::vector<std::string>{"use T", "col Z"}), p.calls);
}

// Depth is limited because trees are walked recursively, one stack frame per level, as show does.
// Four ways to build depth are tried: parentheses, a chain of additions, repeated NOT and repeated
// minus signs.
TEST(IsaparGrammar, NestingIsBounded) {
  const int limit = zyn::isapar_gram::kMaxDepth;
  auto parens = [](int n) { return std::string(n, '(') + "A == 1" + std::string(n, ')'); };
  // Ten levels are left free below the limit, since the parentheses are not the sole nesting in
  // the statement.
  EXPECT_EQ(0, parse(EI + "DELETE FROM T WHERE " + parens(limit - 10)).rc);
  EXPECT_EQ(DBI_E_EXECERR, parse(EI + "DELETE FROM T WHERE " + parens(100000)).rc);
  // The text of the chain has no nesting, but + groups to the left, so A + A + A is (+ (+ A A) A)
  // and each further term makes the tree one level deeper. With limit + 5 additions the tree
  // passes the limit.
  std::string chain = "A";
  for (int i = 0; i < limit + 5; ++i) chain += " + A";
  EXPECT_EQ(DBI_E_EXECERR, parse(EI + "UPDATE T SET A = " + chain).rc);
  std::string nots;
  for (int i = 0; i < 100000; ++i) nots += "NOT ";
  EXPECT_EQ(DBI_E_EXECERR, parse(EI + "DELETE FROM T WHERE " + nots + "A == 1").rc);
  std::string minus;
  for (int i = 0; i < 100000; ++i) minus += "- ";
  EXPECT_EQ(DBI_E_EXECERR, parse(EI + "UPDATE T SET A = " + minus + "A").rc);
}

// The scanner's refusal of a long token reaches the caller as an ordinary syntax error, and the
// run hook is not called.
TEST(IsaparGrammar, OverlongTokenIsASyntaxError) {
  Parsed p = parse(EI + "DELETE FROM T WHERE NAME == '" + std::string(600, 'x') + "'");
  EXPECT_EQ(DBI_E_EXECERR, p.rc);
  EXPECT_EQ("", p.ran);
}

// ---- statements through isapar on a database -------------------------------

using zyn::sqliftest::rows;
using zyn::sqliftest::TestDb;

// Runs a statement by the real entry point. The leading keywords are passed apart from the
// statement text, and -1 stands in the place of a cursor slot.
int immediate(const std::string &text) { return isapar(-1, "EXECUTE IMMEDIATE", text.c_str(), nullptr); }

struct DbCase {
  const char *text;
  int rc;
  const char *select;                  // then these rows, "" for none
  std::vector<std::string> want_rows;
};

// The cases are steps of one story on one database: each relies on the tables and rows left by
// those before it. Moving, adding or removing a step changes what later steps must expect.
TEST(IsaparOnDatabase, TableOfStatementsAndResults) {
  TestDb db;
  ASSERT_EQ(0, db.open());
  // Descriptor 1 is captured for the whole loop, so that the messages of the refused statements
  // can be checked together at the end.
  zyn::test::CaptureFd out(1);  // the parser's syntax messages
  // The cases keep the pointer from sel.c_str(), so sel has to live, unchanged, as long as they
  // do. ORDER BY A fixes the order of the expected rows.
  const std::string sel = "SELECT A, B, C FROM T ORDER BY A";
  // The numbers of the updates follow from the grouping. For A = 2, -A + 10 gives 8. For A = 4, -A
  // * 2 - 1 is -(4 * 2) - 1 = -9. The later C - 1 turns these into 7 and -10. A DELETE that finds
  // no row reports DBI_W_END_FETCH and not 0.
  const DbCase cases[] = {
      {"CREATE TABLE T (A INTEGER NOT NULL, B CHAR(10), C SMALLINT)", 0, nullptr, {}},
      {"CREATE UNIQUE INDEX TI ON T (A)", 0, nullptr, {}},
      {"INSERT INTO T (A, B, C) VALUES(1, 'O''NEIL', 5)", 0, nullptr, {}},
      {"insert into t (a, b, c) values(2, 'x', 7)", 0, nullptr, {}},
      {"INSERT INTO T (A, B, C) VALUES(3, 'x', 3)", 0, nullptr, {}},
      {"INSERT INTO T (A, B, C) VALUES(4, 'y', 3)", 0, sel.c_str(),
       {"1|O'NEIL|5", "2|x|7", "3|x|3", "4|y|3"}},
      {"INSERT INTO T (A, B) VALUES(9)", ISA_E_VALCOUNT, nullptr, {}},
      {"INSERT INTO T (A, B, C) VALUES(1, 'dup', 0)", DBI_E_NO_DUP, nullptr, {}},
      {"SELECT * FROM T", DBI_E_EXECERR, nullptr, {}},
      {"CREATE TABLE U (A CHAR (5))", DBI_E_EXECERR, nullptr, {}},
      {"CREATE INDEX TJ ON T (B)", 123456, nullptr, {}},
      {"DROP VIEW V", 123456, nullptr, {}},
      {"DROP INDEX TI", 123456, nullptr, {}},
      {"ALTER TABLE T ADD X INTEGER", 0, sel.c_str(), {"1|O'NEIL|5", "2|x|7", "3|x|3", "4|y|3"}},
      {"DELETE FROM T WHERE Z == 1", DBI_E_INV_COL_NAM, nullptr, {}},
      {"DELETE FROM T WHERE A == 99", DBI_W_END_FETCH, nullptr, {}},
      // The values of an INSERT name no column; no row of the statement
      // before stands in for the new one.
      {"DELETE FROM T WHERE A == 3", 0, nullptr, {}},
      {"INSERT INTO T (A, B, C) VALUES(32, 'z', C + 1)", DBI_E_EXECERR, sel.c_str(), {"1|O'NEIL|5", "2|x|7", "4|y|3"}},
      {"INSERT INTO T (A, B, C) VALUES(3, 'x', 3)", 0, nullptr, {}},
      // OR binds loosest: rows 1 (A == 1) and 3 (B == 'x' AND C == 3) go,
      // row 2 ('x' but C 7) stays.
      {"DELETE FROM T WHERE A == 1 OR B == 'x' AND C == 3", 0, sel.c_str(), {"2|x|7", "4|y|3"}},
      // -A + 10 is (-A) + 10; -A * 2 is -(A * 2).
      {"UPDATE T SET C = -A + 10 WHERE A == 2", 0, sel.c_str(), {"2|x|8", "4|y|3"}},
      {"UPDATE T SET C = -A * 2 - 1 WHERE A == 4", 0, sel.c_str(), {"2|x|8", "4|y|-9"}},
      {"UPDATE T SET B = 'it''s' WHERE B LIKE 'y'", 0, sel.c_str(), {"2|x|8", "4|it's|-9"}},
      {"UPDATE T SET C = C-1", DBI_E_EXECERR, nullptr, {}},
      {"UPDATE T SET C = C - 1", 0, sel.c_str(), {"2|x|7", "4|it's|-10"}},
      {"DROP TABLE T", 0, nullptr, {}},
      {"DELETE FROM T", DBI_E_TABLE_NOT_EXIST, nullptr, {}},
      // A name is not cut to 10 characters: LONGTABLENAME2 is not the table
      // LONGTABLEN, and two columns that share their first 10 characters
      // are two names, both refused.
      {"CREATE TABLE LONGTABLENAME1 (K INTEGER)", DBI_E_TABERR, nullptr, {}},
      {"CREATE TABLE LONGTABLEN (K INTEGER)", 0, nullptr, {}},
      {"INSERT INTO LONGTABLEN (K) VALUES(1)", 0, "SELECT K FROM LONGTABLEN", {"1"}},
      {"INSERT INTO LONGTABLENAME2 (K) VALUES(2)", DBI_E_TABERR, "SELECT K FROM LONGTABLEN", {"1"}},
      {"CREATE TABLE C2 (ABCDEFGHIJ01 INTEGER, ABCDEFGHIJ02 INTEGER)", DBI_E_INV_COL_NAM, nullptr, {}},
      {"CREATE TABLE C2 (ABCDEFGHIJ INTEGER)", 0, nullptr, {}},
  };
  for (const DbCase &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.rc, immediate(c.text));
    // A null select skips the look at the table; the steps that follow then show the effect, if
    // there is one.
    if (c.select != nullptr) {
      int rc = 0;
      EXPECT_EQ(c.want_rows, rows(c.select, &rc));
      // Reading has to end with DBI_W_END_FETCH. Otherwise a query that broke off after the
      // expected rows would pass.
      EXPECT_EQ(DBI_W_END_FETCH, rc);
    }
  }
  const std::string shown = out.text();
  // These two messages come from the SELECT sent as an immediate statement and from CHAR (5) with
  // its blank.
  EXPECT_NE(std::string::npos, shown.find("isapar: syntax error \nlast token read was |SELECT|\n")) << shown;
  EXPECT_NE(std::string::npos, shown.find("last token read was |CHAR|")) << shown;
}

// The tree a prepared statement carries.
const EXPRNODE *value_tree(const STMT *st) {
  // Takes the top entry of the value list. The tests below assign a single column, so it is the
  // one value there is. If there is no entry the result is null, which show_node prints as "-".
  void *data = nullptr;
  return lpst_top(st->p_vals, &data, nullptr) == LP_OK ? static_cast<const EXPRNODE *>(data) : nullptr;
}

// The counterpart of show for the nodes that the engine keeps, with the same prefix form. The
// operand pointers are untyped here, and i_kind alone tells what p_left points to: a COLREF for a
// column, a VALUE for a constant, another node for an operator. A cast that does not match the
// kind would read the wrong structure.
std::string show_node(const EXPRNODE *n) {
  if (n == nullptr) return "-";
  switch (n->i_kind) {
    case EXPR_COLUMN: return static_cast<const COLREF *>(n->p_left)->s_colname;
    case EXPR_VALUE: {
      const auto *v = static_cast<const VALUE *>(n->p_left);
      // Long and text constants are written out; other value types all appear as v, so a test that
      // needs them told apart has to extend this.
      if (v->i_type == VAL_LONG) return std::to_string(v->u.l_long);
      if (v->i_type == VAL_TEXT) return std::string("'") + v->u.p_text + "'";
      return "v";
    }
    // The parameter's number is not shown, unlike in show.
    case EXPR_PARAM: return "?";
    case EXPR_NULL: return "NULL";
    case EXPR_NEG: return "(NEG " + show_node(static_cast<const EXPRNODE *>(n->p_left)) + ")";
    case EXPR_NOT: return "(NOT " + show_node(static_cast<const EXPRNODE *>(n->p_left)) + ")";
    default: break;
  }
  // Just the operators that the tests use are spelled out. Others, such as <>, come out as op and
  // could not be told from one another.
  const char *op = n->i_kind == EXPR_ADD   ? "+"
                   : n->i_kind == EXPR_SUB ? "-"
                   : n->i_kind == EXPR_MUL ? "*"
                   : n->i_kind == EXPR_DIV ? "/"
                   : n->i_kind == EXPR_AND ? "AND"
                   : n->i_kind == EXPR_OR  ? "OR"
                   : n->i_kind == EXPR_EQ  ? "=="
                   : n->i_kind == EXPR_LIKE ? "LIKE"
                                           : "op";
  return std::string("(") + op + " " + show_node(static_cast<const EXPRNODE *>(n->p_left)) + " " +
         show_node(static_cast<const EXPRNODE *>(n->p_right)) + ")";
}

TEST(IsaparOnDatabase, PreparedTreesKeepThePrecedence) {
  // Locals are destroyed in reverse order, so slots, declared before db, is still there when db
  // closes.
  int slots[3] = {-1, -1, -1};  // owner variables outlive the database's close
  TestDb db;
  ASSERT_EQ(0, db.open());
  ASSERT_EQ(0, immediate("CREATE TABLE P (A INTEGER, B INTEGER, C INTEGER)"));
  // The statements are prepared and not executed. The expected strings match the grouping seen in
  // the parser tests, which shows that it survives the step from parse tree to engine tree.
  struct Case {
    const char *text;
    const char *values;
    const char *where;
  } cases[] = {
      {"UPDATE P SET A = -A * B WHERE A == 1 OR B == 2 AND C == 3", "(NEG (* A B))",
       "(OR (== A 1) (AND (== B 2) (== C 3)))"},
      {"UPDATE P SET A = -A + 1 WHERE NOT A == 1 AND B == ?", "(+ (NEG A) 1)", "(AND (NOT (== A 1)) (== B ?))"},
      {"UPDATE P SET A = A - B - C WHERE (A == 1 OR B == 2) AND C == 3", "(- (- A B) C)",
       "(AND (OR (== A 1) (== B 2)) (== C 3))"},
  };
  int i = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    // A reference into the array and not a copy local to the loop, because the address handed to
    // the allocation must stay valid until the database is closed.
    int &slot = slots[i++];
    ASSERT_EQ(0, isa801_alloc_cursor(&slot));
    ASSERT_EQ(0, isa201_prepare_stat(slot, c.text));
    char name[16];
    // CURS_NAME is a format that makes the cursor's name from the slot number. Prepared statements
    // are filed under that name in Ep_htb_stats, so the lookup below finds the statement just
    // prepared.
    std::snprintf(name, sizeof name, CURS_NAME, slot);
    void *data = nullptr;
    ASSERT_EQ(0, lphtge(Ep_htb_stats, name, &data, nullptr));
    const auto *st = static_cast<const STMT *>(data);
    EXPECT_EQ(STMT_UPDATE, st->i_kind);
    EXPECT_EQ(c.values, show_node(value_tree(st)));
    EXPECT_EQ(c.where, show_node(st->p_where));
    // The slot is released after the tree has been read, so st is not used past this point.
    EXPECT_EQ(0, isa805_set_cursor_frei(slot));
  }
}

// The first ? in the text takes the first item, whatever the table's column order is.
TEST(IsaparOnDatabase, ParametersTakeTheSlotsEntriesInTextOrder) {
  int slot = -1;
  TestDb db;
  ASSERT_EQ(0, db.open());
  ASSERT_EQ(0, immediate("CREATE TABLE Q (K INTEGER, N CHAR(8))"));
  ASSERT_EQ(0, immediate("INSERT INTO Q (K, N) VALUES(1, 'one')"));
  ASSERT_EQ(0, immediate("INSERT INTO Q (K, N) VALUES(2, 'two')"));
  int32_t k = 2;
  char n[] = "zwei";
  // The text comes first because N = ? stands before K == ? in the statement, although K is the
  // first column of the table. Swapped items would pair each value with the wrong column.
  const DBI_ITEM in[] = {{0, VAL_TEXT, n}, {0, VAL_LONG, &k}};
  ASSERT_EQ(0, isa_execute_prepared(&slot, "UPDATE Q SET N = ? WHERE K == ?", in));
  // The slot is used as an index on the next line, so a negative one has to end the test here.
  ASSERT_GE(slot, 0);
  EXPECT_EQ(2, Ep_sqlda_in[slot]->i_count);
  EXPECT_EQ(0, isa_close_cursor(slot, 0));
  EXPECT_EQ((std::vector<std::string>{"1|one", "2|zwei"}), rows("SELECT K, N FROM Q"));
  // An immediate statement has no input area for a "?".
  {
    // Captures standard error just for this call; the block ends the capture before the rows are
    // counted.
    zyn::test::CaptureFd err(2);
    // The result is 99 and nothing is deleted: the count below still finds both rows.
    EXPECT_EQ(99, immediate("DELETE FROM Q WHERE K == ?"));
  }
  EXPECT_EQ(2u, rows("SELECT K FROM Q").size());
}

// Tests both sides of the limit: a condition with 30 parameters is prepared and one with 31 is
// refused with 99. The slots are declared before db for the same reason as in the tests above.
TEST(IsaparOnDatabase, MoreThanThirtyParametersAreRefused) {
  int slot = -1, slot2 = -1;
  TestDb db;
  ASSERT_EQ(0, db.open());
  ASSERT_EQ(0, immediate("CREATE TABLE R (K INTEGER)"));
  // Builds a condition with n parameters. The first stands alone and the loop adds n - 1 more, so
  // where(2) is K == ? OR K == ?.
  auto where = [](int n) {
    std::string w = "K == ?";
    for (int i = 1; i < n; ++i) w += " OR K == ?";
    return w;
  };
  ASSERT_EQ(0, isa801_alloc_cursor(&slot));
  EXPECT_EQ(0, isa201_prepare_stat(slot, ("SELECT K FROM R WHERE " + where(30)).c_str()));
  EXPECT_EQ(30, Ep_sqlda_in[slot]->i_count);
  // The second attempt gets its own cursor and leaves the first statement prepared.
  ASSERT_EQ(0, isa801_alloc_cursor(&slot2));
  zyn::test::CaptureFd err(2);
  EXPECT_EQ(99, isa201_prepare_stat(slot2, ("SELECT K FROM R WHERE " + where(31)).c_str()));
}

// ---- replay of random and mutated statement texts ------------------------

// Sends standard output and error to /dev/null while it lives (the parser's
// syntax messages, the severe-error reports).
class Silence {
 public:
  Silence() {
    // Output that is still buffered must be written before the descriptors are switched, or it
    // would end up in /dev/null.
    std::fflush(nullptr);
    null_ = std::fopen("/dev/null", "w");
    // The duplicates keep the original targets of descriptors 1 and 2, so that the destructor can
    // put them back.
    out_ = ::dup(1);
    err_ = ::dup(2);
    ::dup2(::fileno(null_), 1);
    ::dup2(::fileno(null_), 2);
  }
  ~Silence() {
    // Flushed while both descriptors still point to /dev/null. Done after the restore, the
    // buffered messages would appear in the test's output.
    std::fflush(nullptr);
    ::dup2(out_, 1);
    ::dup2(err_, 2);
    ::close(out_);
    ::close(err_);
    std::fclose(null_);
  }

 private:
  std::FILE *null_;
  int out_, err_;
};

// Reads one statement per line and skips empty lines and lines that start with #. The path is
// built from the source directory, so the result does not depend on where the test is started.
std::vector<std::string> seeds() {
  std::vector<std::string> out;
  std::ifstream in(std::string(ZYN_SOURCE_DIR) + "/tests/core/db/isapar_seeds.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] != '#') out.push_back(line);
  }
  return out;
}

// Mutates a statement text: bytes changed, spans removed or repeated, tokens
// inserted, two texts spliced.
class Mutator {
 public:
  // A fixed seed repeats the same run of texts with the same standard library. The generator is
  // defined by the C++ standard but the distribution in pick is not, so another library may
  // produce other texts.
  explicit Mutator(uint32_t seed) : rng_(seed) {}

  // One to max_steps mutations of a text of the pool.
  std::string mutate(const std::vector<std::string> &pool, int max_steps) {
    // Works on a copy; the pool is not changed by the mutations.
    std::string s = pool[pick(pool.size())];
    // pick(max_steps) lies between 0 and max_steps - 1, so at least one step is made and at most
    // max_steps.
    const int steps = 1 + static_cast<int>(pick(static_cast<size_t>(max_steps)));
    for (int i = 0; i < steps; ++i) step(s, pool);
    return s;
  }

 private:
  // Returns an index from 0 to n - 1. Zero is handled apart because n - 1 would wrap round to the
  // largest size_t.
  size_t pick(size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }

  void step(std::string &s, const std::vector<std::string> &pool) {
    // Pieces that the grammar is sensitive to: keywords with and without the blank before the
    // parenthesis, signed and incomplete numbers, an integer outside 32 bits, stray quotes, and
    // the byte \xff that separates names.
    static const char *const kTokens[] = {
        "(",    ")",      ",",     ".",      "*",      "/",     "=",     "==",    "<>",   ">=",     "<",
        "?",    "'",      "''",    "'a''b'", "-",      "+",     "-1",    "+.5",   "1E9",  "2D-3",   "99999999999",
        "NULL", "NOT",    "AND",   "OR",     "LIKE",   "WHERE", "FROM",  "SET",   "CHAR(", "CHAR (", "VALUES(",
        "ORDER BY", "DESC", "SELECT", "INSERT", "DROP", "TABLE", "\n",  "\r",    "\t",    "\xff",  "K",
        "N",    "F",      "G",     "SYSTEM", "EXECUTE IMMEDIATE", "PREPARE X FROM",
    };
    // The position may be one past the last byte, which is valid for an insertion. The cases that
    // take a span from there test pos < s.size() first.
    const size_t pos = s.empty() ? 0 : pick(s.size() + 1);
    switch (pick(6)) {
      case 0:  // a byte changed
        // The new byte is between 1 and 255. A zero byte would cut the text short where it is
        // passed on as a C string.
        if (!s.empty()) s[pick(s.size())] = static_cast<char>(1 + pick(255));
        break;
      case 1: {  // a span removed
        const size_t len = 1 + pick(8);
        // erase stops at the end of the string, so len may reach beyond it.
        if (pos < s.size()) s.erase(pos, len);
        break;
      }
      case 2: {  // a span repeated
        const size_t len = 1 + pick(12);
        if (pos < s.size()) s.insert(pos, s.substr(pos, len));
        break;
      }
      case 3: {  // a token inserted
        const std::string t = kTokens[pick(sizeof kTokens / sizeof kTokens[0])];
        // The blanks keep the piece from merging with its neighbours. Inserted inside a word, it
        // splits the word in two.
        s.insert(pos, " " + t + " ");
        break;
      }
      case 4: {  // spliced with another text
        const std::string &o = pool[pick(pool.size())];
        // Joins the front of this text to the tail of another. Both parts may be empty, so later
        // steps have to cope with an empty string.
        s = s.substr(0, pos) + o.substr(pick(o.size() + 1));
        break;
      }
      default:  // deep nesting
        // Adds 0 to 299 opening parentheses with no closing ones.
        s.insert(pos, std::string(pick(300), '('));
        break;
    }
  }

  std::mt19937 rng_;
};

// Parses 30000 altered texts without a database. Any of them may be refused, but the result must
// be one of the codes that the grammar and the recorder produce.
TEST(IsaparReplay, MutatedTextsGiveOnlyTheGrammarsCodes) {
  const std::vector<std::string> pool = seeds();
  // A seed file that was not found gives an empty pool, and the replay would then test nothing.
  ASSERT_GT(pool.size(), 20u);
  const std::set<int> allowed = {0, 123456, DBI_E_EXECERR, DBI_E_TABERR, ISA_E_VALCOUNT, DBI_E_INV_COL_NAM};
  Mutator m(20240611);
  // Held by a pointer so that output can be switched back on before the result is reported.
  auto quiet = std::make_unique<Silence>();
  // The first bad text is stored and ends the loop. An assertion inside the loop would print its
  // message to /dev/null.
  std::string bad;
  int bad_rc = 0;
  for (int i = 0; i < 30000 && bad.empty(); ++i) {
    const bool whole = i % 3 == 0;  // also the statement's first words mutated
    std::string text = m.mutate(pool, 4);
    // Two texts out of three get an intact beginning, so that the mutations reach the rules behind
    // it. For i = 1 it is EXECUTE IMMEDIATE and for i = 2 PREPARE; i = 3 goes in without one.
    if (!whole) text = (i % 2 ? "EXECUTE IMMEDIATE " : "PREPARE CURS_01 FROM ") + text;
    Recorder r;
    const int rc = zyn::isapar_gram::parse(text, r, stdout);
    if (allowed.count(rc) == 0) {
      bad = text;
      bad_rc = rc;
    }
  }
  quiet.reset();
  EXPECT_EQ("", bad) << "result " << bad_rc;
}

// Sends seeds and altered texts through the real entry points against one database, whose contents
// build up from round to round. A text gets a single mutation here, which leaves more of them able
// to run.
TEST(IsaparReplay, MutatedTextsOnADatabaseGiveOnlyEngineCodes) {
  // Static, so that the address given to the cursor functions is still valid when the database
  // closes.
  static int owner = -1;
  TestDb db;
  ASSERT_EQ(0, db.open());
  const std::vector<std::string> pool = seeds();
  // Results of the grammar, the executor and the catalogue.
  const std::set<int> allowed = {0,      99,     123456, DBI_E_EXECERR, DBI_E_TRANSERR, DBI_W_END_FETCH, DBI_E_NO_DUP, DBI_E_TABLOCKED,
                                 DBI_E_TABLE_NOT_EXIST, DBI_E_TABERR, ISA_E_VALCOUNT, DBI_E_INV_TYPE, DBI_E_TOO_LONG, DBI_E_INV_COL_NAM};
  Mutator m(77);
  auto quiet = std::make_unique<Silence>();
  int32_t k = 3;
  char n[] = "n";
  int16_t sh = 4;
  // Four values of differing types for the first parameters; the remaining items are zero.
  const DBI_ITEM in[SQLDA_MAX] = {{0, VAL_LONG, &k}, {0, VAL_TEXT, n}, {0, VAL_SHORT, &sh}, {0, VAL_LONG, &k}};
  DBI_ITEM out[SQLDA_MAX] = {};
  std::map<int, int> seen;
  std::string bad;
  int bad_rc = 0;
  for (int i = 0; i < 8000; ++i) {
    // Now and then the seeds themselves, so that the tables exist.
    const std::string text = i % 5 == 0 ? pool[static_cast<size_t>(i / 5) % pool.size()] : m.mutate(pool, 1);
    int rc;
    // Even rounds run the text as an immediate statement, odd rounds through a cursor. Seeds come
    // at multiples of five and so alternate between the two: round 5 uses a cursor and round 10
    // does not.
    if (i % 2 == 0) {
      rc = immediate(text);
    } else {
      // Reset each time, so that a non-negative value after the call means that this round was
      // given a slot.
      owner = -1;
      rc = isa_declare_cursor(&owner, text.c_str(), in, out);
      // At most five rows are fetched, and the first non-zero result ends the loop and becomes the
      // round's result.
      for (int f = 0; rc == 0 && f < 5; ++f) rc = isa204_fetch(owner, out);
      // Closing each round's cursor keeps the slots from piling up over thousands of rounds. The
      // result of closing is dropped, because rc has to keep the statement's own.
      if (owner >= 0) (void)isa_close_cursor(owner, 0);
      // Results set to 0 here also count towards seen[0].
      if (rc == DBI_E_CURNOTOPE || rc == 1) rc = 0;  // a DELETE/INSERT/UPDATE has no rows to fetch
    }
    if (allowed.count(rc) == 0) {
      bad = text;
      bad_rc = rc;
      break;
    }
    ++seen[rc];
  }
  // Output must be back before the counts and any failure are printed.
  quiet.reset();
  EXPECT_EQ("", bad) << "result " << bad_rc;
  for (const auto &[code, count] : seen) std::printf("result %d: %d times\n", code, count);
  // The replay reaches the engine: statements run, and fail in its ways.
  EXPECT_GT(seen[0], 300);
  // These lower bounds keep the replay meaningful: if nearly all texts failed in the same way, the
  // check of the codes alone would still pass. A code that did not occur reads as 0, since
  // operator[] adds the entry.
  EXPECT_GT(seen[DBI_E_EXECERR], 1000);
  EXPECT_GT(seen[DBI_E_NO_DUP] + seen[DBI_W_END_FETCH] + seen[DBI_E_INV_COL_NAM] + seen[DBI_E_INV_TYPE], 50);
  // The engine is still usable.
  EXPECT_EQ(0, immediate("CREATE TABLE LAST (A INTEGER)"));
  // Creating, filling and reading a new table shows that no round left the database locked or the
  // engine unusable.
  EXPECT_EQ(0, immediate("INSERT INTO LAST (A) VALUES(1)"));
  EXPECT_EQ(1u, rows("SELECT A FROM LAST").size());
}

}  // namespace
