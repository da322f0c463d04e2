// Agent notifications: the exact documents at a loopback UDP port, the
// escaping of the log text and of the ODETTE id, the bound of a long text,
// the log levels, the heartbeat interval, the endpoint defaults and the send
// errors.  Each check runs in a child process (environment, parameter cache
// and the agent's own state are per process).
#include "core/base/agent.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/db/rpdsql.h"
#include "core/db/sqlutil.h"
#include "core/tables/pt.h"
#include "core/tables/station.h"
#include "core/tables/tab_fixture.h"
#include "tests/support/case_name.h"
#include "tests/support/installation.h"
#include "tests/support/udp_receiver.h"
#include "util/kox_dattim.h"

namespace {

using zyn::tabtest::in_child;
using zyn::test::CaptureFd;
using zyn::test::UdpReceiver;

// The head shared by the expected documents, up to the opening type tag. The blank before that tag
// is part of the text compared.
const std::string kXml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><message><notification> <type>";

// The parameters of the agent and the local station LOCAL1 with its OP row.
void make_station(const char *loglevel, const char *heartbeat, const char *oid = "O0013LOCAL") {
  // PT must exist before the parameters are added. A failing ASSERT leaves only this helper, and
  // the calling test goes on.
  ASSERT_EQ(createPTtable(), 0);
  zyn::test::add_parm("AGENT_LOGLEVEL", 4, 20, loglevel);
  zyn::test::add_parm("AGENT_HEARTBEAT", 4, 20, heartbeat);
  // LID names the local station, and the OP row with the same SID supplies the id shown in the oid
  // element. Both must say LOCAL1 for the id to be found.
  zyn::test::add_parm("LID", 1, 20, "LOCAL1");
  ASSERT_EQ(createOPtable(), 0);
  OPelem op{};
  std::strcpy(op.SID, "LOCAL1");
  std::strcpy(op.ODETTEID, oid);
  std::strcpy(op.PSWFROM, "SECRET1");
  std::strcpy(op.PSWTO, "SECRET2");
  ASSERT_EQ(insOPelem(&op), 0);
}

// A formatted message of the class, as the catalogue hands it out.
struct Msg {
  // Zeroed storage, aligned for LPMSGTEXT and eight bytes longer than it, so all fields but the
  // class start out as zero.
  alignas(LPMSGTEXT) char buf[sizeof(LPMSGTEXT) + 8] = {};
  explicit Msg(char cls) {
    m()->msgclass[0] = cls;
  }
  // The pointer leads into this object's own buffer and is valid only while the Msg lives.
  LPMSGTEXT *m() { return reinterpret_cast<LPMSGTEXT *>(buf); }
};

// The document with its <time> checked against [from, to] and replaced by T.
std::string untimed(const std::string &doc, int32_t from, int32_t to) {
  const size_t b = doc.find("<time>"), e = doc.find("</time>");
  if (b == std::string::npos || e == std::string::npos) return doc;
  const long t = std::strtol(doc.substr(b + 6, e - b - 6).c_str(), nullptr, 10);
  EXPECT_GE(t, from);
  EXPECT_LE(t, to);
  return doc.substr(0, b + 6) + "T" + doc.substr(e);
}

class Agent : public zyn::tabtest::TabTest {
 protected:
  void agent_env(int port, const std::string &extra = "") {
    environment("AGENT_SERVER = '127.0.0.1'\nAGENT_PORT = '" + std::to_string(port) + "'\n" + extra);
  }
  // The receiver belongs to the parent and is open before the child sends. The parent reads the
  // documents afterwards, one per next(), in sending order.
  UdpReceiver rx_;
};

TEST_F(Agent, DocumentsArriveExactly) {
  ASSERT_TRUE(rx_.ok());
  agent_env(rx_.port());
  // Taken before the child starts, and t1 after it ends, so the two enclose every time stamp sent.
  const int32_t t0 = kox_time(nullptr);
  in_child([] {
    make_station("1", "60");
    Msg msg('I');
    EXPECT_EQ(rpxagent_log_message("I: HELLO text", msg.m()), 0);
    EXPECT_EQ(rpxagent_start(), 0);
    // Unlike its neighbours, a heartbeat that was sent returns its time instead of 0. A result of
    // 0 means that none was sent.
    EXPECT_GT(rpxagent_heartbeat(), 0);
    EXPECT_EQ(rpxagent_stop(), 0);
  });
  const int32_t t1 = kox_time(nullptr);
  EXPECT_EQ(untimed(rx_.next(), t0, t1),
            kXml + "LogMessage</type><time>T</time><oid>O0013LOCAL</oid><logtext>I: HELLO text</logtext>"
                   "</notification></message>");
  EXPECT_EQ(untimed(rx_.next(), t0, t1),
            kXml + "Start</type><time>T</time><oid>O0013LOCAL</oid></notification></message>");
  EXPECT_EQ(untimed(rx_.next(), t0, t1),
            kXml + "Heartbeat</type><time>T</time><oid>O0013LOCAL</oid></notification></message>");
  EXPECT_EQ(untimed(rx_.next(), t0, t1),
            kXml + "Stop</type><time>T</time><oid>O0013LOCAL</oid><reason></reason></notification></message>");
}

TEST_F(Agent, TextAndIdAreEscaped) {
  ASSERT_TRUE(rx_.ok());
  agent_env(rx_.port());
  in_child([] {
    make_station("1", "0", "A&B<C");
    Msg msg('E');
    // The control byte 0x01 is expected as a question mark, while the newline and the two-byte
    // character pass through unchanged.
    EXPECT_EQ(rpxagent_log_message("E: <tag> & \"q\" 'a'\x01 line\nend\xc3\xa9", msg.m()), 0);
  });
  const std::string doc = rx_.next();
  EXPECT_NE(doc.find("<oid>A&amp;B&lt;C</oid>"), std::string::npos) << doc;
  EXPECT_NE(doc.find("<logtext>E: &lt;tag&gt; &amp; &quot;q&quot; &apos;a&apos;? line\nend\xc3\xa9</logtext>"),
            std::string::npos)
      << doc;
}

TEST_F(Agent, ALongTextIsCutToFitTheDocument) {
  ASSERT_TRUE(rx_.ok());
  agent_env(rx_.port());
  in_child([] {
    make_station("1", "0");
    Msg msg('W');
    // Each ampersand grows to the five bytes of its entity, so 3000 of them would need 15000
    // bytes. The limit therefore has to apply to the escaped length.
    EXPECT_EQ(rpxagent_log_message(std::string(3000, '&').c_str(), msg.m()), 0);
    std::string wide;
    for (int i = 0; i < 1500; ++i) wide += "\xc3\xa9";  // 3000 bytes of two-byte characters
    // The leading x puts every two-byte character at an odd offset, which makes a split visible in
    // the parity of the length.
    EXPECT_EQ(rpxagent_log_message(("x" + wide).c_str(), msg.m()), 0);
    EXPECT_EQ(rpxagent_log_message(std::string(1800, 'k').c_str(), msg.m()), 0);
  });
  const std::string tail = "...</logtext></notification></message>";
  const std::string amp = rx_.next();
  EXPECT_LE(amp.size(), static_cast<size_t>(RPXAGENT_DOC_SIZE - 1));
  // The size lies between RPXAGENT_DOC_SIZE - 5 and RPXAGENT_DOC_SIZE - 1, so at most four bytes
  // stay free, too few for another five-byte entity.
  EXPECT_GT(amp.size(), static_cast<size_t>(RPXAGENT_DOC_SIZE - 1 - 5)) << "as much as fits";
  ASSERT_GE(amp.size(), tail.size());
  EXPECT_EQ(amp.substr(amp.size() - tail.size()), tail);
  // Nine is the length of the opening logtext tag, so the body starts right behind it and ends
  // where the tail with the dots begins.
  const size_t b = amp.find("<logtext>") + 9;
  const std::string body = amp.substr(b, amp.size() - tail.size() - b);
  ASSERT_EQ(body.size() % 5, 0u) << "whole entities only";
  for (size_t i = 0; i < body.size(); i += 5) EXPECT_EQ(body.substr(i, 5), "&amp;");

  const std::string utf = rx_.next();
  EXPECT_LE(utf.size(), static_cast<size_t>(RPXAGENT_DOC_SIZE - 1));
  const size_t ub = utf.find("<logtext>") + 9;
  const std::string ubody = utf.substr(ub, utf.size() - tail.size() - ub);
  // One byte for the x plus two for each whole character gives an odd length. Half a character at
  // the cut would make it even.
  EXPECT_EQ(ubody.size() % 2, 1u) << "no character is split";
  EXPECT_EQ(utf.substr(utf.size() - tail.size()), tail);

  const std::string fits = rx_.next();
  EXPECT_NE(fits.find("<logtext>" + std::string(1800, 'k') + "</logtext>"), std::string::npos)
      << "a text that fits is not cut";
}

// One row of the level table: the AGENT_LOGLEVEL value, the message class, and whether a
// LogMessage document is expected.
struct LevelCase {
  const char *name;
  const char *level;
  char cls;
  bool sent;
};

class AgentLevels : public Agent, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(AgentLevels, TheLogLevelChoosesTheMessages) {
  ASSERT_TRUE(rx_.ok());
  agent_env(rx_.port());
  const LevelCase c = GetParam();
  in_child([&] {
    make_station(c.level, "0");
    Msg msg(c.cls);
    EXPECT_EQ(rpxagent_log_message("the text", msg.m()), 0);
    EXPECT_EQ(rpxagent_start(), 0);  // a marker: it comes next when nothing else was sent
  });
  const std::string first = rx_.next();
  // With a sent message the LogMessage comes first and the Start marker second. Otherwise the
  // first document must not be a LogMessage.
  EXPECT_EQ(first.find("<type>LogMessage</type>") != std::string::npos, c.sent) << first;
  if (c.sent) {
    EXPECT_NE(rx_.next().find("<type>Start</type>"), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, AgentLevels,
                         ::testing::Values(LevelCase{"LevelZeroSendsNothing", "0", 'E', false},
                                           LevelCase{"LevelTwoSkipsInformation", "2", 'I', false},
                                           LevelCase{"LevelTwoSendsWarnings", "2", 'W', true},
                                           LevelCase{"LevelTwoSendsErrors", "2", 'E', true},
                                           LevelCase{"LevelOneSendsInformation", "1", 'I', true},
                                           LevelCase{"LevelThreeSendsUnclassed", "3", ' ', true}),
                         zyn::test::NamedCase());

TEST_F(Agent, HeartbeatsKeepTheirInterval) {
  ASSERT_TRUE(rx_.ok());
  agent_env(rx_.port());
  in_child([] {
    make_station("0", "1");
    // The clock stands still between the calls: only its step makes the
    // interval of one second pass, however slowly the calls run.
    static int64_t now = kox_time(nullptr);
    // The lambda captures nothing and can read now only because it is static. The later step of
    // now is thus seen by the next clock call.
    kox_set_clock([] { return now; });
    const long long first = rpxagent_heartbeat();
    EXPECT_EQ(first, now) << "the first call sends";
    EXPECT_EQ(rpxagent_heartbeat(), 0) << "too early";
    now += 1;
    const long long second = rpxagent_heartbeat();
    EXPECT_EQ(second, first + 1);
    // The real clock is back before the Start document, which closes the sequence: the early call
    // would show up as an extra Heartbeat ahead of it.
    kox_set_clock(nullptr);
    EXPECT_EQ(rpxagent_start(), 0);
  });
  EXPECT_NE(rx_.next().find("<type>Heartbeat</type>"), std::string::npos);
  EXPECT_NE(rx_.next().find("<type>Heartbeat</type>"), std::string::npos);
  EXPECT_NE(rx_.next().find("<type>Start</type>"), std::string::npos) << "no third heartbeat";
}

TEST_F(Agent, AZeroHeartbeatAndAnEmptyServerSendNothing) {
  ASSERT_TRUE(rx_.ok());
  agent_env(rx_.port());
  in_child([] {
    // The server is set here, so the interval of 0 alone keeps the heartbeat back, while Start
    // still goes out.
    make_station("1", "0");
    EXPECT_EQ(rpxagent_heartbeat(), 0);
    EXPECT_EQ(rpxagent_start(), 0);
    (void)sqlCloseDB();  // the next step reads the tables in another process
  });
  EXPECT_NE(rx_.next().find("<type>Start</type>"), std::string::npos) << "no heartbeat before it";

  // This environment leaves out AGENT_SERVER but keeps the port of the open receiver, where a
  // stray document could be seen.
  environment("AGENT_PORT = '" + std::to_string(rx_.port()) + "'\n");
  in_child([] {
    PTelem old{};
    ASSERT_EQ(getPTelemByName("AGENT_HEARTBEAT", &old), 0);
    ASSERT_EQ(delPTelem("AGENT_HEARTBEAT"), 0);
    // The interval is raised from 0 to 60 so that the missing heartbeat below is due to the empty
    // server and not to the interval.
    zyn::test::add_parm("AGENT_HEARTBEAT", 4, 20, "60");
    // The host starts as "x", so the empty string found afterwards must have been written by
    // rpxagent_endpoint.
    char host[RPXAGENT_VALUE_SIZE] = "x", port[RPXAGENT_VALUE_SIZE] = "";
    EXPECT_EQ(rpxagent_endpoint(host, port), 0);
    EXPECT_STREQ(host, "");
    EXPECT_EQ(rpxagent_heartbeat(), 0);
    EXPECT_EQ(rpxagent_start(), 0);
    EXPECT_EQ(rpxagent_stop(), 0);
  });
  // One wait covers the heartbeat, start and stop calls together, since a document from any of
  // them would be returned here.
  EXPECT_EQ(rx_.next(300), "<none>");
}

TEST_F(Agent, ThePortIs6123WhenNotSet) {
  environment("AGENT_SERVER = '127.0.0.1'\n");
  // The receiver is opened before the child sends. If another program holds the port, the endpoint
  // checks in the child still run and only the arrival check is skipped.
  UdpReceiver standard(6123);
  in_child([] {
    char host[RPXAGENT_VALUE_SIZE] = "", port[RPXAGENT_VALUE_SIZE] = "";
    EXPECT_EQ(rpxagent_endpoint(host, port), 0);
    EXPECT_STREQ(host, "127.0.0.1");
    EXPECT_STREQ(port, "6123");
    make_station("1", "0");
    EXPECT_EQ(rpxagent_start(), 0);
  });
  if (!standard.ok()) GTEST_SKIP() << "port 6123 is in use here";
  EXPECT_NE(standard.next().find("<type>Start</type>"), std::string::npos);
}

TEST_F(Agent, AnUnknownStationGivesAnEmptyId) {
  ASSERT_TRUE(rx_.ok());
  agent_env(rx_.port());
  in_child([] {
    make_station("1", "0");
    // LID is replaced by a name without an OP row before the first agent call. The Start document
    // still goes out, with an empty oid element.
    ASSERT_EQ(delPTelem("LID"), 0);
    zyn::test::add_parm("LID", 1, 20, "NOSUCH");
    EXPECT_EQ(rpxagent_start(), 0);
  });
  EXPECT_NE(rx_.next().find("<oid></oid>"), std::string::npos);
}

TEST_F(Agent, SendErrorsAreReportedOnStandardError) {
  in_child([] {
    // Descriptor 2 is captured before the first send, so the text compared below holds the
    // messages of all three calls in order.
    CaptureFd err(2);
    EXPECT_EQ(rpxagent_send("", 6123, "<x/>"), RPXAGENT_ERR_RESOLVE);
    // This host is a valid address, so the failure comes from the port. Both 0 and 70000 lie
    // outside the usable range 1 to 65535 and give the send error, not the resolve error.
    EXPECT_EQ(rpxagent_send("127.0.0.1", 0, "<x/>"), RPXAGENT_ERR_SEND);
    EXPECT_EQ(rpxagent_send("127.0.0.1", 70000, "<x/>"), RPXAGENT_ERR_SEND);
    EXPECT_EQ(err.text(), "Cannot resolv hostname: \nError while sending data\nError while sending data\n");
  });
}

}  // namespace
