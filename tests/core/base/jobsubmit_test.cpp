// Job submission: templates with ?VAR? variables, jobs that get the values
// through their environment and arguments, values that run nothing.
#include "core/base/jobsubmit.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/base/lpht.h"
#include "tests/support/case_name.h"
#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace zyn::test;

// A table of job variables.
class Vars {
 public:
  // EXPECT is used here because the ASSERT forms return from the function, which a constructor or
  // destructor cannot do that way. A failed creation is reported and the test runs on.
  Vars() { EXPECT_EQ(lphtct(17, &t_), 0); }
  ~Vars() { EXPECT_EQ(lphtdt(t_), 0); }
  Vars& set(const std::string& k, const std::string& v) {
    // The length counts the terminating NUL, so "LOC" goes in as 4 bytes.
    EXPECT_EQ(lpht_put(t_, k.c_str(), v.c_str(), static_cast<long>(v.size() + 1)), 0);
    return *this;
  }
  LPHT* get() { return t_; }

 private:
  // Created by the constructor and destroyed by the destructor, so a Vars must outlive the calls
  // that are given get().
  LPHT* t_ = nullptr;
};

struct TemplateCase {
  const char* name;
  std::string in;
  std::string out;
};

class JobTemplate : public ::testing::TestWithParam<TemplateCase> {};

// Every case runs with the same two variables, and the whole batch file is compared, so text that
// should pass through unchanged is checked too.
TEST_P(JobTemplate, BuildsTheBatchFile) {
  TempDir tmp;
  write_file(tmp.file("t.tpl"), GetParam().in);
  Vars v;
  // The lower-case "sid" is deliberate: ?SID? must then count as unknown and stay as written.
  v.set("DSN", "/data/in/file.dat").set("sid", "LOC");
  ASSERT_EQ(lpcosu(tmp.file("job.sh").c_str(), tmp.file("t.tpl").c_str(), v.get()), 0);
  EXPECT_EQ(read_file(tmp.file("job.sh")), GetParam().out);
}

// What replaces a mark depends on the quoting around it. Outside quotes the reference brings its
// own double quotes, inside double quotes it goes in bare, and inside single quotes these are
// closed and reopened around it: 'file ?DSN? here' becomes 'file '"${ZYNJOB_DSN}"' here'. The
// apostrophe in "# don't" must not count as an opening quote, or the variable on the next line
// would get the single-quote form.
INSTANTIATE_TEST_SUITE_P(
    Cases, JobTemplate,
    ::testing::Values(
        TemplateCase{"SetAndUnknown", "cp ?DSN? ?DEST?\n", "cp \"${ZYNJOB_DSN}\" ?DEST?\n"},
        TemplateCase{"CaseAsWritten", "echo ?sid? ?SID?\n", "echo \"${ZYNJOB_sid}\" ?SID?\n"},
        TemplateCase{"DigitMeansNoVariable", "x ?DSN1? ?D1SN?\n", "x ?DSN1? ?D1SN?\n"},
        TemplateCase{"LoneMarks", "a ? b ?? c ???\n", "a ? b ?? c ???\n"},
        TemplateCase{"InDoubleQuotes", "echo \"file ?DSN? here\"\n", "echo \"file ${ZYNJOB_DSN} here\"\n"},
        TemplateCase{"InSingleQuotes", "echo 'file ?DSN? here'\n", "echo 'file '\"${ZYNJOB_DSN}\"' here'\n"},
        TemplateCase{"CommentDoesNotOpenAQuote", "# don't ?DSN?\necho ?DSN?\n",
                     "# don't ${ZYNJOB_DSN}\necho \"${ZYNJOB_DSN}\"\n"},
        TemplateCase{"EscapedMarkIsText", "echo \\?DSN? x\n", "echo \\?DSN? x\n"},
        TemplateCase{"AdjacentVariables", "?DSN??sid?", "\"${ZYNJOB_DSN}\"\"${ZYNJOB_sid}\""},
        TemplateCase{"NoLineEndAtTheEnd", "tail ?DSN?", "tail \"${ZYNJOB_DSN}\""}),
    zyn::test::NamedCase());

