// Tests of the back end's statement grammar: the scanner's tokens, the
// parser's trees and results (through recording hooks), a replay of random
// and mutated statement texts, and statements run through isapar on a real
// database.
#include "core/db/isapar.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/db/isapar_int.h"

namespace {

using isapar_gram::Expr;
using isapar_gram::Name3;
using isapar_gram::Statement;
using isapar_gram::StmtKind;

// ---- scanner -------------------------------------------------------------

std::vector<isapar_gram::Token> scan(const std::string &text) {
  isapar_gram::Scanner sc(text, nullptr);
  std::vector<isapar_gram::Token> out;
  for (;;) {
    isapar_gram::Token t;
    EXPECT_EQ(isapar_gram::ScanResult::kToken, sc.next(t)) << text;
    if (t.code == 0) break;
    out.push_back(t);
  }
  return out;
}

TEST(IsaparScanner, TokenCodesAndValues) {
  struct Case {
    const char *text;
    int code;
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
    ASSERT_EQ(1u, toks.size());
    EXPECT_EQ(c.code, toks[0].code);
    EXPECT_EQ(std::string(c.text), toks[0].text);
    if (c.value != nullptr) {
      EXPECT_EQ(std::string(c.value), toks[0].value);
    }
  }
}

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

TEST(IsaparScanner, ComparisonsHaveTheirValues) {
  auto t = scan("== <> >= > <= <");
  ASSERT_EQ(6u, t.size());
  const int want[] = {ISA_CMP_EQ, ISA_CMP_NE, ISA_CMP_GE, ISA_CMP_GT, ISA_CMP_LE, ISA_CMP_LT};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(ISA_TK_CMP, t[i].code);
    EXPECT_EQ(want[i], t[i].cmp);
  }
}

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
  ASSERT_EQ(4u, t.size());
  EXPECT_EQ(ISA_TK_REAL, t[0].code);
  EXPECT_EQ(ISA_TK_IDENT, t[1].code);
  EXPECT_EQ(ISA_TK_INTEGER, t[2].code);
  EXPECT_EQ(ISA_TK_IDENT, t[3].code);
}

TEST(IsaparScanner, NewlinesAreShownAndSkipped) {
  std::FILE *out = std::tmpfile();
  ASSERT_NE(nullptr, out);
  std::string text = "A\nB '\n'";
  isapar_gram::Scanner sc(text, out);
  isapar_gram::Token t;
  int n = 0;
  while (sc.next(t) == isapar_gram::ScanResult::kToken && t.code != 0) ++n;
  EXPECT_EQ(3, n);
  EXPECT_EQ("\n", t.text.empty() ? std::string("\n") : t.text);
  std::rewind(out);
  char buf[16] = {};
  EXPECT_EQ(1u, std::fread(buf, 1, sizeof buf, out));  // the newline inside the string is not shown
  EXPECT_STREQ("\n", buf);
  std::fclose(out);
}

TEST(IsaparScanner, OverlongTokenAndOutOfRangeIntegerAreRefused) {
  const std::string ok(isapar_gram::kMaxToken, 'A');
  const std::string too_long(isapar_gram::kMaxToken + 1, 'A');
  isapar_gram::Token t;
  {
    isapar_gram::Scanner sc(ok, nullptr);
    EXPECT_EQ(isapar_gram::ScanResult::kToken, sc.next(t));
  }
  {
    isapar_gram::Scanner sc(too_long, nullptr);
    EXPECT_EQ(isapar_gram::ScanResult::kTooLong, sc.next(t));
  }
  {
    const std::string s = "'" + std::string(isapar_gram::kMaxToken, 'x') + "'";
    isapar_gram::Scanner sc(s, nullptr);
    EXPECT_EQ(isapar_gram::ScanResult::kTooLong, sc.next(t));
  }
  for (const char *num : {"2147483648", "-2147483649", "99999999999999999999999"}) {
    isapar_gram::Scanner sc(num, nullptr);
    EXPECT_EQ(isapar_gram::ScanResult::kBadNumber, sc.next(t)) << num;
  }
}

// ---- parser with recording hooks -----------------------------------------

std::string name3(const Name3 &n) {
  std::string s;
  if (!n.creator.empty()) s += n.creator + ".";
  if (!n.table.empty()) s += n.table + ".";
  return s + n.column;
}

