// Named objects between real processes: unique-process locks, the wake-up
// semaphore and manual-reset events, with presence that dies with its holder.
#include "platform/named/named.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/child.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using namespace zyn::named;

namespace {

// Forked children and the parent work on the same named locks, events and semaphores, because
// presence belongs to a living process and has to end with it. A child that must stay alive takes
// its object, sends one byte and blocks on its input; the parent hears that byte before it looks,
// so no sleep is needed to order them. The parent then kills the child or waits for it, and reads
// the result from its exit status. Objects are keyed by database directory, which keeps the tests
// apart.
constexpr int kWaitMs = 10000;  // upper bound of every wait in these tests

// A forked child running fn(in, out); its input is closed by the parent to
// say "finish", its output carries the child's bytes to the parent.
using Child = zyn::test::PipedChild;
using zyn::test::child_await;
using zyn::test::child_say;

// The function runs on the child's copy of the test's memory. Captured values can be read there,
// but changes never reach the parent, so results must travel through the pipe or the exit status.
Child spawn(const std::function<int(int in, int out)>& fn) { return Child(fn); }

class NamedTest : public ::testing::Test {
 protected:
  // Only the name WAKE is unlinked, so a test that uses another semaphore name must remove it
  // itself. Unlinking one that does not exist merely returns an error, which is ignored.
  void TearDown() override {
    // A semaphore left by a killed owner lives outside the directory.
    for (const std::string& db : {db_, db2_}) {
      (void)::sem_unlink(named_semaphore_name(db, "WAKE").c_str());
    }
  }

  // Must stay the first member: members are built in the order of declaration, and the paths below
  // are taken from it.
  zyn::test::TempDir tmp_;
  const std::string root_ = tmp_.path();
  const std::string db_ = tmp_.dir("DB"), db2_ = tmp_.dir("DB2");
};

// A failed stat gives 07777, which equals none of the expected modes, so a missing file fails the
// comparison.
mode_t mode_of(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 07777;
  return st.st_mode & 07777;
}

}  // namespace

// Replacement works byte by byte: the last letter of the fifth name is two bytes in UTF-8 and
// gives two underscores. The names "." and ".." consist of permitted characters but are changed
// because they would mean directories, while a leading dot before other text stays. Names that
// differ only in replaced characters end up as the same file.
TEST(NamedFileName, CharactersOutsideThePortableSetBecomeUnderscores) {
  struct Case {
    const char* name;
    const char* file;
  } cases[] = {
      {"MONITOR", "MONITOR"},
      {"/sem//tmp/x/DB/MONITO", "_sem__tmp_x_DB_MONITO"},
      {".sem.C:wZYNwDB.MONWAKE", ".sem.C_wZYNwDB.MONWAKE"},
      {"stopevent/Cq/ZYN/DB/zynmon", "stopevent_Cq_ZYN_DB_zynmon"},
      {"a b\\c*d?e\xc3\xa4", "a_b_c_d_e__"},
      {"keep.-_09azAZ", "keep.-_09azAZ"},
      {".", "_"},
      {"..", "__"},
  };
  for (const Case& c : cases) EXPECT_EQ(named_file_name(c.name), c.file) << c.name;
}

// The third input reads \x\DB once the escapes are resolved, and the fourth ends in four
// separators of both kinds. An empty path stands for the current directory; joined plainly it
// would give /.run at the root of the file system.
TEST(NamedRunDir, BackslashesAreSeparatorsAndTrailingOnesGo) {
  struct Case {
    const char* db;
    const char* run;
  };
  const Case cases[] = {
      {"/var/lib/zyn/DB", "/var/lib/zyn/DB/.run"},
      {"/var/lib/zyn/DB/", "/var/lib/zyn/DB/.run"},
      {"\\x\\DB", "/x/DB/.run"},
      {"/x/DB/\\//", "/x/DB/.run"},  // every trailing separator, of either kind
      {"DB", "DB/.run"},
      {"", "./.run"},
  };
  for (const Case& c : cases) EXPECT_EQ(named_run_dir(c.db), c.run) << c.db;
}

