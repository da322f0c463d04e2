// The monitor log: messages of group MONITOR reach a loopback log gateway in
// pieces of 241 characters (a value's control characters escaped), selected
// by CNSMSGS (the agent hears every one);
// received lines are appended to "rlog.log", which rotates by RLOGMAXSIZE and
// NUMRLOGS.
#include "core/monsvc/monlog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/base/lgwclient.h"
#include "core/monsvc/monsvc_fixture.h"
#include "tests/support/case_name.h"
#include "tests/support/log_gateway.h"
#include "tests/support/udp_receiver.h"

namespace {

using namespace zyn::monsvctest;
using zyn::test::LogGateway;

class MonLog : public zyn::monsvctest::MonsvcTest {
 protected:
  // Messages without a header, so that the texts have the lengths the
  // arguments give them; the gateway on port.
  void log_env(int port, const std::string &extra = "") {
    environment("LOGFORMAT = ''\nSERVER = '127.0.0.1'\nPORT = '" + std::to_string(port) + "'\n" + extra);
  }
  static std::vector<std::string> texts(LogGateway &gw) {
    gw.settle();
    std::vector<std::string> out;
    for (const auto &f : zyn::test::gateway_frames(gw.all_bytes())) out.push_back(f.payload);
    return out;
  }
  std::string log_path() const { return dbdir_ + "/rlog.log"; }
};

TEST_F(MonLog, TextsTravelInPiecesOf241) {
  LogGateway gw;
  ASSERT_TRUE(gw.ok());
  log_env(gw.port());
  const std::string t241(241, 'a');
  const std::string t242 = std::string(241, 'b') + "Z";
  std::string t2000;
  for (int i = 0; i < 2000; ++i) t2000 += static_cast<char>('A' + i % 26);
  in_db([&] {
    ASSERT_EQ(rpwopq(0, nullptr, 0, 'M'), 0);
    EXPECT_EQ(rpmlog("LGW", 1, t241.c_str(), 0), 0);
    EXPECT_EQ(rpmlog("LGW", 1, t242.c_str(), 0), 0);
    EXPECT_EQ(rpmlog("LGW", 1, t2000.c_str(), 0), 0);
  });
  const auto got = texts(gw);
  ASSERT_EQ(got.size(), 1u + 2u + 9u);
  EXPECT_EQ(got[0], "B: " + t241);
  EXPECT_EQ(got[1], "B: " + t242.substr(0, 241));
  EXPECT_EQ(got[2], "+: Z");
  std::string joined;
  for (size_t i = 3; i < got.size(); ++i) {
    EXPECT_EQ(got[i].substr(0, 3), i == 3 ? "B: " : "+: ");
    EXPECT_EQ(got[i].size() - 3, i + 1 < got.size() ? 241u : 69u) << i;
    joined += got[i].substr(3);
  }
  EXPECT_EQ(joined, t2000.substr(0, 1994) + "...");
}

// A value from outside (here a file name with a line end and a forged line
// head) stays inside its message's line.
TEST_F(MonLog, ATextWithLineEndsStaysOneLine) {
  LogGateway gw;
  ASSERT_TRUE(gw.ok());
  log_env(gw.port());
  in_db([] {
    ASSERT_EQ(rpwopq(0, nullptr, 0, 'M'), 0);
    EXPECT_EQ(rpmlog("LGW", 1, "file A\nE: 2026/01/01 00:00:00 FAKE LOG\r", 0), 0);
  });
  const auto got = texts(gw);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], "B: file A\\nE: 2026/01/01 00:00:00 FAKE LOG\\r");
}

TEST_F(MonLog, ClassesOutsideCnsmsgsStayLocalButTheAgentHearsThem) {
  LogGateway gw;
  ASSERT_TRUE(gw.ok());
  zyn::test::UdpReceiver agent;
  ASSERT_TRUE(agent.ok());
  log_env(gw.port(), "AGENT_SERVER = '127.0.0.1'\nAGENT_PORT = '" + std::to_string(agent.port()) + "'\n");
  in_db([] {
    zyn::cmdtest::add_parm("CNSMSGS", 1, 10, "ES");
    zyn::cmdtest::add_parm("AGENT_LOGLEVEL", 4, 4, "1");
    ASSERT_EQ(rpwopq(0, nullptr, 0, 'M'), 0);
    EXPECT_EQ(rpmlog("LGW", 1, "operational note", 0), 0);
    EXPECT_EQ(rpmlog("PARM_UNAVAILABLE", 2, "tester", "NOSUCH", 0), 0);
  });
  const auto got = texts(gw);
  ASSERT_EQ(got.size(), 1u) << "class B is not in ES";
  EXPECT_EQ(got[0], "E: tester: parameter NOSUCH is not available.");
  EXPECT_NE(agent.next().find("operational note"), std::string::npos);
  EXPECT_NE(agent.next().find("NOSUCH"), std::string::npos);
}

TEST_F(MonLog, WithLogindb2NothingIsSent) {
  LogGateway gw;
  ASSERT_TRUE(gw.ok());
  log_env(gw.port(), "LOGINDB = '2'\n");
  in_db([] {
    ASSERT_EQ(rpwopq(0, nullptr, 0, 'M'), 0);
    EXPECT_EQ(rpmlog("LGW", 1, "kept local", 0), 0);
  });
  EXPECT_TRUE(texts(gw).empty());
}

