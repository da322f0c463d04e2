// The USER command: the table of cases for creating, changing and deleting
// user rows with the privilege rules, and the user directories.
#include "core/cmd/usercmd.h"
#include "core/tables/userutil.h"

#include <sys/stat.h>

#include <string>

#include "tests/core/cmd/cmd_fixture.h"
#include "tests/core/cmd/cmd_reply.h"

namespace {

using namespace zyn::cmdtest;

// Adds a user row of another user.
void add_other(const char *uid, const char *priv, const char *name = "Other") {
  // Value-initialisation leaves every field not set below empty, so the row has no USERSID.
  // snprintf cuts an argument that is longer than its field.
  BTelem bt{};
  std::snprintf(bt.UID, sizeof bt.UID, "%s", uid);
  std::snprintf(bt.NAMEUSR, sizeof bt.NAMEUSR, "%s", name);
  std::snprintf(bt.PRIVUSR, sizeof bt.PRIVUSR, "%s", priv);
  std::strcpy(bt.LANGUAGE, "E");
  std::strcpy(bt.PASSWORD, "pw");
  // ASSERT_EQ returns from this helper only: after a failed insert the failure is recorded, but
  // the calling test runs on.
  ASSERT_EQ(insBTelem(&bt), 0);
}

// A missing row is a test failure here, reported with its uid. The function still returns a
// record, so the comparisons that follow run as well.
BTelem row_of(const std::string &uid) {
  BTelem bt{};
  EXPECT_EQ(getBTelemByUid(uid.c_str(), &bt), 0) << uid;
  return bt;
}

// Absence is an answer here and not a failure, so this serves for rows that must not exist. Any
// non-zero return code reads as "no row".
bool has_row(const std::string &uid) {
  BTelem bt{};
  return getBTelemByUid(uid.c_str(), &bt) == 0;
}

// Adds nothing to the fixture; the type gives these tests their own suite, apart from UserDirs,
// which changes the environment in its SetUp.
class UserCmd : public CmdTest {};

struct Case {
  const char *name;
  const char *own_priv;  // the caller's row (null: none)
  // A std::string and not a pointer, because the two over-long cases build their text by
  // concatenation.
  std::string text;      // "$ME" stands for the current user
  int rc;
  const char *reply;     // a part of the reply text
};

// Replaces every "$ME", searching from the start again after each replacement. For a user joe,
// "USER UID='$ME' PRIV=A" becomes "USER UID='joe' PRIV=A". The loop ends only because the user
// name itself does not contain "$ME".
std::string with_me(std::string text) {
  const std::string me = current_user();
  for (size_t p; (p = text.find("$ME")) != std::string::npos;) text.replace(p, 3, me);
  return text;
}

TEST_F(UserCmd, TableOfRefusals) {
  // Quotes decide whose row is meant: '$ME' in quotes keeps its case and matches the caller, while
  // the bare $ME is upper-cased and is treated as another user. The last two texts are 31 and 17
  // characters long, and the reply for the password shows *** in place of the value.
  const Case cases[] = {
      {"bad option", "A", "USER /X UID=bob", 99, "option must be"},
      {"not an option", "A", "USER CREATE UID=bob", 99, "option must be"},
      {"other user by U", "U", "USER UID=bob", 99, "has not the privilege for UID"},
      {"unquoted own id is upper-cased", "U", "USER UID=$ME NAME=x", 99, "has not the privilege for UID"},
      {"PRIV by U", "U", "USER UID='$ME' PRIV=A", 99, "has not the privilege for PRIV"},
      {"own PRIV by A", "A", "USER UID='$ME' PRIV=U", 99, "cannot remove or change the own privilege"},
      {"delete own row by A", "A", "USER /D UID='$ME'", 99, "cannot remove or change the own privilege"},
      {"delete missing", "A", "USER /D UID=nobody", 99, "does not exist"},
      {"update missing", "A", "USER /U UID=nobody", 99, "does not exist"},
      {"unknown letter", "A", "USER /C UID=bob PRIV=X", 99, "invalid PRIV X"},
      {"O grants A", "O", "USER /C UID=bob PRIV=A", 99, "has not the privilege for PRIV"},
      {"USERSID by O", "O", "USER /C UID=bob USERSID=STAT1", 99, "has not the privilege for USERSID"},
      {"own USERSID by U", "U", "USER UID='$ME' USERSID=STAT1", 99, "has not the privilege for USERSID"},
      {"own USERSID by U, no UID", "U", "USER /U USERSID=STAT1", 99, "has not the privilege for USERSID"},
      {"own USERSID by O", "O", "USER USERSID=STAT1 NAME='changed'", 99, "has not the privilege for USERSID"},
      {"name too long", "A", "USER /C UID=bob NAME='" + std::string(31, 'n') + "'", 99, "invalid NAME"},
      {"password too long", "A", "USER /C UID=bob PASSWORD='" + std::string(17, 'p') + "'", 99, "invalid PASSWORD ***"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    in_child([&] {
      open_db();
      // Sets the caller's privilege before the command runs, since the same text can be allowed or
      // refused depending on this letter.
      set_user(c.own_priv);
      const Ran r = run(with_me(c.text));
      EXPECT_EQ(r.rc, c.rc);
      EXPECT_EQ(r.cls, 'E');
      EXPECT_NE(r.text.find(c.reply), std::string::npos) << r.text;
      // No refused command may leave a new row behind. The cases that try to create a user all use
      // bob, so one check serves the whole table.
      EXPECT_FALSE(has_row("bob"));
      // The caller's own row must come through unchanged too. In "own USERSID by O" the text also
      // gives NAME='changed', so the name check shows that a refused command does not apply the
      // permitted part of its values.
      if (c.own_priv != nullptr) {
        const BTelem own = row_of(current_user());
        EXPECT_STREQ(own.PRIVUSR, c.own_priv);
        EXPECT_STREQ(own.USERSID, "");
        EXPECT_STREQ(own.NAMEUSR, "Test User");
      }
    });
  }
}

TEST_F(UserCmd, WithoutOptionOrUidCreatesTheCallersRowWithDefaults) {
  as_user(nullptr, [] {
    // The caller has no row at this point, and such a user is refused unless this parameter is 1.
    ASSERT_EQ(rpdsql("UPDATE PT SET VAL = '1' WHERE NAME = 'ACCEPTUNKNOWNUSER'", nullptr), 0);
    // With neither option nor UID the command falls back to the caller's id and, as no row exists,
    // creates it. The checks below list the default of each field that was not given.
    const Ran r = run("USER");
    EXPECT_EQ(r.rc, 0) << r.text;
    EXPECT_EQ(r.text, "Command executed: USER");
    const BTelem bt = row_of(current_user());
    EXPECT_STREQ(bt.NAMEUSR, "?");
    EXPECT_STREQ(bt.PRIVUSR, "U");
    EXPECT_STREQ(bt.LANGUAGE, "E");
    EXPECT_STREQ(bt.PASSWORD, "");
    EXPECT_STREQ(bt.USERSID, "");
    // A second USER without option updates the row (no change asked).
    EXPECT_EQ(run("USER NAME=Again").rc, 0);
    EXPECT_STREQ(row_of(current_user()).NAMEUSR, "AGAIN");  // unquoted: upper-cased
  });
}

TEST_F(UserCmd, AdministratorManagesOtherUsers) {
  as_user("A", [] {
    // MyUser in quotes, the upper-cased MYUSER of the later unquoted commands and the lookup by
    // myuser all have to reach the same row.
    Ran r = run("USER /C UID='MyUser' NAME='My User' PRIV=O PASSWORD=secret USERSID=STAT1 PROFSESS=N LANGUAGE=D");
    ASSERT_EQ(r.rc, 0) << r.text;
    EXPECT_EQ(r.text.find("secret"), std::string::npos);
    BTelem bt = row_of("myuser");
    EXPECT_STREQ(bt.NAMEUSR, "My User");
    EXPECT_STREQ(bt.PRIVUSR, "O");
    EXPECT_STREQ(bt.PASSWORD, "SECRET");  // unquoted values are upper-cased by the command language
    EXPECT_STREQ(bt.USERSID, "STAT1");
    EXPECT_STREQ(bt.LANGUAGE, "D");

    // /C of an existing user changes nothing and is no failure.
    r = run("USER /C UID=myuser NAME=Other PRIV=U");
    EXPECT_EQ(r.rc, 0);
    // The return code is 0 as for a success, so only the class W and the text tell the caller that
    // nothing was created.
    EXPECT_EQ(r.cls, 'W');
    EXPECT_NE(r.text.find("exists already"), std::string::npos) << r.text;
    bt = row_of("myuser");
    EXPECT_STREQ(bt.NAMEUSR, "My User");
    EXPECT_STREQ(bt.PRIVUSR, "O");

    // /U keeps what is not given.
    r = run("USER /U UID=myuser PRIV=U");
    ASSERT_EQ(r.rc, 0) << r.text;
    bt = row_of("myuser");
    // Only PRIVUSR moves, from O to U; the name and password from the creation must survive an
    // update that does not mention them.
    EXPECT_STREQ(bt.PRIVUSR, "U");
    EXPECT_STREQ(bt.NAMEUSR, "My User");
    EXPECT_STREQ(bt.PASSWORD, "SECRET");

    r = run("USER /D UID=myuser");
    ASSERT_EQ(r.rc, 0) << r.text;
    EXPECT_FALSE(has_row("myuser"));
  });
}

TEST_F(UserCmd, UsersChangeButDoNotDeleteTheirOwnRow) {
  as_user("U", [] {
    add_other("carol", "A");
    const std::string me = current_user();
    // Without an option an existing row is updated. The id is quoted to keep its case, as an
    // upper-cased one would count as another user.
    Ran r = run("USER UID='" + me + "' NAME='New Name' PASSWORD='pw2'");
    ASSERT_EQ(r.rc, 0) << r.text;
    EXPECT_STREQ(row_of(me).NAMEUSR, "New Name");
    // Quoted, so the lower case stays, unlike the unquoted secret that is stored as SECRET.
    EXPECT_STREQ(row_of(me).PASSWORD, "pw2");
    // Another user's row stays out of reach.
    r = run("USER /D UID=carol");
    EXPECT_EQ(r.rc, 99);
    EXPECT_TRUE(has_row("carol"));
    // Nobody deletes himself, whatever his privilege.
    r = run("USER /D");
    EXPECT_EQ(r.rc, 99) << r.text;
    EXPECT_TRUE(has_row(me));
  });
}

// Only an administrator acts on a row that holds A; an operator manages
// the other rows.
TEST_F(UserCmd, OnlyAnAdministratorActsOnAnAdministratorsRow) {
  as_user("O", [] {
    add_other("alice", "A", "Alice");
    add_other("oscar", "U", "Oscar");
    // The privilege that the target row holds now decides, not the one asked for: PRIV=U is a
    // letter an operator may grant, yet the command is refused for the UID because alice holds A.
    for (const char *text : {"USER /U UID=alice NAME='Changed'", "USER /U UID=alice PRIV=U", "USER /D UID=alice"}) {
      SCOPED_TRACE(text);
      const Ran r = run(text);
      EXPECT_EQ(r.rc, 99);
      EXPECT_NE(r.text.find("has not the privilege for UID"), std::string::npos) << r.text;
      const BTelem bt = row_of("alice");
      EXPECT_STREQ(bt.NAMEUSR, "Alice");
      EXPECT_STREQ(bt.PRIVUSR, "A");
    }
    // An operator may raise a U row up to his own letter O; granting A is refused in the table of
    // cases.
    Ran r = run("USER /U UID=oscar NAME='Changed' PRIV=O");
    ASSERT_EQ(r.rc, 0) << r.text;
    EXPECT_STREQ(row_of("oscar").PRIVUSR, "O");
    // An operator does not delete his own row either.
    r = run("USER /D UID='" + current_user() + "'");
    EXPECT_EQ(r.rc, 99);
    EXPECT_NE(r.text.find("cannot remove or change the own privilege"), std::string::npos) << r.text;
    EXPECT_TRUE(has_row(current_user()));
  });
}

TEST_F(UserCmd, AdministratorMayGrantA) {
  as_user("A", [] {
    // The counterpart of "O grants A" in the table: the same kind of command succeeds once the
    // caller holds A.
    ASSERT_EQ(run("USER /C UID=dave PRIV=A").rc, 0);
    EXPECT_STREQ(row_of("dave").PRIVUSR, "A");
  });
}

class UserDirs : public CmdTest {
 protected:
  void SetUp() override {
    // The base class comes first, so that its set-up is complete before this class adds a line to
    // the environment.
    CmdTest::SetUp();
    environment("USRDIRS = 'S'\n");
  }
  bool dir(const std::string &rel) {
    // Takes a path relative to usrdat_. A missing path and a plain file both give false, so the
    // function can also confirm a removal.
    struct stat st {};
    return ::stat((usrdat_ + "/" + rel).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }
};

TEST_F(UserDirs, CreateRenameAndDeleteMoveTheDirectories) {
  as_user("A", [] {
    // The part of NAME behind the semicolon names the directories: 'Erin;ERIN1' gives inbox/ERIN1
    // and outbox/ERIN1.
    ASSERT_EQ(run("USER /C UID=erin NAME='Erin;ERIN1'").rc, 0);
  });
  EXPECT_TRUE(dir("inbox/ERIN1"));
  EXPECT_TRUE(dir("outbox/ERIN1"));
  // Works on the row that the first block created, so the order of the blocks matters: /U needs
  // erin to exist already.
  in_db([] {
    const Ran r = run("USER /U UID=erin NAME='Erin;ERIN2'");
    EXPECT_EQ(r.rc, 0) << r.text;
  });
  // A changed directory part is a move: the old name must be gone, not merely joined by the new
  // one.
  EXPECT_FALSE(dir("inbox/ERIN1"));
  EXPECT_TRUE(dir("inbox/ERIN2"));
  EXPECT_TRUE(dir("outbox/ERIN2"));
  in_db([] {
    EXPECT_EQ(run("USER /D UID=erin").rc, 0);
  });
  EXPECT_FALSE(dir("inbox/ERIN2"));
}

TEST_F(UserDirs, ExistingDirectoriesCountAsMade) {
  // mkdir makes one level at a time, so inbox has to exist before inbox/FRANK can be made.
  ASSERT_EQ(::mkdir((usrdat_ + "/inbox").c_str(), 0770), 0);
  ASSERT_EQ(::mkdir((usrdat_ + "/inbox/FRANK").c_str(), 0770), 0);
  as_user("A", [] {
    // The name part is quoted as lower-case frank, yet it has to match the existing FRANK: the
    // directory name is upper-cased by the command itself.
    const Ran r = run("USER /C UID=frank NAME='Frank;frank'");
    EXPECT_EQ(r.rc, 0) << r.text;
    EXPECT_TRUE(has_row("frank"));
  });
  // Finding the inbox directory in place must not end the work early; the outbox directory is
  // still to be made.
  EXPECT_TRUE(dir("outbox/FRANK"));
}

TEST_F(UserDirs, NameThatLeavesUsrdatIsRefusedAfterTheRow) {
  as_user("A", [] {
    // As a directory name, ".." would resolve to the parent of the inbox, so the command must
    // report an error instead of using it.
    const Ran r = run("USER /C UID=gina NAME='Gina;..'");
    EXPECT_EQ(r.rc, ZYNUTL_E_USER_INBOX) << r.text;
    EXPECT_NE(r.text.find("Database error, return code 24310003"), std::string::npos) << r.text;
    EXPECT_TRUE(has_row("gina"));  // a directory failure leaves the row changed
  });
}

}  // namespace