TEST_F(NamedTest, ObjectsGetOwnerAndGroupAccessOnlyWhateverTheUmask) {
  // With 077 a file created as 0660 would come out as 0600, so the modes expected below cannot
  // come from the creating call alone.
  for (mode_t mask : {mode_t{0}, mode_t{022}, mode_t{077}}) {
    // to_string prints decimal, so the directories are m0, m18 and m63. A separate one for each
    // mask keeps files made under an earlier mask from being found again.
    std::string db = root_ + "/m" + std::to_string(mask);
    fs::create_directories(db);
    // The umask belongs to the process, so it is changed in a child and the parent keeps its own.
    Child c = spawn([&](int, int) {
      ::umask(mask);
      int h = -1;
      if (named_unique_take(db, "UNIQUE", &h) != kNamedOk) return 1;
      NamedEvent ev;
      bool created = false;
      if (ev.open_or_create(db, "EVENT", &created) != kNamedOk) return 2;
      WakeSemaphore ws;
      if (ws.create(db, "WAKE") != kNamedOk) return 3;
      // On Linux glibc keeps a semaphore named /x as /dev/shm/sem.x, hence the dropped leading
      // slash. The check runs in the child because the semaphore is still open there.
      std::string shm = "/dev/shm/sem." + named_semaphore_name(db, "WAKE").substr(1);
      struct stat st {};
      if (::stat(shm.c_str(), &st) != 0 || (st.st_mode & 0777) != 0660) return 4;
      return 0;
    });
    ASSERT_EQ(c.wait(), 0) << "umask " << mask;
    // The child has exited, yet its files are still there. A file in the run directory therefore
    // proves nothing about a living holder.
    EXPECT_EQ(mode_of(db + "/.run"), 0770u);
    EXPECT_EQ(mode_of(db + "/.run/UNIQUE"), 0660u);
    EXPECT_EQ(mode_of(db + "/.run/EVENT"), 0660u);
    EXPECT_EQ(mode_of(db + "/.run/WAKE"), 0660u);
  }
}

TEST_F(NamedTest, RunDirectoryThatIsNotADirectoryFails) {
  std::string db = root_ + "/bad";
  fs::create_directories(db);
  { FILE* f = std::fopen((db + "/.run").c_str(), "w"); std::fclose(f); }
  int h = -1;
  NamedError err;
  EXPECT_EQ(named_unique_take(db, "X", &h, &err), kNamedFailed);
  EXPECT_EQ(err.step, NamedStep::kRunDir);
  EXPECT_EQ(h, -1);
  // A missing database directory is a failure too, never a crash.
  EXPECT_EQ(named_unique_take(root_ + "/none/DB", "X", &h, &err), kNamedFailed);
  EXPECT_EQ(err.step, NamedStep::kRunDir);
  // The step is the same as before, but the cause differs: the parent directory is missing and is
  // not created on the way.
  EXPECT_EQ(err.sys, ENOENT);
}

TEST_F(NamedTest, UniqueTakeIsRefusedWhileHeldAndFreeAfterTheHolderIsKilled) {
  Child holder = spawn([&](int in, int out) {
    int h = -1;
    int rc = named_unique_take(db_, "MONITOR", &h);
    // The result code travels as a digit, so '0' tells the parent that the lock was taken.
    child_say(out, static_cast<char>('0' + rc));
    child_await(in);
    return 0;
  });
  ASSERT_EQ(holder.hear(), '0');
  int h = -1;
  EXPECT_EQ(named_unique_take(db_, "MONITOR", &h), kNamedHeld);
  EXPECT_EQ(h, -1);
  EXPECT_EQ(named_unique_test(db_, "MONITOR"), kNamedHeld);
  EXPECT_TRUE(named_object_exists(db_, "MONITOR"));

  ::kill(holder.pid(), SIGKILL);
  // kill only sends the signal. Waiting for the child makes sure that it is gone, and its lock
  // with it, before the next check; the status is 128 + 9 = 137.
  EXPECT_EQ(holder.wait(), 128 + SIGKILL);
  EXPECT_FALSE(named_object_exists(db_, "MONITOR"));
  EXPECT_EQ(named_unique_take(db_, "MONITOR", &h), kNamedOk);
  named_unique_release(h);
}

// The lock has to belong to the single take and not to the process. A classic fcntl record lock
// would grant the second take, since it never conflicts within one process.
TEST_F(NamedTest, UniqueObjectOfOneProcessIsHeldAgainstItsOwnSecondTake) {
  int h1 = -1, h2 = -1;
  ASSERT_EQ(named_unique_take(db_, "ZYNXMT", &h1), kNamedOk);
  EXPECT_EQ(named_unique_take(db_, "ZYNXMT", &h2), kNamedHeld);
  named_unique_release(h1);
  EXPECT_EQ(named_unique_take(db_, "ZYNXMT", &h2), kNamedOk);
  named_unique_release(h2);
}

