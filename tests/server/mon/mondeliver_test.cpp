// Tests of the delivery of received files: the target under the user data
// directory (names from partners stay below it), user prefixes and
// inboxes, the replace rules of receive entries, absolute targets and the
// local user's access, the batch job, and the end of the delivery.
#include "server/mon/mondeliver.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/base/lpdsn.h"
#include "core/base/rpxdt.h"
#include "core/db/rpdsql.h"
#include "core/monsvc/cmdstack.h"
#include "core/monsvc/spout.h"
#include "core/tables/errrec.h"
#include "core/tables/fieldcache.h"
#include "core/tables/pt.h"
#include "core/tables/qsqe.h"
#include "core/tables/rpodat.h"
#include "server/mon/hdr_bytes.h"
#include "server/mon/mon_fixture.h"
#include "server/mon/mondisp.h"
#include "server/mon/monrecv.h"
#include "server/mon/montarget.h"
#include "server/mon/rcv_rows.h"
#include "tests/support/case_name.h"

namespace {

using namespace zyn::rcvtest;
using zyn::montest::with_db;
using zyn::montest::Header;
using zyn::montest::header_bytes;
using zyn::test::read_file;
using zyn::test::write_file;

// Control bytes and the missing final newline would show a copy that treats the file as text. It
// must hold no NUL byte, since it is written and compared as a C string.
constexpr const char *kData = "line one\nline two\n\x01\x02 binary tail";

// Every name in dir but "." and "..", hidden ones too.
std::vector<std::string> all_entries(const std::string &dir) {
  std::vector<std::string> names;
  DIR *d = ::opendir(dir.c_str());
  // A directory that cannot be opened gives the same empty list as an empty one.
  if (d == nullptr) return names;
  while (const dirent *e = ::readdir(d))
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
  (void)::closedir(d);
  return names;
}

// Tests of plain files call deliver once and then read the fields it fills. Tests of files with a
// header need to look between the steps, so they open the database themselves with with_db and
// call rpmiz, the dispatcher's part and the service's part one by one.
class Deliver : public zyn::montest::MonTest {
 protected:
  void SetUp() override {
    MonTest::SetUp();
    if (HasFatalFailure()) return;
    usrdat_ = tmp_.dir("usrdat");
    spin_ = tmp_.dir("spin");
    spout_ = tmp_.dir("spout");
    env_ = "USRDAT = '" + usrdat_ + "'\nUSRADDR = 'V'\nUSRDIRS = 'S'\nSPINDIR = '" + spin_ + "'\nSPOUTDIR = '" +
           spout_ + "'\n";
    environment(env_);
    received_ = tmp_.file("received.dat");
    write_file(received_, kData);
  }
  // In a child: the parameters, the receive entries, an incoming file of
  // vdsn for uid and its delivery run through rpmiz (runs times, each later
  // run as after a run whose end was not recorded, with the monitor's
  // caches dropped); the last run's result.  The delivery's number and
  // what was pushed go to the fields.
  int deliver(const std::string &vdsn, const std::vector<ReEntry> &entries = {}, const std::string &uid = "anna",
              const char *eerp_out = "", int runs = 1) {
    // The body below runs in a child process, where a change to the fixture's fields would be lost
    // to the test. The results therefore go through this file and are put into the fields by the
    // parent.
    const std::string file = tmp_.file("result.txt");
    const std::string received = received_;
    with_db([&] {
      // Only abc gets a user row here; the default receiver anna has none, so the deliveries to
      // anna run with this parameter set to 1. The name cases rely on abc being the one user
      // added.
      zyn::test::add_parm("ACCEPTUNKNOWNUSER", 8, 4, "1");
      add_user("abc");
      if (eerp_out[0] != '\0') {
        OPelem op{};
        put(op.SID, "PARTNER");
        put(op.ODETTEID, "OPARTNER");
        put(op.EERP_OUT, eerp_out);
        ASSERT_EQ(insOPelem(&op), 0);
      }
      for (const ReEntry &e : entries) add_re(e);
      add_incoming(600, "PARTNER", {{uid, "LOCAL1"}}, received, vdsn);
      // The incoming file 600 has one receiver, so it must turn into exactly one IZ command; the
      // number of that command is what rpmiz takes, as text.
      ASSERT_EQ(ie2iz("600"), 0);
      const std::vector<KTelem> iz = commands("IZ");
      ASSERT_EQ(iz.size(), 1u);
      int rc = rpmiz(std::to_string(iz[0].CN).c_str());
      for (int run = 1; run < runs; ++run) {
        (void)rpdcch(DBCDEL, "ALL", nullptr, nullptr, 0);  // a new monitor starts without them
        (void)rpdch(DBCDELALL, 0, 0, nullptr);
        rc = rpmiz(std::to_string(iz[0].CN).c_str());
      }
      IZelem row{};
      (void)getIZelemByCn(iz[0].CN, &row);
      char name[RPXCMD_NAME_SIZE] = "", params[RPXCMD_PARAMS_SIZE] = "";
      int16_t prio = 0;
      // READ looks at the top entry without taking it off. LPSTR_LAST also comes with a valid
      // entry, so both codes count as something pushed and any other code gives an empty line.
      const int top = rpmcmd(READ, name, &prio, params);
      ERRINFO err{};
      // The error is looked up under 600, the number of the incoming file, not under that of the
      // delivery. When no error is recorded the value is 0.
      const int has_err = rperrGetCommandError(600, &err) == 0 ? err.ERR : 0;
      const std::vector<KTelem> qs = commands("QS");
      // Responses are the QS commands. Their status is checked here in the child, because only
      // their count is passed back to the test.
      for (const KTelem &k : qs) EXPECT_STREQ(k.STATUS, "hn");
      // Seven values in a fixed order, each ended by a newline even when it is empty. The parent
      // picks them by position, so a value added here has to be added to the reading below as
      // well.
      write_file(file, std::to_string(rc) + "\n" + row.DSNLOCAL + "\n" + status(iz[0].CN) + "\n" +
                           (top == 0 || top == LPSTR_LAST ? std::string(name) + " " + params : "") + "\n" +
                           std::to_string(has_err) + "\n" + std::to_string(commands("QS").size()) + "\n" +
                           std::to_string(iz[0].CN) + "\n");
    });
    const std::string text = read_file(file);
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i)
      if (text[i] == '\n') {
        lines.push_back(text.substr(start, i - start));
        start = i + 1;
      }
    // Fewer lines mean that the child stopped at a failed ASSERT before it wrote them. -1 matches
    // neither 0 nor 99, so the calling test fails too, and the fields keep their former values.
    if (lines.size() < 7) return -1;
    target_ = lines[1];
    status_ = lines[2];
    pushed_ = lines[3];
    error_ = std::stoi(lines[4]);
    responses_ = std::stoi(lines[5]);
    cn_iz_ = lines[6];
    return std::stoi(lines[0]);
  }
  bool exists(const std::string &path) const {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0;
  }

