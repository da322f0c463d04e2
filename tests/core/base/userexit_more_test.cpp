// User exits, second part: security for a named user, accounting, user
// messages, unknown users, the end-of-transfer and middleware scripts.
#include "core/base/userexit2.h"

#include <gtest/gtest.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/base/jobsubmit.h"
#include "core/base/lpdiag.h"
#include "core/base/prmget.h"
#include "tests/support/capture.h"
#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/installation.h"
#include "tests/support/params.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace zyn::test;

// Calls the user exits and judges them by return code, by the text they print, by the trace in
// diag.log and by what their scripts leave behind. The UserExit2 fixture writes an environment
// whose script directory, TEMP and trace directory lie in the test's temporary directory; the
// tests put scripts there or remove them. Calls that depend on the database flag or on parameters
// run through in_child, so that such settings stay out of the test process. Security checks go
// through sec, and UserExit2Users adds two real accounts for them.
std::string me() {
  struct passwd* pw = ::getpwuid(::geteuid());
  return pw != nullptr ? pw->pw_name : "";
}

// The exact text zynsec prints on a refusal; an allowed request prints nothing.
std::string rejection(const std::string& uid, const std::string& dsn, const std::string& mode) {
  return "zynsec: called with\n\tuserid = \"" + uid + "\"\n\tdsn = \"" + dsn + "\"\n\taccessmode = \"" + mode +
         "\"\n\trequest rejected!\n";
}

// zynsec's decision, with what it printed.
struct Decision {
  int rc;
  // 1 is allowed and 0 refused; sec starts it at -1, so that value would show that zynsec never
  // set it.
  int32_t allowed;
  std::string out;
};
Decision sec(const std::string& uid, const std::string& dsn, const std::string& mode) {
  // The capture must begin before the call, as zynsec writes its refusal to standard output.
  CaptureFd out(1);
  int32_t allowed = -1;
  const int rc = zynsec(&allowed, uid.c_str(), dsn.c_str(), mode.c_str());
  return {rc, allowed, out.text()};
}

class UserExit2 : public zyn::test::EnvTest {
 protected:
  void SetUp() override {
    EnvTest::SetUp();
    pgm_ = tmp_.dir("PGM");
    // TEMP is the directory that names beginning with <zyntmp> are relative to, and TRACEDIR is
    // where the tests find diag.log.
    write_env("PGM = '" + pgm_ + "'\nTEMP = '" + tmp_.path() + "'\nTRACEDIR = '" + tmp_.path() + "'\nDBG_LVL = 1\n");
  }
  std::string pgm_;
};

TEST_F(UserExit2, AccountingKnowsIzAndSk) {
  CaptureFd out(1);
  EXPECT_EQ(zynacc("IZ", nullptr), 0);
  EXPECT_EQ(zynacc("SK", nullptr), 0);
  EXPECT_EQ(zynacc("SE", nullptr), 99);
  EXPECT_EQ(zynacc(nullptr, nullptr), 99);
  // A null command is refused like an unknown one and printed as an empty name.
  EXPECT_EQ(out.text(), "zynacc (]: unknown command name SE\nzynacc (]: unknown command name \n");
}

TEST_F(UserExit2, UserMessageIsPrinted) {
  CaptureFd out(1);
  EXPECT_EQ(zynums("anna", 11, "hello world"), 0);
  EXPECT_EQ(out.text(), "zynums: Message (with 11 chars) for local user \"anna\"\n\t\"hello world\"\n");
}

TEST_F(UserExit2, UnknownUsersOnlyWithTheParameter) {
  // Three states in turn: parameter not set, set to 0, set to 1. Only the last accepts the user.
  in_child([] {
    EXPECT_EQ(rpxuex_accept_unknown_user("stranger"), RPXUEX_REFUSED);
    zyn::test::set_params({{RPXUEX_PARM_ACCEPT_UNKNOWN, 0}});
    EXPECT_EQ(rpxuex_accept_unknown_user("stranger"), RPXUEX_REFUSED);
    zyn::test::set_params({{RPXUEX_PARM_ACCEPT_UNKNOWN, 1}});
    EXPECT_EQ(rpxuex_accept_unknown_user("stranger"), 0);
  });
}

