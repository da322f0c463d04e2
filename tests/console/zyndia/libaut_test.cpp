// The state-table loader and the automaton, each run in a child (the
// environment loads once per process): tables written into SYSTEM, the rows
// as loaded, the messages, and the steps that a recording action set sees.
#include "console/zyndia/libaut.h"

#include <signal.h>

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/zyndia/diasig.h"
#include "tests/support/case_name.h"
#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/installation.h"

namespace {

using zyn::test::NamedCase;
using zyn::test::write_file;

// What a child left behind: its return code, which stays -1 until output_of stores one, and the
// text it printed.
struct Result {
  int rc = -1;
  std::string out;
};

// Each load or run writes a fresh table and works in a child process, so bound actions, flags, key
// and signal handlers set there do not carry over into the next run. The actions are static
// because aut_bind takes plain functions.
class AutTest : public zyn::test::EnvTest {
 protected:
  void SetUp() override {
    EnvTest::SetUp();
    // SYSTEM names the temporary directory, which is where autload looks for the rdbtab.dat that
    // load and run write.
    write_env("SYSTEM = '" + tmp_.path() + "'\n");
  }

  // Loads table in a child: the result of autload, then the messages and
  // one "row" line per row loaded.
  Result load(const std::string& table) {
    write_file(tmp_.file("rdbtab.dat"), table);
    Result r;
    r.out = zyn::test::output_of(
        [] {
          // The rows are listed even when autload fails. The refusal tests compare the whole
          // output with the message alone, so they also require that a failed load leaves
          // aut_rows() at 0.
          const int rc = autload();
          for (int16_t i = 0; i < aut_rows(); ++i) {
            const AUTROW* w = aut_row(i);
            std::printf("row %s|%d|%d|%d|%s|%s|%s\n", w->state, w->fatal, w->error, w->key, w->action, w->parameter,
                        w->next);
          }
          std::fflush(stdout);
          return rc;
        },
        &r.rc);
    return r;
  }

  // Runs the automaton over table in a child with the recording actions.
  Result run(const std::string& table) {
    write_file(tmp_.file("rdbtab.dat"), table);
    Result r;
    r.out = zyn::test::output_of(
        [] {
          (void)aut_bind("REC", record);
          (void)aut_bind("FAIL", fail);
          (void)aut_bind("KEY", key);
          (void)aut_bind("ERR", err);
          (void)aut_bind("RESET", reset);
          (void)aut_bind("GOTO", go_to);
          (void)aut_bind("CTRLC", ctrl_c);
          // The handler must be in place before autrun, because CTRLC raises real signals whose
          // default action would end the child. The code 3 tells a failed setup from a result of
          // autrun.
          if (dia_catch_sigint() != 0) return 3;
          const int rc = autrun();
          // The closing line shows the state in which the dialog ended and the flags left over,
          // which the step lines cannot show because they are printed during an action.
          std::printf("end %s %d %d ctrl-c %d\n", aut_state(), static_cast<int>(aut_fatal), aut_error, dia_ctrl_c());
          std::fflush(stdout);
          return rc;
        },
        &r.rc);
    return r;
  }

