// The key manager's core: its own reader of the environment file, the date
// form, the texts of codes, the build number, the bus, and on a real
// installation with keys made by the security library the station and key
// lists, the import into the key directory and the deletion.
#include "gui/keymgr/keydatabase.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "core/cmd/zyncal.h"
#include "gui/keymgr/mainwindow.h"
#include "gui/keymgr/notifier.h"
#include "security/zyncs/zyncs.h"
#include "tests/support/capture.h"
#include "tests/support/case_name.h"
#include "tests/support/files.h"
#include "tests/support/online_keys.h"
#include "tests/support/site.h"
#include "tests/support/temp_dir.h"

namespace zyn::keymgr {
namespace {

using zyn::test::read_file;
using zyn::test::write_file;

// ZYNENV for the life of the object.
class ZynEnv {
 public:
  // The 1 replaces a value that is already set.
  explicit ZynEnv(const std::string& value) { ::setenv("ZYNENV", value.c_str(), 1); }
  // Removes the variable and does not bring back an earlier value, so two of these objects must
  // not overlap if the outer one is still needed.
  ~ZynEnv() { ::unsetenv("ZYNENV"); }
  // A copy would unset the variable when it ends, while the first object still counts on it.
  ZynEnv(const ZynEnv&) = delete;
  ZynEnv& operator=(const ZynEnv&) = delete;
};

// One line layout and the value expected from it; an empty value means that no line matched.
struct ReaderCase {
  const char* name;
  const char* file;
  const char* value;
};

class EnvironmentReader : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(EnvironmentReader, ReadsKeydirByItsOwnRules) {
  zyn::test::TempDir tmp;
  const std::string env = tmp.file("zynenv.dat");
  write_file(env, GetParam().file);
  // Declared after the directory and so destroyed before it: the variable never names a file that
  // has already been removed.
  ZynEnv set(env);
  EXPECT_EQ(KeyDatabase::readEnvironmentValue("KEYDIR"), GetParam().value);
}

// The cases fix how a name is matched: the text before the equals sign loses its last character
// and is then compared without padding or case. "KEYDIRX=" leaves KEYDIR and matches, "KEYDIR="
// leaves KEYDI and does not, and "KEYDIR =" loses just the space. A quoted value runs to the
// closing quote or the line end, while an unquoted one is trimmed but keeps its inner blanks.
INSTANTIATE_TEST_SUITE_P(
    Lines, EnvironmentReader,
    ::testing::Values(
        ReaderCase{"name padded to twelve and quoted", "* comment\nDB           = '/db'\nKEYDIR       = '/k/d'\n", "/k/d"},
        ReaderCase{"name in lower case", "keydir       = '/low'\n", "/low"},
        ReaderCase{"equals right after the name", "KEYDIR= '/no'\n", ""},
        ReaderCase{"the character before the equals is dropped", "KEYDIRX= '/x'\n", "/x"},
        ReaderCase{"unquoted value trimmed", "KEYDIR =  \t /plain dir \t \n", "/plain dir"},
        ReaderCase{"unclosed quote", "KEYDIR = '/open\n", "/open"},
        ReaderCase{"text after the closing quote cut", "KEYDIR = '/a' trailing\n", "/a"},
        ReaderCase{"first matching line wins", "KEYDIR = '/1'\nKEYDIR = '/2'\n", "/1"},
        ReaderCase{"no such line", "DB = '/db'\nno equals here\n", ""},
        ReaderCase{"last line without line end", "KEYDIR = '/end'", "/end"}),
    zyn::test::NamedCase());

TEST(EnvironmentReaderMissing, NoVariableOrNoFileGiveEmpty) {
  ::unsetenv("ZYNENV");
  // A missing variable, a missing file and a missing line all give the same empty text, so a
  // caller cannot tell them apart here.
  EXPECT_EQ(KeyDatabase::readEnvironmentValue("KEYDIR"), "");
  zyn::test::TempDir tmp;
  ZynEnv set(tmp.file("missing.dat"));
  EXPECT_EQ(KeyDatabase::readEnvironmentValue("KEYDIR"), "");
}

TEST(CheckEnvironment, WritesTheValueAndTellsWhetherItExists) {
  zyn::test::TempDir tmp;
  KeyDatabase db;
  ::unsetenv("ZYNENV");
  {
    // Each capture of descriptor 1 has a block of its own, so the texts of the steps do not mix.
    zyn::test::CaptureFd out(1);
    EXPECT_FALSE(db.checkEnvironment());
    EXPECT_EQ(out.text(), "");
  }
  {
    ZynEnv set(tmp.file("none.dat"));
    zyn::test::CaptureFd out(1);
    // The value is written even though its file is missing; only an unset variable writes nothing.
    EXPECT_FALSE(db.checkEnvironment());
    EXPECT_EQ(out.text(), "ZYNENV: " + tmp.file("none.dat") + "\n");
  }
  write_file(tmp.file("zynenv.dat"), "DB = 'x'\n");
  ZynEnv set(tmp.file("zynenv.dat"));
  zyn::test::CaptureFd out(1);
  EXPECT_TRUE(db.checkEnvironment());
}

TEST(FormatDbDate, LocalTimeInTheDatabaseForm) {
  ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  ::tzset();
  // In this TZ form "CET-1" lies one hour ahead of UTC, so second 0 is 01:00 local time.
  EXPECT_EQ(formatDbDate(0), "1970/01/01 01:00:00");
  // This is 10:34:10 UTC plus one hour; the July value below is 10:24:05 UTC plus two.
  EXPECT_EQ(formatDbDate(1354530850), "2012/12/03 11:34:10");
  EXPECT_EQ(formatDbDate(1341311045), "2012/07/03 12:24:05");  // summer time
}

TEST(ErrorText, LibraryTextsBelowTenThousandAndTheTableAbove) {
  KeyDatabase db;
  CsError err{};
  err.errClass = 1;
  err.errCode = 16;
  const std::string library = createErrorMessage(err);
  // A library code is packed as class * 256 + code, here 1 * 256 + 16 = 272. That is below 10000,
  // so the text comes from createErrorMessage.
  EXPECT_EQ(db.errorText(1 * 256 + 16), library);
  EXPECT_NE(library.find("Security-Error"), std::string::npos) << library;
  EXPECT_EQ(db.errorText(KEY_INVALID_SID), "the SID don't exist");
  EXPECT_EQ(db.errorText(24300201), "duplicate file name");
  EXPECT_EQ(db.errorText(24300203), "can't read keyfile");
  // 10000 itself already belongs to the table. A number without an entry there gives an empty text
  // and not a library message.
  EXPECT_EQ(db.errorText(10000), "");
  EXPECT_EQ(db.errorText(24300110), "");
}

TEST(BuildNumber, QuarterHoursOfTheCompileTime) {
  ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  ::tzset();
  // The date and time have the form of __DATE__ and __TIME__, with a one-digit day padded by a
  // blank. The time zone is fixed above because an hour's shift would move the number by 4 quarter
  // hours.
  EXPECT_EQ(BuildNumber("Dec  3 2012", "11:34:10"), 403584);
  // A month name that is not known counts as January and does not fail.
  EXPECT_EQ(BuildNumber("Xyz  3 2012", "11:34:10"), BuildNumber("Jan  3 2012", "11:34:10"));
  const std::string about = AboutText(403584);
  // rfind with position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(about.rfind("zynkey 1.0 - 403584\n", 0), 0u) << about;
  // Short build numbers are filled with zeros to four digits: 12 becomes 0012.
  EXPECT_EQ(AboutText(12).rfind("zynkey 1.0 - 0012\n", 0), 0u);
  EXPECT_NE(about.find("Using the FOX C++ GUI Library - 1.6."), std::string::npos) << about;
  EXPECT_EQ(about.back(), '?');
}

// A receiver that records what reaches it and may subscribe another.
class Recorder : public NotifyReceiver {
 public:
  // The log belongs to the test and is shared by its recorders, so one vector shows the order
  // across all of them.
  explicit Recorder(std::vector<std::string>* log, std::string name) : log_(log), name_(std::move(name)) {}
  void attached(FX::FXWindow*) override { log_->push_back(name_ + " attached"); }
  void onEvent(const NotifyEvent& e) override {
    log_->push_back(name_ + " " + std::to_string(e.id) + " from " + (e.sender == this ? "self" : "other"));
    // Subscribes the other receiver in the middle of a delivery. Clearing late makes this happen
    // once, however many events follow.
    if (late != nullptr && notifier != nullptr) {
      notifier->subscribe(late, kEventMask);
      late = nullptr;
    }
  }
  Recorder* late = nullptr;
  Notifier* notifier = nullptr;

