// zynsce, the program of the build on a real installation: the entry it
// creates read back through the core, its option checks, the status
// request, the wait, and its XML documents checked by xmllint.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cal/clients/sce.h"
#include "core/base/calrec.h"
#include "core/cmd/zyncal.h"
#include "tests/cal/clients/client_run.h"
#include "tests/support/files.h"
#include "tests/support/site.h"
#include "tests/support/temp_dir.h"

namespace zyn::test {
namespace {

namespace fs = std::filesystem;

// xmllint's verdict on a file: 0 well-formed.
int xmllint(const std::string& file) { return std::system(("xmllint --noout '" + file + "' 2>/dev/null").c_str()); }

// Starts the built zynsce as a child process and checks what a run leaves: the exit code, both
// output streams, the -o file and the send entry. The fixture has an installation with partner ABC
// and a payload file ready before the first run. A run's printed command number is the key to the
// rest: command_number() takes it from the output, and entry() reads that entry back from the
// installation, independent of what the program reported. Only the escaping test calls a function
// directly.
class Zynsce : public ::testing::Test {
 protected:
  Zynsce() : site_("LOC") {
    add_direct_partner(site_, "ABC");
    file_ = site_.file("payload.txt");
    std::ofstream(file_) << "payload\n";
  }

  int run(const std::vector<std::string>& args, std::string* out, std::string* err) {
    return run_path(tmp_, Site::program("zynsce"), args, site_.env_file(), out, err);
  }

  // The searched text is 20 characters long, so at + 20 is the first digit, and atoi stops at the
  // line end. Output without the line gives 0, which callers refuse with ASSERT_GT before they use
  // the number.
  static int command_number(const std::string& out) {
    const size_t at = out.find("I: Command number = ");
    return at == std::string::npos ? 0 : std::atoi(out.c_str() + at + 20);
  }

  // Fields of send entry cn: "<dsn>|<vdsn>|<sid>|<label>|<codetable>|<status>", or the read's code.
  std::string entry(int cn) {
    return site_.read([&] {
      ZynCalSendEntry e{};
      const int rc = zynGetSendEntry(cn, &e);
      // A failed read comes back as its code in text form, so a comparison with "-1" checks that
      // no such entry exists.
      if (rc != 0) return std::to_string(rc);
      return std::string(e.dsn_local) + "|" + e.s_vdsn + "|" + e.sid_dest + "|" + e.label + "|" + e.codetable;
    });
  }

