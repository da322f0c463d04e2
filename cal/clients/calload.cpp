#include "cal/clients/calload.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace zyn::cal {

// The adapter stays loaded until the process ends: the core that it
// starts ends with the process, as in every program of the system.
CalLibrary::~CalLibrary() = default;

std::string adapter_path() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return "libzyncal.so";
  return (exe.parent_path().parent_path() / "lib" / "libzyncal.so").string();
}

int CalLibrary::load() {
  const std::string path = adapter_path();
  if (::access(path.c_str(), R_OK) != 0) {
    last_error_ = errno != 0 ? errno : ENOENT;
    return last_error_;
  }
  handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    last_error_ = ENOEXEC;
    return last_error_;
  }
  return 0;
}

void* CalLibrary::symbol(const char* name) {
  if (handle_ == nullptr) return nullptr;
  void* address = ::dlsym(handle_, name);
  if (address == nullptr) last_error_ = ENOENT;
  return address;
}

int client_exit_status(int code) {
  if (code >= 0 && code <= 254) return code;
  std::fprintf(stderr, "exit code %d\n", code);
  return 255;
}

}  // namespace zyn::cal
