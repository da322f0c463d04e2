// The operator-command record (a command text stored for the monitor) and
// the parameter record (one row of table PT), each with its own binding.
// User-interface thread only.
#ifndef ZYN_GUI_SHARED_OPERCMD_H
#define ZYN_GUI_SHARED_OPERCMD_H

#include <cstdint>
#include <string>

#include "gui/common/zyndll.h"

namespace zyn::gui {

class COperCmd {
 public:
  // The command row keeps at most 254 bytes: a longer text, or one holding
  // a control character, is refused (the text then is " ").
  static constexpr int kMaxCommand = 254;

  COperCmd();
  explicit COperCmd(const char* text);
  virtual ~COperCmd() = default;

  // A value of a command between single quotes, its quotes doubled, as the
  // command language reads it: "MODST DSN=" + QuotedValue(file).
  static std::string QuotedValue(const std::string& value);

  // 0, or 110 when the text is refused; the old text then stays.
  virtual int SetCommand(const char* text);
  virtual std::string GetCommand() const { return m_szCommand; }

  // Stores the text for the monitor through zynStoreOK: 0, 101, 102, the
  // call interface's code; 110 without a call while the text given last
  // (to the constructor or SetCommand) was refused.
  int WriteOperCmdIntoDB();

 private:
  char m_szCommand[256] = " ";
  bool refused_ = false;
  Czyndll m_dll;
};

class CParms {
 public:
  CParms() = default;
  explicit CParms(const char* name);
  CParms(const CParms& other);
  CParms& operator=(const CParms& other);
  virtual ~CParms() = default;

  // 0, or 110 when refused (at most 19 bytes); the old name stays.
  virtual int SetName(const char* name);
  // The first parameter after "0", the next after the current name: 1 and
  // the record filled, or 0 (the end of the list included, with its entry).
  virtual int GetFirstParmFromDB();
  virtual int GetNextParmFromDB();
  virtual std::string GetName() const { return m_szName; }
  virtual int GetType() const { return m_iType; }
  // 0, or 110 when refused (at most 39 bytes); the old value stays.
  virtual int SetValue(const char* value);
  virtual std::string GetValue() const { return m_szValue; }
  int32_t GetLength() const { return m_lLength; }

  // Reads value, type and length of the named parameter: 0, 101, 102, or
  // the call interface's code (12 no such parameter); a failure changes
  // nothing.
  int GetParmFromDB();
  // Writes the value of the named parameter: 0, 101, 102, or the call
  // interface's code (12 no such parameter; none is created).
  int WriteParmIntoDB();

 private:
  int NextAfter(const char* key, const char* function);

  char m_szValue[40] = " ";
  int16_t m_iType = 0;
  int32_t m_lLength = 1;
  char m_szName[20] = " ";
  Czyndll m_dll;
};

}  // namespace zyn::gui

#endif
