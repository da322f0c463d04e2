// Call interface: the users of table BT.  zynUser under the privilege rules
// it shares with the USER command (a matrix of caller, action, target and
// acting on oneself), the stored forms of the letters and the id, the
// checks before any write, the directories; zynGetUser with and without
// the password; the walk of zynGetNextUser.
#include <sys/stat.h>

#include <cstring>
#include <set>
#include <string>

#include "core/cmd/zyncal.h"
#include "core/tables/btav.h"
#include "tests/core/cmd/cmd_fixture.h"

namespace {

using namespace zyn::cmdtest;

// Inserts the row straight through insBTelem, so no privilege rule of zynUser applies to the
// setup. PROFSESS and USERSID stay empty from the zeroed struct, which is why an untouched row
// reads like "Before|U|E||pw|". The ASSERT leaves just this helper, so after a failed insert the
// calling test still runs on.
void add_user(const char *uid, const char *priv, const char *name = "Other") {
  BTelem bt{};
  std::snprintf(bt.UID, sizeof bt.UID, "%s", uid);
  std::snprintf(bt.NAMEUSR, sizeof bt.NAMEUSR, "%s", name);
  std::snprintf(bt.PRIVUSR, sizeof bt.PRIVUSR, "%s", priv);
  std::strcpy(bt.LANGUAGE, "E");
  std::strcpy(bt.PASSWORD, "pw");
  ASSERT_EQ(insBTelem(&bt), 0) << uid;
}

// The row of uid as "NAME|PRIV|LANGUAGE|PROFSESS|PASSWORD|USERSID", "-" when
// there is none.
std::string row_text(const std::string &uid) {
  BTelem bt{};
  // A failed read gives "-" as well as a missing row does. A real row holds five bars, so the two
  // cannot be confused.
  if (getBTelemByUid(uid.c_str(), &bt) != 0) return "-";
  return std::string(bt.NAMEUSR) + "|" + bt.PRIVUSR + "|" + bt.LANGUAGE + "|" + bt.PROFSESS + "|" + bt.PASSWORD +
         "|" + bt.USERSID;
}

// The defaults differ from what add_user stores in name, language, PROFSESS, password and station,
// so a row that was written shows in row_text even when the privilege letter stays the same.
ZynCalUserEntry entry(const std::string &uid, const char *priv, const char *name = "Changed",
                      const char *language = "D") {
  ZynCalUserEntry e{};
  std::snprintf(e.UID, sizeof e.UID, "%s", uid.c_str());
  std::snprintf(e.PRIVUSR, sizeof e.PRIVUSR, "%s", priv);
  std::strcpy(e.PROFSESS, "N");
  std::snprintf(e.LANGUAGE, sizeof e.LANGUAGE, "%s", language);
  std::snprintf(e.NAMEUSR, sizeof e.NAMEUSR, "%s", name);
  std::strcpy(e.PASSWORD, "secret");
  // A blank station asks for none. An operator's change passes with it, while a real station id
  // gets him 18.
  std::strcpy(e.USERSID, " ");
  return e;
}

class CalUser : public CmdTest {};

// One row of the matrix. The codes expected are 0 for done, 18 for a missing privilege, 21 for
// changing one's own letter, 22 for deleting oneself or naming an unknown user, and 23 for
// creating a user who exists.
struct RuleCase {
  const char *name;
  const char *caller;  // the caller's letter
  // 1 changes, 2 deletes and 3 creates a user.
  int action;
  const char *target;  // the target's letter, "" none (the caller himself when self)
  bool self;
  const char *priv;    // the letter asked
  int rc;
};

TEST_F(CalUser, PrivilegeMatrixOfCallerActionTargetAndSelf) {
  const RuleCase cases[] = {
      {"U changes a U user", "U", 1, "U", false, "U", 18},
      {"U changes his own row", "U", 1, "U", true, "U", 18},
      {"U creates", "U", 3, "", false, "U", 18},
      {"U deletes himself", "U", 2, "U", true, "U", 18},
      {"O changes a U user to O", "O", 1, "U", false, "O", 0},
      {"O grants A on a change", "O", 1, "U", false, "A", 18},
      {"O creates an A user", "O", 3, "", false, "A", 18},
      {"O creates an O user", "O", 3, "", false, "O", 0},
      {"O changes an A user", "O", 1, "A", false, "A", 18},
      {"O deletes an A user", "O", 2, "A", false, "", 18},
      {"O deletes a U user", "O", 2, "U", false, "", 0},
      {"O changes his own row, letter kept", "O", 1, "O", true, "O", 0},
      {"O makes himself A", "O", 1, "O", true, "A", 21},
      {"O makes himself U", "O", 1, "O", true, "U", 21},
      {"O deletes himself", "O", 2, "O", true, "", 22},
      {"A makes himself O", "A", 1, "A", true, "O", 21},
      {"A changes his own row, letter kept", "A", 1, "A", true, "A", 0},
      {"A deletes himself", "A", 2, "A", true, "", 22},
      {"A changes an A user to U", "A", 1, "A", false, "U", 0},
      {"A deletes an A user", "A", 2, "A", false, "", 0},
      {"A creates an A user", "A", 3, "", false, "A", 0},
      {"A creates an existing user", "A", 3, "U", false, "U", 23},
      {"A changes an unknown user", "A", 1, "", false, "U", 22},
      {"A deletes an unknown user", "A", 2, "", false, "", 22},
  };
  for (const RuleCase &c : cases) {
    SCOPED_TRACE(c.name);
    as_user(c.caller, [&] {
      const std::string uid = c.self ? current_user() : "target";
      (void)delBTelem("target");  // none from an earlier case is fine
      // For a case on oneself as_user has already stored the caller's row, so the target letter is
      // not used there. An empty letter leaves "target" without a row, which is how the unknown
      // user and the free id for a create come about.
      if (!c.self && *c.target != '\0') add_user("target", c.target, "Before");
      const std::string before = row_text(uid);
      ZynCalUserEntry e = entry(uid, c.priv);
      EXPECT_EQ(zynUser(c.action, &e), c.rc);
      const std::string after = row_text(uid);
      // A refusal must leave the row as it was, or still absent ("-" both times). A successful
      // delete leaves none. Otherwise the whole entry is stored: "A changes an A user to U" turns
      // Before into "Changed|U|D|N|secret| ".
      if (c.rc != 0)
        EXPECT_EQ(after, before);
      else if (c.action == 2)
        EXPECT_EQ(after, "-");
      else
        EXPECT_EQ(after, std::string("Changed|") + c.priv + "|D|N|secret| ");
    });
  }
}

// A caller without a user row holds no privilege.
TEST_F(CalUser, ACallerWithoutARowIsRefused) {
  as_user(nullptr, [] {
    ZynCalUserEntry e = entry("newuser", "U");
    EXPECT_EQ(zynUser(3, &e), 18);
    EXPECT_EQ(row_text("newuser"), "-");
  });
}

// An unknown or empty privilege letter becomes U and an unknown or empty language E, so a bad
// letter gives the lowest privilege and no error. The id is stored in lower case.
TEST_F(CalUser, LettersAndIdAreStoredInTheirForms) {
  as_user("A", [] {
    struct Case {
      const char *uid, *priv, *language;
      const char *stored_uid, *row;
    } cases[] = {
        {"zed", "Z", "X", "zed", "Changed|U|E|N|secret| "},
        {"empty", "", "", "empty", "Changed|U|E|N|secret| "},
        {"MixedCase", "O", "F", "mixedcase", "Changed|O|F|N|secret| "},
    };
    for (const Case &c : cases) {
      SCOPED_TRACE(c.uid);
      ZynCalUserEntry e = entry(c.uid, c.priv, "Changed", c.language);
      ASSERT_EQ(zynUser(3, &e), 0);
      // zynUser also writes the folded id back into the caller's entry: MixedCase comes back as
      // mixedcase.
      EXPECT_STREQ(e.UID, c.stored_uid);
      EXPECT_EQ(row_text(c.stored_uid), c.row);
    }
    ZynCalUserEntry got{};
    // The lookup does not fold the id as the create does, so a caller has to ask with the stored
    // form.
    EXPECT_EQ(zynGetUser("MixedCase", &got), -1);
    EXPECT_EQ(zynGetUser("mixedcase", &got), 0);
    EXPECT_STREQ(got.PRIVUSR, "O");
  });
}

TEST_F(CalUser, BadEntriesChangeNothing) {
  as_user("A", [] {
    // The row exists and the caller is an A, so a change with an intact entry would go through.
    // Each refusal below therefore comes from the one thing that its case spoils.
    add_user("kept", "U", "Kept");
    const std::string before = row_text("kept");
    struct Case {
      const char *name;
      int action;
      void (*spoil)(ZynCalUserEntry &);
      // -5 stands for input of a bad form (action, length, control character, missing terminator),
      // 20 for an id that is empty or begins with a blank.
      int rc;
    } cases[] = {
        {"action 0", 0, [](ZynCalUserEntry &) {}, -5},
        {"action 4", 4, [](ZynCalUserEntry &) {}, -5},
        {"21-byte id", 1, [](ZynCalUserEntry &e) { std::memset(e.UID, 'k', sizeof e.UID); }, -5},
        {"control character in the id", 1, [](ZynCalUserEntry &e) { e.UID[1] = '\t'; }, -5},
        {"empty id", 1, [](ZynCalUserEntry &e) { e.UID[0] = '\0'; }, 20},
        {"id beginning with a blank", 1, [](ZynCalUserEntry &e) { std::strcpy(e.UID, " kept"); }, 20},
        {"two-letter privilege", 1, [](ZynCalUserEntry &e) { std::memcpy(e.PRIVUSR, "AB", 2); }, -5},
        {"unterminated name", 1, [](ZynCalUserEntry &e) { std::memset(e.NAMEUSR, 'n', sizeof e.NAMEUSR); }, -5},
        {"control character in the password", 1, [](ZynCalUserEntry &e) { e.PASSWORD[0] = '\n'; }, -5},
        {"unterminated station", 1, [](ZynCalUserEntry &e) { std::memset(e.USERSID, 's', sizeof e.USERSID); }, -5},
    };
    for (const auto &c : cases) {
      SCOPED_TRACE(c.name);
      // A fresh entry for each case keeps one spoiled field from carrying over into the next.
      ZynCalUserEntry e = entry("kept", "U");
      c.spoil(e);
      EXPECT_EQ(zynUser(c.action, &e), c.rc);
      EXPECT_EQ(row_text("kept"), before);
    }
    EXPECT_EQ(zynUser(1, nullptr), -5);
  });
}

// Only A sets a user's station; an operator keeps it.
TEST_F(CalUser, OnlyAnAdministratorSetsTheStation) {
  as_user("O", [] {
    add_user("target", "U", "Before");
    ZynCalUserEntry e = entry("target", "U");
    std::strcpy(e.USERSID, "STAT1");
    EXPECT_EQ(zynUser(1, &e), 18);
    // The change is refused as a whole: the name is still Before, although an operator may change
    // the name of a U user.
    EXPECT_EQ(row_text("target"), "Before|U|E||pw|");
  });
  in_db([] {
    // This child works on the database the first one left, so "target" is still there for action
    // 1. Just the caller's letter is replaced.
    set_user("A");
    ZynCalUserEntry e = entry("target", "U");
    std::strcpy(e.USERSID, "STAT1");
    EXPECT_EQ(zynUser(1, &e), 0);
    EXPECT_EQ(row_text("target"), "Changed|U|D|N|secret|STAT1");
  });
}

TEST_F(CalUser, ThePasswordOnlyForAdministratorsAndOperators) {
  for (const char *priv : {"A", "O", "U"}) {
    SCOPED_TRACE(priv);
    as_user(priv, [&] {
      (void)delBTelem("carol");  // none from an earlier letter is fine
      add_user("carol", "U", "Carol");
      ZynCalUserEntry got{};
      ASSERT_EQ(zynGetUser("carol", &got), 0);
      EXPECT_STREQ(got.UID, "carol");
      EXPECT_STREQ(got.NAMEUSR, "Carol");
      // A U caller still gets 0 and the other fields; the password alone comes back empty.
      EXPECT_STREQ(got.PASSWORD, std::strcmp(priv, "U") == 0 ? "" : "pw");
      EXPECT_EQ(zynGetUser("nobody", &got), -1);
      EXPECT_EQ(zynGetUser(std::string(21, 'c').c_str(), &got), -5);
      // The hex escape ends before the r, which is no hex digit, so the id holds the single
      // control character 1.
      EXPECT_EQ(zynGetUser("ca\x01rol", &got), -5);
      EXPECT_EQ(zynGetUser(nullptr, &got), -5);
      EXPECT_EQ(zynGetUser("carol", nullptr), -5);
    });
  }
}

TEST_F(CalUser, TheWalkGoesThroughTheIdsInAscendingOrder) {
  as_user("A", [] {
    for (const char *uid : {"mike", "bert", "zoe"}) add_user(uid, "U");
    std::string walked;
    char next[21] = "";
    int rc = zynGetNextUser("", next);
    int steps = 0;
    // The limit ends a walk that does not advance. rc is then still 0, and the check for -1 after
    // the loop fails instead of the test hanging.
    while (rc == 0 && ++steps < 100) {
      walked += std::string(next) + ",";
      // Input and output are the same buffer, so zynGetNextUser has to be done with the old id
      // before it writes the new one.
      rc = zynGetNextUser(next, next);
    }
    EXPECT_EQ(rc, -1);
    // The set sorts the ids as the walk should. The current user belongs to it because as_user
    // gave him a row.
    std::set<std::string> ids{"bert", "mike", "zoe", current_user()};
    std::string expected;
    for (const std::string &id : ids) expected += id + ",";
    EXPECT_EQ(walked, expected);
    // An id that is not in the list ends the walk; it does not go on with the next higher one.
    EXPECT_EQ(zynGetNextUser("nobody", next), -1);
    EXPECT_EQ(zynGetNextUser("MIKE", next), -1);  // exact comparison
    // The list stays until a walk starts again.
    add_user("carl", "U");
    ASSERT_EQ(zynGetNextUser("bert", next), 0);
    // This is mike, or the current user if his id sorts between bert and mike; carl must not show
    // up yet.
    EXPECT_EQ(next, *ids.upper_bound("bert"));
    // An empty id starts the walk again and reads the users anew, so carl can now follow bert.
    ASSERT_EQ(zynGetNextUser("", next), 0);
    ASSERT_EQ(zynGetNextUser("bert", next), 0);
    ids.insert("carl");
    EXPECT_EQ(next, *ids.upper_bound("bert"));
    EXPECT_EQ(zynGetNextUser(std::string(21, 'a').c_str(), next), -5);
    EXPECT_EQ(zynGetNextUser(nullptr, next), -5);
    EXPECT_EQ(zynGetNextUser("", nullptr), -5);
  });
}

class CalUserDirs : public CmdTest {
 protected:
  void SetUp() override {
    CmdTest::SetUp();
    // The setting goes in before a test starts its child, since each child process has its own
    // environment.
    environment("USRDIRS = 'S'\n");
  }
  bool dir(const std::string &rel) {
    struct stat st {};
    return ::stat((usrdat_ + "/" + rel).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }
};

TEST_F(CalUserDirs, CreateRenameAndDeleteMoveTheDirectories) {
  as_user("A", [] {
    // The part of the name behind the semicolon is the directory's name under inbox and outbox.
    ZynCalUserEntry e = entry("erin", "U", "Erin;ERIN1");
    ASSERT_EQ(zynUser(3, &e), 0);
  });
  EXPECT_TRUE(dir("inbox/ERIN1"));
  EXPECT_TRUE(dir("outbox/ERIN1"));
  // in_db leaves the user rows alone, so the caller is still the A of the first child.
  in_db([] {
    ZynCalUserEntry e = entry("erin", "U", "Erin;ERIN2");
    EXPECT_EQ(zynUser(1, &e), 0);
  });
  EXPECT_FALSE(dir("inbox/ERIN1"));
  EXPECT_TRUE(dir("inbox/ERIN2"));
  in_db([] {
    // The name here is the default Changed, without a directory part, yet inbox/ERIN2 must go: a
    // delete has to find the directory through the stored row.
    ZynCalUserEntry e = entry("erin", "U");
    EXPECT_EQ(zynUser(2, &e), 0);
  });
  EXPECT_FALSE(dir("inbox/ERIN2"));
  // A name whose directory leaves USRDAT: the row is written, the code says
  // what failed.
  in_db([] {
    ZynCalUserEntry e = entry("fred", "U", "Fred;../x");
    // A result other than 0 does not mean that nothing was stored. Here the row stays although its
    // directory could not be made.
    EXPECT_EQ(zynUser(3, &e), 24310003);
    EXPECT_NE(row_text("fred"), "-");
  });
}

}  // namespace
