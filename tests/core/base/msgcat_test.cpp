// Message catalogue: a catalogue fixture with every construct of the file
// grammar, the reader's error codes, the argument types and their limits,
// the LOGFORMAT headers and the log context, the result modes, listing and
// unloading, LT rows with and without holding, the system messages, and the
// catalogue files shipped in data/msg.  Each check runs in a child process,
// since catalogues, the environment and the context are process-wide.
#include "core/base/msgcat.h"
#include "core/db/catalog.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/capture.h"
#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/installation.h"


namespace {

using namespace zyn::test;

// lpmsg with the arguments in place.
int msg(short mode, void* result, const char* lang, const char* group, const char* name, short nargs, ...) {
  // lpmsg takes the address of the list, so the list must stay open until the call has returned.
  // It reads each argument by the type the catalogue declares, which means callers must pass
  // exactly those types.
  va_list ap;
  va_start(ap, nargs);
  const int rc = lpmsg(mode, result, lang, group, name, nargs, &ap);
  va_end(ap);
  return rc;
}

struct Formatted {
  int rc;
  std::string cls;
  std::string text;
  int length;
  int capacity;
};

// Formats group/name in mode 0 with the further arguments (then a 0).
template <typename... Args>
Formatted fmt(const char* group, const char* name, short nargs, Args... args) {
  LPMSGTEXT* rec = reinterpret_cast<LPMSGTEXT*>(0x1);  // set to null by lpmsg
  // The extra 0 fills the slot behind the last argument. lpmsg looks at that slot to notice a
  // wrong count, so leaving it out would make calls with the right count fail.
  const int rc = msg(LPMSG_ALLOC, &rec, "E", group, name, nargs, args..., 0);
  Formatted f{rc, "", "", -1, -1};
  if (rc == 0) {
    EXPECT_NE(rec, nullptr);
    f.cls = rec->msgclass;
    // The text is taken by its stored length, so a wrong length shows up in the comparison. In
    // this mode the record belongs to the caller, and one free releases it together with its text.
    f.text.assign(rec->text, static_cast<size_t>(rec->length));
    f.length = rec->length;
    f.capacity = rec->capacity;
    std::free(rec);
  } else {
    EXPECT_EQ(rec, nullptr);
  }
  return f;
}

template <typename... Args>
std::string text(const char* group, const char* name, short nargs, Args... args) {
  // A failed call is reported with the message's name but does not stop the test; the returned
  // text is then empty, so the caller's own comparison usually fails too.
  Formatted f = fmt(group, name, nargs, args...);
  EXPECT_EQ(f.rc, 0) << group << "/" << name;
  return f.text;
}

// The fixture catalogue: every construct of the grammar once.
const char* const kCatalogue =
    "Catalogue of the test group.  Text outside messages is a comment, even\n"
    "with \\VAR( or a lone ~ , ) in it.\n"
    "\\MSG(PLAIN,I,)\n"
    "Plain text.\n"
    "\\MSG(NOHEAD-,W,)\n"
    "No header.\n"
    "\\MSG(PLUS+,e,)\n"
    "With header.\n"
    "\\MSG(NOCLASS,,)\n"
    "No class.\n"
    "\\MSG(CMD_EXECUTED-,I,)\n"
    "Command executed.\n"
    "\\MSG( types , Info , c:c, d:double, f:F, i:int, j:J, l:long, p:P, s:string, x:X )   \n"
    "C=\\VAR(C) D=\\VAR(D) F=\\VAR(F) I=\\VAR(I) J=\\VAR(J) L=\\VAR(L) P=\\VAR(P) S=\\VAR(S) X=\\VAR(X)\n"
    "\\MSG(SIZED-,I,NAME:S-30 CHARS,N:L)\n"
    "\\VAR(NAME)/\\VAR(N)\n"
    "\\MSG(SW-,I,N:S)\n"
    "\\SWITCH(\\VAR(N),zero,one,many)\n"
    "\\MSG(NESTED-,I,A:L B:L)\n"
    "\\SWITCH(\\VAR(A),a0\\SWITCH(\\VAR(B),b0,b1),a1)\n"
    "\\MSG(EMPTYCASE-,I,N:L)\n"
    "[\\SWITCH(\\VAR(N),,one,)]\n"
    "\\MSG(LINES-,I,)\n"
    "first line\n"
    "second ~   \n"
    "continued\n"
    "\\MSG(ESCAPES-,I,)\n"
    "a\\,b\\)c, d) e~f \\\\ g\n"
    "\\MSG(COMMENT-,I,)\n"
    "before \\C(a comment, with \\) inside)   after\n"
    "\\C(a comment line)\n"
    "end\n"
    "\\MSG(INCLUDES-,I,)\n"
    "x\\INCL(UTILS,OTHER)y\\SYS(TITLE)z\n"
    "\\MSG(PERCENT-,I,S:S)\n"
    "100% \\VAR(S)\n"
    "\\MSG(LONG-,I,S:S)\n"
    "<\\VAR(S)>\n"
    "\\MSG(LAST-,I,)\n"
    "last line without its line end~\n";

class Catalogue : public zyn::test::EnvTest {
 protected:
  // The catalogue's file name is "rm", the language letter, the group and ".msg", looked up in the
  // directory that SYSTEM names. Group TEST in language E is thus rmETEST.msg.
  void SetUp() override {
    EnvTest::SetUp();
    settings("");
    write_file(tmp_.file("rmETEST.msg"), kCatalogue);
  }
  // Writes the environment file as a whole, so a later call replaces the settings of an earlier
  // one. Tests call it before in_child, so that the child finds the settings in place from its
  // first message on.
  void settings(const std::string& extra) {
    write_env("SYSTEM = '" + tmp_.path() + "'\nTRACEDIR = '" + tmp_.path() + "'\nLANGUAGE = E\n" + extra);
  }
};

TEST_F(Catalogue, EveryConstruct) {
  in_child([&] {
    Formatted plain = fmt("TEST", "PLAIN", 0);
    EXPECT_EQ(plain.rc, 0);
    EXPECT_EQ(plain.cls, "I");
    // Without LOGFORMAT the header is the message name in 16 places.
    EXPECT_EQ(plain.text, "<PLAIN           >Plain text.");
    EXPECT_EQ(plain.capacity, plain.length);  // mode 0: exactly the text
    // The minus after the name in the catalogue switches the header off and is not part of the
    // name; a plus, as in PLUS+, leaves it on.
    EXPECT_EQ(text("TEST", "NOHEAD", 0), "No header.");
    Formatted plus = fmt("TEST", "PLUS", 0);
    EXPECT_EQ(plus.cls, "E");  // the class word's first letter, upper-cased
    EXPECT_EQ(plus.text, "<PLUS            >With header.");
    EXPECT_EQ(fmt("TEST", "NOCLASS", 0).cls, " ");
    EXPECT_EQ(text("TEST", "SIZED", 2, "abc", 42), "abc/42");
    EXPECT_EQ(text("TEST", "SIZED", 0), "?NAME?/?N?");  // nargs 0: names between question marks
    // The first number picks the outer case. With A=0 the text "a0" is followed by the inner
    // switch on B, giving "a0b1"; with A=1 only "a1" comes out, whatever B is.
    EXPECT_EQ(text("TEST", "NESTED", 2, 0, 1), "a0b1");
    EXPECT_EQ(text("TEST", "NESTED", 2, 0, 0), "a0b0");
    EXPECT_EQ(text("TEST", "NESTED", 2, 1, 0), "a1");
    EXPECT_EQ(text("TEST", "EMPTYCASE", 1, 0), "[]");
    EXPECT_EQ(text("TEST", "EMPTYCASE", 1, 1), "[one]");
    // The three cases are empty, "one" and empty. A number past the last case takes the last one,
    // so 9 gives the empty text just as 2 would.
    EXPECT_EQ(text("TEST", "EMPTYCASE", 1, 9), "[]");
    // A tilde at the end of a line, with blanks behind it or not, joins the next line. The blank
    // before the tilde stays and separates the two words.
    EXPECT_EQ(text("TEST", "LINES", 0), "first line\nsecond continued");
    // Backslashes give a plain comma, parenthesis or backslash. Outside a switch the bare comma
    // and parenthesis are plain text as well, and so is a tilde in the middle of a line.
    EXPECT_EQ(text("TEST", "ESCAPES", 0), "a,b)c, d) e~f \\ g");
    // A comment takes the blanks on both its sides with it, hence "beforeafter". One that fills a
    // line leaves no empty line behind.
    EXPECT_EQ(text("TEST", "COMMENT", 0), "beforeafter\nend");
    // INCL and SYS are not expanded: each leaves the same marker in the text, and the message is
    // still delivered with result 0.
    EXPECT_EQ(text("TEST", "INCLUDES", 0), "x??INCL??y??INCL??z");
    // Neither the catalogue's text nor an argument is a format.
    EXPECT_EQ(text("TEST", "PERCENT", 1, "%s%n%d"), "100% %s%n%d");
    EXPECT_EQ(text("TEST", "LAST", 0), "last line without its line end");
    // Names are upper-cased: language, group and message in any case.
    LPMSGTEXT* rec = nullptr;
    // Only the first letter of the language counts here: "english" leads to the same file as "E".
    EXPECT_EQ(msg(LPMSG_ALLOC, &rec, "english", "test", "plain", 0), 0);
    ASSERT_NE(rec, nullptr);
    EXPECT_STREQ(rec->text, "<PLAIN           >Plain text.");
    std::free(rec);
  });
}

TEST_F(Catalogue, SwitchSelectsByNumber) {
  in_child([&] {
    // The number arrives as text and must be a whole number from 0 up. Past the last of the three
    // cases the last one is used, so 2 and 7 both give "many"; a sign, letters, trailing
    // characters or nothing at all give the marker.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"0", "zero"}, {"1", "one"}, {"2", "many"}, {"7", "many"}, {"-1", "??INV.CASE??"},
        {"abc", "??INV.CASE??"}, {"", "??INV.CASE??"}, {"3x", "??INV.CASE??"}};
    for (const auto& [n, want] : cases) EXPECT_EQ(text("TEST", "SW", 1, n), want) << "N=" << n;
  });
}

