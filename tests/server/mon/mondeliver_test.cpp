// Tests of the delivery of received files: the target under the user data
// directory (names from partners stay below it), user prefixes and
// inboxes, the replace rules of receive entries, absolute targets and the
// local user's access, the batch job, and the end of the delivery.
#include "server/mon/mondeliver.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/monsvc/cmdstack.h"
#include "core/tables/errrec.h"
#include "core/tables/qsqe.h"
#include "server/mon/mon_fixture.h"
#include "server/mon/monrecv.h"
#include "server/mon/montarget.h"
#include "server/mon/rcv_rows.h"
#include "tests/support/case_name.h"

namespace {

using namespace zyn::rcvtest;
using zyn::montest::with_db;
using zyn::test::read_file;
using zyn::test::write_file;

constexpr const char *kData = "line one\nline two\n\x01\x02 binary tail";

class Deliver : public zyn::montest::MonTest {
 protected:
  void SetUp() override {
    MonTest::SetUp();
    if (HasFatalFailure()) return;
    usrdat_ = tmp_.dir("usrdat");
    environment("USRDAT = '" + usrdat_ + "'\nUSRADDR = 'V'\nUSRDIRS = 'S'\n");
    received_ = tmp_.file("received.dat");
    write_file(received_, kData);
  }
  // In a child: the parameters, the receive entries, an incoming file of
  // vdsn for uid and its delivery run through rpmiz; rpmiz's result.
  // The delivery's number and what was pushed go to the fields.
  int deliver(const std::string &vdsn, const std::vector<ReEntry> &entries = {}, const std::string &uid = "anna",
              const char *eerp_out = "") {
    const std::string file = tmp_.file("result.txt");
    const std::string received = received_;
    with_db([&] {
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
      ASSERT_EQ(ie2iz("600"), 0);
      const std::vector<KTelem> iz = commands("IZ");
      ASSERT_EQ(iz.size(), 1u);
      const int rc = rpmiz(std::to_string(iz[0].CN).c_str());
      IZelem row{};
      (void)getIZelemByCn(iz[0].CN, &row);
      char name[RPXCMD_NAME_SIZE] = "", params[RPXCMD_PARAMS_SIZE] = "";
      int16_t prio = 0;
      const int top = rpmcmd(READ, name, &prio, params);
      ERRINFO err{};
      const int has_err = rperrGetCommandError(600, &err) == 0 ? err.ERR : 0;
      const std::vector<KTelem> qs = commands("QS");
      for (const KTelem &k : qs) EXPECT_STREQ(k.STATUS, "hn");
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

  std::string usrdat_, received_, target_, status_, pushed_, cn_iz_;
  int error_ = 0, responses_ = 0;
};

struct NameCase {
  const char *name;
  const char *vdsn;
  const char *target;  // below USRDAT
};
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
  EXPECT_EQ(pushed_, "end_cmd " + cn_iz_);
  EXPECT_EQ(error_, 0);
  EXPECT_FALSE(exists(tmp_.path() + "/ESCAPE"));
  EXPECT_FALSE(exists(tmp_.path() + "/etc"));
}
INSTANTIATE_TEST_SUITE_P(Names, DeliverName, ::testing::ValuesIn(kNames), zyn::test::NamedCase{});

TEST_F(Deliver, KnownUserWithInboxGetsTheFileThere) {
  ASSERT_EQ(::mkdir((usrdat_ + "/inbox").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((usrdat_ + "/inbox/ABC").c_str(), 0755), 0);
  ASSERT_EQ(deliver("abc/ORDERS"), 0);
  EXPECT_EQ(target_, usrdat_ + "/inbox/ABC/ORDERS");
  EXPECT_EQ(read_file(target_), kData);
}

TEST_F(Deliver, ExistingTargetWithoutEntryKeepsItAndTakesANewName) {
  write_file(usrdat_ + "/ORDERS", "old");
  ASSERT_EQ(deliver("ORDERS"), 0);
  EXPECT_NE(target_, usrdat_ + "/ORDERS");
  EXPECT_EQ(read_file(usrdat_ + "/ORDERS"), "old");
  EXPECT_EQ(read_file(target_), kData);
}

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
  ASSERT_EQ(deliver("ORDERS", {}, "anna", "HOLD"), 0);
  EXPECT_EQ(responses_, 1);
  EXPECT_EQ(read_file(usrdat_ + "/ORDERS"), kData);
}

TEST_F(Deliver, BatchJobGetsTheValuesInItsEnvironment) {
  const std::string out = tmp_.file("job.out");
  const std::string tmpl = tmp_.file("job.tpl");
  write_file(tmpl, "printf '%s|%s|%s' ?DSN? \"?VDSN?\" '?SID?' > " + out + "\n");
  ASSERT_EQ(deliver("x;rm -rf y", {{801, "anna", "*", "*", "*", "", "N", tmpl}}), 0);
  EXPECT_EQ(target_, usrdat_ + "/x;rm -rf y");
  ASSERT_TRUE(zyn::montest::eventually([&] { return !read_file(out).empty(); }, 10000));
  EXPECT_EQ(read_file(out), usrdat_ + "/x;rm -rf y|x;rm -rf y|PARTNER");
}

TEST_F(Deliver, BatchJobThatCannotStartReschedulesTheDelivery) {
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
  char dir[256] = "x";
  (void)path_dir(c.path, dir, sizeof dir);
  EXPECT_STREQ(dir, c.dir);
}
INSTANTIATE_TEST_SUITE_P(Paths, PathKind, ::testing::ValuesIn(kPaths), zyn::test::NamedCase{});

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

}  // namespace
