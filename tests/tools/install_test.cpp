// An installation made by cmake --install stands alone: the programs, their
// libraries and the data files below the prefix, and the quick start run
// from there makes installations that name the installed programs and
// catalogue, never the source or build tree, and delivers its file.
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/procs.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/quickstart_run.h"

namespace {

using zyn::test::read_file;

using zyn::qstest::run_program;

// Installs the build tree below a temporary prefix, checks the files, then runs the installed
// quick start and reads the environment file it wrote. The order matters, as each step uses what
// the one before it left on disk.
TEST(Install, AnInstalledQuickStartNamesOnlyTheInstalledFiles) {
  zyn::test::TempDir tmp;
  const std::string prefix = tmp.file("usr"), log = tmp.file("install.out");
  // A failed install ends the test here, with the output of cmake in the message, since nothing
  // below works without it.
  ASSERT_EQ(run_program(ZYN_CMAKE, {"--install", ZYN_BUILD_DIR, "--prefix", prefix}, log, 120000), 0)
      << read_file(log);
  // EXPECT lets the loop go on, so one run reports all missing files. R_OK asks only whether a
  // file can be read, not whether a program can be executed.
  for (const char* f : {"bin/zynmon", "bin/zynxmt", "bin/zyncom", "bin/zynlgw", "bin/zynsp", "bin/zyn_quickstart",
                        "bin/zynbat", "bin/zynstop", "bin/zynidb", "bin/zynddb", "bin/zynwdb", "bin/zyndru",
                        "bin/zyncheckdb", "bin/zyncleanup", "bin/zyncheck", "bin/zynjs", "bin/zyndbdel", "bin/zynrii", "bin/zynfold", "bin/zynut2fv", "bin/zynwrdstat", "bin/zyntpset", "bin/zynkey",
                        "bin/zynsce", "bin/zynjssid", "bin/zynjssf", "bin/zynresf", "bin/zynver", "bin/zynsleep",
                        "bin/zynkeylst", "bin/zyneerp", "bin/zynie", "bin/zynredo", "bin/zynkeydel", "bin/zynkeyreq",
                        "bin/zynkeyimp", "bin/zynkeydst", "bin/zyndia", "share/zyn/msg/rdbtab.dat",
                        "bin/zynstartnt.sh", "bin/zynstopnt.sh", "lib/libzynap.so",
                        "lib/libzynapcore.so", "lib/libzyn_inst.so", "lib/libkoxutil.so", "lib/libzyncs.so",
                        "lib/libkoComSec.so", "lib/libzyncal22.so", "lib/libcapi2032.so", "bin/capisim", "lib/libex25.so", "bin/x25sim", "share/zyn/msg/rmEMONIT.msg",
                        "share/zyn/stations/quickstart.dat", "bin/zyncns", "share/zyn/msg/rmECNS.msg",
                        "share/zyn/msg/rmEUDIF.msg", "share/zyn/msg/rmECNS.mas", "share/zyn/msg/rmEHELP.mas",
                        "share/zyn/msg/rhECNS.hlp", "share/zyn/msg/rmEINI.mas", "share/zyn/msg/rmESNDDL.mas",
                        "share/zyn/msg/rmEDDTR.mas", "share/zyn/msg/rhESND.hlp", "bin/TPSTART",
                        "lib/libwcpic32.so", "bin/zynmgr", "bin/zynTrayIcon", "share/zyn/gui/splash.png",
                        "share/zyn/gui/picture.png", "share/zyn/help/zynmgr/en/0.txt", "bin/zyninint", "bin/zyndbdnt",
                        "share/zyn/help/zyninint/en/102.txt", "share/zyn/help/zyndbdnt/de/131.txt", "bin/zyndiant"})
    EXPECT_EQ(::access((prefix + "/" + f).c_str(), R_OK), 0) << f;
  const std::string unit = read_file(prefix + "/lib/systemd/system/zynmon@.service");
  // The unit must carry the prefix given at install time. The line end in the search text also
  // rules out arguments after the program.
  EXPECT_NE(unit.find("ExecStart=" + prefix + "/bin/zynmon\n"), std::string::npos) << unit;
  // systemd puts the instance name in place of %i: zynmon@alpha reads
  // /var/lib/zyn/alpha/zynenv.dat.
  EXPECT_NE(unit.find("Environment=\"ZYNENV=/var/lib/zyn/%i/zynenv.dat\"\n"), std::string::npos) << unit;

  const int port = zyn::qstest::four_free_ports(6007u);
  ASSERT_NE(port, 0);
  // The installations go below the temporary directory, not into the real /var/lib/zyn.
  const std::string root = tmp.file("var/lib/zyn"), out = tmp.file("quickstart.out");
  const std::vector<std::string> args = {"--once", "--dir", root, "--port", std::to_string(port)};
  const int rc = run_program(prefix + "/bin/zyn_quickstart", args, out, 150000);
  // Comes before the check of rc on purpose: a failed ASSERT leaves the test at once, and monitors
  // still running would then outlive it. Leftovers are reported first and killed after that.
  for (const char* side : {"alpha", "bravo"}) {
    const std::string env = root + "/" + side + "/zynenv.dat";
    EXPECT_EQ(zyn::test::processes_of(env).size(), 0u) << side;
    zyn::test::kill_processes_of(env);
  }
  ASSERT_EQ(rc, 0) << read_file(out);
  EXPECT_NE(read_file(out).find("BRAVO: delivered " + root + "/bravo/usrdat/HELLO.TXT"), std::string::npos)
      << read_file(out);
  const std::string env = read_file(root + "/alpha/zynenv.dat");
  // The closing quote and the line end pin the whole value, so a longer path that merely starts
  // with the prefix does not pass.
  EXPECT_NE(env.find("PGM = '" + prefix + "/bin'\n"), std::string::npos) << env;
  EXPECT_NE(env.find("SYSTEM = '" + prefix + "/share/zyn/msg'\n"), std::string::npos) << env;
  // Searches the whole file, so a build or source path in any other setting is caught as well.
  EXPECT_EQ(env.find(ZYN_SOURCE_DIR), std::string::npos) << env;
  EXPECT_EQ(env.find(ZYN_BIN_DIR), std::string::npos) << env;
}

}  // namespace
