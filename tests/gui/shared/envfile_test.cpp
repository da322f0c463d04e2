// The environment file: the reader's rule for a line (a table), duplicate
// keys, keys found ignoring case, the defaults of the members, the writer's
// exact form, a write read back (here and by the core's environment
// service), operator comments that look like the header, and writers that
// fail or are killed in the middle of a write.
#include "gui/shared/envfile.h"

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "core/base/lpenv.h"
#include "tests/support/case_name.h"
#include "tests/support/child.h"
#include "tests/support/temp_dir.h"

namespace zyn::gui {
namespace {

// Binary mode keeps the CR LF pairs that the exact comparisons look for. A file that cannot be
// opened gives an empty string, not an error.
std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The unnamed stream is destroyed at the end of the statement, so the text is flushed and the file
// closed before the next line of a test reads it. Old content is cut off first.
void write_all(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The settings and comments of env in order, as "KEY=value" and "#line".
std::vector<std::string> entries_of(CEnvFile& env) {
  std::vector<std::string> out;
  std::string k, v;
  // Here 0 means that an entry was delivered, and any other result ends the walk. GetNextEntry
  // goes on from where GetFirstEntry or the call before it stopped.
  for (int rc = env.GetFirstEntry(&k, &v); rc == 0; rc = env.GetNextEntry(&k, &v)) out.push_back(k + "=" + v);
  return out;
}

struct LineCase {
  const char* name;
  const char* line;
  // Decides whether key and value below count at all: for a line that is no setting the test
  // returns before it compares them.
  bool setting;
  const char* key;
  const char* value;
};

class EnvLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(EnvLine, ReadsAsTheRuleSays) {
  const LineCase& c = GetParam();
  // Both start as "?" so that a parse which reports a setting without filling them in cannot pass,
  // not even in the case whose value is empty.
  std::string key = "?", value = "?";
  EXPECT_EQ(CEnvFile::ParseSetting(c.line, &key, &value), c.setting);
  if (!c.setting) return;
  EXPECT_EQ(key, c.key);
  EXPECT_EQ(value, c.value);
}

// The first equals sign splits the line. Blanks vanish from the key and from an unquoted value, so
// " S P  = 'v'" gives SP and "t e st" gives "test", while quotes keep them, as in '/tmp/Temp
// Files'. Inside quotes a doubled quote stands for one. Without a key before the equals sign, or
// with a leading star, the line is no setting.
INSTANTIATE_TEST_SUITE_P(
    Lines, EnvLine,
    ::testing::Values(LineCase{"lower case key", "db = 'x'", true, "db", "x"},
                      LineCase{"blanks around equals", "TEMP    =   '/tmp/Temp Files'", true, "TEMP", "/tmp/Temp Files"},
                      LineCase{"no blanks", "PATH='/opt/zyn'", true, "PATH", "/opt/zyn"},
                      LineCase{"blank inside the key", " S P  = 'v'", true, "SP", "v"},
                      LineCase{"unquoted value loses its blanks", "MODE = t e st", true, "MODE", "test"},
                      LineCase{"doubled quote", "DBUSER = 'o''brien'", true, "DBUSER", "o'brien"},
                      LineCase{"empty value", "SERVER =", true, "SERVER", ""},
                      LineCase{"second equals is part of the value", "X = 'a=b'", true, "X", "a=b"},
                      LineCase{"equals first", "= 'x'", false, "", ""},
                      LineCase{"no equals", "just a line", false, "", ""},
                      LineCase{"star comment with equals", "* KEY = 'x'", false, "", ""},
                      LineCase{"only blanks before equals", "   = 'x'", false, "", ""},
                      LineCase{"empty line", "", false, "", ""}),
    zyn::test::NamedCase());

class EnvFileTest : public ::testing::Test {
 protected:
  // Must stay declared before path_, whose initializer calls it; members are built in the order of
  // their declaration.
  zyn::test::TempDir tmp_;
  std::string path_ = tmp_.file("zynenv.dat");
};

// The keys differ in case only, so the second line counts as the same entry: it gives the value
// "/b", while the place and the spelling "DB" come from the first line.
TEST_F(EnvFileTest, DuplicateKeyReplacesTheFirstValueAndIsWrittenOnce) {
  write_all(path_, "DB = '/a'\ndb = '/b'\nTEMP = '/t'\n");
  CEnvFile env(path_);
  EXPECT_EQ(entries_of(env), (std::vector<std::string>{"DB=/b", "TEMP=/t"}));
  ASSERT_EQ(env.Write(), 1);
  const std::string text = read_all(path_);
  // The writer pads a key to 12 characters and then adds " = ", so DB is followed by ten blanks of
  // padding and one more before the equals sign. Lines end in CR LF even though the input had bare
  // line feeds.
  EXPECT_NE(text.find("DB           = '/b'\r\n"), std::string::npos);
  EXPECT_EQ(text.find("/a"), std::string::npos);
}

TEST_F(EnvFileTest, LowerCaseKeyIsFoundOnlyIgnoringCase) {
  write_all(path_, "db = 'x'\n");
  CEnvFile env(path_);
  EXPECT_EQ(env.GetDB(), "");           // the members look keys up exactly
  EXPECT_EQ(env.GetValue("db"), "x");
  EXPECT_EQ(env.SetValue("DB", "y"), 0);  // the entry operations ignore case
  EXPECT_EQ(env.GetValue("db"), "y");
  // SetValue changes an existing entry and does not create one; the list two lines below still has
  // one entry. A new key needs AddEntry.
  EXPECT_EQ(env.SetValue("NOSUCH", "z"), -1);
  EXPECT_EQ(env.RemoveEntry("NOSUCH"), -1);
  // Setting through "DB" changed the value but left the key spelled as the file had it.
  EXPECT_EQ(entries_of(env), (std::vector<std::string>{"db=y"}));
  EXPECT_EQ(env.RemoveEntry("DB"), 0);
  EXPECT_TRUE(entries_of(env).empty());
}

TEST_F(EnvFileTest, MembersTakeTheirDefaults) {
  // One letter in either case is enough for these two: 'd' becomes the full name "Deutsch", and
  // 'y' becomes 1. PORT and AP_DISPLAY_INTERVAL are left out on purpose, to bring up their
  // defaults.
  write_all(path_, "LANGUAGE = 'd'\nDBLOG = 'y'\n");
  CEnvFile env(path_);
  EXPECT_EQ(env.GetPort(), "2956");
  EXPECT_EQ(env.GetAPDisplayInterval(), 1000);
  EXPECT_EQ(env.GetLanguage(), "Deutsch");
  EXPECT_EQ(env.GetDBLog(), 1);
  write_all(path_, "PORT = '3305'\nAP_DISPLAY_INTERVAL = '250ms'\nLANGUAGE = 'E'\n");
  // Read on a used object starts afresh instead of merging: DBLOG is absent from the new text, so
  // its member falls from 1 back to 0.
  ASSERT_EQ(env.Read(), 1);
  EXPECT_EQ(env.GetPort(), "3305");
  // The leading digits are taken and the rest is ignored, so '250ms' reads as 250.
  EXPECT_EQ(env.GetAPDisplayInterval(), 250);
  EXPECT_EQ(env.GetLanguage(), "English");
  EXPECT_EQ(env.GetDBLog(), 0);
}

TEST_F(EnvFileTest, MissingFileLeavesTheObjectAsItWas) {
  write_all(path_, "DB = '/db'\n");
  CEnvFile env(path_);
  // Changing the name does not touch the entries already loaded; they are replaced when a Read
  // succeeds.
  env.SetFileName(tmp_.file("absent.dat"));
  // Read gives 1 for success and 0 for failure, the opposite of the entry operations, which give 0
  // for success.
  EXPECT_EQ(env.Read(), 0);
  EXPECT_EQ(env.GetDB(), "/db");
}

TEST_F(EnvFileTest, WrittenFileHasHeaderSettingsAndTrailer) {
  // The last line begins with its equals sign, so it has no key and is kept as plain text. Its
  // trailing blanks are gone when it is written, but no star is put before it.
  write_all(path_, "* my installation\nTEMP    =   '/tmp/Temp Files'\n= odd line   \n");
  CEnvFile env(path_);
  ASSERT_EQ(env.Write(), 1);
  const std::string text = read_all(path_);
  ASSERT_TRUE(text.starts_with("*\r\n* Zyntra - environment file\r\n*    updated at ")) << text;
  const size_t body = text.find(" by ");
  ASSERT_NE(body, std::string::npos);
  // The comparison starts behind the line that holds the time and the user, the part that changes
  // from run to run. From there on each byte is fixed: the star closing the header, the entries, a
  // blank line and the trailer.
  EXPECT_EQ(text.substr(text.find("\r\n", body) + 2),
            "*\r\n* my installation\r\nTEMP         = '/tmp/Temp Files'\r\n= odd line\r\n\r\n*\r\n* End\r\n*\r\n");
}

TEST_F(EnvFileTest, EmptyFileIsWrittenAsHeaderAndTrailerOnly) {
  write_all(path_, "");
  CEnvFile env(path_);
  ASSERT_EQ(env.Write(), 1);
  CEnvFile back(path_);
  // Header and trailer are themselves star lines, so the reader has to recognise and drop them;
  // otherwise they would come back as comments of the operator.
  EXPECT_TRUE(entries_of(back).empty());
  const std::string text = read_all(path_);
  EXPECT_TRUE(text.ends_with("*\r\n\r\n*\r\n* End\r\n*\r\n")) << text;
}

TEST_F(EnvFileTest, WriteThenReadGivesTheSameEntries) {
  // Three of the comments are close to the writer's own header lines: "updated at", "environment
  // file" and a lone star. A reader that dropped header lines by a loose match would lose them.
  write_all(path_,
            "* Installation of the test\n* updated at noon by the operator\n* environment file notes\n*\n"
            "PATH = '/opt/zyn'\nDB = '/opt/zyn/db'\nTEMP = '/tmp/Temp Files'\nDBUSER = 'o''brien'\n\n"
            "KEYDIR = '/opt/zyn/keys'\n");
  CEnvFile env(path_);
  ASSERT_EQ(env.Write(), 1);
  const std::string first = read_all(path_);
  CEnvFile back(path_);
  EXPECT_EQ(entries_of(back), entries_of(env));
  EXPECT_EQ(back.GetValue("DBUSER"), "o'brien");
  ASSERT_EQ(back.Write(), 1);
  const std::string second = read_all(path_);
  // Only the time and the user of the header may differ.
  auto without_time = [](const std::string& t) {
    // The four blanks after the star tell the header's line from the operator's "* updated at
    // noon", which has one. The marker must be present: without it the second substr would start
    // past the end and throw.
    const size_t at = t.find("*    updated at ");
    return t.substr(0, at) + t.substr(t.find("\r\n", at));
  };
  EXPECT_EQ(without_time(first), without_time(second));
  // The operator's comments stay, the one with "updated at" too.
  for (const char* line : {"* Installation of the test\r\n", "* updated at noon by the operator\r\n",
                           "* environment file notes\r\n", "DBUSER       = 'o''brien'\r\n"})
    EXPECT_NE(second.find(line), std::string::npos) << line;
  // Equal line counts show that the second write replaced the header and trailer it had read and
  // did not add another pair around them.
  EXPECT_EQ(std::count(second.begin(), second.end(), '\n'), std::count(first.begin(), first.end(), '\n'));
}

TEST_F(EnvFileTest, CoreEnvironmentServiceReadsTheWrittenFile) {
  const std::string db = tmp_.dir("db");
  const std::string temp = tmp_.dir("Temp Files");
  write_all(path_, "");
  CEnvFile env(path_);
  ASSERT_EQ(env.AddEntry("PATH", tmp_.path()), 0);
  ASSERT_EQ(env.AddEntry("DB", db), 0);
  ASSERT_EQ(env.AddEntry("TEMP", temp), 0);
  ASSERT_EQ(env.AddEntry("DBUSER", "o'brien"), 0);
  ASSERT_EQ(env.AddComment("* the operator's note"), 0);
  ASSERT_EQ(env.AddEntry("LANGUAGE", "D"), 0);
  ASSERT_EQ(env.AddEntry("ZYNDIA_OLDLIST", "1"), 0);  // a key of the graphical programs only
  ASSERT_EQ(env.Write(), 1);
  const std::string path = path_;
  zyn::test::in_child([&] {
    ASSERT_EQ(::setenv("ZYNENV", path.c_str(), 1), 0);
    for (const auto& [key, expected] : std::vector<std::pair<std::string, std::string>>{
             {"DB", db}, {"TEMP", temp}, {"LANGUAGE", "D"}, {"ZYNDIA_OLDLIST", "1"}}) {
      // Starts empty, so a call that reports success without filling the buffer fails the
      // comparison below.
      char out[LPENV_VALUE_SIZE] = "";
      ASSERT_EQ(lpenv(LPENV_GETENV, key.c_str(), out), 0) << key;
      std::string got = out;
      // One slash is dropped only when the result is exactly one character longer than expected.
      // "/x/db/" then equals "/x/db", and any other difference still fails.
      if (got.size() == expected.size() + 1 && got.back() == '/') got.pop_back();  // directories end in '/'
      EXPECT_EQ(got, expected) << key;
    }
  });
}

TEST_F(EnvFileTest, FailedWriteLeavesTheOldFileWhole) {
  std::string text;
  // The 2000 lines come to 57780 bytes, well above the limit of 16384 set below, so the write must
  // break off in the middle and cannot finish by chance.
  for (int i = 0; i < 2000; ++i) text += "KEY" + std::to_string(i) + " = 'value number " + std::to_string(i) + "'\n";
  write_all(path_, text);
  const std::string before = read_all(path_);
  struct Case {
    const char* name;
    bool killed;  // the size limit's signal ends the writer; else it sees the write fail
  };
  for (const Case c : {Case{"killed", true}, Case{"refused", false}}) {
    const pid_t pid = zyn::test::spawn([&] {
      CEnvFile env(path_);
      (void)env.SetValue("KEY7", "changed");  // the entry exists
      // Soft and hard limit are both 16384 bytes. The limit belongs to the process that sets it,
      // so it is set in the spawned writer and the test itself can go on writing files.
      const rlimit limit{16384, 16384};
      // The exit codes keep the outcomes apart: 2 for a limit that could not be set, 3 for a write
      // that wrongly succeeded, 0 for the refusal that is wanted. With the default action SIGXFSZ
      // ends the process; when it is ignored, the write fails with an error instead.
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
      ::signal(SIGXFSZ, c.killed ? SIG_DFL : SIG_IGN);
      return env.Write() == 0 ? 0 : 3;
    });
    const int code = zyn::test::wait_child(pid, 20000);
    if (c.killed)
      EXPECT_EQ(code, 128 + SIGXFSZ) << c.name;
    else
      EXPECT_EQ(code, 0) << c.name;
    // Compared after both ways of failing, so the second writer also starts from the untouched
    // file.
    EXPECT_EQ(read_all(path_), before) << c.name;
  }
  // The refused writer removed its temporary file; only the killed one's is left.
  int others = 0;
  // The comparison adds 1 for each name other than the environment file's own.
  for (const auto& e : std::filesystem::directory_iterator(tmp_.path()))
    others += e.path().filename() != "zynenv.dat";
  EXPECT_EQ(others, 1);
  CEnvFile env(path_);
  EXPECT_EQ(env.GetValue("KEY7"), "value number 7");
}

}  // namespace
}  // namespace zyn::gui
