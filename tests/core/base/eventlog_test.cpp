// Event log: the log line in its pieces at a loopback gateway, the fallback
// to a log-message command (LM and KT rows, the monitor woken) when the
// gateway has gone away, no rows for a process that never had a connection
// or with LOGINDB 2, the nesting limit, the failures, the call-interface form
// with its own connection, the HELP hook and the agent feed.  Every writer
// runs in a child process (the environment, the catalogue, the connection
// and the database are per process).
#include "core/base/eventlog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/base/cmdlang.h"
#include "core/base/lgwclient.h"
#include "core/base/lpenv.h"
#include "core/base/msgcat.h"
#include "core/base/rpxunq.h"
#include "core/corestart.h"
#include "core/db/rpdsql.h"
#include "core/tables/kt.h"
#include "core/tables/lc.h"
#include "core/tables/lmlt.h"
#include "core/tables/pt.h"
#include "core/tables/tab_fixture.h"
#include "platform/named/named.h"
#include "tests/support/installation.h"
#include "tests/support/log_gateway.h"
#include "tests/support/udp_receiver.h"
#include "util/kox_dattim.h"

namespace {

using namespace zyn::tabtest;  // the table tests' fixture and the shared test support

// The catalogue of the tests: messages without a header, so that a text is
// exactly its argument.
const char *const kCatalogue =
    "Messages of the event-log tests.\n"
    "\\MSG(HELLO-,I,T:S)\n\\VAR(T)\n"
    "\\MSG(WARN-,W,T:S)\n\\VAR(T)\n"
    "\\MSG(THREE-,E,A:S,B:I,C:S)\n\\VAR(A) \\VAR(B) \\VAR(C)\n"
    "\\MSG(FUNCTION_FAILED-,E,T:S)\nfailed \\VAR(T)~\n";

constexpr int16_t kLmPrio = 7;

// The tables the fallback writes, the counter and the parameter LMPRIO.
void make_tables() {
  ASSERT_EQ(createLCtable(), 0);
  ASSERT_EQ(rpdsql("INSERT INTO LC (CN) VALUES(100)", nullptr), 0);
  ASSERT_EQ(createLMtable(), 0);
  ASSERT_EQ(createLTtable(), 0);
  ASSERT_EQ(createKTtable(), 0);
  ASSERT_EQ(createPTtable(), 0);
  zyn::test::add_parm("LMPRIO", 8, 20, std::to_string(kLmPrio).c_str());
}

struct LmRow {
  int32_t cn;
  std::string cls, text;
};

// Every LM row (the list records freed one by one, as LM has no free).
std::vector<LmRow> lm_rows() {
  std::vector<LmRow> out;
  LMelem head{};
  if (getLMelemList(&head) != 0) return out;
  out.push_back({head.CN, head.MSGCLASS, head.MSGTEXTLM});
  for (LMelem *r = head.next; r != nullptr;) {
    out.push_back({r->CN, r->MSGCLASS, r->MSGTEXTLM});
    LMelem *n = r->next;
    std::free(r);
    r = n;
  }
  return out;
}

std::vector<KTelem> kt_rows() {
  std::vector<KTelem> out;
  KTelem head{};
  if (getKTelemList(&head) != 0) return out;
  for (KTelem *r = &head; r != nullptr; r = r->next) out.push_back(*r);
  (void)freeKTlist(&head);
  return out;
}

// The monitor's side of the wake-up semaphore, in a process of its own:
// count() stops it and returns how many wake-ups were waiting.
class Monitor {
 public:
  Monitor() {
    pid_ = zyn::tabtest::fork_child([this] {
      char wake[RPX_MONWAKE_NAME_SIZE];
      char db[LPENV_VALUE_SIZE];
      zyn::named::WakeSemaphore ws;
      if (rpx_monwake_name(wake) != 0 || lpenv(LPENV_GETENV, "DB", db) != 0 ||
          ws.create(db, wake) != zyn::named::kNamedOk) {
        up_.signal('f');
        return;
      }
      up_.signal('r');
      (void)down_.wait();
      up_.signal(static_cast<char>('0' + ws.count()));
    });
  }
  bool ready() { return up_.wait() == 'r'; }
  int count() {
    down_.signal();
    const char c = up_.wait();
    EXPECT_EQ(zyn::tabtest::wait_for(pid_), 0);
    return c - '0';
  }