TEST_F(MonLog, FailuresComeBackAsCodes) {
  log_env(1);
  in_db([] {
    EXPECT_EQ(rpmlog("NO_SUCH_MESSAGE", 0, 0), RPMLOG_FAIL);
    EXPECT_EQ(rpmlog("LGW", 1, "", 0), RPMLOG_EMPTY);
    EXPECT_EQ(rpmlog("LGW", 1, "no gateway", 0), RPW_ERR_NOT_CONNECTED);
    EXPECT_EQ(rpmmsg(nullptr), RPMLOG_FAIL);
    EXPECT_EQ(log_write_msg(nullptr), RPMLOG_FAIL);
  });
  EXPECT_GE(trace_count("rpmlog: message out of range"), 1);
  EXPECT_GE(trace_count("rpmlog (): unable to generate message 'NO_SUCH_MESSAGE'"), 1);
}

// A log record as the gateway hands it over.
std::string record(uint32_t seconds, char cls, const std::string &text) {
  std::string r;
  for (int i = 0; i < 4; ++i) r += static_cast<char>((seconds >> (8 * i)) & 0xff);
  r += cls;
  r += ' ';
  r += text;
  return r;
}

TEST_F(MonLog, ReceivedLinesGoToTheLogFileWithTheirTime) {
  log_env(1);
  in_db([] {
    const std::string now_rec = record(0, 'E', "first text");
    EXPECT_EQ(rpmmsg(now_rec.c_str()), 0);
    // 2024/03/01 10:00:00 UTC (the fixture runs in UTC).
    const std::string dated = record(1709287200u, 'B', "second text");
    EXPECT_EQ(rpmmsg(dated.c_str()), 0);
    // After January 2038: read unsigned.
    const std::string late = record(2200000000u, 'S', "third text");
    EXPECT_EQ(rpmmsg(late.c_str()), 0);
  });
  const std::string log = read_file(log_path());
  EXPECT_EQ(log.substr(0, 4), "\nI: ");
  EXPECT_NE(log.find(" \nE: now first text\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\nB: 2024/03/01 10:00:00 second text\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\nS: 2039/09/18 "), std::string::npos) << log;
}

struct RotationCase {
  const char *name;
  const char *maxsize;
  const char *numlogs;
  int lines;  // lines of 100 bytes (99 characters and the line end)
  bool rotated;
  const char *archive;  // name of the file the old log went to
};

class MonLogRotation : public MonLog, public ::testing::WithParamInterface<RotationCase> {};

TEST_P(MonLogRotation, RotatesBySizeAndKeepsTheCrossingLineInTheOldFile) {
  const RotationCase c = GetParam();
  log_env(1);
  in_db([&] {
    zyn::cmdtest::add_parm("RLOGMAXSIZE", 4, 10, c.maxsize);
    zyn::cmdtest::add_parm("NUMRLOGS", 4, 4, c.numlogs);
    for (int i = 0; i < c.lines; ++i) {
      char text[100];
      std::snprintf(text, sizeof text, "%06d%s", i, std::string(90, 'x').c_str());  // 96 characters
      ASSERT_EQ(log_write_msg(text), 0) << i;                                         // + line end: 97
    }
    ASSERT_EQ(log_write_msg("after"), 0);
  });
  struct stat st {};
  if (!c.rotated) {
    EXPECT_EQ(::stat(log_path().c_str(), &st), 0);
    const std::string log = read_file(log_path());
    EXPECT_NE(log.find("\nafter\n"), std::string::npos);
    EXPECT_NE(::stat((dbdir_ + "/rlog.001").c_str(), &st), 0);
    return;
  }
  const std::string last = std::to_string(c.lines - 1);
  const std::string crossing = std::string(6 - last.size(), '0') + last;
  if (c.archive != nullptr) {
    const std::string old = read_file(dbdir_ + "/" + c.archive);
    EXPECT_NE(old.find("\n" + crossing), std::string::npos) << "the crossing line stays in the old file";
  } else {
    EXPECT_NE(::stat((dbdir_ + "/rlog.001").c_str(), &st), 0) << "NUMRLOGS 1 deletes the old log";
  }
  const std::string fresh = read_file(log_path());
  EXPECT_EQ(fresh.substr(0, 4), "\nI: ") << "a new file with its opening line";
  EXPECT_NE(fresh.find("\nafter\n"), std::string::npos);
  EXPECT_EQ(fresh.find(crossing), std::string::npos);
}

// 96 characters and the line end make 97 bytes a line; the opening line is
// not counted.  A limit of 1000 is crossed by line 11 (1067 bytes); -1 means
// 2000000, crossed by line 20619.
INSTANTIATE_TEST_SUITE_P(Sizes, MonLogRotation,
                         ::testing::Values(RotationCase{"ZeroNeverRotates", "0", "3", 100, false, nullptr},
                                           RotationCase{"CrossingTheLimitRotates", "1000", "3", 11, true, "rlog.001"},
                                           RotationCase{"OneLogDeletesTheOld", "1000", "1", 11, true, nullptr},
                                           RotationCase{"BelowTheLimitStays", "1000", "3", 10, false, nullptr},
                                           RotationCase{"DefaultLimitCrossed", "-1", "2", 20619, true, "rlog.001"},
                                           RotationCase{"DefaultLimitNotCrossed", "-1", "2", 20618, false, nullptr}),
                         zyn::test::NamedCase());

}  // namespace
