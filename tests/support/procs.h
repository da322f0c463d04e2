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

// The fields of /proc/PID/stat after the command name: the state is the
// first (field 3), the start time the twentieth (field 22).  Empty for a
// process that has ended.
inline std::vector<std::string> stat_fields(pid_t pid, std::string* name = nullptr) {
  const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
  const size_t open = stat.find('('), close = stat.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close + 2 >= stat.size()) return {};
  if (name != nullptr) *name = stat.substr(open + 1, close - open - 1);
  std::vector<std::string> fields;
  for (size_t at = close + 2; at < stat.size();) {
    const size_t space = stat.find(' ', at);
    fields.push_back(stat.substr(at, space == std::string::npos ? std::string::npos : space - at));
    if (space == std::string::npos) break;
    at = space + 1;
  }
  return fields;
}

// When a live process started, in clock ticks since boot; 0 for one that
// has ended or is a zombie.
inline unsigned long long start_ticks(pid_t pid) {
  const std::vector<std::string> f = stat_fields(pid);
  if (f.size() < 20 || f[0] == "Z" || f[0] == "X") return 0;
  return std::strtoull(f[19].c_str(), nullptr, 10);
}

}  // namespace zyn::test

#endif
