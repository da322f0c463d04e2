// Operator-command and parameter records.  Both copy texts in only through
// CopyPrintableString and reach the call interface through the calling
// pattern of the binding (ZYN_CAL_CALL); the parameter travels in a PTelem filled for each
// call, so that a failed call leaves the record as it was.
#include "gui/shared/opercmd.h"

#include <cstring>

#include "core/admin/stationfile.h"
#include "gui/common/errorlist.h"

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
  if (m_dll.m_hzyncal != nullptr && m_dll.m_pzynStoreOK != nullptr && refused_)
    return CalReport(kFunction, "m_CheckString", kGuiValueRefused);
  return ZYN_CAL_CALL(m_dll, m_pzynStoreOK, kFunction, m_szCommand);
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
  PTelem row{};
  if (const int rc = ZYN_CAL_CALL(m_dll, m_pzynGetParm, "CParms::GetParmFromDB", m_szName, &row); rc != 0)
    return rc;
  std::memcpy(m_szValue, row.VAL, sizeof m_szValue);
  m_szValue[sizeof m_szValue - 1] = '\0';
  m_iType = row.TYPE;
  m_lLength = row.LEN;
  return kGuiOk;
}

int CParms::NextAfter(const char* key, const char* function) {
  PTelem row{};
  if (ZYN_CAL_CALL(m_dll, m_pzynGetNextParm, function, key, &row) != 0) return 0;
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
  PTelem row{};
  std::memcpy(row.VAL, m_szValue, sizeof row.VAL);
  return ZYN_CAL_CALL(m_dll, m_pzynWriteParm, "CParms::WriteParmIntoDB", m_szName, &row);
}

}  // namespace zyn::gui
