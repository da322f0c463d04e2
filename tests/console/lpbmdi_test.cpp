// The mask input loop on compiled test masks with scripted keys: what the
// field editor stores, what the hook is given, the field moves, the message
// line and the failures.  Each run is in a child (the open mask and the key
// sources are process-wide); no terminal is open, so nothing is drawn.
#include "console/lpbmdi.h"

#include <curses.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "console/lpbkey.h"
#include "console/lpbmask.h"
#include "console/maskcomp.h"
#include "tests/support/case_name.h"
#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/installation.h"

namespace {

using zyn::test::write_file;

// Four fields: a text of 10, a number of 5 (1 to 500), a text of 4 and the
// protected message line.
constexpr char kTestMask[] =
    "mask TEST 1 1 80 24\n"
    "|Name\n"
    "|Count\n"
    "field 10 1 10 text input\n"
    "field 10 2 5 int16 input min=1 max=500\n"
    "field 10 3 4 text input\n"
    "field 1 24 79 text protected\n";

constexpr char kProtectedMask[] =
    "mask PROT 1 1 80 24\n"
    "|Only text\n"
    "field 1 1 10 text protected\n"
    "field 1 24 79 text protected\n";

struct Call {
  int16_t key;
  std::string mask;
  int16_t field;
  std::vector<std::string> values;
};

std::vector<Call> g_calls;
int g_go_on = 0;                     // hook calls that go on before one ends the input
std::string g_message;               // put into the message line by the first call
std::deque<int> g_keys;              // the keyboard after the script: ncurses keys
int16_t g_move_to = 0;               // field number the first call sets (0: none)

std::vector<std::string> values_of(LPBVS* vs) {
  int16_t status = 0;
  int16_t n = 0;
  EXPECT_EQ(lpbgva(&status, &n, vs), 0);
  std::vector<std::string> out;
  char v[LPBVS_BUFSIZE];
  for (int16_t i = 1; i <= n; ++i) {
    EXPECT_EQ(lpbgvs(&status, vs, i, v), 0);
    out.emplace_back(v);
  }
  return out;
}

int record_hook(int16_t key, const char* mask, LPBVS* vs, int16_t* field) {
  g_calls.push_back({key, mask, *field, values_of(vs)});
  if (g_calls.size() == 1) {
    int16_t status = 0;
    int16_t n = 0;
    (void)lpbgva(&status, &n, vs);
    if (!g_message.empty()) {
      EXPECT_EQ(lpbpvs(&status, g_message.c_str(), n, vs), 0);
    }
    if (g_move_to != 0) *field = g_move_to;
  }
  if (g_go_on > 0) {
    --g_go_on;
    return 1;
  }
  return 0;
}

int test_keyboard() {
  if (g_keys.empty()) return ERR;  // a keyboard that is gone gives Escape
  const int k = g_keys.front();
  g_keys.pop_front();
  return k;
}

void no_pause(unsigned /*seconds*/) {}

class MaskInput : public zyn::test::EnvTest {
 protected:
  void SetUp() override {
    EnvTest::SetUp();
    const std::string root = tmp_.path() + "/inst";
    write_env("PATH = '" + root + "/'\nLANGUAGE = E\n");
    (void)tmp_.dir("inst");
    (void)tmp_.dir("inst/SYSTEM");
    for (const char* src : {kTestMask, kProtectedMask}) {
      zyn::console::CompiledMask m;
      std::string error;
      ASSERT_TRUE(zyn::console::compile_mask(src, &m, &error)) << error;
      write_file(root + "/SYSTEM/" + zyn::console::mask_file_name('E', m.name), m.bytes);
    }
  }