 private:
  std::vector<std::string>* log_;
  std::string name_;
};

// The event is 6 in the log. It reaches a, then its own sender b, and b subscribes c while
// handling it. The new receiver is attached at once and still gets the same event, so the
// broadcast must not work from a count or copy taken at its start.
TEST(NotifierBus, BroadcastsInOrderAlsoToOneSubscribedMeanwhile) {
  std::vector<std::string> log;
  Notifier bus(nullptr);
  Recorder a(&log, "a"), b(&log, "b"), c(&log, "c");
  // Leaves no line in the log, which therefore begins with "a attached".
  a.post(EV_RELOAD);  // not subscribed: dropped
  bus.subscribe(&a, kEventMask);
  bus.subscribe(&b, kEventMask);
  b.late = &c;
  b.notifier = &bus;
  b.post(EV_RELOAD);
  EXPECT_EQ(log, (std::vector<std::string>{"a attached", "b attached", "a 6 from other", "b 6 from self",
                                           "c attached", "c 6 from other"}));
  EXPECT_EQ(bus.count(), 3);

  // Overrides nothing, so the event ends in the base class's own handler, which writes the notice
  // to descriptor 2. The recorders write only to their log and add nothing to the captured text.
  class Plain : public NotifyReceiver {} plain;
  bus.subscribe(&plain, kEventMask);
  zyn::test::CaptureFd err(2);
  plain.post(EV_DELETE_STATE, 1);
  EXPECT_EQ(err.text(), "no msg handler implemented\n");
}

// On a real installation: local station LOCAL1, partner PARTNER, a key
// directory, key files made by the security library.
class KeyDatabaseSite : public ::testing::Test {
 protected:
  // Only names the key directory and does not create it, so the tests can check when an import
  // makes it. ZYNENV has to be set before open(), and the assertions on the key files stop a test
  // early when no keys could be made.
  void SetUp() override {
    keydir_ = site_.dir() + "/keys";
    site_.add_env("KEYDIR = '" + keydir_ + "'\n");
    zyn::test::SitePartner p;
    p.sid = "PARTNER";
    p.odette_id = "OPARTNER";
    site_.add_partner(p);
    ::setenv("ZYNENV", site_.env_file().c_str(), 1);
    ASSERT_FALSE(keys_.public_file("P1").empty());
    ASSERT_FALSE(keys_.private_file("P2").empty());
  }
  void TearDown() override { ::unsetenv("ZYNENV"); }

