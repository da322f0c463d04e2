// Running-instance table RI: the insert's fresh signals, the delete of an
// unregistered process, the list on an empty table, flush bits in every
// monitor row (also set by several processes at once), and registration with
// a fresh ZYNID and heartbeat from other processes.
#include "core/tables/ri.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "core/base/rpxdt.h"
#include "core/db/rpdsql.h"
#include "core/tables/identity.h"
#include "core/tables/lc.h"
#include "tests/core/tables/rows_util.h"
#include "tests/core/tables/tab_fixture.h"
#include "util/kox_dattim.h"

namespace {

using zyn::tabtest::in_child;
using zyn::tabtest::Pipe;


RIelem ri(int32_t zynid, const char *ptype) {
  RIelem r{};
  r.ZYNID = zynid;
  std::strcpy(r.MNAME, "host-a");
  std::snprintf(r.PTYPE, sizeof r.PTYPE, "%s", ptype);
  r.PID = 4000 + zynid;
  std::strcpy(r.DTLASTUSED, "2024/05/05 10:00:00");
  return r;
}

RIelem read(int32_t zynid) {
  RIelem r{};
  EXPECT_EQ(getRIelemByZynid(zynid, &r), 0) << zynid;
  return r;
}

// Registration as the owners do it: a number from the command-number
// service becomes the process's ZYNID and the key of its row.
int32_t register_process(const char *ptype) {
  RIelem r{};
  int32_t n = 0;
  EXPECT_EQ(rpddcn(&n), 0);
  zynid_set(n);
  r.ZYNID = n;
  std::snprintf(r.PTYPE, sizeof r.PTYPE, "%s", ptype);
  std::snprintf(r.MNAME, sizeof r.MNAME, "%s", zynid_nodename());
  r.PID = static_cast<int32_t>(::getpid());
  EXPECT_EQ(rpxdt(DT_NOW, r.DTLASTUSED), 0);
  EXPECT_EQ(insRIelem(&r), 0);
  return n;
}

class Ri : public zyn::tabtest::TabTest {
 protected:
  // RI and a counter whose first number handed out is 2.
  void tables() {
    in_child([] {
      ASSERT_EQ(createRItable(), 0);
      ASSERT_EQ(createLCtable(), 0);
      int32_t one = 1;
      ASSERT_EQ(insLCelem(&one), 0);
    });
  }
};

TEST_F(Ri, InsertStoresNoFlushBitsAndNoStopRequest) {
  in_child([] {
    ASSERT_EQ(createRItable(), 0);
    RIelem r = ri(1, "M");
    r.FLGFLUSH = 0x4000;
    std::strcpy(r.STOPMODE, "4");
    ASSERT_EQ(insRIelem(&r), 0);
    const RIelem got = read(1);
    RIelem want = r;  // neither flush bits nor a stop request, every other column as given
    want.FLGFLUSH = 0;
    want.STOPMODE[0] = '\0';
    EXPECT_EQ(zyn::rowtest::column_differences(tabcols::kRI, &want, &got), "");
    EXPECT_EQ(insRIelem(&r), DBI_E_NO_DUP);
  });
  EXPECT_EQ(trace_count("insRIelem exec_insert 1 returns 256274"), 1);
}

TEST_F(Ri, DeleteOfAProcessThatNeverRegisteredTouchesNothing) {
  in_child([] {
    ASSERT_EQ(createRItable(), 0);
    RIelem r = ri(-1, "W");
    r.ZYNID = 5;
    ASSERT_EQ(insRIelem(&r), 0);
    EXPECT_EQ(delRIelem(-1), 0);
    EXPECT_EQ(read(5).ZYNID, 5);
    EXPECT_EQ(delRIelem(6), DBI_W_END_FETCH);
    EXPECT_EQ(delRIelem(5), 0);
  });
  EXPECT_EQ(trace_count("delRIelem for -1"), 0);
  EXPECT_EQ(trace_count("delRIelem for 6 exec_delete returns 256180"), 1);
}

TEST_F(Ri, EmptyListKeepsTheCallersHeadWithNextNull) {
  in_child([] {
    ASSERT_EQ(createRItable(), 0);
    RIelem head = ri(9, "X");
    RIelem stray{};
    head.next = &stray;
    EXPECT_EQ(getRIelemList(&head), RPDSQL_NO_ROW);
    EXPECT_EQ(head.ZYNID, 9);
    EXPECT_STREQ(head.PTYPE, "X");
    EXPECT_EQ(head.next, nullptr);
  });
}

TEST_F(Ri, SingleColumnUpdatesAndAbsentRows) {
  in_child([] {
    ASSERT_EQ(createRItable(), 0);
    RIelem r = ri(3, "W");
    ASSERT_EQ(insRIelem(&r), 0);
    std::strcpy(r.PTYPE, "R");
    std::strcpy(r.STOPMODE, "2");
    r.FLGFLUSH = 0x40;
    std::strcpy(r.DTLASTUSED, "2025/01/01 00:00:01");
    EXPECT_EQ(updRIPtype(&r), 0);
    EXPECT_EQ(updRIStopmode(&r), 0);
    EXPECT_EQ(updRIFlgflush(&r), 0);
    EXPECT_EQ(updRIDtlastused(&r), 0);
    const RIelem got = read(3);
    EXPECT_STREQ(got.PTYPE, "R");
    EXPECT_STREQ(got.STOPMODE, "2");
    EXPECT_EQ(got.FLGFLUSH, 0x40);
    EXPECT_STREQ(got.DTLASTUSED, "2025/01/01 00:00:01");
    r.ZYNID = 77;  // no row: the SQL form reports 0 and changes nothing
    EXPECT_EQ(updRIStopmode(&r), 0);
    RIelem none{};
    EXPECT_EQ(getRIelemByZynid(77, &none), RPDSQL_NO_ROW);
    EXPECT_EQ(none.ZYNID, 77);
    std::strcpy(r.DTLASTUSED, "not a date");
    r.ZYNID = 3;
    EXPECT_EQ(updRIDtlastused(&r), KOX_ERR_DT_INVALID);
    EXPECT_STREQ(read(3).DTLASTUSED, "2025/01/01 00:00:01");
  });
}

TEST_F(Ri, AFlushBitMarksEveryMonitorRowAndOnlyThose) {
  in_child([] {
    ASSERT_EQ(createRItable(), 0);
    for (auto [id, type] : {std::pair{1, "M"}, {2, "M"}, {3, "W"}, {4, "X"}}) {
      RIelem r = ri(id, type);
      ASSERT_EQ(insRIelem(&r), 0);
    }
    EXPECT_EQ(ri_set_flush_bit(RI_FLUSH_STATIONS, nullptr), 0);
    EXPECT_EQ(ri_set_flush_bit(RI_FLUSH_RE, "flushRErem"), 0);
    EXPECT_EQ(ri_set_flush_bit(RI_FLUSH_STATIONS, nullptr), 0);  // a bit set twice stays one bit
    EXPECT_EQ(read(1).FLGFLUSH, RI_FLUSH_STATIONS | RI_FLUSH_RE);
    EXPECT_EQ(read(2).FLGFLUSH, RI_FLUSH_STATIONS | RI_FLUSH_RE);
    EXPECT_EQ(read(3).FLGFLUSH, 0);
    EXPECT_EQ(read(4).FLGFLUSH, 0);
  });
  EXPECT_EQ(trace_count("flushRErem updRI1 1"), 1);
  EXPECT_EQ(trace_count("flushRErem updRI1 2"), 1);
}

TEST_F(Ri, AFlushBitWithoutAnyMonitorIsNoFailure) {
  in_child([] {
    ASSERT_EQ(createRItable(), 0);
    EXPECT_EQ(ri_set_flush_bit(RI_FLUSH_PARAMS, nullptr), 0);
  });
}

// A process registers with a number of its own and a heartbeat; a second
// one gets another number; the heartbeat moves; unregistering removes the
// row and the process's ZYNID.
TEST_F(Ri, ProcessesRegisterWithFreshZynidsAndHeartbeats) {
  tables();
  Pipe up, down;  // child -> parent, parent -> child
  const int32_t t0 = kox_time(nullptr);
  std::vector<pid_t> pids;
  for (int i = 0; i < 2; ++i) {
    pids.push_back(zyn::tabtest::fork_child([&, i] {
      EXPECT_EQ(zynid_get(), -1);
      const int32_t me = register_process(i == 0 ? "R" : "C");
      EXPECT_EQ(zynid_get(), me);
      if (i == 0) zyn::tabtest::write_file(tmp_.file("first"), std::to_string(me));
      up.signal('r');
      if (i == 1) return;
      ASSERT_EQ(down.wait(), 'h');  // the parent has made the heartbeat old
      RIelem beat{};
      beat.ZYNID = zynid_get();
      ASSERT_EQ(rpxdt(DT_NOW, beat.DTLASTUSED), 0);
      ASSERT_EQ(updRIDtlastused(&beat), 0);
      up.signal('b');
      ASSERT_EQ(down.wait(), 'u');
      ASSERT_EQ(delRIelem(zynid_get()), 0);
      zynid_reset();
      EXPECT_EQ(zynid_get(), -1);
      up.signal('d');
    }));
  }
  ASSERT_EQ(up.wait(), 'r');
  ASSERT_EQ(up.wait(), 'r');
  EXPECT_EQ(zyn::tabtest::wait_for(pids[1]), 0);
  const int32_t first = std::stoi(zyn::tabtest::read_file(tmp_.file("first")));
  in_child([&] {
    RIelem head{};
    ASSERT_EQ(getRIelemList(&head), 0);
    std::set<int32_t> ids;
    std::set<int32_t> seen_pids;
    for (RIelem *r = &head; r != nullptr; r = r->next) {
      ids.insert(r->ZYNID);
      seen_pids.insert(r->PID);
      EXPECT_STREQ(r->MNAME, zynid_nodename());
      int32_t beat = 0;
      ASSERT_EQ(dattim2long(r->DTLASTUSED, &beat), 0);
      EXPECT_GE(beat, t0);
      EXPECT_LE(beat, kox_time(nullptr));
      EXPECT_EQ(r->FLGFLUSH, 0);
      if (r->PID == static_cast<int32_t>(pids[0])) {
        EXPECT_STREQ(r->PTYPE, "R");
        EXPECT_EQ(r->ZYNID, first);
      }
    }
    (void)freeRIlist(&head);
    EXPECT_EQ(ids.size(), 2u) << "each registration has its own ZYNID";
    EXPECT_EQ(seen_pids, (std::set<int32_t>{static_cast<int32_t>(pids[0]), static_cast<int32_t>(pids[1])}));
    EXPECT_EQ(ids.count(1), 0u);  // numbers come after the counter's first value
    RIelem old{};
    old.ZYNID = first;
    std::strcpy(old.DTLASTUSED, "2000/01/01 00:00:00");
    ASSERT_EQ(updRIDtlastused(&old), 0);
  });
  down.signal('h');
  ASSERT_EQ(up.wait(), 'b');
  in_child([&] {
    int32_t beat = 0;
    ASSERT_EQ(dattim2long(read(first).DTLASTUSED, &beat), 0);
    EXPECT_GE(beat, t0) << "the heartbeat moved";
  });
  down.signal('u');
  ASSERT_EQ(up.wait(), 'd');
  EXPECT_EQ(zyn::tabtest::wait_for(pids[0]), 0);
  in_child([&] {
    RIelem r{};
    EXPECT_EQ(getRIelemByZynid(first, &r), RPDSQL_NO_ROW);
  });
}

// A monitor's row gets the bits that several other processes set at the same
// moment: every writer's bit survives, round after round.
TEST_F(Ri, FlushBitsSetByOtherProcessesAtOnceAreAllReadByTheMonitor) {
  tables();
  constexpr int kRounds = 3;
  const int32_t bits[] = {RI_FLUSH_PARAMS, RI_FLUSH_STATIONS, RI_FLUSH_JS, RI_FLUSH_RE};
  Pipe ready, done, monitor_up, monitor_down;
  Pipe go[4];  // one per setter, so that no setter takes another's turn
  pid_t monitor = zyn::tabtest::fork_child([&] {
    const int32_t me = register_process("M");
    monitor_up.signal('r');
    for (int round = 0; round < kRounds; ++round) {
      ASSERT_EQ(monitor_down.wait(), 'c');  // every setter of the round is done
      RIelem row = read(me);
      EXPECT_EQ(row.FLGFLUSH, RI_FLUSH_PARAMS | RI_FLUSH_STATIONS | RI_FLUSH_JS | RI_FLUSH_RE) << "round " << round;
      row.FLGFLUSH = 0;  // reloaded: the monitor clears its bits
      ASSERT_EQ(updRIFlgflush(&row), 0);
      monitor_up.signal('k');
    }
  });
  ASSERT_EQ(monitor_up.wait(), 'r');
  std::vector<pid_t> setters;
  for (int i = 0; i < 4; ++i) {
    const int32_t bit = bits[i];
    setters.push_back(zyn::tabtest::fork_child([&, bit, i] {
      for (int round = 0; round < kRounds; ++round) {
        ready.signal();
        ASSERT_EQ(go[i].wait(), 'g');
        EXPECT_EQ(ri_set_flush_bit(bit, nullptr), 0);
        done.signal();
      }
    }));
  }
  for (int round = 0; round < kRounds; ++round) {
    for (size_t i = 0; i < setters.size(); ++i) ASSERT_NE(ready.wait(), 0);
    for (auto &g : go) g.signal('g');
    for (size_t i = 0; i < setters.size(); ++i) ASSERT_NE(done.wait(), 0);
    monitor_down.signal('c');
    ASSERT_EQ(monitor_up.wait(), 'k');
  }
  for (pid_t p : setters) EXPECT_EQ(zyn::tabtest::wait_for(p), 0);
  EXPECT_EQ(zyn::tabtest::wait_for(monitor), 0);
}

}  // namespace