TEST_F(UserExit2, RestartExitsAreTraced) {
  in_child([&] {
    lpdiag_set_db_open(1);
    EXPECT_EQ(zynRestartNode(), 0);
    EXPECT_EQ(zynRestartMW(), 0);
    const std::string diag = read_file(tmp_.file("diag.log"));
    EXPECT_NE(diag.find("zynRestartNode called for unknown System"), std::string::npos) << diag;
    EXPECT_NE(diag.find("zynRestartMW called for unknown System"), std::string::npos) << diag;
  });
}

TEST_F(UserExit2, EndExitRunsTheErrorScriptWithEachTextOneArgument) {
  const std::string out = tmp_.file("zynerr.out");
  const std::string marker = tmp_.file("PWNED");
  // The argument count comes first and then each argument on its own line, so a text that was
  // split or joined shows at once. The output is written under another name and moved into place,
  // so the waiting test never reads half a file.
  write_file(pgm_ + "/zynerr.sh", "printf '%s\\n' \"$#\" \"$@\" > '" + out + ".tmp'; mv '" + out + ".tmp' '" + out + "'\n");
  in_child([&] {
    EXPECT_EQ(zynuee(5, "a", "b", "c", "d"), 0);
    // The exit can return before the script has finished, hence the wait for its output file.
    ASSERT_TRUE(wait_for_file(out));
    EXPECT_EQ(lines_of(read_file(out)), (std::vector<std::string>{"5", "5", "a", "b", "c", "d"}));
    EXPECT_TRUE(zyn::jobsubmit::job_words().empty()) << "job parameters are reset";
    ::unlink(out.c_str());
    // Were this text read by a shell, its touch commands would create the marker file. It must
    // arrive as one unchanged argument, and the null text before it as an empty one, so that the
    // count stays 5.
    const std::string hostile = "f;touch " + marker + " $(touch " + marker + ")";
    EXPECT_EQ(zynuee(-3, nullptr, "two words", hostile.c_str(), "'q'"), 0);
    ASSERT_TRUE(wait_for_file(out));
    EXPECT_EQ(lines_of(read_file(out)), (std::vector<std::string>{"5", "-3", "", "two words", hostile, "'q'"}));
    EXPECT_EQ(::access(marker.c_str(), F_OK), -1);
  });
  ::unlink((pgm_ + "/zynerr.sh").c_str());
  // The script is gone now: the caller gets the start error plus ENOENT.
  in_child([&] {
    lpdiag_set_db_open(1);
    EXPECT_EQ(zynuee(1, "a", "b", "c", "d"), RPXSUB_ERR_START + ENOENT);
    // An exit that is not used is no fault: nothing in the trace says so.
    const std::string diag = read_file(tmp_.file("diag.log"));
    EXPECT_EQ(diag.find("zynerr"), std::string::npos) << diag;
    EXPECT_EQ(diag.find("failed"), std::string::npos) << diag;
  });
}

TEST_F(UserExit2, MiddlewareScriptsGiveTheirExitStatus) {
  write_file(pgm_ + "/zynstartmw.sh", "exit 0\n");
  // Status 3 must come back as the return value and, being a failure, appear in the trace.
  write_file(pgm_ + "/zynstopmw.sh", "exit 3\n");
  in_child([&] {
    lpdiag_set_db_open(1);
    EXPECT_EQ(zynStartMW(), 0);
    EXPECT_EQ(zynStopMW(), 3);
    EXPECT_NE(read_file(tmp_.file("diag.log")).find("zynStopMW: 3"), std::string::npos) << "a failing script is";
  });
  ::unlink((pgm_ + "/zynstartmw.sh").c_str());
  ::unlink(tmp_.file("diag.log").c_str());
  // The old trace was removed just before, so any mention of zynStartMW found here would come from
  // this child.
  in_child([&] {
    lpdiag_set_db_open(1);
    EXPECT_EQ(zynStartMW(), RPXSUB_ERR_START + ENOENT);
    const std::string diag = read_file(tmp_.file("diag.log"));
    EXPECT_EQ(diag.find("zynStartMW"), std::string::npos) << "a script that is not installed is no fault: " << diag;
  });
}

