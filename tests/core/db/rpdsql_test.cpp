// Tests of the SQL entry point on a real database: opening on first use,
// OPEN DB and CLOSE DB, DECLARE with a bound key, the descriptor checks, the
// statement trace without the password, the C++ form, and command numbers
// handed out to several processes at once.
#include "core/db/rpdsql.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/base/lpdiag.h"
#include "core/db/sql_fixture.h"

namespace {

using zyn::sqltest::SqlTest;
using zyn::test::in_child;

// A table T (CN key, NAME CHAR(11) -> width 10, PR SMALLINT, F FLOAT) with
// the rows (1, 'one', 10, 1.5), (2, 'two', 20, 2.5), (3, 'three', 30, 3.5).
void make_table() {
  // ASSERT_EQ returns only from make_table itself, so after a failure here the calling test still
  // goes on, with a missing or partly filled table.
  ASSERT_EQ(rpdsql("CREATE TABLE T (CN INTEGER NOT NULL, NAME CHAR(11), PR SMALLINT, F FLOAT)", nullptr), 0);
  ASSERT_EQ(rpdsql("CREATE UNIQUE INDEX PRIM_T ON T (CN)", nullptr), 0);
  const char *names[] = {"one", "two", "three"};
  for (int32_t i = 1; i <= 3; ++i) {
    char name[11];
    // snprintf cuts at 10 characters plus the terminator, which is the width the NAME column gives
    // back.
    std::snprintf(name, sizeof name, "%s", names[i - 1]);
    int16_t pr = static_cast<int16_t>(i * 10);
    // 1.5, 2.5 and 3.5 have exact binary forms, so the values read back later can be compared
    // without rounding trouble.
    float f = static_cast<float>(i) + 0.5f;
    // The first null ends the pieces of statement text. The four descriptors after it fill the
    // question marks from left to right, and the second null ends the list.
    ASSERT_EQ(rpdsql("INSERT INTO T (CN, NAME, PR, F)", "VALUES(?, ?, ?, ?)", nullptr, lpdbi_int(&i),
                     lpdbi_char(name), lpdbi_short(&pr), lpdbi_float(&f), nullptr),
              0);
  }
}

TEST_F(SqlTest, FirstStatementOpensTheDatabase) {
  in_child([] {
    // make_table issues no OPEN DB, so the change from 0 to 1 must come from its first ordinary
    // statement.
    EXPECT_EQ(lpdiag_db_is_open(), 0);
    make_table();
    EXPECT_EQ(lpdiag_db_is_open(), 1);
  });
}

TEST_F(SqlTest, DeclareWithBoundKeyFetchesTheFirstRow) {
  in_child([] {
    make_table();
    int32_t cn = 2;
    char name[11] = "";
    int16_t pr = 0;
    float f = 0;
    // After the text come two groups, each ended by its own null: first the inputs for the
    // question marks, then one result descriptor for each selected column. DECLARE opens the
    // cursor and also delivers the first row, which is why no FETCH follows.
    EXPECT_EQ(rpdsql("DECLARE C CURSOR FOR SELECT NAME, PR, F FROM T WHERE CN = ?", nullptr, lpdbi_int(&cn),
                     nullptr, lpdbi_char(name), lpdbi_short(&pr), lpdbi_float(&f), nullptr),
              0);
    EXPECT_STREQ(name, "two");
    EXPECT_EQ(pr, 20);
    EXPECT_FLOAT_EQ(f, 2.5f);
    EXPECT_EQ(rpdsql("CLOSE C", nullptr), 0);
    // The 16-bit column into a 32-bit variable is widened.
    int32_t wide = 0;
    // The name C can be declared again with another select list because the CLOSE before it
    // succeeded.
    EXPECT_EQ(rpdsql("DECLARE C CURSOR FOR SELECT PR FROM T WHERE CN = ?", nullptr, lpdbi_int(&cn), nullptr,
                     lpdbi_int(&wide), nullptr),
              0);
    EXPECT_EQ(wide, 20);
    EXPECT_EQ(rpdsql("CLOSE C", nullptr), 0);
  });
}

TEST_F(SqlTest, NoRowGives24200000AndTheCursorCanStillBeClosed) {
  in_child([] {
    make_table();
    // The keys in T run from 1 to 3, so 99 matches nothing.
    int32_t cn = 99;
    char name[11] = "kept";
    EXPECT_EQ(rpdsql("DECLARE C CURSOR FOR SELECT NAME FROM T WHERE CN = ?", nullptr, lpdbi_int(&cn), nullptr,
                     lpdbi_char(name), nullptr),
              RPDSQL_NO_ROW);
    // Without a row the result variable keeps its old content, so a caller has to look at the
    // return code before using it.
    EXPECT_STREQ(name, "kept");
    // The cursor is open: a second DECLARE of the name is refused.
    EXPECT_EQ(rpdsql("DECLARE C CURSOR FOR SELECT NAME FROM T WHERE CN = ?", nullptr, lpdbi_int(&cn), nullptr,
                     lpdbi_char(name), nullptr),
              LPDBI_E_CURSOR_OPEN);
    EXPECT_EQ(rpdsql("CLOSE C", nullptr), 0);
    // A cursor that was declared but is already closed gives a different code from a name that was
    // never declared.
    EXPECT_EQ(rpdsql("CLOSE C", nullptr), DBI_E_CURNOTOPE);
    EXPECT_EQ(rpdsql("CLOSE NOSUCH", nullptr), LPDBI_E_UNKNOWN_CURSOR);
  });
}

TEST_F(SqlTest, ListIsDeclareThenFetchUntilNoMoreRows) {
  in_child([] {
    make_table();
    int32_t cn = 0;
    std::vector<int32_t> seen;
    // The row with the highest CN arrives with the DECLARE itself. The loop therefore stores cn
    // before it fetches, otherwise the 3 would be lost and the list would start at 2.
    int rc = rpdsql("DECLARE L CURSOR FOR SELECT CN FROM T", "ORDER BY CN DESC", nullptr, nullptr, lpdbi_int(&cn),
                    nullptr);
    while (rc == 0) {
      seen.push_back(cn);
      // A FETCH has no input group: the descriptors after the text are results, closed by a single
      // null.
      rc = rpdsql("FETCH L", nullptr, lpdbi_int(&cn), nullptr);
    }
    EXPECT_EQ(rc, RPDSQL_NO_ROW);
    EXPECT_EQ(seen, (std::vector<int32_t>{3, 2, 1}));
    // Fetching past the end gives the same code again. The cursor stays open in that state until
    // the CLOSE below, after which FETCH reports a cursor that is not open.
    EXPECT_EQ(rpdsql("FETCH L", nullptr, lpdbi_int(&cn), nullptr), RPDSQL_NO_ROW);
    EXPECT_EQ(rpdsql("CLOSE L", nullptr), 0);
    EXPECT_EQ(rpdsql("FETCH L", nullptr, lpdbi_int(&cn), nullptr), LPDBI_E_CURSOR_NOT_OPEN);
    // OPEN starts the closed cursor again.
    EXPECT_EQ(rpdsql("OPEN L", nullptr), 0);
    EXPECT_EQ(rpdsql("OPEN L", nullptr), LPDBI_E_CURSOR_OPEN);
    // OPEN hands over no row, unlike DECLARE. The first FETCH after it gets the first row of the
    // descending order, so cn is 3 again.
    EXPECT_EQ(rpdsql("FETCH L", nullptr, lpdbi_int(&cn), nullptr), 0);
    EXPECT_EQ(cn, 3);
    EXPECT_EQ(rpdsql("CLOSE L", nullptr), 0);
  });
}

// The descriptor list checked against the statement: a table of calls.
TEST_F(SqlTest, DescriptorListErrors) {
  in_child([] {
    make_table();
    int32_t cn = 1, i2 = 0;
    char name[11] = "";
    int16_t pr = 0;
    float f = 0;
    // rc is the expected code and got the returned one. Each call runs while its entry is being
    // built, not in the loop at the end, so the order of the push_back and close() lines is the
    // order in which the database sees the statements.
    struct Case {
      const char *what;
      int rc;
      int got;
    };
    std::vector<Case> cases;
    // The return code is dropped because this only clears the name C for the next case, whatever
    // state the refused DECLARE left it in.
    auto close = [] { (void)rpdsql("CLOSE C", nullptr); };
    // Two columns are selected but only name is supplied, so PR has no variable.
    cases.push_back({"too few results", LPDBI_E_MISSING_HOSTVAR,
                     rpdsql("DECLARE C CURSOR FOR SELECT NAME, PR FROM T WHERE CN = ?", nullptr, lpdbi_int(&cn),
                            nullptr, lpdbi_char(name), nullptr)});
    close();
    cases.push_back({"too many results", LPDBI_E_SURPLUS_HOSTVAR,
                     rpdsql("DECLARE C CURSOR FOR SELECT NAME FROM T WHERE CN = ?", nullptr, lpdbi_int(&cn), nullptr,
                            lpdbi_char(name), lpdbi_short(&pr), nullptr)});
    close();
    cases.push_back({"text column into an integer", LPDBI_E_HOSTVAR_TYPE,
                     rpdsql("DECLARE C CURSOR FOR SELECT NAME FROM T WHERE CN = ?", nullptr, lpdbi_int(&cn), nullptr,
                            lpdbi_int(&i2), nullptr)});
    close();
    cases.push_back({"float column into a 16-bit integer", LPDBI_E_HOSTVAR_TYPE,
                     rpdsql("DECLARE C CURSOR FOR SELECT F FROM T WHERE CN = ?", nullptr, lpdbi_int(&cn), nullptr,
                            lpdbi_short(&pr), nullptr)});
    close();
    // Conversion is not general: a 16-bit column may widen into a 32-bit integer, but an integer
    // column does not turn into a float.
    cases.push_back({"integer column into a float", LPDBI_E_HOSTVAR_TYPE,
                     rpdsql("DECLARE C CURSOR FOR SELECT CN FROM T WHERE CN = ?", nullptr, lpdbi_int(&cn), nullptr,
                            lpdbi_float(&f), nullptr)});
    close();
    // From here on no close() stands between the DECLAREs of C. Each must still report its own
    // descriptor error and not LPDBI_E_CURSOR_OPEN.
    cases.push_back({"missing input", LPDBI_E_MISSING_HOSTVAR,
                     rpdsql("DECLARE C CURSOR FOR SELECT NAME FROM T WHERE CN = ? OR CN = ?", nullptr,
                            lpdbi_int(&cn), nullptr, lpdbi_char(name), nullptr)});
    cases.push_back({"surplus input", LPDBI_E_SURPLUS_HOSTVAR,
                     rpdsql("DECLARE C CURSOR FOR SELECT NAME FROM T WHERE CN = ?", nullptr, lpdbi_int(&cn),
                            lpdbi_int(&i2), nullptr, lpdbi_char(name), nullptr)});
    // With only one null after the text, the descriptor for name falls into the input group. The
    // statement has no question mark, so it counts as a surplus input and not as a result.
    cases.push_back({"DECLARE without its input null", LPDBI_E_SURPLUS_HOSTVAR,
                     rpdsql("DECLARE C CURSOR FOR SELECT NAME FROM T", nullptr, lpdbi_char(name), nullptr)});
    // The address is that of a valid variable; only the type code makes the descriptor
    // unacceptable.
    cases.push_back({"unknown type code", LPDBI_E_HOSTVAR_TYPE,
                     rpdsql("DECLARE C CURSOR FOR SELECT NAME FROM T WHERE CN = ?", nullptr, lpdbi_typed(&cn, 3),
                            nullptr, lpdbi_char(name), nullptr)});
    cases.push_back({"LIKE ? with a number", LPDBI_E_HOSTVAR_TYPE,
                     rpdsql("DECLARE C CURSOR FOR SELECT NAME FROM T WHERE NAME LIKE ?", nullptr, lpdbi_int(&cn),
                            nullptr, lpdbi_char(name), nullptr)});
    // One question mark, two descriptors. A statement without results is checked for the exact
    // number of inputs just as a DECLARE is.
    cases.push_back({"UPDATE with a surplus input", LPDBI_E_SURPLUS_HOSTVAR,
                     rpdsql("UPDATE T SET PR = ? WHERE CN = 1", nullptr, lpdbi_short(&pr), lpdbi_int(&cn), nullptr)});
    cases.push_back({"UPDATE with a missing input", LPDBI_E_MISSING_HOSTVAR,
                     rpdsql("UPDATE T SET PR = ? WHERE CN = ?", nullptr, lpdbi_short(&pr), nullptr)});
    // EXPECT_EQ lets the remaining cases be checked after a mismatch, and the text in what tells
    // which one failed.
    for (const Case &c : cases) EXPECT_EQ(c.got, c.rc) << c.what;
    // Nothing was changed by the refused UPDATEs.
    pr = 0;
    // The key is a literal here, so the input group is empty and its null directly follows the one
    // that ends the text. make_table stored 10 in this row, and reading 10 shows that neither
    // refused UPDATE touched it.
    EXPECT_EQ(rpdsql("DECLARE D CURSOR FOR SELECT PR FROM T WHERE CN = 1", nullptr, nullptr, lpdbi_short(&pr),
                     nullptr),
              0);
    EXPECT_EQ(pr, 10);
    EXPECT_EQ(rpdsql("CLOSE D", nullptr), 0);
  });
}

TEST_F(SqlTest, OpenDbAndCloseDb) {
  in_child([] {
    EXPECT_EQ(rpdsql("OPEN DB", nullptr), 0);
    EXPECT_EQ(lpdiag_db_is_open(), 1);
    EXPECT_EQ(rpdsql("OPEN DB", nullptr), 0);  // a later OPEN DB does nothing
    make_table();
    EXPECT_EQ(rpdsql("CLOSE DB", nullptr), 0);
    EXPECT_EQ(lpdiag_db_is_open(), 0);
    // The next statement opens the database again; the rows are there.
    int32_t cn = 3;
    char name[11] = "";
    // C is left open on purpose, so that the CLOSE DB further down has a named cursor to forget.
    // If the name survived, the CLOSE C after it would not report an unknown cursor.
    EXPECT_EQ(rpdsql("DECLARE C CURSOR FOR SELECT NAME FROM T WHERE CN = ?", nullptr, lpdbi_int(&cn), nullptr,
                     lpdbi_char(name), nullptr),
              0);
    EXPECT_STREQ(name, "three");
    EXPECT_EQ(lpdiag_db_is_open(), 1);
    // Closing the database forgets the named cursors.
    EXPECT_EQ(rpdsql("CLOSE DB", nullptr), 0);
    EXPECT_EQ(rpdsql("CLOSE C", nullptr), LPDBI_E_UNKNOWN_CURSOR);
    // The comparison is case-sensitive: these are cursor statements.
    EXPECT_EQ(rpdsql("open db", nullptr), LPDBI_E_UNKNOWN_CURSOR);
    EXPECT_EQ(rpdsql("close db", nullptr), LPDBI_E_UNKNOWN_CURSOR);
  });
}

TEST_F(SqlTest, UpdateAndDeleteOfNoRowReturnZero) {
  in_child([] {
    make_table();
    int32_t cn = 42;
    int16_t pr = 5;
    // Changing no row counts as success, whereas a SELECT that finds nothing returns
    // RPDSQL_NO_ROW. A caller cannot tell from the 0 whether the key existed.
    EXPECT_EQ(rpdsql("UPDATE T SET PR = ? WHERE CN = ?", nullptr, lpdbi_short(&pr), lpdbi_int(&cn), nullptr), 0);
    EXPECT_EQ(rpdsql("DELETE FROM T WHERE CN = ?", nullptr, lpdbi_int(&cn), nullptr), 0);
    EXPECT_EQ(rpdsql("DELETE FROM T WHERE CN = 42", nullptr), 0);
    cn = 2;
    EXPECT_EQ(rpdsql("DELETE FROM T WHERE CN = ?", nullptr, lpdbi_int(&cn), nullptr), 0);
    char name[11];
    // The same 0 came back for key 42 and for key 2, so only this lookup proves that row 2 is
    // really gone.
    EXPECT_EQ(rpdsql("DECLARE C CURSOR FOR SELECT NAME FROM T WHERE CN = ?", nullptr, lpdbi_int(&cn), nullptr,
                     lpdbi_char(name), nullptr),
              RPDSQL_NO_ROW);
    EXPECT_EQ(rpdsql("CLOSE C", nullptr), 0);
  });
}

TEST_F(SqlTest, StatementTraceHidesThePassword) {
  ::setenv("ZYNTRACESQL", "", 1);
  // The switch has to be in the environment before the body runs, since the opening of the
  // database is expected in the trace too.
  in_child([] {
    make_table();
    EXPECT_EQ(rpdsql("SET AUTOCOMMIT OFF", nullptr), 0);
    EXPECT_EQ(rpdsql("SET AUTOCOMMIT ON", nullptr), 0);
    EXPECT_EQ(rpdsql("DELETE FROM T WHERE CN = 1", nullptr), 0);
  });
  const std::string t = trace();
  EXPECT_EQ(t.find(zyn::sqltest::kPassword), std::string::npos) << t;
  // The test never issues OPEN DB. This line comes from the opening done by the first statement,
  // and it carries three asterisks where the password would stand.
  EXPECT_NE(t.find("TRACESQL ended rc = 0 >OPEN_DB " + dbdir_ + " ZYN ***<"), std::string::npos) << t;
  EXPECT_NE(t.find("TRACESQL ended rc = 0 >DELETE FROM T WHERE CN = 1<"), std::string::npos) << t;
  EXPECT_NE(t.find("dblib/"), std::string::npos) << t;
  // Both SET AUTOCOMMIT statements returned 0 above, yet they leave no line in the trace.
  EXPECT_EQ(t.find("SET AUTOCOMMIT"), std::string::npos) << t;
}

// Literals of password columns never reach the trace, in any statement.
TEST_F(SqlTest, StatementTraceHidesPasswordLiterals) {
  ::setenv("ZYNTRACESQL", "", 1);
  in_child([] {
    // UID serves as the control: its literal must stay readable while those of the other two
    // columns are masked.
    ASSERT_EQ(rpdsql("CREATE TABLE P (UID CHAR(8), PASSWORD CHAR(8), PSWTO CHAR(8))", nullptr), 0);
    // In an INSERT the literals are matched to the column list by position, so the second and
    // third values are masked and 'u1' is kept.
    EXPECT_EQ(rpdsql("INSERT INTO P (UID, PASSWORD, PSWTO) VALUES('u1', 'Lit1pw', 'Lit2pw')", nullptr), 0);
    // One assignment has blanks around the equals sign and the other has none; both spellings must
    // be recognised.
    EXPECT_EQ(rpdsql("UPDATE P SET PASSWORD = 'Lit3pw', PSWTO='Lit4pw' WHERE UID = 'u1'", nullptr), 0);
    char uid[9];
    // Finding the row by 'Lit3pw' shows that masking touches only the traced text. The database
    // stored and compared the real value.
    EXPECT_EQ(rpdsql("DECLARE C CURSOR FOR SELECT UID FROM P WHERE PASSWORD = 'Lit3pw'", nullptr, nullptr,
                     lpdbi_char(uid), nullptr),
              0);
    EXPECT_STREQ(uid, "u1");
    EXPECT_EQ(rpdsql("CLOSE C", nullptr), 0);
    // Here the column name is qualified with its table, which must not keep it from being
    // recognised.
    EXPECT_EQ(rpdsql("DELETE FROM P WHERE P.PSWTO = 'Lit4pw'", nullptr), 0);
  });
  const std::string t = trace();
  // Each statement that stores a password uses its own literals, so a leaked one points to the
  // statement or column that let it through.
  for (const char *secret : {"Lit1pw", "Lit2pw", "Lit3pw", "Lit4pw"}) EXPECT_EQ(t.find(secret), std::string::npos) << t;
  // The mask is three asterisks although the literals have six characters, so the trace does not
  // give away their length either. The rest of the statement, blanks included, stays as written.
  EXPECT_NE(t.find(">INSERT INTO P (UID, PASSWORD, PSWTO) VALUES('u1', '***', '***')<"), std::string::npos) << t;
  EXPECT_NE(t.find(">UPDATE P SET PASSWORD = '***', PSWTO='***' WHERE UID = 'u1'<"), std::string::npos) << t;
  EXPECT_NE(t.find(">DELETE FROM P WHERE P.PSWTO = '***'<"), std::string::npos) << t;
}

TEST_F(SqlTest, WithoutTheSwitchNoStatementIsTraced) {
  in_child([] { make_table(); });
  // The two tests above set ZYNTRACESQL with setenv, which lasts as long as the process does. This
  // check needs the variable to be gone again when its body starts.
  EXPECT_EQ(trace().find("TRACESQL"), std::string::npos);
}

TEST_F(SqlTest, DatabaseNameNotAvailable) {
  // DBNAME without its owner and password.
  zyn::test::write_file(env_, "DBNAME = '" + dbdir_ + "'\nTRACEDIR = '" + tmp_.path() + "'\n");
  in_child([] {
    EXPECT_EQ(rpdsql("OPEN DB", nullptr), RPDSQL_E_OPEN);
    EXPECT_EQ(lpdiag_db_is_open(), 0);
    // An ordinary statement that has to open the database first returns the code of the failed
    // opening, the same as the explicit OPEN DB.
    EXPECT_EQ(rpdsql("DELETE FROM T", nullptr), RPDSQL_E_OPEN);
  });
}

TEST_F(SqlTest, CxxFormIsTypedAndBoundsTextResults) {
  in_child([] {
    make_table();
    int32_t cn = 3;
    char name[11] = "";
    int16_t pr = 0;
    float f = 0;
    // in() and out() take the place of the two null-terminated groups. name is passed as an array,
    // so its size of 11 goes along with it.
    EXPECT_EQ(zyn::sql::exec("DECLARE C CURSOR FOR SELECT NAME, PR, F FROM T WHERE CN = ?", zyn::sql::in(cn),
                           zyn::sql::out(name, pr, f)),
              0);
    EXPECT_STREQ(name, "three");
    EXPECT_EQ(pr, 30);
    EXPECT_FLOAT_EQ(f, 3.5f);
    EXPECT_EQ(zyn::sql::exec("CLOSE C"), 0);
    // A buffer too small for the value is refused and not written past.
    char small[4] = {'x', 'x', 'x', 'x'};
    // 'three' needs 6 bytes with its terminator and small has 4. The result is refused as a whole
    // instead of being cut to fit.
    EXPECT_EQ(zyn::sql::exec("DECLARE C CURSOR FOR SELECT NAME FROM T WHERE CN = ?", zyn::sql::in(cn),
                           zyn::sql::out(small)),
              LPDBI_E_HOSTVAR_TYPE);
    // small holds no terminator, so the length is given explicitly for the comparison.
    EXPECT_EQ(std::string(small, 4), "xxxx");
    // The 0 shows that the cursor was open although its first row could not be delivered; it has
    // to be closed before C can be declared again.
    EXPECT_EQ(zyn::sql::exec("CLOSE C"), 0);
    // Pieces, text inputs of every kind, no parameters.
    const std::string pattern = "t*";
    int32_t count = 0;
    // The asterisk is the wildcard of LIKE here, so the pattern matches 'two' and 'three'. Neither
    // piece has a blank at the joint, yet they have to be read as separate words.
    int rc = zyn::sql::exec({"DECLARE L CURSOR FOR SELECT CN FROM T", "WHERE NAME LIKE ?"}, zyn::sql::in(pattern),
                          zyn::sql::out(cn));
    while (rc == 0) {
      ++count;
      rc = zyn::sql::exec("FETCH L", zyn::sql::out(cn));
    }
    EXPECT_EQ(rc, RPDSQL_NO_ROW);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(zyn::sql::exec("CLOSE L"), 0);
    EXPECT_EQ(zyn::sql::exec("DECLARE L CURSOR FOR SELECT CN FROM T ORDER BY CN", zyn::sql::in(), zyn::sql::out(cn)), 0);
    EXPECT_EQ(cn, 1);
    EXPECT_EQ(zyn::sql::exec("CLOSE L"), 0);
    // cn still holds the 1 read by the DECLARE just before, so this renames row 1 from 'one' to
    // 'drei'. A change to that SELECT would change the row updated here.
    EXPECT_EQ(zyn::sql::exec("UPDATE T SET NAME = ? WHERE CN = ?", zyn::sql::in("drei", cn)), 0);
    EXPECT_EQ(zyn::sql::exec("DECLARE C CURSOR FOR SELECT NAME FROM T WHERE CN = 1", zyn::sql::in(), zyn::sql::out(name)), 0);
    EXPECT_STREQ(name, "drei");
    EXPECT_EQ(zyn::sql::exec("CLOSE C"), 0);
  });
}

// What the C++ form accepts is decided at compile time.
template <class T>
constexpr bool bindable_out = requires(T &v) { zyn::sql::out_var(v); };
// The requires-expression only asks whether the call would compile; an unsupported type yields
// false instead of a compile error. That is what allows refusals to be asserted below.
template <class T>
constexpr bool bindable_in = requires(const T &v) { zyn::sql::in_var(v); };
static_assert(bindable_out<int32_t> && bindable_out<int16_t> && bindable_out<float> && bindable_out<char[21]>);
// char[21] is accepted and char * is not, because only the array type carries the length that
// limits the write. A const variable cannot receive a result at all.
static_assert(!bindable_out<long> && !bindable_out<double> && !bindable_out<char *> && !bindable_out<std::string> &&
              !bindable_out<const int32_t> && !bindable_out<uint32_t>);
// Inputs are only read, so text may also come from a pointer or a std::string, neither of which is
// accepted as a result.
static_assert(bindable_in<int32_t> && bindable_in<const char *> && bindable_in<std::string> && bindable_in<char[3]>);
static_assert(!bindable_in<long> && !bindable_in<double> && !bindable_in<bool> && !bindable_in<uint16_t>);

TEST_F(SqlTest, ListFormOfTheCall) {
  in_child([] {
    make_table();
    int32_t cn = 1;
    char name[11] = "";
    // The array holds the same sequence as the variadic call: pieces, null, inputs, null, results,
    // null. That makes 7 entries, and the count passed below includes the nulls.
    const void *items[] = {"DECLARE C CURSOR FOR SELECT NAME", "FROM T WHERE CN = ?", nullptr, lpdbi_int(&cn),
                           nullptr, lpdbi_char(name), nullptr};
    EXPECT_EQ(rpdsql_v(items, sizeof items / sizeof items[0]), 0);
    EXPECT_STREQ(name, "one");
    const void *close[] = {"CLOSE C", nullptr};
    EXPECT_EQ(rpdsql_v(close, 2), 0);
    // A list cut short reads as nulls: the result descriptor is missing.
    EXPECT_EQ(rpdsql_v(items, 5), LPDBI_E_MISSING_HOSTVAR);
  });
}

// ---- command numbers -----------------------------------------------------

void make_counter(int32_t first) {
  // LC holds a single row with the last number handed out. After make_counter(1) the first call of
  // rpddcn therefore gives 2.
  ASSERT_EQ(rpdsql("CREATE TABLE LC ( CN INTEGER NOT NULL)", nullptr), 0);
  ASSERT_EQ(rpdsql("INSERT INTO LC (CN) VALUES(?)", nullptr, lpdbi_int(&first), nullptr), 0);
}

TEST_F(SqlTest, CommandNumbersFollowTheCounter) {
  in_child([] {
    make_counter(1);
    int32_t a = 0, b = 0;
    EXPECT_EQ(rpddcn(&a), 0);
    EXPECT_EQ(rpddcn(&b), 0);
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 3);
    // Depth 0 shows that rpddcn has closed whatever bracket it opened for itself.
    EXPECT_EQ(sqlGetAutocommDepth(), 0);
    // Inside a caller's bracket the number is taken in the caller's
    // transaction.
    EXPECT_EQ(sqlSetAutocommOff(), 0);
    EXPECT_EQ(rpddcn(&a), 0);
    EXPECT_EQ(a, 4);
    // The depth is still the caller's 1, so the number taken inside the bracket did not end the
    // caller's transaction.
    EXPECT_EQ(sqlGetAutocommDepth(), 1);
    EXPECT_EQ(sqlSetAutocommOn(), 0);
  });
}