  // One more line of the environment file.
  void add_environment(const std::string &line) {
    // The whole text is handed over again, not just the new line. Call it before deliver, so that
    // the child that delivers starts with the setting.
    env_ += line + "\n";
    environment(env_);
  }

  // This env_ holds the lines of the environment file and hides the env_ of the base fixture. Code
  // of MonTest, such as the TearDown that ends the processes of the installation, goes on using
  // the base's own.
  std::string env_, usrdat_, spin_, spout_, received_, target_, status_, pushed_, cn_iz_;
  int error_ = 0, responses_ = 0;
};

struct NameCase {
  const char *name;
  const char *vdsn;
  const char *target;  // below USRDAT
};
// Each separator turns into one underscore while dots stay, so ../../etc/x becomes .._.._etc_x, a
// single name without a directory. A prefix is cut off only for a user that exists: abc/ORDERS
// gives ORDERS, ghost/ORDERS gives ghost_ORDERS.
const NameCase kNames[] = {
    {"PlainName", "ORDERS", "ORDERS"},
    {"ParentDirectoryStaysInside", "../ESCAPE", ".._ESCAPE"},
    {"DeepParentStaysInside", "../../etc/x", ".._.._etc_x"},
    {"UnknownUserPrefixIsPartOfTheName", "ghost/ORDERS", "ghost_ORDERS"},
    {"KnownUserPrefixWithoutInbox", "abc/ORDERS", "ORDERS"},
    {"SeparatorsBecomeUnderscores", "A:B*C?D", "A_B_C_D"},
};
class DeliverName : public Deliver, public ::testing::WithParamInterface<NameCase> {};

TEST_P(DeliverName, LandsBelowTheUserDataDirectoryByteForByte) {
  const NameCase c = GetParam();
  ASSERT_EQ(deliver(c.vdsn), 0);
  const std::string want = usrdat_ + "/" + c.target;
  EXPECT_EQ(target_, want);
  EXPECT_EQ(read_file(want), kData);
  // The delivery does not end itself; it pushes end_cmd with its own number for a later step.
  EXPECT_EQ(pushed_, "end_cmd " + cn_iz_);
  EXPECT_EQ(status_, "pn");  // delivered: it waits for its end, never delivered again
  EXPECT_EQ(error_, 0);
  EXPECT_FALSE(exists(tmp_.path() + "/ESCAPE"));
  EXPECT_FALSE(exists(tmp_.path() + "/etc"));
}
INSTANTIATE_TEST_SUITE_P(Names, DeliverName, ::testing::ValuesIn(kNames), zyn::test::NamedCase{});