TEST_F(NamedTest, UniqueTestLeavesNothingHeld) {
  ASSERT_EQ(named_unique_test(db_, "ZYNLGW"), kNamedOk);
  EXPECT_FALSE(named_object_exists(db_, "ZYNLGW"));
  // The parent is still alive here, so a lock left over from the test call would refuse this
  // child.
  Child other = spawn([&](int, int) {
    int h = -1;
    return named_unique_take(db_, "ZYNLGW", &h);
  });
  EXPECT_EQ(other.wait(), kNamedOk);
}

TEST_F(NamedTest, TwoDatabaseDirectoriesNeverShareAnObject) {
  Child holder = spawn([&](int in, int out) {
    int h = -1;
    child_say(out, static_cast<char>('0' + named_unique_take(db_, "MONITOR", &h)));
    child_await(in);
    return 0;
  });
  ASSERT_EQ(holder.hear(), '0');
  int h = -1;
  EXPECT_EQ(named_unique_take(db2_, "MONITOR", &h), kNamedOk);
  named_unique_release(h);
  // Semaphore names share one system-wide space, unlike the files, which their directories
  // separate. The database path therefore has to enter the name.
  EXPECT_NE(named_semaphore_name(db_, "W"), named_semaphore_name(db2_, "W"));
  EXPECT_EQ(holder.wait(), 0);
}

TEST_F(NamedTest, WakeReleaseWithoutOwnerIsAbsent) {
  // No runtime directory, no file, and a file whose owner has died.
  EXPECT_EQ(named_wake_release(db_, "WAKE"), kNamedAbsent);
  ASSERT_EQ(named_prepare_run_dir(db_), kNamedOk);
  EXPECT_EQ(named_wake_release(db_, "WAKE"), kNamedAbsent);
  Child owner = spawn([&](int in, int out) {
    WakeSemaphore ws;
    child_say(out, static_cast<char>('0' + ws.create(db_, "WAKE")));
    child_await(in);
    return 0;
  });
  ASSERT_EQ(owner.hear(), '0');
  // The same call succeeds while the owner lives, which ties the later absence to its death.
  EXPECT_EQ(named_wake_release(db_, "WAKE"), kNamedOk);
  ::kill(owner.pid(), SIGKILL);
  owner.wait();
  // Its semaphore was left behind, but nobody owns it any more.
  EXPECT_EQ(named_wake_release(db_, "WAKE"), kNamedAbsent);
}

TEST_F(NamedTest, WaitingOwnerWakesWhenAnotherProcessReleases) {
  Child owner = spawn([&](int, int out) {
    WakeSemaphore ws;
    if (ws.create(db_, "WAKE") != kNamedOk) return 10;
    child_say(out, 'r');
    return ws.wait(kWaitMs);  // 0 when woken
  });
  // The byte is sent before the wait begins, so the release may come first. The semaphore counts
  // it, and the wait then returns at once instead of missing it.
  ASSERT_EQ(owner.hear(), 'r');
  Child writer = spawn([&](int, int) { return named_wake_release(db_, "WAKE"); });
  EXPECT_EQ(writer.wait(), kNamedOk);
  EXPECT_EQ(owner.wait(), kNamedOk);
}

TEST_F(NamedTest, TwentyFirstReleaseBeforeAnyWaitIsFull) {
  WakeSemaphore ws;
  ASSERT_EQ(ws.create(db_, "WAKE"), kNamedOk);
  // Writers from several processes at once never pass the maximum.
  std::vector<Child> writers;
  for (int i = 0; i < 4; ++i) {
    writers.push_back(spawn([&](int, int) {
      int ok = 0;
      // Four writers make 40 attempts in all, and the successes must add up to exactly kWakeMax.
      // Each child returns its own count, at most 10, which fits in an exit status.
      for (int k = 0; k < 10; ++k) ok += named_wake_release(db_, "WAKE") == kNamedOk;
      return ok;
    }));
  }
  int total = 0;
  for (Child& w : writers) total += w.wait();
  EXPECT_EQ(total, kWakeMax);
  EXPECT_EQ(ws.count(), kWakeMax);
  EXPECT_EQ(named_wake_release(db_, "WAKE"), kNamedFull);
  // One taken, one more fits.
  EXPECT_EQ(ws.wait(0), kNamedOk);
  EXPECT_EQ(named_wake_release(db_, "WAKE"), kNamedOk);
  EXPECT_EQ(named_wake_release(db_, "WAKE"), kNamedFull);
}

