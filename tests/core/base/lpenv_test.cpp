// Environment service: loading the environment file, defaults, the table of
// data-set names, the get and list actions and their edge cases.  Each check
// runs in a child process, since the environment loads once per process.
#include "core/base/lpenv.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/base/cmdvalue.h"
#include "core/base/rpdprm.h"
#include "tests/support/capture.h"
#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/installation.h"
#include "tests/support/temp_dir.h"

namespace {

using zyn::test::in_child;
using zyn::test::write_file;

// The return code and the output text of one call, kept together so that a check can look at
// either.
struct Got {
  int rc;
  std::string value;
};

// Serves keys whose call needs no further argument; USRDAT, DBNAME and the numbered file names
// take more, so those tests call lpenv directly. The buffer starts empty, so a call that writes
// nothing comes back as an empty text beside its code.
Got get(const char* key) {
  char buf[LPENV_VALUE_SIZE] = "";
  int rc = lpenv(LPENV_GETENV, key, buf);
  return {rc, buf};
}

// For keys that must be found. EXPECT is used because the ASSERT macros return without a value and
// cannot stand in a function returning a string; a failed lookup is therefore recorded with its
// key and the text is still returned for comparison.
std::string value(const char* key) {
  Got g = get(key);
  EXPECT_EQ(g.rc, 0) << key;
  return g.value;
}

class EnvFile : public zyn::test::EnvTest {};

TEST_F(EnvFile, FileValuesAndDefaultsUnderPath) {
  // Written without a final slash, while the file below gives PATH and TRACEDIR with one; the
  // comparisons then show that the separator is removed on loading.
  const std::string root = tmp_.path() + "/inst";
  // A line starting with '*' is a comment, several settings may share a line, and a '+' at the end
  // joins the next line, so DB and DBTO = 60 form one logical line.
  write_env("* installation settings\n"
        "PATH = '" + root + "/'\n"
        "TRACEDIR = '" + tmp_.path() + "/trace/'\n"
        "LANGUAGE = d\n"
        "DBNAME = 'mydb'\n"
        "DBUSER = 'Owner'   DBPSW = 'Se cret'\n"
        "*DBTO = 999\n"
        "DB = '" + tmp_.path() + "/db' +\n"
        "     DBTO = 60\n"
        "ZYNNODENAME = 'Node One'\n"
        "USRADDR = vdsn\n"
        "USRDIRS = 'sid'\n"
        "EMPTYKEY = ''\n");
  in_child([&] {
    EXPECT_EQ(value("PATH"), root);
    EXPECT_EQ(value("TRACEDIR"), tmp_.path() + "/trace");
    EXPECT_EQ(value("DB"), tmp_.path() + "/db");
    EXPECT_EQ(value("DBTO"), "60");  // continued line; the comment did not count
    // Directories the file leaves out default to PATH/<key>.
    for (const char* key : {"INIT", "SYSTEM", "TEMP", "ARCDIR", "SPDIR", "SPINDIR", "SPOUTDIR",
                            "SPFILESDIR", "KEYDIR"})
      EXPECT_EQ(value(key), root + "/" + key);
    // PGM stands outside the loop because its default is the SYSTEM directory and not PATH/PGM.
    EXPECT_EQ(value("PGM"), root + "/SYSTEM");
    char usrdat[LPENV_VALUE_SIZE];
    // USRDAT takes a user name as an extra argument. The name does not show up in the answer,
    // which ends with a slash, unlike the plain directories checked above.
    ASSERT_EQ(lpenv(LPENV_GETENV, "USRDAT", usrdat, "u1"), 0);
    EXPECT_EQ(std::string(usrdat), root + "/USRDAT/");
    EXPECT_EQ(value("LANGUAGE"), "D");
    EXPECT_EQ(value("ZYNNODENAME"), "Node One");  // quoted: case and blank kept
    EXPECT_EQ(value("USRADDR"), "VDSN");          // unquoted: upper-cased
    EXPECT_EQ(lpenv_usraddr_vdsn(), 1);
    EXPECT_EQ(lpenv_usrdirs_per_sid(), 1);
    EXPECT_EQ(value("VERSION"), rpx_version_text());
    EXPECT_EQ(value("DSN_ZYNENV"), env_);
    // Code 2 means the key is there with an empty value, code 4 that it is not there at all; a
    // caller can tell the two apart.
    EXPECT_EQ(get("EMPTYKEY").rc, 2);
    EXPECT_EQ(get("NOSUCHKEY").rc, 4);
    EXPECT_EQ(value("MODE"), "d");
    EXPECT_EQ(value("DBDL"), "5");
    EXPECT_EQ(value("LOGINDB"), "0");

    // The key DBNAME fills three buffers in one call, in the order name, owner, password, so all
    // three have to be passed.
    char db[LPENV_VALUE_SIZE] = "", owner[LPENV_VALUE_SIZE] = "", psw[LPENV_VALUE_SIZE] = "";
    EXPECT_EQ(lpenv(LPENV_GETENV, "DBNAME", db, owner, psw), 0);
    EXPECT_STREQ(db, "mydb");
    EXPECT_STREQ(owner, "Owner");
    EXPECT_STREQ(psw, "Se cret");
    EXPECT_EQ(value("DBUSER"), "Owner");  // the name alone
  });
}

// Every name is built from one directory setting. With just PATH and TRACEDIR given, the directory
// in each expected name reveals which setting it hangs on: TEMP, ARCDIR, DB, SYSTEM and INIT fall
// under root, the trace names under root/tr. DSN_DIA_LOG is the exception, a bare name without a
// directory.
TEST_F(EnvFile, DataSetNamesFromTheirDirectories) {
  const std::string root = tmp_.path();
  write_env("PATH = '" + root + "'\nTRACEDIR = '" + root + "/tr'\n");
  in_child([&] {
    struct Case {
      const char* key;
      std::string want;
    } cases[] = {
        {"DSN_CMDTRACE", root + "/TEMP/rlctrace.log"}, {"DSN_DB_DUMP", root + "/ARCDIR/rldbdump.log"},
        {"DSN_LOG_DUMP", root + "/ARCDIR/logdump.log"}, {"DSN_RU_DUMP", root + "/ARCDIR/rlrudump.log"},
        {"DSN_DB_LOG", root + "/DB/rldb.log"},          {"DSN_STAT_LOG", root + "/DB/rlstat.log"},
        {"DSN_DIA_LOG", "rlb.log"},                     {"DSN_DIA_TAB", root + "/SYSTEM/rdbtab.dat"},
        {"DSN_KEY", root + "/INIT/rdkey.dat"},          {"DSN_MON_INIT", root + "/INIT/rdmini.dat"},
        {"DSN_ZYN_LOG", root + "/DB/rlog.log"},         {"DSN_SYS_LOG", root + "/TEMP/rsyslog.log"},
        {"DSN_STAT_INIT", root + "/INIT/rdstat.dat"},   {"DSN_TR_INIT", root + "/INIT/rdtr.dat"},
        {"DSN_RES_TEMP", root + "/TEMP/restmp.log"},    {"DSN_DIAG", root + "/tr/diag.log"},
        {"DSN_TIME_LOG", root + "/TEMP/time.log"},      {"DSN_CNS_OUT", root + "/DB/rlco.log"},
        // Patterns that the callers fill themselves come back unfilled.
        {"DSN_RPL_LOG", root + "/tr/rltr_%06lu_%s.rpl"},  {"DSN_TRACE_LOG", root + "/tr/trace%06lu.log"},
        {"DSN_JOB_TEMP", root + "/TEMP/r%03lu%07lu.bat"}, {"DSN_JOB_SEND", root + "/TEMP/j%03lu%07lu.bat"},
        {"DSN_DIAG_ARC", root + "/tr/diag.%03d"},        {"DSN_DELREASON", root + "/TEMP/delreason.%06d"},
    };
    for (const auto& c : cases) EXPECT_EQ(value(c.key), c.want) << c.key;

    char odt[32];
    // The name holds the last four digits of the process number, so 12345 gives rltr2345.log and
    // 70012 gives rltr0012.log. It is worked out inside the child because the number must be that
    // of the process calling lpenv.
    std::snprintf(odt, sizeof odt, "rltr%04ld.log", static_cast<long>(::getpid() % 10000));
    EXPECT_EQ(value("DSN_ODT_LOG"), root + "/tr/" + odt);

    char buf[LPENV_VALUE_SIZE];
    // Names that lpenv completes itself from a number passed as an extra argument. The number is
    // padded with zeros: 42 becomes 0000042 in the TEMP names and 0000000042 in the job names.
    struct Num {
      const char* key;
      std::string want;
    } nums[] = {{"DSN_RCV_TEMP", root + "/TEMP/d0000042.dat"},
                {"DSN_CNV_TEMP", root + "/TEMP/c0000042.dat"},
                {"DSN_CNV_JOB_IN", root + "/SPINDIR/0000000042.job"},
                {"DSN_CNV_JOB_OUT", root + "/SPOUTDIR/0000000042.job"}};
    for (const auto& n : nums) {
      ASSERT_EQ(lpenv(LPENV_GETENV, n.key, buf, 42u), 0) << n.key;
      EXPECT_EQ(std::string(buf), n.want);
    }
    // The largest 32-bit unsigned number has ten digits and fills the job name exactly; handled as
    // a signed number it would come out as -1.
    ASSERT_EQ(lpenv(LPENV_GETENV, "DSN_CNV_JOB_IN", buf, 4294967295u), 0);
    EXPECT_EQ(std::string(buf), root + "/SPINDIR/4294967295.job");
    // The code page name is cut to five characters, EBCDIC to EBCDI, which makes the base name
    // rtcEBCDI eight characters long.
    ASSERT_EQ(lpenv(LPENV_GETENV, "DSN_COCO", buf, "EBCDIC"), 0);
    EXPECT_EQ(std::string(buf), root + "/INIT/rtcEBCDI.dat");
    ASSERT_EQ(lpenv(LPENV_GETENV, "DSN_PGM", buf, "zynmon"), 0);
    EXPECT_EQ(std::string(buf), root + "/SYSTEM/zynmon");  // no ".exe" on this platform
    // The directory comes from the caller here and not from the settings; the second extra
    // argument has no effect on the name but must be passed to keep the third in its place.
    ASSERT_EQ(lpenv(LPENV_GETENV, "DSN_DBTAB", buf, "/db", "ignored", "KT"), 0);
    EXPECT_STREQ(buf, "/db/KT.db");
    ASSERT_EQ(lpenv(LPENV_GETENV, "DSN_HLP", buf, "E", "UTILS"), 0);
    EXPECT_EQ(std::string(buf), root + "/SYSTEM/rhEUTILS.hlp");
    // One language letter and at most five characters of the area follow the prefix: E and MONITOR
    // give rmEMONIT, again eight characters.
    ASSERT_EQ(lpenv(LPENV_GETENV, "DSN_MSK", buf, "E", "MONITOR"), 0);
    EXPECT_EQ(std::string(buf), root + "/SYSTEM/rmEMONIT.mas");
  });
}

TEST_F(EnvFile, WithoutFileTheBuiltInDefaults) {
  // ZYNENV names a file that does not exist: no error, defaults only.
  in_child([&] {
    EXPECT_EQ(value("PATH"), "/var/lib/zyn");
    EXPECT_EQ(value("TEMP"), "/var/lib/zyn/TEMP");
    EXPECT_EQ(value("TRACEDIR"), "/var/lib/zyn/TRACEDIR");
    EXPECT_EQ(value("PGM"), "/var/lib/zyn/SYSTEM");
    EXPECT_EQ(value("DSN_DIAG"), "/var/lib/zyn/TRACEDIR/diag.log");
    EXPECT_EQ(value("LANGUAGE"), "E");
    EXPECT_EQ(value("MODE"), "d");
    EXPECT_EQ(value("DBTO"), "120");
    EXPECT_EQ(value("DBG_LVL"), "0x90000001");
    EXPECT_EQ(value("DBG_TPC"), "abcdefghijklmnopqrstuvwxyz");
    EXPECT_EQ(value("DBG_MAXSIZE"), "1000000");
    EXPECT_EQ(value("DBG_NUMLOGS"), "3");
    char buf[LPENV_VALUE_SIZE];
    ASSERT_EQ(lpenv(LPENV_GETENV, "DSN_MSG", buf, "E", "UTILS"), 0);
    EXPECT_STREQ(buf, "/var/lib/zyn/SYSTEM/rmEUTILS.msg");
    // Without DBNAME the database user exit decides: the DB directory, the
    // owner ZYN and the default owner password.
    char db[LPENV_VALUE_SIZE], owner[LPENV_VALUE_SIZE], psw[LPENV_VALUE_SIZE];
    ASSERT_EQ(lpenv(LPENV_GETENV, "DBNAME", db, owner, psw), 0);
    EXPECT_STREQ(db, "/var/lib/zyn/DB");
    EXPECT_STREQ(owner, "ZYN");
    EXPECT_STREQ(psw, "zy");
    // Some keys answer with a 16-bit number instead of text, so the caller must pass an int16_t.
    // Starting at -1 shows that the call really wrote the 1, as -1 is neither of the expected
    // answers.
    int16_t flag = -1;
    ASSERT_EQ(lpenv(LPENV_GETENV, "DISABLE", &flag), 0);
    EXPECT_EQ(flag, 1);
    ASSERT_EQ(lpenv(LPENV_GETENV, "DBLOG", &flag), 0);
    EXPECT_EQ(flag, 0);
    // The result is 0 whether or not DFTAUT is set, so only the untouched buffer tells that it is
    // missing. A caller has to fill the buffer with its own default beforehand.
    char aut[LPENV_VALUE_SIZE] = "keep";
    EXPECT_EQ(lpenv(LPENV_GETENV, "DFTAUT", aut), 0);  // missing, still 0
    EXPECT_STREQ(aut, "keep");
  });
}

TEST_F(EnvFile, NoEnvironmentVariableTakesZynenvDatInTheCurrentDirectory) {
  write_env("ZYNNODENAME = 'here'\n");
  ::unsetenv("ZYNENV");
  // The variable is removed before the child starts, so the child inherits an environment without
  // it. The change of directory happens inside the child and leaves the working directory of the
  // test program as it was.
  in_child([&] {
    ASSERT_EQ(::chdir(tmp_.path().c_str()), 0);
    // The answer is the full path of the file, although it was found through the current
    // directory.
    EXPECT_EQ(value("DSN_ZYNENV"), env_);
    EXPECT_EQ(value("ZYNNODENAME"), "here");
  });
}

TEST_F(EnvFile, NameSetThroughTheParameterServiceBeforeFirstUse) {
  const std::string other = tmp_.file("other.env");
  write_file(other, "ZYNNODENAME = 'other'\n");
  write_env("ZYNNODENAME = 'default'\n");
  in_child([&] {
    // This has to come before the first lpenv call, which loads the file; here the name set this
    // way wins over the file written by write_env.
    ASSERT_EQ(rpdprm("set", "ZYNENV", const_cast<char*>(other.c_str())), 0);
    EXPECT_EQ(value("ZYNNODENAME"), "other");
    // The full path the load kept stays the answer.
    EXPECT_EQ(value("DSN_ZYNENV"), other);
  });
}

TEST_F(EnvFile, EdgeCasesOfTheKeys) {
  std::string long_value(200, 'x');
  // In the file the value ends in a single backslash before the closing quote, so the backslash
  // does not escape the quote. The TEMP value likewise holds a backslash inside the path.
  write_env("TRACEDIR = '" + tmp_.path() + "/trace\\'\n"
        "DSN_DIAG = '/elsewhere/own.log'\n"
        "DSN_ZYNENV = '/elsewhere/env.dat'\n"
        "MODE = 'x'\n"
        "DBUSER = 'alone'\n"
        "LONGKEY = '" + long_value + "'\n"
        "MixedCase = 'Quoted Value'\n"
        "TEMP = '" + tmp_.path() + "\\t%s%n'\n");
  in_child([&] {
    // A trailing backslash is a separator too and is removed.
    EXPECT_EQ(value("TRACEDIR"), tmp_.path() + "/trace");
    // The data-set-name table replaces the file's own DSN_DIAG.
    EXPECT_EQ(value("DSN_DIAG"), tmp_.path() + "/trace/diag.log");
    // The file's own DSN_ZYNENV is ignored too: the answer is the path that was really loaded.
    EXPECT_EQ(value("DSN_ZYNENV"), env_);
    EXPECT_EQ(value("MODE"), "d");
    int16_t disabled = 0;
    ASSERT_EQ(lpenv(LPENV_GETENV, "DISABLE", &disabled), 0);
    EXPECT_EQ(disabled, 1);
    EXPECT_EQ(get("DBUSER").rc, 4);  // DBUSER without DBPSW stores nothing
    EXPECT_EQ(value("LONGKEY"), long_value);  // a line over 99 characters is kept whole
    // Keys are stored in upper case however the file writes them, while a quoted value keeps its
    // case.
    EXPECT_EQ(value("MIXEDCASE"), "Quoted Value");
    // A '%' in a configured directory is never read as a format.
    const std::string temp = tmp_.path() + "/t%s%n";
    // The backslash inside the configured value has become a slash, while the percent signs are
    // unchanged.
    EXPECT_EQ(value("TEMP"), temp);
    char buf[LPENV_VALUE_SIZE];
    ASSERT_EQ(lpenv(LPENV_GETENV, "DSN_RCV_TEMP", buf, 7u), 0);
    EXPECT_EQ(std::string(buf), temp + "/d0000007.dat");
    // This name is a pattern that the caller formats later, so each '%' of the directory is
    // doubled: t%s%n is handed out as t%%s%%n, and the caller's formatting turns it back into
    // t%s%n. DSN_RCV_TEMP above is already complete and keeps single signs.
    ASSERT_EQ(lpenv(LPENV_GETENV, "DSN_JOB_TEMP", buf), 0);
    EXPECT_EQ(std::string(buf), tmp_.path() + "/t%%s%%n/r%03lu%07lu.bat");
  });
}

TEST_F(EnvFile, ModeLetters) {
  // One mode setting drives three answers: the stored text, the DISABLE flag and the ZYNMODE
  // parameter. Unknown and empty modes are stored as d with DISABLE 1. Known ones are stored in
  // lower case as a whole word, 'Normal' as normal, with DISABLE 0, and 'Test' alone yields
  // ZYNMODE t.
  struct Case {
    const char* mode;
    const char* stored;
    int16_t disable;
    char zynmode;
  } cases[] = {{"'x'", "d", 1, 'n'}, {"N", "n", 0, 'n'}, {"'Normal'", "normal", 0, 'n'},
               {"'Test'", "test", 0, 't'}, {"''", "d", 1, 'n'}};
  for (const auto& c : cases) {
    // The file is rewritten before each child starts, so every child loads the mode of its own
    // row.
    write_env(std::string("MODE = ") + c.mode + "\n");
    in_child([&] {
      EXPECT_EQ(value("MODE"), c.stored) << c.mode;
      int16_t disable = -1;
      ASSERT_EQ(lpenv(LPENV_GETENV, "DISABLE", &disable), 0);
      EXPECT_EQ(disable, c.disable) << c.mode;
      // Room for one letter and the closing NUL; ZYNMODE is a single character, not the stored
      // word.
      char mode[2] = "";
      ASSERT_EQ(rpdprm("get", "ZYNMODE", mode), 0);
      EXPECT_EQ(mode[0], c.zynmode) << c.mode;
    });
  }
}

TEST_F(EnvFile, MessageFileFallsBackToTheInstallationLanguage) {
  const std::string root = tmp_.path();
  write_env("PATH = '" + root + "'\nLANGUAGE = 'e'\n");
  ASSERT_EQ(::mkdir((root + "/SYSTEM").c_str(), 0700), 0);
  // The F file is the sole message file created, so D and E are both missing on disk.
  write_file(root + "/SYSTEM/rmFUTILS.msg", "x");
  in_child([&] {
    char buf[LPENV_VALUE_SIZE];
    ASSERT_EQ(lpenv(LPENV_GETENV, "DSN_MSG", buf, "D", "UTILS"), 0);
    // The fallback name is returned even though rmEUTILS.msg does not exist either; a result of 0
    // does not promise that the file is there.
    EXPECT_EQ(std::string(buf), root + "/SYSTEM/rmEUTILS.msg");  // D missing: E
    ASSERT_EQ(lpenv(LPENV_GETENV, "DSN_MSG", buf, "F", "UTILS"), 0);
    EXPECT_EQ(std::string(buf), root + "/SYSTEM/rmFUTILS.msg");  // exists: kept
    ASSERT_EQ(lpenv(LPENV_GETENV, "DSN_MSG", buf, "e", "MONITOR"), 0);
    // The letter e counts as the installation language E whatever its case, so there is nothing to
    // fall back to and the name keeps the small letter as passed.
    EXPECT_EQ(std::string(buf), root + "/SYSTEM/rmeMONIT.msg");  // same language: no retry
  });
}

TEST_F(EnvFile, UserDirectoryFromUsrdat) {
  write_env("USRDAT = '" + tmp_.path() + "/users'\n");
  in_child([&] {
    char buf[LPENV_VALUE_SIZE];
    ASSERT_EQ(lpenv(LPENV_GETENV, "USRDAT", buf, "anna"), 0);
    // The user name anna is not added; the configured directory is returned with a separator at
    // its end.
    EXPECT_EQ(std::string(buf), tmp_.path() + "/users/");
  });
}

// A load that fails reports on standard error and by its result; what it
// stored stays, and later calls do not load again.
TEST_F(EnvFile, FailedLoadsReportAndKeepWhatWasStored) {
  struct Case {
    const char* text;
    int rc;
    const char* message;
  } cases[] = {
      {"PATH = '/a'\nPATH = '/b'\n", 4, "keyword given twice"},
      {"PATH = '/a' , B = 2\n", 1, "syntax error"},
      {"PATH = '/a' ( X = 1 )\n", 3, "unknown keyword"},
  };
  for (const auto& c : cases) {
    write_env(c.text);
    in_child([&] {
      zyn::test::CaptureFd err(2);
      char buf[LPENV_VALUE_SIZE];
      // The first call triggers the load and returns the load's code, which differs by cause: 4
      // for a keyword given twice, 1 for a syntax error, 3 for an unknown keyword.
      EXPECT_EQ(lpenv(LPENV_GETENV, "PATH", buf), c.rc) << c.text;
      std::string text = err.text();
      EXPECT_NE(text.find(c.message), std::string::npos) << text;
      EXPECT_NE(text.find(env_), std::string::npos) << text;
      // No defaults and no data-set names after a failed load.
      EXPECT_EQ(get("DSN_DIAG").rc, 4);
      // From here on 4 means simply that the key is not in the table, even for PATH, which the
      // file did give. DSN_ZYNENV can still be read, so a user can find out which file was
      // refused.
      EXPECT_EQ(get("PATH").rc, 4);
      EXPECT_EQ(value("DSN_ZYNENV"), env_);
    });
  }
}

// Malformed lines give a parser code (and a message), never a crash.
TEST_F(EnvFile, MalformedLinesGetCodes) {
  // The code expected from the first lookup. LANGUAGE is in none of the texts, so 0 means that the
  // load succeeded and the default was found.
  struct Case {
    const char* text;
    int rc;
  } cases[] = {
      {"KEY =\n", 1},         {"= 'x'\n", 1},          {"PATH = ((\n", 0},  // a bare value
      {"((((\n", 1},          {"A = 1 )\n", 1},        {"A = 1 , 2\n", 1},
      {"SET: 1-2 X\n", 1},    {"PATH = '/a' 'b'\n", 1}, {"'\n", 1},
      {"A = 1\nA = 2\n", 0},  // not a keyword: the second value wins
  };
  for (const auto& c : cases) {
    write_env(c.text);
    in_child([&] {
      int rc;
      std::string said;
      {
        // The inner block ends both captures before the checks below run, so that their failure
        // messages reach the real output. The captured text must be copied out before the block
        // closes.
        zyn::test::CaptureFd err(2);
        zyn::test::CaptureFd out(1);  // the scanner echoes what it skips
        char buf[LPENV_VALUE_SIZE];
        rc = lpenv(LPENV_GETENV, "LANGUAGE", buf);
        said = err.text();
      }
      EXPECT_EQ(rc, c.rc) << c.text;
      // Message and code go together: a failed load says something on standard error, a successful
      // one stays silent.
      EXPECT_EQ(said.empty(), rc == 0) << c.text << said;
    });
  }
  write_env("A = 1\nA = 2\n");
  in_child([&] { EXPECT_EQ(value("A"), "2"); });
}

TEST_F(EnvFile, OverlongLineIsRefusedNotCut) {
  // PATH stands on an earlier, valid line, yet asking for it gives 8, since the long line after it
  // makes the whole load fail.
  write_env("PATH = '/a'\nNOTE = '" + std::string(5000, 'y') + "'\n");
  in_child([&] {
    zyn::test::CaptureFd err(2);
    EXPECT_EQ(get("PATH").rc, 8);
    EXPECT_NE(err.text().find("longer than"), std::string::npos);
    EXPECT_EQ(get("NOTE").rc, 4);
  });
  // The start of the line in the message hides a password.
  write_env("DBDFTPSW = 'Sec" + std::string(5000, 'y') + "'\n");
  in_child([&] {
    zyn::test::CaptureFd err(2);
    EXPECT_EQ(get("PATH").rc, 8);
    const std::string said = err.text();
    EXPECT_NE(said.find("line 'DBDFTPSW = ***...' longer than"), std::string::npos) << said;
    EXPECT_EQ(said.find("Sec"), std::string::npos) << said;
  });
}

TEST_F(EnvFile, TooManySettingsAndOverlongValue) {
  std::string text;
  // Builds K0 to K99, one hundred settings. K1 comes early in the file and still gets the load's
  // code 3.
  for (int i = 0; i < 100; ++i) text += "K" + std::to_string(i) + " = " + std::to_string(i) + "\n";
  write_env(text);
  in_child([&] {
    zyn::test::CaptureFd err(2);
    EXPECT_EQ(get("K1").rc, 3);  // the 100th setting has no place
  });

  write_env("BIG = '" + std::string(300, 'b') + "'\n");
  in_child([&] { EXPECT_EQ(get("BIG").rc, 8); });  // does not fit the output
}

TEST_F(EnvFile, BadCallsGetCodes) {
  in_child([&] {
    char buf[LPENV_VALUE_SIZE];
    // Action codes 0 and 3 are not known and give 1, while a missing key or output buffer gives 8.
    EXPECT_EQ(lpenv(0, "PATH", buf), 1);
    EXPECT_EQ(lpenv(3, "PATH", buf), 1);
    EXPECT_EQ(lpenv(LPENV_GETENV, nullptr, buf), 8);
    EXPECT_EQ(lpenv(LPENV_GETENV, "PATH", nullptr), 8);
    // A valid first buffer is not enough for DBNAME; the owner and password buffers are required
    // as well.
    EXPECT_EQ(lpenv(LPENV_GETENV, "DBNAME", buf, static_cast<char*>(nullptr), static_cast<char*>(nullptr)), 8);
  });
}

TEST_F(EnvFile, ListShowsEveryValueButNoPassword) {
  // MYPASSWORD is not a key the other tests know, which shows that the list also masks a setting
  // made up by the user.
  write_env("DBNAME = 'db1'\nDBUSER = 'own' DBPSW = 'TopSecret'\nDBDFTPSW = 'OtherSecret'\nDFTOFTPPSW = 'OftpSecret'\n"
            "MYPASSWORD = 'MySecret'\n");
  in_child([&] {
    zyn::test::CaptureFd out(1);
    EXPECT_EQ(lpenv(LPENV_LIST, nullptr, nullptr), 0);
    std::string text = out.text();
    // Searching backwards from position 0 can match just at the very start, so this checks that
    // the output begins with the heading.
    EXPECT_EQ(text.rfind("\nList of environment values:\n---------------------------\n", 0), 0u);
    EXPECT_NE(text.find("DBNAME               = 'db1'\n"), std::string::npos);
    EXPECT_NE(text.find("DBUSER               = 'own'\n"), std::string::npos);
    EXPECT_NE(text.find("DBDFTPSW             = '***'\n"), std::string::npos);
    EXPECT_NE(text.find("DFTOFTPPSW           = '***'\n"), std::string::npos) << text;
    EXPECT_NE(text.find("MYPASSWORD           = '***'\n"), std::string::npos) << text;
    for (const char* secret : {"TopSecret", "OtherSecret", "OftpSecret", "MySecret"})
      EXPECT_EQ(text.find(secret), std::string::npos) << secret;
    EXPECT_EQ(text.substr(text.size() - 2), "\n\n");
  });
}

TEST_F(EnvFile, WalkVisitsEveryEntryAndStops) {
  write_env("A1 = 1\nDBUSER = 'own' DBPSW = 'pw'\n");
  in_child([&] {
    // lpenv_walk gets a function without captures, so the collected entries must live in a static
    // variable that the lambda can reach.
    static std::vector<std::string> seen;
    seen.clear();
    EXPECT_EQ(lpenv_walk([](const char* key, const char* value) {
                seen.push_back(std::string(key) + "=" + value);
                return 0;
              }),
              0);
    // The file gives two settings; the remaining entries are defaults and data-set names, which
    // the walk visits as well.
    EXPECT_GT(seen.size(), 40u);
    bool user = false;
    for (const auto& s : seen) {
      EXPECT_EQ(s.find("pw"), std::string::npos) << s;
      if (s == "DBUSER=own") user = true;
    }
    EXPECT_TRUE(user);
    // The first non-zero answer of the function ends the walk and becomes its result.
    EXPECT_EQ(lpenv_walk([](const char*, const char*) { return 42; }), 42);
  });
}

TEST_F(EnvFile, ReloadReadsTheFileAgain) {
  write_env("ZYNNODENAME = 'first'\n");
  in_child([&] {
    EXPECT_EQ(value("ZYNNODENAME"), "first");
    write_env("ZYNNODENAME = 'second'\n");
    EXPECT_EQ(value("ZYNNODENAME"), "first");  // loaded once
    EXPECT_EQ(lpenv_reload(), 0);
    EXPECT_EQ(value("ZYNNODENAME"), "second");
    write_env("A = 1 , B = 2\n");
    {
      zyn::test::CaptureFd err(2);
      // The reload returns the parser's code, just as a failing first load does. The capture keeps
      // the expected message out of the test output.
      EXPECT_EQ(lpenv_reload(), 1);
    }
    EXPECT_EQ(get("ZYNNODENAME").rc, 4);  // a new table: the old values are gone
    EXPECT_EQ(get("DSN_DIAG").rc, 4);     // and the failed load built no names
  });
}

TEST_F(EnvFile, DebugReportsGetsAndMissingFiles) {
  // DEBUG switches on the reports checked below. Both passwords contain the word hidden, so one
  // search further down covers the two of them.
  write_env("DEBUG = 2\nPATH = '" + tmp_.path() + "'\nDBDFTPSW = 'hidden'\nDFTOFTPPSW = 'oftphidden'\n");
  in_child([&] {
    zyn::test::CaptureFd err(2);
    EXPECT_EQ(get("LANGUAGE").rc, 0);
    // The lookup succeeds although diag.log does not exist; with debugging on, the missing file
    // causes a warning and no error code.
    EXPECT_EQ(get("DSN_DIAG").rc, 0);
    EXPECT_EQ(get(LPENV_KEY_DFTDBPSW).rc, 0);
    EXPECT_EQ(get("DFTOFTPPSW").rc, 0);
    EXPECT_EQ(lpenv_check_file(tmp_.path().c_str()), 0);
    std::string text = err.text();
    EXPECT_NE(text.find("I: <ENV> LANGUAGE             = 'E'\n"), std::string::npos) << text;
    EXPECT_NE(text.find("W: <ENV> could not locate file '" + tmp_.path() + "/TRACEDIR/diag.log'\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("hidden"), std::string::npos) << text;
    EXPECT_NE(text.find("I: <ENV> DFTOFTPPSW           = '***'\n"), std::string::npos) << text;
    EXPECT_EQ(get("DEBUG").rc, 4);  // not stored
  });
}

TEST_F(EnvFile, CheckFileIsQuietWithoutDebug) {
  in_child([&] {
    zyn::test::CaptureFd err(2);
    EXPECT_EQ(lpenv_check_file("/no/such/file"), 8);
    // No write_env call came before, so the environment file itself is missing too. The code 8 is
    // returned with or without debugging; just the message depends on it.
    EXPECT_EQ(lpenv_check_file(env_.c_str()), 8);
    EXPECT_EQ(err.text(), "");
  });
}

}  // namespace