  // The actions: REC prints the step; FAIL fails; KEY(k) sets the dialog
  // key to k's code; ERR sets the error flag; RESET clears the fatal flag;
  // GOTO(s) names the next state for this step.
  static int record(const AUTROW* row) {
    // The other actions change their flag or key first and call this last, so a step line shows
    // the values after the action's own change, but before autrun has acted on its return code.
    std::printf("step %s row %d flags %d %d key %d parm %s\n", aut_state(), aut_index(), static_cast<int>(aut_fatal),
                aut_error, aut_key, row->parameter);
    return 0;
  }
  // The comma expression prints the step and then returns 1. The fatal flag is set only after that
  // return, so the step line of a failing action still shows flags 0 0.
  static int fail(const AUTROW* row) { return record(row), 1; }
  static int key(const AUTROW* row) {
    aut_key = static_cast<int16_t>(std::atoi(row->parameter));
    return record(row);
  }
  // Returns success, so that only the error flag, not the fatal flag, steers the choice of the
  // next row.
  static int err(const AUTROW* row) {
    aut_error = 1;
    return record(row);
  }
  static int reset(const AUTROW* row) {
    aut_fatal = 0;
    return record(row);
  }
  // CTRLC: SIGINT (or SIGTERM with the parameter T) arrives during the
  // action, which itself succeeds.
  static int ctrl_c(const AUTROW* row) {
    (void)::raise(row->parameter[0] == 'T' ? SIGTERM : SIGINT);
    // raise returns only after the handler has run, so this step line already shows the fatal flag
    // as 1.
    return record(row);
  }
  static int go_to(const AUTROW* row) {
    aut_set_step_next(row->parameter);
    return record(row);
  }
};

// Builds n rows that each lead to the next state, with two comment lines before rows 1, 101, 201
// and so on. For 384 rows the file has 392 lines, so a loader that counted comments against the
// maximum would refuse it.
std::string rows_of(int n) {
  std::string t;
  for (int i = 1; i <= n; ++i) {
    if (i % 100 == 1) t += "* a comment line does not count\n+ nor does this one\n";
    t += "S" + std::to_string(i) + " 0 0 RETURN NOOP S" + std::to_string(i + 1) + "\n";
  }
  return t;
}

TEST_F(AutTest, ExactlyTheMaximumOfRowsLoadsAndOneMoreIsRefused) {
  Result r = load(rows_of(384));
  EXPECT_EQ(r.rc, 0) << r.out;
  EXPECT_NE(r.out.find("row S384|0|0|13|NOOP||S385\n"), std::string::npos) << r.out;
  r = load(rows_of(385));
  EXPECT_EQ(r.rc, 99);
  EXPECT_EQ(r.out, "S: too many table-entries. Max = 384 ; see 'libaut.h'\n");
}

// States and next states keep 19 characters, actions 6 and parameters 10. Longer words are cut
// without an error, so LPBMDIX loads as LPBMDI. The blank line and the line with only a comment
// give no row.
TEST_F(AutTest, LinesAreUpperCasedCutAtTheCommentAndStoredInTheirWidths) {
  const Result r = load(
      "init 0 0 return rpbexe(send/c) snd_open ; the send mask\n"
      "INIT 0 0 RETURN RPBEXE(SEND/C) SND_OPEN\n"
      "A_VERY_LONG_STATE_NAME_OF_MORE 1 1 - LPBMDIX(ABCDEFGHIJKLM) NEXT_STATE_NAME_THAT_IS_LONG\n"
      "\t   \n"
      "   ; only a comment\n"
      "X 0 0 y noop -\n");
  EXPECT_EQ(r.rc, 0) << r.out;
  EXPECT_EQ(r.out,
            "row INIT|0|0|13|RPBEXE|SEND/C|SND_OPEN\n"
            "row INIT|0|0|13|RPBEXE|SEND/C|SND_OPEN\n"
            "row A_VERY_LONG_STATE_N|1|1|512|LPBMDI|ABCDEFGHIJ|NEXT_STATE_NAME_THA\n"
            "row X|0|0|89|NOOP||-\n");
}

TEST_F(AutTest, KeyNamesGiveTheirCodes) {
  const Result r = load(
      "A 0 0 F1 N -\nA 0 0 F10 N -\nA 0 0 ESC N -\nA 0 0 F3 N -\nA 0 0 PAGE_UP N -\nA 0 0 PAGE_DOWN N -\n"
      "A 0 0 SIDL N -\nA 0 0 DSNL N -\nA 0 0 DRNL N -\nA 0 0 - N -\nA 0 0 1 N -\n");
  ASSERT_EQ(r.rc, 0) << r.out;
  std::string keys;
  // Each hit is the pair of flag columns of one row. The key column starts five characters later
  // and runs to the next bar.
  for (size_t p = 0; (p = r.out.find("|0|0|", p)) != std::string::npos; p += 5)
    keys += r.out.substr(p + 5, r.out.find('|', p + 5) - p - 5) + " ";
  // F1 to F10 run from 315 to 324, ESC shares 317 with F3, and the dash for any key is 512. A
  // single character gives its own code, so the word 1 becomes 49.
  EXPECT_EQ(keys, "315 324 317 317 329 337 769 770 771 512 49 ");
}

struct LoadError {
  const char* name;
  const char* table;
  const char* says;
};

// One bad table per case. The message is compared in full, including its line breaks and tabs.
class AutLoadError : public AutTest, public ::testing::WithParamInterface<LoadError> {};

TEST_P(AutLoadError, IsRefusedWithItsMessage) {
  const Result r = load(GetParam().table);
  EXPECT_EQ(r.rc, 99);
  EXPECT_EQ(r.out, GetParam().says);
}


// The messages differ in spelling and layout from check to check, and the cases fix them to the
// letter. A line with too few words is quoted whole, a bad parameter list only by its action word.
// An empty piece counts as a syntax error before the parameters are counted, so N(,X) is not
// reported as having too many.
const LoadError kLoadErrors[] = {
    {"unknown key", "A 0 0 XYZ N -\n", "S: key XYZ not found \n"},
    {"key word of two characters", "A 0 0 ab N -\n", "S: key AB not found \n"},
    {"fewer than six words", "A 0 0 - N\n", "S: Syntaxerror in line 1\n\"A 0 0 - N\"\n"},
    {"lone open parenthesis", "A 0 0 - N(X -\n", "S: Syntaxerror in line 1\n\"N(X\"\n"},
    {"lone close parenthesis", "A 0 0 - NX) -\n", "S: Syntaxerror in line 1\n\"NX)\"\n"},
    {"reversed parentheses", "A 0 0 - N)X( -\n", "S: Syntaxerror in line 1\n\"N)X(\"\n"},
    {"empty parentheses", "A 0 0 - N() -\n", "S: Syntax error in line 1\n\t\t\"N()\"\n"},
    {"empty piece before a comma", "A 0 0 - N(,X) -\n", "S: Syntaxerror in line 1\n\"N(,X)\"\n"},
    {"empty last piece", "A 0 0 - N(X,) -\n", "S: Syntax error in line 1\n\t\t\"N(X,)\"\n"},
    {"two parameters", "A 0 0 - N(X,Y) -\n", "S: too many parameters in line 1 \"N(X,Y)\" \nMax = 1\n"},
    {"three parameters", "A 0 0 - N(X,Y,Z) -\n", "S: too many parameters in line 1 \"N(X,Y,Z)\" \nMAX = 1\n"},
    // The row number counts loaded rows: comment and blank lines before the
    // third row do not shift it.
    {"third row after comments", "* head\nA 0 0 - N -\n\n+ more\nB 0 0 - N -\n* again\nC 0 0 - N( -\n",
     "S: Syntaxerror in line 3\n\"N(\"\n"},
};
INSTANTIATE_TEST_SUITE_P(Tables, AutLoadError, ::testing::ValuesIn(kLoadErrors), NamedCase());

TEST_F(AutTest, AMissingFileIsNamed) {
  Result r;
  // Calls autload directly, since load would first write the file that has to be absent here.
  r.out = zyn::test::output_of([] { return autload(); }, &r.rc);
  EXPECT_EQ(r.rc, 99);
  EXPECT_EQ(r.out, "S: file " + tmp_.file("rdbtab.dat") + " not found \n");
}

// The good first row is not run and the state stays INIT, yet autrun returns 0, so the caller
// learns of the failure from the messages only. The second row has five words, so the word count
// refuses it before its open parenthesis is looked at.
TEST_F(AutTest, AFailedLoadEndsTheRunAtOnce) {
  const Result r = run("INIT 0 0 - REC STOP\nA 0 0 - N(\n");
  EXPECT_EQ(r.rc, 0);
  EXPECT_EQ(r.out, "S: Syntaxerror in line 2\n\"A 0 0 - N(\"\nS: Init der Tabelle schlug fehl \nend INIT 0 0 ctrl-c 0\n");
}

// A table without rows loads without an error. The run then fails at its first lookup, with the
// starting state INIT and the starting key 317, and goes to STOP.
TEST_F(AutTest, ACommentOnlyTableEndsAtTheFirstStep) {
  const Result r = run("* nothing but comments\n+ here\n");
  EXPECT_EQ(r.out, "S: error in table ! state INIT fatal 0 error 0 key 317 not found\n" "end STOP 0 0 ctrl-c 0\n");
}

// The run starts with key 317, which ESC matches. KEY(13) then makes the F3 row of A fail, so the
// dash row 2 is taken. KEY(65) skips the RETURN row of B and selects row 4, whose key is the
// letter A.
TEST_F(AutTest, EscapeAndF3SelectTheSameRowsAndAnyKeyMatchesEveryKey) {
  const Result r = run(
      "INIT 0 0 ESC KEY(13) A\n"
      "A 0 0 F3 REC STOP\n"
      "A 0 0 - KEY(65) B\n"
      "B 0 0 RETURN REC STOP\n"
      "B 0 0 A REC STOP\n");
  EXPECT_EQ(r.out,
            "step INIT row 0 flags 0 0 key 13 parm 13\n"
            "step A row 2 flags 0 0 key 65 parm 65\n"
            "step B row 4 flags 0 0 key 65 parm \n"
            "end STOP 0 0 ctrl-c 0\n");
}

// A '*' in the first column makes a comment line; the pattern row that
// matches every state begins with a blank.
TEST_F(AutTest, AStarRowBeforeTheStateShadowsItsRows) {
  // The first line is dropped as a comment, so the pattern row is row 0. The INIT row fits the
  // state and key as well, but the first matching row in table order wins, and FAIL never runs.
  const Result r = run("*  0 0 - REC STOP\n  *  0 0 - REC STOP\nINIT 0 0 F3 FAIL STOP\n");
  EXPECT_EQ(r.out, "step INIT row 0 flags 0 0 key 317 parm \nend STOP 0 0 ctrl-c 0\n");
}

// After a failed action only fatal rows match, whatever their other
// columns hold; the error flag is cleared by the row that it selects.
TEST_F(AutTest, FatalRowsAfterAFailureAndTheErrorFlagClearedOnce) {
  // FAIL still moves on to A, where row 1 is passed over and row 2 matches although it asks for
  // error 1 and RETURN. ERR in B then leads to row 5 of C, which is taken with key 317 although it
  // names F1, so an error row ignores the key too. The flag is already 0 when that row's action
  // prints, which is why D takes row 7 and not row 6.
  const Result r = run(
      "INIT 0 0 - FAIL A\n"
      "A    0 0 - REC STOP\n"
      "A    1 1 RETURN RESET B\n"
      "B    0 0 F3 ERR C\n"
      "C    0 0 F3 REC STOP\n"
      "C    0 1 F1 REC D\n"
      "D    0 1 - REC STOP\n"
      "D    0 0 F3 REC STOP\n");
  EXPECT_EQ(r.out,
            "step INIT row 0 flags 0 0 key 317 parm \n"
            "step A row 2 flags 0 0 key 317 parm \n"
            "step B row 3 flags 0 1 key 317 parm \n"
            "step C row 5 flags 0 0 key 317 parm \n"
            "step D row 7 flags 0 0 key 317 parm \n"
            "end STOP 0 0 ctrl-c 0\n");
}

// Each Ctrl-C sets the fatal flag and the Ctrl-C flag; the handler stays for
// the next one.  The dialog goes on through the fatal rows.
TEST_F(AutTest, CtrlCSelectsTheFatalRowsAtTheNextStep) {
  // In A the fatal row 2 belongs to C, so the pattern row 3 is taken and RESET clears the flag.
  // SIGTERM in B sets it again, and C then takes its fatal row 2 ahead of the normal row 5.
  // Nothing resets it after that, so the run ends with fatal 1.
  const Result r = run(
      "INIT 0 0 - CTRLC A\n"
      "A    0 0 - REC STOP\n"
      "C    1 0 - REC STOP\n"
      " *   1 0 - RESET B\n"
      "B    0 0 - CTRLC(T) C\n"
      "C    0 0 - REC STOP\n");
  EXPECT_EQ(r.out,
            "step INIT row 0 flags 1 0 key 317 parm \n"
            "step A row 3 flags 0 0 key 317 parm \n"
            "step B row 4 flags 1 0 key 317 parm T\n"
            "step C row 2 flags 1 0 key 317 parm \n"
            "end STOP 1 0 ctrl-c 1\n");
}

TEST_F(AutTest, NoMatchingRowOrAnUnknownActionEndsTheDialog) {
  // Key 66 is the letter B, while the only row of A wants C.
  Result r = run("INIT 0 0 - KEY(66) A\nA 0 0 C REC STOP\n");
  EXPECT_EQ(r.out,
            "step INIT row 0 flags 0 0 key 66 parm 66\n"
            "S: error in table ! state A fatal 0 error 0 key 66 not found\nend STOP 0 0 ctrl-c 0\n");
  // An action name is looked up when its row is selected, not at load, so the first step still
  // runs. The index in the message is the row's number counted from 0.
  r = run("INIT 0 0 - REC A\nA 0 0 - NOPE B\n");
  EXPECT_EQ(r.out,
            "step INIT row 0 flags 0 0 key 317 parm \n"
            "S: error in cmd !! command >NOPE< in index 1 not found\nend STOP 0 0 ctrl-c 0\n");
}

TEST_F(AutTest, AnActionsNextStateHoldsForItsStepOnlyAndDashStays) {
  // GOTO(B) overrides the A in its own row. The dash then keeps the dialog in B, where the new key
  // 13 selects row 2, and GOTO(C) overrides A again. The last row reaches STOP, which shows that
  // the override was used up by its own step.
  const Result r = run(
      "INIT 0 0 F3 GOTO(B) A\n"
      "B 0 0 F3 KEY(13) -\n"
      "B 0 0 RETURN GOTO(C) A\n"
      "C 0 0 RETURN REC STOP\n");
  EXPECT_EQ(r.out,
            "step INIT row 0 flags 0 0 key 317 parm B\n"
            "step B row 1 flags 0 0 key 13 parm 13\n"
            "step B row 2 flags 0 0 key 13 parm C\n"
            "step C row 3 flags 0 0 key 13 parm \n"
            "end STOP 0 0 ctrl-c 0\n");
}

TEST_F(AutTest, TheTraceWritesOneLinePerStep) {
  write_file(tmp_.file("rdbtab.dat"), "INIT 0 0 - KEY(13) A\nA 0 0 RETURN N STOP\n");
  int rc = -1;
  const std::string dir = tmp_.path();
  (void)zyn::test::output_of(
      [&] {
        // The trace goes to rlb.log in the current directory. Changing it inside the child puts
        // the file into the temporary directory and leaves the test process where it was.
        if (::chdir(dir.c_str()) != 0) return 2;
        (void)aut_bind("KEY", key);
        (void)aut_bind("N", record);
        aut_trace = 1;
        return autrun();
      },
      &rc);
  EXPECT_EQ(rc, 0);
  // A line holds the values by which the row was chosen, before its action runs. INIT therefore
  // shows 317 although its action sets 13, and the 13 appears with A, padded to three places.
  EXPECT_EQ(zyn::test::read_file(tmp_.file("rlb.log")),
            "state = INIT                ; flags = 0, 0, 317\n"
            "state = A                   ; flags = 0, 0,  13\n");
}

}  // namespace