TEST(JobTemplateFiles, MissingTemplateOrBatchDirectory) {
  TempDir tmp;
  Vars v;
  EXPECT_EQ(lpcosu(tmp.file("job.sh").c_str(), tmp.file("none.tpl").c_str(), v.get()), LPCOSU_ERR_TEMPLATE);
  write_file(tmp.file("t.tpl"), "x\n");
  // The template exists by now, so only the missing directory can cause this code.
  EXPECT_EQ(lpcosu(tmp.file("no/dir/job.sh").c_str(), tmp.file("t.tpl").c_str(), v.get()), LPCOSU_ERR_BATCH);
}

// The whole road: template, variables (one of them a hostile file name), job
// parameters; the job writes what it got.
TEST(JobSubmit, TheJobRunsWithItsValuesAndAHostileNameRunsNothing) {
  TempDir tmp;
  const std::string marker = tmp.file("PWNED");
  // Holds separators, both forms of command substitution, both kinds of quotes and a backslash. If
  // the shell parsed the value as code, one of the touch commands could create the marker.
  const std::string hostile = "in put;touch " + marker + " $(touch " + marker + ") & `touch " + marker +
                              "` \"dq\" 'sq' \\ end";
  const std::string out = tmp.file("out.txt");
  // The script writes one fact per line to ?OUT? and renames the file last, so the .done name
  // appears only when the output is complete. Field 6 of /proc/<pid>/stat is the session id; it
  // equals $$ when the shell leads its own session.
  write_file(tmp.file("t.tpl"),
             "printf '%s\\n' ?DSN? > ?OUT?\n"
             "printf '%s\\n' \"?DSN?\" >> ?OUT?\n"
             "printf '%s\\n' 'single ?DSN? quotes' >> ?OUT?\n"
             "printf '%s\\n' \"unknown ?NOPE? stays\" >> ?OUT?\n"
             "printf '%s\\n' \"$ZYNJOB_SID\" >> ?OUT?\n"
             "printf '%s\\n' \"$#\" \"$@\" >> ?OUT?\n"
             "sid=$(awk '{print $6}' /proc/$$/stat); [ \"$sid\" = \"$$\" ] && echo own-session >> ?OUT?\n"
             "[ \"$(readlink /proc/$$/fd/0)\" = /dev/null ] && echo stdin-null >> ?OUT?\n"
             "[ -e /proc/$$/fd/7 ] || echo no-fd-7 >> ?OUT?\n"
             "mv ?OUT? ?OUT?.done\n");
  Vars v;
  v.set("DSN", hostile).set("OUT", out).set("SID", "LOC");
  // Runs of blanks separate the words and a leading blank adds none, so the job sees $# as 2.
  ASSERT_EQ(rpxsubSetJobParms(" one  two"), 0);
  // A descriptor open across the start would be inherited by default; the job reports whether
  // number 7 reached it.
  const int leak = ::open("/dev/null", O_RDONLY);  // not close-on-exec
  ASSERT_GE(::dup2(leak, 7), 0);
  char jobid[RPXSUB_JOBID_SIZE] = "";
  ASSERT_EQ(rpxsub(jobid, tmp.file("t.tpl").c_str(), tmp.file("job.sh").c_str(), v.get()), 0);
  ::close(7);
  ::close(leak);
  EXPECT_GT(std::atol(jobid), 0) << jobid;
  ASSERT_TRUE(wait_for_file(out + ".done"));
  const auto lines = lines_of(read_file(out + ".done"));
  // The hostile value comes back unchanged from all three quoting forms, followed by the job's
  // reports in the order of the template's lines.
  const std::vector<std::string> want = {hostile, hostile, "single " + hostile + " quotes", "unknown ?NOPE? stays",
                                         "LOC", "2", "one", "two", "own-session", "stdin-null", "no-fd-7"};
  EXPECT_EQ(lines, want);
  EXPECT_EQ(::access(marker.c_str(), F_OK), -1) << "a value was run";
  // The template has no "touch" of its own, so finding it would mean the value was pasted in
  // rather than referenced.
  EXPECT_EQ(read_file(tmp.file("job.sh")).find("touch"), std::string::npos) << "a value reached the script text";
  // The job words outlive the submission, so they are cleared before another test submits a job.
  EXPECT_EQ(rpxsubResetJobParms(), 0);
  EXPECT_TRUE(zyn::jobsubmit::job_words().empty());
}

