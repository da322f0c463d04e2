// The log gateway beside a real OFTP session: the sending installation logs
// through its gateway, so the communication process's lines reach the
// monitor log, its journal the database log, and a panel client connected
// to the gateway receives the session's panel records.
#include <gtest/gtest.h>

#include <string>

#include "tests/e2e/e2e_rows.h"
#include "tests/server/lgw/lgw_fixture.h"
#include "tests/support/files.h"
#include "tests/support/site.h"

namespace zyn::test {
namespace {

TEST(GatewayInASession, TheCommunicationProcessLogsThroughItAndThePanelSeesTheSession) {
  Site a("ALPHA"), b("BRAVO");
  Site::pair(a, b);
  for (Site* s : {&a, &b}) s->set_parm("OTIMEOUT", "10");
  const uint16_t port = free_loopback_port();
  a.use_gateway(port);
  a.add_env("DBLOG = 'Y'\n");
  const pid_t gw = a.start("zynlgw", {"/E" + a.env_file(), "/T"});
  ASSERT_TRUE(wait_for_listener(port)) << a.output(gw);
  LgwConn panel(port);
  ASSERT_TRUE(panel.send(lgw_frame('L', "", 'A')));

  const std::string path = a.file("out.dat");
  write_file(path, std::string(5000, 'x'));
  zyn::e2e::SendJob j;
  j.from = a.sid();
  j.uid = a.user();
  j.to = b.sid();
  j.path = path;
  j.vdsn = "VIAGATEWAY";
  a.in_db([&] { zyn::e2e::add_send_job(j); });
  const pid_t rx = b.start("zyncom", {"/E" + b.env_file(), "/P", "T", "/N", "1", "/H", "0"});
  ASSERT_TRUE(wait_for_listener(b.port())) << b.output(rx);
  EXPECT_EQ(a.run("zyncom", {"/A", b.sid(), "/E" + a.env_file()}, 60000), 0);
  EXPECT_EQ(Site::wait(rx, 60000), 0) << b.output(rx);

  // Every panel record is '~', its length + 2 and the 246 bytes.
  const std::string got = panel.read(248, 10000);
  ASSERT_GE(got.size(), 248u);
  for (size_t at = 0; at + 248 <= got.size(); at += 248) {
    EXPECT_EQ(got[at], '~') << at;
    EXPECT_EQ(static_cast<unsigned char>(got[at + 1]), 248u) << at;
  }

  a.in_db([] {
    ASSERT_EQ(InitStopRequest(STOPREQ_LOGGATEWAY), 0);
    ASSERT_EQ(SetStopRequest(STOPREQ_LOGGATEWAY, 1), 0);
  });
  EXPECT_EQ(Site::wait(gw, 20000), 0) << a.output(gw);
  const std::string log = read_file(a.db_dir() + "/rlog.log");
  const std::string dblog = read_file(a.db_dir() + "/rldb.log");
  EXPECT_NE(log.find("CONNECT"), std::string::npos) << log;
  EXPECT_NE(log.find("file VIAGATEWAY"), std::string::npos) << log;
  EXPECT_NE(dblog.find("UPDATE"), std::string::npos) << "the sender's changes in the database log";
}

}  // namespace
}  // namespace zyn::test
