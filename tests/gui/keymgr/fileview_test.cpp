// The key-file directory dialog over a real installation: the rows of the
// key directory in byte order of the names with their six columns, the
// rescan that shows new, removed and changed files, and the deletion that
// only takes files no key entry uses, checked again when it is confirmed.
#include "gui/keymgr/fileview.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "tests/gui/keymgr/keymgr_site.h"

namespace zyn::keymgr {
namespace {

using zyn::gui::kAnswerNo;
using zyn::gui::kAnswerOk;
using zyn::gui::kAnswerYes;
using zyn::keymgr::test::hex;
using zyn::keymgr::test::KeyManagerSite;
using zyn::test::read_file;
using zyn::test::write_file;

class KeyDirectoryDialog : public KeyManagerSite {
 protected:
  // Sends the menu command straight to the menu bar's handler, so start() must have made main_
  // first. Opening again after a cancel is expected to show the same object: the rescan test goes
  // on using its first reference.
  FileView& open() {
    main_->menubar()->handle(nullptr, FXSEL(SEL_COMMAND, kIdKeyDirectory), nullptr);
    auto* view = dynamic_cast<FileView*>(main_->fileView());
    EXPECT_NE(view, nullptr);
    Settle();
    return *view;
  }
  // Reads the item texts afresh at each call, so a loop around it sees what a rescan has changed.
  // The columns of a row are separated by tabs.
  static std::vector<std::string> rows(const FileView& v) {
    std::vector<std::string> out;
    for (int i = 0; i < v.list()->getNumItems(); ++i) out.push_back(v.list()->getItemText(i).text());
    return out;
  }
  // The name is the text before the first tab: "Zeta\tunused\t..." gives "Zeta".
  static std::vector<std::string> names(const FileView& v) {
    std::vector<std::string> out;
    for (const std::string& r : rows(v)) out.push_back(r.substr(0, r.find('\t')));
    return out;
  }
  // Gives -1 for a name that is not listed, which the tests use as the sign of absence. The index
  // holds only until the rows change, so it is looked up again before each use.
  static int row(const FileView& v, const std::string& name) {
    const std::vector<std::string> n = names(v);
    for (size_t i = 0; i < n.size(); ++i)
      if (n[i] == name) return static_cast<int>(i);
    return -1;
  }
  static void click(FileView& v, int index) {
    // The row is made current before the handler runs, so the list's own state and the index
    // passed in the pointer argument, where FOX puts it for SEL_CLICKED, name the same row.
    v.list()->setCurrentItem(index);
    v.handle(v.list(), FXSEL(SEL_CLICKED, kIdFileList), reinterpret_cast<void*>(static_cast<FXival>(index)));
  }
  // The expected text of the Modified column, made from the file's modification time in local time
  // as month/day/two-digit year.
  static std::string date(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    struct tm tm {};
    ::localtime_r(&st.st_mtime, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%m/%d/%y", &tm);
    return buf;
  }
  // Sets the modification time of path to t (seconds).
  static void touch(const std::string& path, time_t t) {
    // utimensat takes the access time first and the modification time second; both become t with
    // no nanoseconds.
    const struct timespec times[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  }
  // A linear search by SID over the loaded stations; null when none matches.
  const StationRecord* stationRecord(const std::string& sid) {
    for (int i = 0; i < main_->database().stationCount(); ++i)
      if (main_->database().stationSid(i) == sid) return main_->database().station(i);
    return nullptr;
  }
};

TEST_F(KeyDirectoryDialog, TheRowsTheirColumnsAndTheirOrder) {
  const int32_t id = put_key("PARTNER", "P1", true);
  // A real private key that gets no key entry, so its row must say "unused" and still show the
  // type and the ID.
  write_file(keydir_ + "/b.pri", read_file(keys_.private_file("P2")));
  write_file(keydir_ + "/Zeta", "none");
  write_file(keydir_ + "/alpha", "no key");
  ASSERT_EQ(::mkdir((keydir_ + "/sub").c_str(), 0700), 0);
  (void)start();
  FileView& view = open();
  EXPECT_TRUE(view.shown());
  EXPECT_STREQ(view.getTitle().text(), "Keyfile Directory...");
  EXPECT_EQ(view.keyDirectory(), keydir_);
  ASSERT_EQ(view.list()->getNumHeaders(), 6);
  const char* headers[] = {"Name", "SID", "Type", "Size", "ID", "Modified"};
  const int widths[] = {140, 80, 50, 40, 70, 70};
  for (int i = 0; i < 6; ++i) {
    EXPECT_STREQ(view.list()->getHeaderText(i).text(), headers[i]);
    EXPECT_EQ(view.list()->getHeaderSize(i), widths[i]);
  }
  // Upper case before lower case; the subdirectory is not listed.
  EXPECT_EQ(names(view), (std::vector<std::string>{"P1.pub", "Zeta", "alpha", "b.pri"}));
  const std::string pub = keydir_ + "/P1.pub", pri = keydir_ + "/b.pri";
  // The ID returned by put_key is signed; the cast makes a negative one print as its unsigned hex
  // form.
  EXPECT_EQ(rows(view)[0], "P1.pub\tPARTNER\tpublic\t" + std::to_string(read_file(pub).size()) + "\t" +
                               hex(static_cast<uint32_t>(id)) + "\t" + date(pub));
  // "none" is four bytes long, hence the size 4. It holds no key, so both the type and the ID are
  // unknown.
  EXPECT_EQ(rows(view)[1], "Zeta\tunused\tunknown\t4\tunknown\t" + date(keydir_ + "/Zeta"));
  EXPECT_EQ(rows(view)[3], "b.pri\tunused\tprivate\t" + std::to_string(read_file(pri).size()) + "\t" +
                               hex(keys_.key_pair_id("P2")) + "\t" + date(pri));
  // No row has been clicked yet, so there is nothing to delete.
  EXPECT_FALSE(view.deleteButton()->isEnabled());
  (void)Screenshot(&view, "rows");
}

TEST_F(KeyDirectoryDialog, TheRescanShowsNewRemovedAndChangedFiles) {
  write_file(keydir_ + "/old", "1");
  write_file(keydir_ + "/gone", "1");
  (void)start();
  FileView& view = open();
  ASSERT_EQ(names(view), (std::vector<std::string>{"gone", "old"}));
  write_file(keydir_ + "/new", "12");
  // Nothing here asks for a reload: the row has to appear through the dialog's own scan while the
  // events run.
  EXPECT_TRUE(RunUntil([&] { return row(view, "new") >= 0; }, 3000));
  ASSERT_EQ(::unlink((keydir_ + "/gone").c_str()), 0);
  EXPECT_TRUE(RunUntil([&] { return row(view, "gone") < 0; }, 3000));
  // The size goes from 1 to 5 bytes and the time is set to a fixed value, so the change does not
  // depend on two writes falling into different seconds.
  write_file(keydir_ + "/old", "12345");
  touch(keydir_ + "/old", 1700000000);
  // The index is checked before it is used, since a row may be absent for a moment. The tabs on
  // both sides make "5" match a whole column and not a part of 15 or 50.
  EXPECT_TRUE(RunUntil(
      [&] { return row(view, "old") >= 0 && rows(view)[row(view, "old")].find("\t5\t") != std::string::npos; }, 3000));
  EXPECT_EQ(names(view), (std::vector<std::string>{"new", "old"}));

  // Hidden, the dialog does not scan; shown again, it catches up.
  Press(&view, kIdFileCancel);
  EXPECT_FALSE(view.shown());
  write_file(keydir_ + "/later", "1");
  // Here the wait is meant to run out, so 1500 has to be longer than the time in which a visible
  // dialog would have scanned.
  EXPECT_FALSE(RunUntil([&] { return row(view, "later") >= 0; }, 1500));
  (void)open();
  // There is no waiting loop after open(), so the catching up belongs to showing the dialog.
  EXPECT_GE(row(view, "later"), 0);
}

TEST_F(KeyDirectoryDialog, OnlyAFileNoKeyEntryUsesIsDeletedAfterTheWarning) {
  put_key("PARTNER", "P1", true);
  write_file(keydir_ + "/stray", "not a key");
  write_file(keydir_ + "/late.pub", read_file(keys_.public_file("P2")));
  (void)start();
  FileView& view = open();
  ASSERT_EQ(names(view), (std::vector<std::string>{"P1.pub", "late.pub", "stray"}));

  // In use: the button stays disabled.
  click(view, row(view, "P1.pub"));
  EXPECT_FALSE(view.deleteButton()->isEnabled());

  // Unknown: deleted after the warning; No keeps it.
  click(view, row(view, "stray"));
  ASSERT_TRUE(view.deleteButton()->isEnabled());
  // One answer for each box in order: the first press gets No and the second Yes. Boxes() keeps
  // counting through the test, from 2 here to 4 at the end.
  AnswerBoxes({kAnswerNo, kAnswerYes});
  Press(&view, kIdDeleteFile);
  EXPECT_EQ(::access((keydir_ + "/stray").c_str(), F_OK), 0);
  click(view, row(view, "stray"));
  Press(&view, kIdDeleteFile);
  ASSERT_EQ(Boxes().size(), 2u);
  EXPECT_EQ(Boxes()[1].title, "Delete Keyfile...");
  EXPECT_EQ(Boxes()[1].text, "Do you want to remove the keyfile " + keydir_ + "/stray?");
  EXPECT_NE(::access((keydir_ + "/stray").c_str(), F_OK), 0);
  EXPECT_LT(row(view, "stray"), 0);
  EXPECT_FALSE(view.deleteButton()->isEnabled());

  // A file that came into use after its row was made is kept, and its row
  // then shows the station.
  click(view, row(view, "late.pub"));
  ASSERT_TRUE(view.deleteButton()->isEnabled());
  // The entry is added behind the dialog's back, after the click has enabled the button, so only a
  // second check at the confirmation can notice it.
  ASSERT_GE(main_->database().addKey(keydir_ + "/late.pub", stationRecord("PARTNER")), 0);
  // Yes answers the question, which is box 2, and OK closes the refusal, which is box 3.
  AnswerBoxes({kAnswerYes, kAnswerOk});
  Press(&view, kIdDeleteFile);
  ASSERT_EQ(Boxes().size(), 4u);
  EXPECT_EQ(Boxes()[3].text, "The keyfile " + keydir_ + "/late.pub is used by a key entry and is not removed.");
  EXPECT_EQ(::access((keydir_ + "/late.pub").c_str(), F_OK), 0);
  ASSERT_GE(row(view, "late.pub"), 0);
  EXPECT_NE(rows(view)[row(view, "late.pub")].find("\tPARTNER\t"), std::string::npos);
  click(view, row(view, "late.pub"));
  EXPECT_FALSE(view.deleteButton()->isEnabled());
}

TEST_F(KeyDirectoryDialog, AMissingKeyDirectoryGivesNoRows) {
  // rmdir takes only an empty directory, so this test puts no key or file there before it.
  ASSERT_EQ(::rmdir(keydir_.c_str()), 0);
  (void)start();
  FileView& view = open();
  EXPECT_EQ(view.list()->getNumItems(), 0);
  // A direct scan of the missing directory also gives 0 and not an error value.
  EXPECT_EQ(view.scanKeyDirectory(), 0);
}

}  // namespace
}  // namespace zyn::keymgr