TEST_F(Catalogue, ArgumentTypes) {
  in_child([&] {
    // Each argument needs the C type its letter stands for: int64_t for J, int32_t for L, an
    // unsigned for X. A wrong width would shift the reading of those after it. The smallest int is
    // written as a subtraction because 2147483648 is no int literal.
    EXPECT_EQ(text("TEST", "TYPES", 9, 'x', 1.5, 2.25f, -12, int64_t{1234567890}, int32_t{-2147483647 - 1},
                   reinterpret_cast<void*>(0x1234), "str", 255u),
              "<TYPES           >C=x D=1.5 F=2.25 I=-12 J=1234567890 L=-2147483648 P=0x1234 S=str X=0x000000ff");
    // I is 16-bit: the value is taken as such.
    EXPECT_NE(text("TEST", "TYPES", 9, 'x', 0.0, 0.0, 65535, int64_t{0}, 0, nullptr, "", 0u).find("I=-1 "),
              std::string::npos);
    // A printed argument longer than its type allows is refused.
    EXPECT_EQ(fmt("TEST", "TYPES", 9, 'x', 0.0, 0.0, 0, int64_t{123456789012}, 0, nullptr, "", 0u).rc, LPMSG_RC_SEVERE);
    // A null text is printed as "(null)" and is not an error.
    const std::string null_text = text("TEST", "PERCENT", 1, static_cast<const char*>(nullptr));
    EXPECT_EQ(null_text, "100% (null)");
  });
}

// In a log line (LPMSG_LOG_LINE) a text from outside (a partner's file name
// or ODETTE id) cannot end the line or forge another: its control
// characters are escaped, and every other byte, non-ASCII included, stays
// as it is.  Other messages keep their texts as given (a tool's message may
// span lines).
template <typename... Args>
std::string log_line(const char* name, short nargs, Args... args) {
  LPMSGTEXT* rec = nullptr;
  // The flag is added to the mode bits, so the record is allocated and owned as without it. The
  // test for null below keeps a failed call from being read.
  const int rc = msg(LPMSG_ALLOC | LPMSG_LOG_LINE, &rec, "E", "TEST", name, nargs, args..., 0);
  EXPECT_EQ(rc, 0) << name;
  const std::string text = rec != nullptr ? std::string(rec->text, static_cast<size_t>(rec->length)) : "";
  std::free(rec);
  return text;
}

