// The installations of the whole-system tests: what a Site holds after it
// is made and after two Sites are paired, the parameter change, and the run
// of a program that is not there.
#include "tests/support/site.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "core/db/rpdsql.h"
#include "core/tables/btav.h"
#include "core/tables/pt.h"
#include "core/tables/station.h"

namespace zyn::test {
namespace {

// "INADDR:PORT:N" of the TC row of sid (empty when there is none).
std::string tc_of(const std::string& sid) {
  // Filled only when a row is found, as rc decides below.
  char inaddr[64] = "";
  int16_t port = 0;
  int32_t n = 0;
  const int rc = zyn::sql::exec({"DECLARE T1 CURSOR FOR SELECT INADDR, PORT, N FROM TC WHERE SID = ? AND PROTOCOL = ?"},
                                zyn::sql::in(sid, "T"), zyn::sql::out(inaddr, port, n));
  (void)zyn::sql::exec({"CLOSE T1"});
  // A missing row gives an empty field, so the joined text of a test shows which of its parts is
  // absent.
  if (rc != 0) return "";
  // The column is read as a signed 16-bit number, so a port above 32767 comes back negative: 40000
  // is read as -25536, and the cast turns it back into 40000.
  return std::string(inaddr) + ":" + std::to_string(static_cast<uint16_t>(port)) + ":" + std::to_string(n);
}

// "ODETTEID/PSWFROM/PSWTO" of the OP row of sid (empty when there is none).
std::string op_of(const std::string& sid) {
  OPelem op{};
  if (getOPelemBySid(sid.c_str(), &op) != 0) return "";
  return std::string(op.ODETTEID) + "/" + op.PSWFROM + "/" + op.PSWTO;
}

TEST(Site, HoldsItsLocalStationChannelAndAnAdministrator) {
  // Given in lower case, since the checks below expect the sid in upper case and the default id
  // and password built from it.
  Site a("alpha");
  EXPECT_EQ(a.sid(), "ALPHA");
  EXPECT_EQ(a.odette_id(), "OALPHA");
  EXPECT_EQ(a.password(), "PWALPHA");
  ASSERT_NE(a.port(), 0);
  const std::string text = a.read([] {
    char lid[41] = "";
    EXPECT_EQ(rpdprm("get", "LID", lid), 0);
    PTelem pt{};
    const std::string otimeout = getPTelemByName("OTIMEOUT", &pt) == 0 ? pt.VAL : "missing";
    BTelem bt{};
    const std::string user = getBTelemList(&bt) == 0 ? std::string(bt.PRIVUSR) : "none";
    freeBTlist(&bt);
    return std::string(lid) + "|" + op_of("ALPHA") + "|" + tc_of("ALPHA") + "|" + user + "|" +
           (otimeout.empty() ? "empty" : "set");
  });
  EXPECT_EQ(text, "ALPHA|OALPHA/PWALPHA/PWALPHA|127.0.0.1:" + std::to_string(a.port()) + ":1|A|set");
}

TEST(Site, PairedSitesKnowEachOthersIdPasswordsAndPort) {
  // One site has the default id and password and the other its own, so a mix-up of the two sides
  // changes the text.
  Site a("ALPHA"), b("BRAVO", "secret9", "O0099BRAVO");
  Site::pair(a, b);
  EXPECT_NE(a.port(), b.port());
  struct Side {
    const Site* site;
    const Site* partner;
    // The partner's password comes first and the site's own second: at ALPHA the row of BRAVO
    // reads secret9/PWALPHA, and at BRAVO the row of ALPHA reads PWALPHA/secret9.
    std::string want;
  } const sides[] = {
      {&a, &b, "O0099BRAVO/secret9/PWALPHA|127.0.0.1:" + std::to_string(b.port()) + ":1|2"},
      {&b, &a, "OALPHA/PWALPHA/secret9|127.0.0.1:" + std::to_string(a.port()) + ":1|2"},
  };
  for (const Side& s : sides) {
    const std::string sid = s.partner->sid();
    const std::string text = s.site->read([&] {
      NKelem nk{};
      const std::string sessions =
          getNKelemListBySid(sid.c_str(), &nk) == 0 ? std::to_string(nk.PSESSIONS) : std::string("no NK row");
      freeNKlist(&nk);
      return op_of(sid) + "|" + tc_of(sid) + "|" + sessions;
    });
    EXPECT_EQ(text, s.want) << s.site->sid();
  }
}

TEST(Site, SetParmChangesTheValueAndRefusesAnUnknownName) {
  Site a("ALPHA");
  a.set_parm("OTIMEOUT", "7");
  EXPECT_EQ(a.read([] {
    PTelem pt{};
    return getPTelemByName("OTIMEOUT", &pt) == 0 ? std::string(pt.VAL) : std::string("missing");
  }),
            "7");
  ::testing::TestPartResultArray failures;
  {
    ::testing::ScopedFakeTestPartResultReporter reporter(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
    // The refusal is reported as a test failure, which the reporter catches so that this test does
    // not fail by it. It catches only failures raised in this thread, and only until the block
    // ends; the checks after it report normally again.
    a.set_parm("NO_SUCH_PARM", "1");
  }
  ASSERT_EQ(failures.size(), 1);
  EXPECT_NE(std::strstr(failures.GetTestPartResult(0).message(), "ALPHA"), nullptr);
}

TEST(Site, AListeningPortIsSeenWithoutACallToIt) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  // The port stays 0, so the kernel picks a free one at bind and getsockname tells which.
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), len), 0);
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len), 0);
  const uint16_t port = ntohs(a.sin_port);
  EXPECT_FALSE(wait_for_listener(port, 100));  // bound, not listening
  ASSERT_EQ(::listen(fd, 1), 0);
  EXPECT_TRUE(wait_for_listener(port, 100));
  ::close(fd);
}