  Site site_;
  TempDir tmp_;
  std::string file_;
};

TEST_F(Zynsce, CreatesAnEntryFromDsnStationAndVirtualName) {
  std::string out, err;
  const std::string xml = tmp_.file("created.xml");
  EXPECT_EQ(run({"-d", file_, "-s", "ABC", "-vremote.dat"}, &out, &err), 0) << err;
  const int cn = command_number(out);
  ASSERT_GT(cn, 0) << out << err;
  EXPECT_EQ(out, "I: Command number = " + std::to_string(cn) + "\n");
  // The name given as remote.dat is stored in upper case. Label and code table were not given, so
  // the text ends in two bars with nothing after them.
  EXPECT_EQ(entry(cn), file_ + "|REMOTE.DAT|ABC||");
  // With -p and -o the result also goes to standard output and the file.
  EXPECT_EQ(run({"-p", "-o", xml, "-d", file_, "-s", "ABC", "-v", "second.dat"}, &out, &err), 0) << err;
  const int second = command_number(out);
  // A later entry gets a higher number. The test stops here otherwise, since the expected texts
  // below are built from this number.
  ASSERT_GT(second, cn);
  EXPECT_EQ(out, "CN=" + std::to_string(second) + "\nI: Command number = " + std::to_string(second) + "\n");
  EXPECT_EQ(read_file(xml), "<?xml version=\"1.0\"?>\n<!DOCTYPE ZYNSE_RES SYSTEM \"dt_zyn.dtd\">\n<ZYNSE_RES>\n"
                            "    <CN>" + std::to_string(second) + "</CN>\n</ZYNSE_RES>\n");
  EXPECT_EQ(xmllint(xml), 0);
  // The status of that entry, plain and as XML.
  const std::string state = tmp_.file("state.xml");
  EXPECT_EQ(run({"-c", std::to_string(second), "-p", "-o", state}, &out, &err), 0) << err;
  // rfind with position 0 can match only at the start, so this checks that the output begins with
  // the CN line and the STATE line follows at once.
  EXPECT_EQ(out.rfind("CN=" + std::to_string(second) + "\nSTATE=", 0), 0u) << out;
  // Nothing has been sent, so attempts and bytes are 0. Only the first digit of the creation date
  // is compared, because the rest changes with every run.
  EXPECT_NE(out.find("SENDATT=0\nBYTES=0\nDTCREATE=2"), std::string::npos) << out;
  EXPECT_NE(read_file(state).find("<STATE_RES CN=\"" + std::to_string(second) + "\" STATE=\""), std::string::npos);
  EXPECT_NE(read_file(state).find("<STATE_SK>"), std::string::npos) << read_file(state);
  EXPECT_EQ(xmllint(state), 0) << read_file(state);
}

TEST_F(Zynsce, BadOptionsEndWith11AndWriteNothingOnStandardOutput) {
  struct Case {
    std::vector<std::string> args;
    bool usage;             // the usage on standard error
    const char* complaint;  // the parser's line before it, or null
  };
  // Two kinds of refusal share exit code 11. A command line that cannot be parsed (no options, an
  // unknown letter, a missing value, a stray word) brings the usage; a known option with a refused
  // value, such as a label of 21 characters or a station of 17, ends without any text.
  const Case cases[] = {
      {{}, true, nullptr},
      {{"-?"}, true, nullptr},
      {{"-x"}, true, "zynsce: invalid option -- x\n"},
      {{"-d", file_, "-q", "1"}, true, "zynsce: invalid option -- q\n"},
      {{"-s", "ABC", "-d"}, true, "zynsce: option requires an argument -- d\n"},
      {{"-M", "0", "-d", file_, "-s", "ABC"}, false, nullptr},
      {{"-P", "-5", "-d", file_, "-s", "ABC"}, false, nullptr},
      {{"-c", "abc"}, false, nullptr},
      {{"-c", "123456789012345"}, false, nullptr},
      {{"-d", file_, "-s", "ABC", "-l", std::string(21, 'L')}, false, nullptr},
      {{"-d", file_, "-s", "ABCDEFGHIJKLMNOPQ"}, false, nullptr},
      {{"-d", file_, "-s", "ABC", "-IAB"}, false, nullptr},
      {{"-d", file_, "-s", "ABC", "plain"}, true, nullptr},
  };
  for (const Case& c : cases) {
    std::string out, err;
    // All cases run through the same checks, so a failure message names the case by its first two
    // arguments.
    const std::string label = c.args.empty() ? "(none)" : c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : "");
    EXPECT_EQ(run(c.args, &out, &err), 11) << label;
    EXPECT_EQ(out, "") << label;
    if (c.usage) {
      EXPECT_NE(err.find("Usage: zynsce  [-cduvstlIODFTSVMYCEopaP?]\n"), std::string::npos) << label << err;
      EXPECT_NE(err.find("\t 17: error occured for a synchronized transmission \n"), std::string::npos) << label;
    } else {
      EXPECT_EQ(err, "") << label;
    }
    if (c.complaint != nullptr) {
      EXPECT_NE(err.find(c.complaint), std::string::npos) << label << err;
    }
  }
  // Entry 1 is still unknown after all the refused runs, so none of them created it.
  EXPECT_EQ(entry(1), "-1");
}

// Copied into a bin directory without a lib beside it, the program cannot
// load the adapter: an -o file in a missing directory is refused first.
TEST_F(Zynsce, OutputFileIsOpenedBeforeTheAdapterIsLoaded) {
  fs::create_directories(tmp_.file("bin"));
  const std::string copy = tmp_.file("bin/zynsce");
  fs::copy_file(Site::program("zynsce"), copy);
  std::string out, err;
  // Both faults are present in this run, the missing directory and the adapter that cannot be
  // loaded. Code 14 instead of 12 shows which step comes first.
  EXPECT_EQ(run_path(tmp_, copy, {"-o", tmp_.file("missing/r.xml"), "-d", file_, "-s", "ABC"}, site_.env_file(),
                     &out, &err),
            14);
  EXPECT_EQ(out + err, "");
  // The same call without -o gets past the file step and fails at the load, with 12 and a message.
  EXPECT_EQ(run_path(tmp_, copy, {"-d", file_, "-s", "ABC"}, site_.env_file(), &out, &err), 12);
  EXPECT_EQ(err.rfind("E: error in LoadLibrary, rc= ", 0), 0u) << err;
  EXPECT_EQ(entry(1), "-1");
}

TEST_F(Zynsce, StatusOfAnUnknownNumber) {
  std::string out, err;
  const std::string xml = tmp_.file("state.xml");
  // An exit status keeps only the low eight bits, so the -1 named on standard error arrives here
  // as 255.
  EXPECT_EQ(run({"-c", "999", "-p", "-o", xml}, &out, &err), 255);
  EXPECT_EQ(out,
            "CN=999\nSTATE=UNDEFINED\nERRID=-1\n"
            "ERRMSG=There is no send entry with that requested command number.\n");
  EXPECT_EQ(err, "E: error in zynGetSendEntry rc= -1\nexit code -1\n");
  EXPECT_EQ(read_file(xml),
            "<?xml version=\"1.0\"?>\n<!DOCTYPE STATE_RES SYSTEM \"dt_zyn.dtd\">\n"
            "<STATE_RES CN=\"999\" STATE=\"UNDEFINED\">\n    <ERRID>-1</ERRID>\n"
            "    <ERRMSG>There is no send entry with that requested command number.</ERRMSG>\n</STATE_RES>\n");
  EXPECT_EQ(xmllint(xml), 0);
}

TEST_F(Zynsce, RefusedEntryWritesTheReplyEscaped) {
  std::string out, err;
  const std::string xml = tmp_.file("refused.xml");
  // The station name holds all four characters that XML output must escape. It is passed as one
  // argument, and the refusal repeats it in its message, which carries it into the document.
  EXPECT_EQ(run({"-p", "-o", xml, "-d", file_, "-s", "<A&\"B>"}, &out, &err), 15);
  EXPECT_EQ(out.rfind("ERRID=-4\nERRMSG=", 0), 0u) << out;
  EXPECT_EQ(out.find("I: Command number"), std::string::npos);
  EXPECT_NE(err.find("E: error in zynCreateSendEntryCmd rc= -4\n"), std::string::npos) << err;
  const std::string doc = read_file(xml);
  EXPECT_NE(doc.find("<ZYNSE_RES RETRY=\"N\">\n    <ERRID>-4</ERRID>\n    <ERRMSG>"), std::string::npos) << doc;
  // Written raw, the < and & of the name would make the document malformed, and xmllint below
  // would reject it.
  EXPECT_NE(doc.find("&lt;A&amp;&quot;B&gt;"), std::string::npos) << doc;
  EXPECT_EQ(xmllint(xml), 0) << doc;
}

TEST(ZynsceXml, EscapesTheFourCharacters) {
  // The apostrophe stays as it is. The & of a replacement is not escaped again: < becomes &lt; and
  // not &amp;lt;.
  EXPECT_EQ(cal::xml_escape("a<b>&\"c'"), "a&lt;b&gt;&amp;&quot;c'");
  EXPECT_EQ(cal::xml_escape(""), "");
}

// Without a monitor the new entry stays queued: the wait ends with 16 after
// three checks, each printed with -p.
TEST_F(Zynsce, WaitOnAnEntryThatStaysQueuedTimesOut) {
  std::string out, err;
  const auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(run({"-a", "-P", "3", "-p", "-d", file_, "-s", "ABC"}, &out, &err), 16) << err;
  // Only a lower bound is checked, as starting the program and creating the entry add to the three
  // seconds.
  EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::seconds(3));
  const int cn = command_number(out);
  ASSERT_GT(cn, 0) << out;
  size_t checks = 0;
  // Counts the status lines by searching on from one character past the last hit. The leading line
  // break ties each hit to the start of a line; a CN line comes before STATE, so the first check
  // is counted too.
  for (size_t at = out.find("\nSTATE="); at != std::string::npos; at = out.find("\nSTATE=", at + 1)) ++checks;
  EXPECT_EQ(checks, 3u) << out;
  EXPECT_EQ(out.find("STATE=ENDED"), std::string::npos) << out;
}

}  // namespace
}  // namespace zyn::test