 private:
  Pipe up_, down_;
  pid_t pid_ = -1;
};

class EventLog : public zyn::tabtest::TabTest {
 protected:
  void SetUp() override {
    TabTest::SetUp();
    write_file(tmp_.file("rmETEST.msg"), kCatalogue);
    log_env("");
  }
  // The environment: the catalogue's directory and language, a gateway port
  // (none listening unless set), and extra lines.
  void log_env(const std::string &extra, int port = 1) {
    environment("SYSTEM = '" + tmp_.path() + "'\nLANGUAGE = E\nSERVER = '127.0.0.1'\nPORT = '" +
                std::to_string(port) + "'\n" + extra);
  }
  // A writer child of the gateway gw: the environment names its port; the
  // child drops its copy of the listener and makes the tables before body.
  pid_t fork_writer(LogGateway &gw, const std::function<void()> &body) {
    log_env("", gw.port());
    return zyn::tabtest::fork_child([&] {
      gw.forget_in_child();
      make_tables();
      body();
    });
  }
  // The payloads of the log-text frames the gateway received.
  static std::vector<std::string> texts(LogGateway &gw) {
    gw.settle();
    std::vector<std::string> out;
    for (const auto &f : gateway_frames(gw.all_bytes())) {
      EXPECT_EQ(f.kind, 'L');
      EXPECT_EQ(f.sender, 'M');
      out.push_back(f.payload);
    }
    return out;
  }
};

TEST_F(EventLog, LongLinesTravelInPiecesOf245AndThen242) {
  LogGateway gw;
  ASSERT_TRUE(gw.ok());
  log_env("", gw.port());
  const std::string l245(242, 'a');                                        // "I: " + 242
  const std::string l246 = std::string(242, 'b') + "Z";                    // 246
  std::string l500;
  for (int i = 0; i < 497; ++i) l500 += static_cast<char>('A' + i % 26);  // 500
  in_child([&] {
    make_tables();
    ASSERT_EQ(rpwopq(0, nullptr, 0, 'M'), 0);
    EXPECT_EQ(rpxlog("TEST", "HELLO", 1, l245.c_str(), 0), 0);
    EXPECT_EQ(rpxlog("TEST", "HELLO", 1, l246.c_str(), 0), 0);
    EXPECT_EQ(rpxlog("TEST", "HELLO", 1, l500.c_str(), 0), 0);
    EXPECT_TRUE(lm_rows().empty()) << "every piece was sent";
  });
  const std::string line500 = "I: " + l500;
  const std::vector<std::string> want = {"I: " + l245,
                                         ("I: " + l246).substr(0, 245),
                                         "+: Z",
                                         line500.substr(0, 245),
                                         "+: " + line500.substr(245, 242),
                                         "+: " + line500.substr(487)};
  const auto got = texts(gw);
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i], want[i]) << "piece " << i;
  EXPECT_EQ(got[5].size(), 16u);
  EXPECT_EQ(trace_count("rpxlog rpwwrq +: Z ret 0"), 1);
  EXPECT_GE(trace_count("rpxlog: msg '"), 3);
}

