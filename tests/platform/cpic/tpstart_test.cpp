// The TP starter TPSTART as a program: it starts the TP an attach names, as
// the registry layer registers it, hands it the conversation, refuses an
// unknown TP, re-reads the registrations on SNABASE_NEWTP_EVENT, takes
// fault injections on its control socket, and ends on SIGTERM.
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/cpic/cpicnet.h"
#include "platform/named/named.h"
#include "platform/registry/registry.h"
#include "tools/zyntpset/tpset.h"
#include "tests/platform/cpic/kit_fixture.h"
#include "tests/support/eventually.h"
#include "tests/support/files.h"

namespace zyn::cpictest {
namespace {

namespace reg = zyn::registry;

// Runs the real TPSTART binary as a child process and checks it from outside, through
// conversations, its control socket and a report file. A test writes registrations under this key,
// starts the program and calls echo, which allocates to NETB.RESP; the partner program sends the
// data back and notes its arguments in the report, which shows the registration that was used. One
// temporary directory holds the network, the registry and the report, and its paths reach the
// children through the environment, so they must be set before the start.
constexpr const char *kTps = "SYSTEM\\CurrentControlSet\\Services\\SnaBase\\Parameters\\TPs\\";

class Starter : public Kit {
 protected:
  // The base class goes first because it sets the network variable. The program started later
  // inherits this process's environment, so the registry path must be in place before start().
  void SetUp() override {
    Kit::SetUp();
    ::setenv("ZYNREGISTRY", tmp_.dir("registry").c_str(), 1);
    report_ = tmp_.file("report");
  }
  void TearDown() override {
    // starter_ is still -1 when a test failed before its start, so there is nothing to stop.
    // Otherwise the exit code 0 after SIGTERM is checked here, at the end of the test.
    if (starter_ > 0) {
      (void)::kill(starter_, SIGTERM);
      EXPECT_EQ(zyn::test::wait_for(starter_, 10000), 0);
    }
    Kit::TearDown();
  }
  void register_tp(const std::string &tp, const std::string &path, const std::string &params) {
    // For ZYNRCV the key ends in TPs\ZYNRCV\Parameters, and below it stand two values, PathName
    // and Parameters. The running starter is not told; a test that replaces a known registration
    // has to set the event itself.
    const std::string key = kTps + tp + "\\Parameters";
    ASSERT_EQ(reg::set_string(reg::Hive::kMachine, key, "PathName", path), reg::kRegOk);
    ASSERT_EQ(reg::set_string(reg::Hive::kMachine, key, "Parameters", params), reg::kRegOk);
  }
  void start(const std::string &lus = "NETB.RESP") {
    // The LU variable is changed for the child alone. This process keeps NETA.INIT from the base
    // class, which is the name the partner reports as its caller.
    starter_ = zyn::test::start_program(ZYN_BIN_DIR "/TPSTART", {"TPSTART"},
                                        [lus] { ::setenv(zyn::cpic::kLuVar, lus.c_str(), 1); });
    ASSERT_GT(starter_, 0);
    // Waits for the control socket of NETB.RESP whatever lus says, so a caller's own value must
    // still include that LU or the wait runs out.
    ASSERT_TRUE(zyn::test::eventually([] { return ::access(zyn::cpic::control_socket("NETB.RESP").c_str(), F_OK) == 0; },
                                      10000, 20));
  }
  std::string control(const std::string &line) {
    const int fd = zyn::cpic::connect_to(zyn::cpic::control_socket("NETB.RESP"));
    if (fd < 0) return "<no control socket>";
    (void)::send(fd, (line + "\n").data(), line.size() + 1, MSG_NOSIGNAL);
    // Reads one byte at a time until the connection ends, so the answer may have more than one
    // line and needs no length. It relies on the starter closing its end after answering.
    std::string answer;
    char c = 0;
    while (::read(fd, &c, 1) == 1) answer += c;
    ::close(fd);
    return answer;
  }
  std::string echo(const std::string &data) {
    Conv conv{};
    // Failures come back as text in angle brackets, so a comparison with the expected data fails
    // and shows the step that went wrong. A test can also expect such a text, as the one for
    // injected faults does.
    if (allocate(conv) != CM_OK) return "<no allocation>";
    if (send(conv, data, CM_SEND_AND_PREP_TO_RECEIVE) != CM_OK) return "<send failed>";
    const Got g = receive(conv, 4096);
    CM_RETURN_CODE rc = -1;
    cmdeal(conv, &rc);
    return g.rc == CM_OK ? g.bytes : "<rc " + std::to_string(g.rc) + ">";
  }
  // The partner's report once it ended.
  std::string report() {
    // Looks for the first "ended" anywhere in the file, so it suits one conversation. After a
    // second one it would return at once on the old text, which is why the later checks poll for a
    // longer string.
    EXPECT_TRUE(zyn::test::eventually([this] { return zyn::test::read_file(report_).find("ended") != std::string::npos; },
                                      10000, 20));
    return zyn::test::read_file(report_);
  }