  // The call interface comes first, because the two lists are loaded through it. This is kept out
  // of SetUp so that a test can put files in place beforehand.
  void open() {
    ASSERT_EQ(db_.initCallInterface(), 0);
    ASSERT_EQ(db_.loadStations(), 0);
    ASSERT_EQ(db_.loadKeys(), 0);
  }
  // Finds nothing before open() has loaded the stations; null when the SID is not known.
  const StationRecord* station(const std::string& sid) {
    for (int i = 0; i < db_.stationCount(); ++i)
      if (db_.stationSid(i) == sid) return db_.station(i);
    return nullptr;
  }
  // The key list of the call interface as "<id> <sid> <file>" lines.
  std::string list() {
    // Asks the call interface and not db_, so a test can compare the stored entries with the list
    // in memory. "no list" keeps a failed call apart from an empty list.
    ZynCalKeyListHead* head = nullptr;
    if (zynGetKeyListHead(&head) != 0) return "no list";
    std::string out;
    for (const ZynCalKeyListElem* e = head->first; e != nullptr; e = e->next)
      out += std::to_string(e->entry.iKeyId) + " " + e->entry.szSid + " " + e->entry.szKeyFile + "\n";
    return out;
  }
  // Goes through int32_t because the list prints the ID as a signed number; an ID with the top bit
  // set would otherwise give another text.
  std::string pub_id() { return std::to_string(static_cast<int32_t>(keys_.key_pair_id("P1"))); }