// A value from outside (a partner's file name or ODETTE id with a line end
// and a forged line head) stays inside its message's line, also in its LT
// row.
TEST_F(EventLog, ATextWithLineEndsStaysOneLine) {
  LogGateway gw;
  ASSERT_TRUE(gw.ok());
  log_env("LOGINDB = 1\n", gw.port());
  in_child([&] {
    make_tables();
    ASSERT_EQ(rpxkontext_set_process("T", 3), 0);  // a declared process has LT rows
    ASSERT_EQ(rpwopq(0, nullptr, 0, 'M'), 0);
    EXPECT_EQ(rpxlog("TEST", "HELLO", 1, "A\nE: 2026/01/01 00:00:00 FAKE LOG", 0), 0);
    char text[2001] = "";
    ASSERT_EQ(zyn::sql::exec("DECLARE LTONE CURSOR FOR SELECT MSGTEXT FROM LT", zyn::sql::in(), zyn::sql::out(text)),
              0);
    (void)zyn::sql::exec("CLOSE LTONE");
    EXPECT_STREQ(text, "A\\nE: 2026/01/01 00:00:00 FAKE LOG");
  });
  const auto got = texts(gw);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], "I: A\\nE: 2026/01/01 00:00:00 FAKE LOG");
}

TEST_F(EventLog, GatewayGoneLeavesLmRowsAndCommandsAndWakesTheMonitor) {
  Monitor monitor;  // first, so that it holds no copy of the gateway's socket
  ASSERT_TRUE(monitor.ready());
  LogGateway gw;
  ASSERT_TRUE(gw.ok());
  const std::string t300(300, 'x');
  Pipe up, down;
  const pid_t writer = fork_writer(gw, [&] {
    ASSERT_EQ(rpwopq(0, nullptr, 0, 'M'), 0);
    EXPECT_EQ(rpxlog("TEST", "HELLO", 1, "while the gateway runs", 0), 0);
    up.signal();
    ASSERT_EQ(down.wait(), 'x');
    // The closed connection cannot be reopened, and then there is none.
    EXPECT_EQ(rpxlog("TEST", "WARN", 1, "second", 0), 0);
    EXPECT_EQ(rpxlog("TEST", "WARN", 1, t300.c_str(), 0), 0);

    const auto lm = lm_rows();
    ASSERT_EQ(lm.size(), 2u);
    EXPECT_EQ(lm[0].cls, "W");
    EXPECT_EQ(lm[0].text, "second");
    EXPECT_EQ(lm[1].text, std::string(241, 'x') + "...");
    const auto kt = kt_rows();
    ASSERT_EQ(kt.size(), 2u);
    for (size_t i = 0; i < kt.size(); ++i) {
      EXPECT_EQ(kt[i].CN, lm[i].cn) << "the command and its text share the number";
      EXPECT_STREQ(kt[i].CMDTYPE, "LM");
      EXPECT_STREQ(kt[i].STATUS, "qn");
      EXPECT_EQ(kt[i].PRIORITY, kLmPrio);
      EXPECT_STRNE(kt[i].DTCREATED, "");
      EXPECT_STREQ(kt[i].DTSCHEDULE, kt[i].DTCREATED);
      EXPECT_STREQ(kt[i].DTDONE, "");
      EXPECT_EQ(kt[i].FLAGSERIAL, 0);
    }
    EXPECT_NE(lm[0].cn, lm[1].cn);
  });
  ASSERT_EQ(up.wait(), 'x');
  ASSERT_TRUE(gw.wait_all_bytes(9 + std::strlen("I: while the gateway runs")));
  gw.go_away();  // returns once the writer's side has taken the end
  down.signal();
  EXPECT_EQ(zyn::tabtest::wait_for(writer), 0);
  EXPECT_EQ(monitor.count(), 2) << "the monitor is woken once per message";
  EXPECT_EQ(texts(gw), std::vector<std::string>{"I: while the gateway runs"});
}

TEST_F(EventLog, AProcessThatNeverHadAConnectionWritesNoRows) {
  in_child([] {
    make_tables();
    EXPECT_EQ(rpxlog("TEST", "WARN", 1, "no open at all", 0), 0);
    // An open that fails (nobody listens on the port) is the same.
    EXPECT_NE(rpwopq(0, nullptr, 0, 'M'), 0);
    EXPECT_EQ(rpxlog("TEST", "WARN", 1, "open failed", 0), 0);
    EXPECT_TRUE(lm_rows().empty());
    EXPECT_TRUE(kt_rows().empty());
  });
  EXPECT_EQ(trace_count("ret 4000000"), 2);
  EXPECT_EQ(trace_count(": W: open failed"), 1) << "the line still reaches the trace";
}

