// The logic of zyntpset without its dialog: the split of the command line,
// the program check, the registration in the registry layer's machine keys
// (values, types, the LU alias only when given, the overwrite question asked
// once and Cancel writing nothing), the base key of a client machine, the
// new-TP event set for a running starter, the texts and the title.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/named/named.h"
#include "platform/registry/registry.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"
#include "tools/zyntpset/tpset.h"

namespace zyn::test {
namespace {

namespace reg = zyn::registry;
using namespace zyn::tpset;

// The full key on a machine that is not a client: the base key, the TP name and a closing
// "Parameters".
constexpr const char *kKey = "SYSTEM\\CurrentControlSet\\Services\\SnaBase\\Parameters\\TPs\\ZYNRCV\\Parameters";

struct SplitCase {
  const char *name;
  const char *line;
  const char *path;
  const char *params;
};

class TpsetSplit : public ::testing::TestWithParam<SplitCase> {};

// In "C:\zyn bin\zyncom.exe /x /y" the first blank lies inside the directory name; the split after
// ".exe" keeps the path whole and gives "/x /y". The blank between the two parts belongs to
// neither.
TEST_P(TpsetSplit, SplitsAfterExeElseAtTheFirstBlank) {
  std::string path, params;
  split_command_line(GetParam().line, &path, &params);
  EXPECT_EQ(path, GetParam().path);
  EXPECT_EQ(params, GetParam().params);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TpsetSplit,
    ::testing::Values(SplitCase{"LowerExe", "C:\\zyn bin\\zyncom.exe /x /y", "C:\\zyn bin\\zyncom.exe", "/x /y"},
                      // Only ".exe" in lower case ends a program at its blank.
                      SplitCase{"UpperExe", "C:\\ZYN\\ZYNCOM.EXE /x", "C:\\ZYN\\ZYNCOM.EXE", "/x"},
                      SplitCase{"LinuxPath", "/opt/zyn/bin/zyncom /R /PL", "/opt/zyn/bin/zyncom", "/R /PL"},
                      SplitCase{"NoParameters", "/opt/zyn/bin/zyncom", "/opt/zyn/bin/zyncom", ""},
                      SplitCase{"ExeWithoutBlank", "zyncom.exe", "zyncom.exe", ""}),
    [](const auto &info) { return std::string(info.param.name); });

// Gives each test an empty registry directory and a program that passes the check, so a test sees
// just the values it registered itself.
class Tpset : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("ZYNREGISTRY", reg_.path().c_str(), 1);
    program_ = dir_.file("zyncom");
    write_file(program_, "#!/bin/sh\n");
    // on_ok refuses a program it cannot execute, so the mode has to be set before any
    // registration.
    ASSERT_EQ(::chmod(program_.c_str(), 0755), 0);
  }
  // The variable is process-wide and names a directory of this fixture; left set, it would point
  // later tests to a place that is gone.
  void TearDown() override { ::unsetenv("ZYNREGISTRY"); }
  std::string value(const char *name) const {
    std::string v;
    return reg::get_string(reg::Hive::kMachine, kKey, name, v) == reg::kRegOk ? v : "<none>";
  }
  // Splits into program_ and "/R /E/x/zynenv.dat", the two values the tests look up as PathName
  // and Parameters.
  Request request(const std::string &alias = "") const { return {"ZYNRCV", program_ + " /R /E/x/zynenv.dat", alias}; }

  TempDir reg_, dir_;
  std::string program_;
  int asked_ = 0;
  // Answers the overwrite question with yes and counts how often it was put. The callback holds
  // this, so it must not outlive the fixture.
  AskOverwrite answer(bool yes) {
    return [this, yes] {
      ++asked_;
      return yes;
    };
  }
};

TEST_F(Tpset, RegistersTheTpWithItsValues) {
  const Outcome o = on_ok(request("LUA1"), "", answer(true));
  EXPECT_EQ(o.message, kInstallationComplete);
  EXPECT_FALSE(o.error);
  EXPECT_TRUE(o.close);
  EXPECT_EQ(asked_, 0);  // nothing to overwrite
  std::int64_t n = 0;
  // Read with get_int, so the test also pins down that this value and Timeout are stored as
  // numbers, while the others are text.
  ASSERT_EQ(reg::get_int(reg::Hive::kMachine, kKey, "SNAServiceType", n), reg::kRegOk);
  EXPECT_EQ(n, 6);
  ASSERT_EQ(reg::get_int(reg::Hive::kMachine, kKey, "Timeout", n), reg::kRegOk);
  EXPECT_EQ(n, -1);
  EXPECT_EQ(value("ConversationSecurity"), "no");
  EXPECT_EQ(value("AlreadyVerified"), "no");
  EXPECT_EQ(value("PathName"), program_);
  EXPECT_EQ(value("Parameters"), "/R /E/x/zynenv.dat");
  EXPECT_EQ(value("LocalLU"), "LUA1");
}

