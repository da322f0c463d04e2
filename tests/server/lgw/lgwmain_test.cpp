// The program zynlgw in an installation of its own on a loopback port: it
// holds its presence event while it runs, stops through its stop event only
// (a remote EXIT frame does not stop it), writes what real client
// processes send (log lines in pieces into the monitor log, journal pieces
// joined into the database log), bounds its clients, and refuses a port 0.
#include "server/lgw/lgwmain.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <csignal>

#include <memory>
#include <string>
#include <vector>

#include "core/base/lgwclient.h"
#include "core/db/rpdsql.h"
#include "core/monsvc/monlog.h"
#include "tests/server/lgw/lgw_fixture.h"

namespace {

using namespace zyn::test;

class LgwProgram : public GatewayInstallation {};

TEST_F(LgwProgram, HoldsItsPresenceAndStopsThroughItsStopEventOnly) {
  EXPECT_FALSE(presence());
  const pid_t pid = start_gateway();
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(wait_listening());
  {
    LgwConn c(port_);
    ASSERT_TRUE(c.ok());
    // The command EXIT in both forms a client could send, then a line.
    ASSERT_TRUE(c.send(lgw_frame('Q', "", 'M', "EXIT", ':') + lgw_frame('L', "", 'M', "EXIT") +
                       lgw_frame('L', "I: still here")));
    ASSERT_TRUE(wait_logged("still here"));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, WNOHANG), 0) << "the gateway ended without its stop event";
  EXPECT_EQ(stop_gateway(pid), 0);
}

TEST_F(LgwProgram, EndsWithZeroAfterItsStopEventAndDropsItsPresence) {
  const pid_t pid = start_gateway();
  ASSERT_TRUE(wait_listening());
  EXPECT_TRUE(presence());
  EXPECT_EQ(stop_gateway(pid), 0);
  EXPECT_FALSE(presence());
  LgwConn late(port_);
  EXPECT_FALSE(late.ok());
}

TEST_F(LgwProgram, SigtermStopsItLikeItsStopEventAndWritesWhatCame) {
  const pid_t pid = start_gateway();
  ASSERT_TRUE(wait_listening());
  {
    LgwConn c(port_);
    std::string lines;
    for (int i = 0; i < 200; ++i) lines += lgw_frame('L', "I: before the signal " + std::to_string(i));
    ASSERT_TRUE(c.send(lines));
    ASSERT_TRUE(wait_logged("before the signal 0"));
  }
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  running_.clear();
  EXPECT_EQ(wait_child(pid, 20000), 0);
  EXPECT_NE(log_file().find("before the signal 199"), std::string::npos);
  EXPECT_FALSE(presence());
}

// Log lines and journal entries from several real client processes.
TEST_F(LgwProgram, TextsInPiecesArriveWholeFromEveryClient) {
  const pid_t pid = start_gateway();
  ASSERT_TRUE(wait_listening());
  constexpr int kClients = 4;
  std::vector<pid_t> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.push_back(fork_child([i] {
      ASSERT_EQ(rpdsql("OPEN DB", nullptr), 0);
      ASSERT_EQ(rpwopq(0, nullptr, 0, 'L'), 0);
      // A message of 600 characters goes out as three pieces.
      const std::string text = "client" + std::to_string(i) + ":" + std::string(600, static_cast<char>('a' + i));
      ASSERT_EQ(rpmlog("LGW", 1, text.c_str(), 0), 0);
      // A journalled statement longer than one database-log piece.
      std::string stmt = "DELETE FROM PT WHERE NAME = 'NOSUCH" + std::to_string(i) + "'";
      for (int k = 0; k < 20; ++k) stmt += " OR NAME = 'NOSUCHPARAM" + std::to_string(k) + "'";
      const int rc = rpdsql(stmt.c_str(), nullptr);
      EXPECT_TRUE(rc == 0 || rc == RPDSQL_NO_ROW) << rc;
      ASSERT_EQ(rpdsql("CLOSE DB", nullptr), 0);
    }));
  }
  for (pid_t c : clients) EXPECT_EQ(wait_for(c), 0);
  ASSERT_EQ(stop_gateway(pid), 0);  // the writers write everything queued first

  const std::vector<std::string> lines = lines_of(log_file());
  const std::string dblog = dblog_file();
  for (int i = 0; i < kClients; ++i) {
    const char letter = static_cast<char>('a' + i);
    const std::string text = "client" + std::to_string(i) + ":" + std::string(600, letter);
    // Each piece is a line "C: <date> <time>  <text>"; the client's pieces
    // are joined in the order of their lines (other clients' may lie between).
    std::string joined;
    int pieces = 0;
    for (const std::string& line : lines) {
      const size_t at = line.find("  ");
      if (at == std::string::npos) continue;
      const std::string body = line.substr(at + 2);
      const bool first = body.find("client" + std::to_string(i) + ":") != std::string::npos;
      const bool more = line.rfind("+: ", 0) == 0 && !body.empty() && body.find_first_not_of(letter) == std::string::npos;
      if (first || (more && pieces > 0)) {
        joined += body;
        ++pieces;
      }
    }
    EXPECT_EQ(pieces, 3) << "client " << i;
    EXPECT_NE(joined.find(text), std::string::npos) << "client " << i;
    EXPECT_EQ(joined.size() - joined.find(text), text.size()) << "client " << i;
    std::string stmt = "DELETE FROM PT WHERE NAME = 'NOSUCH" + std::to_string(i) + "'";
    for (int k = 0; k < 20; ++k) stmt += " OR NAME = 'NOSUCHPARAM" + std::to_string(k) + "'";
    EXPECT_NE(dblog.find(stmt), std::string::npos) << "client " << i;
  }
}

