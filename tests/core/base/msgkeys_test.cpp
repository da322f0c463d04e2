// Every message the code logs or replies with by a literal group and name is
// in the shipped catalogue: the source tree is read at test time for the
// calls of the catalogue's entry points (lpmsg, rpxlog and their kin) and
// of the functions that hand a name on to them, and each name found is
// looked up through the catalogue service itself.  A first test holds the
// reader against a small tree of its own, so that a reader that finds
// nothing cannot pass the second.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/base/msgcat.h"
#include "tests/support/child.h"
#include "tests/support/installation.h"
#include "tests/support/source_scan.h"

namespace {

using zyn::test::scan::Entry;
using zyn::test::scan::Found;
using zyn::test::scan::SourceFile;

// The catalogue's entry points: where each takes its group and its name.
const std::vector<Entry>& message_entries() {
  static const std::vector<Entry> kEntries = {
      {"lpmsg", 3, "", 4, {}},
      {"rpxlog", 0, "", 1, {}},
      {"rpxlog_client", 0, "", 1, {}},
      {"dbmsg_output", 0, "", 1, {}},
      {"zyncmd_msg", 1, "", 2, {}},
      {"rpxpriv_msg_stdout", 0, "", 1, {}},
      {"calutil_msg_stderr", 0, "", 1, {}},
      {"rperrSetCommandErrorEx", 3, "", 4, {}},
      {"rperrSetStationErrorEx", 3, "", 4, {}},
      {"rperrGetErrorMessage", 2, "", 3, {}},
      {"lpsmsn", -1, "SYS", 0, {}},
      {"lpsmsn_set_program", -1, "SYS", 0, {}},
  };
  return kEntries;
}

// lpmsg in mode 0 with the arguments in place (then the closing 0).
int msg_alloc(LPMSGTEXT** out, const char* group, const char* name, short nargs, ...) {
  va_list ap;
  va_start(ap, nargs);
  const int rc = lpmsg(LPMSG_ALLOC, out, "E", group, name, nargs, &ap);
  va_end(ap);
  return rc;
}

std::vector<std::string> keys_of(const std::vector<Found>& found) {
  std::vector<std::string> out;
  for (const Found& f : found) out.push_back(f.group + "/" + f.key);
  std::sort(out.begin(), out.end());
  return out;
}

TEST(SourceScan, FindsLiteralsThroughConstantsWrappersAndChoices) {
  const std::vector<SourceFile> tree = {
      {"a/log.h",
       "#define A_GROUP \"MONITOR\"\n"
       "/* rpxlog(\"COMMENT\", \"IN_COMMENT\", 0) is no call */\n"
       "int a_log(const char *name, int n, ...);\n"
       "inline void a_say(const char *g, const char *n) { (void)rpxlog(g, n, 0, 0); }\n"},
      {"a/log.cpp",
       "#include \"a/log.h\"\n"
       "int a_log(const char *name, int n, ...) { return rpxlog(A_GROUP, name, n, 0); }\n"
       "namespace { constexpr char kGroup[] = \"XMIT\";\n"
       "void local(const char *what) { (void)zyncmd_msg(nullptr, kGroup, what, 0, 0); } }\n"
       "void f(int x) {\n"
       "  (void)rpxlog(\"ODETT\", x ? \"ONE\" : \"TWO\", 0, 0);  // rpxlog(\"C\", \"D\")\n"
       "  local(\"THREE\");\n"
       "  a_say(\"LINE\", \"FOUR\");\n"
       "}\n"},
      {"b/user.cpp",
       "#include \"a/log.h\"\n"
       "void g(const char *computed) {\n"
       "  (void)a_log(\"FIVE\", 0);\n"
       "  local(\"NOT_HERE\");\n"
       "  (void)rpxlog(\"SENDER\", computed_name(), 0, 0);\n"
       "}\n"},
  };
  const auto r = zyn::test::scan::find_names(tree, message_entries());
  EXPECT_EQ(keys_of(r.found), (std::vector<std::string>{"LINE/FOUR", "MONITOR/FIVE", "ODETT/ONE", "ODETT/TWO",
                                                        "XMIT/THREE"}));
  // The local wrapper counts only in its own file; a computed name is
  // reported, not guessed.
  ASSERT_EQ(r.unresolved.size(), 1u);
  EXPECT_NE(r.unresolved[0].find("b/user.cpp:5 rpxlog(computed_name())"), std::string::npos) << r.unresolved[0];
  for (const Found& f : r.found) {
    if (f.key == "FIVE") {
      EXPECT_EQ(f.file + ":" + std::to_string(f.line), "b/user.cpp:3");
    }
  }
}

// An environment file naming the shipped catalogues.
class MessageKeys : public zyn::test::EnvTest {};

TEST_F(MessageKeys, EveryKeyTheCodeLogsIsInTheCatalogue) {
  write_env("SYSTEM = '" + std::string(ZYN_SOURCE_DIR) + "/data/msg'\nLANGUAGE = E\n");
  const auto tree =
      zyn::test::scan::read_tree(ZYN_SOURCE_DIR, {"core", "server", "comm", "security", "util", "platform", "tools"});
  const auto r = zyn::test::scan::find_names(tree, message_entries());
  // The code names some hundreds of messages; far fewer means the reader
  // lost its way.
  ASSERT_GE(r.found.size(), 300u);
  zyn::test::in_child([&] {
    std::vector<std::string> missing;
    for (const Found& f : r.found) {
      if (f.group == "END") continue;  // the end mark of the tools' message runs, no message
      LPMSGTEXT* m = nullptr;
      const int rc = lpmsg(LPMSG_ALLOC, &m, "E", f.group.c_str(), f.key.c_str(), 0, nullptr);
      std::free(m);
      if (rc != 0) missing.push_back(f.group + "/" + f.key + " (" + f.file + ":" + std::to_string(f.line) + ", lpmsg " +
                                     std::to_string(rc) + ")");
    }
    std::string list;
    for (const std::string& m : missing) list += "\n  " + m;
    EXPECT_TRUE(missing.empty()) << "messages the code uses that data/msg lacks:" << list;
  });
}

// A connection the partner refuses is logged with what to check; an error
// number the text does not know still reads as a sentence.
TEST_F(MessageKeys, ARefusedConnectionSaysWhatToCheck) {
  write_env("SYSTEM = '" + std::string(ZYN_SOURCE_DIR) + "/data/msg'\nLANGUAGE = E\n");
  zyn::test::in_child([] {
    auto text = [](int32_t no) {
      LPMSGTEXT* m = nullptr;
      EXPECT_EQ(msg_alloc(&m, "ODETT", "CONNECT_FAILED_T", 2, "LOCAL2", no, 0), 0);
      const std::string s = m != nullptr ? m->text : "";
      std::free(m);
      return s;
    };
    EXPECT_NE(text(4).find("OFTP: no TCP/IP connection for LOCAL2: the partner did not accept the connection: is its "
                           "monitor running with TCPIPRCV set and listening on the address and port of its TC row? "
                           "(TCP/IP error 4)."),
              std::string::npos)
        << text(4);
    EXPECT_NE(text(77).find("OFTP: no TCP/IP connection for LOCAL2: a socket error (TCP/IP error 77)."), std::string::npos)
        << text(77);
  });
}

}  // namespace
