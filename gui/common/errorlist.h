// The error list of a graphical program: the last 20 failures (function,
// explanation, code, time) and the English and German texts of the GUI return
// codes.  One per program (ErrorList()), used from the user-interface thread.
#ifndef ZYN_GUI_COMMON_ERRORLIST_H
#define ZYN_GUI_COMMON_ERRORLIST_H

#include <array>
#include <string>

namespace zyn::gui {

// GUI return codes.  The call interface's own codes pass through unchanged;
// a failed system call is kGuiSystemBase plus the system's error number.
enum GuiCode : int {
  kGuiOk = 0,
  kGuiInternal = 99,
  kGuiNoLibrary = 101,
  kGuiNoFunction = 102,
  kGuiValueRefused = 110,
  kGuiNoEntry = 150,
  kGuiRegistry = 181,
  kGuiSystemBase = 700000,
};

// Windows error numbers that our system-call failures are reported with.
inline constexpr int kSysModuleNotFound = 126;  // library missing or not loadable
inline constexpr int kSysProcNotFound = 127;    // symbol missing
inline constexpr int kSysInvalidHandle = 6;

class CErrorList {
 public:
  static constexpr int kHistory = 20;
  // The text tables: every program's, or the one of the database
  // initialisation and deletion programs, which holds no text for 181.
  enum class Table { kFull, kDatabasePrograms };

  explicit CErrorList(Table table = Table::kFull) : table_(table) {}
  virtual ~CErrorList() = default;

  // Appends an entry stamped with the local time (hh:mm:ss); with 20
  // entries held the oldest is dropped.
  void AddError(const std::string& function, const std::string& explanation, int code);
  // The newest entry's code, 0 for an empty history.
  int GetLastCode() const;
  int GetCount() const { return count_; }
  // Entry index (0 oldest .. 19); the caller keeps index in range.
  int GetCode(int index) const { return history_[index].code; }
  const std::string& GetFunction(int index) const { return history_[index].function; }
  const std::string& GetExplanation(int index) const { return history_[index].explanation; }
  const std::string& GetTime(int index) const { return history_[index].time; }

  // "Deutsch" (exactly) selects the German texts, anything else English.
  void SetLanguage(const std::string& name) { language_ = name; }
  const std::string& GetLanguage() const { return language_; }
  bool German() const { return language_ == "Deutsch"; }
  // The code's text in the current language; the "not known" text for a
  // code the table does not hold.
  std::string GetText(int code) const;
  // A modal box (exclamation icon, OK) holding prefix, a line feed and
  // GetText(code); the box's answer.  Needs a running FXApp.
  int ShowError(const std::string& prefix, int code) const;
  // The dialog's line for entry index: "Error %d occured at %s in function '%s'."
  std::string FormatLine(int index) const;

 private:
  struct Entry {
    std::string function;
    std::string explanation;
    int code = 0;
    std::string time;
  };
  std::array<Entry, kHistory> history_{};
  int count_ = 0;
  std::string language_ = "English";
  Table table_;
};

// The program's one error list.
CErrorList& ErrorList();

}  // namespace zyn::gui

#endif
