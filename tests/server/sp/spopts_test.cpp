// The command line of zynsp: a table of command lines with the action,
// the fields and the code they give; the usage outputs; and the end of a
// process whose command line misses a mandatory option (the exit line on
// standard output, "exit code N" on standard error, status 255).
#include "server/sp/spopts.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "server/sp/spcodes.h"
#include "tests/support/capture.h"
#include "tests/support/case_name.h"

namespace {

using zyn::test::CaptureFd;

// Runs ProcessCmdLine over words (the program name first); what the parser
// reports goes to the captured standard error.
int parse(std::vector<std::string> words, SpOptions* o, std::string* err = nullptr) {
  // The parser gets writable pointers into words, which is passed by value so that a test's own
  // strings stay untouched. They die when parse returns, so the options read afterwards must hold
  // copies of the values.
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  // argv ends with a null pointer as in main; argc is taken from words and does not count it.
  argv.push_back(nullptr);
  CaptureFd capture(2);
  const int rc = ProcessCmdLine(static_cast<int>(words.size()), argv.data(), o);
  const std::string text = capture.text();
  if (err != nullptr) *err = text;
  return rc;
}

struct CmdCase {
  const char* name;
  std::vector<std::string> words;
  int rc;
  // Also compared when rc is an error: a dispatcher without its directories still has
  // SPACTION_DISPATCH stored.
  int action;
};

// The mandatory options are checked for the action that remains at the end: -d -l -jjob is a
// delivery and needs no directories, and -d --help becomes a usage request that needs nothing. A
// -j without its value turns even a preceding -l into the usage. In -kfl the letters are three
// separate options, of which l gives the action.
const CmdCase kCmdCases[] = {
    {"none", {"zynsp"}, 0, SPACTION_USAGE},
    {"question mark", {"zynsp", "-?"}, 0, SPACTION_USAGE},
    {"help", {"zynsp", "--help"}, 0, SPACTION_USAGE},
    {"showall", {"zynsp", "--showall"}, 0, SPACTION_LONGUSAGE},
    {"unknown option", {"zynsp", "-Z"}, 0, SPACTION_USAGE},
    {"unknown long option", {"zynsp", "--nothing"}, 0, SPACTION_USAGE},
    {"worker without value", {"zynsp", "-l", "-j"}, 0, SPACTION_USAGE},
    {"only a limit", {"zynsp", "-v", "2"}, 0, SPACTION_USAGE},
    {"dispatcher complete", {"zynsp", "-d", "-t5", "-iIN", "-oOUT", "-aFILES"}, 0, SPACTION_DISPATCH},
    {"dispatcher without i", {"zynsp", "-d", "-oOUT", "-aFILES"}, SP_ERR_NO_JOBDIR, SPACTION_DISPATCH},
    {"dispatcher without o", {"zynsp", "-d", "-iIN", "-aFILES"}, SP_ERR_NO_OUTDIR, SPACTION_DISPATCH},
    {"dispatcher without a", {"zynsp", "-d", "-i", "IN", "-o", "OUT"}, SP_ERR_NO_TMPDIR, SPACTION_DISPATCH},
    {"test without j", {"zynsp", "-T"}, SP_ERR_NO_TESTJOB, SPACTION_TEST},
    {"conversion without j", {"zynsp", "-c"}, SP_ERR_NO_JOBFILE, SPACTION_CFCONV},
    {"compression without j", {"zynsp", "-p"}, SP_ERR_NO_JOBFILE, SPACTION_CMPR},
    {"encryption without j", {"zynsp", "-y"}, SP_ERR_NO_JOBFILE, SPACTION_CRYPT},
    {"delivery with j", {"zynsp", "-l", "-j", "job"}, 0, SPACTION_DELIVER},
    {"last action wins", {"zynsp", "-d", "-l", "-jjob"}, 0, SPACTION_DELIVER},
    {"cluster of flags", {"zynsp", "-kfl", "-jjob"}, 0, SPACTION_DELIVER},
    {"arguments between options", {"zynsp", "stray", "-l", "other", "-jjob"}, 0, SPACTION_DELIVER},
    {"usage request not checked", {"zynsp", "-d", "--help"}, 0, SPACTION_USAGE},
};

class CommandLines : public ::testing::TestWithParam<CmdCase> {};

TEST_P(CommandLines, GiveTheActionAndTheCode) {
  SpOptions o;
  EXPECT_EQ(parse(GetParam().words, &o), GetParam().rc);
  EXPECT_EQ(o.action, GetParam().action);
}

// The names in the table contain blanks, which GoogleTest does not accept in a test name, so
// case_name converts them.
INSTANTIATE_TEST_SUITE_P(Options, CommandLines, ::testing::ValuesIn(kCmdCases),
                         [](const auto& info) { return zyn::test::case_name(info.param.name); });

TEST(SpOptionsFields, DefaultsWithoutOptions) {
  // Declared without an initializer on purpose of the check: the values compared below must not
  // depend on the caller clearing the structure first.
  SpOptions o;
  ASSERT_EQ(parse({"zynsp"}, &o), 0);
  EXPECT_EQ(o.iMaxCnvInst, 4);
  EXPECT_EQ(o.iMaxComprInst, 4);
  EXPECT_EQ(o.iMaxCryptInst, 4);
  EXPECT_EQ(o.interval, 4);
  EXPECT_EQ(o.debugLevel, -1);
  // The default is 1 and -f clears it to 0, as the next test shows; the keep flag works the other
  // way round.
  EXPECT_EQ(o.fFlag, 1);
  EXPECT_EQ(o.garbageTimeout, 3600);
  EXPECT_EQ(o.keep, 0);
  EXPECT_EQ(o.logConnected, 0);
  EXPECT_EQ(o.port + o.monitorPort + o.qValue + o.bValue, 0);
  EXPECT_STREQ(o.jobFile, "");
  EXPECT_STREQ(o.filesDir, "");
}

TEST(SpOptionsFields, EveryOptionStoresItsValueInItsField) {
  SpOptions o;
  // Values are given both joined, as in -g7, and as a word of their own, as in -t 9. In -w-1 the
  // minus belongs to the value and does not start a new option.
  ASSERT_EQ(parse({"zynsp", "-d", "-k", "-g7", "-t", "9", "-iIN", "-o", "OUT", "-aFILES", "-rSTAT", "-jJOB",
                   "-u1", "-v", "2", "-w-1", "-e60", "-s11", "-m12", "-b13", "-q14", "-f"},
                  &o),
            0);
  EXPECT_EQ(o.action, SPACTION_DISPATCH);
  EXPECT_EQ(o.keep, 1);
  EXPECT_EQ(o.debugLevel, 7);
  EXPECT_EQ(o.interval, 9);
  EXPECT_STREQ(o.inputDir, "IN");
  EXPECT_STREQ(o.outputDir, "OUT");
  EXPECT_STREQ(o.filesDir, "FILES");
  EXPECT_STREQ(o.statusDir, "STAT");
  EXPECT_STREQ(o.jobFile, "JOB");
  EXPECT_EQ(o.iMaxCnvInst, 1);
  EXPECT_EQ(o.iMaxComprInst, 2);
  EXPECT_EQ(o.iMaxCryptInst, -1);
  EXPECT_EQ(o.garbageTimeout, 60);
  EXPECT_EQ(o.port, 11);
  EXPECT_EQ(o.monitorPort, 12);
  EXPECT_EQ(o.bValue, 13);
  EXPECT_EQ(o.qValue, 14);
  EXPECT_EQ(o.fFlag, 0);
}

TEST(SpOptionsFields, ArgumentsBehindDoubleDashAreNoOptions) {
  SpOptions o;
  // Behind the double dash -jjob is a plain argument, so the delivery lacks its job file.
  EXPECT_EQ(parse({"zynsp", "-l", "--", "-jjob"}, &o), SP_ERR_NO_JOBFILE);
  EXPECT_STREQ(o.jobFile, "");
}

TEST(SpOptionsFields, PosixOrderEndsTheOptionsAtTheFirstArgument) {
  // With this variable set the parser stops at the first word that is no option. The same kind of
  // line succeeds in the table above, where stray words are skipped.
  ASSERT_EQ(setenv("POSIXLY_CORRECT", "1", 1), 0);
  SpOptions o;
  const int rc = parse({"zynsp", "-l", "stray", "-jjob"}, &o);
  // Removed before rc is checked, so that a failing check does not leave the variable set for the
  // tests that follow in this process.
  ASSERT_EQ(unsetenv("POSIXLY_CORRECT"), 0);
  EXPECT_EQ(rc, SP_ERR_NO_JOBFILE);
}

TEST(SpOptionsFields, ARefusedOptionIsReportedOnStandardError) {
  SpOptions o;
  std::string err;
  // A refused option is no error for the return code: it gives 0 and the usage action, and the
  // message on standard error is the sign of the refusal.
  EXPECT_EQ(parse({"zynsp", "-Z"}, &o, &err), 0);
  EXPECT_NE(err.find("invalid option -- Z"), std::string::npos) << err;
}

TEST(SpOptionsFields, APathThatDoesNotFitIsRefusedNeverCut) {
  // SP_PATH_SIZE includes the terminating zero, so the longest path that fits has one character
  // less.
  const std::string fits(SP_PATH_SIZE - 1, 'x');
  const std::string too_long(SP_PATH_SIZE, 'x');
  SpOptions o;
  EXPECT_EQ(parse({"zynsp", "-l", "-j", fits}, &o), 0);
  EXPECT_EQ(std::string(o.jobFile), fits);
  EXPECT_EQ(parse({"zynsp", "-l", "-j", too_long}, &o), SP_ERR_NO_JOBFILE);
  // The same structure still held the fitting path from the call before, so an empty field shows
  // that parsing starts afresh and keeps no part of the long path.
  EXPECT_STREQ(o.jobFile, "");
  // A directory that is too long has its own code, different from that of a missing one, whereas a
  // job file that is too long is reported as missing.
  EXPECT_EQ(parse({"zynsp", "-d", "-i", too_long, "-oO", "-aA"}, &o), SP_ERR_BAD_JOBDIR);
  EXPECT_EQ(parse({"zynsp", "-d", "-iI", "-o", too_long, "-aA"}, &o), SP_ERR_BAD_OUTDIR);
  EXPECT_EQ(parse({"zynsp", "-d", "-iI", "-oO", "-a", too_long}, &o), SP_ERR_BAD_TMPDIR);
}

TEST(SpUsage, TheShortUsageIsTheBannerOnly) {
  CaptureFd out(1);
  EXPECT_EQ(PrintUsage("zynsp", 0), 0);
  const std::string text = out.text();
  // rfind with position 0 can match at the very start and nowhere else, which makes it a test for
  // a prefix.
  EXPECT_EQ(text.rfind("zynsp: Provides zyn internal services.\n\nVersion: Zyntra 5.07.16\n", 0), 0u) << text;
  EXPECT_EQ(text.substr(text.size() - 2), "\n\n");
  EXPECT_EQ(text.find("usage:"), std::string::npos);
}

TEST(SpUsage, TheLongUsageListsCommandsAndOptions) {
  CaptureFd out(1);
  EXPECT_EQ(PrintUsage("/opt/zyn/bin/zynsp", 1), 0);
  const std::string text = out.text();
  // The program name is printed as it was passed, with its path and not cut to the last part.
  EXPECT_EQ(text.rfind("/opt/zyn/bin/zynsp: Provides zyn internal services.\n", 0), 0u);
  for (const char* line : {"usage: /opt/zyn/bin/zynsp command [options]\n", "\t-d Dispatch\n",
                           "\t-c Character and file format conversion\n", "\t-T Test\n",
                           "\t--showall prints a long usage information\n",
                           "\t-a <directory> temporary files directory (mandatory)\n",
                           "\t\t(for all limits: 4 is default, -1 means no limit)\n", "\t-t <seconds> time interval \n",
                           "\t-k save intermediate files\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
}

// The steps of a process's start that come before any work: the command
// line, and on failure the exit line and the exit status.
int start(std::vector<std::string> words, std::string* out, std::string* err) {
  // Both captures must stand before the parser runs, since it may already report a refused option
  // on standard error.
  CaptureFd cap_out(1);
  CaptureFd cap_err(2);
  SpOptions o;
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  int rc = ProcessCmdLine(static_cast<int>(words.size()), argv.data(), &o);
  // A usage request is served only after a parse without error; its own result then becomes the
  // code that decides the exit status.
  if (rc == 0 && (o.action == SPACTION_USAGE || o.action == SPACTION_LONGUSAGE)) {
    rc = PrintUsage(argv[0], o.action == SPACTION_LONGUSAGE ? 1 : 0);
  }
  if (rc != 0) (void)PrintExitText(argv[0], rc);  // always 0
  const int status = SpExitStatus(rc);
  *err = cap_err.text();
  *out = cap_out.text();
  return status;
}

TEST(SpExit, WithoutOptionsTheUsageAndStatusZero) {
  std::string out;
  std::string err;
  EXPECT_EQ(start({"zynsp"}, &out, &err), 0);
  EXPECT_EQ(out.rfind("zynsp: Provides zyn internal services.\n", 0), 0u);
  EXPECT_EQ(err, "");
}

TEST(SpExit, DispatcherWithoutFilesDirectoryEndsWith255AndTheFullCodeOnStderr) {
  std::string out;
  std::string err;
  EXPECT_EQ(start({"zynsp", "-d", "-i", "IN", "-o", "OUT"}, &out, &err), 255);
  EXPECT_EQ(out, "zynsp: SP: Missing temporary directory.\r\n");
  // The status can hold no more than 255, so the full code reaches the caller as text on its own
  // stream.
  EXPECT_EQ(err, "exit code 24003900\n");
}

TEST(SpExit, TheExitLineUsesTheCutCodeAndSmallCodesLeaveUnchanged) {
  CaptureFd out(1);
  EXPECT_EQ(PrintExitText("zynsp", 24007550), 0);
  EXPECT_EQ(out.text(), "zynsp: SP: limit of number of child processes reached.\r\n");
  // 0 and 254 pass through unchanged, while a code such as 24003900 becomes 255; its low 8 bits
  // alone would have given 60.
  EXPECT_EQ(SpExitStatus(0), 0);
  EXPECT_EQ(SpExitStatus(254), 254);
}

}  // namespace
