// The internal command stack: the string stack's order, codes, growth and
// shrinking; the entry layer's join and split; the monitor's stack with
// priorities, where a bad priority or a failing stack is an error that the
// caller gets back, never the end of the process.
#include "core/monsvc/cmdstack.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/monsvc/monsvc_fixture.h"

namespace {

using zyn::monsvctest::in_child;
using zyn::monsvctest::open_db;

// Exercises the command stack at its three levels: lp_strstack keeps plain texts, rpxcmd joins a
// name and parameters into one text and splits them again, and rpmcmd adds a priority. The first
// two work on the handle s_, which starts null, is filled by the first push and is released after
// the test. rpmcmd takes no handle, so its tests run in a child process and leave no entries to
// one another. Return codes matter as much as the texts, since they tell a last entry from an
// empty stack.
class StrStack : public ::testing::Test {
 protected:
  void TearDown() override {
    // A test that has released the stack itself leaves s_ null, and a further release would only
    // make a stack to free it again.
    if (s_ != nullptr) {
      EXPECT_EQ(lp_strstack(LPSTR_RELEASE, nullptr, &s_), 0);
    }
  }
  // The cast is needed because the same argument is the output buffer for READ and POP. A push
  // copies the text, so temporaries may be passed.
  int push(const std::string &t) { return lp_strstack(LPSTR_PUSH, const_cast<char *>(t.c_str()), &s_); }
  LPSTRSTACK *s_ = nullptr;
};

TEST_F(StrStack, LastPushedIsFirstTakenWithLastAndEmptyCodes) {
  ASSERT_EQ(push("first"), 0);
  ASSERT_EQ(push("second"), 0);
  ASSERT_EQ(push("third"), 0);
  char text[LPSTR_ENTRY_SIZE];
  EXPECT_EQ(lp_strstack(LPSTR_READ, text, &s_), 0);
  EXPECT_STREQ(text, "third");
  EXPECT_EQ(lp_strstack(LPSTR_POP, text, &s_), 0);
  EXPECT_STREQ(text, "third");
  EXPECT_EQ(lp_strstack(LPSTR_POP, text, &s_), 0);
  EXPECT_STREQ(text, "second");
  // LPSTR_LAST is still a success: the text is delivered and no other entry lies below it. READ
  // gives it without removing the entry, so the POP after it returns the same.
  EXPECT_EQ(lp_strstack(LPSTR_READ, text, &s_), LPSTR_LAST);
  EXPECT_EQ(lp_strstack(LPSTR_POP, text, &s_), LPSTR_LAST);
  EXPECT_STREQ(text, "first");
  // A marker that shows an empty stack leaves the caller's buffer alone.
  std::strcpy(text, "untouched");
  EXPECT_EQ(lp_strstack(LPSTR_POP, text, &s_), LPSTR_EMPTY);
  EXPECT_EQ(lp_strstack(LPSTR_READ, text, &s_), LPSTR_EMPTY);
  EXPECT_STREQ(text, "untouched");
}

TEST_F(StrStack, OperationCodes) {
  char text[LPSTR_ENTRY_SIZE] = "";
  EXPECT_EQ(lp_strstack('^', text, &s_), 99);
  EXPECT_EQ(lp_strstack('_', text, &s_), 99);
  // Codes outside the known operations give 20 here, while rpxcmd answers 16 to the same mistake.
  // For '^' and '_' both layers return 99.
  EXPECT_EQ(lp_strstack('a', text, &s_), 20);
  EXPECT_EQ(lp_strstack('Z', text, &s_), 20);
  EXPECT_EQ(rpxcmd('a', nullptr, nullptr, &s_), 16);
  // 90 and 97 are 'Z' and 'a' in ASCII, the same two characters tried on lp_strstack above.
  EXPECT_EQ(rpxcmd(90, nullptr, nullptr, &s_), 16);
  EXPECT_EQ(rpxcmd(97, nullptr, nullptr, &s_), 16);
  EXPECT_EQ(rpxcmd('^', nullptr, nullptr, &s_), 99);
  EXPECT_EQ(rpxcmd('_', nullptr, nullptr, &s_), 99);
}

TEST_F(StrStack, ReleaseOfANullHandleMakesAndFreesAStack) {
  EXPECT_EQ(lp_strstack(LPSTR_RELEASE, nullptr, &s_), 0);
  EXPECT_EQ(s_, nullptr);
  ASSERT_EQ(push("again"), 0);
  ASSERT_NE(s_, nullptr);
  EXPECT_EQ(s_->capacity, 2);
  // top is the index of the uppermost entry and not a count, so one entry means 0.
  EXPECT_EQ(s_->top, 0);
}

TEST_F(StrStack, LongTextIsCutTo119) {
  ASSERT_EQ(push(std::string(130, 'x')), 0);
  char text[LPSTR_ENTRY_SIZE];
  // The push of 130 characters succeeds without a warning code. The cut shows only in the text
  // that comes back.
  ASSERT_EQ(lp_strstack(LPSTR_POP, text, &s_), LPSTR_LAST);
  EXPECT_EQ(std::string(text), std::string(119, 'x'));
}

TEST_F(StrStack, GrowsByDoublingAndShrinksAtAQuarter) {
  for (int i = 0; i < 3; ++i) ASSERT_EQ(push("e" + std::to_string(i)), 0);
  // Two slots are full after the second push, so the third doubles the capacity from 2 to 4.
  EXPECT_EQ(s_->capacity, 4);
  char text[LPSTR_ENTRY_SIZE];
  for (int i = 0; i < 3; ++i) (void)lp_strstack(LPSTR_POP, text, &s_);
  EXPECT_EQ(s_->last_alloc, 2) << "three entries popped free no buffer";

  for (int i = 0; i < 9; ++i) ASSERT_EQ(push("e" + std::to_string(i)), 0);
  EXPECT_EQ(s_->top, 8);
  // last_alloc is the index of the highest slot that holds a buffer. Nine entries use slots 0 to
  // 8, and the capacity went from 4 over 8 to 16.
  EXPECT_EQ(s_->last_alloc, 8);
  EXPECT_EQ(s_->capacity, 16);
  // After pop 6 top is 2, a quarter of 8, and last_alloc halves to 4. After pop 7 top is 1, a
  // quarter of 4, and it halves to 2, where it stays.
  const int expected_last[] = {8, 8, 8, 8, 8, 4, 2, 2, 2};  // after pop 1..9
  for (int i = 0; i < 9; ++i) {
    (void)lp_strstack(LPSTR_POP, text, &s_);
    EXPECT_STREQ(text, ("e" + std::to_string(8 - i)).c_str());
    EXPECT_EQ(s_->last_alloc, expected_last[i]) << "after pop " << i + 1;
    // Slots above last_alloc must be null, so that a later push can tell where a buffer has to be
    // allocated.
    for (int k = s_->last_alloc + 1; k < s_->capacity; ++k) EXPECT_EQ(s_->slots[k], nullptr);
  }
  EXPECT_EQ(s_->capacity, 16) << "the slot array keeps its size";
}

TEST_F(StrStack, APushBeyondTheCountersFailsAndLeavesTheStack) {
  for (int i = 0; i < LPSTR_MAX_ENTRIES; ++i) ASSERT_EQ(push(std::to_string(i)), 0) << i;
  EXPECT_EQ(push("one too many"), LPSTR_NOMEM);
  // The entry layer does not pass LPSTR_NOMEM on but turns it into 99.
  EXPECT_EQ(rpxcmd(LPSTR_PUSH, const_cast<char *>("x"), const_cast<char *>("y"), &s_), 99);
  char text[LPSTR_ENTRY_SIZE];
  // The refused pushes left the newest valid entry on top. The code is 0 because others lie below
  // it.
  EXPECT_EQ(lp_strstack(LPSTR_READ, text, &s_), 0);
  EXPECT_STREQ(text, std::to_string(LPSTR_MAX_ENTRIES - 1).c_str());
}

TEST_F(StrStack, EntryLayerJoinsAndSplits) {
  ASSERT_EQ(rpxcmd(LPSTR_PUSH, const_cast<char *>("end_cmd"), const_cast<char *>("  71234"), &s_), 0);
  char raw[LPSTR_ENTRY_SIZE];
  ASSERT_EQ(lp_strstack(LPSTR_READ, raw, &s_), LPSTR_LAST);
  // One joining blank plus the two that the parameters begin with: leading blanks of parameters
  // are kept.
  EXPECT_STREQ(raw, "end_cmd   71234");

  // A name of 14 characters comes back cut to 11; parameters to 99.
  const std::string longparams(110, 'p');
  ASSERT_EQ(rpxcmd(LPSTR_PUSH, const_cast<char *>("fourteen_chars"), const_cast<char *>(longparams.c_str()), &s_),
            0);
  ASSERT_EQ(lp_strstack(LPSTR_READ, raw, &s_), 0);
  // The name takes 14 characters and the blank 1, which leaves 104 of the 110 for the parameters.
  // The pop then cuts these to 99.
  EXPECT_EQ(std::strlen(raw), 119u) << "name, blank and parameters cut to 119 - 14";
  char name[RPXCMD_NAME_SIZE];
  char params[RPXCMD_PARAMS_SIZE];
  ASSERT_EQ(rpxcmd(LPSTR_POP, name, params, &s_), 0);
  EXPECT_STREQ(name, "fourteen_ch");
  EXPECT_EQ(std::string(params), std::string(99, 'p'));
  // A null parameter pointer is allowed: the entry is taken and its parameters are dropped.
  ASSERT_EQ(rpxcmd(LPSTR_POP, name, nullptr, &s_), LPSTR_LAST);
  EXPECT_STREQ(name, "end_cmd");
  EXPECT_EQ(rpxcmd(LPSTR_POP, name, params, &s_), LPSTR_EMPTY);
  EXPECT_EQ(rpxcmd(LPSTR_RELEASE, nullptr, nullptr, &s_), 0);
  EXPECT_EQ(s_, nullptr);
}

// The monitor's stack runs in a child with an installation, so that its
// reports reach the trace.
class MonitorStack : public zyn::monsvctest::MonsvcTest {};

TEST_F(MonitorStack, PushAndPopCarryNamePriorityAndParameters) {
  in_db([] {
    int16_t prio = 7;
    ASSERT_EQ(rpmcmd(PUSH, const_cast<char *>("end_cmd"), &prio, const_cast<char *>("1234")), 0);
    char name[RPXCMD_NAME_SIZE] = "";
    char params[RPXCMD_PARAMS_SIZE] = "";
    int16_t got = 0;
    EXPECT_EQ(rpmcmd(READ, name, &got, params), LPSTR_LAST);
    EXPECT_STREQ(name, "end_cmd");
    EXPECT_EQ(got, 7);
    EXPECT_STREQ(params, "1234");
    // Reset so that the 7 checked below must come from POP and not from the READ before it.
    got = 0;
    EXPECT_EQ(rpmcmd(POP, name, &got, params), LPSTR_LAST);
    EXPECT_STREQ(name, "end_cmd");
    EXPECT_EQ(got, 7);
    EXPECT_STREQ(params, "1234");
  });
}

TEST_F(MonitorStack, ThreeEntriesComeBackInReverseOrderAndEmptyLeavesOutputs) {
  in_db([] {
    const char *names[] = {"first", "second", "third"};
    for (int i = 0; i < 3; ++i) {
      // Gives the priorities 10, 20 and 30, so that a priority returned with the wrong entry would
      // be noticed.
      int16_t prio = static_cast<int16_t>(10 * (i + 1));
      ASSERT_EQ(rpmcmd(PUSH, const_cast<char *>(names[i]), &prio, const_cast<char *>(names[i])), 0);
    }
    char name[RPXCMD_NAME_SIZE];
    char params[RPXCMD_PARAMS_SIZE];
    int16_t prio = 0;
    for (int i = 2; i >= 0; --i) {
      EXPECT_EQ(rpmcmd(POP, name, &prio, params), i == 0 ? LPSTR_LAST : 0);
      EXPECT_STREQ(name, names[i]);
      EXPECT_EQ(prio, 10 * (i + 1));
      EXPECT_STREQ(params, names[i]);
    }
    // Recognisable values in all three outputs: on an empty stack neither POP nor READ may write
    // to them.
    std::strcpy(name, "keep");
    std::strcpy(params, "keep too");
    prio = 55;
    EXPECT_EQ(rpmcmd(POP, name, &prio, params), LPSTR_EMPTY);
    EXPECT_EQ(rpmcmd(READ, name, &prio, params), LPSTR_EMPTY);
    EXPECT_STREQ(name, "keep");
    EXPECT_STREQ(params, "keep too");
    EXPECT_EQ(prio, 55);
  });
}

TEST_F(MonitorStack, PriorityOutsideTheRangeIsReportedAndBecomes100) {
  in_db([] {
    // The values next to the valid range on either side. The push still succeeds, with 100 in
    // place of the bad priority.
    for (int16_t bad : {int16_t{0}, int16_t{101}}) {
      int16_t prio = bad;
      ASSERT_EQ(rpmcmd(PUSH, const_cast<char *>("cleanup_db"), &prio, nullptr), 0);
      char name[RPXCMD_NAME_SIZE];
      char params[RPXCMD_PARAMS_SIZE];
      int16_t got = 0;
      ASSERT_EQ(rpmcmd(POP, name, &got, params), LPSTR_LAST);
      EXPECT_EQ(got, 100) << bad;
      EXPECT_STREQ(params, "");
    }
  });
  // One report for each of the two bad values, so the later POP adds none.
  EXPECT_EQ(trace_count("l/15: rpmlog: E: <CONVERSION_FAILED>rpmcmd: conversion rpxprs failed"), 2) << trace();
}

TEST_F(MonitorStack, LongParametersAreCutTo96) {
  in_db([] {
    const std::string params150(150, 'q');
    int16_t prio = 50;
    ASSERT_EQ(rpmcmd(PUSH, const_cast<char *>("setparm"), &prio, const_cast<char *>(params150.c_str())), 0);
    char name[RPXCMD_NAME_SIZE];
    char params[RPXCMD_PARAMS_SIZE];
    ASSERT_EQ(rpmcmd(POP, name, &prio, params), LPSTR_LAST);
    // Three characters fewer than the 99 of the entry layer, since the priority travels in front
    // of the parameters within the same text.
    EXPECT_EQ(std::string(params), std::string(96, 'q'));
    EXPECT_EQ(prio, 50);
  });
}

TEST_F(MonitorStack, ABadEntryIsAnErrorAndTheStackGoesOn) {
  in_db([] {
    int16_t prio = 20;
    ASSERT_EQ(rpmcmd(PUSH, const_cast<char *>("start_xmt"), &prio, nullptr), 0);
    // A name holding a blank shifts the priority out of its place: the entry
    // reads back as name "bad" and parameters "entry 30...".
    prio = 30;
    ASSERT_EQ(rpmcmd(PUSH, const_cast<char *>("bad entry"), &prio, const_cast<char *>("x")), 0);
    char name[RPXCMD_NAME_SIZE];
    char params[RPXCMD_PARAMS_SIZE];
    int16_t got = 77;
    // "entry" stands where the priority should be and cannot be converted. The name is already
    // delivered by then, but got keeps its 77.
    EXPECT_EQ(rpmcmd(READ, name, &got, params), RPMCMD_BAD_ENTRY);
    EXPECT_EQ(got, 77);
    EXPECT_STREQ(name, "bad");
    // POP removes the entry even though it returns an error. Otherwise a caller popping in a loop
    // would meet the same bad entry for ever.
    EXPECT_EQ(rpmcmd(POP, name, &got, params), RPMCMD_BAD_ENTRY) << "popped: the entry is gone";
    EXPECT_EQ(rpmcmd(POP, name, &got, params), LPSTR_LAST);
    EXPECT_STREQ(name, "start_xmt");
    EXPECT_EQ(got, 20);
  });
  // READ and POP each report the entry, hence two lines.
  EXPECT_EQ(trace_count("l/15: rpmlog: E: <CONVERSION_FAILED>rpmcmd: conversion rpxspr failed"), 2) << trace();
}

TEST_F(MonitorStack, AFailingStackIsReportedAndReturned) {
  in_db([] {
    int16_t prio = 5;
    for (int i = 0; i < LPSTR_MAX_ENTRIES; ++i)
      ASSERT_EQ(rpmcmd(PUSH, const_cast<char *>("end_cmd"), &prio, const_cast<char *>("1")), 0);
    // The refusal of the full stack passes through all layers and reaches the caller as 99.
    EXPECT_EQ(rpmcmd(PUSH, const_cast<char *>("end_cmd"), &prio, const_cast<char *>("2")), 99);
    EXPECT_EQ(rpmcmd('a', nullptr, &prio, nullptr), 16);
    char name[RPXCMD_NAME_SIZE];
    char params[RPXCMD_PARAMS_SIZE];
    EXPECT_EQ(rpmcmd(POP, name, &prio, params), 0) << "the process goes on and the stack still works";
    EXPECT_STREQ(params, "1");
    // Release needs neither name, priority nor parameters. Afterwards the stack counts as empty
    // and can still be asked.
    EXPECT_EQ(rpmcmd(LPSTR_RELEASE, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(rpmcmd(POP, name, &prio, params), LPSTR_EMPTY);
  });
  EXPECT_GE(trace_count("rpmcmd: rpxcmd failed with return code 99"), 1) << trace();
  EXPECT_GE(trace_count("rpmcmd: rpxcmd failed with return code 16"), 1) << trace();
}

}  // namespace