std::string tname(const Name3 &n) { return n.creator.empty() ? n.table : n.creator + "." + n.table; }

std::string show(const Expr *e) {
  if (e == nullptr) return "-";
  switch (e->kind) {
    case isapar_gram::kNodeNull: return "NULL";
    case isapar_gram::kNodeColumn: return name3(e->col);
    case isapar_gram::kNodeParam: return "?" + std::to_string(e->param);
    case isapar_gram::kNodeConst:
      if (e->ctype == 4) return std::to_string(e->ival);
      if (e->ctype == 2) {
        char b[32];
        std::snprintf(b, sizeof b, "%gf", static_cast<double>(e->fval));
        return b;
      }
      return "'" + e->text + "'";
    default: break;
  }
  const char *op = "?op";
  switch (e->kind) {
    case isapar_gram::kNodeLike: op = "LIKE"; break;
    case isapar_gram::kNodeNeg: op = "NEG"; break;
    case isapar_gram::kNodeAdd: op = "+"; break;
    case isapar_gram::kNodeSub: op = "-"; break;
    case isapar_gram::kNodeMul: op = "*"; break;
    case isapar_gram::kNodeDiv: op = "/"; break;
    case isapar_gram::kNodeNot: op = "NOT"; break;
    case isapar_gram::kNodeAnd: op = "AND"; break;
    case isapar_gram::kNodeOr: op = "OR"; break;
    case ISA_CMP_EQ: op = "=="; break;
    case ISA_CMP_NE: op = "<>"; break;
    case ISA_CMP_GE: op = ">="; break;
    case ISA_CMP_GT: op = ">"; break;
    case ISA_CMP_LE: op = "<="; break;
    case ISA_CMP_LT: op = "<"; break;
  }
  std::string s = std::string("(") + op + " " + show(e->left.get());
  if (e->right) s += " " + show(e->right.get());
  return s + ")";
}

std::string show(const Statement &st) {
  std::string s = st.prepare ? "PREPARE " + st.cursor + " " : "";
  switch (st.kind) {
    case StmtKind::kCreateTable: {
      s += "CREATE TABLE " + st.name;
      for (const auto &d : st.coldefs) {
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
    s += " " + (i < st.names.size() ? st.names[i] : std::string("#")) + "=" + show(st.values[i].get());
  }
  if (st.where) s += " WHERE " + show(st.where.get());
  for (const auto &o : st.order) s += std::string(" ORDER ") + name3(o.col) + (o.asc ? " ASC" : " DESC");
  if (st.nparams > 0) s += " params=" + std::to_string(st.nparams);
  return s;
}

// Records what the parse asks for; the current table knows the columns
// A, B, C, D, CN and NAME.
struct Recorder : isapar_gram::Hooks {
  std::vector<std::string> calls;
  std::string ran;
  int use_rc = 0;
  int use_table(Name3 &t) override {
    calls.push_back("use " + tname(t));
    return use_rc;
  }
  int check_column(const Name3 &c) override {
    static const std::set<std::string> known = {"A", "B", "C", "D", "CN", "NAME"};
    calls.push_back("col " + name3(c));
    return known.count(c.column) != 0 ? 0 : 256514;
  }
  int parameter(int index) override {
    calls.push_back("param " + std::to_string(index));
    return 0;
  }
  int run(Statement &st) override {
    ran = show(st);
    calls.push_back("run");
    return 0;
  }
};

struct Parsed {
  int rc;
  std::string ran;
  std::string out;
  std::vector<std::string> calls;
};

Parsed parse(const std::string &text) {
  Recorder r;
  std::FILE *out = std::tmpfile();
  Parsed p;
  p.rc = isapar_gram::parse(text, r, out);
  std::rewind(out);
  char buf[512];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, out)) > 0) p.out.append(buf, n);
  std::fclose(out);
  p.ran = r.ran;
  p.calls = r.calls;
  return p;
}

const std::string EI = "EXECUTE IMMEDIATE ";