TEST_F(LgwProgram, AHundredClientsAtOnceAreServedUpToTheLimitAndTheRestRefused) {
  const pid_t pid = start_gateway();
  ASSERT_TRUE(wait_listening());
  constexpr int kClients = 100;
  std::vector<std::unique_ptr<LgwConn>> conns;
  for (int i = 0; i < kClients; ++i) {
    conns.push_back(std::make_unique<LgwConn>(port_));
    ASSERT_TRUE(conns.back()->ok()) << i;
  }
  // The refused ones are closed by the gateway; the others stay open.
  std::vector<bool> refused(kClients, false);
  int count = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (count < kClients - LGW_CLIENT_SLOTS && std::chrono::steady_clock::now() < until) {
    for (int i = 0; i < kClients; ++i) {
      if (!refused[static_cast<size_t>(i)] && conns[static_cast<size_t>(i)]->ended(0)) {
        refused[static_cast<size_t>(i)] = true;
        ++count;
      }
    }
  }
  ASSERT_EQ(count, kClients - LGW_CLIENT_SLOTS);
  for (int i = 0; i < kClients; ++i) {
    if (refused[static_cast<size_t>(i)]) continue;
    ASSERT_TRUE(conns[static_cast<size_t>(i)]->send(lgw_frame('L', "I: client " + std::to_string(i) + " served")));
  }
  for (int i = 0; i < kClients; ++i) {
    if (refused[static_cast<size_t>(i)]) continue;
    EXPECT_TRUE(wait_logged("client " + std::to_string(i) + " served")) << i;
  }
  conns.clear();
  LgwConn after(port_);
  ASSERT_TRUE(after.send(lgw_frame('L', "I: after the crowd")));
  EXPECT_TRUE(wait_logged("after the crowd"));
  EXPECT_EQ(stop_gateway(pid), 0);
}

TEST_F(LgwProgram, PortZeroEndsTheStart) {
  port_text_ = "0";
  environment("");
  const pid_t pid = start_gateway();
  EXPECT_EQ(wait_child(pid, 10000), 255);  // 7200000, printed as the exit code
  running_.clear();
  EXPECT_FALSE(presence());
}

TEST_F(LgwProgram, WithoutTheNoMonitorOptionItKeepsServingWhenNoMonitorRuns) {
  const pid_t pid = start_gateway({});
  ASSERT_TRUE(wait_listening());
  LgwConn c(port_);
  ASSERT_TRUE(c.send(lgw_frame('L', "I: no monitor here")));
  EXPECT_TRUE(wait_logged("no monitor here"));
  EXPECT_EQ(stop_gateway(pid), 0);
  EXPECT_GT(trace_count("monitor is not active"), 0);
}

}  // namespace