// The mode of a delivered file is set explicitly: DFTAUT when it is
// configured (never writable by others), else 0640, whatever the umask of
// the process that delivers.
struct ModeCase {
  const char *name;
  mode_t umask;
  const char *dftaut;  // null: none
  mode_t want;
};
// A umask can only take bits away: 077 would leave 0600 of 0640, so that case passes only if the
// mode is set after the file is created. The last case runs with umask 0, so the write bit for
// others that 0666 carries has to be removed by the delivery itself: 0664.
const ModeCase kModes[] = {
    {"Umask000Gives0640", 0, nullptr, 0640},
    {"Umask022Gives0640", 022, nullptr, 0640},
    {"Umask077Gives0640", 077, nullptr, 0640},
    {"DftautGivesItsMode", 022, "0600", 0600},
    {"DftautIsNeverWritableByOthers", 0, "0666", 0664},
};
class DeliverMode : public Deliver, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(DeliverMode, IsSetExplicitly) {
  const ModeCase c = GetParam();
  if (c.dftaut != nullptr) add_environment(std::string("DFTAUT = '") + c.dftaut + "'");
  const mode_t before = ::umask(c.umask);  // the child that delivers inherits it
  // The umask belongs to the whole test process, so the old one is put back before the first
  // ASSERT; a failure would otherwise leave it changed for the tests that follow.
  const int rc = deliver("ORDERS");
  ::umask(before);
  ASSERT_EQ(rc, 0);
  struct stat st{};
  ASSERT_EQ(::stat(target_.c_str(), &st), 0) << target_;
  // 07777 drops the file type but keeps the setuid, setgid and sticky bits, which must be clear as
  // well.
  EXPECT_EQ(st.st_mode & 07777, c.want);
  EXPECT_EQ(read_file(target_), kData);
}
INSTANTIATE_TEST_SUITE_P(Modes, DeliverMode, ::testing::ValuesIn(kModes), zyn::test::NamedCase{});

// A known user's prefix with nothing behind it leaves no name: the user's
// directory itself is never the target, and no hidden file is made in it.
TEST_F(Deliver, UserPrefixWithoutANameIsNoTarget) {
  EXPECT_EQ(deliver("abc/"), 99);
  EXPECT_EQ(error_, IZ_ERR_DELIVERY);
  EXPECT_EQ(responses_, 0);
  EXPECT_TRUE(pushed_.empty());
  EXPECT_EQ(all_entries(usrdat_), std::vector<std::string>{}) << "nothing delivered, no hidden file";
}

