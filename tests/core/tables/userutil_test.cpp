// User-command helpers: id checks, user directories, user hooks and the
// command-number save.
#include "core/tables/userutil.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <vector>

#include <dirent.h>

#include "core/cmd/cmd_fixture.h"
#include "tests/support/files.h"

namespace {

using namespace zyn::cmdtest;

// Checks the user-command helpers by their return codes and by the directories and files they
// leave behind. The id checks run over tables that pair a text with its expected answer. The
// directory and command-number tests call the helpers through in_child and in_db, and pass them
// paths copied into the closure. A test that needs a setting such as USRDIRS writes it to the
// environment before its child starts.
struct IdCase {
  const char *text;
  int valid;
};

TEST(ZynutlCheckSid, Cases) {
  const IdCase cases[] = {
      {"A", 1},
      {"ABCDEFGHIJKLMNOP", 1},   // 16 characters
      {"ABCDEFGHIJKLMNOPQ", 0},  // 17
      {"-ABC", 0},
      {"1ABC", 1},
      {"A-B.C_D#", 1},
      {"Abc", 0},
      {"AB C", 0},
      {"", 0},
      {"A\xC3\x84", 0},  // above 127
  };
  for (const IdCase &c : cases) EXPECT_EQ(zynutl_check_sid(c.text), c.valid) << c.text;
  EXPECT_EQ(zynutl_check_sid(nullptr), 0);
}

TEST(ZynutlCheckNetid, Cases) {
  // 25 characters is the longest net id accepted and 26 the first refused. Both strings are named
  // locals because the table keeps only their c_str() pointers, which must stay valid until the
  // loop ends.
  const std::string n25(25, 'a'), n26(26, 'a');
  // Unlike a sid, a net id may be empty and may hold lower case and blanks; a tab or a byte above
  // 127 is still refused.
  const IdCase cases[] = {
      {n25.c_str(), 1}, {n26.c_str(), 0}, {"", 1}, {"net id 1.x", 1}, {"NET\tID", 0}, {"n\xC3\xA9t", 0},
  };
  for (const IdCase &c : cases) EXPECT_EQ(zynutl_check_netid(c.text), c.valid) << c.text;
  EXPECT_EQ(zynutl_check_netid(nullptr), 0);
}

TEST(ZynutlHooks, UserIdsMustBeGiven) {
  EXPECT_EQ(zynutl_user_deleted("otto"), 0);
  EXPECT_EQ(zynutl_user_deleted(""), 4711);
  EXPECT_EQ(zynutl_user_deleted(nullptr), 4711);
  EXPECT_EQ(zynutl_user_changed("otto", "A"), 0);
  EXPECT_EQ(zynutl_user_changed("", "A"), 4711);
  // The created hook accepts a null user id, where the other two answer a missing one with 4711.
  EXPECT_EQ(zynutl_user_created(nullptr, nullptr), 0);
}

bool is_dir(const std::string &p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}


class ZynutlDirs : public CmdTest {};

TEST_F(ZynutlDirs, NothingHappensUnlessUserDirectoriesAreSorted) {
  const std::string usrdat = usrdat_;
  in_child([usrdat] {
    for (int mode : {0, 1, 2}) EXPECT_EQ(zynutl_user_dirs(mode, "x;otto"), 0) << mode;
    EXPECT_TRUE(zyn::test::dir_entries(usrdat).empty());
  });
}

// Mode 0 creates, mode 1 removes and mode 2 asks whether the directories exist. Modes 0 and 1 take
// the user name after the semicolon, mode 2 takes it bare. The name is put in upper case, so
// "P1;otto" gives inbox/OTTO and outbox/OTTO.
TEST_F(ZynutlDirs, CreateTestAndRemove) {
  environment("USRDIRS = 'sid'\n");
  const std::string usrdat = usrdat_;
  in_child([usrdat] {
    ASSERT_EQ(zynutl_user_dirs(0, "P1;otto"), 0);
    EXPECT_TRUE(is_dir(usrdat + "/inbox/OTTO"));
    EXPECT_TRUE(is_dir(usrdat + "/outbox/OTTO"));
    EXPECT_EQ(zynutl_user_dirs(2, "otto"), 1);
    EXPECT_EQ(zynutl_user_dirs(2, "anna"), 0);
    EXPECT_EQ(zynutl_user_dirs(0, "P1;otto"), ZYNUTL_E_USER_INBOX);  // exists already
    EXPECT_EQ(zynutl_user_dirs(0, "no semicolon"), 0);     // no name: nothing to do
    EXPECT_EQ(zynutl_user_dirs(0, "P1;"), 0);

    // A non-empty inbox is renamed with a time suffix; the empty outbox goes.
    zyn::test::write_file(usrdat + "/inbox/OTTO/file.txt", "data");
    ASSERT_EQ(zynutl_user_dirs(1, "P1;otto"), 0);
    EXPECT_FALSE(is_dir(usrdat + "/inbox/OTTO"));
    EXPECT_FALSE(is_dir(usrdat + "/outbox/OTTO"));
    const std::vector<std::string> kept = zyn::test::dir_entries(usrdat + "/inbox");
    ASSERT_EQ(kept.size(), 1u);
    // rfind with position 0 can match only at the start, so this is a prefix test that leaves the
    // time suffix open.
    EXPECT_EQ(kept[0].rfind("OTTO_", 0), 0u) << kept[0];
    EXPECT_EQ(zynutl_user_dirs(1, "P1;otto"), 0);  // gone already: no error
  });
}

TEST_F(ZynutlDirs, NamesThatLeaveTheirDirectoryAreRefused) {
  environment("USRDIRS = 'S'\n");
  const std::string usrdat = usrdat_;
  in_child([usrdat] {
    // Each refused name gives the code of its mode: creating answers with the user inbox code,
    // removing with the rename code.
    for (const char *text : {"x;..", "x;.", "x;a/b", "x;..\\up"}) {
      EXPECT_EQ(zynutl_user_dirs(0, text), ZYNUTL_E_USER_INBOX) << text;
      EXPECT_EQ(zynutl_user_dirs(1, text), ZYNUTL_E_REN_INBOX) << text;
    }
    EXPECT_EQ(zynutl_user_dirs(2, "../inbox"), 0);
    // The two boxes themselves are made even though every name was refused; nothing may appear
    // inside the inbox or beside the boxes.
    EXPECT_EQ(zyn::test::dir_entries(usrdat + "/inbox").size(), 0u);
    EXPECT_EQ(zyn::test::dir_entries(usrdat).size(), 2u);  // inbox and outbox only
  });
}

TEST_F(ZynutlDirs, UsrdatThatCannotHoldTheBoxesGivesTheInboxCode) {
  std::string text = read_file(env_);
  // The new user directory lies two levels below one that exists, and a directory is made only
  // when its parent is there. replace() throws if the environment file does not contain the old
  // path.
  text.replace(text.find(usrdat_), usrdat_.size(), usrdat_ + "/missing/parent");
  write_file(env_, text + "USRDIRS = 'S'\n");
  in_child([] {
    EXPECT_EQ(zynutl_user_dirs(0, "x;otto"), ZYNUTL_E_INBOX);
    EXPECT_EQ(zynutl_user_dirs(1, "x;otto"), ZYNUTL_E_INBOX);
    EXPECT_EQ(zynutl_user_dirs(2, "otto"), 0);
  });
}

// The result is 0 or an errno value. One level is created at most, and a plain file in the way is
// an error although the path exists.
TEST(ZynutlEnsureDir, ExistingCreatedAndRefused) {
  TempDir tmp;
  EXPECT_EQ(zynutl_ensure_dir(tmp.path().c_str()), 0);
  EXPECT_EQ(zynutl_ensure_dir(tmp.file("new").c_str()), 0);
  EXPECT_TRUE(is_dir(tmp.file("new")));
  EXPECT_EQ(zynutl_ensure_dir(tmp.file("no/such/parent").c_str()), ENOENT);
  write_file(tmp.file("plain"), "x");
  EXPECT_EQ(zynutl_ensure_dir(tmp.file("plain").c_str()), ENOTDIR);
  EXPECT_EQ(zynutl_ensure_dir(""), EINVAL);
}

class ZynutlLc : public CmdTest {};

int32_t lc_value() {
  // No test expects -1, so a read that stores nothing cannot pass for a command number.
  int32_t cn = -1;
  EXPECT_EQ(getLCelem(&cn), 0);
  return cn;
}

TEST_F(ZynutlLc, SaveThenRestoreLeavesOneRowWithTheNumber) {
  const std::string dir = tmp_.path();
  in_db([dir] {
    ASSERT_EQ(zynutl_lc_save(dir.c_str()), 0);
    // The file holds the number as bare decimal text without a line end; 100 is what LC holds when
    // the test starts.
    EXPECT_EQ(read_file(dir + "/lc.savf"), "100");
    write_file(dir + "/lc.savf", "12345");
    ASSERT_EQ(zynutl_lc_restore(dir.c_str()), 0);
    EXPECT_EQ(count_rows("LC"), 1);
    EXPECT_EQ(lc_value(), 12345);
  });
}

TEST_F(ZynutlLc, BadArgumentsAndFiles) {
  const std::string dir = tmp_.path();
  in_db([dir] {
    EXPECT_EQ(zynutl_lc_save(nullptr), ZYNUTL_E_NO_DIR);
    EXPECT_EQ(zynutl_lc_restore(nullptr), ZYNUTL_E_NO_DIR);
    EXPECT_EQ(zynutl_lc_save((dir + "/no/such").c_str()), 81948672);
    EXPECT_EQ(zynutl_lc_restore((dir + "/no/such").c_str()), 81948672);
    // A negative number, an empty file and text without digits give the same code as a directory
    // that does not exist.
    for (const char *content : {"-5", "", "abc"}) {
      write_file(dir + "/lc.savf", content);
      EXPECT_EQ(zynutl_lc_restore(dir.c_str()), 81948672) << content;
      EXPECT_EQ(lc_value(), 100) << content;  // LC unchanged
    }
  });
}

}  // namespace