TEST_F(Catalogue, InALogLineTextArgumentsShowTheirControlCharactersEscaped) {
  in_child([&] {
    EXPECT_EQ(log_line("PERCENT", 1, "A\nFAKE LOG"), "100% A\\nFAKE LOG");
    EXPECT_EQ(log_line("PERCENT", 1, "O0013\r\nE: 2026/01/01 00:00:00 forged"),
              "100% O0013\\r\\nE: 2026/01/01 00:00:00 forged");
    // Line feed, return and tab get their letter escapes, other control characters "\x" and two
    // hex digits. The literal is split after \x01 because the following "c" would otherwise be
    // read as a further hex digit.
    EXPECT_EQ(log_line("PERCENT", 1, "a\tb\x01" "c\x1b[2Jd\x7f"), "100% a\\tb\\x01c\\x1b[2Jd\\x7f");
    // The backslash and the quotes are left alone, too. Since a backslash is not doubled, an
    // escaped text cannot be turned back into the original without doubt.
    EXPECT_EQ(log_line("PERCENT", 1, "Gr\xc3\xbc\xc3\x9f" "e C:\\dir ~ \"q\""), "100% Gr\xc3\xbc\xc3\x9f" "e C:\\dir ~ \"q\"");
    EXPECT_NE(log_line("TYPES", 9, '\n', 0.0, 0.0, 0, int64_t{0}, 0, nullptr, "", 0u).find("C=\\n D="),
              std::string::npos)
        << "a character argument too";
    EXPECT_EQ(log_line("LINES", 0), "first line\nsecond continued") << "the catalogue's own text stays";
    EXPECT_EQ(text("TEST", "PERCENT", 1, "two\nlines"), "100% two\nlines") << "not a log line";
    LPMSGTEXT* rec = nullptr;
    // The log line flag goes with formatting a message; together with listing it is refused as an
    // invalid mode.
    EXPECT_EQ(msg(LPMSG_LIST | LPMSG_LOG_LINE, &rec, "E", "TEST", "PERCENT", 0), LPMSG_RC_MODE);
  });
}

TEST_F(Catalogue, ArgumentCountMustMatch) {
  in_child([&] {
    // SIZED declares two arguments. One too few and one too many are both refused before a text is
    // made, unlike a count of 0, which prints the argument names.
    EXPECT_EQ(fmt("TEST", "SIZED", 1, "abc").rc, LPMSG_RC_ARGS);
    EXPECT_EQ(fmt("TEST", "SIZED", 3, "abc", 1, 2).rc, LPMSG_RC_ARGS);
    // The slot after the last argument must hold 0.
    LPMSGTEXT* rec = nullptr;
    // The count of 2 is right, but the slot behind the two arguments holds 7. This catches a
    // caller who passes more than it counts.
    EXPECT_EQ(msg(LPMSG_ALLOC, &rec, "E", "TEST", "SIZED", 2, "abc", 1, 7), LPMSG_RC_ARGS);
    EXPECT_EQ(rec, nullptr);
    // A count of 2 without an argument list is refused with the same code.
    EXPECT_EQ(lpmsg(LPMSG_ALLOC, &rec, "E", "TEST", "SIZED", 2, nullptr), LPMSG_RC_ARGS);
  });
}

TEST_F(Catalogue, ResultModes) {
  in_child([&] {
    // Mode 1 into a record of capacity 10 with a 25-character text.
    alignas(LPMSGTEXT) unsigned char storage[sizeof(LPMSGTEXT) + 11];
    auto* rec = reinterpret_cast<LPMSGTEXT*>(storage);
    // The storage has room for 10 characters and a terminator behind the record. Filling it with
    // 'z' beforehand makes a missing terminator visible in the comparisons below.
    std::memset(storage, 'z', sizeof storage);
    rec->capacity = 10;
    const std::string abc = "abcdefghijklmnopqrstuvw";  // 23 characters between < and >
    // The capacity is what the caller sets before the call. The text needs 25 characters: the
    // first 10 are stored, while the length still tells the full 25, so a caller can learn the
    // size it would have needed.
    EXPECT_EQ(msg(LPMSG_FILL, rec, "E", "TEST", "LONG", 1, abc.c_str(), 0), LPMSG_RC_CUT);
    EXPECT_EQ(rec->length, 25);
    EXPECT_EQ(std::string(rec->text), "<abcdefghi");
    EXPECT_STREQ(rec->msgclass, "I");
    rec->capacity = 10;
    // This text is exactly 10 characters long. It fills the capacity and counts as complete, not
    // as cut.
    EXPECT_EQ(msg(LPMSG_FILL, rec, "E", "TEST", "NOHEAD", 0), 0);
    EXPECT_STREQ(rec->text, "No header.");
    EXPECT_EQ(rec->length, 10);

    // The working record grows past 2000 characters; 32767 is the most.
    const std::string big(5000, 'b');
    Formatted f = fmt("TEST", "LONG", 1, big.c_str());
    EXPECT_EQ(f.rc, 0);
    EXPECT_EQ(f.length, 5002);
    EXPECT_EQ(f.text, "<" + big + ">");
    const std::string huge(40000, 'h');
    EXPECT_EQ(fmt("TEST", "LONG", 1, huge.c_str()).rc, LPMSG_RC_SEVERE);
    // A refused text must leave the working record fit for use, so an ordinary message is
    // formatted right after it.
    EXPECT_EQ(text("TEST", "NOHEAD", 0), "No header.");

    EXPECT_EQ(msg(42, &rec, "E", "TEST", "PLAIN", 0), LPMSG_RC_MODE);
    EXPECT_EQ(msg(LPMSG_ALLOC, nullptr, "E", "TEST", "PLAIN", 0), LPMSG_RC_FAIL);
    EXPECT_EQ(fmt("TEST", "MISSING", 0).rc, LPMSG_RC_NOT_FOUND);
  });
}

