// Tests of the text helpers: logical lines, growing buffers, the pool,
// lp_fprintf with its redirect file, and the user name.
#include "core/base/lpstr.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/files.h"

namespace {

// A stream over the given text (an in-memory file).
struct Stream {
  explicit Stream(const std::string &text) {
    // The temporary file is removed when it is closed, so the destructor's fclose is the whole
    // clean-up. The rewind sets the position to the start; C also requires such a step between
    // writing to a stream and reading from it.
    fp = std::tmpfile();
    EXPECT_NE(nullptr, fp);
    std::fwrite(text.data(), 1, text.size(), fp);
    std::rewind(fp);
  }
  ~Stream() { std::fclose(fp); }
  FILE *fp;
};

// A null buffer with size 0 makes the reader return a line it has allocated. The text is therefore
// copied into the vector before the line is freed, and a null result ends the loop.
std::vector<std::string> all_lines(const std::string &text) {
  Stream s(text);
  std::vector<std::string> out;
  while (char *line = lp_read_logical_line(nullptr, 0, s.fp)) {
    out.push_back(line);
    std::free(line);
  }
  return out;
}

struct LogicalCase {
  const char *name;
  std::string text;
  std::vector<std::string> lines;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// LogicalCase. Failures then show the case name, not the members.
void PrintTo(const LogicalCase &c, std::ostream *os) { *os << c.name; }

class LogicalLines : public ::testing::TestWithParam<LogicalCase> {};

TEST_P(LogicalLines, Reads) { EXPECT_EQ(GetParam().lines, all_lines(GetParam().text)); }

// Example: "  A+", "\tB +", " C" gives "  A B C". The plus and the blanks around each join go, one
// blank takes their place, and only the first piece keeps its indentation. A line that still ends
// in a plus at the end of the file yields nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, LogicalLines,
    ::testing::Values(
        LogicalCase{"plain", "A\nB\n", {"A", "B"}},
        LogicalCase{"comments", "* comment\nA\n*B +\nC\n", {"A", "C"}},
        LogicalCase{"crlf_and_trailing_blanks", "A = 'x' \t\r\nB\r\n", {"A = 'x'", "B"}},
        LogicalCase{"empty_lines_skipped", "\n\n   \nA\n\t\n", {"A"}},
        LogicalCase{"continuation_joins_with_one_blank", "A +\n   B\n", {"A B"}},
        LogicalCase{"leading_blanks_of_first_piece_kept", "  A+\n\tB +\n C\nD\n", {"  A B C", "D"}},
        LogicalCase{"empty_line_ends_continuation", "A +\n\nB\n", {"A", "B"}},
        LogicalCase{"comment_inside_continuation", "A +\n* note\nB\n", {"A B"}},
        LogicalCase{"only_plus_skipped", "+\nA +\n  +\nB\n", {"A B"}},
        LogicalCase{"continued_last_line_lost", "A\nB +\n", {"A"}},
        LogicalCase{"no_final_newline", "A\nB", {"A", "B"}},
        LogicalCase{"long_line_read_in_pieces", std::string(1500, 'x') + "\nB\n",
                    {std::string(1500, 'x'), "B"}},
        LogicalCase{"long_continued_lines", std::string(600, 'a') + " +\n" + std::string(600, 'b') + "\n",
                    {std::string(600, 'a') + " " + std::string(600, 'b')}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(LogicalLine, CopyIntoBufferIsCut) {
  Stream s("ABCDEFGHIJ\nK\n");
  char buf[5];
  // Five bytes hold four characters and the terminator. The rest of the long line is dropped, not
  // kept for the next call, which is why "K" follows "ABCD".
  ASSERT_EQ(buf, lp_read_logical_line(buf, sizeof buf, s.fp));
  EXPECT_STREQ("ABCD", buf);
  ASSERT_EQ(buf, lp_read_logical_line(buf, sizeof buf, s.fp));
  EXPECT_STREQ("K", buf);
  EXPECT_EQ(nullptr, lp_read_logical_line(buf, sizeof buf, s.fp));
  EXPECT_EQ(nullptr, lp_read_logical_line(buf, 0, s.fp));
  EXPECT_EQ(nullptr, lp_read_logical_line(buf, sizeof buf, nullptr));
}

TEST(StrcatGrow, AllocatesAndGrows) {
  char *buf = nullptr;
  size_t cap = 0;
  // A null pointer ends the list of texts. The cast gives it the type char *, the same as the
  // texts before it in the variable argument list.
  ASSERT_EQ(0, lp_strcat_grow(&buf, &cap, "ab", "cd", static_cast<char *>(nullptr)));
  EXPECT_STREQ("abcd", buf);
  EXPECT_EQ(10u, cap);  // twice the needed 5
  ASSERT_EQ(0, lp_strcat_grow(&buf, &cap, "ef", static_cast<char *>(nullptr)));
  EXPECT_EQ(10u, cap);  // still fits
  ASSERT_EQ(0, lp_strcat_grow(&buf, &cap, "0123456789", static_cast<char *>(nullptr)));
  EXPECT_STREQ("abcdef0123456789", buf);
  // The joined text has 16 characters, so 17 bytes are needed and doubled to 34.
  EXPECT_EQ(34u, cap);
  // The buffer itself as a text.
  ASSERT_EQ(0, lp_strcat_grow(&buf, &cap, buf, static_cast<char *>(nullptr)));
  // The doubled text needs 33 bytes and fits the 34 there are, so source and target share one
  // memory block. Copying until a terminator is met would not end, because the first byte copied
  // overwrites it.
  EXPECT_STREQ("abcdef0123456789abcdef0123456789", buf);
  std::free(buf);
  // The pointer must be null again before the next call, which would otherwise append to freed
  // memory. With no capacity variable given, the texts still add up over two calls.
  buf = nullptr;
  ASSERT_EQ(0, lp_strcat_grow(&buf, nullptr, "x", "y", static_cast<char *>(nullptr)));
  ASSERT_EQ(0, lp_strcat_grow(&buf, nullptr, "z", static_cast<char *>(nullptr)));
  EXPECT_STREQ("xyz", buf);
  std::free(buf);
}

TEST(Lpccmd, BuildsCommandWithArguments) {
  char a1[] = "one", a2[] = "'two'";
  char *args[] = {a1, a2, nullptr};
  char **cursor = args;
  char *buf = nullptr;
  size_t cap = 0;
  ASSERT_EQ(0, lpccmd("CMD", &cursor, &buf, &cap));
  EXPECT_STREQ("CMD one 'two'", buf);
  // The command has 13 characters, 14 bytes with the terminator, doubled to 28. The cursor is left
  // on the null that ends the list, so the caller sees how many arguments were taken.
  EXPECT_EQ(28u, cap);
  EXPECT_EQ(&args[2], cursor);
  // Reused with its capacity, grown when too small.
  char *first = buf;
  char **none = nullptr;
  // A cursor holding null and, further down, no cursor at all both mean a command without
  // arguments. Unlike lp_strcat_grow, each call writes from the start of the buffer.
  ASSERT_EQ(0, lpccmd("SHORT", &none, &buf, &cap));
  EXPECT_EQ(first, buf);
  EXPECT_STREQ("SHORT", buf);
  std::string longer(40, 'L');
  ASSERT_EQ(0, lpccmd(longer.c_str(), nullptr, &buf, &cap));
  EXPECT_EQ(longer, buf);
  // 40 characters and the terminator make 41 bytes, doubled to 82.
  EXPECT_EQ(82u, cap);
  std::free(buf);
  EXPECT_EQ(99, lpccmd(nullptr, nullptr, &buf, &cap));
}

TEST(Pool, AllocatesResetsAndAppendsBlocks) {
  LPPOOL *pool = nullptr;
  auto *a = static_cast<char *>(lppool_alloc(10, &pool, 100));
  auto *b = static_cast<char *>(lppool_alloc(10, &pool, 100));
  ASSERT_NE(nullptr, a);
  ASSERT_NE(nullptr, b);
  EXPECT_NE(a, b);
  // A request of 10 bytes must use up a larger, rounded piece; otherwise the second piece would
  // start at an address unfit for some types.
  EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(b) % alignof(std::max_align_t));
  std::memset(a, 'a', 10);
  std::memset(b, 'b', 10);
  EXPECT_EQ('a', a[9]);
  // Too big for the first block: a second block of that size.
  auto *big = static_cast<char *>(lppool_alloc(500, &pool, 100));
  ASSERT_NE(nullptr, big);
  ASSERT_NE(nullptr, pool->p_next);
  EXPECT_GE(pool->p_next->l_capacity, 500);
  std::memset(big, 'x', 500);
  // Reset: the same first piece again, nothing freed.
  LPPOOL *second = pool->p_next;
  lppool_reset(pool);
  EXPECT_EQ(a, lppool_alloc(10, &pool, 100));
  EXPECT_EQ(second, pool->p_next);
  // A negative size is refused with null. The call comes before the free, which takes the address
  // of the pool pointer so that it can set it to null.
  EXPECT_EQ(nullptr, lppool_alloc(-1, &pool, 100));
  lppool_free(&pool);
  EXPECT_EQ(nullptr, pool);
}

// A piece comes from the first block with room, also when many blocks lie
// between it and the end of the chain.
TEST(Pool, PieceComesFromTheFirstBlockWithRoom) {
  LPPOOL *pool = nullptr;
  std::vector<char *> firsts;
  // After one piece of 96 a block of 112 has 16 bytes left, too few for the next 96, so each turn
  // appends a block.
  for (int i = 0; i < 300; ++i) firsts.push_back(static_cast<char *>(lppool_alloc(96, &pool, 112)));
  // 300 blocks of 112 bytes, each holding one piece of 96 with 16 free.
  long blocks = 0;
  for (LPPOOL *b = pool; b != nullptr; b = b->p_next) {
    ++blocks;
    EXPECT_EQ(16, b->l_free);
  }
  EXPECT_EQ(300, blocks);
  // A piece of 16 fits into each block in chain order; the next one needs a new block.
  LPPOOL *b = pool;
  for (int i = 0; i < 300; ++i, b = b->p_next) {
    char *p = static_cast<char *>(lppool_alloc(16, &pool, 112));
    EXPECT_EQ(firsts[static_cast<size_t>(i)] + 96, p) << i;
    EXPECT_EQ(0, b->l_free);
  }
  // The walk ended exactly at the end of the chain: 300 small pieces filled 300 blocks without
  // adding one.
  EXPECT_EQ(nullptr, b);
  char *fresh = static_cast<char *>(lppool_alloc(16, &pool, 112));
  LPPOOL *last = pool;
  while (last->p_next != nullptr) last = last->p_next;
  EXPECT_EQ(96, last->l_free);
  EXPECT_EQ(fresh + 16, last->p_free);
  // After a reset the pieces come from the first block again.
  lppool_reset(pool);
  // 112 bytes use up the whole first block, so the following 100 must come from the start of the
  // second.
  EXPECT_EQ(firsts[0], lppool_alloc(112, &pool, 112));
  EXPECT_EQ(firsts[1], lppool_alloc(100, &pool, 112));
  lppool_free(&pool);
  EXPECT_EQ(nullptr, pool);
}

TEST(Fprintf, PrintsPercentTextsUnchangedAndLongTexts) {
  Stream s("");
  std::string long_text(10000, 'z');
  // The percent sign is in the argument, not in the format, and must come out once and unchanged.
  // Success is 0, not the number of characters as with fprintf.
  ASSERT_EQ(0, lp_fprintf(s.fp, "%s", "100% sure"));
  ASSERT_EQ(0, lp_fprintf(s.fp, "[%s]", long_text.c_str()));
  ASSERT_EQ(0, lp_fprintf(s.fp, "%s", ""));
  EXPECT_EQ("100% sure[" + long_text + "]", zyn::test::stream_text(s.fp));
  EXPECT_EQ(99, lp_fprintf(nullptr, "x"));
}

TEST(Fprintf, LineErrorFormat) {
  Stream s("");
  ASSERT_EQ(0, lp_line_error(s.fp, "st.def", "bad", 7));
  std::rewind(s.fp);
  char buf[100] = {};
  ASSERT_NE(nullptr, std::fgets(buf, sizeof buf, s.fp));
  EXPECT_STREQ("'st.def' line    7: bad                 \n", buf);
}

// Last in this file: the redirect stays set for the rest of the process.
TEST(Fprintf, RedirectTakesStandardOutput) {
  // Standard output and standard error both go to this one stream, so their texts stand there in
  // the order of the calls.
  FILE *r = lp_redirect_tmpfile();
  ASSERT_NE(nullptr, r);
  ::testing::internal::CaptureStdout();
  ASSERT_EQ(0, lp_fprintf(stdout, "to the %s", "redirect"));
  ASSERT_EQ(0, lp_fprintf(stderr, " and more"));
  EXPECT_EQ("", ::testing::internal::GetCapturedStdout());
  std::rewind(r);
  char buf[100] = {};
  ASSERT_NE(nullptr, std::fgets(buf, sizeof buf, r));
  EXPECT_STREQ("to the redirect and more", buf);
  // Other streams are not redirected.
  Stream s("");
  ASSERT_EQ(0, lp_fprintf(s.fp, "own"));
  std::rewind(s.fp);
  ASSERT_NE(nullptr, std::fgets(buf, sizeof buf, s.fp));
  EXPECT_STREQ("own", buf);
}

TEST(User, NameOfTheProcessInLowerCase) {
  char *name = nullptr;
  ASSERT_EQ(0, lp_nt_user(&name));
  ASSERT_NE(nullptr, name);
  std::string want = "NT-USER";
  if (struct passwd *pw = getpwuid(geteuid()); pw != nullptr && pw->pw_name[0] != '\0') {
    // The expected name is cut to 20 characters before it is lowered. The fallback "NT-USER" stays
    // in capitals, since it is used only when the user id has no name.
    want = std::string(pw->pw_name).substr(0, 20);
    for (char &c : want) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  EXPECT_EQ(want, name);
  EXPECT_LE(std::strlen(name), 20u);
  char *given = nullptr;
  // A given name is taken with its case unchanged; only a null one is replaced by the user of the
  // process.
  ASSERT_EQ(0, lp_user_or_nt(&given, "Alice"));
  EXPECT_STREQ("Alice", given);
  ASSERT_EQ(0, lp_user_or_nt(&given, nullptr));
  EXPECT_EQ(want, given);
}

TEST(RecordCode, BinaryZeros) {
  // The comparison is exact: the next higher code fails, and so does 0 in spite of the function's
  // name.
  EXPECT_TRUE(lpio_is_binary_zeros(82145280));
  EXPECT_FALSE(lpio_is_binary_zeros(82145281));
  EXPECT_FALSE(lpio_is_binary_zeros(0));
}

}  // namespace
