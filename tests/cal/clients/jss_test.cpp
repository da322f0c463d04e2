// The positional send-entry clients zynjssid, zynjssf and zynresf: the
// names taken from a file name, and the programs of the build on a real
// installation (the entry they create read back through the core), with the
// argument checks, the rename of zynresf and a missing adapter.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cal/clients/jss.h"
#include "core/base/calrec.h"
#include "core/cmd/zyncal.h"
#include "tests/cal/clients/client_run.h"
#include "tests/support/files.h"
#include "tests/support/site.h"
#include "tests/support/temp_dir.h"

namespace zyn::test {
namespace {

namespace fs = std::filesystem;

struct NameCase {
  const char* dsn;
  bool with_station;
  int rc;
  const char* dsnnew;
  const char* sid;
};

TEST(JssNames, FromTheFileName) {
  const NameCase cases[] = {
      {"c:\\temp\\test.dat.ABC.001", true, 0, "test.dat", "ABC"},
      {"/tmp/test.dat.ABC.001", true, 0, "test.dat", "ABC"},
      {"c:\\temp/test.dat.ABC", true, 0, "test.dat", "ABC"},
      {"/tmp\\test.dat.001", true, 0, "test", "dat"},
      {"test.dat.LONGER", true, 0, "test.dat.LONGER", ""},
      {"c:\\temp\\test", true, -101, "", ""},
      {"/tmp/test.001", true, -101, "", ""},
      {"/tmp/test.dat.01", false, 0, "test.dat.01", ""},
      {"c:\\temp\\test.dat.002", false, 0, "test.dat", ""},
      {"/tmp/test.dat.00a", false, 0, "test.dat.00a", ""},
  };
  for (const NameCase& c : cases) {
    std::string dsnnew, sid;
    EXPECT_EQ(cal::names_from_dsn(c.dsn, c.with_station, &dsnnew, &sid), c.rc) << c.dsn;
    if (c.rc != 0) continue;
    EXPECT_EQ(dsnnew, c.dsnnew) << c.dsn;
    EXPECT_EQ(sid, c.sid) << c.dsn;
  }
}

TEST(JssNames, PrefixBeforeTheFileName) {
  EXPECT_EQ(cal::prefixed_path("c/config.sys", "SE_"), "c/SE_config.sys");
  EXPECT_EQ(cal::prefixed_path("c:\\config.sys", "SE_"), "c:\\SE_config.sys");
  EXPECT_EQ(cal::prefixed_path("config.sys", "SE_"), "SE_config.sys");
}

// One installation with the partners ABC, dat and RS1.
class JssPrograms : public ::testing::Test {
 protected:
  JssPrograms() : site_("LOC") {
    for (const char* sid : {"ABC", "DAT", "RS1"}) add_direct_partner(site_, sid);
  }

  // Runs program with args; its exit status and what it wrote.
  int run(const std::string& program, const std::vector<std::string>& args, std::string* out) {
    const pid_t pid = site_.start(program, args);
    const int rc = Site::wait(pid);
    *out = site_.output(pid);
    return rc;
  }

  // The command number of "I: Command number = N" in out (0 without).
  static int command_number(const std::string& out) {
    const size_t at = out.find("I: Command number = ");
    return at == std::string::npos ? 0 : std::atoi(out.c_str() + at + 20);
  }

  // Send entry cn as the core reads it: "<local name>|<virtual name>|<station>",
  // or the read's code.
  std::string entry(int cn) {
    return site_.read([&] {
      ZynCalSendEntry e{};
      const int rc = zynGetSendEntry(cn, &e);
      if (rc != 0) return std::to_string(rc);
      return std::string(e.dsn_local) + "|" + e.s_vdsn + "|" + e.sid_dest;
    });
  }

  // The number of send entries.
  int entries() {
      return std::atoi(site_
                         .read([] {
                           int n = 0;
                           ZynCalSendEntry e{};
                           for (int rc = zynGetNextSend(0, &e); rc == 0; rc = zynGetNextSend(e.cn_se, &e)) ++n;
                           return std::to_string(n);
                         })
                         .c_str());
  }

  std::string make_file(const std::string& name) {
    const std::string path = site_.file(name);
    std::ofstream(path) << "payload\n";
    return path;
  }