  // In the child: opens the mask, fills a stream with values, replays the
  // script and runs the input from field number start.  The result.
  static int run(const char* mask, const std::vector<std::string>& values, const std::string& script,
                 int16_t* field) {
    int16_t status = 0;
    int16_t count = 0;
    EXPECT_EQ(lpbmop(&status, mask, &count), 0);
    LPBVS* vs = nullptr;
    EXPECT_EQ(lpbnvs(&status, &vs, count), 0);
    for (size_t i = 0; i < values.size(); ++i)
      EXPECT_EQ(lpbpvs(&status, values[i].c_str(), static_cast<int16_t>(i + 1), vs), 0);
    lpbkey_set_pause(no_pause);
    lpbkey_set_source(test_keyboard);
    if (!script.empty()) lpbkey_set_replay(fmemopen(const_cast<char*>(script.data()), script.size(), "r"));
    lpbsfl_set(record_hook);
    const int rc = lpbmdi(&status, field, vs);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(lpbdvs(&status, &vs), 0);
    return rc;
  }
};

struct EditCase {
  const char* name;
  std::vector<std::string> values;  // fields 1 to 3 on entry
  const char* script;
  int16_t key;                      // the key the hook gets
  int16_t field;                    // and the field number
  std::vector<std::string> stored;  // fields 1 to 3 as the hook sees them
};

class Edits : public MaskInput, public ::testing::WithParamInterface<EditCase> {};

TEST_P(Edits, StoreWhatTheFieldHoldsWhenTheHookIsCalled) {
  const EditCase& c = GetParam();
  zyn::test::in_child([&] {
    int16_t field = 1;
    ASSERT_EQ(run("TEST", c.values, c.script, &field), 0);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].key, c.key);
    EXPECT_EQ(g_calls[0].mask, "TEST");
    EXPECT_EQ(g_calls[0].field, c.field);
    EXPECT_EQ(field, c.field);
    ASSERT_EQ(g_calls[0].values.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(g_calls[0].values.begin(), g_calls[0].values.begin() + 3), c.stored);
  });
}

INSTANTIATE_TEST_SUITE_P(
    MaskInput, Edits,
    ::testing::Values(
        EditCase{"typed_text_is_stored", {"", "", ""}, "abc<CR>", 13, 1, {"abc", "", ""}},
        EditCase{"typing_goes_in_at_the_cursor", {"abc", "", ""}, "<POS1>Z<R>y<CR>", 13, 1, {"Zaybc", "", ""}},
        EditCase{"backspace_and_delete", {"abcd", "", ""}, "<BACK><L><L><ENTF><CR>", 13, 1, {"ac", "", ""}},
        EditCase{"escape_drops_the_edit", {"old", "", ""}, "<BACK>x<ESC>", 27, 1, {"old", "", ""}},
        EditCase{"f3_keeps_the_stream", {"old", "", ""}, "x<F3>", 317, 1, {"old", "", ""}},
        EditCase{"f5_copies_the_fields", {"old", "", ""}, "x<F5>", 319, 1, {"oldx", "", ""}},
        EditCase{"a_letter_in_a_number_brings_the_old_value_back",
                 {"", "12", ""}, "<TAB>a<CR>3<CR>", 13, 2, {"", "123", ""}},
        EditCase{"an_empty_number_passes", {"", "12", ""}, "<TAB><BACK><BACK><CR>", 13, 2, {"", "", ""}},
        EditCase{"a_number_past_its_range_is_refused",
                 {"", "12", ""}, "<TAB><BACK><BACK>600<CR><BACK>5<CR>", 13, 2, {"", "15", ""}},
        EditCase{"typing_at_the_end_of_a_full_field_replaces_its_last_character",
                 {"", "", "abcd"}, "<TAB><TAB>x<CR>", 13, 3, {"", "", "abcx"}},
        EditCase{"right_past_the_end_adds_blanks", {"ab", "", ""}, "<R><R><R>z<CR>", 13, 1, {"ab   z", "", ""}},
        EditCase{"blanks_added_by_right_are_not_stored", {"ab", "", ""}, "<R><R><R><CR>", 13, 1, {"ab", "", ""}},
        EditCase{"a_longer_value_is_cut_to_its_field", {"", "", "abcdefgh"}, "<D><D><CR>", 13, 3, {"", "", "abcd"}},
        EditCase{"leading_blanks_are_not_stored", {"  x", "", ""}, "<CR>", 13, 1, {"x", "", ""}},
        EditCase{"up_from_the_first_field_wraps_to_the_last_input_field",
                 {"", "", "abcd"}, "<U>q<CR>", 13, 3, {"", "", "abcq"}},
        EditCase{"shift_tab_goes_back", {"", "", ""}, "<TAB><TAB><STAB>7<F1>", 315, 2, {"", "", ""}},
        EditCase{"a_function_key_ends_the_field", {"", "", ""}, "ab<F9>", 323, 1, {"ab", "", ""}},
        EditCase{"a_key_without_a_character_is_not_typed", {"", "", ""}, "a<AF10>b<CR>", 13, 1, {"ab", "", ""}},
        EditCase{"the_keyboard_gone_is_escape", {"keep", "", ""}, "zz", 27, 1, {"keep", "", ""}}),
    zyn::test::NamedCase());

