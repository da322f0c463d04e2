// The panel clients' slots and queues: ten slots and no more, every panel
// gets a copy of each frame, a slow panel loses its oldest frames only, and
// an unusable frame is dropped with its own code.
#include "server/lgw/lgwpanel.h"

#include <gtest/gtest.h>

#include <string>

#include "server/lgw/lgwutil.h"

namespace {

using namespace zyn::lgw;

std::string panel_frame(const std::string& record) {
  return std::string(1, '~') + static_cast<char>(record.size() + 2) + record;
}

int add(PanelList& p, const std::string& f) {
  return p.add(reinterpret_cast<const unsigned char*>(f.data()), f.size());
}

TEST(PanelSlots, AnEleventhPanelIsRefused) {
  PanelList p;
  for (int i = 0; i < kPanelSlots; ++i) {
    int slot = -1;
    ASSERT_EQ(p.catch_free(100 + i, &slot), 0);
    EXPECT_EQ(slot, i);
  }
  int slot = -1;
  EXPECT_EQ(p.catch_free(200, &slot), LGW_RC_PANEL_FULL);
  p.release(4);
  ASSERT_EQ(p.catch_free(201, &slot), 0);
  EXPECT_EQ(slot, 4);
}

TEST(PanelQueues, EveryPanelInUseGetsEachFrameInOrder) {
  PanelList p;
  ASSERT_EQ(add(p, panel_frame("before")), 0);  // no panel yet: dropped
  int a = -1, b = -1;
  ASSERT_EQ(p.catch_free(1, &a), 0);
  ASSERT_EQ(p.catch_free(2, &b), 0);
  ASSERT_EQ(add(p, panel_frame("one")), 0);
  ASSERT_EQ(add(p, panel_frame("two")), 0);
  for (int slot : {a, b}) {
    std::string f;
    ASSERT_EQ(p.take(slot, &f), 0);
    EXPECT_EQ(f, panel_frame("one"));
    ASSERT_EQ(p.take(slot, &f), 0);
    EXPECT_EQ(f, panel_frame("two"));
    EXPECT_EQ(p.take(slot, &f), LGW_RC_EMPTY);
  }
  EXPECT_FALSE(p.wait(a, 10));
  ASSERT_EQ(add(p, panel_frame("three")), 0);
  EXPECT_TRUE(p.wait(a, 10));
}

TEST(PanelQueues, ASlowPanelLosesItsOldestFramesOnly) {
  PanelList p;
  int slow = -1, quick = -1;
  ASSERT_EQ(p.catch_free(1, &slow), 0);
  ASSERT_EQ(p.catch_free(2, &quick), 0);
  std::string f;
  for (size_t i = 0; i < kPanelQueueMax + 5; ++i) {
    ASSERT_EQ(add(p, panel_frame("r" + std::to_string(i))), 0);
    ASSERT_EQ(p.take(quick, &f), 0);
  }
  EXPECT_EQ(p.lost(slow), 5u);
  EXPECT_EQ(p.lost(quick), 0u);
  ASSERT_EQ(p.take(slow, &f), 0);
  EXPECT_EQ(f, panel_frame("r5"));
}

TEST(PanelQueues, AnUnusableFrameIsDropped) {
  PanelList p;
  int slot = -1;
  ASSERT_EQ(p.catch_free(1, &slot), 0);
  ASSERT_EQ(add(p, std::string("x\x05yyy")), 0);
  ASSERT_EQ(add(p, std::string("~\0", 2)), 0);
  ASSERT_EQ(add(p, panel_frame("ok")), 0);
  std::string f;
  EXPECT_EQ(p.take(slot, &f), LGW_RC_UNUSABLE);
  EXPECT_EQ(p.take(slot, &f), LGW_RC_UNUSABLE);
  EXPECT_EQ(p.take(slot, &f), 0);
  EXPECT_EQ(f, panel_frame("ok"));
  EXPECT_EQ(p.take(kPanelSlots, &f), LGW_RC_PANEL_SLOT);
}

}  // namespace

namespace {

// The panel list by step on the gateway's own list: a new run frees every
// slot, and a panel's wait answers 92 when a frame is there, else 0 after
// the second.
TEST(PanelSteps, InitializeFreesEverySlotAndTheEventTellsOfAFrame) {
  int slot = -1;
  ASSERT_EQ(CatchFreeAPList(&slot, 300), 0);
  ASSERT_EQ(CatchFreeAPList(&slot, 301), 0);
  ASSERT_EQ(InitializeAPList(), 0);
  EXPECT_EQ(panels().in_use(), 0);

  ASSERT_EQ(CatchFreeAPList(&slot, 302), 0);
  EXPECT_EQ(slot, 0);
  EXPECT_EQ(CheckPanelEvent(slot), 0);
  const std::string f = panel_frame("record");
  ASSERT_EQ(AddToAPList(reinterpret_cast<const unsigned char*>(f.data()), f.size()), 0);
  EXPECT_EQ(SetPanelEvent(), 0);
  EXPECT_EQ(CheckPanelEvent(slot), kPanelEventSet);
  std::string got;
  ASSERT_EQ(panels().take(slot, &got), 0);
  EXPECT_EQ(got, f);
  EXPECT_EQ(DeinitializeAPList(slot), 0);
  EXPECT_EQ(panels().in_use(), 0);
}

}  // namespace