TEST_F(EventLog, LogindbTwoSendsNothingAndStoresOnlyTheLtRow) {
  LogGateway gw;
  ASSERT_TRUE(gw.ok());
  log_env("LOGINDB = 2\n", gw.port());
  in_child([&] {
    make_tables();
    ASSERT_EQ(rpxkontext_set_process("T", 3), 0);  // a declared process has LT rows
    EXPECT_EQ(rpwopq(0, nullptr, 0, 'M'), 0);
    EXPECT_EQ(rpxlog("TEST", "WARN", 1, "only in the database", 0), 0);
    EXPECT_TRUE(lm_rows().empty());
    EXPECT_TRUE(kt_rows().empty());
    // The first rpxlog installed the catalogue's LT writer.
    char text[2001] = "";
    int32_t id = 0;
    ASSERT_EQ(zyn::sql::exec("DECLARE LTALL CURSOR FOR SELECT MSGID, MSGTEXT FROM LT", zyn::sql::in(),
                           zyn::sql::out(id, text)),
              0);
    (void)zyn::sql::exec("CLOSE LTALL");
    EXPECT_STREQ(text, "only in the database");
    EXPECT_GT(id, 100);
  });
  gw.settle();
  EXPECT_EQ(gw.accepted(), 0u);
  EXPECT_EQ(gw.all_bytes(), "");
  EXPECT_EQ(trace_count("rpxlog rpwwrq"), 0);
}

// A third nested call: the catalogue's node-name source logs (second level)
// and the LT writer of that message logs again (third level).
int g_second = -1, g_third = -1, g_numbers = 0;
const char *nested_node() {
  if (g_second == -1) g_second = rpxlog("TEST", "HELLO", 1, "level two", 0);
  return "node";
}
int nested_number(int32_t *n) {
  *n = ++g_numbers;
  return 0;
}
int nested_insert(const LPMSGLTROW *) {
  if (g_third == -1) g_third = rpxlog("TEST", "HELLO", 1, "level three", 0);
  return 0;
}

TEST_F(EventLog, AThirdNestedCallIsRefused) {
  LogGateway gw;
  ASSERT_TRUE(gw.ok());
  log_env("LOGINDB = 1\n", gw.port());
  in_child([&] {
    make_tables();
    ASSERT_EQ(rpxkontext_set_process("T", 3), 0);
    ASSERT_EQ(zyn_core_start(), 0);  // the event log as HELP's log, the LT writer, the journal
    lpmsg_set_lt_writer(nested_number, nested_insert);
    lpmsg_set_nodename_source(nested_node);
    ASSERT_EQ(rpwopq(0, nullptr, 0, 'M'), 0);
    EXPECT_EQ(rpxlog("TEST", "HELLO", 1, "level one", 0), 0);
    EXPECT_EQ(g_second, 0);
    EXPECT_EQ(g_third, RPXLOG_FAIL);
    EXPECT_EQ(rpxlog("TEST", "HELLO", 1, "after", 0), 0) << "the depth is back at 0";
  });
  EXPECT_EQ(texts(gw), (std::vector<std::string>{"I: level two", "I: level one", "I: after"}));
  EXPECT_EQ(trace_count("rpxlog: recursive call with msg \"HELLO\""), 1);
}

TEST_F(EventLog, FailuresAreReportedWith99) {
  in_child([] {
    make_tables();
    EXPECT_EQ(rpxlog("TEST", "NOSUCH", 0), RPXLOG_FAIL);
    EXPECT_EQ(rpxlog("NOGROUP", "HELLO", 1, "x", 0), RPXLOG_FAIL);
    EXPECT_EQ(rpxlog("TEST", "HELLO", 2, "x", "y", 0), RPXLOG_FAIL) << "argument count";
    EXPECT_EQ(rpxlog(nullptr, "HELLO", 0), RPXLOG_FAIL);
  });
  EXPECT_EQ(trace_count("lpmsg failed with 2 for E TEST NOSUCH"), 1);
  EXPECT_EQ(trace_count("lpmsg failed with 5 for E NOGROUP HELLO"), 1);
  EXPECT_EQ(trace_count("lpmsg failed with 12 for E TEST HELLO"), 1);
}

