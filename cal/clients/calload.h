// Loading the version adapter libzyncal.so at run time, for the small
// clients that create send entries without linking the core, and the exit
// status of their codes.
#ifndef ZYN_CAL_CLIENTS_CALLOAD_H
#define ZYN_CAL_CLIENTS_CALLOAD_H

#include <string>

namespace zyn::cal {

// The adapter, loaded from the lib directory beside the program's bin
// directory (the build tree and an installation alike); it stays loaded for
// the rest of the process.
class CalLibrary {
 public:
  CalLibrary() = default;
  CalLibrary(const CalLibrary&) = delete;
  CalLibrary& operator=(const CalLibrary&) = delete;
  ~CalLibrary();

  // Loads libzyncal.so.  0, or the system's error number (ENOENT when the
  // library is missing).
  int load();
  // The address of the export name, or null (then last_error() is ENOENT).
  void* symbol(const char* name);
  int last_error() const { return last_error_; }

 private:
  void* handle_ = nullptr;
  int last_error_ = 0;
};

// The path of the adapter for the running program: <bin>/../lib/libzyncal.so.
std::string adapter_path();

// The process's exit status for code: 0 to 254 unchanged; any other code is
// written "exit code N" on standard error and becomes 255.
int client_exit_status(int code);

}  // namespace zyn::cal

#endif
