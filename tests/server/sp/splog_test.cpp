// The service's messages: with the gateway connection they reach the log
// gateway as catalogue texts of group SP (sender S); without it, or with too
// many arguments, nothing is sent and the trace says why.
#include "server/sp/splog.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "core/base/lgwclient.h"
#include "core/db/rpdsql.h"
#include "server/sp/spcodes.h"
#include "server/sp/spopts.h"
#include "tests/support/child.h"
#include "tests/support/installation.h"
#include "tests/support/log_gateway.h"

namespace {

using zyn::test::LogGateway;

class SpLog : public zyn::test::FullInstallation {
 protected:
  // Points the installation's environment at the test's own gateway and has to run before the
  // child opens the database. It returns void because ASSERT_NE can only be used in such a
  // function.
  void gateway_env(int port) {
    // LOGINDB 1: the gateway takes the messages (the shape's 2 sends none).
    std::string lines = env_lines();
    const size_t at = lines.find("LOGINDB = '2'");
    ASSERT_NE(at, std::string::npos);
    // 13 is the length of LOGINDB = '2' with its quotes, so exactly the setting that was found is
    // replaced; a longer or shorter search text needs another number here.
    lines.replace(at, 13, "LOGINDB = '1'");
    write_env(lines + "SERVER = '127.0.0.1'\nPORT = '" + std::to_string(port) + "'\n");
  }
  // Returns the payloads in the order their frames stand in the received bytes, so a test can
  // compare them by index. A wrong sender fails the test, but its payload is still returned, as
  // EXPECT_EQ does not stop.
  static std::vector<std::string> texts(LogGateway& gw) {
    gw.settle();
    std::vector<std::string> out;
    for (const auto& f : zyn::test::gateway_frames(gw.all_bytes())) {
      EXPECT_EQ(f.sender, 'S');
      out.push_back(f.payload);
    }
    return out;
  }
};

TEST_F(SpLog, MessagesReachTheGatewayAsTextsOfGroupSp) {
  LogGateway gw;
  ASSERT_TRUE(gw.ok());
  gateway_env(gw.port());
  zyn::test::in_child([&] {
    gw.forget_in_child();
    ASSERT_EQ(rpdsql("OPEN DB", nullptr), 0);
    ASSERT_EQ(rpwopq(1, nullptr, 0, SP_LOG_SENDER), 0);
    SpOptions o{};
    o.logConnected = 1;
    char text[SP_EXIT_TEXT_SIZE];
    EXPECT_EQ(SendLogMsg(&o, "SP_START", 0, nullptr, nullptr, nullptr), 0);
    // The count says how many of the three pointers carry an argument: one here, the exit text, so
    // the other two may be null.
    EXPECT_EQ(SendLogMsg(&o, "DISPATCH_ABORT", 1, GetExitText(SP_ERR_BAD_OUTDIR, text), nullptr, nullptr), 0);
    EXPECT_EQ(SendLogMsg(&o, "CRYPT_FILE", 3, "/in/a", "/out/a.y", "O0013ZYNTEST"), 0);
    (void)rpdsql("CLOSE DB", nullptr);  // the child ends anyway
  });
  const auto got = texts(gw);
  ASSERT_EQ(got.size(), 3u);
  // The name is padded to 16 columns inside the brackets: SP_START has 8 characters and 8 blanks,
  // DISPATCH_ABORT 14 and 2. The abort comes with an E in front, the other two with an I.
  EXPECT_EQ(got[0], "I: <SP_START        >The post-processing service has started its job loop.");
  EXPECT_EQ(got[1], "E: <DISPATCH_ABORT  >The post-processing service ends on a fatal error: SP: None valid output directory.");
  EXPECT_EQ(got[2], "I: <CRYPT_FILE      >Encrypting /in/a into /out/a.y for partner O0013ZYNTEST.");
}

TEST_F(SpLog, WithoutConnectionOrWithFourArgumentsNothingIsSent) {
  LogGateway gw;
  ASSERT_TRUE(gw.ok());
  gateway_env(gw.port());
  zyn::test::in_child([&] {
    gw.forget_in_child();
    ASSERT_EQ(rpdsql("OPEN DB", nullptr), 0);
    SpOptions o{};
    // The result is 0 although nothing goes out, so the return value does not tell a caller of the
    // loss; the trace lines checked below do.
    EXPECT_EQ(SendLogMsg(&o, "SP_START", 0, nullptr, nullptr, nullptr), 0);
    // With the connection now open and flagged, what is left to refuse in the next call is its
    // count of 4, one more than the pointers it passes.
    ASSERT_EQ(rpwopq(1, nullptr, 0, SP_LOG_SENDER), 0);
    o.logConnected = 1;
    EXPECT_EQ(SendLogMsg(&o, "CRYPT_FILE", 4, "a", "b", "c"), 0);
    (void)rpdsql("CLOSE DB", nullptr);  // the child ends anyway
  });
  EXPECT_TRUE(texts(gw).empty());
  EXPECT_EQ(trace_count("zynsp: couldn't send message 'SP_START' to log writer."), 1);
  EXPECT_EQ(trace_count("zynsp: couldn't send message 'CRYPT_FILE' to log writer, 4 args."), 1);
}

// Every message of the catalogue formats with its arguments into one line.
TEST_F(SpLog, EveryMessageOfTheCatalogueIsOneLine) {
  struct Msg {
    const char* name;
    int count;
  };
  // The replies are matched to these rows by index, so the sending loop must keep this order.
  static const Msg kAll[] = {
      {"SP_START", 0},          {"DISPATCH_ABORT", 1},    {"CONVERT_FILE", 2},      {"CONVERT_RCV_FILE", 2},
      {"CONVERT_READY", 1},     {"CONVERT_RCV_READY", 1}, {"CONVERT_ERROR", 2},     {"CONVERT_RCV_ERROR", 2},
      {"COMPRESS_FILE", 2},     {"DECOMPRESS_FILE", 2},   {"COMPRESS_READY", 1},    {"DECOMPRESS_READY", 1},
      {"COMPRESS_ERROR", 2},    {"DECOMPRESS_ERROR", 2},  {"CRYPT_FILE", 3},        {"DECRYPT_FILE", 3},
      {"CRYPT_READY", 1},       {"DECRYPT_READY", 1},     {"CRYPT_ERROR", 2},       {"DECRYPT_ERROR", 2},
  };
  LogGateway gw;
  ASSERT_TRUE(gw.ok());
  gateway_env(gw.port());
  zyn::test::in_child([&] {
    gw.forget_in_child();
    ASSERT_EQ(rpdsql("OPEN DB", nullptr), 0);
    ASSERT_EQ(rpwopq(1, nullptr, 0, SP_LOG_SENDER), 0);
    SpOptions o{};
    o.logConnected = 1;
    for (const Msg& m : kAll) EXPECT_EQ(SendLogMsg(&o, m.name, m.count, "A1", "A2", "A3"), 0);
    (void)rpdsql("CLOSE DB", nullptr);  // the child ends anyway
  });
  const auto got = texts(gw);
  ASSERT_EQ(got.size(), std::size(kAll)) << trace();
  for (size_t i = 0; i < got.size(); ++i) {
    // The opening bracket keeps CRYPT_FILE from matching inside DECRYPT_FILE. The closing one is
    // left out because padding may stand before it.
    EXPECT_NE(got[i].find(std::string("<") + kAll[i].name), std::string::npos) << got[i];
    EXPECT_EQ(got[i].find('\n'), std::string::npos) << got[i];
    // SP_START has a count of 0 and so no argument to show; words of its fixed text are looked for
    // instead.
    EXPECT_NE(got[i].find(kAll[i].count == 0 ? "job loop" : "A1"), std::string::npos) << got[i];
  }
  EXPECT_EQ(trace_count("to log writer failed"), 0);
}

}  // namespace