TEST_F(UserExit2, SecurityBasicsForTheCallingUser) {
  const std::string file = tmp_.file("data.txt");
  write_file(file, "x");
  in_child([&] {
    const std::string self = me();
    // Mode x is refused for a file that exists and allowed for one that does not. The refusal is
    // an answer and not an error, so the return code is 0.
    Decision d = sec(self, file, "x");
    EXPECT_EQ(d.rc, 0);
    EXPECT_EQ(d.allowed, 0);
    EXPECT_EQ(d.out, rejection(self, file, "x"));
    d = sec(self, tmp_.file("missing.txt"), "x");
    EXPECT_EQ(d.allowed, 1);
    EXPECT_EQ(d.out, "");
    d = sec(self, file, "a");
    EXPECT_EQ(d.allowed, 1);
    d = sec(self, "<zyntmp>data.txt", "r");  // a temporary name relative to TEMP
    // The expected value is taken from access, so that the test holds for whichever user runs it.
    EXPECT_EQ(d.allowed, ::access(file.c_str(), R_OK) == 0 ? 1 : 0);
    d = sec(self, tmp_.file("no/such/dir/f"), "w");  // nowhere to create it
    EXPECT_EQ(d.allowed, 0);
    // The 7 shows that zynsec itself sets the answer to refused when it returns 8 for a null user.
    int32_t allowed = 7;
    EXPECT_EQ(zynsec(&allowed, nullptr, file.c_str(), "r"), 8);
    EXPECT_EQ(allowed, 0);
    EXPECT_EQ(zynsec(nullptr, self.c_str(), file.c_str(), "r"), 8);
  });
}

TEST_F(UserExit2, SecurityRefusesNamesThatAreNoUserUnlessAccepted) {
  const std::string file = tmp_.file("data.txt");
  write_file(file, "x");
  in_child([&] {
    Decision d = sec("zyn_no_such_user", file, "r");
    EXPECT_EQ(d.allowed, 0);
    EXPECT_EQ(d.out, rejection("zyn_no_such_user", file, "r"));
    // Set after the first request, so that the same unknown name is seen refused and then judged
    // by the access of the process.
    zyn::test::set_params({{RPXUEX_PARM_ACCEPT_UNKNOWN, 1}});  // then this process's own access decides
    d = sec("zyn_no_such_user", file, "r");
    EXPECT_EQ(d.allowed, ::access(file.c_str(), R_OK) == 0 ? 1 : 0);
  });
}