TEST_F(Catalogue, MissingCatalogueIsTriedAgainLater) {
  in_child([&] {
    // A file that could not be opened is not remembered as a failure: the same process finds the
    // group once the file exists. A file with a syntax error is treated differently and is not
    // read a second time.
    EXPECT_EQ(fmt("LATER", "HELLO", 0).rc, LPMSG_RC_OPEN);
    write_file(tmp_.file("rmELATER.msg"), "\\MSG(HELLO-,I,)\nhello~\n");
    EXPECT_EQ(text("LATER", "HELLO", 0), "hello");
  });
}

TEST_F(Catalogue, LanguageWithoutItsFileFallsBackToLanguageSetting) {
  in_child([&] {
    LPMSGTEXT* rec = nullptr;
    // There is no rmDTEST.msg, and a blank or empty language names no file either. All three end
    // at the LANGUAGE setting, which is E.
    for (const char* lang : {"D", " ", ""}) {
      ASSERT_EQ(msg(LPMSG_ALLOC, &rec, lang, "TEST", "NOHEAD", 0), 0) << "'" << lang << "'";
      EXPECT_STREQ(rec->text, "No header.");
      std::free(rec);
    }
  });
}

TEST_F(Catalogue, LastLineEndBelongsToTheLastMessage) {
  // No tilde ends the file here. The line end behind "b" has no further header after it that would
  // swallow it, so it stays in the text.
  write_file(tmp_.file("rmETRAIL.msg"), "\\MSG(A-,I,)\na  \n\\MSG(B-,I,)\nb\n");
  in_child([&] {
    EXPECT_EQ(text("TRAIL", "A", 0), "a");  // blanks and line end before \MSG( are dropped
    EXPECT_EQ(text("TRAIL", "B", 0), "b\n");
  });
}

struct BadCatalogue {
  const char* name;
  const char* text;
  int code;
  const char* output;  // expected on standard output
  const char* failed;  // the message that was being read
};

// The fixture is Catalogue, so the parameter comes in through WithParamInterface; TestWithParam
// would bring a second test base class.
class CatalogueErrors : public Catalogue, public ::testing::WithParamInterface<BadCatalogue> {};

TEST_P(CatalogueErrors, LoadStopsWithTheCode) {
  const BadCatalogue& c = GetParam();
  // A good message goes before each faulty one. Asking for it shows that the load reports its
  // error even when the wanted message was read without trouble.
  write_file(tmp_.file("rmEBAD.msg"), std::string("\\MSG(GOOD-,I,)\ngood\n") + c.text);
  in_child([&] {
    CaptureFd out(1);
    const int rc = fmt("BAD", "GOOD", 0).rc;
    const std::string printed = out.text();
    EXPECT_EQ(rc, c.code);
    EXPECT_NE(printed.find(c.output), std::string::npos) << printed;
    EXPECT_NE(printed.find(std::string("Current MSG is '") + c.failed + "'\n"), std::string::npos) << printed;
    // The group stays with what was read before the error; no second read.
    EXPECT_EQ(text("BAD", "GOOD", 0), "good");
    // After a duplicate, the first message of that name is still there and answers with 0. In the
    // other cases the message being read when the load stopped was not added, so it is not found.
    EXPECT_EQ(fmt("BAD", c.failed, 0).rc, c.code == LPMSG_RC_SEVERE ? 0 : LPMSG_RC_NOT_FOUND);
  });
}

