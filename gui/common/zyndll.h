// The call-interface binding of the graphical programs: each object loads
// the version adapter libzyncal.so by absolute path, declares record version
// 207 and resolves its program's table of exports; and the two copies
// through which texts enter fixed-size record fields.  An object belongs to
// the thread that made it.
#ifndef ZYN_GUI_COMMON_ZYNDLL_H
#define ZYN_GUI_COMMON_ZYNDLL_H

#include <string>
#include <type_traits>
#include <utility>

#include "core/admin/deldb.h"
#include "core/admin/dumpru.h"
#include "core/cmd/zyncal.h"

namespace zyn::gui {

// The record version the graphical programs' layouts follow.
inline constexpr int kRecordVersion = 207;

// The members of a binding, in declaration order: X(member, export).  The
// first 33 are every program's; the last seven only the send-entry dialog's.
// clang-format off
#define ZYN_GUI_CAL_MEMBERS(X) \
  X(m_pzynGetNextStation, zynGetNextStation) \
  X(m_pzynUpdateStation, zynUpdateStation) \
  X(m_pzynGetStationEntries, zynGetStation) \
  X(m_pzynFreeStationEntries, zynFreeStationEntries) \
  X(m_pzynDeleteStation, zynDeleteStation) \
  X(m_pzynFreeSuspendedCommands, zynFreeSuspendedCommands) \
  X(m_pzynGetNextSend, zynGetNextSend) \
  X(m_pzynGetNextIE, zynGetNextIE) \
  X(m_pzynSetSendEntry, zynSetSendEntry) \
  X(m_pzynCreateSendEntry, zynCreateSendEntry) \
  X(m_pzynCreateSendEntry2, zynCreateSendEntry2) \
  X(m_pzynGetParm, zynGetParm) \
  X(m_pzynWriteParm, zynWriteParm) \
  X(m_pzynGetNextParm, zynGetNextParm) \
  X(m_pzynStoreOK, zynStoreOK) \
  X(m_pzynWakeMonitor, zynWakeMonitor) \
  X(m_pzynGetNextRE, zynGetNextRE) \
  X(m_pzynGetRE, zynGetRE) \
  X(m_pzynResidentReceiveEntry, zynResidentReceiveEntry) \
  X(m_pzynGetNextJS, zynGetNextJS) \
  X(m_pzynGetJS, zynGetJS) \
  X(m_pzynJobStartEntry, zynJobStartEntry) \
  X(m_pzynGetNextUser, zynGetNextUser) \
  X(m_pzynGetUser, zynGetUser) \
  X(m_pzynUser, zynUser) \
  X(m_pzynGetDBVersion, zynGetDBVersion) \
  X(m_pzynDumpStations, zynDumpStations) \
  X(m_pzynDumpParameter, zynDumpParameter) \
  X(m_pzynDumpUser, zynDumpUser) \
  X(m_pzynDumpJobstartEntries, zynDumpJobstartEntries) \
  X(m_pzynDumpResidentReceiveEntries, zynDumpResidentReceiveEntries) \
  X(m_pzynDumpRU, zynDumpRU) \
  X(m_pzyncalInit, zyncalInit) \
  X(m_pzynGetNextRcvEntry, zynGetNextRcvEntry) \
  X(m_pzynSetRcvEntry, zynSetRcvEntry) \
  X(m_pzynCreateSendEntryS, zynCreateSendEntryS) \
  X(m_pzynGetNextSS, zynGetNextSS) \
  X(m_pzynQsRelease, zynQsRelease) \
  X(m_pzynQsDelete, zynQsDelete) \
  X(m_pzynGetQsInfo, zynGetQsInfo)
// clang-format on

// The resolution table a program is built with: the manager's 33 exports,
// the database initialisation and deletion programs' 31 (without
// zynFreeStationEntries and zyncalInit), the send-entry dialog's 40.
enum class CalTable { kManager, kDatabasePrograms, kSendEntry };

// The number of exports of a table.
int CalTableSize(CalTable table);

class Czyndll {
 public:
  // Loads the library and, when that worked, resolves the program's table;
  // failures are in the error list and in null members.
  Czyndll();
  // A copy loads the library itself; the source is not read.
  Czyndll(const Czyndll&);
  // Releases the target's reference, then loads and resolves as construction.
  Czyndll& operator=(const Czyndll&);
  ~Czyndll();

  // 0 bound (also when it already was); 101 not (entry "Czyndll::Load", "LoadLibrary", 700126 for a
  // missing or unloadable library, 700127 without InitZynCallInterface).
  int Load();
  // 0 all of the table found; 102 at the first missing export (entry
  // "Czyndll::GetFuncPointer", "GetProcAddress <export>", 700127), which
  // and every later one stay null.
  int GetFuncPointer();
  // 0 (also when unbound); 99 when the release failed.  Unbound afterwards.
  int FreeDLL();

  // The adapter's path for every later load: by default
  // <program's bin>/../lib/libzyncal.so.
  static void SetLibraryPath(const std::string& path);
  static std::string LibraryPath();
  // The table this program resolves (default the manager's).
  static void SetProgramTable(CalTable table);
  static CalTable ProgramTable();

  void* m_hzyncal = nullptr;
#define ZYN_GUI_CAL_DECLARE(member, name) decltype(&::name) member = nullptr;
  ZYN_GUI_CAL_MEMBERS(ZYN_GUI_CAL_DECLARE)
#undef ZYN_GUI_CAL_DECLARE

 private:
  void Bind();
  void Clear();
};

// One call through a binding, in the pattern every record class follows,
// reporting into the program's error list under function ("CUser::GetUserDB"):
// unbound, entry "m_hzyncal == 0" with code 0 and 101; member null, entry
// "<member> == NULL" with code 0 and 102; a result other than 0, entry
// "<member>" with the result, which is returned.  A function without a
// result gives 0.  Write it as ZYN_CAL_CALL(binding, m_pzynGetUser,
// "CUser::GetUserDB", uid, &entry).
int CalReport(const char* function, const std::string& explanation, int code);

template <typename Fn, typename... Args>
int CallCal(const Czyndll& binding, Fn fn, const char* member, const char* function, Args&&... args) {
  if (binding.m_hzyncal == nullptr) return CalReport(function, "m_hzyncal == 0", 0), 101;
  if (fn == nullptr) return CalReport(function, std::string(member) + " == NULL", 0), 102;
  if constexpr (std::is_void_v<decltype(fn(std::forward<Args>(args)...))>) {
    fn(std::forward<Args>(args)...);
    return 0;
  } else {
    const int rc = static_cast<int>(fn(std::forward<Args>(args)...));
    if (rc != 0) CalReport(function, member, rc);
    return rc;
  }
}

#define ZYN_CAL_CALL(binding, member, function, ...) \
  ::zyn::gui::CallCal((binding), (binding).member, #member, (function) __VA_OPT__(, ) __VA_ARGS__)

// Copies src with its terminator into dest (a field of limit bytes) when
// src is not null, limit is positive, src is valid UTF-8 without control
// characters and shorter than limit bytes: 0.  Otherwise 110 and dest is
// not touched.
int CopyPrintableString(char* dest, const char* src, int limit);
// The same, line feed and carriage return allowed (multi-line texts).
int CopyPrintableText(char* dest, const char* src, int limit);

}  // namespace zyn::gui

#endif
