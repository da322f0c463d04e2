// The call-interface binding.
//
// Load opens the adapter by its absolute path (RTLD_NOW | RTLD_LOCAL), calls
// its InitZynCallInterface(207) and counts a library without that export as
// not loadable (it is unloaded again).  A library that is an adapter is
// marked to stay loaded after its last binding is released, so that the
// call interface's process state (its open database) survives the bindings
// that record objects create and destroy around each piece of work.  GetFuncPointer walks the program's table in order and stops
// at the first missing export: earlier members keep their addresses, that
// one and every later one stay null.  Each object holds exactly one
// reference of the library (dlopen counts them), so copies bind alone and
// release alone.  Invariant: when m_hzyncal is null every member is null.
#include "gui/common/zyndll.h"

#include <dlfcn.h>

#include <cstring>
#include <vector>

#include "cal/clients/calload.h"
#include "gui/common/errorlist.h"

namespace zyn::gui {
namespace {

enum class Member {
#define ZYN_GUI_CAL_ENUM(member, name) member,
  ZYN_GUI_CAL_MEMBERS(ZYN_GUI_CAL_ENUM)
#undef ZYN_GUI_CAL_ENUM
};

struct Step {
  const char* export_name;
  Member member;
  const char* shown;  // the name in "GetProcAddress <name>"
};

#define STEP(name, member) Step{#name, Member::member, #name}

// The manager's table (steps 1 to 33).
const std::vector<Step>& manager_steps() {
  static const std::vector<Step> steps = {
      STEP(zynGetNextSend, m_pzynGetNextSend),
      STEP(zynGetNextIE, m_pzynGetNextIE),
      STEP(zynSetSendEntry, m_pzynSetSendEntry),
      STEP(zynCreateSendEntry, m_pzynCreateSendEntry),
      STEP(zynCreateSendEntry2, m_pzynCreateSendEntry2),
      STEP(zynGetNextStation, m_pzynGetNextStation),
      STEP(zynGetStation, m_pzynGetStationEntries),
      STEP(zynFreeStationEntries, m_pzynFreeStationEntries),
      STEP(zynUpdateStation, m_pzynUpdateStation),
      STEP(zynDeleteStation, m_pzynDeleteStation),
      STEP(zynFreeSuspendedCommands, m_pzynFreeSuspendedCommands),
      STEP(zynGetParm, m_pzynGetParm),
      STEP(zynGetNextParm, m_pzynGetNextParm),
      STEP(zynWriteParm, m_pzynWriteParm),
      STEP(zynStoreOK, m_pzynStoreOK),
      STEP(zynWakeMonitor, m_pzynWakeMonitor),
      STEP(zynGetNextRE, m_pzynGetNextRE),
      STEP(zynGetRE, m_pzynGetRE),
      STEP(zynResidentReceiveEntry, m_pzynResidentReceiveEntry),
      STEP(zynGetNextJS, m_pzynGetNextJS),
      STEP(zynGetJS, m_pzynGetJS),
      STEP(zynJobStartEntry, m_pzynJobStartEntry),
      STEP(zynGetNextUser, m_pzynGetNextUser),
      STEP(zynGetUser, m_pzynGetUser),
      STEP(zynUser, m_pzynUser),
      STEP(zynGetDBVersion, m_pzynGetDBVersion),
      STEP(zynDumpStations, m_pzynDumpStations),
      STEP(zynDumpParameter, m_pzynDumpParameter),
      STEP(zynDumpUser, m_pzynDumpUser),
      STEP(zynDumpJobstartEntries, m_pzynDumpJobstartEntries),
      STEP(zynDumpResidentReceiveEntries, m_pzynDumpResidentReceiveEntries),
      STEP(zynDumpRU, m_pzynDumpRU),
      // The manager's message names this export in its own spelling.
      Step{"zyncalInit", Member::m_pzyncalInit, "zynCalInit"},
  };
  return steps;
}

// The database programs': the manager's without zynFreeStationEntries and
// zyncalInit, in the same order.
const std::vector<Step>& database_steps() {
  static const std::vector<Step> steps = [] {
    std::vector<Step> s;
    for (const Step& step : manager_steps())
      if (step.member != Member::m_pzynFreeStationEntries && step.member != Member::m_pzyncalInit) s.push_back(step);
    return s;
  }();
  return steps;
}

// The send-entry dialog's 40.
const std::vector<Step>& send_entry_steps() {
  static const std::vector<Step> steps = {
      STEP(zynGetNextSend, m_pzynGetNextSend),
      STEP(zynGetNextIE, m_pzynGetNextIE),
      STEP(zynGetNextRcvEntry, m_pzynGetNextRcvEntry),
      STEP(zynSetSendEntry, m_pzynSetSendEntry),
      STEP(zynSetRcvEntry, m_pzynSetRcvEntry),
      STEP(zynCreateSendEntry, m_pzynCreateSendEntry),
      STEP(zynCreateSendEntry2, m_pzynCreateSendEntry2),
      STEP(zynCreateSendEntryS, m_pzynCreateSendEntryS),
      STEP(zynGetNextStation, m_pzynGetNextStation),
      STEP(zynGetStation, m_pzynGetStationEntries),
      STEP(zynFreeStationEntries, m_pzynFreeStationEntries),
      STEP(zynUpdateStation, m_pzynUpdateStation),
      STEP(zynDeleteStation, m_pzynDeleteStation),
      STEP(zynFreeSuspendedCommands, m_pzynFreeSuspendedCommands),
      STEP(zynGetParm, m_pzynGetParm),
      STEP(zynGetNextParm, m_pzynGetNextParm),
      STEP(zynWriteParm, m_pzynWriteParm),
      STEP(zynStoreOK, m_pzynStoreOK),
      STEP(zynWakeMonitor, m_pzynWakeMonitor),
      STEP(zynGetNextRE, m_pzynGetNextRE),
      STEP(zynGetRE, m_pzynGetRE),
      STEP(zynResidentReceiveEntry, m_pzynResidentReceiveEntry),
      STEP(zynGetNextJS, m_pzynGetNextJS),
      STEP(zynGetJS, m_pzynGetJS),
      STEP(zynJobStartEntry, m_pzynJobStartEntry),
      STEP(zynGetNextUser, m_pzynGetNextUser),
      STEP(zynGetUser, m_pzynGetUser),
      STEP(zynUser, m_pzynUser),
      STEP(zynGetNextSS, m_pzynGetNextSS),
      STEP(zynGetDBVersion, m_pzynGetDBVersion),
      STEP(zynDumpStations, m_pzynDumpStations),
      STEP(zynDumpParameter, m_pzynDumpParameter),
      STEP(zynDumpUser, m_pzynDumpUser),
      STEP(zynDumpJobstartEntries, m_pzynDumpJobstartEntries),
      STEP(zynDumpResidentReceiveEntries, m_pzynDumpResidentReceiveEntries),
      STEP(zynDumpRU, m_pzynDumpRU),
      STEP(zynQsRelease, m_pzynQsRelease),
      STEP(zynQsDelete, m_pzynQsDelete),
      STEP(zynGetQsInfo, m_pzynGetQsInfo),
      Step{"zyncalInit", Member::m_pzyncalInit, "zynCalInit"},
  };
  return steps;
}
#undef STEP

const std::vector<Step>& steps_of(CalTable table) {
  switch (table) {
    case CalTable::kDatabasePrograms: return database_steps();
    case CalTable::kSendEntry: return send_entry_steps();
    case CalTable::kManager: break;
  }
  return manager_steps();
}

std::string& library_path() {
  static std::string path = cal::adapter_path();
  return path;
}

CalTable& program_table() {
  static CalTable table = CalTable::kManager;
  return table;
}

// Length of one valid UTF-8 sequence at s (at most n bytes), 0 when invalid.
size_t utf8_sequence(const unsigned char* s, size_t n) {
  const unsigned char c = s[0];
  size_t len;
  uint32_t cp;
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  if (len > n) return 0;
  for (size_t i = 1; i < len; ++i) {
    if ((s[i] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (s[i] & 0x3F);
  }
  if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return 0;  // overlong
  if (cp >= 0xD800 && cp <= 0xDFFF) return 0;                                                 // surrogate
  if (cp >= 0x80 && cp <= 0x9F) return 0;                                                     // C1 control
  return len;
}

int copy_checked(char* dest, const char* src, int limit, bool lines) {
  if (src == nullptr || limit <= 0) return kGuiValueRefused;
  const size_t room = static_cast<size_t>(limit);
  const size_t length = strnlen(src, room);
  if (length >= room) return kGuiValueRefused;  // no terminator before limit - 1
  const auto* text = reinterpret_cast<const unsigned char*>(src);
  for (size_t i = 0; i < length;) {
    const unsigned char c = text[i];
    if (c < 0x20 || c == 0x7F) {
      if (!(lines && (c == '\n' || c == '\r'))) return kGuiValueRefused;
      ++i;
      continue;
    }
    const size_t n = utf8_sequence(text + i, length - i);
    if (n == 0) return kGuiValueRefused;
    i += n;
  }
  std::memcpy(dest, src, length + 1);
  return kGuiOk;
}

}  // namespace

int CalReport(const char* function, const std::string& explanation, int code) {
  ErrorList().AddError(function, explanation, code);
  return code;
}

int CalTableSize(CalTable table) { return static_cast<int>(steps_of(table).size()); }

Czyndll::Czyndll() { Bind(); }
Czyndll::Czyndll(const Czyndll&) { Bind(); }

Czyndll& Czyndll::operator=(const Czyndll& other) {
  if (this != &other) {
    (void)FreeDLL();  // a failed release is in the error list; the target binds anew
    Bind();
  }
  return *this;
}

Czyndll::~Czyndll() { (void)FreeDLL(); }  // a failed release is in the error list

void Czyndll::Bind() {
  m_hzyncal = nullptr;
  if (Load() == kGuiOk) (void)GetFuncPointer();  // failures are in the error list and the members
}

void Czyndll::Clear() {
#define ZYN_GUI_CAL_CLEAR(member, name) member = nullptr;
  ZYN_GUI_CAL_MEMBERS(ZYN_GUI_CAL_CLEAR)
#undef ZYN_GUI_CAL_CLEAR
}

int Czyndll::Load() {
  if (m_hzyncal != nullptr) return kGuiOk;  // one reference per object
  int error = kSysModuleNotFound;
  m_hzyncal = ::dlopen(library_path().c_str(), RTLD_NOW | RTLD_LOCAL);
  if (m_hzyncal != nullptr) {
    auto init = reinterpret_cast<int (*)(int)>(::dlsym(m_hzyncal, "InitZynCallInterface"));
    if (init != nullptr) {
      (void)init(kRecordVersion);  // the adapter always accepts a version
      // An adapter, once bound, stays in the process: the call interface's
      // state (the database opened by zyncalInit) outlives single bindings.
      if (void* keep = ::dlopen(library_path().c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE)) (void)::dlclose(keep);
    } else {
      (void)::dlclose(m_hzyncal);  // a library without it is no adapter
      m_hzyncal = nullptr;
      error = kSysProcNotFound;
    }
  }
  if (m_hzyncal != nullptr) return kGuiOk;
  ErrorList().AddError("Czyndll::Load", "LoadLibrary", kGuiSystemBase + error);
  Clear();
  return kGuiNoLibrary;
}

int Czyndll::GetFuncPointer() {
  if (m_hzyncal == nullptr) return kGuiNoLibrary;
  for (const Step& step : steps_of(ProgramTable())) {
    void* address = ::dlsym(m_hzyncal, step.export_name);
    if (address == nullptr) {
      ErrorList().AddError("Czyndll::GetFuncPointer", std::string("GetProcAddress ") + step.shown,
                           kGuiSystemBase + kSysProcNotFound);
      return kGuiNoFunction;
    }
    switch (step.member) {
#define ZYN_GUI_CAL_SET(member, name)                        \
  case Member::member:                                       \
    member = reinterpret_cast<decltype(member)>(address);    \
    break;
      ZYN_GUI_CAL_MEMBERS(ZYN_GUI_CAL_SET)
#undef ZYN_GUI_CAL_SET
    }
  }
  return kGuiOk;
}

int Czyndll::FreeDLL() {
  if (m_hzyncal == nullptr) return kGuiOk;
  const int released = ::dlclose(m_hzyncal);
  m_hzyncal = nullptr;
  Clear();
  if (released != 0) {
    ErrorList().AddError("Czyndll::FreeDLL", "FreeLibrary", kGuiSystemBase + kSysInvalidHandle);
    return kGuiInternal;
  }
  return kGuiOk;
}

void Czyndll::SetLibraryPath(const std::string& path) { library_path() = path; }
std::string Czyndll::LibraryPath() { return library_path(); }
void Czyndll::SetProgramTable(CalTable table) { program_table() = table; }
CalTable Czyndll::ProgramTable() { return program_table(); }

int CopyPrintableString(char* dest, const char* src, int limit) { return copy_checked(dest, src, limit, false); }
int CopyPrintableText(char* dest, const char* src, int limit) { return copy_checked(dest, src, limit, true); }

}  // namespace zyn::gui
