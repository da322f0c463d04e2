// The monitor's housekeeping on its running-instance row: reload bits
// taken and cleared, stop mode 2 consumed before stop mode 4 ends the loop,
// a deleted row made again with a new ZYNID, and the heartbeat refreshed
// once half of SLEEP has passed.
#include "server/mon/monhouse.h"

#include <unistd.h>

#include <cstring>
#include <string>

#include "core/base/rpdprm.h"
#include "core/tables/identity.h"
#include "server/mon/monstate.h"
#include "tests/server/mon/mon_fixture.h"

namespace {

using zyn::montest::MonTest;
using zyn::montest::with_db;

RIelem own_row() {
  RIelem r{};
  EXPECT_EQ(getRIelemByZynid(zynid_get(), &r), 0);
  return r;
}

TEST_F(MonTest, ReloadBitsAreTakenAndTheRowCleared) {
  with_db([] {
    ASSERT_EQ(mon_insert_ri_row(), 0);
    RIelem r = own_row();
    EXPECT_STREQ(r.PTYPE, "M");
    EXPECT_EQ(r.PID, static_cast<int32_t>(::getpid()));
    r.FLGFLUSH = RI_FLUSH_RE | RI_FLUSH_JS | RI_FLUSH_PARAMS | 0x0001;  // and a bit nobody handles
    ASSERT_EQ(updRIFlgflush(&r), 0);
    monitor_housekeeping();
    EXPECT_EQ(own_row().FLGFLUSH, 0);
    EXPECT_EQ(mon_loop_end(), 0);
  });
}

TEST_F(MonTest, StopModeTwoIsConsumedBeforeStopModeFourEndsTheLoop) {
  with_db([] {
    ASSERT_EQ(mon_insert_ri_row(), 0);
    ASSERT_EQ(setStopmode(zynid_get(), "6"), 0);
    monitor_housekeeping();
    EXPECT_EQ(zynid_check_mode(own_row().STOPMODE, "2"), 0);
    EXPECT_NE(zynid_check_mode(own_row().STOPMODE, "4"), 0);
    EXPECT_EQ(mon_loop_end(), 0);
    monitor_housekeeping();
    EXPECT_EQ(mon_loop_end(), 1);
    EXPECT_NE(zynid_check_mode(own_row().STOPMODE, "4"), 0);  // stays until the row goes
    char mode[2] = "";
    ASSERT_EQ(rpdprm("get", "ZYNMODE", mode), 0);
    EXPECT_STREQ(mode, "s");
  });
}

TEST_F(MonTest, DeletedOwnRowIsMadeAgainWithANewZynidThatHeadsTheTrace) {
  const std::string id_file = tmp_.path() + "/zynid.txt";
  with_db([&] {
    ASSERT_EQ(mon_insert_ri_row(), 0);
    const int32_t first = zynid_get();
    ASSERT_EQ(delRIelem(first), 0);
    monitor_housekeeping();
    EXPECT_NE(zynid_get(), first);
    RIelem r{};
    EXPECT_EQ(getRIelemByZynid(zynid_get(), &r), 0);
    EXPECT_STREQ(r.PTYPE, "M");
    EXPECT_NE(getRIelemByZynid(first, &r), 0);
    zyn::test::write_file(id_file, std::to_string(zynid_get()));
    monitor_housekeeping();  // traces under the new number
  });
  const std::string id = zyn::test::read_file(id_file);
  ASSERT_FALSE(id.empty());
  bool headed = false;
  for (const std::string& line : zyn::test::lines_of(trace())) {
    const size_t start = line.find_first_not_of(' ');
    if (start != std::string::npos && line.compare(start, id.size() + 1, id + " ") == 0) headed = true;
  }
  EXPECT_TRUE(headed) << trace();
}

TEST_F(MonTest, HeartbeatIsRefreshedOnceHalfOfSleepHasPassed) {
  with_db([] {
    int16_t sleep = 2;
    ASSERT_EQ(rpdprm("set", "SLEEP", &sleep), 0);
    ASSERT_EQ(mon_insert_ri_row(), 0);
    RIelem r = own_row();
    std::strcpy(r.DTLASTUSED, "2020/01/01 00:00:00");
    ASSERT_EQ(updRIDtlastused(&r), 0);
    monitor_housekeeping();  // the first call only takes the time
    EXPECT_STREQ(own_row().DTLASTUSED, "2020/01/01 00:00:00");
    ::sleep(2);  // more than SLEEP/2 = 1 second
    monitor_housekeeping();
    EXPECT_STRNE(own_row().DTLASTUSED, "2020/01/01 00:00:00");
  });
}

}  // namespace