// Two users of the system, made for the test: one may read the file, the
// other may not.
class UserExit2Users : public UserExit2 {
 protected:
  void SetUp() override {
    UserExit2::SetUp();
    // A skip in SetUp leaves out the test body, but TearDown still runs; made_ is empty then and
    // cleanup removes nothing.
    if (::geteuid() != 0 || ::access("/usr/sbin/useradd", X_OK) != 0)
      GTEST_SKIP() << "test users need root and useradd; zynsec for named users not checked";
    // At most five digits keep the names to 12 characters, and the process number keeps test runs
    // side by side apart.
    const std::string tag = std::to_string(::getpid() % 100000);
    a_ = "zyntsta" + tag;
    b_ = "zyntstb" + tag;
    for (const auto& u : {a_, b_}) {
      const std::string cmd = "/usr/sbin/useradd -M -U -s /usr/sbin/nologin " + u + " >/dev/null 2>&1";
      if (std::system(cmd.c_str()) != 0) {
        // If the second account fails, the first already exists and is removed here.
        cleanup();
        GTEST_SKIP() << "useradd failed; zynsec for named users not checked";
      }
      // Listed only after useradd succeeded, so cleanup never deletes an account this test did not
      // make.
      made_.push_back(u);
    }
    // The test users need search access to the temporary directory; without it every request of
    // theirs would be refused, whatever the file's own mode.
    ASSERT_EQ(::chmod(tmp_.path().c_str(), 0755), 0);
  }
  void TearDown() override {
    cleanup();
    UserExit2::TearDown();
  }
  void cleanup() {
    for (const auto& u : made_) {
      (void)std::system(("/usr/sbin/userdel " + u + " >/dev/null 2>&1").c_str());
      (void)std::system(("/usr/sbin/groupdel " + u + " >/dev/null 2>&1").c_str());
    }
    // Cleared so that a second call, from TearDown after a failed SetUp, does nothing.
    made_.clear();
  }
  // The name must be that of an existing user, as the result of the lookup is used directly.
  static uid_t uid_of(const std::string& name) { return ::getpwnam(name.c_str())->pw_uid; }
  static gid_t gid_of(const std::string& name) { return ::getgrnam(name.c_str())->gr_gid; }

  std::string a_, b_;
  std::vector<std::string> made_;
};

TEST_F(UserExit2Users, OneUserMayReadTheFileTheOtherMayNot) {
  const std::string file = tmp_.file("private.txt");
  write_file(file, "secret");
  ASSERT_EQ(::chown(file.c_str(), uid_of(a_), gid_of(a_)), 0);
  // Mode 0600 leaves the owner alone with access, so a's requests to read, write and update pass
  // and b's fail.
  ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
  in_child([&] {
    EXPECT_EQ(sec(a_, file, "r").allowed, 1);
    EXPECT_EQ(sec(a_, file, "w").allowed, 1);
    EXPECT_EQ(sec(a_, file, "u").allowed, 1);
    Decision d = sec(b_, file, "r");
    EXPECT_EQ(d.allowed, 0);
    EXPECT_EQ(d.out, rejection(b_, file, "r"));
    EXPECT_EQ(sec(b_, file, "d").allowed, 0);
  });
  // Through the group: b reads but does not write.
  ASSERT_EQ(::chown(file.c_str(), uid_of(a_), gid_of(b_)), 0);
  // The group now belongs to b, and 0640 gives a group read access but no write access.
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  in_child([&] {
    EXPECT_EQ(sec(b_, file, "r").allowed, 1);
    EXPECT_EQ(sec(b_, file, "w").allowed, 0);
  });
}

TEST_F(UserExit2Users, DirectoriesDecideForMissingFilesAndSearchAccess) {
  const std::string dir = tmp_.file("inbox");
  ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);  // searchable by others, whatever the umask
  // Owned by a with mode 0755: a may create files in it, while b may only search and list it.
  ASSERT_EQ(::chown(dir.c_str(), uid_of(a_), gid_of(a_)), 0);
  const std::string closed = tmp_.file("closed");
  ASSERT_EQ(::mkdir(closed.c_str(), 0700), 0);  // root's, no search for others
  const std::string inside = closed + "/open.txt";
  write_file(inside, "x");
  ASSERT_EQ(::chown(inside.c_str(), uid_of(a_), gid_of(a_)), 0);
  // Readable by everyone, so only the closed directory above it can be the reason for a refusal.
  ASSERT_EQ(::chmod(inside.c_str(), 0644), 0);
  in_child([&] {
    // The file does not exist, so write access to its directory decides: a has it as the owner, b
    // does not.
    EXPECT_EQ(sec(a_, dir + "/new.dat", "w").allowed, 1);  // a may create it there
    EXPECT_EQ(sec(b_, dir + "/new.dat", "w").allowed, 0);
    EXPECT_EQ(sec(b_, dir + "/new.dat", "r").allowed, 1);  // nothing to read, the directory is searchable
    EXPECT_EQ(sec(a_, inside, "r").allowed, 0);            // its own file, but behind a closed directory
  });
}

}  // namespace
