// Password literals of SQL statements as the traces show them.
#include "core/db/sqlmask.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks how password literals are masked before a statement reaches a trace. A table of
// statements runs through sqlmask::traced, one test per row, and the result must match the
// expected text exactly, so a change outside the literal fails as well. Separate tests cover a
// null statement and is_password_literal, which judges a single piece of a statement.
struct TraceCase {
  // Becomes the last part of the test's name, so it must be unique in the table and hold only
  // letters, digits and underscores.
  const char *name;
  const char *in;
  const char *out;
};

class Traced : public ::testing::TestWithParam<TraceCase> {};

TEST_P(Traced, PasswordsAreHidden) { EXPECT_EQ(sqlmask::traced(GetParam().in), GetParam().out); }

// OPEN_DB rows are split at blanks, tabs or line ends and rejoined with single blanks; what
// follows the third word becomes one ***, so "p w" leaves no trace of its second half. In SQL the
// spacing stays, and a literal is masked by the column it is set to or compared with: in 'a' + 'b'
// = PSWTO both operands go, while 'u' after AND stays. An unclosed literal is masked to the end,
// with no quote added.
INSTANTIATE_TEST_SUITE_P(
    Statements, Traced,
    ::testing::Values(
        TraceCase{"OpenDb", "OPEN_DB d u pw", "OPEN_DB d u ***"},
        TraceCase{"OpenDbLowerCaseAndBlanks", "  open_db   d u  p w", "open_db d u ***"},
        TraceCase{"OpenDbWithoutPassword", "OPEN_DB d u", "OPEN_DB d u"},
        TraceCase{"OpenDbWithTabs", "OPEN_DB\td\tu\tpw", "OPEN_DB d u ***"},
        TraceCase{"OpenDbWithATabInTheLastWord", "OPEN_DB d u\tpw", "OPEN_DB d u ***"},
        TraceCase{"OpenDbWithLineEnds", "OPEN_DB\nd\nu\npw", "OPEN_DB d u ***"},
        TraceCase{"NotOpenDb", "OPEN_DBX a b c", "OPEN_DBX a b c"},
        TraceCase{"NoPasswordColumn", "DELETE FROM T WHERE NAME = 'x'", "DELETE FROM T WHERE NAME = 'x'"},
        TraceCase{"InsertValues", "INSERT INTO BT (UID, PASSWORD) VALUES ('u', 'pw')",
                  "INSERT INTO BT (UID, PASSWORD) VALUES ('u', '***')"},
        TraceCase{"UpdateSet", "UPDATE OP SET PSWFROM = 'a', SENDBLOCKS = 5, PSWTO='b' WHERE SID = 'S'",
                  "UPDATE OP SET PSWFROM = '***', SENDBLOCKS = 5, PSWTO='***' WHERE SID = 'S'"},
        TraceCase{"Comparison", "DECLARE C CURSOR FOR SELECT SID FROM AC WHERE NETPSW = 'n' AND SID = 's'",
                  "DECLARE C CURSOR FOR SELECT SID FROM AC WHERE NETPSW = '***' AND SID = 's'"},
        TraceCase{"ComparisonTheOtherWayAndQualified", "DELETE FROM LU WHERE 'p' = ZYN.LU.PASSWORD",
                  "DELETE FROM LU WHERE '***' = ZYN.LU.PASSWORD"},
        TraceCase{"Like", "DELETE FROM BT WHERE PASSWORD LIKE 'p%'", "DELETE FROM BT WHERE PASSWORD LIKE '***'"},
        TraceCase{"ParenthesesAndArithmetic", "DELETE FROM BT WHERE (PASSWORD = ('p')) OR 'a' + 'b' = PSWTO AND UID = 'u'",
                  "DELETE FROM BT WHERE (PASSWORD = ('***')) OR '***' + '***' = PSWTO AND UID = 'u'"},
        TraceCase{"NotBeforeTheComparison", "DELETE FROM BT WHERE NOT PASSWORD = 'p' AND NAMEUSR = 'n'",
                  "DELETE FROM BT WHERE NOT PASSWORD = '***' AND NAMEUSR = 'n'"},
        TraceCase{"DoubledQuoteInside", "UPDATE BT SET PASSWORD = 'it''s'", "UPDATE BT SET PASSWORD = '***'"},
        TraceCase{"ParametersStay", "UPDATE BT SET PASSWORD = ? WHERE UID = ?", "UPDATE BT SET PASSWORD = ? WHERE UID = ?"},
        TraceCase{"UnmatchedQuote", "UPDATE BT SET NAMEUSR = 'x', PASSWORD = 'open", "UPDATE BT SET NAMEUSR = 'x', PASSWORD = '***"},
        TraceCase{"Empty", "", ""}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Traced, NullGivesEmpty) { EXPECT_EQ(sqlmask::traced(nullptr), ""); }

TEST(PasswordLiteral, OnlyLiteralsOfPasswordColumns) {
  EXPECT_TRUE(sqlmask::is_password_literal("UPDATE BT SET PASSWORD = 'pw'", "'pw'"));
  EXPECT_FALSE(sqlmask::is_password_literal("UPDATE BT SET NAMEUSR = 'pw'", "'pw'"));
  // The piece belongs to a password column but is the column's name, not a quoted literal.
  EXPECT_FALSE(sqlmask::is_password_literal("UPDATE BT SET PASSWORD = 'pw'", "PASSWORD"));
  // The quote never closes, so the column NAMEUSR does not decide here as it does for the closed
  // 'pw' above.
  EXPECT_TRUE(sqlmask::is_password_literal("UPDATE BT SET NAMEUSR = 'open", "'open"));  // may hold one
  EXPECT_FALSE(sqlmask::is_password_literal(nullptr, "'x'"));
}

}  // namespace