// The owner's own stop handler ends its wait at once: a post from a signal
// handler, while the wait blocks without limit.
WakeSemaphore* g_post_target = nullptr;
// A handler receives no context, hence the global pointer. It may run only async-signal-safe code,
// which sem_post is but locking a mutex or allocating memory is not; post_self has to keep to
// that.
void post_from_handler(int) { (void)g_post_target->post_self(); }

TEST_F(NamedTest, OwnersSignalHandlerEndsItsOwnWaitAtOnce) {
  Child owner = spawn([&](int, int out) {
    WakeSemaphore ws;
    if (ws.create(db_, "WAKE") != kNamedOk) return 10;
    // Set before the handler is installed, and the parent is told only after both. A signal sent
    // earlier would meet a null pointer or the default action, which ends the process.
    g_post_target = &ws;
    struct sigaction sa {};
    sa.sa_handler = post_from_handler;
    if (::sigaction(SIGUSR1, &sa, nullptr) != 0) return 11;
    child_say(out, 'r');
    const int rc = ws.wait(-1);  // only the handler's post ends it
    // A count of 0 shows that the wait consumed the post. Had it merely been interrupted and
    // reported success, the count would be 1.
    return rc == kNamedOk && ws.count() == 0 ? 0 : 12;
  });
  ASSERT_EQ(owner.hear(), 'r');
  ASSERT_EQ(::kill(owner.pid(), SIGUSR1), 0);
  EXPECT_EQ(owner.wait(), 0);
}

TEST(NamedWake, PostSelfOnAClosedHandleFails) {
  WakeSemaphore ws;
  EXPECT_EQ(ws.post_self(), kNamedFailed);
}

TEST_F(NamedTest, OwnerStartsFreshAndCloseLeavesWritersWithoutOwner) {
  {
    WakeSemaphore ws;
    ASSERT_EQ(ws.create(db_, "WAKE"), kNamedOk);
    EXPECT_EQ(named_wake_release(db_, "WAKE"), kNamedOk);
    EXPECT_EQ(ws.count(), 1);
    ws.close();
    EXPECT_EQ(named_wake_release(db_, "WAKE"), kNamedAbsent);
  }
  Child crashed = spawn([&](int, int) {
    WakeSemaphore ws;
    if (ws.create(db_, "WAKE") != kNamedOk) return 1;
    // The child dies with one wake-up pending. A named semaphore outlives its process, so the next
    // create must not inherit that count.
    if (named_wake_release(db_, "WAKE") != kNamedOk) return 2;
    ::raise(SIGKILL);
    return 3;
  });
  EXPECT_EQ(crashed.wait(), 128 + SIGKILL);
  WakeSemaphore ws;
  ASSERT_EQ(ws.create(db_, "WAKE"), kNamedOk);
  EXPECT_EQ(ws.count(), 0);  // the crashed owner's wake-up is gone
  EXPECT_EQ(ws.wait(0), kNamedTimeout);
  EXPECT_EQ(ws.wait(20), kNamedTimeout);
}

TEST_F(NamedTest, EventSetInOneProcessIsSeenByAnother) {
  NamedEvent ev;
  bool created = false;
  ASSERT_EQ(ev.open_or_create(db_, "stopevent", &created), kNamedOk);
  EXPECT_TRUE(created);
  // Starts as the opposite of the expected answer, so a poll that wrote nothing would be noticed.
  bool set = true;
  ASSERT_EQ(ev.poll(&set), kNamedOk);
  EXPECT_FALSE(set);
  Child setter = spawn([&](int, int) {
    NamedEvent e;
    // The parent already holds the event, so this open must join it and turn the flag to false.
    bool c = true;
    if (e.open_or_create(db_, "stopevent", &c) != kNamedOk || c) return 1;
    return e.set();
  });
  EXPECT_EQ(setter.wait(), 0);
  ASSERT_EQ(ev.poll(&set), kNamedOk);
  EXPECT_TRUE(set);
  EXPECT_EQ(ev.wait(0), kNamedOk);
  // Manual reset: it stays set until reset.
  ASSERT_EQ(ev.poll(&set), kNamedOk);
  EXPECT_TRUE(set);
  ASSERT_EQ(ev.reset(), kNamedOk);
  ASSERT_EQ(ev.poll(&set), kNamedOk);
  EXPECT_FALSE(set);
  EXPECT_EQ(ev.wait(10), kNamedTimeout);
}