struct GrammarCase {
  std::string text;
  int rc;
  std::string ran;  // the statement the hooks were asked to run ("" none)
};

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
      {EI + "UPDATE T SET A = CN-1", 256082, ""},
      {EI + "DELETE FROM T WHERE ((a == 1))", 0, "DELETE T WHERE (== A 1)"},
      {EI + "DELETE FROM T WHERE (a + 1) * 2 >= 4", 0, "DELETE T WHERE (>= (* (+ A 1) 2) 4)"},
      {EI + "DELETE FROM T WHERE a <> 1 AND b > 2 AND c <= 3 AND d < 4", 0,
       "DELETE T WHERE (AND (AND (AND (<> A 1) (> B 2)) (<= C 3)) (< D 4))"},
      // Strings, reals, LIKE.
      {EI + "DELETE FROM T WHERE NAME == 'O''NEIL'", 0, "DELETE T WHERE (== NAME 'O'NEIL')"},
      {EI + "DELETE FROM T WHERE NAME LIKE 'AB*'", 0, "DELETE T WHERE (LIKE NAME 'AB*')"},
      {EI + "DELETE FROM T WHERE NAME LIKE ?", 256082, ""},
      {EI + "DELETE FROM T WHERE D == 2.5E1", 0, "DELETE T WHERE (== D 25f)"},
      {EI + "DELETE FROM T WHERE T.A == 1 AND SYSTEM.T.B == 2", 0, "DELETE T WHERE (AND (== T.A 1) (== SYSTEM.T.B 2))"},
      {EI + "DELETE FROM SYSTEM.T", 0, "DELETE SYSTEM.T"},
      {EI + "DELETE FROM SYSTEM\xffT", 0, "DELETE SYSTEM.T"},
      // Kinds are checked where they are used.
      {EI + "DELETE FROM T WHERE A", 256082, ""},
      {EI + "DELETE FROM T WHERE A = 1", 256082, ""},
      {EI + "DELETE FROM T WHERE (A == 1) + 1 == 2", 256082, ""},
      {EI + "DELETE FROM T WHERE A == 1 == 2", 256082, ""},
      {EI + "DELETE FROM T WHERE NOT A", 256082, ""},
      {EI + "UPDATE T SET A = (B == 1)", 256082, ""},
      {EI + "DELETE FROM T WHERE Z == 1", 256514, ""},
      // Table definitions.
      {EI + "CREATE TABLE T (A CHAR(5) NOT NULL, B INTEGER, C SMALLINT, D FLOAT)", 0,
       "CREATE TABLE T A:1/5! B:4/11 C:8/6 D:2/25"},
      {EI + "CREATE TABLE T (A CHAR (5))", 256082, ""},
      {EI + "CREATE TABLE T (A CHAR(0))", 256082, ""},
      {EI + "CREATE TABLE T (A CHAR(-3))", 256082, ""},
      {EI + "CREATE TABLE ABCDEFGHIJKL (A INTEGER)", 0, "CREATE TABLE ABCDEFGHIJ A:4/11"},
      {EI + "CREATE UNIQUE INDEX I ON T (B, A)", 0, "CREATE UNIQUE INDEX I ON T B A"},
      {EI + "CREATE INDEX I ON T (A)", 0, "CREATE INDEX I ON T A"},
      {EI + "DROP TABLE T", 0, "DROP TABLE T"},
      {EI + "DROP INDEX I", 123456, ""},
      {EI + "DROP VIEW V", 123456, ""},
      {EI + "ALTER TABLE T ADD X INTEGER", 0, ""},
      // Inserts.
      {EI + "INSERT INTO T (A, B) VALUES(1, 'x')", 0, "INSERT T A=1 B='x'"},
      {EI + "INSERT INTO T (A, B) VALUES(1)", 256402, ""},
      {EI + "INSERT INTO T (A) VALUES (1)", 256082, ""},
      // SELECT only as a prepared statement.
      {EI + "SELECT * FROM T", 256082, ""},
      {"PREPARE CURS_00 FROM SELECT * FROM T", 0, "PREPARE CURS_00 SELECT * FROM T"},
      {"PREPARE CURS_01 FROM SELECT A, T.B, SYSTEM.T.C FROM T WHERE A == ? ORDER BY A DESC, B", 0,
       "PREPARE CURS_01 SELECT A T.B SYSTEM.T.C FROM T WHERE (== A ?0) ORDER A DESC ORDER B ASC params=1"},
      {"PREPARE CURS_02 FROM SELECT T.* FROM T", 123456, ""},
      {"PREPARE CURS_03 FROM UPDATE T SET A = ? WHERE B == ? AND C == ?", 0,
       "PREPARE CURS_03 UPDATE T A=?0 WHERE (AND (== B ?1) (== C ?2)) params=3"},
      {"PREPARE CURS_04 FROM CREATE TABLE T (A INTEGER)", 256082, ""},
      // Text after an accepted statement runs nothing.
      {EI + "DELETE FROM T WHERE A == 1;", 256082, ""},
      {EI + "DELETE FROM T\r\nWHERE A == 1", 256082, ""},
      {EI + "DELETE FROM T\nWHERE A == 1", 0, "DELETE T WHERE (== A 1)"},
      {"", 256082, ""},
      {"DELETE FROM T", 256082, ""},
      {EI + "COMMIT WORK", 256082, ""},
  };
  for (const GrammarCase &c : cases) {
    SCOPED_TRACE(c.text);
    Parsed p = parse(c.text);
    EXPECT_EQ(c.rc, p.rc);
    EXPECT_EQ(c.ran, p.ran);
    if (c.rc == 256082) {
      EXPECT_NE(std::string::npos, p.out.find("isapar: syntax error \nlast token read was |")) << p.out;
    }
  }
}

