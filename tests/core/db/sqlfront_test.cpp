// Tests of the SQL front end: the scanner, the texts rebuilt for the back end
// (through a recording back end in row 0 of the operation table, with the
// ISAM back end's own templates), syntax errors and what they print,
// binding, automatic commit, the named-cursor protocol, the journal's entry,
// and the front end's edge cases on a real database.
#include "core/db/sqlfront.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "core/db/exec.h"
#include "core/db/rpdsql.h"
#include "core/db/sql_fixture.h"
#include "core/db/sqlfront_int.h"
#include "tests/support/case_name.h"

namespace {

using zyn::test::CaptureFd;
using zyn::test::in_child;

// ---- scanner ---------------------------------------------------------------

std::vector<zyn::sqlfront::Token> scan(const std::string &text) {
  // The scanner returns false for a token it refuses, so the loop stops there as well as at the
  // end marker. Tokens read before that are still returned, and the caller notices the shortfall
  // by comparing sizes.
  zyn::sqlfront::Scanner sc(text);
  std::vector<zyn::sqlfront::Token> out;
  zyn::sqlfront::Token t;
  while (sc.next(t) && t.kind != zyn::sqlfront::Tk::kEnd) out.push_back(t);
  return out;
}

// A sign directly before a digit belongs to the number: b-1 gives the name B and the integer -1,
// while b - 1 gives three tokens. VALUES and CHAR are keywords only when the parenthesis follows
// at once, and that token takes the parenthesis with it: "values(" yields one token, "values (" a
// name and a separate "(". Doubled quotes inside a literal come out single, names come out in
// upper case, and the byte 0xFF reads as a dot.
TEST(SqlFrontScanner, LongestMatchTokens) {
  using zyn::sqlfront::Tk;
  struct Case {
    const char *text;
    std::vector<std::pair<Tk, std::string>> tokens;
  } cases[] = {
      {"b-1", {{Tk::kName, "B"}, {Tk::kInteger, "-1"}}},
      {"b - 1", {{Tk::kName, "B"}, {Tk::kChar, "-"}, {Tk::kInteger, "1"}}},
      {"x_1 1.5 .5 1. 2E3 -3d-2 +7", {{Tk::kName, "X_1"}, {Tk::kReal, "1.5"}, {Tk::kReal, ".5"}, {Tk::kReal, "1."},
                                      {Tk::kReal, "2E3"}, {Tk::kReal, "-3d-2"}, {Tk::kInteger, "+7"}}},
      {"'it''s' \"say \"\"x\"\"\"", {{Tk::kString, "it's"}, {Tk::kString, "say \"x\""}}},
      {"== <> >= > <= < =", {{Tk::kCmp, "=="}, {Tk::kCmp, "<>"}, {Tk::kCmp, ">="}, {Tk::kCmp, ">"},
                             {Tk::kCmp, "<="}, {Tk::kCmp, "<"}, {Tk::kChar, "="}}},
      {"values( values (", {{Tk::kKeyword, "VALUES"}, {Tk::kName, "VALUES"}, {Tk::kChar, "("}}},
      {"char(5) char (", {{Tk::kKeyword, "CHAR"}, {Tk::kInteger, "5"}, {Tk::kChar, ")"}, {Tk::kName, "CHAR"},
                          {Tk::kChar, "("}}},
      {"\r;'", {{Tk::kOther, "\r"}, {Tk::kOther, ";"}, {Tk::kOther, "'"}}},
      {"S\xFFT", {{Tk::kName, "S"}, {Tk::kChar, "."}, {Tk::kName, "T"}}},
      {"select\tFrom", {{Tk::kKeyword, "SELECT"}, {Tk::kKeyword, "FROM"}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    auto toks = scan(c.text);
    // Stops this test when the counts differ, since the loop below indexes both lists with the
    // same i.
    ASSERT_EQ(toks.size(), c.tokens.size());
    for (size_t i = 0; i < toks.size(); ++i) {
      EXPECT_EQ(toks[i].kind, c.tokens[i].first) << i;
      // For a keyword the kind alone is compared, so the word given in the table has no influence
      // on the result.
      if (toks[i].kind != Tk::kKeyword) {
        EXPECT_EQ(toks[i].text, c.tokens[i].second) << i;
      }
    }
  }
}

// Pins the limit from both sides: 510 characters are the longest token accepted, and one more
// makes next() return false.
TEST(SqlFrontScanner, TokenOfMoreThan510CharactersIsRefused) {
  zyn::sqlfront::Token t;
  const std::string a510(510, 'A'), a511(511, 'A');
  zyn::sqlfront::Scanner ok(a510);
  EXPECT_TRUE(ok.next(t));
  zyn::sqlfront::Scanner too_long(a511);
  EXPECT_FALSE(too_long.next(t));
}

// ---- a recording back end ----------------------------------------------------

struct Recorder {
  // One line per back-end call in the order they came, the function's short name followed by its
  // arguments, such as "close 7 1". Tests compare whole lists, so a surplus or misplaced call
  // fails too.
  std::vector<std::string> calls;
  std::vector<DBI_ITEM> inputs;  // items given to the last declare or execute-prepared
  // Results the fake functions hand back, 0 for success. rc_write serves both the prepared and the
  // immediate execution. A value stays in force until the test changes it or install() resets the
  // recorder.
  int rc_open = 0, rc_declare = 0, rc_write = 0, rc_fetch = 0;
  // Address of the front end's slot number for the last declared cursor. A test writes -1 through
  // it to play a back end that has given the slot to another statement.
  int *last_owner = nullptr;
  // What declare and fetch deliver.
  int32_t out_int = 0;
  char out_text[32] = "";
  // Number of result columns that fill_out describes. With 0 the front end's items are left
  // untouched.
  int nout = 0;
};
// Global because the functions in the operation table are plain pointers without a context
// argument.
Recorder g_rec;

// Copies the items but not the values they point at. A test that reads a value through p_val later
// depends on that memory still being alive.
void keep_inputs(const DBI_ITEM *in, int n) { g_rec.inputs.assign(in, in + n); }

// Columns alternate between integer and text, starting with an integer, so nout = 2 matches a
// SELECT N, S. The items point into g_rec, which lets a test change out_int between two fetches
// and see the new value delivered.
void fill_out(DBI_ITEM *out) {
  for (int i = 0; i < g_rec.nout; ++i) {
    out[i].i_len = 0;
    if (i % 2 == 0) {
      out[i].i_type = HV_INT;
      out[i].p_val = &g_rec.out_int;
    } else {
      out[i].i_type = HV_CHAR;
      out[i].p_val = g_rec.out_text;
    }
  }
}

// The declare and execute functions get no count of their inputs, so it is taken from the question
// marks in the rebuilt text. A question mark inside a literal would be counted as well, hence none
// of the bound statements here has one.
int count_params(const char *text) {
  int n = 0;
  for (const char *p = text; *p; ++p) n += *p == '?';
  return n;
}

// Records the three words as they arrive. A password left out of the statement comes as an empty
// string, which shows as "open_db 'x'|u|".
int r_open_db(const char *d, const char *u, const char *p) {
  g_rec.calls.push_back(std::string("open_db ") + d + "|" + u + "|" + p);
  return g_rec.rc_open;
}
int r_close_db() {
  g_rec.calls.push_back("close_db");
  return 0;
}
int r_open_cursor(int slot) {
  g_rec.calls.push_back("open " + std::to_string(slot));
  return 0;
}
// The keep argument tells two uses apart: CLOSE of a named cursor passes 1, because OPEN may use
// the slot again, and the end of a prepared write passes 0.
int r_close_cursor(int slot, int keep) {
  g_rec.calls.push_back("close " + std::to_string(slot) + " " + std::to_string(keep));
  return 0;
}
int r_start_trans(int mode) {
  g_rec.calls.push_back("start " + std::to_string(mode));
  return 0;
}
// Mode 0 commits and mode 1 rolls back: the tests expect "end 0" after COMMIT WORK and "end 1"
// after ROLLBACK WORK or a failed write.
int r_end_trans(int mode) {
  g_rec.calls.push_back("end " + std::to_string(mode));
  return 0;
}
// A negative owner means that the statement has no slot yet, and it is then given slot 7, which
// later shows up as "fetch 7" and "close 7 1". The slot is assigned even when rc_declare reports a
// failure, but the result items are filled only on success.
int r_declare(int *owner, const char *text, const DBI_ITEM *in, DBI_ITEM *out) {
  g_rec.calls.push_back(std::string("declare ") + text);
  keep_inputs(in, count_params(text));
  g_rec.last_owner = owner;
  if (*owner < 0) *owner = 7;
  if (g_rec.rc_declare == 0) fill_out(out);
  return g_rec.rc_declare;
}
// Hands out slot 3 where the declare function uses 7, so a recorded "close 3 0" can be traced to a
// prepared write and not to a cursor.
int r_execute_prepared(int *owner, const char *text, const DBI_ITEM *in) {
  g_rec.calls.push_back(std::string("prepared ") + text);
  keep_inputs(in, count_params(text));
  if (*owner < 0) *owner = 3;
  return g_rec.rc_write;
}
int r_execute_immediate(const char *text) {
  g_rec.calls.push_back(std::string("immediate ") + text);
  return g_rec.rc_write;
}
// A failing fetch fills nothing, so a test can check that the caller's variables keep the values
// of the row before.
int r_fetch(int slot, DBI_ITEM *out) {
  g_rec.calls.push_back("fetch " + std::to_string(slot));
  if (g_rec.rc_fetch == 0) fill_out(out);
  return g_rec.rc_fetch;
}

constexpr int kRec = 0;  // the recorder's row of the operation table

// Installs the recorder in row 0 and opens its "database".
void install() {
  // The whole row is copied first and the functions are replaced afterwards. The other order would
  // overwrite the recorder with the real back end; without the copy the front end would have no
  // templates for its texts.
  dbi_backend[kRec] = isa_backend;  // the templates
  DBI_BACKEND &b = dbi_backend[kRec];
  b.open_db = r_open_db;
  b.close_db = r_close_db;
  b.open_cursor = r_open_cursor;
  b.close_cursor = r_close_cursor;
  b.start_trans = r_start_trans;
  b.end_trans = r_end_trans;
  b.declare_cursor = r_declare;
  b.execute_prepared = r_execute_prepared;
  b.execute_immediate = r_execute_immediate;
  b.fetch = r_fetch;
  // Has to come before OPEN_DB, which already calls the recorder and reads rc_open. The OPEN_DB
  // line is then cleared, so a test starts with an empty call list. A failed ASSERT_EQ returns
  // from install() alone, not from the test that called it.
  g_rec = Recorder{};
  ASSERT_EQ(lpdbi_list(kRec, "OPEN_DB dir user pw", nullptr, 0), 0);
  g_rec.calls.clear();
}

// The list has the layout lpdbi_list expects: input descriptors, a null pointer, and for a DECLARE
// the result descriptors and another null pointer. Statements without host variables pass no list
// at all.
int call(const char *text, std::vector<HOSTVAR *> list = {}) {
  return lpdbi_list(kRec, text, list.data(), list.size());
}

// Each check in a child: the front end's state is process-wide.
class SqlFront : public zyn::sqltest::SqlTest {};

// The rebuilt text of every statement form.
TEST_F(SqlFront, RebuiltTexts) {
  // The expected texts show the normal form sent to the back end: comparisons and nested
  // arithmetic are fully parenthesised, = in a condition becomes ==, and the blanks count. AND
  // binds tighter than OR, so A = 1 OR B = 2 AND C = 3 groups the last two. A CHAR length is
  // passed on less one, CHAR(11) as CHAR(10), except that CHAR(1) stays 1, and NOT NULL does not
  // appear in the text.
  in_child([] {
    install();
    struct Case {
      const char *stmt;
      const char *call;
    } cases[] = {
        {"DELETE FROM t WHERE a = 1", "immediate DELETE FROM T  WHERE (A == 1)"},
        {"delete from t where a = 1 or b == 2 and c = 3",
         "immediate DELETE FROM T  WHERE ((A == 1) OR ((B == 2) AND (C == 3)))"},
        {"DELETE FROM T WHERE NOT A = 1 AND B <> 2", "immediate DELETE FROM T  WHERE ((NOT (A == 1)) AND (B <> 2))"},
        {"DELETE FROM T WHERE A > 1 OR A < 2 OR A >= 3 OR A <= 4",
         "immediate DELETE FROM T  WHERE ((((A > 1) OR (A < 2)) OR (A >= 3)) OR (A <= 4))"},
        {"DELETE FROM T WHERE (a + 1) * 2 = (b)", "immediate DELETE FROM T  WHERE (((A+ 1)* 2) == B)"},
        {"DELETE FROM T WHERE (A = 1 OR B = 2) AND C = 3",
         "immediate DELETE FROM T  WHERE (((A == 1) OR (B == 2)) AND (C == 3))"},
        {"DELETE FROM T", "immediate DELETE FROM T "},
        {"DELETE FROM s\xFFt", "immediate DELETE FROM S.T "},
        {"DELETE FROM T WHERE F < 1.5E3 AND G = -.5 AND H = +2", "immediate DELETE FROM T  WHERE (((F < 1.5E3) AND (G == -.5)) AND (H == +2))"},
        {"UPDATE T SET A = x * y + z", "immediate UPDATE T SET A=((X* Y)+ Z) "},
        {"UPDATE T SET A = x + y * z", "immediate UPDATE T SET A=(X+ (Y* Z)) "},
        {"UPDATE T SET A = x - y - z", "immediate UPDATE T SET A=((X- Y)- Z) "},
        {"UPDATE T SET A = x / y / z", "immediate UPDATE T SET A=((X/ Y)/ Z) "},
        {"UPDATE T SET B = b - 1 WHERE A = 2", "immediate UPDATE T SET B=(B- 1)  WHERE (A == 2)"},
        {"UPDATE T SET B = b - -1, C = NULL, D = 'x'", "immediate UPDATE T SET B=(B- -1),C=NULL,D='x' "},
        {"UPDATE T SET A = T.B", "immediate UPDATE T SET A=T.B "},
        {"INSERT INTO t (a, b, c) VALUES(1, 'x''y', NULL)", "immediate INSERT INTO T (A,B,C) VALUES(1,'x''y',NULL)"},
        {"DELETE FROM T WHERE A = \"say 'hi'\"", "immediate DELETE FROM T  WHERE (A == 'say ''hi''')"},
        {"DELETE FROM T WHERE A LIKE 'O''N*'", "immediate DELETE FROM T  WHERE A LIKE 'O''N*'"},
        {"DECLARE C CURSOR FOR SELECT a, t.b FROM s.t WHERE a >= 1 ORDER BY a, b DESC",
         "declare SELECT A,T.B FROM S.T WHERE (A >= 1) ORDER BY A ASC ,B DESC  "},
        {"CREATE TABLE t (a CHAR(11), b CHAR(1), c INT, d INTEGER NOT NULL, e SMALLINT, f FLOAT NOT NULL)",
         "immediate CREATE TABLE T (A CHAR(10) ,B CHAR(1) ,C INTEGER ,D INTEGER ,E SMALLINT ,F FLOAT ) "},
        {"CREATE UNIQUE INDEX i ON t (a, b)", "immediate CREATE UNIQUE INDEX I ON T (A,B)"},
        {"CREATE INDEX i ON s.t (a)", "immediate CREATE INDEX I ON S.T (A)"},
        {"DROP TABLE t", "immediate DROP TABLE T "},
        {"DROP INDEX i", "immediate DROP INDEX I "},
        {"DROP INDEX i ON t", "immediate DROP INDEX I ON T "},
    };
    for (const Case &c : cases) {
      SCOPED_TRACE(c.stmt);
      // CLOSE C frees the cursor name before the next statement, since a DECLARE of an open cursor
      // is refused. Its result is ignored because C is unknown for the rows before the DECLARE,
      // and the second clear drops whatever the CLOSE recorded.
      g_rec.calls.clear();
      (void)call("CLOSE C");
      g_rec.calls.clear();
      (void)call(c.stmt);  // a DECLARE here lacks its result descriptors: the text is what counts
      // The whole list is searched because the position differs: with automatic commit a write
      // stands between "start 1" and "end 0", whereas a DECLARE has no transaction calls around
      // it.
      bool found = false;
      for (const std::string &s : g_rec.calls) found = found || s == c.call;
      EXPECT_TRUE(found) << (g_rec.calls.empty() ? std::string("(no call)") : g_rec.calls.front());
    }
  });
}

TEST_F(SqlFront, SyntaxErrorsRunNothing) {
  in_child([] {
    install();
    // This condition and the sum below use correct grammar but go 300 levels deep or 300 operators
    // long. The parser has to turn them down with the ordinary syntax error, not run out of room.
    const std::string deep = std::string(300, '(') + "A = 1" + std::string(300, ')');
    std::string long_sum = "UPDATE T SET A = 1";
    for (int i = 0; i < 300; ++i) long_sum += " + 1";
    // Several of these differ from a valid statement by a blank. b-1 scans as a name followed by
    // the integer -1, with no operator between them, and VALUES or CHAR before a separated
    // parenthesis is a plain name. The two long strings must outlive the array, which holds just
    // their pointers.
    const char *texts[] = {
        "DELETE FROM T;",
        "DELETE FROM T\r\nWHERE A = 1",
        "UPDATE T SET B = b-1",
        "SELECT A FROM T",
        "DECLARE C CURSOR FOR SELECT * FROM T",
        "DECLARE C CURSOR FOR SELECT COUNT(A) FROM T",
        "INSERT INTO T (A) VALUES (1)",
        "INSERT INTO T (A, B) VALUES(32, B + 1)",
        "INSERT INTO T (A) VALUES((T.A))",
        "CREATE TABLE T (A CHAR (5))",
        "CREATE TABLE T (A CHAR(0))",
        "DELETE FROM T WHERE A",
        "DELETE FROM T WHERE (A = 1) + 2",
        "DELETE FROM T WHERE A = NULL",
        "DELETE FROM T WHERE A IN (1)",
        "DELETE FROM T WHERE A BETWEEN 1 AND 2",
        "DELETE FROM T WHERE A LIKE B",
        "DELETE FROM T WHERE NOT A",
        "DELETE FROM T WHERE A = 'open",
        "DELETE FROM T WHERE A = -B",
        "OPEN_DB a",
        "OPEN_DB a b c d",
        "CLOSE_DB",
        "CLOSE_DB a b",
        "SET AUTOCOMMIT",
        "COMMIT",
        "ROLLBACK",
        "FETCH",
        "SELECT",
        "WHERE",
        deep.c_str(),
        long_sum.c_str(),
    };
    for (const char *t : texts) {
      SCOPED_TRACE(t);
      g_rec.calls.clear();
      CaptureFd out(1);
      EXPECT_EQ(call(t), LPDBI_E_SYNTAX);
      // Searched for rather than compared whole, since the last token and the statement printed
      // after it differ from text to text.
      EXPECT_NE(out.text().find("lpdbi: syntax error \n"), std::string::npos);
      // The streamed message is evaluated only when the check fails, and then the list is not
      // empty, so front() is valid there.
      EXPECT_TRUE(g_rec.calls.empty()) << g_rec.calls.front();
    }
  });
}

TEST_F(SqlFront, SyntaxErrorPrintsTheLastTokenAndTheStatement) {
  in_child([] {
    install();
    {
      CaptureFd out(1);
      EXPECT_EQ(call("DELETE FROM T;"), LPDBI_E_SYNTAX);
      // The last token is the one at which parsing stopped, here the semicolon, which the scanner
      // passes on as a token the grammar has no place for.
      EXPECT_EQ(out.text(), "lpdbi: syntax error \nlast token read was |;|\n stmt = |DELETE FROM T;|\n");
    }
    {
      // An OPEN_DB shows only its first two words, and no password.
      CaptureFd out(1);
      EXPECT_EQ(call("OPEN_DB d u pw extra"), LPDBI_E_SYNTAX);
      const std::string t = out.text();
      // Neither word after the user name is shown: the last token is masked as well, whether it
      // was the password or the surplus word.
      EXPECT_EQ(t, "lpdbi: syntax error \nlast token read was |***|\n stmt = |OPEN_DB d u|\n");
    }
    {
      // Words split at tabs too: the password is no word of its own to the
      // parser, but it is still hidden.
      CaptureFd out(1);
      EXPECT_EQ(call("OPEN_DB\td\tu\tsecretpw"), LPDBI_E_SYNTAX);
      const std::string t = out.text();
      // The statement is put together again from its words with single blanks, so the tabs are
      // gone, and the last token is shown as empty.
      EXPECT_EQ(t, "lpdbi: syntax error \nlast token read was ||\n stmt = |OPEN_DB d u|\n");
    }
    {
      // A password literal, also as the last token.
      CaptureFd out(1);
      EXPECT_EQ(call("UPDATE T SET PASSWORD = 'secretpw' 'x'"), LPDBI_E_SYNTAX);
      const std::string t = out.text();
      EXPECT_EQ(t.find("secretpw"), std::string::npos) << t;
      // Both literals are masked, the harmless 'x' included. They come out with the same three
      // asterisks, so the length does not show either.
      EXPECT_EQ(t, "lpdbi: syntax error \nlast token read was |'***'|\n stmt = |UPDATE T SET PASSWORD = '***' '***'|\n");
    }
  });
}

TEST_F(SqlFront, LineFeedIsCopiedToStandardOutput) {
  in_child([] {
    install();
    CaptureFd out(1);
    EXPECT_EQ(call("DELETE FROM T\nWHERE A = 1"), 0);
    EXPECT_EQ(out.text(), "\n");
    // The three calls are the start of the automatic transaction, the write and its end, which
    // puts the rebuilt text at index 1.
    ASSERT_EQ(g_rec.calls.size(), 3u);
    EXPECT_EQ(g_rec.calls[1], "immediate DELETE FROM T  WHERE (A == 1)");
  });
}

TEST_F(SqlFront, OverlongTokenIsASyntaxErrorNotAnExit) {
  in_child([] {
    install();
    CaptureFd err(2);
    // 600 characters exceed the scanner's limit of 510 for one token. The scanner's message goes
    // to standard error, hence the capture of descriptor 2, and the call still returns to its
    // caller with the ordinary syntax error.
    const std::string text = "DELETE FROM T WHERE A = '" + std::string(600, 'x') + "'";
    EXPECT_EQ(call(text.c_str()), LPDBI_E_SYNTAX);
    EXPECT_NE(err.text().find("flex input buffer overflowed\n"), std::string::npos);
    EXPECT_TRUE(g_rec.calls.empty());
  });
}

TEST_F(SqlFront, ParametersBindInTextOrderAndLikeIsInlined) {
  in_child([] {
    install();
    int32_t a = 1;
    int16_t b = 2;
    float c = 3;
    char like[] = "it's*";
    // The descriptors are kept in variables, unlike in most tests, so that their i_inuse flags can
    // be read after the call.
    HOSTVAR *ha = lpdbi_int(&a), *hb = lpdbi_short(&b), *hc = lpdbi_float(&c), *hl = lpdbi_char(like);
    EXPECT_EQ(call("UPDATE T SET A = ?, B = ? WHERE C = ? AND D LIKE ?", {ha, hb, hc, hl, nullptr}), 0);
    // A write with parameters takes one step more than an immediate one: start, prepared
    // execution, closing the slot it was given, end.
    ASSERT_EQ(g_rec.calls.size(), 4u);
    EXPECT_EQ(g_rec.calls[0], "start 1");
    EXPECT_EQ(g_rec.calls[1], "prepared UPDATE T SET A=?,B=?  WHERE ((C == ?) AND D LIKE 'it''s*')");
    EXPECT_EQ(g_rec.calls[2], "close 3 0");
    EXPECT_EQ(g_rec.calls[3], "end 0");
    // Four question marks but three inputs: the LIKE pattern was written into the text as a
    // literal with its quote doubled, so the back end never sees it as a parameter.
    ASSERT_EQ(g_rec.inputs.size(), 3u);
    EXPECT_EQ(g_rec.inputs[0].i_type, HV_INT);
    // The item points at the caller's own variable, not at a copy. That is enough here because the
    // statement has finished when the call returns.
    EXPECT_EQ(g_rec.inputs[0].p_val, &a);
    EXPECT_EQ(g_rec.inputs[1].i_type, HV_SHORT);
    EXPECT_EQ(g_rec.inputs[1].p_val, &b);
    EXPECT_EQ(g_rec.inputs[2].i_type, HV_FLOAT);
    EXPECT_EQ(g_rec.inputs[2].p_val, &c);
    // Consumed descriptors are free again.
    for (HOSTVAR *h : {ha, hb, hc, hl}) EXPECT_EQ(h->i_inuse, 0);
    // Only LIKE ?: inlined, the statement runs at once.
    g_rec.calls.clear();
    EXPECT_EQ(call("DELETE FROM T WHERE A like ?", {lpdbi_char(like), nullptr}), 0);
    ASSERT_EQ(g_rec.calls.size(), 3u);
    EXPECT_EQ(g_rec.calls[1], "immediate DELETE FROM T  WHERE A LIKE 'it''s*'");
  });
}

TEST_F(SqlFront, MoreThanThirtyParametersOrColumnsAreRefused) {
  in_child([] {
    install();
    // 31 is the first number beyond the limit. The condition below holds one comparison and thirty
    // more joined by OR, which makes 31 parameters.
    int32_t v[31] = {};
    std::vector<HOSTVAR *> list;
    std::string text = "DELETE FROM T WHERE A = ?";
    list.push_back(lpdbi_int(&v[0]));
    for (int i = 1; i < 31; ++i) {
      text += " OR A = ?";
      list.push_back(lpdbi_int(&v[i]));
    }
    list.push_back(nullptr);
    EXPECT_EQ(call(text.c_str(), list), 99);
    std::string cols = "DECLARE C CURSOR FOR SELECT A0";
    for (int i = 1; i < 31; ++i) cols += ", A" + std::to_string(i);
    cols += " FROM T";
    g_rec.calls.clear();
    // No result descriptors are passed, yet the answer is 99 and not a binding error: the number
    // of columns is checked first, and the back end is not called.
    EXPECT_EQ(call(cols.c_str(), {nullptr}), 99);
    EXPECT_TRUE(g_rec.calls.empty());
  });
}

TEST_F(SqlFront, AutomaticCommitAndTransactions) {
  in_child([] {
    install();
    using V = std::vector<std::string>;
    // With automatic commit on there is no open transaction to end, so both statements are refused
    // before they reach the back end.
    EXPECT_EQ(call("COMMIT WORK"), LPDBI_E_AUTOCOMMIT_ON);
    EXPECT_EQ(call("ROLLBACK WORK"), LPDBI_E_AUTOCOMMIT_ON);
    EXPECT_TRUE(g_rec.calls.empty());
    // Automatic commit: each write is a transaction; a failure ends it as a
    // rollback, and no row matched is no failure.
    g_rec.rc_write = DBI_E_NO_DUP;
    // The caller gets the back end's own error code, and the transaction ends with "end 1". The
    // DELETE after it matches no row, reports 0 and ends with "end 0".
    EXPECT_EQ(call("INSERT INTO T (A) VALUES(1)"), DBI_E_NO_DUP);
    g_rec.rc_write = DBI_W_END_FETCH;
    EXPECT_EQ(call("DELETE FROM T"), 0);
    g_rec.rc_write = 0;
    EXPECT_EQ(g_rec.calls, (V{"start 1", "immediate INSERT INTO T (A) VALUES(1)", "end 1", "start 1",
                              "immediate DELETE FROM T ", "end 0"}));
    g_rec.calls.clear();
    EXPECT_EQ(call("SET AUTOCOMMIT OFF"), 0);
    EXPECT_EQ(call("DELETE FROM T"), 0);
    EXPECT_EQ(call("COMMIT WORK"), 0);
    EXPECT_EQ(call("ROLLBACK WORK"), 0);
    EXPECT_EQ(call("SET AUTOCOMMIT ON"), 0);
    // SET AUTOCOMMIT OFF opens the first transaction, and the DELETE runs inside it without calls
    // of its own. COMMIT and ROLLBACK end the current transaction and start the next at once, so
    // there is one for SET AUTOCOMMIT ON to commit.
    EXPECT_EQ(g_rec.calls, (V{"start 1", "immediate DELETE FROM T ", "end 0", "start 1", "end 1", "start 1", "end 0"}));
    // CLOSE_DB with automatic commit off commits and switches it on.
    g_rec.calls.clear();
    EXPECT_EQ(call("SET AUTOCOMMIT OFF"), 0);
    EXPECT_EQ(call("CLOSE_DB dir"), 0);
    EXPECT_EQ(call("CLOSE_DB dir"), LPDBI_E_NO_DB);
    EXPECT_EQ(call("OPEN_DB 'x' u"), 0);
    EXPECT_EQ(call("OPEN_DB 'x' u"), LPDBI_E_DB_OPEN);
    EXPECT_EQ(call("DELETE FROM T"), 0);
    // The open transaction is committed before the database closes. The second CLOSE_DB and the
    // second OPEN_DB are refused without a call. The DELETE has its own start and end again, which
    // shows that automatic commit is back on. The quotes around x are passed through.
    EXPECT_EQ(g_rec.calls, (V{"start 1", "end 0", "close_db", "open_db 'x'|u|", "start 1", "immediate DELETE FROM T ",
                              "end 0"}));
    // A failed opening leaves the database closed.
    EXPECT_EQ(call("CLOSE_DB dir"), 0);
    g_rec.rc_open = 99;
    // Had the failure left the database marked as open, the next OPEN_DB would return
    // LPDBI_E_DB_OPEN instead of 0.
    EXPECT_EQ(call("OPEN_DB d u p"), 99);
    g_rec.rc_open = 0;
    EXPECT_EQ(call("OPEN_DB d u p"), 0);
    // The empty statement does nothing.
    g_rec.calls.clear();
    EXPECT_EQ(call("   "), 0);
    EXPECT_EQ(call(""), 0);
    EXPECT_TRUE(g_rec.calls.empty());
  });
}

TEST_F(SqlFront, NamedCursorProtocol) {
  in_child([] {
    install();
    using V = std::vector<std::string>;
    int32_t key = 5, n = 0;
    char text[32] = "";
    // Two columns, an integer and a text, to match the descriptors for n and text in the
    // statements below.
    g_rec.nout = 2;
    g_rec.out_int = 41;
    std::strcpy(g_rec.out_text, "forty-one");
    EXPECT_EQ(call("FETCH C", {lpdbi_int(&n), lpdbi_char(text), nullptr}), LPDBI_E_UNKNOWN_CURSOR);
    EXPECT_EQ(call("OPEN C"), LPDBI_E_UNKNOWN_CURSOR);
    EXPECT_EQ(call("DECLARE C CURSOR FOR SELECT N, S FROM T WHERE K = ?",
                   {lpdbi_int(&key), nullptr, lpdbi_int(&n), lpdbi_char(text), nullptr}),
              0);
    // DECLARE does more than register the cursor: it runs the query and delivers the first row, so
    // the FETCH that follows brings the second.
    EXPECT_EQ(n, 41);
    EXPECT_STREQ(text, "forty-one");
    EXPECT_EQ(call("DECLARE C CURSOR FOR SELECT N, S FROM T", {nullptr, lpdbi_int(&n), lpdbi_char(text), nullptr}),
              LPDBI_E_CURSOR_OPEN);
    EXPECT_EQ(call("OPEN C"), LPDBI_E_CURSOR_OPEN);
    g_rec.out_int = 42;
    EXPECT_EQ(call("FETCH C", {lpdbi_int(&n), lpdbi_char(text), nullptr}), 0);
    EXPECT_EQ(n, 42);
    g_rec.rc_fetch = DBI_W_END_FETCH;
    // The end of the rows leaves n at 42 and the cursor open, so the CLOSE after it succeeds.
    EXPECT_EQ(call("FETCH C", {lpdbi_int(&n), lpdbi_char(text), nullptr}), DBI_W_END_FETCH);
    EXPECT_EQ(n, 42);
    EXPECT_EQ(call("CLOSE C"), 0);
    EXPECT_EQ(call("FETCH C", {lpdbi_int(&n), lpdbi_char(text), nullptr}), LPDBI_E_CURSOR_NOT_OPEN);
    // A closed cursor keeps its statement and its slot, so OPEN needs no new DECLARE. It reads no
    // row either: rc_fetch still reports the end of the rows, and OPEN returns 0.
    EXPECT_EQ(call("OPEN C"), 0);
    EXPECT_EQ(call("CLOSE C"), 0);
    // The refused statements left no trace: neither the second DECLARE, nor OPEN on the open
    // cursor, nor FETCH on the closed one reached the back end. The slot is 7 throughout, as the
    // recorder assigned it.
    EXPECT_EQ(g_rec.calls, (V{"declare SELECT N,S FROM T WHERE (K == ?)", "fetch 7", "fetch 7", "close 7 1", "open 7",
                              "close 7 1"}));
    // The bound key reached the back end as a copy kept with the cursor.
    ASSERT_EQ(g_rec.inputs.size(), 1u);
    // For an integer the item points at the caller's key itself. Text parameters are handled
    // differently, as the test after this one checks.
    EXPECT_EQ(g_rec.inputs[0].p_val, &key);
    // The back end gives the slot to another statement: the cursor's
    // statement is gone, OPEN and CLOSE leave that slot alone.
    ASSERT_NE(g_rec.last_owner, nullptr);
    *g_rec.last_owner = -1;
    g_rec.calls.clear();
    // The front end sees the slot number gone and answers by itself. Calling the back end with the
    // old slot 7 would close a cursor that now belongs to another statement.
    EXPECT_EQ(call("CLOSE C"), DBI_E_CURNOTOPE);
    EXPECT_EQ(call("OPEN C"), LPDBI_E_UNKNOWN_CURSOR);
    EXPECT_TRUE(g_rec.calls.empty());
    // "No row" of another back end counts as no row.
    g_rec.rc_declare = 256162;
    // No row is not a failure: D is registered and open, so CLOSE D returns 0. After a real error,
    // as for E below, the name stays unknown.
    EXPECT_EQ(call("DECLARE D CURSOR FOR SELECT N FROM T", {nullptr, lpdbi_int(&n), nullptr}), DBI_W_END_FETCH);
    EXPECT_EQ(call("CLOSE D"), 0);
    // A failed DECLARE registers nothing.
    g_rec.rc_declare = DBI_E_INV_COL_NAM;
    EXPECT_EQ(call("DECLARE E CURSOR FOR SELECT N FROM T", {nullptr, lpdbi_int(&n), nullptr}), DBI_E_INV_COL_NAM);
    EXPECT_EQ(call("CLOSE E"), LPDBI_E_UNKNOWN_CURSOR);
  });
}

TEST_F(SqlFront, TextParametersOfADeclaredCursorAreKeptForItsReopen) {
  in_child([] {
    install();
    g_rec.nout = 1;
    int32_t n = 0;
    {
      // The buffer lives in this inner block and is overwritten before the block ends, so the
      // "abc" read afterwards can come only from a copy held by the front end.
      char key[8] = "abc";
      EXPECT_EQ(call("DECLARE C CURSOR FOR SELECT N FROM T WHERE K = ?",
                     {lpdbi_char(key), nullptr, lpdbi_int(&n), nullptr}),
                0);
      ASSERT_EQ(g_rec.inputs.size(), 1u);
      EXPECT_NE(g_rec.inputs[0].p_val, static_cast<void *>(key));
      std::strcpy(key, "zzz");
    }
    EXPECT_STREQ(static_cast<const char *>(g_rec.inputs[0].p_val), "abc");
  });
}

// A statement run again is not parsed again: it must behave exactly as the
// first time, binding errors and line feeds included.
TEST_F(SqlFront, StatementRunAgainBehavesAsTheFirstTime) {
  in_child([] {
    install();
    int32_t a = 1;
    int16_t b = 2;
    // The first round parses the texts and the later ones run them again, with the same
    // expectations. The binding errors come in between, so they must not spoil the stored
    // statement for the next round.
    for (int round = 0; round < 3; ++round) {
      SCOPED_TRACE(round);
      g_rec.calls.clear();
      EXPECT_EQ(call("UPDATE T SET A = ? WHERE B = ?", {lpdbi_int(&a), lpdbi_short(&b), nullptr}), 0);
      ASSERT_EQ(g_rec.calls.size(), 4u);
      EXPECT_EQ(g_rec.calls[1], "prepared UPDATE T SET A=?  WHERE (B == ?)");
      ASSERT_EQ(g_rec.inputs.size(), 2u);
      EXPECT_EQ(g_rec.inputs[1].i_type, HV_SHORT);
      // The same text is now given one descriptor too few, one too many and one of an unsuitable
      // type. A repeated statement skips the parsing but not these checks.
      EXPECT_EQ(call("UPDATE T SET A = ? WHERE B = ?", {lpdbi_int(&a), nullptr}), LPDBI_E_MISSING_HOSTVAR);
      EXPECT_EQ(call("UPDATE T SET A = ? WHERE B = ?", {lpdbi_int(&a), lpdbi_short(&b), lpdbi_int(&a), nullptr}),
                LPDBI_E_SURPLUS_HOSTVAR);
      EXPECT_EQ(call("UPDATE T SET A = ? WHERE B = ?", {lpdbi_int(&a), lpdbi_typed(&b, 16), nullptr}),
                LPDBI_E_HOSTVAR_TYPE);
      // LIKE ? inlines the value of each call.
      char pattern[8];
      // The pattern differs per round, v0*, v1* and v2*, so a text stored with the first pattern
      // already written into it would fail from the second round on.
      std::snprintf(pattern, sizeof pattern, "v%d*", round);
      g_rec.calls.clear();
      EXPECT_EQ(call("DELETE FROM T WHERE A LIKE ?", {lpdbi_char(pattern), nullptr}), 0);
      ASSERT_EQ(g_rec.calls.size(), 3u);
      EXPECT_EQ(g_rec.calls[1], std::string("immediate DELETE FROM T  WHERE A LIKE 'v") + char('0' + round) + "*'");
      // A line feed is copied every time.
      CaptureFd out(1);
      EXPECT_EQ(call("DELETE FROM T\nWHERE A = 1"), 0);
      EXPECT_EQ(out.text(), "\n");
    }
  });
}

// ---- the journal's entry -------------------------------------------------------

struct JournalCall {
  int kind;
  // Copies of what the front end passed, so that the entries can be examined after the calls have
  // returned. A null database name is stored as "(none)".
  std::string text, dbname;
  int ninputs;
  long result;
};
std::vector<JournalCall> g_journal;

int record_journal(int kind, const char *text, const char *dbname, HOSTVAR *const *inputs, long result) {
  // The inputs are counted up to the null pointer that ends them, so the front end has to pass a
  // terminated array even for a statement without parameters.
  int n = 0;
  while (inputs[n] != nullptr) ++n;
  g_journal.push_back({kind, text, dbname != nullptr ? dbname : "(none)", n, result});
  return 0;
}

TEST_F(SqlFront, JournalGetsEveryStatementWhenDblogIsOn) {
  // Written before the child starts, because the environment is loaded once per process and the
  // child has to find the setting.
  environment("DBLOG = 'Y'\n");
  in_child([] {
    // Set before install() so that its OPEN_DB becomes the first entry.
    lpdbi_set_journal(record_journal);
    install();
    int32_t a = 1;
    char s[] = "x";
    EXPECT_EQ(call("INSERT INTO T (A, B) VALUES(?, ?)", {lpdbi_int(&a), lpdbi_char(s), nullptr}), 0);
    {
      CaptureFd out(1);
      EXPECT_EQ(call("DELETE FROM T;"), LPDBI_E_SYNTAX);
    }
    EXPECT_EQ(call("CLOSE_DB dir"), 0);
    EXPECT_EQ(call("OPEN_DB d u secret"), 0);
    // The entries are the OPEN_DB of install(), the INSERT, the DELETE with the syntax error,
    // CLOSE_DB and the second OPEN_DB. A failed statement is journalled like the others, with its
    // error as the result.
    ASSERT_EQ(g_journal.size(), 5u);  // with install's OPEN_DB
    EXPECT_EQ(g_journal[0].kind, LPDBI_KIND_OPEN_DB);
    EXPECT_EQ(g_journal[0].text, "OPEN_DB dir user ***");
    EXPECT_EQ(g_journal[0].dbname, "dir");
    EXPECT_EQ(g_journal[1].kind, LPDBI_KIND_INSERT);
    EXPECT_EQ(g_journal[1].ninputs, 2);
    // The journal gets the statement as the caller wrote it, blanks included, and not the text
    // rebuilt for the back end. The password of an OPEN_DB is the exception and is masked.
    EXPECT_EQ(g_journal[1].text, "INSERT INTO T (A, B) VALUES(?, ?)");
    EXPECT_EQ(g_journal[2].result, LPDBI_E_SYNTAX);
    EXPECT_EQ(g_journal[3].kind, LPDBI_KIND_CLOSE_DB);
    // A CLOSE_DB is journalled under the name of the database it has just closed.
    EXPECT_EQ(g_journal[3].dbname, "dir");
    EXPECT_EQ(g_journal[4].text, "OPEN_DB d u ***");
  });
}

TEST_F(SqlFront, NoJournalWithoutDblog) {
  in_child([] {
    // The function is installed here too, so an empty journal shows that the missing DBLOG setting
    // alone keeps it from being called.
    lpdbi_set_journal(record_journal);
    install();
    EXPECT_EQ(call("DELETE FROM T"), 0);
    EXPECT_TRUE(g_journal.empty());
  });
}

// ---- on a real database ---------------------------------------------------------

using Db = zyn::sqltest::SqlTest;

// Two rows: ID 1 with a quote in its name and B = 10, ID 2 with B = 20. The function returns void
// because the ASSERT macros need that.
void make_people() {
  ASSERT_EQ(rpdsql("CREATE TABLE P (ID INTEGER NOT NULL, NAME CHAR(11), B INTEGER)", nullptr), 0);
  ASSERT_EQ(rpdsql("CREATE UNIQUE INDEX PRIM_P ON P (ID)", nullptr), 0);
  ASSERT_EQ(rpdsql("INSERT INTO P (ID, NAME, B) VALUES(1, 'O''NEIL', 10)", nullptr), 0);
  ASSERT_EQ(rpdsql("INSERT INTO P (ID, NAME, B) VALUES(2, 'SMITH', 20)", nullptr), 0);
}

// Reads B of one row through a cursor that it closes again, so the name BB is free for the next
// call. The start value -1 remains if nothing is delivered, which keeps that case apart from a
// NULL, read as 0.
int32_t b_of(int32_t id) {
  int32_t b = -1;
  EXPECT_EQ(rpdsql("DECLARE BB CURSOR FOR SELECT B FROM P WHERE ID = ?", nullptr, lpdbi_int(&id), nullptr,
                   lpdbi_int(&b), nullptr),
            0);
  EXPECT_EQ(rpdsql("CLOSE BB", nullptr), 0);
  return b;
}

TEST_F(Db, FrontEndEdgeCases) {
  in_child([] {
    make_people();
    // b - 1 with blanks runs; b-1 is a syntax error.
    EXPECT_EQ(rpdsql("UPDATE P SET B = b - 1 WHERE ID = 1", nullptr), 0);
    // 10 less 1. The value must still be 9 after the refused b-1 below, which would make it 8 if
    // it ran.
    EXPECT_EQ(b_of(1), 9);
    {
      CaptureFd out(1);
      EXPECT_EQ(rpdsql("UPDATE P SET B = b-1 WHERE ID = 1", nullptr), LPDBI_E_SYNTAX);
    }
    EXPECT_EQ(b_of(1), 9);
    // Lower case with LIKE ?; a bound quote is doubled and matches.
    char pattern[] = "O'N*";
    int32_t id = 0;
    EXPECT_EQ(rpdsql("declare l cursor for select id from p where name like ?", nullptr, lpdbi_char(pattern), nullptr,
                     lpdbi_int(&id), nullptr),
              0);
    EXPECT_EQ(id, 1);
    EXPECT_EQ(rpdsql("close l", nullptr), 0);
    // A carriage return before WHERE: nothing runs, no row is deleted.
    {
      CaptureFd out(1);
      EXPECT_EQ(rpdsql("DELETE FROM P\r\nWHERE ID = 1", nullptr), LPDBI_E_SYNTAX);
    }
    EXPECT_EQ(b_of(1), 9);
    // A line feed alone separates tokens and is echoed.
    {
      CaptureFd out(1);
      EXPECT_EQ(rpdsql("DELETE FROM P\nWHERE ID = 2", nullptr), 0);
      EXPECT_EQ(out.text(), "\n");
    }
    EXPECT_EQ(rpdsql("DECLARE BB CURSOR FOR SELECT B FROM P WHERE ID = 2", nullptr, nullptr, lpdbi_int(&id), nullptr),
              RPDSQL_NO_ROW);
    // A DECLARE that finds no row still leaves its cursor open, so it needs a CLOSE like any
    // other.
    EXPECT_EQ(rpdsql("CLOSE BB", nullptr), 0);
    // CHAR(11) holds 10 characters.
    EXPECT_EQ(rpdsql("INSERT INTO P (ID, NAME) VALUES(3, '0123456789')", nullptr), 0);
    // Eleven characters, one more than the column holds: the value is refused and not cut to fit.
    EXPECT_EQ(rpdsql("INSERT INTO P (ID, NAME) VALUES(4, '0123456789A')", nullptr), DBI_E_TOO_LONG);
    EXPECT_EQ(rpdsql("", nullptr), 0);
  });
}

// A column in the values of an INSERT is a syntax error, whatever statement
// ran before it: the new row has no columns to read yet, and no row left
// from an earlier statement may stand in for it.
struct BeforeInsert {
  const char *name;
  const char *statement;  // run before the INSERT ("" none: the first statement)
};

// Lets a failing test print the case by its name.
std::ostream &operator<<(std::ostream &os, const BeforeInsert &c) { return os << c.name; }

class InsertNamingAColumn : public Db, public ::testing::WithParamInterface<BeforeInsert> {};

TEST_P(InsertNamingAColumn, IsASyntaxErrorAndStoresNothing) {
  const BeforeInsert c = GetParam();
  in_child([c] {
    // This case must stay the first statement of its process, so not even the table P is created.
    // The error is found without it, since parsing stops at the column name B.
    if (*c.statement == '\0') {
      CaptureFd out(1);
      EXPECT_EQ(rpdsql("INSERT INTO P (ID, B) VALUES(32, B + 1)", nullptr), LPDBI_E_SYNTAX);
      EXPECT_NE(out.text().find("last token read was |B|"), std::string::npos) << out.text();
      return;
    }
    make_people();
    int32_t id = 0;
    // A query needs a descriptor for its result and a CLOSE afterwards, which a plain statement
    // does not, so the two kinds are run differently.
    if (std::strncmp(c.statement, "DECLARE", 7) == 0) {
      ASSERT_EQ(rpdsql(c.statement, nullptr, nullptr, lpdbi_int(&id), nullptr), 0);
      ASSERT_EQ(rpdsql("CLOSE PB", nullptr), 0);
    } else {
      ASSERT_EQ(rpdsql(c.statement, nullptr), 0);
    }
    {
      CaptureFd out(1);
      EXPECT_EQ(rpdsql("INSERT INTO P (ID, B) VALUES(32, B + 1)", nullptr), LPDBI_E_SYNTAX);
      EXPECT_EQ(rpdsql("INSERT INTO P (ID, NAME) VALUES(33, NAME)", nullptr), LPDBI_E_SYNTAX);
    }
    // Both refused INSERTs used numbers from 32 up, so one query covers 32 and 33.
    EXPECT_EQ(rpdsql("DECLARE N CURSOR FOR SELECT ID FROM P WHERE ID >= 32", nullptr, nullptr, lpdbi_int(&id), nullptr),
              RPDSQL_NO_ROW);
    EXPECT_EQ(rpdsql("CLOSE N", nullptr), 0);
  });
}

// Both earlier statements touch the row with B = 20. If its values were still readable, B + 1
// would have something to work with.
INSTANTIATE_TEST_SUITE_P(
    Db, InsertNamingAColumn,
    ::testing::Values(BeforeInsert{"AfterADelete", "DELETE FROM P WHERE B = 20"},
                      BeforeInsert{"AfterASelect", "DECLARE PB CURSOR FOR SELECT ID FROM P WHERE B = 20"},
                      BeforeInsert{"AsTheFirstStatement", ""}),
    zyn::test::NamedCase());

// Through the entry point: a table or column name of more than 10
// characters is refused, so a longer name never reaches a table whose name
// is its first 10 characters.
TEST_F(Db, NamesLongerThanTenCharactersAreRefused) {
  in_child([] {
    // The name has 14 characters, and its first ten are LONGTABLEN, the table created next.
    // LONGTABLENAME2 shares the same ten.
    EXPECT_EQ(rpdsql("CREATE TABLE LONGTABLENAME1 (K INTEGER)", nullptr), DBI_E_TABERR);
    ASSERT_EQ(rpdsql("CREATE TABLE LONGTABLEN (K INTEGER)", nullptr), 0);
    ASSERT_EQ(rpdsql("INSERT INTO LONGTABLEN (K) VALUES(1)", nullptr), 0);
    int32_t k = 0;
    EXPECT_EQ(rpdsql("DECLARE L CURSOR FOR SELECT K FROM LONGTABLENAME2", nullptr, nullptr, lpdbi_int(&k), nullptr),
              DBI_E_TABERR);
    // A name cut to ten characters would have found the stored row and set k to 1.
    EXPECT_EQ(k, 0);
    // Both column names have 12 characters and agree in the first ten, so cutting them would also
    // make them equal.
    EXPECT_EQ(rpdsql("CREATE TABLE C2 (ABCDEFGHIJ01 INTEGER, ABCDEFGHIJ02 INTEGER)", nullptr), DBI_E_INV_COL_NAM);
    EXPECT_EQ(rpdsql("DECLARE L2 CURSOR FOR SELECT K FROM LONGTABLEN", nullptr, nullptr, lpdbi_int(&k), nullptr), 0);
    EXPECT_EQ(k, 1);
    EXPECT_EQ(rpdsql("CLOSE L2", nullptr), 0);
  });
}

// The same INSERT text before and after its table is defined anew: the
// statement is prepared again for the new definition.
TEST_F(Db, StatementsAfterATableIsDefinedAnew) {
  in_child([] {
    make_people();
    // The loop stores IDs 10, 11 and 12 and leaves id at 13, the number used for the new table
    // below.
    int32_t id = 10, b = 5;
    for (int i = 0; i < 3; ++i, ++id)
      EXPECT_EQ(rpdsql("INSERT INTO P (ID, B) VALUES(?, ?)", nullptr, lpdbi_int(&id), lpdbi_int(&b), nullptr), 0);
    EXPECT_EQ(b_of(11), 5);
    EXPECT_EQ(rpdsql("DROP TABLE P", nullptr), 0);
    // ID moves from the first column to the third and a text column takes its place, so a
    // statement still prepared for the old layout would store its values in the wrong columns.
    ASSERT_EQ(rpdsql("CREATE TABLE P (X CHAR(5), B INTEGER, ID INTEGER NOT NULL)", nullptr), 0);
    ASSERT_EQ(rpdsql("CREATE UNIQUE INDEX PRIM_P ON P (ID)", nullptr), 0);
    b = 6;
    EXPECT_EQ(rpdsql("INSERT INTO P (ID, B) VALUES(?, ?)", nullptr, lpdbi_int(&id), lpdbi_int(&b), nullptr), 0);
    EXPECT_EQ(b_of(id), 6);
    // Row 11 went with the old table, so finding it here would mean that old data is still being
    // read.
    EXPECT_EQ(rpdsql("DECLARE BB CURSOR FOR SELECT B FROM P WHERE ID = 11", nullptr, nullptr, lpdbi_int(&b), nullptr),
              RPDSQL_NO_ROW);
    EXPECT_EQ(rpdsql("CLOSE BB", nullptr), 0);
  });
}

TEST_F(Db, AutomaticCommitOnTheEngine) {
  in_child([] {
    make_people();
    EXPECT_EQ(rpdsql("COMMIT WORK", nullptr), LPDBI_E_AUTOCOMMIT_ON);
    EXPECT_EQ(rpdsql("SET AUTOCOMMIT ON", nullptr), 0);  // already on
    EXPECT_EQ(rpdsql("SET AUTOCOMMIT OFF", nullptr), 0);
    EXPECT_EQ(Eflg_transact, 1);
    EXPECT_EQ(rpdsql("SET AUTOCOMMIT OFF", nullptr), DBI_E_TRANSERR);  // the transaction goes on
    EXPECT_EQ(Eflg_transact, 1);
    EXPECT_EQ(rpdsql("INSERT INTO P (ID) VALUES(7)", nullptr), 0);
    EXPECT_EQ(rpdsql("COMMIT WORK", nullptr), 0);
    EXPECT_EQ(Eflg_transact, 1);  // a new transaction is active
    EXPECT_EQ(rpdsql("ROLLBACK WORK", nullptr), 0);
    EXPECT_EQ(rpdsql("SET AUTOCOMMIT ON", nullptr), 0);
    EXPECT_EQ(Eflg_transact, 0);
    // The row was committed before the ROLLBACK, which therefore undid nothing but the empty
    // transaction started by that COMMIT.
    EXPECT_EQ(b_of(7), 0);  // the row is there (its B is NULL, read as 0)
  });
}

}  // namespace
