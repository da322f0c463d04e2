// A job at a worker, as the dispatcher leaves it: the installation's
// database, an input directory IN with the work directory IN/j0000000123
// holding 0000000123.job, and a files directory FILES.  The worker runs in
// a child (the core's state loads once per process) with the database open;
// the job's keys are read back from IN after the hand-back.
#ifndef ZYN_TESTS_SERVER_SP_SP_JOB_FIXTURE_H
#define ZYN_TESTS_SERVER_SP_SP_JOB_FIXTURE_H

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/db/rpdsql.h"
#include "server/sp/spopts.h"
#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/installation.h"
#include "util/kox_cnffile.h"

namespace zyn::test {

class SpJobTest : public FullInstallation {
 protected:
  void SetUp() override {
    FullInstallation::SetUp();
    in_ = tmp_.dir("IN");
    work_ = tmp_.dir("IN/j0000000123");
    files_ = tmp_.dir("FILES");
    job_ = work_ + "/0000000123.job";
    back_ = in_ + "/0000000123.job";
  }

  // Writes the job from sections: each {name, {"key=value", ...}}.
  void write_job(const std::vector<std::pair<std::string, std::vector<std::string>>>& sections) const {
    std::string text;
    for (const auto& [name, keys] : sections) {
      text += "\r\n[" + name + "]\r\n";
      for (const auto& k : keys) text += k + "\r\n";
    }
    write_file(job_, text);
  }

  // Puts the work directory back for the next job of a test; the job handed
  // back before goes.
  void next_job() const {
    (void)::unlink(back_.c_str());
    ASSERT_EQ(::mkdir(work_.c_str(), 0770), 0);
  }

  // Options of a worker started by the dispatcher on the job.
  SpOptions options(int action, bool keep = false) const {
    SpOptions o{};
    o.action = action;
    o.debugLevel = -1;
    o.keep = keep ? 1 : 0;
    std::strncpy(o.jobFile, job_.c_str(), sizeof o.jobFile - 1);
    std::strncpy(o.filesDir, files_.c_str(), sizeof o.filesDir - 1);
    return o;
  }

  // Runs worker in a child with the database open; its result code.
  int run(const std::function<int()>& worker) const {
    int code = -1;
    const pid_t pid = spawn([&] {
      if (rpdsql("OPEN DB", nullptr) != 0) return -2;
      const int rc = worker();
      (void)rpdsql("CLOSE DB", nullptr);  // the child ends anyway
      // The exit status holds 8 bits: the code goes through a file.
      write_file(tmp_.file("rc"), std::to_string(rc));
      return 0;
    });
    EXPECT_EQ(wait_child(pid, 20000), 0);
    const std::string rc = read_file(tmp_.file("rc"));
    if (!rc.empty()) code = std::stoi(rc);
    return code;
  }

  // A key of the job handed back (path: back_ unless given); "<none>" when
  // it is missing.
  static std::string key(const std::string& path, const char* section, const char* name) {
    CnfFile* cnf = nullptr;
    if (kox_OpenCnfFile(path.c_str(), &cnf) != 0) return "<no job>";
    char value[512] = "";
    const bool found = kox_ReadStringValue(cnf, section, name, value) == 0;
    (void)kox_CloseCnfFile(cnf, 0);
    return found ? std::string(value) : std::string("<none>");
  }
  std::string key(const char* section, const char* name) const { return key(back_, section, name); }

  static int mode_of(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
  }
  static bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
  }

  std::string in_, work_, files_, job_, back_;
};

}  // namespace zyn::test

#endif