  // Members are destroyed in reverse order, so db_ ends while the installation and the key files
  // still exist.
  zyn::test::OnlineKeys keys_;
  zyn::test::Site site_{"LOCAL1"};
  std::string keydir_;
  KeyDatabase db_;
};

TEST_F(KeyDatabaseSite, LoadsStationsAndTheLocalSid) {
  open();
  EXPECT_EQ(db_.localStationSid(), "LOCAL1");
  ASSERT_EQ(db_.stationCount(), 2);
  EXPECT_EQ(db_.stationSid(0), "LOCAL1");
  EXPECT_EQ(db_.stationSid(1), "PARTNER");
  // An index outside the list gives an empty SID or a null station, so callers may probe without
  // checking the range.
  EXPECT_EQ(db_.stationSid(2), "");
  EXPECT_EQ(db_.station(-1), nullptr);
  EXPECT_EQ(db_.keyCount(), 0);
}

TEST_F(KeyDatabaseSite, ImportCopiesIntoTheKeyDirectoryAndDeleteRemovesEntryAndFile) {
  open();
  // The directory must be missing here, or the mode checked below would not come from the import.
  ASSERT_FALSE(::access(keydir_.c_str(), F_OK) == 0);
  const std::string source = keys_.public_file("P1");
  // A result of 0 or more is the index of the new entry and a negative one is the negated error
  // code, hence errorText(-index).
  const int index = db_.addKey(source, station("PARTNER"));
  ASSERT_GE(index, 0) << db_.errorText(-index);
  const std::string target = keydir_ + "/P1.pub";
  struct stat dir {}, file {};
  ASSERT_EQ(::stat(keydir_.c_str(), &dir), 0);
  // The mask leaves out the file type bits. Directory and copy are open to their owner alone.
  EXPECT_EQ(dir.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(target.c_str(), &file), 0);
  EXPECT_EQ(file.st_mode & 0777, 0600u);
  EXPECT_EQ(read_file(target), read_file(source));
  const KeyRecord* r = db_.key(index);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->keyFile, target);
  EXPECT_EQ(r->sid, "PARTNER");
  EXPECT_TRUE(r->isPublic);
  EXPECT_EQ(r->beginText, formatDbDate(r->begin));
  EXPECT_TRUE(db_.hasKeyFile(target));
  EXPECT_EQ(list(), pub_id() + " PARTNER " + target + "\n");

  // The same name again: that file is a loaded entry's.
  EXPECT_EQ(db_.addKey(source, station("PARTNER")), -kDuplicateFileName);

