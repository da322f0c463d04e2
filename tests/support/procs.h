// The processes of an installation, found by the environment file their
// environment names (ZYNENV), and their end: every program a test's
// installation ran and what those started, also one whose parent died.
#ifndef ZYN_TESTS_SUPPORT_PROCS_H
#define ZYN_TESTS_SUPPORT_PROCS_H

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/files.h"

namespace zyn::test {

// The pids of the processes whose environment names the environment file
// env (ZYNENV), the calling process left out.
inline std::vector<pid_t> processes_of(const std::string& env) {
  std::vector<pid_t> out;
  const std::string want = "ZYNENV=" + env;
  DIR* d = ::opendir("/proc");
  if (d == nullptr) return out;
  while (const dirent* e = ::readdir(d)) {
    char* end = nullptr;
    const long pid = std::strtol(e->d_name, &end, 10);
    if (pid <= 0 || *end != '\0' || pid == ::getpid()) continue;
    const std::string text = read_file(std::string("/proc/") + e->d_name + "/environ");
    for (size_t at = 0; at < text.size();) {
      const size_t nul = text.find('\0', at);
      const size_t len = (nul == std::string::npos ? text.size() : nul) - at;
      if (text.compare(at, len, want) == 0) {
        out.push_back(static_cast<pid_t>(pid));
        break;
      }
      at += len + 1;
    }
  }
  ::closedir(d);
  return out;
}

// Kills every process of the installation of env, in rounds (a dying
// parent may still start one) until none is left or 50 rounds passed.
inline void kill_processes_of(const std::string& env) {
  for (int round = 0; round < 50; ++round) {
    bool any = false;
    for (pid_t pid : processes_of(env)) any = ::kill(pid, SIGKILL) == 0 || any;
    if (!any) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace zyn::test

#endif
