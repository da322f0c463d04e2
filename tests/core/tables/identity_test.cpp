// Process identity: the ZYNID and its place in the trace lines, node and
// host name, the pid text, mode checks, and stop modes merged and cleared
// bit by bit (also by two processes at once).
#include "core/tables/identity.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "core/tables/ri.h"
#include "tab_fixture.h"
#include "util/kox_dattim.h"

namespace {

using zyn::tabtest::in_child;
using zyn::tabtest::Pipe;

std::string host() {
  char buf[129] = {};
  if (::gethostname(buf, 128) != 0 || buf[0] == '\0') return "UNKNOWN";
  return buf;
}

class Identity : public zyn::tabtest::TabTest {};

// The RI table with one monitor row (stop mode empty).
void monitor_row(int32_t zynid, const char *dtlastused) {
  ASSERT_EQ(createRItable(), 0);
  RIelem r{};
  r.ZYNID = zynid;
  std::strcpy(r.PTYPE, "M");
  std::strcpy(r.DTLASTUSED, dtlastused);
  ASSERT_EQ(insRIelem(&r), 0);
}

TEST_F(Identity, ZynidIsMinusOneUntilSetAndAfterReset) {
  in_child([] {
    EXPECT_EQ(zynid_get(), -1);
    zynid_set(42);
    EXPECT_EQ(zynid_get(), 42);
    zynid_reset();
    EXPECT_EQ(zynid_get(), -1);
  });
}

TEST_F(Identity, TraceLinesBeginWithTheZynid) {
  in_child([] {
    zynid_set(4711);
    ASSERT_EQ(createRItable(), 0);
    EXPECT_NE(createRItable(), 0);  // writes the module's failure lines
  });
  const std::string t = trace();
  const size_t at = t.find("createRItable create table returns");
  ASSERT_NE(at, std::string::npos) << t;
  const size_t line = t.rfind('\n', at);
  const std::string head = t.substr(line == std::string::npos ? 0 : line + 1, 12);
  EXPECT_NE(head.find("4711"), std::string::npos) << head;
}

TEST_F(Identity, NodeNameFromTheEnvironmentElseTheHost) {
  environment("ZYNNODENAME = 'node-7'\n");
  in_child([] {
    EXPECT_STREQ(zynid_nodename(), "node-7");
    EXPECT_STREQ(zynid_hostname(), "node-7");  // one shared name
  });
  in_child([] {
    EXPECT_EQ(std::string(zynid_hostname()), host());  // asked first: the host name
    EXPECT_EQ(std::string(zynid_nodename()), host());
  });
  environment("");
  in_child([] { EXPECT_EQ(std::string(zynid_nodename()), host()); });
}

TEST_F(Identity, PidTextAndModeCheck) {
  in_child([] {
    ASSERT_EQ(createRItable(), 0);  // the database is open: trace lines are written
    EXPECT_EQ(std::string(zynid_pid_text()), std::to_string(::getpid()));
    EXPECT_EQ(zynid_check_mode("6", "4"), 4);
    EXPECT_EQ(zynid_check_mode("6", "1"), 0);
    EXPECT_EQ(zynid_check_mode("15", "9"), 9);
  });
  EXPECT_EQ(trace_count("Check mode 6 4 4"), 1);
}

// Stop modes on one row: (operation, mode) -> result and the stored digit.
TEST_F(Identity, StopModesAreMergedAndClearedBitByBit) {
  in_child([] {
    monitor_row(10, "2000/01/01 00:00:00");
    struct Step {
      bool set;
      const char *mode;
      int rc;
      const char *stored;
    } steps[] = {
        {true, "2", 0, "2"},    {true, "2", 0, "2"},   // asking twice for 2 stays 2
        {true, "4", 0, "6"},    {false, "4", 0, "2"},  // reset removes only its bit
        {false, "4", 0, "2"},                          // a bit that is not set: nothing changes
        {true, "9", 0, "b"},    {true, "8", 0, "b"},   // 8 is already part of b
        {true, "g", 99, "b"},   {true, "10", 99, "b"}, // no hexadecimal digit 0..f
        {true, "", 99, "b"},    {false, "-1", 99, "b"},
        {false, "f", 0, "0"},   {true, "F", 0, "f"},
    };
    const int32_t t0 = kox_time(nullptr);
    for (const auto &s : steps) {
      SCOPED_TRACE(std::string(s.set ? "set " : "reset ") + s.mode);
      EXPECT_EQ(s.set ? setStopmode(10, s.mode) : resetStopmode(10, s.mode), s.rc);
      RIelem got{};
      ASSERT_EQ(getRIelemByZynid(10, &got), 0);
      EXPECT_STREQ(got.STOPMODE, s.stored);
      int32_t beat = 0;
      ASSERT_EQ(dattim2long(got.DTLASTUSED, &beat), 0);
      EXPECT_GE(beat, t0) << "the change stamps the heartbeat";
    }
    EXPECT_EQ(setStopmode(555, "2"), 99);
    EXPECT_EQ(resetStopmode(555, "2"), 99);
  });
  EXPECT_EQ(trace_count("1: setStopmode ( 2 ) for 555 failed ( not found ) !"), 1);
  EXPECT_EQ(trace_count("resetStopmode ( 2 ) for 555 failed ( not found ) !"), 1);
  EXPECT_EQ(trace_count("setStopmode ( g ) for 10 failed invalid mode ( 11 -1 -1 ) !"), 1);
}

// A refused change leaves the row as it was, its heartbeat too.
TEST_F(Identity, RefusedStopModeChangesNothing) {
  in_child([] {
    monitor_row(10, "");
    ASSERT_EQ(setStopmode(10, "2"), 0);
    RIelem r{};
    r.ZYNID = 10;
    std::strcpy(r.DTLASTUSED, "2000/01/01 00:00:00");
    ASSERT_EQ(updRIDtlastused(&r), 0);
    for (const char *mode : {"g", "10", ""}) {
      SCOPED_TRACE(mode);
      EXPECT_EQ(setStopmode(10, mode), 99);
      RIelem got{};
      ASSERT_EQ(getRIelemByZynid(10, &got), 0);
      EXPECT_STREQ(got.STOPMODE, "2");
      EXPECT_STREQ(got.DTLASTUSED, "2000/01/01 00:00:00");
    }
  });
}

// Two processes ask for different stops at the same moment: both bits stay.
TEST_F(Identity, StopRequestsOfTwoProcessesAtOnceBothStay) {
  in_child([] { monitor_row(20, ""); });
  for (int round = 0; round < 5; ++round) {
    Pipe ready, go;
    pid_t a = zyn::tabtest::fork_child([&] {
      ready.signal();
      ASSERT_EQ(go.wait(), 'g');
      EXPECT_EQ(setStopmode(20, "2"), 0);
    });
    pid_t b = zyn::tabtest::fork_child([&] {
      ready.signal();
      ASSERT_EQ(go.wait(), 'g');
      EXPECT_EQ(setStopmode(20, "4"), 0);
    });
    ASSERT_NE(ready.wait(), 0);
    ASSERT_NE(ready.wait(), 0);
    go.signal('g');
    go.signal('g');
    EXPECT_EQ(zyn::tabtest::wait_for(a), 0);
    EXPECT_EQ(zyn::tabtest::wait_for(b), 0);
    in_child([] {
      RIelem got{};
      ASSERT_EQ(getRIelemByZynid(20, &got), 0);
      EXPECT_STREQ(got.STOPMODE, "6");
      EXPECT_EQ(resetStopmode(20, "6"), 0);
    });
  }
}

}  // namespace