  // The ID is copied first, because r points to the record that the deletion below removes.
  const int32_t id = r->keyId;
  // Both halves of a pair have the same ID, so the flag decides which is meant. Only the public
  // half was imported, and asking for the private one changes nothing.
  EXPECT_EQ(db_.deleteKey(id, false), KEY_ENTRY_NOT_FOUND);  // no private key of that id
  EXPECT_EQ(db_.keyCount(), 1);
  EXPECT_EQ(db_.deleteKey(id, true), 0);
  EXPECT_EQ(db_.keyCount(), 0);
  // The copy goes together with the entry, so both the list and the directory are empty of it
  // afterwards.
  EXPECT_NE(::access(target.c_str(), F_OK), 0);
  EXPECT_EQ(list(), "");
  EXPECT_EQ(::access(source.c_str(), F_OK), 0);  // the original stays
}

TEST_F(KeyDatabaseSite, AFileAlreadyInTheKeyDirectoryIsNotCopied) {
  ASSERT_EQ(::mkdir(keydir_.c_str(), 0700), 0);
  const std::string inside = keydir_ + "/P1.pub";
  write_file(inside, read_file(keys_.public_file("P1")));
  struct stat before {};
  ASSERT_EQ(::stat(inside.c_str(), &before), 0);
  open();
  const int index = db_.addKey(inside, station("LOCAL1"));
  ASSERT_GE(index, 0) << db_.errorText(-index);
  struct stat after {};
  ASSERT_EQ(::stat(inside.c_str(), &after), 0);
  // The same inode shows that the file was not replaced by a new one, and the single directory
  // entry that no second copy was made.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(zyn::test::dir_entries(keydir_).size(), 1u);
}

TEST_F(KeyDatabaseSite, AnotherFileOfTheSameNameIsNeverReplaced) {
  ASSERT_EQ(::mkdir(keydir_.c_str(), 0700), 0);
  const std::string other = keydir_ + "/P1.pub";
  write_file(other, "someone else's file\n");
  open();
  // No loaded entry uses this file: its presence in the key directory is enough to refuse the
  // name.
  EXPECT_EQ(db_.addKey(keys_.public_file("P1"), station("PARTNER")), -kDuplicateFileName);
  EXPECT_EQ(read_file(other), "someone else's file\n");
  EXPECT_EQ(db_.keyCount(), 0);
  EXPECT_EQ(list(), "");
}

TEST_F(KeyDatabaseSite, ARefusedEntryRemovesOnlyTheCopyItMade) {
  open();
  ASSERT_GE(db_.addKey(keys_.private_file("P2"), station("PARTNER")), 0);
  const std::string entries = list();
  // The same key under another name: the database refuses the key id, and
  // the copy made for it goes again.
  const std::string again = site_.file("again.priv");
  write_file(again, read_file(keys_.private_file("P2")));
  // The name again.priv is free, so the refusal comes from the key ID and not from a duplicate
  // name.
  EXPECT_EQ(db_.addKey(again, station("PARTNER")), -KEY_DUP_KEYID);
  EXPECT_NE(::access((keydir_ + "/again.priv").c_str(), F_OK), 0);
  EXPECT_EQ(db_.keyCount(), 1);

  // A file that already was in the key directory stays.
  const std::string inside = keydir_ + "/mine.priv";
  write_file(inside, read_file(keys_.private_file("P2")));
  // Another station does not help: the ID may not be used twice in the database.
  EXPECT_EQ(db_.addKey(inside, station("LOCAL1")), -KEY_DUP_KEYID);
  EXPECT_EQ(db_.errorText(KEY_DUP_KEYID), "the key ID exist in the database");
  EXPECT_EQ(::access(inside.c_str(), F_OK), 0);
  // The stored list is the same as before both attempts, so neither left a partial entry.
  EXPECT_EQ(list(), entries);
}

TEST_F(KeyDatabaseSite, RefusalsBeforeAnythingIsTouched) {
  open();
  // A missing station and an empty path give the same code, both before any file is read.
  EXPECT_EQ(db_.addKey(keys_.public_file("P1"), nullptr), -KEY_NO_VALID_LIST);
  EXPECT_EQ(db_.addKey("", station("PARTNER")), -KEY_NO_VALID_LIST);
  const std::string junk = site_.file("junk.pub");
  write_file(junk, "not a key file\n");
  EXPECT_EQ(db_.addKey(junk, station("PARTNER")), -kCannotReadKeyFile);
  EXPECT_EQ(db_.errorText(kCannotReadKeyFile), "can't read keyfile");
  // After three refusals the key directory still does not exist, so the arguments and the key file
  // are checked before it is created.
  EXPECT_NE(::access(keydir_.c_str(), F_OK), 0);

  // Without a KEYDIR line.
  write_file(site_.env_file(), "DB = '" + site_.db_dir() + "'\n");
  // The line is taken away after open() and the import notices it, so KEYDIR is not a value kept
  // from the loading.
  EXPECT_EQ(db_.addKey(keys_.public_file("P1"), station("PARTNER")), -KEY_NO_VALID_LIST);
}

TEST(KeyFileInfoRead, EmptyPathGivesOneAndAClearedRecord) {
  KeyFileInfo info;
  // Old values are put in first, so the test shows that even a failing read clears the record.
  info.owner = "x";
  info.keyPairId = 7;
  EXPECT_EQ(info.read(""), 1);
  EXPECT_EQ(info.owner, "");
  EXPECT_EQ(info.keyPairId, 0u);
  EXPECT_EQ(info.read("/nonexistent/file.pub"), 3);  // IO-Error
}

}  // namespace
}  // namespace zyn::keymgr