// The lock file of the ports given out, opened anew: a description of its
// own, as another test process has.
int other_ports_description() {
  // An unset and an empty TMPDIR both lead to /tmp.
  const char* base = std::getenv("TMPDIR");
  const std::string path = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/zyn-test-ports.lock";
  // Opened without O_CREAT, so the file must exist already: the test asks for a port before it
  // calls this.
  return ::open(path.c_str(), O_RDWR | O_CLOEXEC);
}

// Whether a lock held through another open file description covers port. OFD locks belong to the
// description and not to the process, so even this process's own lock conflicts when it is asked
// about through a second open.
bool held_elsewhere(int fd, uint16_t port) {
  struct flock l {};
  l.l_type = F_WRLCK;
  l.l_whence = SEEK_SET;
  // Each port is the one byte at its own number as offset, so port 40000 is byte 40000; a lock may
  // lie beyond the end of the file.
  l.l_start = port;
  l.l_len = 1;
  // F_OFD_GETLK takes no lock: it sets l_type to F_UNLCK when the lock could be had, and otherwise
  // describes the one in the way. A failed call counts as not held.
  return ::fcntl(fd, F_OFD_GETLK, &l) == 0 && l.l_type != F_UNLCK;
}

TEST(Site, APortGivenOutIsNotGivenToAnotherTestWhileItsProcessRuns) {
  const uint16_t first = free_loopback_port();
  ASSERT_NE(first, 0);
  EXPECT_FALSE(first >= 22000 && first <= 23000) << "the line layer draws its own listening ports there";
  const int other = other_ports_description();
  ASSERT_GE(other, 0);
  EXPECT_TRUE(held_elsewhere(other, first)) << "nobody listens on it yet, and still nobody else gets it";

  // Ports another process holds are passed over: the next ones of this
  // process's search, held through the other description.
  std::set<uint16_t> theirs;
  // Tries up to 39 ports after first. Near the top of the range p wraps to 0, which ends the loop:
  // from 65530 it tries 65531 to 65535.
  for (uint16_t p = static_cast<uint16_t>(first + 1); p < first + 40 && p != 0; ++p) {
    struct flock l {};
    l.l_type = F_WRLCK;
    l.l_whence = SEEK_SET;
    l.l_start = p;
    l.l_len = 1;
    // F_OFD_SETLK does not wait, so a port locked by someone else is skipped and theirs lists just
    // the ones held through other.
    if (::fcntl(other, F_OFD_SETLK, &l) == 0) theirs.insert(p);
  }
  // With no port held, the last check would pass without proving anything.
  ASSERT_FALSE(theirs.empty());
  const uint16_t next = free_loopback_port();
  EXPECT_NE(next, 0);
  EXPECT_NE(next, first);
  EXPECT_EQ(theirs.count(next), 0u) << next << " is held by another process";
  ::close(other);
}

TEST(Site, AProgramThatIsNotBuiltEndsWith127) {
  Site a("ALPHA");
  EXPECT_EQ(a.run("no-such-program", {"/x"}, 10000), 127);
}

}  // namespace
}  // namespace zyn::test
