// The job-start service's configuration file "zynjs.cnf": one entry per line
// (directory, flags, job file mask, application), read whole and written
// anew.  Plain functions on values; safe from any thread on distinct files.
#ifndef ZYN_TOOLS_ZYNJS_JSCONF_H
#define ZYN_TOOLS_ZYNJS_JSCONF_H

#include <cstdint>
#include <string>
#include <vector>

namespace zyn::jobstart {

// Flags of an entry.
inline constexpr uint32_t kFlagGeneration = 1;  // "g": keep numbered generations
inline constexpr uint32_t kFlagMayFail = 2;     // "f": a missing directory is no error

// Longest field of an entry, in bytes.
inline constexpr size_t kFieldMax = 259;

// The defaults of an empty mask and an empty application.
inline constexpr const char *kDefaultMask = "*.job";
inline constexpr const char *kDefaultApplication = "zynbat";

// The configuration file's name.
inline constexpr const char *kConfName = "zynjs.cnf";

// Result codes of the configuration and the scan (negative; 0 success).
enum Result : int {
  kOk = 0,
  kWrongArguments = -1,
  kOpenFailed = -3,
  kCreateProcessFailed = -4,
  kWaitFailed = -5,
  kWaitFailed2 = -6,
  kNoExitCode = -7,
  kDeleteFailed = -8,
  kWriteFailed = -9,
  kRenameFailed = -10,
  kNoConfName = -11,
  kRegisterFailed = -14,
  kUnregisterOpenFailed = -16,
  kUnregisterFailed = -17,
  kControlManagerFailed = -18,
  kStartFailed = -20,
  kStopFailed = -21,
  kReadConfFailed = -26,
  kDeleteConfFailed = -29,
  kOpenConfFailed = -30,
  kWriteConfFailed = -31,
  kNoDispatcher = -32,
  kStillWorkedOn = -35,
  kOpenDirFailed = -36,
  kGenerationTooLong = -45,
  kNoFreeGeneration = -46,
  kGenerationRenameFailed = -47,
  kMaxJobsReached = -68,
};

// Writes size bytes of data to fd whole (a write cut by a signal goes on);
// false on a failed write.
bool write_all(int fd, const char *data, size_t size);

// The full path of the running program; empty when it cannot be found.
std::string program_file();

// The text of a result code ("%d: Unknown exit code" for one not known).
std::string result_text(int code);

struct ConfEntry {
  std::string directory;
  std::string mask;         // empty: kDefaultMask
  std::string application;  // empty: kDefaultApplication
  uint32_t flags = 0;
  bool operator==(const ConfEntry &) const = default;
};

// True when c may begin a field: an ASCII letter or digit, one of
// * . ? _ - ! $ % & ( ) = + # \ /, or '§' (the byte 0xA7, or its UTF-8 lead
// byte 0xC2 when 0xA7 follows).
bool conf_field_start(const char *c);

// Parses the text of a configuration file into *entries.  0, or
// kReadConfFailed when a field is longer than kFieldMax (nothing is kept).
int ParseConf(const std::string &text, std::vector<ConfEntry> *entries);

// The text of the file for entries.
std::string FormatConf(const std::vector<ConfEntry> &entries);

// Reads the file: 0 with *entries (a missing file: no entries), kOpenFailed
// when it cannot be read, kReadConfFailed for an over-long field.
int ReadConfFile(const std::string &file, std::vector<ConfEntry> *entries);

// Adds (add != nullptr) the entry, replacing the first one of its directory
// whose mask is empty or the same, and removes (remove_dir not empty) every
// entry of remove_dir (and of remove_mask, when given); then writes the
// file anew through a temporary name (no entries left: the file is
// removed).  Nothing asked: nothing done.  0, kOpenFailed/kReadConfFailed
// (the old file), kDeleteConfFailed, kOpenConfFailed, kWriteConfFailed.
int UpdateConfFile(const std::string &file, const ConfEntry *add, const std::string &remove_dir,
                   const std::string &remove_mask);

}  // namespace zyn::jobstart

#endif