TEST_F(Tpset, WithoutAnAliasNoLocalLuIsLeft) {
  // The first registration leaves an alias behind; the second has to remove LocalLU, as merely not
  // writing it would leave OLD1 in place.
  ASSERT_EQ(on_ok(request("OLD1"), "", answer(true)).message, kInstallationComplete);
  ASSERT_EQ(on_ok(request(), "", answer(true)).message, kInstallationComplete);
  EXPECT_EQ(value("LocalLU"), "<none>");
}

TEST_F(Tpset, ASecondRegistrationAsksOnceAndCancelWritesNothing) {
  ASSERT_EQ(on_ok(request("LUA1"), "", answer(true)).message, kInstallationComplete);
  Request changed = request("LUB2");
  changed.command_line = program_ + " /other";
  const Outcome cancelled = on_ok(changed, "", answer(false));
  // Still 1 after two registrations: the first found no key and did not ask.
  EXPECT_EQ(asked_, 1);
  // Message 0 with close false means no box and a dialog that stays open.
  EXPECT_EQ(cancelled.message, 0);
  EXPECT_FALSE(cancelled.close);
  EXPECT_EQ(value("Parameters"), "/R /E/x/zynenv.dat");
  EXPECT_EQ(value("LocalLU"), "LUA1");
  // The question comes again at the next OK.
  const Outcome again = on_ok(changed, "", answer(true));
  // The answer is not remembered: each OK on an existing TP asks anew.
  EXPECT_EQ(asked_, 2);
  EXPECT_EQ(again.message, kInstallationComplete);
  EXPECT_EQ(value("Parameters"), "/other");
  EXPECT_EQ(value("LocalLU"), "LUB2");
}

TEST_F(Tpset, RefusalsKeepTheDialogOpenAndWriteNothing) {
  struct Case {
    Request r;
    int message;
  };
  const std::string unreadable = dir_.dir("locked") + "/zyncom";
  write_file(unreadable, "x");
  // The file has to be written first, because a directory of mode 0 can no longer be entered by
  // its ordinary owner.
  ASSERT_EQ(::chmod(dir_.file("locked").c_str(), 0), 0);
  const Case cases[] = {
      {{"", program_, ""}, kNoTpName},
      {{"ZYNRCV", dir_.file("missing") + " /x", ""}, kNoProgram},
      // ".EXE" is no program end: the whole line is looked for.
      {{"ZYNRCV", "C:\\ZYN\\ZYNCOM.EXE /x", ""}, kNoProgram},
      {{"ZYNRCV", dir_.path(), ""}, kAccessDenied},  // a directory
      // Behind a locked directory, or (for root) not executable.
      {{"ZYNRCV", unreadable, ""}, kAccessDenied},
  };
  for (const Case &c : cases) {
    // The callback would agree to overwrite, so a refusal here is the outcome of the checks and
    // not of the question.
    const Outcome o = on_ok(c.r, "", answer(true));
    EXPECT_EQ(o.message, c.message) << c.r.command_line;
    EXPECT_TRUE(o.error);
    EXPECT_FALSE(o.close);
  }
  // The mode is given back while the fixture still exists, since an ordinary owner cannot empty a
  // directory of mode 0.
  ASSERT_EQ(::chmod(dir_.file("locked").c_str(), 0755), 0);
  // Checked once after the loop: a single case that had written something would have left the key.
  EXPECT_FALSE(reg::key_exists(reg::Hive::kMachine, kKey));
}

