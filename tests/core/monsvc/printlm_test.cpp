// The printLM handler: a stored log message is logged as LGW and its command
// ended through "end_cmd"; a message that cannot be sent is queued again a
// minute later; a missing LM row is reported and the command ended.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>

#include "core/monsvc/cmdstack.h"
#include "core/monsvc/monlog.h"
#include "core/monsvc/monsvc_fixture.h"
#include "core/tables/tabfw.h"

namespace {

using zyn::monsvctest::in_child;
using zyn::monsvctest::open_db;

class PrintLm : public zyn::monsvctest::MonsvcTest {};

void stored_message(int32_t cn, const char *text) {
  zyn::cmdtest::add_kt(cn, "LM", "an");
  LMelem lm{};
  lm.CN = cn;
  std::strcpy(lm.MSGCLASS, "E");
  std::strncpy(lm.MSGTEXTLM, text, sizeof lm.MSGTEXTLM - 1);
  ASSERT_EQ(insLMelem(&lm), 0);
}

// The newest internal command: its name, priority and parameters.
std::string popped() {
  char name[RPXCMD_NAME_SIZE] = "";
  char params[RPXCMD_PARAMS_SIZE] = "";
  int16_t prio = 0;
  const int rc = rpmcmd(POP, name, &prio, params);
  if (rc >= LPSTR_EMPTY) return "rc " + std::to_string(rc);
  return std::string(name) + " " + std::to_string(prio) + " " + params;
}

TEST_F(PrintLm, TheStoredTextIsLoggedAndTheCommandEnded) {
  environment("LOGFORMAT = ''\nLOGINDB = '2'\n");
  in_db([] {
    stored_message(300, "E: stored text of another process");
    EXPECT_EQ(rpmlm("300"), 0);
    EXPECT_EQ(popped(), "end_cmd 50 300");
    EXPECT_EQ(popped(), "rc 8") << "one end request";
  });
  EXPECT_EQ(trace_count("rpmlog: B: E: stored text of another process"), 1);
}

TEST_F(PrintLm, AMissingLogMessageIsReportedAndTheCommandEnded) {
  environment("LOGFORMAT = ''\nLOGINDB = '2'\n");
  in_db([] {
    zyn::cmdtest::add_parm("CNSMSGS", 1, 10, "BESW");
    zyn::cmdtest::add_kt(301, "LM", "an");
    EXPECT_EQ(rpmlm("301"), 0);
    EXPECT_EQ(popped(), "end_cmd 50 301");
  });
  EXPECT_EQ(trace_count("rpmlog: W: error during process of LM 301, ommit LM"), 1);
}

TEST_F(PrintLm, AMessageThatCannotBeSentIsQueuedAgain) {
  environment("LOGFORMAT = ''\nSERVER = '127.0.0.1'\nPORT = '1'\n");
  in_db([] {
    stored_message(302, "E: no gateway");
    const time_t before = time(nullptr);
    EXPECT_NE(rpmlm("302"), 0) << "the gateway's code";
    EXPECT_EQ(popped(), "rc 8") << "not ended";
    KTelem kt{};
    ASSERT_EQ(getKTelemByCn(302, &kt), 0);
    EXPECT_STREQ(kt.STATUS, "qn");
    int32_t sched = 0;
    ASSERT_EQ(tab_date_to_long(kt.DTSCHEDULE, &sched), 0);
    EXPECT_GE(static_cast<time_t>(sched), before + 59) << "a minute later";
  });
}

TEST_F(PrintLm, ACommandNumberThatIsNoNumberIsRefused) {
  in_db([] {
    EXPECT_EQ(rpmlm("12x"), RPMLOG_FAIL);
    EXPECT_EQ(rpmlm(nullptr), RPMLOG_FAIL);
  });
}

}  // namespace