TEST_F(Deliver, KnownUserWithInboxGetsTheFileThere) {
  // The prefix abc leads to the directory ABC in capitals. Without these two directories the same
  // name lands directly below USRDAT, as the case KnownUserPrefixWithoutInbox shows.
  ASSERT_EQ(::mkdir((usrdat_ + "/inbox").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((usrdat_ + "/inbox/ABC").c_str(), 0755), 0);
  ASSERT_EQ(deliver("abc/ORDERS"), 0);
  EXPECT_EQ(target_, usrdat_ + "/inbox/ABC/ORDERS");
  EXPECT_EQ(read_file(target_), kData);
}

TEST_F(Deliver, ExistingTargetWithoutEntryKeepsItAndTakesANewName) {
  write_file(usrdat_ + "/ORDERS", "old");
  ASSERT_EQ(deliver("ORDERS"), 0);
  // The new name is not laid down here, only that it differs; target_ tells the test where the
  // file went.
  EXPECT_NE(target_, usrdat_ + "/ORDERS");
  EXPECT_EQ(read_file(usrdat_ + "/ORDERS"), "old");
  EXPECT_EQ(read_file(target_), kData);
}

// A delivery run again after a run that copied the file but ended before
// the delivery's end was recorded (a monitor stopped or killed there).
struct AgainCase {
  const char *name;
  bool entry;         // a receive entry names the target, else the default name below USRDAT
  const char *replace;
  bool existing;      // the target holds another file before the delivery
};
// replace also says what to expect when entry is false and no receive entry is made: a default
// name already taken behaves like N.
const AgainCase kAgain[] = {
    {"DefaultNameFree", false, "N", false},
    {"DefaultNameTaken", false, "N", true},
    {"EntryNewName", true, "N", true},
    {"EntryReplace", true, "R", true},
};
class DeliverAgain : public Deliver, public ::testing::WithParamInterface<AgainCase> {};

TEST_P(DeliverAgain, KeepsTheOneCopyItMadeAndNothingBesideIt) {
  const AgainCase c = GetParam();
  const std::string dir = c.entry ? tmp_.dir("target") : usrdat_;
  const std::string target = dir + (c.entry ? "/orders.dat" : "/ORDERS");
  if (c.existing) write_file(target, "old");
  std::vector<ReEntry> entries;
  if (c.entry) entries.push_back({801, "anna", "*", "*", "*", target, c.replace});
  // Three runs of one delivery. If each run took a fresh name, the case EntryNewName would end
  // with four files, the old one and three copies; it must end with two, because the later runs
  // find the copy of the first.
  ASSERT_EQ(deliver("ORDERS", entries, "anna", "", 3), 0);
  EXPECT_EQ(pushed_, "end_cmd " + cn_iz_);
  EXPECT_EQ(read_file(target_), kData);
  // Only a taken name under rule N leaves two files side by side. With R the old file is
  // overwritten, and a free name is simply used, so in both cases the directory holds one file.
  const bool beside = c.existing && c.replace[0] == 'N';
  EXPECT_EQ(target_ != target, beside);
  if (beside) {
    EXPECT_EQ(read_file(target), "old");
  }
  EXPECT_EQ(zyn::test::dir_entries(dir).size(), beside ? 2u : 1u);
}
INSTANTIATE_TEST_SUITE_P(Runs, DeliverAgain, ::testing::ValuesIn(kAgain), zyn::test::NamedCase{});

struct ReplaceCase {
  const char *name;
  const char *replace;
  bool overwritten;
  bool ignored;
};
const ReplaceCase kReplace[] = {
    {"ReplaceOverwrites", "R", true, false},
    {"NewNameKeepsTheOld", "N", false, false},
    {"IgnoreWritesNothing", "I", false, true},
};
class DeliverReplace : public Deliver, public ::testing::WithParamInterface<ReplaceCase> {};

TEST_P(DeliverReplace, ExistingTargetOfAReceiveEntry) {
  const ReplaceCase c = GetParam();
  const std::string target = tmp_.dir("target") + "/orders.dat";
  write_file(target, "old");
  ASSERT_EQ(deliver("ORDERS", {{801, "anna", "*", "*", "*", target, c.replace}}), 0);
  EXPECT_EQ(pushed_, "end_cmd " + cn_iz_);
  if (c.ignored) {
    // An ignored file counts as delivered: the result is 0 and end_cmd is pushed as usual, and the
    // recorded target is the marker IZ_IGNORED instead of a path.
    EXPECT_EQ(target_, IZ_IGNORED);
    EXPECT_EQ(read_file(target), "old");
  } else if (c.overwritten) {
    EXPECT_EQ(target_, target);
    EXPECT_EQ(read_file(target), kData);
  } else {
    EXPECT_NE(target_, target);
    EXPECT_EQ(read_file(target), "old");
    EXPECT_EQ(read_file(target_), kData);
  }
}
INSTANTIATE_TEST_SUITE_P(Rules, DeliverReplace, ::testing::ValuesIn(kReplace), zyn::test::NamedCase{});

struct RefusedCase {
  const char *name;
  const char *dsnlocal;  // "@" stands for a directory of the test
  const char *uid;
};
const RefusedCase kRefused[] = {
    {"RelativePathWithDirectory", "sub/orders.dat", "anna"},
    {"MissingDirectory", "/nonexistent-dir-zyn/orders.dat", "anna"},
    {"DirectoryTheLocalUserMayNotWrite", "@/orders.dat", "nobody"},
};
class DeliverRefused : public Deliver, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(DeliverRefused, FailsWithAnErrorAndNoResponse) {
  const RefusedCase c = GetParam();
  const std::string dir = tmp_.dir("locked");
  std::string local = c.dsnlocal;
  if (local[0] == '@') local = dir + local.substr(1);
  // The entry and the incoming file carry the same uid, so that the entry applies and its target
  // is the one refused. Rule R makes sure that no replace rule is the reason for the refusal.
  ReEntry e{801, c.uid, "*", "*", "*", local, "R"};
  EXPECT_EQ(deliver("ORDERS", {e}, c.uid), 99);
  EXPECT_EQ(status_, "qn");  // unchanged: a claimed one the dispatcher then holds with the code
  EXPECT_EQ(error_, IZ_ERR_DELIVERY);
  EXPECT_EQ(responses_, 0);
  EXPECT_FALSE(exists(dir + "/orders.dat"));
  EXPECT_TRUE(pushed_.empty());
}
INSTANTIATE_TEST_SUITE_P(Targets, DeliverRefused, ::testing::ValuesIn(kRefused), zyn::test::NamedCase{});

TEST_F(Deliver, PartnerHoldingResponsesGetsOneHeldResponseWithTheDelivery) {
  // HOLD makes deliver add a partner row with that EERP_OUT. That the one response has the status
  // hn is checked inside deliver.
  ASSERT_EQ(deliver("ORDERS", {}, "anna", "HOLD"), 0);
  EXPECT_EQ(responses_, 1);
  EXPECT_EQ(read_file(usrdat_ + "/ORDERS"), kData);
}

TEST_F(Deliver, BatchJobGetsTheValuesInItsEnvironment) {
  const std::string out = tmp_.file("job.out");
  const std::string tmpl = tmp_.file("job.tpl");
  // The template has its three values unquoted, in double quotes and in single quotes. Each must
  // reach printf as one word, although the file name contains blanks and a semicolon that a shell
  // would act on if the name were pasted into the script.
  write_file(tmpl, "printf '%s|%s|%s' ?DSN? \"?VDSN?\" '?SID?' > " + out + "\n");
  ASSERT_EQ(deliver("x;rm -rf y", {{801, "anna", "*", "*", "*", "", "N", tmpl}}), 0);
  EXPECT_EQ(target_, usrdat_ + "/x;rm -rf y");
  // The job may still be running when the delivery returns, so its output is polled for up to 10
  // seconds.
  ASSERT_TRUE(zyn::montest::eventually([&] { return !read_file(out).empty(); }, 10000));
  EXPECT_EQ(read_file(out), usrdat_ + "/x;rm -rf y|x;rm -rf y|PARTNER");
}

TEST_F(Deliver, BatchJobThatCannotStartReschedulesTheDelivery) {
  // The entry has no target, so the file would go to its default name. A job that cannot start
  // fails the delivery as a whole: no end_cmd is pushed and no file may stay at the target.
  ASSERT_EQ(deliver("ORDERS", {{801, "anna", "*", "*", "*", "", "N", "/nonexistent/job.tpl"}}), 99);
  EXPECT_EQ(status_, "qn");
  EXPECT_TRUE(pushed_.empty());
  EXPECT_FALSE(exists(usrdat_ + "/ORDERS"));  // the next attempt copies again
}

struct PathCase {
  const char *name;
  const char *path;
  int kind;
  const char *dir;
};
// The kinds are 0 for a bare name, 1 for a relative path with a directory and 2 for an absolute
// path. The directory of a file in the root is "/", not the empty string.
const PathCase kPaths[] = {
    {"PlainName", "orders.dat", 0, ""},
    {"Absolute", "/srv/in/orders.dat", 2, "/srv/in"},
    {"InTheRoot", "/orders.dat", 2, "/"},
    {"Relative", "in/orders.dat", 1, "in"},
};
class PathKind : public ::testing::TestWithParam<PathCase> {};
TEST_P(PathKind, KindAndDirectory) {
  const PathCase c = GetParam();
  EXPECT_EQ(path_kind(c.path), c.kind);
  // Starts as "x" so that the bare name passes only when path_dir really writes an empty string.
  char dir[256] = "x";
  (void)path_dir(c.path, dir, sizeof dir);
  EXPECT_STREQ(dir, c.dir);
}
INSTANTIATE_TEST_SUITE_P(Paths, PathKind, ::testing::ValuesIn(kPaths), zyn::test::NamedCase{});

// split_vdsn_user changes name in place and sets user on each call. The second call starts with
// ABC still in user and must clear it. A prefix of 21 characters is cut off the name all the same,
// but is not reported as a user.
TEST(SplitVdsnUser, PrefixOfOneToTwentyCharactersIsTheUser) {
  char name[64] = "ABC/ORDERS";
  char user[32] = "";
  EXPECT_EQ(split_vdsn_user(name, user), 0);
  EXPECT_STREQ(user, "ABC");
  EXPECT_STREQ(name, "ORDERS");
  std::strcpy(name, "/ORDERS");
  (void)split_vdsn_user(name, user);
  EXPECT_STREQ(user, "");
  EXPECT_STREQ(name, "ORDERS");
  std::strcpy(name, "ABCDEFGHIJKLMNOPQRSTU/X");  // 21 characters: no user
  (void)split_vdsn_user(name, user);
  EXPECT_STREQ(user, "");
  EXPECT_STREQ(name, "X");
  std::strcpy(name, "ORDERS");
  (void)split_vdsn_user(name, user);
  EXPECT_STREQ(user, "");
  EXPECT_STREQ(name, "ORDERS");
}

// ---- Files with a processed-file header ------------------------------------

void set_status_of(int32_t cn, const char *st) {
  KTelem kt{};
  kt.CN = cn;
  put(kt.STATUS, st);
  ASSERT_EQ(updKTStatus(&kt), 0);
}

// In a child: the partner's OP row (USEPKI usepki, unless empty), an
// incoming file of the received bytes for anna and its one delivery,
// claimed by the monitor ("an"); its number.
void one_delivery(const std::string &received, int32_t *cn, const char *usepki = "") {
  // The number goes back through cn because the ASSERT macros need a function without a result.
  // Unlike deliver, this adds the partner row every time, as the key handling depends on its
  // USEPKI and ODETTEID.
  zyn::test::add_parm("ACCEPTUNKNOWNUSER", 8, 4, "1");
  OPelem op{};
  put(op.SID, "PARTNER");
  put(op.ODETTEID, "OPARTNER");
  put(op.USEPKI, usepki);
  ASSERT_EQ(insOPelem(&op), 0);
  add_incoming(600, "PARTNER", {{"anna", "LOCAL1"}}, received, "ORDERS");
  ASSERT_EQ(ie2iz("600"), 0);
  const std::vector<KTelem> iz = commands("IZ");
  ASSERT_EQ(iz.size(), 1u);
  *cn = iz[0].CN;
  set_status_of(*cn, "an");
  char claimed[3] = "";
  ASSERT_EQ(rpdch(DBCGET, *cn, RPDCH_STATUS, claimed), 0);  // the dispatcher's cached claim
  ASSERT_STREQ(claimed, "an");
}

// What the dispatcher does after a run that did not end the delivery: it
// holds the delivery only while it is still claimed.
void dispatcher_after_run(int32_t cn) { ASSERT_EQ(mon_hold_command(cn, 99, "rpmiz"), 0); }

std::string job_name(const std::string &dir, int32_t cn) {
  char name[32];
  // The number is padded with zeros to ten digits, so delivery 601 has the job /0000000601.job.
  // The name is the same in the input and the output directory of the service.
  std::snprintf(name, sizeof name, "/%.10ld.job", static_cast<long>(cn));
  return dir + name;
}

// The internal command on top of the stack ("" when it is empty).
std::string pushed() {
  char name[RPXCMD_NAME_SIZE] = "", params[RPXCMD_PARAMS_SIZE] = "";
  int16_t prio = 0;
  const int top = rpmcmd(READ, name, &prio, params);
  return top == 0 || top == LPSTR_LAST ? std::string(name) + " " + params : "";
}

TEST_F(Deliver, CompressedFileGoesToTheServiceAndItsOutputIsDeliveredInTheSecondRun) {
  // Compression 1 is what sends the file to the service. Format 4 and record size 80 come back
  // below as format 'T' and maxRecl 80, both in the job and in the VD row.
  write_file(received_, header_bytes(Header{2, 0, 0, 1, 0, 4, 80}) + "deflated bytes of the partner");
  const std::string received = received_, spin = spin_, spout = spout_, usrdat = usrdat_;
  with_db([&] {
    int32_t cn = 0;
    one_delivery(received, &cn);
    const std::string s = std::to_string(cn);
    ASSERT_EQ(rpmiz(s.c_str()), IZ_HANDED_OVER);
    // Must change nothing here: handing the file over has already moved the status from an to cn,
    // and the dispatcher holds only a delivery that is still an.
    dispatcher_after_run(cn);
    EXPECT_EQ(status(cn), "cn");
    EXPECT_EQ(pushed(), "") << "the delivery does not end yet";
    EXPECT_NE(::access((usrdat + "/ORDERS").c_str(), F_OK), 0) << "nothing delivered before the service ran";
    IZelem row{};
    ASSERT_EQ(getIZelemByCn(cn, &row), 0);
    ASSERT_NE(IsRTmpFname(row.DSNTEMP), 0) << row.DSNTEMP;
    char output[256] = "";
    // DSNTEMP is not stored in the form the job uses; R2ATmpFname turns it into the path that the
    // job must name as its output.
    ASSERT_EQ(R2ATmpFname(row.DSNTEMP, output), 0);
    // The job: what to undo, and where the result goes.
    const std::string job = job_name(spin, cn);
    // The job must be there under its final name alone, with no .tmp file left beside it.
    EXPECT_NE(::access((job + ".tmp").c_str(), F_OK), 0);
    JobInfo info{};
    ASSERT_EQ(readJobFile(job.c_str(), &info), 0);
    EXPECT_EQ(info.global.direction, JOB_RECEIVE);
    EXPECT_STREQ(info.global.valueFile, received.c_str());
    EXPECT_EQ(info.global.format, 'T');
    EXPECT_EQ(info.global.maxRecl, 80);
    EXPECT_EQ(info.global.headerVersion, 2);
    EXPECT_EQ(info.compression.toDo, JOB_DECOMPRESS);
    EXPECT_EQ(info.crypt.toDo, 0);
    EXPECT_EQ(info.conversion.charConv, JOB_CONV_UNICODE);
    EXPECT_STREQ(info.conversion.output, output);
    VDelem vd{};
    ASSERT_EQ(getVDelemByCn(600, &vd), 0);
    EXPECT_STREQ(vd.RECFM, "T");
    EXPECT_EQ(vd.MAXRECL, 80);

    // The service's part: its output, and the finished job in its output
    // directory, which the monitor reads back.
    write_file(output, "the text as the partner had it\n");
    ASSERT_EQ(::rename(job.c_str(), job_name(spout, cn).c_str()), 0);
    // Reading the job back does not deliver the file. It only puts the status from cn to qn, so
    // the delivery has to be claimed again before the second rpmiz, which then takes the service's
    // output instead of the received file.
    ASSERT_EQ(rpmdb_spout(), 0);
    EXPECT_EQ(status(cn), "qn");
    set_status_of(cn, "an");
    ASSERT_EQ(rpmiz(s.c_str()), 0);
    EXPECT_EQ(read_file(usrdat + "/ORDERS"), "the text as the partner had it\n");
    EXPECT_EQ(pushed(), "end_cmd " + s);
    EXPECT_EQ(status(cn), "pn");
    EXPECT_NE(::access(job.c_str(), F_OK), 0) << "no second job";
  });
}

struct PkiCase {
  const char *name;
  const char *usepki;
  bool key_list;  // the key list holds the header's two keys
  int result;
  const char *status;
  const char *pki;  // of the job; null: no job
  const char *own, *partner;  // key files of the job
};
// Y and J leave the keys to the service, so the job names no key files. N takes them from the key
// list and holds the delivery itself when a key is missing. An unknown value fails with the claim
// still in place, and dispatcher_after_run then turns an into hn.
const PkiCase kPki[] = {
    {"ServiceKeysWithPki", "Y", false, IZ_HANDED_OVER, "cn", "Yes", "", ""},
    {"ServiceKeysWithPkiJ", "J", false, IZ_HANDED_OVER, "cn", "Yes", "", ""},
    {"KeyListGivesBothKeyFiles", "N", true, IZ_HANDED_OVER, "cn", "No", "/keys/own.prv", "/keys/partner.pub"},
    {"KeyListWithoutTheKeyHolds", "N", false, 99, "hn", nullptr, "", ""},
    {"UnknownUsepkiLeavesItToTheDispatcher", "X", false, 99, "an", nullptr, "", ""},
};
class DeliverEncrypted : public Deliver, public ::testing::WithParamInterface<PkiCase> {};

TEST_P(DeliverEncrypted, KeysOfTheDecryption) {
  const PkiCase c = GetParam();
  // The two ids are the signature key and the encryption key, in that order. Security is 3 and
  // compression 0, so the job must ask for decryption only.
  write_file(received_, header_bytes(Header{2, 0x11223344, 0x0a0b0c0d, 0, 3, 3, 0}) + "sealed bytes");
  const std::string received = received_, spin = spin_;
  with_db([&] {
    int32_t cn = 0;
    one_delivery(received, &cn, c.usepki);
    if (c.key_list) {
      // The partner's public key by the header's signature key id, the own
      // private key by its encryption key id.
      const struct {
        int32_t id;
        const char *sid, *file;
        int16_t pub;
      } keys[] = {{0x11223344, "PARTNER", "/keys/partner.pub", 1}, {0x0a0b0c0d, "LOCAL1", "/keys/own.prv", 0}};
      for (const auto &k : keys)
        ASSERT_EQ(zyn::sql::exec("INSERT INTO SV (KEYID, SID, KEYNAME, DTBEGIN, DTEND, FLAGPUBLIC) VALUES(?, ?, ?, ?, ?, ?)",
                                 zyn::sql::in(k.id, std::string(k.sid), std::string(k.file), int32_t{0},
                                              int32_t{2000000000}, k.pub)),
                  0);
    }
    EXPECT_EQ(rpmiz(std::to_string(cn).c_str()), c.result);
    EXPECT_EQ(status(cn), c.status);
    dispatcher_after_run(cn);
    EXPECT_EQ(status(cn), std::string(c.status) == "an" ? "hn" : c.status) << "held only while claimed";
    JobInfo info{};
    const int read = readJobFile(job_name(spin, cn).c_str(), &info);
    // Leaves only the lambda; the trace check after with_db still runs for these cases.
    if (c.pki == nullptr) {
      EXPECT_NE(read, 0) << "no job file";
      return;
    }
    ASSERT_EQ(read, 0);
    EXPECT_EQ(info.crypt.toDo, JOB_DECRYPT);
    EXPECT_STREQ(info.crypt.pki, c.pki);
    EXPECT_STREQ(info.crypt.ownPrivKey, c.own);
    EXPECT_STREQ(info.crypt.partnerPublicKey, c.partner);
    EXPECT_STREQ(info.crypt.odetteId, "OPARTNER");
    EXPECT_EQ(info.compression.toDo, 0);
  });
  if (std::string(c.usepki) == "N" && !c.key_list) {
    // The id is traced in hexadecimal without its 0x, so 0x11223344 shows as 11223344.
    EXPECT_TRUE(traced("GetKeyEntryById(11223344, public)")) << trace();
  }
}
INSTANTIATE_TEST_SUITE_P(Pki, DeliverEncrypted, ::testing::ValuesIn(kPki), zyn::test::NamedCase{});

TEST_F(Deliver, NeverLookingForHeadersDeliversTheFileAsReceived) {
  const std::string bytes = header_bytes(Header{2, 0, 0, 1, 0, 4, 0}) + "deflated";
  write_file(received_, bytes);
  const std::string received = received_, spin = spin_, usrdat = usrdat_;
  with_db([&] {
    // Set before the delivery runs. The header says compression 1, which would otherwise hand the
    // file to the service as in the test above; with n the header is delivered as part of the
    // data.
    PTelem pt{};
    ASSERT_EQ(getPTelemByName("AUTODECRYP", &pt), 0);
    put(pt.VAL, "n");
    ASSERT_EQ(updPTStatus(&pt), 0);
    int32_t cn = 0;
    one_delivery(received, &cn);
    ASSERT_EQ(rpmiz(std::to_string(cn).c_str()), 0);
    EXPECT_EQ(read_file(usrdat + "/ORDERS"), bytes);
    EXPECT_NE(::access(job_name(spin, cn).c_str(), F_OK), 0);
  });
}

TEST_F(Deliver, DamagedHeaderIsTriedAgainLater) {
  // A version 2 header is 71 bytes long and says so in its first two bytes, so cutting it at 40
  // leaves a file shorter than the header it announces.
  write_file(received_, header_bytes(Header{}).substr(0, 40));
  const std::string received = received_, spin = spin_, usrdat = usrdat_;
  with_db([&] {
    int32_t cn = 0;
    one_delivery(received, &cn);
    char before[20] = "";
    ASSERT_EQ(rpxdt(DT_NOW, before), 0);
    EXPECT_EQ(rpmiz(std::to_string(cn).c_str()), 99);
    dispatcher_after_run(cn);
    KTelem kt{};
    ASSERT_EQ(getKTelemByCn(cn, &kt), 0);
    // rpmiz has given up its claim and set qn itself, so the dispatcher's step does not hold the
    // delivery and it stays due for another try.
    EXPECT_STREQ(kt.STATUS, "qn");
    // Both times are text of fixed width with the year first, so comparing the strings compares
    // the times.
    EXPECT_GT(std::string(kt.DTSCHEDULE), std::string(before)) << "after DTCOPY";
    EXPECT_NE(::access(job_name(spin, cn).c_str(), F_OK), 0);
    EXPECT_NE(::access((usrdat + "/ORDERS").c_str(), F_OK), 0);
  });
  EXPECT_TRUE(traced("getHeader returns 47110002")) << trace();
}

struct ConvCase {
  const char *name;
  uint8_t format;
  const char *code_vd;
  const char *code;
  int32_t kind;
  const char *table;  // below INIT; "" none
  char recfm;
};
// The table's name joins the code of the VD row and that of the ET row: A and E give rtcAE.dat. X
// is read as A, so E and X give rtcEA.dat. Equal codes need no table. The header's formats 1, 3
// and 4 become F, U and T.
const ConvCase kConv[] = {
    {"AsciiToEbcdic", 3, "A", "E", JOB_CONV_TABLE, "rtcAE.dat", 'U'},
    {"EbcdicToAscii", 3, "E", "A", JOB_CONV_TABLE, "rtcEA.dat", 'U'},
    {"TextOfCodeXCountsAsAscii", 4, "E", "X", JOB_CONV_TABLE, "rtcEA.dat", 'T'},
    {"SameCodeNoTable", 1, "A", "A", JOB_CONV_UNICODE, "", 'F'},
    {"UnknownFormat", 9, "A", "A", JOB_CONV_UNICODE, "", 'X'},
};
class DeliverConversion : public Deliver, public ::testing::WithParamInterface<ConvCase> {};

TEST_P(DeliverConversion, CodeTableAndRecordFormatOfTheJob) {
  const ConvCase c = GetParam();
  // Compression 1 makes sure that a job is written at all, whatever the codes are.
  write_file(received_, header_bytes(Header{2, 0, 0, 1, 0, c.format, 0}) + "deflated");
  const std::string received = received_, spin = spin_, init = initdir_;
  with_db([&] {
    int32_t cn = 0;
    one_delivery(received, &cn);
    // one_delivery has to come first, as it creates the rows changed here, and rpmiz last, as it
    // reads the codes when it writes the job.
    ASSERT_EQ(zyn::sql::exec("UPDATE VD SET CODE = ? WHERE CN = 600", zyn::sql::in(c.code_vd)), 0);
    ASSERT_EQ(zyn::sql::exec("UPDATE ET SET CODE = ? WHERE CNIE = 600", zyn::sql::in(c.code)), 0);
    ASSERT_EQ(rpmiz(std::to_string(cn).c_str()), IZ_HANDED_OVER);
    JobInfo info{};
    ASSERT_EQ(readJobFile(job_name(spin, cn).c_str(), &info), 0);
    EXPECT_EQ(info.conversion.charConv, c.kind);
    EXPECT_STREQ(info.conversion.table, c.table[0] != '\0' ? (init + "/" + c.table).c_str() : "");
    EXPECT_EQ(info.global.format, c.recfm);
    VDelem vd{};
    ASSERT_EQ(getVDelemByCn(600, &vd), 0);
    EXPECT_EQ(vd.RECFM[0], c.recfm);
  });
  // An unknown format does not stop the delivery: the job is still handed over with X, and the
  // trace is where the bad value shows.
  if (c.recfm == 'X') {
    EXPECT_TRUE(traced("Header contains invalid Format 9")) << trace();
  }
}
INSTANTIATE_TEST_SUITE_P(Codes, DeliverConversion, ::testing::ValuesIn(kConv), zyn::test::NamedCase{});

}  // namespace
