/*
 * Passes the job list's reads and changes on to the bound functions of the call interface. The
 * reads go through Read, which checks adapter and function pointer and hands the function's result
 * back untouched, so a caller can tell the end of a list from an error by itself. The changes go
 * through ZYN_CAL_CALL instead. In both cases who travels along only to name the caller in the
 * error list.
 */
#include "gui/diant/diadll.h"

#include <string>

namespace zyn::gui::diant {
namespace {

// A read through fn: 101 or 102 (noted) when it cannot be made, else the
// function's own result, unnoted.
template <typename Fn, typename... Args>
int Read(const Czyndll& d, Fn fn, const char* member, const char* who, Args... args) {
  // The comma expression notes the failure first and then yields the code to return, so the null
  // pointer is not called.
  if (d.m_hzyncal == nullptr) return CalReport(who, "m_hzyncal == 0", 0), 101;
  if (fn == nullptr) return CalReport(who, std::string(member) + " == NULL", 0), 102;
  return fn(args...);
}

}  // namespace

// Without the adapter the test stops at the first operand and no function is looked up.
bool CDiaDll::Complete() { return m_hzyncal != nullptr && GetFuncPointer() == 0; }

int CDiaDll::GetNextSend(const char* who, int32_t previous, ZynCalSendEntry* record) const {
  return Read(*this, m_pzynGetNextSend, "m_pzynGetNextSend", who, previous, record);
}
int CDiaDll::GetNextRcvEntry(const char* who, int32_t previous, ZynCalSendEntry* record) const {
  return Read(*this, m_pzynGetNextRcvEntry, "m_pzynGetNextRcvEntry", who, previous, record);
}
int CDiaDll::GetNextSS(const char* who, int32_t previous, const char* uid, ZynCalStatisticEntry* row) const {
  return Read(*this, m_pzynGetNextSS, "m_pzynGetNextSS", who, previous, uid, row);
}
int CDiaDll::GetQsInfo(const char* who, int32_t cn_ie, ZynCalQsInfo* info) const {
  return Read(*this, m_pzynGetQsInfo, "m_pzynGetQsInfo", who, cn_ie, info);
}
int CDiaDll::SetSendEntry(const char* who, int32_t cn, int mode, char* reply) const {
  return ZYN_CAL_CALL(*this, m_pzynSetSendEntry, who, cn, mode, 0, reply);
}
int CDiaDll::SetRcvEntry(const char* who, int32_t cn, int mode, char* reply) const {
  return ZYN_CAL_CALL(*this, m_pzynSetRcvEntry, who, cn, mode, reply);
}
int CDiaDll::CreateSendEntryS(const char* who, ZynCalSendEntryParms* parms) const {
  return ZYN_CAL_CALL(*this, m_pzynCreateSendEntryS, who, parms);
}
int CDiaDll::QsRelease(const char* who, int32_t qsid, char* reply) const {
  return ZYN_CAL_CALL(*this, m_pzynQsRelease, who, qsid, reply);
}
int CDiaDll::QsDelete(const char* who, int32_t qsid, char* reply) const {
  return ZYN_CAL_CALL(*this, m_pzynQsDelete, who, qsid, reply);
}

}  // namespace zyn::gui::diant
