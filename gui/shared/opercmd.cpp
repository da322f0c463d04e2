// Operator-command and parameter records.  Both copy texts in only through
// CopyPrintableString and reach the call interface through the calling
// pattern (calpattern.h); the parameter travels in a PTelem filled for each
// call, so that a failed call leaves the record as it was.
#include "gui/shared/opercmd.h"

#include <cstring>

#include "core/admin/stationfile.h"
#include "gui/common/errorlist.h"
#include "gui/shared/calpattern.h"

namespace zyn::gui {

COperCmd::COperCmd() = default;

COperCmd::COperCmd(const char* text) { (void)SetCommand(text); }  // a refused text leaves " "

std::string COperCmd::QuotedValue(const std::string& value) {
  return "'" + zyn::adm::deffile_quoted(value) + "'";
}

int COperCmd::SetCommand(const char* text) {
  const int rc = CopyPrintableString(m_szCommand, text, kMaxCommand + 1);
  refused_ = rc != kGuiOk;
  return rc;
}

int COperCmd::WriteOperCmdIntoDB() {
  static constexpr const char* kFunction = "COperCmd::WriteOperCmdIntoDB";
  if (const int rc = CheckBound(m_dll, reinterpret_cast<const void*>(m_dll.m_pzynStoreOK), kFunction,
                                "m_pzynStoreOK");
      rc != kGuiOk)
    return rc;
  if (refused_) return CallFailed(kFunction, "m_CheckString", kGuiValueRefused);
  const int rc = m_dll.m_pzynStoreOK(m_szCommand);
  return rc == 0 ? kGuiOk : CallFailed(kFunction, "m_pzynStoreOK", rc);
}

CParms::CParms(const char* name) { (void)SetName(name); }  // a refused name leaves " "

CParms::CParms(const CParms& other)
    : m_iType(other.m_iType), m_lLength(other.m_lLength) {
  std::memcpy(m_szValue, other.m_szValue, sizeof m_szValue);
  std::memcpy(m_szName, other.m_szName, sizeof m_szName);
}

CParms& CParms::operator=(const CParms& other) {
  std::memcpy(m_szValue, other.m_szValue, sizeof m_szValue);
  m_iType = other.m_iType;
  m_lLength = other.m_lLength;
  std::memcpy(m_szName, other.m_szName, sizeof m_szName);
  return *this;  // the binding stays this record's own
}

int CParms::SetName(const char* name) { return CopyPrintableString(m_szName, name, sizeof m_szName); }

int CParms::SetValue(const char* value) { return CopyPrintableString(m_szValue, value, sizeof m_szValue); }

int CParms::GetParmFromDB() {
  static constexpr const char* kFunction = "CParms::GetParmFromDB";
  if (const int rc = CheckBound(m_dll, reinterpret_cast<const void*>(m_dll.m_pzynGetParm), kFunction,
                                "m_pzynGetParm");
      rc != kGuiOk)
    return rc;
  PTelem row{};
  const int rc = m_dll.m_pzynGetParm(m_szName, &row);
  if (rc != 0) return CallFailed(kFunction, "m_pzynGetParm", rc);
  std::memcpy(m_szValue, row.VAL, sizeof m_szValue);
  m_szValue[sizeof m_szValue - 1] = '\0';
  m_iType = row.TYPE;
  m_lLength = row.LEN;
  return kGuiOk;
}

int CParms::NextAfter(const char* key, const char* function) {
  if (CheckBound(m_dll, reinterpret_cast<const void*>(m_dll.m_pzynGetNextParm), function, "m_pzynGetNextParm") !=
      kGuiOk)
    return 0;
  PTelem row{};
  const int rc = m_dll.m_pzynGetNextParm(key, &row);
  if (rc != 0) {
    (void)CallFailed(function, "m_pzynGetNextParm", rc);
    return 0;
  }
  std::memcpy(m_szName, row.NAME, sizeof m_szName);
  m_szName[sizeof m_szName - 1] = '\0';
  std::memcpy(m_szValue, row.VAL, sizeof m_szValue);
  m_szValue[sizeof m_szValue - 1] = '\0';
  m_iType = row.TYPE;
  m_lLength = row.LEN;
  return 1;
}

int CParms::GetFirstParmFromDB() { return NextAfter("0", "CParms::GetFirstParmFromDB"); }

int CParms::GetNextParmFromDB() {
  char key[sizeof m_szName];
  std::memcpy(key, m_szName, sizeof key);
  return NextAfter(key, "CParms::GetNextParmFromDB");
}

int CParms::WriteParmIntoDB() {
  static constexpr const char* kFunction = "CParms::WriteParmIntoDB";
  if (const int rc = CheckBound(m_dll, reinterpret_cast<const void*>(m_dll.m_pzynWriteParm), kFunction,
                                "m_pzynWriteParm");
      rc != kGuiOk)
    return rc;
  PTelem row{};
  std::memcpy(row.VAL, m_szValue, sizeof row.VAL);
  const int rc = m_dll.m_pzynWriteParm(m_szName, &row);
  return rc == 0 ? kGuiOk : CallFailed(kFunction, "m_pzynWriteParm", rc);
}

}  // namespace zyn::gui