TEST(JobSubmit, HostileJobParametersStayArguments) {
  TempDir tmp;
  const std::string marker = tmp.file("PWNED");
  const std::string out = tmp.file("args.txt");
  write_file(tmp.file("job.sh"), "printf '%s\\n' \"$@\" > \"$1.tmp\"; mv \"$1.tmp\" \"$1\"\n");
  // The words are given as a list and not split: the empty one and "a b" must each arrive as one
  // argument. The first is the output path, which the script uses as $1.
  zyn::jobsubmit::set_job_words({out, "", "a b", "x;touch " + marker, "$(touch " + marker + ")"}, "trace text");
  char jobid[RPXSUB_JOBID_SIZE];
  // Without a template the existing job.sh is run as it is.
  ASSERT_EQ(rpxsub(jobid, nullptr, tmp.file("job.sh").c_str(), nullptr), 0);
  ASSERT_TRUE(wait_for_file(out));
  EXPECT_EQ(lines_of(read_file(out)),
            (std::vector<std::string>{out, "", "a b", "x;touch " + marker, "$(touch " + marker + ")"}));
  EXPECT_EQ(::access(marker.c_str(), F_OK), -1);
  rpxsubResetJobParms();
}

TEST(JobSubmit, FailuresGiveTheirCodes) {
  TempDir tmp;
  // Starts non-empty so that the check below shows a failed start clearing it.
  char jobid[RPXSUB_JOBID_SIZE] = "x";
  EXPECT_EQ(rpxsub(jobid, nullptr, tmp.file("none.sh").c_str(), nullptr), RPXSUB_ERR_START + ENOENT);
  EXPECT_STREQ(jobid, "");
  EXPECT_EQ(rpxsub(jobid, nullptr, "relative.sh", nullptr), RPXSUB_ERR_START + EINVAL);
  Vars v;
  // The codes nest: the build base plus the code lpcosu returned for the missing template.
  EXPECT_EQ(rpxsub(jobid, tmp.file("none.tpl").c_str(), tmp.file("j.sh").c_str(), v.get()),
            RPXSUB_ERR_BUILD + LPCOSU_ERR_TEMPLATE);
  EXPECT_EQ(rpxsubSetJobParms(nullptr), 99);
}

TEST(JobSubmit, RunScriptWaitsForTheExitStatus) {
  TempDir tmp;
  write_file(tmp.file("s.sh"), "exit $(( $1 + 1 ))\n");
  // The script adds 1 to its argument, so 2 must give 3, a value that neither the initial -1 nor a
  // plain success could produce.
  int code = -1;
  ASSERT_EQ(zyn::jobsubmit::run_script(tmp.file("s.sh"), {"2"}, &code), 0);
  EXPECT_EQ(code, 3);
  EXPECT_EQ(zyn::jobsubmit::run_script(tmp.file("missing.sh"), {}, &code), RPXSUB_ERR_START + ENOENT);
  EXPECT_EQ(zyn::jobsubmit::run_script(tmp.path(), {}, &code), RPXSUB_ERR_START + EINVAL);
  write_file(tmp.file("kill.sh"), "kill -TERM $$\n");
  ASSERT_EQ(zyn::jobsubmit::run_script(tmp.file("kill.sh"), {}, &code), 0);
  // A script ended by a signal reports 128 plus the signal number, as shells do: 143 for SIGTERM,
  // which is 15. The call itself still returns 0, since the script did start.
  EXPECT_EQ(code, 128 + SIGTERM);
  EXPECT_EQ(zyn::jobsubmit::run_script("s.sh", {}, &code), RPXSUB_ERR_START + EINVAL);
}

}  // namespace
