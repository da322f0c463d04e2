// The command dialog's field logic on value streams, each case in a child
// (the environment loads once per process): the dialog key, the current
// field, the values the rules rewrite and the message line.
#include "console/zyndia/lpbsfl.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <map>
#include <string>
#include <vector>

#include "console/lpbmsg.h"
#include "console/zyndia/libaut.h"
#include "core/base/lpstr.h"
#include "core/cmd/zyncmd.h"
#include "tests/console/zyndia/stream.h"
#include "tests/support/case_name.h"
#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/installation.h"

namespace {

using zyn::test::NamedCase;
using Values = std::map<int, std::string>;

// In these codes F1 is 315 and each further function key adds one, so F8 is 315 + 7 = 322.
constexpr int16_t kReturn = 13, kEsc = 27, kF1 = 315, kF2 = 316, kF3 = 317, kF4 = 318, kF5 = 319, kF8 = 322,
                  kF9 = 323;
// kSidl, kDsnl and kDrnl are never pressed in these tests. They are expected only in aut_key,
// where they ask the dialog for the station list or one of the file lists.
constexpr int16_t kPgDn = 337, kSidl = 769, kDsnl = 770, kDrnl = 771;

// Message texts of the catalogue (their beginnings).
constexpr char kInvAction[] = "This key does nothing here";
constexpr char kNoValue[] = "This field needs a value";
constexpr char kBadChoice[] = "This letter is no choice";
constexpr char kNoSelect[] = "No line was chosen";
// The user's name and a full stop follow this beginning. TheOwnUserRuleFillsInThenPasses compares
// the whole text.
constexpr char kInsuffPriv[] = "Without privilege A or O you act only as user ";
constexpr char kNotExist[] = "File ";

// The table cases set this from their priv column. The single tests leave it at 'U', and the
// own-user rule test needs that, because privilege A or O may act for others.
char g_priv = 'U';
// Writes the letter and its terminator, so the caller's buffer needs at least two bytes.
int priv_source(char* priv) {
  priv[0] = g_priv;
  priv[1] = '\0';
  return 0;
}

// Returns a copy of the name as a string, so no caller holds on to the pointer lp_nt_user gave.
std::string user() {
  char* name = nullptr;
  (void)lp_nt_user(&name);
  return name;
}

using zyn::test::Stream;

class FieldLogic : public zyn::test::EnvTest {
 protected:
  void SetUp() override {
    EnvTest::SetUp();
    // The file must be written before child() starts, because the process under test loads its
    // environment only once. LANGUAGE 'E' goes with the English message beginnings above.
    write_env("SYSTEM = '" + std::string(ZYN_SOURCE_DIR) + "/data/msg'\nLANGUAGE = 'E'\n");
  }
  // Runs body in a child with the dialog's start values.
  static void child(const std::function<void()>& body) {
    zyn::test::in_child([&] {
      zyncmd_set_language("E");
      dia_set_priv_source(priv_source);
      aut_fatal = 0;
      // Starting from 0 is what lets a dialog_key of 0 in the table mean that lpbsfl left the key
      // alone.
      aut_key = 0;
      body();
    });
  }
};

// One call of lpbsfl: the stream and arguments before it, and what must hold afterwards. Values
// are keyed by their position in the stream, counted from 1.
struct Case {
  const char* name;
  const char* mask;
  int n;  // values of the stream, the last one the message line
  Values in;
  int16_t key;
  // Passed by address, so this is only the starting field; field_after holds where the rules leave
  // it.
  int16_t field;
  char priv;
  // The table uses 0 when the input ends and 99 when the dialog stays on the mask. A 99 does not
  // imply an untouched key: the CJSS case with an empty VDSN expects 99 together with kReturn.
  int rc;
  int16_t dialog_key;  // 0: left as it was (0)
  int16_t field_after;
  // Only the positions listed are compared, so an empty map checks no value.
  Values out;           // values after the call ("<user>" the operator's name)
  // An empty string demands an empty message line; it does not skip the check.
  const char* message;  // beginning of the message line, "" for none
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class FieldLogicCase : public FieldLogic, public ::testing::WithParamInterface<Case> {};

// The row is const and shared, so the test works on copies of its values and field. It replaces
// "<user>" inside the child, makes the single call, then compares return code, key, field, values
// and message line.
TEST_P(FieldLogicCase, GivesTheDialogKeyFieldsAndMessage) {
  const Case& c = GetParam();
  child([&] {
    g_priv = c.priv;
    Values in = c.in;
    for (auto& [i, v] : in)
      if (v == "<user>") v = user();
    Stream s(c.n, in);
    int16_t field = c.field;
    EXPECT_EQ(lpbsfl(c.key, c.mask, s.vs, &field), c.rc);
    EXPECT_EQ(aut_key, c.dialog_key);
    EXPECT_EQ(field, c.field_after);
    for (const auto& [i, v] : c.out) EXPECT_EQ(s.get(i), v == "<user>" ? user() : v) << "value " << i;
    const std::string msg = s.get(c.n);
    if (c.message[0] == '\0') {
      EXPECT_EQ(msg, "");
    } else {
      // rfind with position 0 can match only at the very start, so a result of 0 means the message
      // begins with the expected text, and anything else fails.
      EXPECT_EQ(msg.rfind(c.message, 0), 0u) << msg;
    }
  });
}

// Must stay above kCases, whose rows copy this string while they are initialised; objects within
// one source file are initialised in order of definition.
const std::string kMissing = "/nonexistent/zyndia/file.dat";

// The DDT1 and DDTR streams have 4 header values, three rows of 6 and the message line: 4 + 3 * 6
// + 1 = 23. Row letters therefore stand at 5, 11 and 17, which is why F1 on field 17 moves to
// field 5. A refused letter in a list stays as typed ("x" in SIDL), whereas SND and DDT0 turn
// theirs into upper case before refusing it.
const Case kCases[] = {
    {"escape gives F3 without any check", "SND", 12, {{11, "q"}}, kEsc, 3, 'U', 0, kF3, 3, {{11, "q"}}, ""},
    {"escape in an unknown mask", "NOSUCH", 2, {}, kEsc, 1, 'U', 0, kF3, 1, {}, ""},
    {"F1 on field 17 of DDT1 asks for field 5", "DDT1", 23, {}, kF1, 17, 'U', 0, kF1, 5, {}, ""},
    {"F1 in a header field of DDT1 keeps it", "DDT1", 23, {}, kF1, 3, 'U', 0, kF1, 3, {}, ""},
    {"F1 outside the list masks keeps the field", "SND", 12, {}, kF1, 9, 'U', 0, kF1, 9, {}, ""},
    {"SIDL: X gives BAD_CHOICE on its row", "SIDL", 10, {{1, "s"}, {2, "A"}, {4, "x"}, {5, "B"}}, kReturn, 1, 'U', 99,
     0, 4, {{1, "s"}, {4, "x"}}, kBadChoice},
    {"SIDL: a letter chooses its row", "SIDL", 10, {{4, "s"}, {5, "PARTNER"}}, kReturn, 1, 'U', 0, 'S', 1,
     {{4, ""}, {5, "PARTNER"}}, ""},
    {"SIDL: no row stays with NO_SELECT", "SIDL", 10, {{2, "A"}}, kReturn, 7, 'U', 99, 0, 1, {}, kNoSelect},
    {"DDT1: a letter before an empty row is dropped, F5 with NO_SELECT", "DDT1", 23, {{5, "s"}, {12, "F2"}},
     kReturn, 8, 'U', 0, kF5, 5, {{5, ""}}, kNoSelect},
    {"DDT1: C is a letter of the list", "DDT1", 23, {{11, "c"}, {12, "F2"}}, kF5, 1, 'U', 0, 'C', 1, {{11, ""}}, ""},
    {"DDTR: C is no letter of the list", "DDTR", 23, {{11, "c"}, {12, "F2"}}, kReturn, 1, 'U', 99, 0, 11,
     {{11, "c"}}, kBadChoice},
    {"DDTR: F2 is refused", "DDTR", 23, {}, kF2, 1, 'U', 99, 0, 1, {}, kInvAction},
    {"SNDDL: no row gives RETURN", "SNDDL", 16, {}, kReturn, 1, 'U', 0, kReturn, 2, {}, kNoSelect},
    {"REL: page down pages", "REL", 11, {}, kPgDn, 1, 'U', 0, kPgDn, 1, {}, ""},
    {"USRL: F8 pages down", "USRL", 13, {}, kF8, 1, 'U', 0, kPgDn, 1, {}, ""},
    {"SND: the station upper case, a missing file keeps field 3", "SND", 12,
     {{1, "partner1"}, {3, kMissing}, {9, "new.name"}, {11, "y"}}, kReturn, 11, 'U', 99, 0, 3,
     {{1, "PARTNER1"}, {3, kMissing}, {9, "new.name"}, {11, "Y"}}, kNotExist},
    {"SND: no station asks for the station list", "SND", 12, {{3, "x"}}, kReturn, 3, 'U', 0, kSidl, 3, {}, ""},
    {"SND: an empty file field needs a value", "SND", 12, {{1, "P"}, {11, "N"}}, kReturn, 1, 'U', 99, 0, 3, {},
     kNoValue},
    {"SND: ADDPARM other than Y or N", "SND", 12, {{1, "P"}, {11, "x"}}, kReturn, 1, 'U', 99, 0, 11, {{11, "X"}},
     kInvAction},
    {"SND: F4 on field 1 asks for the station list", "SND", 12, {}, kF4, 1, 'U', 0, kSidl, 1, {}, ""},
    {"SND: F4 elsewhere is refused", "SND", 12, {}, kF4, 2, 'U', 99, 0, 2, {}, kInvAction},
    {"DDT0: S with an empty file field gives DSNL", "DDT0", 7, {{1, "s"}, {2, "p1"}, {4, "<user>"}}, kReturn, 1,
     'U', 0, kDsnl, 1, {{1, "S"}, {2, "P1"}}, ""},
    {"DDT0: R with an empty file field gives DRNL", "DDT0", 7, {{1, "r"}, {2, "p1"}}, kReturn, 1, 'A', 0, kDrnl, 1,
     {{1, "R"}}, ""},
    {"DDT0: a file gives the direction", "DDT0", 7, {{1, "S"}, {2, "P1"}, {5, "F*"}}, kReturn, 1, 'O', 0, 'S', 1,
     {}, ""},
    {"DDT0: another direction is refused", "DDT0", 7, {{1, "x"}}, kReturn, 4, 'U', 99, 0, 1, {{1, "X"}}, kInvAction},
    {"DDT0: F4 on field 5 lists received files", "DDT0", 7, {{1, "R"}}, kF4, 5, 'U', 0, kDrnl, 5, {}, ""},
    {"RE: an empty user is filled in with INSUFF_PRIV", "RE", 6, {{1, "p"}}, kReturn, 1, 'U', 99, 0, 4,
     {{1, "P"}, {4, "<user>"}}, kInsuffPriv},
    {"RE: another user needs privilege A or O", "RE", 6, {{1, "P"}, {4, "someone"}}, kReturn, 1, 'U', 99, 0, 4,
     {{4, "someone"}}, kInsuffPriv},
    {"RE: privilege O acts for another user", "RE", 6, {{1, "P"}, {4, "someone"}}, kReturn, 1, 'O', 0, kReturn, 1,
     {}, ""},
    {"DELSR: a pattern asks for the file list", "DELSR", 5, {{1, "p"}, {3, "PAY*"}}, kReturn, 1, 'U', 0, kDsnl, 1,
     {{1, "P"}}, ""},
    {"CJSS: an empty VDSN needs a value", "CJSS", 8, {{1, "P"}, {2, "<user>"}}, kReturn, 1, 'U', 99, kReturn, 3, {},
     kNoValue},
    {"UJSS: field 5 set returns", "UJSS", 7, {{5, "/bin/true"}}, kReturn, 1, 'U', 0, kReturn, 1, {}, ""},
    {"INI: 6 needs privilege A", "INI", 3, {{1, "6"}}, kReturn, 1, 'U', 99, 0, 1, {}, kInsuffPriv},
    {"INI: 6 with privilege A", "INI", 3, {{1, "6"}}, kReturn, 1, 'A', 0, '6', 1, {}, ""},
    {"INI: i gives I", "INI", 3, {{1, "i"}}, kReturn, 1, 'U', 0, 'I', 1, {}, ""},
    {"INI: another character is refused", "INI", 3, {{1, "9"}}, kReturn, 2, 'U', 99, 0, 1, {}, kInvAction},
    {"INFO: a digit 1 to 4", "INFO", 3, {{1, "4"}}, kReturn, 1, 'U', 0, '4', 1, {}, ""},
    {"RE1 takes no key", "RE1", 4, {}, kReturn, 1, 'U', 99, 0, 1, {}, kInvAction},
    {"SNDAP refuses F9", "SNDAP", 4, {}, kF9, 1, 'U', 99, 0, 1, {}, kInvAction},
    {"an unknown mask refuses the key", "NOSUCH", 2, {}, kReturn, 1, 'U', 99, 0, 1, {}, kInvAction},
};
// ValuesIn takes the whole array, so a new row in kCases runs without further registration.
INSTANTIATE_TEST_SUITE_P(Masks, FieldLogicCase, ::testing::ValuesIn(kCases), NamedCase());

// The stream itself carries the remaining choices from call to call: each RETURN takes the first
// marked row and clears its letter, so the next call finds the following one.
TEST_F(FieldLogic, TwoMarkedRowsOfDdt1AreTakenOnePerReturn) {
  child([] {
    // Row 2 has data only in its third value, 13, and still counts as filled. Row 3 has a letter
    // at 17 and no data at all.
    Stream s(23, {{5, "s"}, {6, "FILE1"}, {11, "d"}, {13, "PARTNER"}, {17, "h"}});
    int16_t field = 5;
    ASSERT_EQ(lpbsfl(kReturn, "DDT1", s.vs, &field), 0);
    EXPECT_EQ(aut_key, 'S');
    EXPECT_EQ(dia_selected_row, 1);
    EXPECT_EQ(s.get(5), "");
    EXPECT_EQ(s.get(11), "d") << "the second row keeps its letter";
    EXPECT_EQ(s.get(17), "") << "the letter of a row without data is dropped";
    ASSERT_EQ(lpbsfl(kReturn, "DDT1", s.vs, &field), 0);
    EXPECT_EQ(aut_key, 'D');
    EXPECT_EQ(dia_selected_row, 2);
    EXPECT_EQ(s.get(11), "");
    // No letter is left by now, so RETURN turns into F5 with the message that nothing was chosen.
    ASSERT_EQ(lpbsfl(kReturn, "DDT1", s.vs, &field), 0);
    EXPECT_EQ(aut_key, kF5);
    EXPECT_EQ(s.get(23).rfind(kNoSelect, 0), 0u);
  });
}

// All letters are checked before one is taken: the valid "s" in row 1 survives because "z" in row
// 2 is refused, and the field moves from 1 to 11.
TEST_F(FieldLogic, AWrongLetterChangesNoRow) {
  child([] {
    Stream s(23, {{5, "s"}, {6, "FILE1"}, {11, "z"}, {12, "FILE2"}});
    int16_t field = 1;
    EXPECT_EQ(lpbsfl(kReturn, "DDT1", s.vs, &field), 99);
    EXPECT_EQ(field, 11);
    EXPECT_EQ(s.get(5), "s");
  });
}

TEST_F(FieldLogic, TheOwnUserRuleFillsInThenPasses) {
  child([] {
    Stream s(6, {{1, "P"}});
    int16_t field = 1;
    EXPECT_EQ(lpbsfl(kReturn, "RE", s.vs, &field), 99);
    EXPECT_EQ(s.get(4), user());
    EXPECT_EQ(s.get(6), kInsuffPriv + user() + ".");
    // The refused call moved the field to the user field, 4, so it is set back before the same
    // stream is sent again.
    field = 1;
    EXPECT_EQ(lpbsfl(kReturn, "RE", s.vs, &field), 0);
    EXPECT_EQ(aut_key, kReturn);
  });
}

TEST_F(FieldLogic, AnExistingFileBecomesItsFullPathAndDsnnewUpperCase) {
  const std::string file = tmp_.file("payroll.dat");
  // Written before the child starts, so that the file exists when lpbsfl looks for it.
  zyn::test::write_file(file, "data");
  child([&] {
    Stream s(12, {{1, "p"}, {3, file}, {9, "pay.new"}, {11, "n"}});
    int16_t field = 1;
    EXPECT_EQ(lpbsfl(kReturn, "SND", s.vs, &field), 0);
    // With the station and file accepted, the ADDPARM letter becomes the dialog key, in upper
    // case.
    EXPECT_EQ(aut_key, 'N');
    EXPECT_EQ(s.get(3), file);
    EXPECT_EQ(s.get(9), "PAY.NEW");
  });
}

// The table compares only "File "; this checks the whole sentence with the path in it.
TEST_F(FieldLogic, AMissingFileIsNamedInFull) {
  child([] {
    Stream s(12, {{1, "p"}, {3, kMissing}, {11, "n"}});
    int16_t field = 1;
    EXPECT_EQ(lpbsfl(kReturn, "SND", s.vs, &field), 99);
    EXPECT_EQ(s.get(12), "File " + kMissing + " does not exist.");
  });
}

TEST_F(FieldLogic, TheFatalFlagEndsTheInputWithoutAKey) {
  child([] {
    Stream s(12, {{1, "p"}});
    // Must come after child() has zeroed the flag. The 42 is a marker that would be lost if lpbsfl
    // set a key, and the lower case "p" shows that the SND rules did not run.
    aut_fatal = 1;
    aut_key = 42;
    int16_t field = 1;
    EXPECT_EQ(lpbsfl(kReturn, "SND", s.vs, &field), 0);
    EXPECT_EQ(aut_key, 42);
    EXPECT_EQ(s.get(1), "p");
  });
}

TEST_F(FieldLogic, AStreamThatFailsNamesTheCallInTheMessageBuffer) {
  child([] {
    // SND reads value 11, but this stream ends at 4, so the read fails. The mask's message line,
    // 12, is out of reach too, and the text is looked for in the message buffer.
    Stream s(4, {{1, "p"}});
    int16_t field = 1;
    EXPECT_EQ(lpbsfl(kReturn, "SND", s.vs, &field), 99);
    // The text quotes the failing call literally, so rewording that call in lpbsfl means changing
    // this string as well.
    EXPECT_STREQ(lpbmsg_buffer()->text, "S: error in lpbgvs(ADDR(i_error), p_stream, (11), Ms_buffer) == RC_OK");
  });
}

TEST_F(FieldLogic, AnUnknownMaskIsNamedOnStandardOutput) {
  int code = -1;
  // Runs through output_of instead of child(), since the text on standard output is needed; the
  // lambda's result comes back in code, which starts at -1 so that it cannot pass for 99 by
  // accident.
  const std::string out = zyn::test::output_of(
      [] {
        zyncmd_set_language("E");
        Stream s(2);
        int16_t field = 1;
        return lpbsfl(kReturn, "NOSUCH", s.vs, &field);
      },
      &code);
  EXPECT_EQ(code, 99);
  EXPECT_EQ(out, "lpbsfl: Unknown Mask 'NOSUCH' \n");
}

}  // namespace