TEST_F(EventLog, WithoutLanguageABlankIsUsed) {
  environment("SYSTEM = '" + tmp_.path() + "'\nLANGUAGE = ''\n");
  in_child([] {
    make_tables();
    (void)rpxlog("TEST", "HELLO", 1, "x", 0);
  });
  EXPECT_EQ(trace_count("rpxlog: language not available"), 1);
}

TEST_F(EventLog, TheClientFormOpensOnDemandAndKeepsAWorkingConnection) {
  LogGateway gw;
  ASSERT_TRUE(gw.ok());
  log_env("", gw.port());
  in_child([&] {
    make_tables();
    EXPECT_EQ(rpxlog_client("TEST", "HELLO", 1, "one"), 0);
    EXPECT_EQ(rpxlog_client("TEST", "THREE", 3, "a", 42, "c"), 0);
    EXPECT_EQ(rpxlog_client("TEST", "HELLO", 0), RPXLOG_FAIL);
    EXPECT_EQ(rpxlog_client("TEST", "HELLO", 4, "a", "b", "c", "d"), RPXLOG_FAIL);
  });
  EXPECT_EQ(texts(gw), (std::vector<std::string>{"I: one", "E: a 42 c"}));
  EXPECT_EQ(gw.accepted(), 1u) << "one connection for both messages";
}

TEST_F(EventLog, TheClientFormStoresALostMessageAndThenOpensAgain) {
  LogGateway gw;
  ASSERT_TRUE(gw.ok());
  Pipe up, down;
  const pid_t writer = fork_writer(gw, [&] {
    EXPECT_EQ(rpxlog_client("TEST", "HELLO", 1, "sent"), 0);
    up.signal();
    ASSERT_EQ(down.wait(), 'x');
    // The send fails on the open connection and its reopen fails: a row,
    // and the connection is closed.  The next call falls within the pause
    // after the failed connect: it does not try, and writes no row.
    EXPECT_EQ(rpxlog_client("TEST", "WARN", 1, "stored"), 0);
    EXPECT_EQ(rpxlog_client("TEST", "WARN", 1, "open failed"), 0);
    const auto lm = lm_rows();
    ASSERT_EQ(lm.size(), 1u);
    EXPECT_EQ(lm[0].text, "stored");
  });
  ASSERT_EQ(up.wait(), 'x');
  ASSERT_TRUE(gw.wait_all_bytes(9 + std::strlen("I: sent")));
  gw.go_away();
  down.signal();
  EXPECT_EQ(zyn::tabtest::wait_for(writer), 0);
  EXPECT_EQ(trace_count("rpxlog rpwwrq W: stored ret 4300000"), 1) << "the reopen failed";
  EXPECT_EQ(trace_count("rpxlog rpwwrq W: open failed ret 4000000"), 1) << "no connection";
  // Only the reopen tried, once and without waiting for a gateway that went
  // away (the open's retries are for a gateway that is starting).
  EXPECT_EQ(trace_count("rpwopq: connect retry after 1 second"), 0);
  EXPECT_EQ(trace_count("rpwopq: connect failed"), 1);
}

int64_t g_clock = 1700000000;
int64_t test_clock() { return g_clock; }