TEST_F(MaskInput, CtrlEnterReachesTheHookAsReturn) {
  zyn::test::in_child([] {
    g_keys = {'h', 'i', 10};
    int16_t field = 1;
    ASSERT_EQ(run("TEST", {}, "", &field), 0);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].key, 13);
    EXPECT_EQ(g_calls[0].values[0], "hi");
  });
}

TEST_F(MaskInput, AMessageIsShownOnceAndTheHookMayMoveTheField) {
  zyn::test::in_child([] {
    g_message = "hello";
    g_move_to = 3;
    g_go_on = 1;
    int16_t field = 1;
    ASSERT_EQ(run("TEST", {"a", "", "bc", "first"}, "<CR>x<CR>", &field), 0);
    ASSERT_EQ(g_calls.size(), 2u);
    // The message given on entry was taken off the stream when shown.
    EXPECT_EQ(g_calls[0].values[3], "");
    EXPECT_EQ(g_calls[0].field, 1);
    // The second showing took the hook's message off again; the input went
    // on in the field the hook chose.
    EXPECT_EQ(g_calls[1].values, (std::vector<std::string>{"a", "", "bcx", ""}));
    EXPECT_EQ(g_calls[1].field, 3);
    const zyn::console::Mask* m = zyn::console::open_mask();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->fields[3].value.substr(0, 2), std::string(" \0", 2));
  });
}

TEST_F(MaskInput, FieldNumberZeroStartsAtTheFirstInputField) {
  zyn::test::in_child([] {
    int16_t field = 0;
    ASSERT_EQ(run("TEST", {"", "", ""}, "q<CR>", &field), 0);
    ASSERT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(g_calls[0].field, 1);
    EXPECT_EQ(g_calls[0].values[0], "q");
  });
}

TEST_F(MaskInput, OnlyProtectedFieldsGiveEveryKeyToTheHookWithFieldZero) {
  zyn::test::in_child([] {
    g_go_on = 1;
    int16_t field = 1;
    ASSERT_EQ(run("PROT", {"text"}, "<U><TAB><D><STAB>x<F3>", &field), 0);
    ASSERT_EQ(g_calls.size(), 2u);
    EXPECT_EQ(g_calls[0].key, 'x');
    EXPECT_EQ(g_calls[0].field, 0);
    EXPECT_EQ(g_calls[0].values[0], "text");
    EXPECT_EQ(g_calls[1].key, 317);
    EXPECT_EQ(field, 0);
  });
}

TEST_F(MaskInput, WithoutAHookTheFirstKeyEndsTheInput) {
  zyn::test::in_child([] {
    int16_t status = 0;
    int16_t count = 0;
    ASSERT_EQ(lpbmop(&status, "TEST", &count), 0);
    LPBVS* vs = nullptr;
    ASSERT_EQ(lpbnvs(&status, &vs, count), 0);
    g_keys = {'a', '\r'};
    lpbkey_set_source(test_keyboard);
    int16_t field = 1;
    EXPECT_EQ(lpbmtb(&status, &field, vs), 0);
    EXPECT_EQ(values_of(vs)[0], "a");
    EXPECT_EQ(lpbdvs(&status, &vs), 0);
  });
}

TEST_F(MaskInput, Failures) {
  zyn::test::in_child([] {
    int16_t status = 0;
    int16_t field = 1;
    LPBVS* vs = nullptr;
    ASSERT_EQ(lpbnvs(&status, &vs, 3), 0);
    // No open mask: 4, also in the status word.
    EXPECT_EQ(lpbmtb(&status, &field, vs), 4);
    EXPECT_EQ(status, 4);
    status = 0;
    int16_t count = 0;
    ASSERT_EQ(lpbmop(&status, "TEST", &count), 0);
    ASSERT_EQ(count, 4);
    // A stream of another count and no stream: 99; the caller's status stays.
    EXPECT_EQ(lpbmtb(&status, &field, vs), 99);
    EXPECT_EQ(lpbmdi(&status, &field, nullptr), 99);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(lpbdvs(&status, &vs), 0);
    // The line editor gives 0 at once for a field without room.
    char text[2] = "";
    EXPECT_EQ(lpbmed(text, 0, 0, 0), 0);
    // Standard output closed: 10, status unchanged.
    ASSERT_EQ(lpbnvs(&status, &vs, count), 0);
    ASSERT_EQ(::close(STDOUT_FILENO), 0);
    EXPECT_EQ(lpbmdi(&status, &field, vs), 10);
    EXPECT_EQ(status, 0);
  });
}

}  // namespace