// An undeclared variable and an unknown type letter have codes of their own; mistakes in the form
// share the syntax code. The header needs both commas even without arguments, a type must be a
// letter, and the text has to start on the line after the header.
INSTANTIATE_TEST_SUITE_P(
    Cases, CatalogueErrors,
    ::testing::Values(
        BadCatalogue{"DuplicateMessage", "\\MSG(DUP-,I,)\none\n\\MSG(DUP-,I,)\ntwo\n", LPMSG_RC_SEVERE,
                     "CHECK_P LPMSG_RC_SEVERE", "DUP"},
        BadCatalogue{"UndeclaredVariable", "\\MSG(UNDECL-,I,X:S)\n\\VAR(Y)\n", LPMSG_RC_UNDECLARED, "", "UNDECL"},
        BadCatalogue{"BadTypeLetter", "\\MSG(BADTYPE-,I,X:Q)\ntext\n", LPMSG_RC_INV_TYPE,
                     "CHECK_P LPMSG_RC_INV_TYPE", "BADTYPE"},
        BadCatalogue{"MissingComma", "\\MSG(NOCOMMA-,I)\ntext\n", LPMSG_RC_SYNTAX, "lpmsg error: syntax error",
                     "NOCOMMA"},
        BadCatalogue{"TypeIsANumber", "\\MSG(NUMTYPE-,I,X:5)\ntext\n", LPMSG_RC_SYNTAX, "lpmsg error: syntax error",
                     "NUMTYPE"},
        BadCatalogue{"UnclosedSwitch", "\\MSG(OPENSW-,I,N:L)\n\\SWITCH(\\VAR(N),a,b\n", LPMSG_RC_SYNTAX,
                     "lpmsg error: syntax error", "OPENSW"},
        BadCatalogue{"VarWithoutName", "\\MSG(NOVAR-,I,N:L)\n\\VAR(,)\n", LPMSG_RC_SYNTAX,
                     "lpmsg error: syntax error", "NOVAR"},
        BadCatalogue{"TextAfterHeaderOnItsLine", "\\MSG(SAMELINE-,I,)text\n", LPMSG_RC_SYNTAX,
                     "lpmsg error: syntax error", "SAMELINE"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Catalogue, DuplicateKeepsTheFirstMessage) {
  write_file(tmp_.file("rmEDUP.msg"), "\\MSG(DUP-,I,)\none\n\\MSG(DUP-,I,)\ntwo\n\\MSG(AFTER-,I,)\nafter\n");
  in_child([&] {
    CaptureFd out(1);
    // The first request triggers the load and gets the load's error, although the message asked
    // for is in the group by then. Only the second request gets the text.
    EXPECT_EQ(fmt("DUP", "DUP", 0).rc, LPMSG_RC_SEVERE);
    (void)out.text();
    EXPECT_EQ(text("DUP", "DUP", 0), "one");
    EXPECT_EQ(fmt("DUP", "AFTER", 0).rc, LPMSG_RC_NOT_FOUND);  // parsing stopped at the duplicate
  });
}

TEST_F(Catalogue, OverlongTokenIsASyntaxError) {
  write_file(tmp_.file("rmELONG.msg"), "\\MSG(OK-,I,)\nok\n\\MSG(WIDE-,I,)\n" + std::string(600, 'w') + "\n");
  in_child([&] {
    // Two captures are needed: the scanner's own message goes to standard error, the catalogue
    // reader's to standard output. The 600 letters without a break are one token, too long for the
    // scanner's buffer.
    CaptureFd err(2);
    CaptureFd out(1);
    EXPECT_EQ(fmt("LONG", "OK", 0).rc, LPMSG_RC_SYNTAX);
    EXPECT_NE(out.text().find("Current MSG is 'WIDE'"), std::string::npos);
    EXPECT_NE(err.text().find("flex input buffer overflowed"), std::string::npos);
    EXPECT_EQ(text("LONG", "OK", 0), "ok");
  });
}

TEST_F(Catalogue, NulByteIsASyntaxErrorAndTheLoadEnds) {
  // The shortest case: a header, its line end and a NUL (14 bytes).
  const std::string shortest("\\MSG(S,,D:S)\n\0", 14);
  // The length is given to the string constructor because it would otherwise stop at the NUL. This
  // check guards the count against edits of the text.
  ASSERT_EQ(shortest.size(), 14u);
  write_file(tmp_.file("rmENUL.msg"), shortest);
  write_file(tmp_.file("rmENULM.msg"), std::string("\\MSG(OK-,I,)\nok\n\\MSG(MID-,I,)\nab\0cd\n", 36));
  write_file(tmp_.file("rmENULE.msg"), std::string("\\MSG(E-,I,)\nx\\\0y\n", 17));  // an escaped NUL
  in_child([&] {
    CaptureFd out(1);
    EXPECT_EQ(fmt("NUL", "S", 0).rc, LPMSG_RC_SYNTAX);
    EXPECT_EQ(fmt("NULM", "OK", 0).rc, LPMSG_RC_SYNTAX);
    EXPECT_EQ(fmt("NULE", "E", 0).rc, LPMSG_RC_SYNTAX);
    // Offsets count from 0. In NUL, 13 bytes come before the zero byte. In NULM they are 13 for
    // the first header line, 3 for "ok", 14 for the second header line and 2 for "ab", together
    // 32. In NULE the header line has 12, then "x" and the backslash, giving 14.
    const std::string printed = out.text();
    EXPECT_NE(printed.find("lpmsg error: NUL byte at offset 14 of the catalogue\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("lpmsg error: NUL byte at offset 13 of the catalogue\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("lpmsg error: NUL byte at offset 32 of the catalogue\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("Current MSG is 'MID'\n"), std::string::npos) << printed;
    EXPECT_EQ(text("NULM", "OK", 0), "ok");  // what was read before stays
    EXPECT_EQ(fmt("NULM", "MID", 0).rc, LPMSG_RC_NOT_FOUND);
  });
}

TEST_F(Catalogue, Bytes0xFFReadAsDotsAndCrLfAsLineEnds) {
  // The literal is split after \xff because the "b" behind it is a hex digit and would be read as
  // part of the escape.
  write_file(tmp_.file("rmEBYTES.msg"), "\\MSG(B-,I,)\r\na\xff" "b\r\nc~\r\n");
  in_child([&] { EXPECT_EQ(text("BYTES", "B", 0), "a.b\nc"); });
}

// ---------------------------------------------------------------- headers

const char* node_one() { return "node1"; }

TEST_F(Catalogue, HeaderWithEveryFieldForNpkm) {
  settings("LOGFORMAT = 'npkm'\n");
  in_child([&] {
    // The node name comes from a function that the program installs; without one, as in the tests
    // further down, it is taken from ZYNNODENAME.
    lpmsg_set_nodename_source(node_one);
    ASSERT_EQ(rpxkontext_set_process("C", 1), 0);
    char pid[16];
    // The process number is right-aligned in five places, so the expected header is built at run
    // time from the child's own number.
    std::snprintf(pid, sizeof pid, "%5d", static_cast<int>(::getpid()));
    const std::string p = std::string("(C") + pid + ")";
    // The node is right-aligned in 15 places. The context field is one letter and ten places,
    // holding a question mark and blanks until a type and a partner are set.
    EXPECT_EQ(text("TEST", "PLAIN", 0), "{          node1}" + p + "[?          ]<PLAIN           >Plain text.");
    ASSERT_EQ(rpxkontext_set_typ("S"), 0);
    ASSERT_EQ(rpxkontext_set_sid("PARTNER"), 0);
    EXPECT_EQ(text("TEST", "PLAIN", 0), "{          node1}" + p + "[S   PARTNER]<PLAIN           >Plain text.");
    ASSERT_EQ(rpxkontext_set_id(4711), 0);
    // An id other than 0 takes the partner's place in the header, although the partner is still
    // set in the context.
    EXPECT_EQ(text("TEST", "PLAIN", 0), "{          node1}" + p + "[S      4711]<PLAIN           >Plain text.");
    // A message declared without header has none even so.
    EXPECT_EQ(text("TEST", "CMD_EXECUTED", 0), "Command executed.");
  });
}

struct HeaderCase {
  const char* name;
  const char* setting;
  const char* want;
};

class CatalogueHeaders : public Catalogue, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(CatalogueHeaders, FieldsFollowLogformat) {
  // The settings are written before the child starts, while the context is set inside it, since
  // each child has its own copy of the context.
  settings(GetParam().setting);
  in_child([&] {
    (void)rpxkontext_set_typ("R");
    (void)rpxkontext_set_sid("SID1");
    EXPECT_EQ(text("TEST", "PLAIN", 0), GetParam().want);
  });
}

// A missing LOGFORMAT still gives the message name, whereas an empty one switches the header off.
// Letters count in either case, and a field not named is left out without a gap: "n" gives the
// node and then the text at once.
INSTANTIATE_TEST_SUITE_P(
    Settings, CatalogueHeaders,
    ::testing::Values(HeaderCase{"Unset", "", "<PLAIN           >Plain text."},
                      HeaderCase{"ContextAndName", "LOGFORMAT = 'Km'\n", "[R      SID1]<PLAIN           >Plain text."},
                      HeaderCase{"NodeFromTheEnvironment", "LOGFORMAT = 'n'\nZYNNODENAME = 'node-x'\n",
                                 "{         node-x}Plain text."},
                      HeaderCase{"EmptyMeansNoHeader", "LOGFORMAT = ''\n", "Plain text."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Catalogue, UnquotedUpperCaseLogformatSwitchesOnEveryField) {
  settings("LOGFORMAT = NPKM\nZYNNODENAME = 'node-x'\n");
  in_child([&] {
    char pid[16];
    std::snprintf(pid, sizeof pid, "%5d", static_cast<int>(::getpid()));
    // No process type or context was set in this child, so both fields show their question marks,
    // but the process number is there all the same.
    EXPECT_EQ(text("TEST", "PLAIN", 0),
              std::string("{         node-x}(?") + pid + ")[?          ]<PLAIN           >Plain text.");
  });
}

// ---------------------------------------------------------------- context

TEST(Kontext, InitialValuesAndSetters) {
  in_child([] {
    KONTEXT k;
    ASSERT_EQ(rpxkontext_get(&k), 0);
    EXPECT_STREQ(k.PROCESSTYP, "?");
    EXPECT_STREQ(k.KONTEXTTYP, "?");
    EXPECT_STREQ(k.KONTEXTSID, "");
    EXPECT_EQ(k.KONTEXTID, 0);
    EXPECT_EQ(k.PROCESSNR, 0);
    EXPECT_EQ(rpxkontext_set_process("T", 3), 0);
    EXPECT_EQ(rpxkontext_set_typ("Send"), 0);  // the letter counts
    // This partner name has 17 characters, the most the field takes; the one with 18 is refused
    // below.
    EXPECT_EQ(rpxkontext_set_sid("ODETTE-PARTNER-17"), 0);
    EXPECT_EQ(rpxkontext_set_id(-5), 0);
    ASSERT_EQ(rpxkontext_get(&k), 0);
    EXPECT_STREQ(k.PROCESSTYP, "T");
    EXPECT_EQ(k.PROCESSNR, 3);
    EXPECT_STREQ(k.KONTEXTTYP, "S");
    EXPECT_STREQ(k.KONTEXTSID, "ODETTE-PARTNER-17");
    EXPECT_EQ(k.KONTEXTID, -5);
    // Texts longer than their fields are refused; the context stays.
    EXPECT_EQ(rpxkontext_set_sid("ODETTE-PARTNER-18X"), 99);
    // The call is refused as a whole: the number 4 is not stored either, as the check for 3 shows.
    EXPECT_EQ(rpxkontext_set_process("PROCESS8", 4), 99);
    EXPECT_EQ(rpxkontext_set_typ(nullptr), 99);
    ASSERT_EQ(rpxkontext_get(&k), 0);
    EXPECT_STREQ(k.KONTEXTSID, "ODETTE-PARTNER-17");
    EXPECT_EQ(k.PROCESSNR, 3);
    EXPECT_EQ(rpxkontext_reset_typ(), 0);
    EXPECT_EQ(rpxkontext_unknown_sid(), 0);
    // Calling this after the context is in use is harmless: the process type "T" set above is
    // still there afterwards.
    EXPECT_EQ(rpxkontext_init(), 0);  // initialises only once
    ASSERT_EQ(rpxkontext_get(&k), 0);
    EXPECT_STREQ(k.KONTEXTTYP, "?");
    EXPECT_STREQ(k.KONTEXTSID, "UNKNOWN");
    EXPECT_STREQ(k.PROCESSTYP, "T");
    EXPECT_EQ(rpxkontext_get(nullptr), 99);
  });
}

// ---------------------------------------------------------------- LT rows

std::vector<LPMSGLTROW>* g_rows = nullptr;
// Each child process starts with its own copy of these values, so the numbers begin at 100 in
// every test that draws them.
int32_t g_next_number = 100;
int g_insert_rc = 0;

int draw_number(int32_t* n) {
  *n = g_next_number++;
  return 0;
}
// The row is copied, so the tests can look at it after lpmsg has returned. It is recorded even
// when the result says that it could not be stored.
int insert_row(const LPMSGLTROW* row) {
  g_rows->push_back(*row);
  return g_insert_rc;
}

TEST_F(Catalogue, LtRowsOnlyWithLogindbClassAndProcessNumber) {
  // The setting is accepted in hex here and as a plain 1 in the next test.
  settings("LOGINDB = 0x1\n");
  in_child([&] {
    std::vector<LPMSGLTROW> rows;
    g_rows = &rows;
    lpmsg_set_lt_writer(draw_number, insert_row);
    // The message is formatted as usual before the process is known; it only leaves no row.
    EXPECT_EQ(text("TEST", "PLAIN", 0), "<PLAIN           >Plain text.");
    EXPECT_TRUE(rows.empty());  // no process number yet
    ASSERT_EQ(rpxkontext_set_process("C", 1), 0);
    (void)rpxkontext_set_typ("S");
    (void)rpxkontext_set_id(4711);
    (void)rpxkontext_set_sid("PARTNER");
    EXPECT_EQ(text("TEST", "PLAIN", 0), "<PLAIN           >Plain text.");
    EXPECT_EQ(fmt("TEST", "NOCLASS", 0).rc, 0);  // a blank class is never stored
    ASSERT_EQ(rows.size(), 1u);
    const LPMSGLTROW& r = rows[0];
    EXPECT_EQ(r.MSGID, 100);
    EXPECT_EQ(std::strlen(r.DTCREATED), 19u);
    EXPECT_STREQ(r.MSGCLASS, "I");
    EXPECT_STREQ(r.MSGNAME, "PLAIN");
    EXPECT_STREQ(r.MSGTEXT, "Plain text.");  // without the header
    EXPECT_STREQ(r.PROCESSTYP, "C");
    EXPECT_EQ(r.PROCESSID, static_cast<int32_t>(::getpid()));
    EXPECT_STREQ(r.KONTEXTTYP, "S");
    // A row keeps the id and the partner side by side, while the header shows just one of them.
    EXPECT_EQ(r.KONTEXTID, 4711);
    EXPECT_STREQ(r.KONTEXTSID, "PARTNER");
    EXPECT_GT(std::strlen(r.NODENAME), 0u);

    // A long text is stored with its first 2000 characters.
    const std::string big(3000, 't');
    EXPECT_EQ(fmt("TEST", "LONG", 1, big.c_str()).rc, 0);
    ASSERT_EQ(rows.size(), 2u);
    // The opening "<" is the first of the 2000 characters, so 1999 of the 3000 letters follow and
    // the closing ">" is lost. The message itself is delivered in full with result 0.
    EXPECT_EQ(std::string(rows[1].MSGTEXT), "<" + big.substr(0, 1999));

    // A row that cannot be stored changes nothing for the message.
    g_insert_rc = DBI_E_NO_DUP;
    EXPECT_EQ(fmt("TEST", "NOHEAD", 0).rc, 0);
    g_insert_rc = 0;
  });
}

TEST_F(Catalogue, HeldRowsWaitForTheFlush) {
  settings("LOGINDB = 1\n");
  in_child([&] {
    std::vector<LPMSGLTROW> rows;
    g_rows = &rows;
    lpmsg_set_lt_writer(draw_number, insert_row);
    (void)rpxkontext_set_process("M", 1);
    // Holding affects only the rows: both messages below are formatted at once, while the writer
    // is not called until the flush.
    lpmsg_hold_lt(1);
    EXPECT_EQ(fmt("TEST", "PLAIN", 0).rc, 0);
    EXPECT_EQ(fmt("TEST", "NOHEAD", 0).rc, 0);
    EXPECT_TRUE(rows.empty());
    EXPECT_EQ(lpmsg_flush_lt(), 0);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_STREQ(rows[0].MSGNAME, "PLAIN");
    EXPECT_STREQ(rows[1].MSGNAME, "NOHEAD");
    EXPECT_EQ(rows[0].MSGID, 100);  // numbers are drawn when the rows are written
    EXPECT_EQ(rows[1].MSGID, 101);
    // Rows held and not flushed go out before the next row written unheld.
    EXPECT_EQ(fmt("TEST", "PLUS", 0).rc, 0);
    // Ending the hold writes nothing by itself. The held row goes out with the next message, ahead
    // of that message's own row, so the order of the messages is kept.
    lpmsg_hold_lt(0);
    EXPECT_EQ(fmt("TEST", "LAST", 0).rc, 0);
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_STREQ(rows[2].MSGNAME, "PLUS");
    EXPECT_STREQ(rows[3].MSGNAME, "LAST");
    // With nothing held any more a flush succeeds and writes no row twice.
    EXPECT_EQ(lpmsg_flush_lt(), 0);
    EXPECT_EQ(rows.size(), 4u);
  });
}

TEST_F(Catalogue, NoLtRowsWithoutLogindbOrWriter) {
  in_child([&] {
    std::vector<LPMSGLTROW> rows;
    g_rows = &rows;
    lpmsg_set_lt_writer(draw_number, insert_row);
    (void)rpxkontext_set_process("M", 1);
    EXPECT_EQ(fmt("TEST", "PLAIN", 0).rc, 0);  // LOGINDB unset: 0
    EXPECT_TRUE(rows.empty());
  });
  // The first child has ended, so the new settings concern only the second one, which starts
  // without any catalogue or context loaded.
  settings("LOGINDB = 1\n");
  in_child([&] {
    lpmsg_set_lt_writer(nullptr, nullptr);  // as before zyn_core_start
    (void)rpxkontext_set_process("M", 1);
    EXPECT_EQ(fmt("TEST", "PLAIN", 0).rc, 0);  // no writer installed: the message still works
    EXPECT_EQ(lpmsg_flush_lt(), 0);
  });
}

// ---------------------------------------------------------------- listing

TEST_F(Catalogue, ListingPrintsEveryMessageWithNamesForArguments) {
  write_file(tmp_.file("rmESHORT.msg"), "\\MSG(ONE,I,X:S)\n1 \\VAR(X)\n\\MSG(TWO-,,)\ntwo~\n");
  in_child([&] {
    CaptureFd out(1);
    // Listing takes neither a message name nor a result record; it prints to standard output,
    // which is why the capture must be in place before the call.
    EXPECT_EQ(lpmsg(LPMSG_LIST, nullptr, "E", "SHORT", nullptr, 0, nullptr), 0);
    const std::string printed = out.text();
    // The length includes the header: 18 characters for the name in its brackets and 5 for "1 ?X?"
    // make 23.
    EXPECT_NE(printed.find("MSGGROUP=SHORT; LANG=E; MSGNAME=ONE; CLASS=I\n"
                           "* LEN=23 TEXT=|<ONE             >1 ?X?|\n"),
              std::string::npos)
        << printed;
    EXPECT_NE(printed.find("MSGGROUP=SHORT; LANG=E; MSGNAME=TWO; CLASS= \n* LEN=3 TEXT=|two|\n"), std::string::npos)
        << printed;

    // This loads a second group, so that listing all has more than the one already listed to show.
    EXPECT_EQ(fmt("TEST", "PLAIN", 0).rc, 0);
    CaptureFd all(1);
    EXPECT_EQ(lpmsg(LPMSG_LIST_ALL, nullptr, nullptr, nullptr, nullptr, 0, nullptr), 0);
    const std::string every = all.text();
    EXPECT_NE(every.find("MSGGROUP=SHORT; LANG=E; MSGNAME=TWO"), std::string::npos);
    // "first line" has 10 characters, the line end 1 and "second continued" 16, together 27; the
    // line end is printed as it is.
    EXPECT_NE(every.find("MSGGROUP=TEST; LANG=E; MSGNAME=LINES; CLASS=I\n* LEN=27 TEXT=|first line\nsecond continued|"),
              std::string::npos)
        << every;
  });
}

TEST_F(Catalogue, UnloadedGroupsAreReadAgain) {
  in_child([&] {
    EXPECT_EQ(text("TEST", "NOHEAD", 0), "No header.");
    write_file(tmp_.file("rmETEST.msg"), "\\MSG(NOHEAD-,W,)\nChanged.~\n");
    // The changed file has no effect while the group is loaded. Unloading only drops it; the next
    // request reads the file again, and unloading a group that was not loaded is no error.
    EXPECT_EQ(text("TEST", "NOHEAD", 0), "No header.");  // loaded once
    EXPECT_EQ(lpmsg(LPMSG_UNLOAD, nullptr, "E", "TEST", nullptr, 0, nullptr), 0);
    EXPECT_EQ(text("TEST", "NOHEAD", 0), "Changed.");
    write_file(tmp_.file("rmETEST.msg"), "\\MSG(NOHEAD-,W,)\nAgain.~\n");
    EXPECT_EQ(lpmsg(LPMSG_UNLOAD_ALL, nullptr, nullptr, nullptr, nullptr, 0, nullptr), 0);
    EXPECT_EQ(text("TEST", "NOHEAD", 0), "Again.");
    EXPECT_EQ(lpmsg(LPMSG_UNLOAD, nullptr, "E", "NEVERLOADED", nullptr, 0, nullptr), 0);
  });
}

// ---------------------------------------------------------------- system messages

TEST_F(Catalogue, SystemMessagesGoToStandardError) {
  write_file(tmp_.file("rmESYS.msg"),
             "\\MSG(ZYNTEST-,I,)\nTest Program\n\\MSG(OTHER-,I,)\nOther\n\\MSG(SYS_ERR-,E,CODE:L)\nError \\VAR(CODE)~\n");
  in_child([&] {
    {
      CaptureFd err(2);
      // The result is 99 although the message was found and printed, so it does not tell a caller
      // whether the text was there. Until a program is set, the title is a fixed text.
      EXPECT_EQ(lpsmsn("SYS_ERR", 1, 42, 0), 99);
      const std::string e = err.text();
      EXPECT_EQ(e.rfind("unknown main pgm\n\n", 0), 0u) << e;
      EXPECT_NE(e.find("\n\nError 42\n"), std::string::npos) << e;
    }
    // The title is itself a message of group SYS. The second call also returns 0 but changes
    // nothing: the output below still starts with "Test Program".
    EXPECT_EQ(lpsmsn_set_program("ZYNTEST"), 0);
    EXPECT_EQ(lpsmsn_set_program("OTHER"), 0);  // once per process
    CaptureFd err(2);
    EXPECT_EQ(lpsmsn("SYS_ERR", 1, 7, 0), 99);
    EXPECT_EQ(lpsmsn("NOPE", 0), 99);
    const std::string e = err.text();
    // Title, date and time, text.
    ASSERT_GT(e.size(), 40u);
    EXPECT_EQ(e.substr(0, 14), "Test Program\n\n");
    // The title and two line ends take 14 characters. The date starts there, with a slash after
    // its four-digit year, and date and time together take 19, so the text's part begins at 33.
    EXPECT_EQ(e[14 + 4], '/');
    EXPECT_EQ(e.substr(14 + 19, 10), "\n\nError 7\n");
    // The missing message is reported on standard error as well, with the code lpmsg returned.
    EXPECT_NE(e.find("S: lpsmsn: Cannot retrieve message SYS(E): NOPE, rc = 2\n"), std::string::npos) << e;
  });
}

// ---------------------------------------------------------------- shipped files

// An environment file that names the shipped catalogues.
class ShippedCatalogues : public zyn::test::EnvTest {};

TEST_F(ShippedCatalogues, EveryFileReadsAndFormats) {
  const std::string dir = std::string(ZYN_SOURCE_DIR) + "/data/msg";
  write_env("SYSTEM = '" + dir + "'\nLANGUAGE = E\n");
  std::vector<std::pair<std::string, std::string>> groups;  // language, group
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    // The shortest valid name has 8 characters: "rm", a language letter, a group of one letter and
    // ".msg". Other files in the directory are passed over.
    if (name.size() < 8 || name.rfind("rm", 0) != 0 || name.substr(name.size() - 4) != ".msg") continue;
    // The 7 characters outside the group are "rm", the letter and ".msg": rmEMONIT.msg has 12,
    // which leaves the 5 of MONIT.
    groups.emplace_back(name.substr(2, 1), name.substr(3, name.size() - 7));
  }
  // Without this check a wrong directory would let the loop below pass with nothing tested.
  ASSERT_FALSE(groups.empty());
  in_child([&] {
    for (const auto& [lang, group] : groups) {
      CaptureFd out(1);
      // Listing forces the whole file to be read and each of its messages to be formatted with
      // argument names, so no arguments have to be known here.
      EXPECT_EQ(lpmsg(LPMSG_LIST, nullptr, lang.c_str(), group.c_str(), nullptr, 0, nullptr), 0) << group;
      const std::string printed = out.text();
      EXPECT_NE(printed.find("MSGGROUP=" + group), std::string::npos) << printed;
      EXPECT_EQ(printed.find("lpmsg error:"), std::string::npos) << printed;
    }
    EXPECT_EQ(text("MONIT", "OK_HELP", 0), "<OK_HELP         >Commands of this command table:");
    EXPECT_EQ(text("MONIT", "OK_HELP_CMD", 2, "HELP", "0 - 1"),
              "<OK_HELP_CMD     >Command HELP expects 0 - 1 positional parameters.");
    // The argument's leading blanks must survive, since they line up the columns of the help text.
    EXPECT_EQ(text("MONIT", "OK_HELP_MORE", 1, "  SET         HELP"), "  SET         HELP");
    EXPECT_EQ(text("MONIT", "OK_HELP_PARM", 1, " A B"), "Keyword parameters: A B");
    EXPECT_EQ(text("MONIT", "OK_HELP_RPARM", 1, " C"), "Repeatable keyword parameters (in parentheses): C");
  });
}

}  // namespace