TEST_F(SqlTest, EmptyCounterEndsTheProcessWithExitCode99) {
  in_child([] {
    ASSERT_EQ(rpdsql("CREATE TABLE LC ( CN INTEGER NOT NULL)", nullptr), 0);
    ASSERT_EQ(rpdsql("DELETE FROM LC", nullptr), 0);  // the first statement makes its files
  });
  // spawn is used because the exit code itself is the result. If rpddcn came back, the process
  // would end with 0 and the check for 99 would fail.
  const pid_t pid = zyn::test::spawn([] {
    int32_t n = 0;
    (void)rpddcn(&n);
    return 0;
  });
  ASSERT_GT(pid, 0);
  EXPECT_EQ(zyn::test::wait_child(pid, 20000), 99);
  const std::string t = trace();
  EXPECT_NE(t.find("getLCelem select returns 24200000"), std::string::npos) << t;
  EXPECT_NE(t.find("wird forciert abgebrochen"), std::string::npos) << t;
}

TEST_F(SqlTest, CommandNumbersAreDistinctAndWithoutGapAcrossProcesses) {
  // The counter row exists before the first worker is spawned, so all of them draw from the same
  // one.
  in_child([] { make_counter(1); });
  constexpr int kProcs = 8;
  constexpr int kEach = 200;
  const std::string out_dir = tmp_.path();
  std::vector<pid_t> pids;
  for (int p = 0; p < kProcs; ++p) {
    // Each process writes a file of its own, so their output cannot mix.
    const std::string file = out_dir + "/numbers." + std::to_string(p);
    pids.push_back(zyn::test::spawn([file] {
      FILE *fp = std::fopen(file.c_str(), "w");
      // The exit codes tell the causes apart: 2 for a file that could not be opened, 3 for a
      // failed rpddcn.
      if (fp == nullptr) return 2;
      for (int i = 0; i < kEach; ++i) {
        int32_t n = 0;
        if (rpddcn(&n) != 0) return 3;
        std::fprintf(fp, "%d\n", n);
      }
      // Closing the file writes out the numbers still buffered, before the process ends.
      std::fclose(fp);
      return 0;
    }));
    ASSERT_GT(pids.back(), 0);
  }
  // The files are read only after every worker has ended with 0, so they are complete by then.
  for (pid_t pid : pids) EXPECT_EQ(zyn::test::wait_child(pid, 120000), 0);
  std::vector<int32_t> all;
  for (int p = 0; p < kProcs; ++p) {
    FILE *fp = std::fopen((out_dir + "/numbers." + std::to_string(p)).c_str(), "r");
    ASSERT_NE(fp, nullptr);
    int n;
    while (std::fscanf(fp, "%d", &n) == 1) all.push_back(n);
    std::fclose(fp);
  }
  ASSERT_EQ(all.size(), static_cast<size_t>(kProcs * kEach));
  std::sort(all.begin(), all.end());
  // 8 processes with 200 numbers each give 1600 values, which after sorting must run from 2 to
  // 1601. A number handed out twice makes an entry too small for its index, and a skipped one
  // makes it too large.
  for (size_t i = 0; i < all.size(); ++i) ASSERT_EQ(all[i], static_cast<int32_t>(i) + 2) << "at " << i;
  // The counter holds the last number handed out.
  in_child([] {
    int32_t n = 0;
    EXPECT_EQ(rpddcn(&n), 0);
    // The last number was 1601, so the next call must give 1602, that is 8 * 200 + 2.
    EXPECT_EQ(n, kProcs * kEach + 2);
  });
}

}  // namespace