// Without a gateway the client form tries to connect once, logs the events
// that follow without it (trace only), and tries again only after the pause,
// when a gateway that listens by then receives the message.
TEST_F(EventLog, TheClientFormTriesAnAbsentGatewayOnlyOncePerPause) {
  LogGateway gw(0, 0, false);  // the port is held, connects are refused
  ASSERT_TRUE(gw.ok());
  Pipe up, down;
  const pid_t writer = fork_writer(gw, [&] {
    kox_set_clock(test_clock);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(rpxlog_client("TEST", "WARN", 1, "while away"), 0);
    EXPECT_TRUE(lm_rows().empty()) << "a process without a connection logs locally";
    up.signal();
    ASSERT_EQ(down.wait(), 'x');
    g_clock += RPXLOG_GATEWAY_PAUSE - 1;
    EXPECT_EQ(rpxlog_client("TEST", "WARN", 1, "still within the pause"), 0);
    g_clock += 1;
    EXPECT_EQ(rpxlog_client("TEST", "HELLO", 1, "after the pause"), 0);
    EXPECT_TRUE(lm_rows().empty());
    kox_set_clock(nullptr);
  });
  ASSERT_EQ(up.wait(), 'x');
  EXPECT_EQ(trace_count("rpwopq: connect failed"), 2) << "one open: the connect and its one retry";
  ASSERT_TRUE(gw.start_listening());
  down.signal();
  EXPECT_EQ(zyn::tabtest::wait_for(writer), 0);
  EXPECT_EQ(trace_count("rpwopq: connect failed"), 2) << "no connect within the pause";
  EXPECT_EQ(trace_count("rpxlog rpwwrq W: while away ret 4000000"), 5);
  EXPECT_EQ(texts(gw), std::vector<std::string>{"I: after the pause"});
  EXPECT_EQ(gw.accepted(), 1u);
}

int ignore_items(CMDITEMS *, void *) { return 0; }

TEST_F(EventLog, HelpReportsThroughTheEventLog) {
  write_file(tmp_.file("rmEMONIT.msg"), zyn::test::read_file(std::string(ZYN_SOURCE_DIR) + "/data/msg/rmEMONIT.msg"));
  LogGateway gw;
  ASSERT_TRUE(gw.ok());
  log_env("", gw.port());
  in_child([&] {
    ASSERT_EQ(zyn_core_start(), 0);  // the event log as HELP's log, the LT writer, the journal
    ASSERT_EQ(rpwopq(0, nullptr, 0, 'M'), 0);
    LPHT *table = nullptr;
    ASSERT_EQ(rpxcid(&table, "FOO:0-1 KEY", ignore_items), 0);
    EXPECT_EQ(rpxcie(&table, "HELP", nullptr), 0);
    (void)rpxci_free_table(&table);
  });
  const auto got = texts(gw);
  ASSERT_FALSE(got.empty());
  EXPECT_NE(got[0].find("Commands of this command table:"), std::string::npos) << got[0];
  EXPECT_EQ(got[0].substr(0, 3), "I: ");
}

TEST_F(EventLog, TheAgentGetsEveryMessageWhenAgentIsSet) {
  zyn::test::UdpReceiver agent;
  ASSERT_TRUE(agent.ok());
  log_env("AGENT_SERVER = '127.0.0.1'\nAGENT_PORT = '" + std::to_string(agent.port()) + "'\n");
  in_child([] {
    make_tables();
    zyn::test::add_parm("AGENT_LOGLEVEL", 4, 20, "1");
    ::setenv("AGENT", "1", 1);
    EXPECT_EQ(rpxlog("TEST", "HELLO", 1, "a<b", 0), 0);
    ::unsetenv("AGENT");
    EXPECT_EQ(rpxlog("TEST", "HELLO", 1, "not for the agent", 0), 0);
    ::setenv("AGENT", "1", 1);
    EXPECT_EQ(rpxlog("TEST", "WARN", 1, "last", 0), 0);
  });
  const std::string first = agent.next();
  EXPECT_NE(first.find("<type>LogMessage</type>"), std::string::npos) << first;
  EXPECT_NE(first.find("<logtext>a&lt;b</logtext>"), std::string::npos) << first;
  const std::string second = agent.next();
  EXPECT_NE(second.find("<logtext>last</logtext>"), std::string::npos) << second;
}

}  // namespace