  Site site_;
};

struct ProgramCase {
  const char* program;
  const char* name;  // file made in the installation's directory
  const char* sid;   // the station's argument of zynjssf
  const char* dsnnew;   // as stored: the command language takes names in capitals
  const char* station;
};

TEST_F(JssPrograms, CreatesTheEntryWithTheNamesOfTheFile) {
  const ProgramCase cases[] = {
      {"zynjssid", "test.dat.ABC.001", nullptr, "TEST.DAT", "ABC"},
      {"zynjssid", "test.dat.ABC", nullptr, "TEST.DAT", "ABC"},
      {"zynjssid", "test.dat.001", nullptr, "TEST", "DAT"},
      // A backslash separates too (the file is dir/test.dat.ABC.002, which
      // the command language also finds under a backslash).
      {"zynjssid", "dir\\test.dat.ABC.002", nullptr, "TEST.DAT", "ABC"},
      {"zynjssf", "dir\\test.dat.003", "RS1", "TEST.DAT", "RS1"},
      {"zynjssf", "test.dat.01", "RS1", "TEST.DAT.01", "RS1"},
      {"zynjssf", "test.dat.ABC.001", "RS1", "TEST.DAT.ABC", "RS1"},
  };
  fs::create_directories(site_.file("dir"));
  for (const ProgramCase& c : cases) {
    std::string on_disk = c.name;
    for (char& ch : on_disk)
      if (ch == '\\') ch = '/';
    const std::string path = make_file(on_disk);
    const std::string dsn = site_.file(c.name);
    std::vector<std::string> args{dsn, "A", "K", "T", "H", "LAB", "N"};
    if (c.sid != nullptr) args.push_back(c.sid);
    args.push_back("A");
    std::string out;
    const int rc = run(c.program, args, &out);
    const int cn = command_number(out);
    ASSERT_GT(cn, 0) << c.program << " " << c.name << ": " << out;
    EXPECT_EQ(rc, cn <= 254 ? cn : 255) << out;
    EXPECT_EQ(entry(cn), path + "|" + c.dsnnew + "|" + c.station) << c.name;
  }
}

TEST_F(JssPrograms, ChecksInTheOrderOfTheArguments) {
  struct Case {
    const char* program;
    std::vector<std::string> args;
    int code;
    const char* message;  // null: none
  };
  const std::string dsn = make_file("x.dat.ABC");
  const Case cases[] = {
      {"zynjssid", {dsn, "AB", "K", "T", "H", "L", "N", "A"}, -103, "E: invalid argument - CODEIN\n"},
      {"zynjssid", {dsn, "AB", "KK", "T", "H", "L", "N", "A"}, -103, "E: invalid argument - CODEIN\n"},
      {"zynjssid", {dsn, "A", "", "T", "H", "L", "N", "A"}, -107, "E: invalid argument - DISP\n"},
      {"zynjssid", {dsn, "A", "K", "TU", "H", "L", "N", "A"}, -106, "E: invalid argument - FORMAT\n"},
      {"zynjssid", {dsn, "A", "K", "T", "2026/01/01 10:00:00x", "L", "N", "A"}, -105,
       "E: invalid argument - INITTIME\n"},
      {"zynjssid", {dsn, "A", "K", "T", "H", std::string(21, 'L'), "N", "A"}, -108, "E: invalid argument - LABEL\n"},
      {"zynjssid", {dsn, "A", "K", "T", "H", "L", "NN", "A"}, -109, "E: invalid argument - SERIAL\n"},
      {"zynjssid", {dsn, "A", "K", "T", "H", "L", "N", "AE"}, -104, "E: invalid argument - CODEOUT\n"},
      {"zynjssid", {site_.file("plain"), "A", "K", "T", "H", "L", "N", "A"}, -101, nullptr},
      {"zynjssid", {std::string(255, 'd'), "A", "K", "T", "H", "L", "N", "A"}, -100, "E: invalid argument - DSN\n"},
      {"zynjssf", {dsn, "A", "K", "T", "H", "L", "N", std::string(17, 'S'), "A"}, -101,
       "E: invalid argument - SID\n"},
      {"zynresf", {dsn, "A", "K", "T", "H", "L", "N", "RS1", std::string(255, 'v'), "A", "SE_"}, -102,
       "E: invalid argument - DSNNEW\n"},
      {"zynresf", {dsn, "A", "K", "T", "H", "L", "N", "RS1", "v", "A", std::string(26, 'e')}, -112,
       "E: invalid argument - EXPSTR\n"},
      {"zynjssf", {dsn, "A"}, -99, "I: invalid number of arguments - must be 9\n"},
      {"zynresf", {}, -99, "I: invalid number of arguments - must be 11\n"},
      {"zynjssid", {dsn}, -99, "I: arguments:\n"},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(run(c.program, c.args, &out), 255) << c.program << " " << c.code;
    EXPECT_NE(out.find("exit code " + std::to_string(c.code) + "\n"), std::string::npos) << out;
    if (c.message != nullptr) {
      EXPECT_NE(out.find(c.message), std::string::npos) << out;
    } else {
      EXPECT_EQ(out.find("E: "), std::string::npos) << out;
    }
  }
  EXPECT_EQ(entries(), 0);
  EXPECT_TRUE(fs::exists(dsn));
}

TEST_F(JssPrograms, ResfRenamesTheFileAndSendsTheNewPath) {
  fs::create_directories(site_.file("c"));
  const std::string path = make_file("c/config.sys");
  std::string out;
  const int rc = run("zynresf", {path, "A", "K", "T", "H", "L", "N", "RS1", "beispiel.dat", "A", "SE_"}, &out);
  const int cn = command_number(out);
  ASSERT_GT(cn, 0) << out;
  EXPECT_EQ(rc, cn <= 254 ? cn : 255);
  const std::string renamed = site_.file("c/SE_config.sys");
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(fs::exists(renamed));
  EXPECT_EQ(entry(cn), renamed + "|BEISPIEL.DAT|RS1");
  EXPECT_EQ(entries(), 1);
}

TEST_F(JssPrograms, ResfLeavesTheFileWhenNoEntryIsCreated) {
  std::string out;
  // A missing file: nothing is moved and nothing created.
  EXPECT_EQ(run("zynresf", {site_.file("gone.sys"), "A", "K", "T", "H", "L", "N", "RS1", "v", "A", "SE_"}, &out),
            255);
  EXPECT_NE(out.find("exit code -114\n"), std::string::npos) << out;
  EXPECT_EQ(entries(), 0);
  EXPECT_FALSE(fs::exists(site_.file("SE_gone.sys")));
  // A station the installation does not know: the entry is refused and the
  // file is back under its own name.
  const std::string path = make_file("back.sys");
  EXPECT_EQ(run("zynresf", {path, "A", "K", "T", "H", "L", "N", "NOSUCH", "v", "A", "SE_"}, &out), 255);
  EXPECT_NE(out.find("E: error in zynCreateSendEntryCmd rc= -4\n"), std::string::npos) << out;
  EXPECT_NE(out.find("exit code -4\n"), std::string::npos) << out;
  EXPECT_TRUE(fs::exists(path));
  EXPECT_FALSE(fs::exists(site_.file("SE_back.sys")));
  EXPECT_EQ(entries(), 0);
}

// The programs copied into a bin directory without a lib beside it.
TEST_F(JssPrograms, WithoutTheAdapterEndsWith110) {
  TempDir alone;
  fs::create_directories(alone.file("bin"));
  const std::string path = make_file("keep.sys");
  for (const char* program : {"zynjssf", "zynresf"}) {
    const std::string copy = alone.file(std::string("bin/") + program);
    fs::copy_file(Site::program(program), copy, fs::copy_options::overwrite_existing);
    std::vector<std::string> args{path, "A", "K", "T", "H", "L", "N", "RS1"};
    if (std::string(program) == "zynresf") args.push_back("v");
    args.push_back("A");
    if (std::string(program) == "zynresf") args.push_back("SE_");
    std::string out, err;
    EXPECT_EQ(run_path(alone, copy, args, site_.env_file(), &out, &err), 255) << program;
    out += err;
    EXPECT_NE(out.find("E: error in LoadLibrary, rc= "), std::string::npos) << out;
    EXPECT_NE(out.find("exit code -110\n"), std::string::npos) << out;
    EXPECT_TRUE(fs::exists(path)) << program;
  }
  EXPECT_EQ(entries(), 0);
}

// None of the clients names the core or a call-interface library at link
// time: they load the adapter by its path.
TEST(JssLinkMap, NoCoreAndNoCallInterfaceLinked) {
  for (const char* program : {"zynsce", "zynjssid", "zynjssf", "zynresf", "zynver", "zynsleep"}) {
    const std::string cmd = "readelf -d '" + Site::program(program) + "'";
    FILE* p = ::popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string map;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p) != nullptr) map += buf;
    ASSERT_EQ(::pclose(p), 0) << program;
    EXPECT_NE(map.find("NEEDED"), std::string::npos) << program;
    EXPECT_EQ(map.find("libzyncal"), std::string::npos) << program << map;
    EXPECT_EQ(map.find("zyncore"), std::string::npos) << program << map;
    // Nor is the core's call interface inside the program itself.
    const std::string nm = "nm --defined-only '" + Site::program(program) + "'";
    p = ::popen(nm.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string symbols;
    while (std::fgets(buf, sizeof buf, p) != nullptr) symbols += buf;
    (void)::pclose(p);
    EXPECT_EQ(symbols.find(" zynCreateSendEntryCmd\n"), std::string::npos) << program;
    EXPECT_EQ(symbols.find(" zyncalInit\n"), std::string::npos) << program;
  }
}

}  // namespace
}  // namespace zyn::test
