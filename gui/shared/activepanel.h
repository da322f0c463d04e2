// The run-time binding of the Active Panel back end (libzynapcore.so) for
// one window: the library loaded by absolute path, its six functions
// resolved, and the back end's main function run in a collector thread of
// its own with the window as the receiver of its refresh requests and
// error reports.  Both reach the window on the user-interface thread as FOX
// commands: the refresh as SEL_COMMAND 1524 (the back end waits for it at
// most its limit), an error as SEL_COMMAND ApErrorMessage() with the code
// as the message's data.  Construction and destruction run on the
// user-interface thread; the destructor returns only after the collector
// thread ended, and releases the library after it (a back end that ran
// stays mapped: its process-wide tables stay reachable).
#ifndef ZYN_GUI_SHARED_ACTIVEPANEL_H
#define ZYN_GUI_SHARED_ACTIVEPANEL_H

#include <fx.h>

#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "panel/zynapcore.h"

namespace zyn::gui {

class CPostQueue;

// The ids that RegisterWindowMessage hands out.
inline constexpr int kRegisteredFirst = 0xC000;
inline constexpr int kRegisteredLast = 0xC0FF;
// The message id of "APERRORMESSAGE" (the same for the whole process).
int ApErrorMessage();
// A registered message: one id per name from 0xC000 on (0 when the range
// is used up), the same id each time a name is registered again.
int RegisterWindowMessage(const std::string& name);

// What the collector thread is handed and frees when the back end's main
// function returns.
struct APThreadParam {
  int (*main_fce)(ZynApHost*, int, char**) = nullptr;
  ZynApHost* window = nullptr;
  int argc = 1;
  std::vector<char*> argv{nullptr};
};

class CActivePanel {
 public:
  // Loads the library and starts the back end for owner (a window whose
  // parent is the panel's frame).  On a failure: one error-list entry
  // naming the step, the library unloaded again, no thread, and a close
  // request to the owner's parent.
  explicit CActivePanel(FXWindow* owner);
  virtual ~CActivePanel();
  CActivePanel(const CActivePanel&) = delete;
  CActivePanel& operator=(const CActivePanel&) = delete;

  // Whether the back end is bound (library and thread).
  bool Bound() const { return m_hAPDLL != nullptr; }
  // Whether the collector thread runs.
  bool Running() const;

  // The library's path (default: <program's bin>/../lib/libzynapcore.so).
  static void SetLibraryPath(const std::string& path);
  static std::string LibraryPath();

  // The entry points, in the order the library's functions are kept.
  std::thread m_hThread;
  void* m_hAPDLL = nullptr;
  int (*main_fce)(ZynApHost*, int, char**) = nullptr;
  int (*lineget)(int, int, ActiveLine*) = nullptr;
  void (*closeq)(int) = nullptr;
  int (*preparelines)(int, int, int, int*) = nullptr;
  int (*numlines)() = nullptr;
  void (*setfilter)(const char*, const char*) = nullptr;

  // The window host's side, shared with the back end's threads.
  struct Link;

 private:
  bool Load();
  void Start();
  FXWindow* owner_;
  std::string loaded_path_;
  std::unique_ptr<Link> link_;
  std::unique_ptr<CPostQueue> queue_;
  std::unique_ptr<FXObject> relay_;
  std::future<void> ended_;
};

}  // namespace zyn::gui

#endif