  std::string report_;
  pid_t starter_ = -1;
};

const std::string kPartner = ZYN_BIN_DIR "/cpic_partner";

TEST_F(Starter, StartsTheRegisteredProgramWithItsArgumentsAndHandsItTheConversation) {
  // The quotes group and then disappear: /E"x y" reaches the program as the one argument /Ex y.
  // The report path comes first because the partner takes it as its first argument.
  register_tp("ZYNRCV", kPartner, report_ + " /E\"x y\" /P L");
  start();
  EXPECT_EQ(echo("hello"), "hello");
  EXPECT_EQ(report(), "accepted NETA.INIT /Ex y /P L\nended 18\n");
}

// What the TP setup (zyntpset) registers is what the starter starts: a
// partner calling ZYNRCV reaches the program with the registered arguments,
// and a registration made while the starter runs is taken after the event.
TEST_F(Starter, StartsWhatTheTpSetupRegistered) {
  const std::string db = tmp_.dir("db"), env = tmp_.file("zynenv.dat");
  zyn::test::write_file(env, "DB = '" + db + "'\n");
  const zyn::tpset::Outcome first =
      zyn::tpset::on_ok({"ZYNRCV", kPartner + " " + report_ + " first", ""}, db, [] { return true; });
  ASSERT_EQ(first.message, zyn::tpset::kInstallationComplete);
  // Started here and not through start() because the child also needs ZYNENV, which leads it to
  // the db directory where the setup sets its event.
  starter_ = zyn::test::start_program(ZYN_BIN_DIR "/TPSTART", {"TPSTART"}, [env] {
    ::setenv(zyn::cpic::kLuVar, "NETB.RESP", 1);
    ::setenv("ZYNENV", env.c_str(), 1);
  });
  ASSERT_GT(starter_, 0);
  // The event exists before the starter listens: wait for both.
  ASSERT_TRUE(zyn::test::eventually([] { return ::access(zyn::cpic::control_socket("NETB.RESP").c_str(), F_OK) == 0; },
                                    30000, 20));
  ASSERT_TRUE(zyn::test::eventually([&] { return zyn::named::named_object_exists(db, "SNABASE_NEWTP_EVENT"); }, 30000, 20));
  EXPECT_EQ(echo("hello"), "hello");
  // Waits for the first partner's end before registering again, so the two programs' lines cannot
  // mix in the report.
  EXPECT_TRUE(zyn::test::eventually([this] { return zyn::test::read_file(report_).find("accepted NETA.INIT first\nended 18\n") != std::string::npos; }, 30000, 20));
  int asked = 0;
  // The callback counts its calls and agrees. Replacing the existing ZYNRCV is expected to ask
  // exactly once.
  const zyn::tpset::Outcome second =
      zyn::tpset::on_ok({"ZYNRCV", kPartner + " " + report_ + " second", ""}, db, [&] { return ++asked > 0; });
  ASSERT_EQ(second.message, zyn::tpset::kInstallationComplete);
  EXPECT_EQ(asked, 1);
  // The setup set the event; the starter reads the keys again and resets it.
  EXPECT_TRUE(zyn::test::eventually([&] {
    zyn::named::NamedEvent ev;
    // set starts as true, so a poll that leaves it alone is not mistaken for the reset.
    bool created = false, set = true;
    return ev.open_or_create(db, "SNABASE_NEWTP_EVENT", &created) == zyn::named::kNamedOk && ev.poll(&set) == 0 && !set;
  }, 30000, 20));
  EXPECT_EQ(echo("again"), "again");
  EXPECT_TRUE(zyn::test::eventually([this] { return zyn::test::read_file(report_).find("accepted NETA.INIT second\n") != std::string::npos; }, 30000, 20));
}

TEST_F(Starter, AnUnknownTpFailsTheAllocation) {
  // Some other TP is registered, so the refusal concerns the name and not an empty registry.
  register_tp("OTHER", kPartner, report_);
  start();
  Conv conv{};
  EXPECT_EQ(allocate(conv), CM_TPN_NOT_RECOGNIZED);
  Conv relative{};
  // No event is set after this registration, yet a different code is expected from the second
  // allocation. The test thus relies on a name the starter did not know being looked up again,
  // while a known one keeps its old registration until the event.
  register_tp("ZYNRCV", "cpic_partner", report_);  // not an absolute path: not started
  EXPECT_EQ(allocate(relative), CM_TP_NOT_AVAILABLE_NO_RETRY);
}

TEST_F(Starter, ReadsTheRegistrationsAgainWhenTheNewTpEventIsSet) {
  register_tp("ZYNRCV", kPartner, report_ + " first");
  start();
  EXPECT_EQ(echo("1"), "1");
  ASSERT_NE(report().find("accepted NETA.INIT first\n"), std::string::npos);
  register_tp("ZYNRCV", kPartner, report_ + " second");
  EXPECT_EQ(echo("2"), "2");  // the starter still knows the first registration
  // The text spans the end of the first conversation and the whole of the second, so it cannot
  // match until both are finished, and it shows that "first" was used twice.
  EXPECT_TRUE(zyn::test::eventually([this] { return zyn::test::read_file(report_).find("ended 18\naccepted NETA.INIT first\nended 18\n") != std::string::npos; }, 10000, 20));
  zyn::named::NamedEvent ev;
  bool created = false;
  // Without ZYNENV the event lives in the network directory, hence tmp_.path() here and db in the
  // installation test.
  ASSERT_EQ(ev.open_or_create(tmp_.path(), "SNABASE_NEWTP_EVENT", &created), zyn::named::kNamedOk);
  ASSERT_EQ(ev.set(), zyn::named::kNamedOk);
  ASSERT_TRUE(zyn::test::eventually([&] {
    bool set = true;
    return ev.poll(&set) == zyn::named::kNamedOk && !set;  // the starter read the keys and reset it
  }, 10000, 20));
  EXPECT_EQ(echo("3"), "3");
  EXPECT_TRUE(zyn::test::eventually([this] { return zyn::test::read_file(report_).find("accepted NETA.INIT second\nended 18\n") != std::string::npos; }, 10000, 20));
}

// Started by a transmitter, the starter listens for the event in its
// installation's runtime directory, where zyntpset sets it.
TEST_F(Starter, WithAnInstallationTheEventLivesInItsRuntimeDirectory) {
  const std::string db = tmp_.dir("db"), env = tmp_.file("zynenv.dat");
  zyn::test::write_file(env, "DB = '" + db + "'\n");
  register_tp("ZYNRCV", kPartner, report_ + " first");
  starter_ = zyn::test::start_program(ZYN_BIN_DIR "/TPSTART", {"TPSTART"}, [env] {
    ::setenv(zyn::cpic::kLuVar, "NETB.RESP", 1);
    ::setenv("ZYNENV", env.c_str(), 1);
  });
  ASSERT_GT(starter_, 0);
  ASSERT_TRUE(zyn::test::eventually([] { return ::access(zyn::cpic::control_socket("NETB.RESP").c_str(), F_OK) == 0; },
                                    10000, 20));
  ASSERT_TRUE(zyn::test::eventually([&] { return zyn::named::named_object_exists(db, "SNABASE_NEWTP_EVENT"); }, 10000, 20));
  EXPECT_FALSE(zyn::named::named_object_exists(tmp_.path(), "SNABASE_NEWTP_EVENT"));
  EXPECT_EQ(echo("1"), "1");
  register_tp("ZYNRCV", kPartner, report_ + " second");
  zyn::named::NamedEvent ev;
  bool created = false;
  ASSERT_EQ(ev.open_or_create(db, "SNABASE_NEWTP_EVENT", &created), zyn::named::kNamedOk);
  // created must be false: the event opened is the one the starter made. A fresh one would have
  // nobody waiting on it.
  EXPECT_FALSE(created);
  ASSERT_EQ(ev.set(), zyn::named::kNamedOk);
  ASSERT_TRUE(zyn::test::eventually([&] {
    bool set = true;
    return ev.poll(&set) == zyn::named::kNamedOk && !set;
  }, 10000, 20));
  EXPECT_EQ(echo("2"), "2");
  EXPECT_TRUE(zyn::test::eventually([this] { return zyn::test::read_file(report_).find("accepted NETA.INIT second\n") != std::string::npos; }, 10000, 20));
}

TEST_F(Starter, AnInjectedFaultReachesTheNextConversationOnly) {
  register_tp("ZYNRCV", kPartner, report_);
  start();
  // Without the optional NTH the fault hits the first cmsend. The next conversation uses it up, so
  // "x" fails at its send and "y" goes through.
  EXPECT_EQ(control("initiator cmsend 95"), "ok\n");
  EXPECT_EQ(echo("x"), "<send failed>");
  EXPECT_EQ(echo("y"), "y");
  EXPECT_EQ(control("initiator cmsend"), "error: expected \"initiator|responder VERB RC [NTH]\"\n");
  EXPECT_EQ(control("sideways cmsend 95"), "error: expected \"initiator|responder VERB RC [NTH]\"\n");
}

TEST(StarterProgram, NamesAMissingNetworkOrLuAndAnUnknownArgument) {
  struct Case {
    const char *net, *lu, *arg, *expected;
  };
  zyn::test::TempDir tmp;
  // A null net or lu means the variable is unset, and "set" merely marks that the temporary path
  // is to be used.
  for (const Case &c : {Case{nullptr, "NETB.RESP", nullptr, "ZYNCPIC_NET is not set"},
                        Case{"set", nullptr, nullptr, "ZYNCPIC_LU names no local LU"},
                        Case{"set", "bad/name", nullptr, "ZYNCPIC_LU names no local LU"},
                        Case{"set", "NETB.RESP", "/X", "unknown argument '/X'"}}) {
    const std::string err = tmp.file("err");
    std::vector<std::string> argv = {"TPSTART"};
    if (c.arg != nullptr) argv.push_back(c.arg);
    const pid_t pid = zyn::test::start_program(ZYN_BIN_DIR "/TPSTART", argv, [&] {
      // The unset branches matter because this process may still carry values that earlier
      // fixtures put into its environment.
      if (c.net != nullptr) ::setenv(zyn::cpic::kNetVar, tmp.path().c_str(), 1); else ::unsetenv(zyn::cpic::kNetVar);
      if (c.lu != nullptr) ::setenv(zyn::cpic::kLuVar, c.lu, 1); else ::unsetenv(zyn::cpic::kLuVar);
      (void)!std::freopen(err.c_str(), "w", stderr);
    });
    // A refused start exits with 2 and names its reason on stderr, which the child has redirected
    // to the file. Opening it with "w" clears the previous case's text.
    EXPECT_EQ(zyn::test::wait_for(pid, 10000), 2) << c.expected;
    EXPECT_NE(zyn::test::read_file(err).find(c.expected), std::string::npos) << zyn::test::read_file(err);
  }
}

}  // namespace
}  // namespace zyn::cpictest