TEST(IsaparGrammar, SyntaxErrorNamesTheLastToken) {
  Parsed p = parse(EI + "CREATE TABLE T (A CHAR (5))");
  EXPECT_EQ(256082, p.rc);
  EXPECT_EQ("isapar: syntax error \nlast token read was |CHAR|\n", p.out);
  p = parse(EI + "DELETE FROM T WHERE A == 1 %s");
  EXPECT_EQ("isapar: syntax error \nlast token read was |%|\n", p.out);
}

TEST(IsaparGrammar, HooksComeInTextOrder) {
  Parsed p = parse("PREPARE CURS_05 FROM UPDATE T SET A = ? + B WHERE C == ?");
  ASSERT_EQ(0, p.rc);
  const std::vector<std::string> want = {"use T", "param 0", "col B", "col C", "param 1", "run"};
  EXPECT_EQ(want, p.calls);
  // A failing table stops the parse before anything else is asked.
  Recorder r;
  r.use_rc = 256370;
  EXPECT_EQ(256370, isapar_gram::parse(EI + "DELETE FROM NOSUCH WHERE Z == 1", r, nullptr));
  EXPECT_EQ(std::vector<std::string>{"use NOSUCH"}, r.calls);
  // An unknown column stops it where it is read.
  p = parse(EI + "UPDATE T SET A = Z WHERE B == 1");
  EXPECT_EQ(256514, p.rc);
  EXPECT_EQ((std::vector<std::string>{"use T", "col Z"}), p.calls);
}

TEST(IsaparGrammar, NestingIsBounded) {
  const int limit = isapar_gram::kMaxDepth;
  auto parens = [](int n) { return std::string(n, '(') + "A == 1" + std::string(n, ')'); };
  EXPECT_EQ(0, parse(EI + "DELETE FROM T WHERE " + parens(limit - 10)).rc);
  EXPECT_EQ(256082, parse(EI + "DELETE FROM T WHERE " + parens(100000)).rc);
  std::string chain = "A";
  for (int i = 0; i < limit + 5; ++i) chain += " + A";
  EXPECT_EQ(256082, parse(EI + "UPDATE T SET A = " + chain).rc);
  std::string nots;
  for (int i = 0; i < 100000; ++i) nots += "NOT ";
  EXPECT_EQ(256082, parse(EI + "DELETE FROM T WHERE " + nots + "A == 1").rc);
  std::string minus;
  for (int i = 0; i < 100000; ++i) minus += "- ";
  EXPECT_EQ(256082, parse(EI + "UPDATE T SET A = " + minus + "A").rc);
}

TEST(IsaparGrammar, OverlongTokenIsASyntaxError) {
  Parsed p = parse(EI + "DELETE FROM T WHERE NAME == '" + std::string(600, 'x') + "'");
  EXPECT_EQ(256082, p.rc);
  EXPECT_EQ("", p.ran);
}

}  // namespace
