// zynmon remove on an installation whose monitor runs: the monitor named by
// the unit's environment file gets its stop request and ends before the
// unit is deleted.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "core/tables/ri.h"
#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/eventually.h"
#include "tests/support/site.h"

namespace zyn::test {
namespace {

bool monitor_row(const Site& s, pid_t pid) {
  return s.read([pid] {
           std::string found;
           RIelem head{};
           if (getRIelemList(&head) == 0)
             for (const RIelem* r = &head; r != nullptr; r = r->next)
               if (std::strcmp(r->PTYPE, "M") == 0 && r->PID == pid) found = "1";
           (void)freeRIlist(&head);
           return found;
         }) == "1";
}

// zynmon with args and without ZYNENV; its output in *out.
int zynmon_without_env(const Site& s, const std::vector<std::string>& args, std::string* out) {
  const std::string program = Site::program("zynmon"), file = s.file("remove.txt");
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  const pid_t pid = start_program(program, argv, [&] {
    ::unsetenv("ZYNENV");
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0660);
    if (fd >= 0) {
      ::dup2(fd, 1);
      ::dup2(fd, 2);
      ::close(fd);
    }
  });
  const int code = Site::wait(pid, 90000);
  *out = read_file(file);
  return code;
}

TEST(MonitorService, RemoveStopsTheRunningMonitorOfItsUnitBeforeDeletingIt) {
  Site site("MONRM");
  site.set_parm("SLEEP", "1");
  const std::string units = site.file("units");
  ::setenv("ZYNUNITDIR", units.c_str(), 1);
  ASSERT_EQ(site.run("zynmon", {"install"}), 0);
  const std::string unit = units + "/zynMonitor.service";
  ASSERT_NE(read_file(unit).find("ZYNENV=" + site.env_file()), std::string::npos);

  const pid_t mon = site.start("zynmon", {"console"});
  ASSERT_TRUE(eventually([&] { return monitor_row(site, mon); })) << site.output(mon);
  std::string out;
  EXPECT_EQ(zynmon_without_env(site, {"remove"}, &out), 0) << out;
  EXPECT_EQ(out.rfind("Stopping zyn Monitor.", 0), 0u) << out;
  EXPECT_NE(out.find("\nzyn Monitor stopped.\nzyn Monitor removed.\n"), std::string::npos) << out;
  // It had ended when remove reported it stopped.
  EXPECT_EQ(Site::wait(mon, 1000), 0) << site.output(mon);
  struct stat st {};
  EXPECT_NE(::lstat(unit.c_str(), &st), 0);

  // Nothing runs any more: remove of a new unit deletes it at once.
  ASSERT_EQ(site.run("zynmon", {"install"}), 0);
  EXPECT_EQ(zynmon_without_env(site, {"remove"}, &out), 0) << out;
  EXPECT_EQ(out, "zyn Monitor removed.\n");
  ::unsetenv("ZYNUNITDIR");
}

}  // namespace
}  // namespace zyn::test