TEST_F(NamedTest, EventWaiterWakesWhenAnotherProcessSets) {
  Child waiter = spawn([&](int, int out) {
    NamedEvent e;
    bool c = false;
    if (e.open_or_create(db_, "ev", &c) != kNamedOk) return 10;
    child_say(out, 'r');
    return e.wait(kWaitMs);
  });
  // The waiter may not be waiting yet. The event stays set, so either order ends its wait.
  ASSERT_EQ(waiter.hear(), 'r');
  NamedEvent ev;
  bool created = true;
  ASSERT_EQ(ev.open_or_create(db_, "ev", &created), kNamedOk);
  EXPECT_FALSE(created);
  ASSERT_EQ(ev.set(), kNamedOk);
  EXPECT_EQ(waiter.wait(), kNamedOk);
}

TEST_F(NamedTest, EventLeftSetByCrashedHolderIsFreshForTheNextCreator) {
  Child crashed = spawn([&](int, int) {
    NamedEvent e;
    bool c = false;
    if (e.open_or_create(db_, "ev", &c) != kNamedOk || e.set() != kNamedOk) return 1;
    ::raise(SIGKILL);
    return 2;
  });
  EXPECT_EQ(crashed.wait(), 128 + SIGKILL);
  EXPECT_FALSE(named_object_exists(db_, "ev"));
  NamedEvent ev;
  bool created = false;
  // The first holder after a crash counts as the creator and gets a cleared event; otherwise it
  // would take the dead process's signal for a new one.
  ASSERT_EQ(ev.open_or_create(db_, "ev", &created), kNamedOk);
  EXPECT_TRUE(created);
  bool set = true;
  ASSERT_EQ(ev.poll(&set), kNamedOk);
  EXPECT_FALSE(set);
  EXPECT_TRUE(named_object_exists(db_, "ev"));
}

// The counterpart of the crash case: a later opener joins a living event and must not clear it.
// The state belongs to the holders together and survives the creator's exit as long as one
// remains.
TEST_F(NamedTest, EventKeepsItsStateWhileSomeoneHoldsIt) {
  Child holder = spawn([&](int in, int out) {
    NamedEvent e;
    bool c = false;
    if (e.open_or_create(db_, "ev", &c) != kNamedOk || e.set() != kNamedOk) return 1;
    child_say(out, 'r');
    child_await(in);
    return 0;
  });
  ASSERT_EQ(holder.hear(), 'r');
  NamedEvent ev;
  bool created = true;
  ASSERT_EQ(ev.open_or_create(db_, "ev", &created), kNamedOk);
  EXPECT_FALSE(created);
  bool set = false;
  ASSERT_EQ(ev.poll(&set), kNamedOk);
  EXPECT_TRUE(set);
  EXPECT_EQ(holder.wait(), 0);
  // The holder went but this process still holds it: state kept.
  ASSERT_EQ(ev.poll(&set), kNamedOk);
  EXPECT_TRUE(set);
}

TEST_F(NamedTest, ClosedEventRefusesEveryOperation) {
  NamedEvent ev;
  NamedError err;
  bool set = false;
  EXPECT_EQ(ev.set(&err), kNamedFailed);
  EXPECT_EQ(err.step, NamedStep::kNotOpen);
  EXPECT_EQ(ev.reset(&err), kNamedFailed);
  EXPECT_EQ(ev.poll(&set, &err), kNamedFailed);
  EXPECT_EQ(ev.wait(0), kNamedFailed);
  // A moved-from event is closed; the target holds the object.
  bool created = false;
  ASSERT_EQ(ev.open_or_create(db_, "ev", &created), kNamedOk);
  // The hold passes over whole, so it is released once: closing the target ends the object's
  // presence although the source is still in scope.
  NamedEvent other = std::move(ev);
  EXPECT_FALSE(ev.is_open());
  EXPECT_TRUE(other.is_open());
  EXPECT_EQ(other.set(), kNamedOk);
  EXPECT_TRUE(named_object_exists(db_, "ev"));
  other.close();
  EXPECT_FALSE(named_object_exists(db_, "ev"));
}
