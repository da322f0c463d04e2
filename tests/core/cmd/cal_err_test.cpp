// Tests of the call interface's error look-ups: a command's last error and a
// station's, the message cut to 254 characters, and the codes for none and
// for a null record.
#include <gtest/gtest.h>

#include <string>

#include "core/cmd/calutil.h"
#include "core/cmd/zyncal.h"
#include "core/tables/errrec.h"
#include "tests/core/cmd/cmd_fixture.h"

namespace {

using zyn::cmdtest::add_kt;
using zyn::cmdtest::open_db;
using zyn::cmdtest::in_child;

class CalErrTest : public zyn::cmdtest::CmdTest {};

TEST_F(CalErrTest, CommandErrorFillsTheRecord) {
  in_child([] {
    open_db();
    add_kt(900, "IE", "an");
    ASSERT_EQ(rperrSetCommandError(900, 5, 2000204), 0);
    CalErrorInfo info{};
    ASSERT_EQ(zynGetErrorInfoCn(900, &info), 0);
    EXPECT_EQ(info.i_error, 5);
    EXPECT_EQ(info.i_errorno, 2000204);
    EXPECT_EQ(info.i_type, 0);
    EXPECT_STREQ(info.s_error_msg, "Error occurred during set-up the TCP/IP connection.");
    EXPECT_EQ(std::strlen(info.dt_created), 19u);
    EXPECT_EQ(zynGetErrorInfoCn(901, &info), RPDSQL_NO_ROW);
    EXPECT_EQ(zynGetErrorInfoCn(900, nullptr), ZYNCAL_PARAMETER_CHECK);
  });
}

TEST_F(CalErrTest, LongMessageIsCutTo254) {
  in_child([] {
    open_db();
    add_kt(910, "IE", "an");
    // A stored FK row with a longer text shows only its first 254 characters.
    FKelem fk{};
    fk.CN = 910;
    fk.ERR = 42;
    const std::string text(1000, 'm');
    std::memcpy(fk.ERRMSG, text.c_str(), text.size() + 1);
    ASSERT_EQ(insFKelem(&fk), 0);
    CalErrorInfo info{};
    ASSERT_EQ(zynGetErrorInfoCn(910, &info), 0);
    EXPECT_EQ(std::string(info.s_error_msg), std::string(254, 'm'));
  });
}

TEST_F(CalErrTest, StationTwin) {
  in_child([] {
    open_db();
    ASSERT_EQ(rperrSetStationError("PARTNER", 125099, 0), 0);
    CalErrorInfo info{};
    ASSERT_EQ(cal_get_error_info_sid("PARTNER", &info), 0);
    EXPECT_EQ(info.i_error, 125099);
    EXPECT_STREQ(info.s_error_msg, "Unspecified reason.");
    EXPECT_EQ(cal_get_error_info_sid("OTHER", &info), RPDSQL_NO_ROW);
    EXPECT_EQ(cal_get_error_info_sid(nullptr, &info), ZYNCAL_PARAMETER_CHECK);
  });
}

}  // namespace