TEST_F(Tpset, AClientMachineTakesTheOtherBaseKey) {
  // This ClientType value is what makes base_key choose the other branch, so it must be stored
  // before the registration.
  ASSERT_EQ(reg::set_string(reg::Hive::kMachine, "Software\\Microsoft\\SNA Server\\CurrentVersion", "ClientType",
                            "WINDOWS 95"),
            reg::kRegOk);
  // The base key ends with a backslash, so the TP name can be appended directly.
  EXPECT_EQ(base_key(), "Software\\Microsoft\\Snabase\\Parameters\\TPs\\");
  ASSERT_EQ(on_ok(request(), "", answer(true)).message, kInstallationComplete);
  std::string path;
  EXPECT_EQ(reg::get_string(reg::Hive::kMachine, "Software\\Microsoft\\Snabase\\Parameters\\TPs\\ZYNRCV\\Parameters",
                            "PathName", path),
            reg::kRegOk);
  EXPECT_EQ(path, program_);
  // The registration goes to one of the two places, not to both.
  EXPECT_FALSE(reg::key_exists(reg::Hive::kMachine, kKey));
}

TEST_F(Tpset, ARunningStarterHearsOfTheNewTp) {
  TempDir db;
  // Without a starter the event does not exist, and the registration stands.
  EXPECT_EQ(on_ok(request(), db.path(), answer(true)).message, kInstallationComplete);
  // on_ok signals an event that is there but does not create one; otherwise a starter would seem
  // to exist.
  EXPECT_FALSE(named::named_object_exists(db.path(), kNewTpEvent));
  named::NamedEvent starter;  // what the TP starter holds
  bool created = false;
  ASSERT_EQ(starter.open_or_create(db.path(), kNewTpEvent, &created), named::kNamedOk);
  // Preset to the opposite of the expected result, so the false has to come from poll.
  bool is_set = true;
  ASSERT_EQ(starter.poll(&is_set), named::kNamedOk);
  ASSERT_FALSE(is_set);
  // The TP is registered already, so this goes through the overwrite question; the event is set
  // for a replaced TP as well.
  EXPECT_EQ(on_ok(request(), db.path(), answer(true)).message, kInstallationComplete);
  ASSERT_EQ(starter.poll(&is_set), named::kNamedOk);
  EXPECT_TRUE(is_set);
}

TEST(TpsetTexts, TitleFilterAndMessages) {
  // The first word is kept and the rest replaced by "TP Setup". This needs a blank after the
  // version; the two cases below fall back to "zynNT".
  EXPECT_EQ(title("Zyntra5.07.16 OFTP file-transfer server with its own database"), "Zyntra5.07.16 TP Setup");
  EXPECT_EQ(title("no version here"), "zynNT TP Setup");
  EXPECT_EQ(title("Zyntra5.07.16"), "zynNT TP Setup");  // nothing behind the version
  // The backspace must be accepted too, or the field could not be corrected while typing. Failures
  // print the code, as that character is not printable.
  for (const char c : std::string("aZ09#$%@\b")) EXPECT_TRUE(lu_alias_accepts(c)) << int(c);
  for (const char c : std::string(" -_.:/")) EXPECT_FALSE(lu_alias_accepts(c)) << c;
  EXPECT_EQ(error_text(kAccessDenied), "Aceess denied for specified file.");
  // A number without a text of its own is put into the message, so the user can still report it.
  EXPECT_EQ(error_text(99), "An unknown error has occured.\rError code: 99");
  EXPECT_EQ(notice_text(kInstallationComplete), "Installation is complete.");
  EXPECT_EQ(notice_text(98), "This text for this message is missing.");
}

TEST(TpsetStart, TheEnvironmentFileAndTheProgramPreset) {
  TempDir dir;
  const std::string env = dir.file("zynenv.dat");
  write_file(env, "DB = '" + dir.dir("db") + "'\nPGM = '/opt/zyn/bin'\nSYSTEM = '/opt/zyn/msg'\n");
  // Leading blanks of the argument are dropped before the file is looked for.
  EXPECT_EQ(environment_file("   " + env), env);
  ::setenv("ZYNENV", "/from/the/process", 1);
  // The order of choice: an existing file from the argument, then ZYNENV, then an empty string. A
  // missing file counts like no argument, as the next check shows.
  EXPECT_EQ(environment_file(""), "/from/the/process");
  EXPECT_EQ(environment_file(" " + dir.file("missing.dat")), "/from/the/process");
  ::unsetenv("ZYNENV");
  EXPECT_EQ(environment_file(""), "");
  // Without an environment file the bare program name is preset; with one, its PGM directory goes
  // in front: '/opt/zyn/bin' gives "/opt/zyn/bin/zyncom".
  EXPECT_EQ(preset_command_line(""), "zyncom");
  EXPECT_EQ(preset_command_line(env), "/opt/zyn/bin/zyncom");
}

}  // namespace
}  // namespace zyn::test
