// The monitor control of the graphical programs: whether the monitor of an
// installation runs, and its start and stop.  Two back ends: direct (the
// monitor runs while its MONITOR mark is held; a start spawns "zynmon
// console", a stop sends SIGTERM to the mark's holder once it is known to
// be zynmon) and systemd (the unit zynMonitor.service through systemctl,
// by pkexec when not root).  Results are the Windows service error numbers
// the callers' message tables know.  One thread per object.
#ifndef ZYN_PLATFORM_SERVICE_MONCTL_H
#define ZYN_PLATFORM_SERVICE_MONCTL_H

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

namespace zyn::service {

// Monitor states.
inline constexpr int kMonitorRunning = 1;
inline constexpr int kMonitorStopped = 0;
inline constexpr int kMonitorChanging = -1;

// Windows service error numbers.
inline constexpr int kSvcPathNotFound = 3;        // the monitor program is missing
inline constexpr int kSvcAccessDenied = 5;        // not allowed, or the holder is not ours
inline constexpr int kSvcNoResponse = 1053;       // the start could not be made
inline constexpr int kSvcAlreadyRunning = 1056;
inline constexpr int kSvcDoesNotExist = 1060;     // no such service (unit)
inline constexpr int kSvcNotActive = 1062;        // the monitor has not been started

struct MonitorStatus {
  int state = kMonitorStopped;
  int wait_ms = 1000;  // pause before the next query
};

class MonitorControl {
 public:
  virtual ~MonitorControl() = default;
  // 0 with *status, or an error number (1060: no such service).
  virtual int Query(MonitorStatus* status) = 0;
  // 0 when the start or stop is under way, else an error number.
  virtual int Start() = 0;
  virtual int Stop() = 0;
  // 6 for the back end whose start and stop are handed to another program
  // (systemd), 5 for the one whose errors the caller reports itself.
  virtual int OSMajorVersion() const = 0;
};

// The direct back end for the installation of env_file (ZYNENV) with
// database directory db_dir; zynmon is the monitor program's path.
std::unique_ptr<MonitorControl> MakeDirectControl(const std::string& env_file, const std::string& db_dir,
                                                  const std::string& zynmon);
// The systemd back end for unit (a unit name such as "zynMonitor.service"),
// with systemctl and pkexec from tool_dir.
std::unique_ptr<MonitorControl> MakeSystemdControl(const std::string& unit, const std::string& tool_dir = "/usr/bin");

// Starts program (an absolute path) with params, detached: through
// pkexec of tool_dir when we are not root, so that the desktop asks for
// the administrator's consent.  Nobody waits for it; 0 when it was
// started, else the errno of the start.
int RunElevated(const std::string& program, const std::vector<std::string>& params,
                const std::string& tool_dir = "/usr/bin");
// The back end the setting ZYNMONCTL chooses: "systemd", else direct.
std::unique_ptr<MonitorControl> MakeMonitorControl(const std::string& env_file, const std::string& db_dir,
                                                   const std::string& zynmon);

// The object name of the monitor's MONITOR mark for db_dir, as the
// unique-process semaphores name it (its first six characters).
std::string MonitorMarkName(const std::string& db_dir);
// The process holding the mark whose program is zynmon, or -1.
pid_t MonitorHolder(const std::string& db_dir);

}  // namespace zyn::service

#endif
