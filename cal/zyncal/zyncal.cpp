// The version adapter libzyncal.so: programs load it by name and reach the
// call interface of libzyncal22.so through it.
//
// Loading: a constructor loads libzyncal22.so from the adapter's own
// directory (RTLD_LOCAL) and resolves every name of zyncal_names.h into the
// binding table; when the library or one name is missing it writes one line
// to standard error, unloads it again and leaves the table empty, and every
// export then returns 99 (a null text, nothing for a void function).  A
// constructor cannot refuse the load of its library.
//
// Forwarding: each export calls the bound function of its name, looked up
// in libzyncal22.so's own handle, so that no forwarder reaches itself even
// when that library was loaded globally first.  The exports that carry
// send, receive and job-start entries convert them for callers that
// declared version 200 or 202 (calconv.h); a result other than 0 is
// returned unchanged and leaves the caller's record as it was.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>

#include "cal/zyncal/calconv.h"
#include "cal/zyncal/zyncal_adapter.h"
#include "cal/zyncal22/zyncal22.h"
#include "core/admin/deldb.h"
#include "core/admin/dumpdrv.h"
#include "core/admin/dumpru.h"
#include "core/admin/initdb.h"
#include "core/cmd/zyncal.h"
#include "cal/zyncal/zyncal_names.h"

namespace {

#define ZYNCAL_INDEX_F(ret, name, params, args) k_##name,
#define ZYNCAL_INDEX_S(name) k_##name,
enum Bound : int { ZYNCAL_BOUND_NAMES(ZYNCAL_INDEX_F, ZYNCAL_INDEX_S, ZYNCAL_INDEX_S) kBoundCount };

#define ZYNCAL_NAME_F(ret, name, params, args) #name,
#define ZYNCAL_NAME_S(name) #name,
constexpr const char *kNames[] = {ZYNCAL_BOUND_NAMES(ZYNCAL_NAME_F, ZYNCAL_NAME_S, ZYNCAL_NAME_S)};
static_assert(sizeof kNames / sizeof kNames[0] == kBoundCount);

constexpr const char *kLibrary = "libzyncal22.so";
constexpr int kNotFound = 126;   // the module is missing
constexpr int kBadModule = 193;  // present but not loadable

void *g_module = nullptr;
void *g_table[kBoundCount];
int g_version = ZYNCAL_VERSION_200;

template <typename Fn>
Fn bound(Bound i) {
  return reinterpret_cast<Fn>(g_table[i]);
}

template <typename R>
R unbound() {
  if constexpr (std::is_void_v<R>)
    return;
  else if constexpr (std::is_pointer_v<R>)
    return nullptr;
  else
    return ZYNCAL_ADAPTER_UNBOUND;
}

// The directory of this library, with its final '/'.
std::string own_directory() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void *>(&InitZynCallInterface), &info) == 0 || info.dli_fname == nullptr) return "";
  const std::string path = info.dli_fname;
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

__attribute__((constructor)) void load_zyncal22() {
  std::memset(g_table, 0, sizeof g_table);
  const std::string path = own_directory() + kLibrary;
  void *module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    const int rc = ::access(path.c_str(), F_OK) == 0 ? kBadModule : kNotFound;
    std::fprintf(stderr, "ZynCal.DLL: Can't load %s (rc=%d)\n", kLibrary, rc);
    return;
  }
  void *table[kBoundCount];
  for (int i = 0; i < kBoundCount; ++i) {
    table[i] = dlsym(module, kNames[i]);
    if (table[i] == nullptr) {
      std::fprintf(stderr, "ZynCal.DLL: GetProcAddress failed. (%s)\n", kNames[i]);
      (void)dlclose(module);  // nothing of it was bound
      return;
    }
  }
  std::memcpy(g_table, table, sizeof g_table);
  g_module = module;
}

__attribute__((destructor)) void unload_zyncal22() {
  if (g_module == nullptr) return;
  std::memset(g_table, 0, sizeof g_table);
  (void)dlclose(g_module);  // the process is leaving or the adapter unloaded
  g_module = nullptr;
}

bool old_layout() { return zyncal_conv_is_old(g_version) != 0; }

// A read of one record into the caller's record of its version: the
// current record is read and, on 0, converted by to_older.
template <typename Rec, typename... A>
int read_record(Bound i, Rec *entry, int (*to_older)(int, const Rec *, void *), A... args) {
  auto f = bound<int (*)(A..., Rec *)>(i);
  if (f == nullptr) return ZYNCAL_ADAPTER_UNBOUND;
  if (!old_layout() || entry == nullptr) return f(args..., entry);
  Rec cur{};
  const int rc = f(args..., &cur);
  return rc != 0 ? rc : to_older(g_version, &cur, entry);
}

// A record passed in and out: converted to the current layout before the
// call and back after a call that gave 0.
template <typename Rec, typename... A>
int pass_record(Bound i, Rec *entry, void (*to_current)(int, const void *, Rec *),
                int (*to_older)(int, const Rec *, void *), A... args) {
  auto f = bound<int (*)(A..., Rec *)>(i);
  if (f == nullptr) return ZYNCAL_ADAPTER_UNBOUND;
  if (!old_layout() || entry == nullptr) return f(args..., entry);
  Rec cur;
  to_current(g_version, entry, &cur);
  const int rc = f(args..., &cur);
  return rc != 0 ? rc : to_older(g_version, &cur, entry);
}

}  // namespace

extern "C" {

int InitZynCallInterface(int version) {
  g_version = version;
  return 0;
}

int zynSetDebugMode(int mode) {
  (void)mode;  // no debug mode: accepted for the callers that set one
  return 0;
}

#define ZYNCAL_FORWARD_F(ret, name, params, args)           \
  ret name params {                                          \
    auto f = bound<decltype(&::name)>(k_##name);             \
    if (f == nullptr) return unbound<ret>();                 \
    return f args;                                           \
  }
#define ZYNCAL_FORWARD_NONE(name)
ZYNCAL_BOUND_NAMES(ZYNCAL_FORWARD_F, ZYNCAL_FORWARD_NONE, ZYNCAL_FORWARD_NONE)

int zynGetNextSend(int32_t cn, ZynCalSendEntry *entry) {
  return read_record(k_zynGetNextSend, entry, zyncal_conv_send_out, cn);
}
int zynGetSendEntry(int32_t cn, ZynCalSendEntry *entry) {
  return read_record(k_zynGetSendEntry, entry, zyncal_conv_send_out, cn);
}
int zynGetNextIE(int32_t cn, ZynCalSendEntry *entry) {
  return read_record(k_zynGetNextIE, entry, zyncal_conv_send_out, cn);
}

int zynGetNextStation(const char *sid, char *next) {
  auto f = bound<decltype(&::zynGetNextStation)>(k_zynGetNextStation);
  if (f == nullptr) return ZYNCAL_ADAPTER_UNBOUND;
  if (g_version != ZYNCAL_VERSION_200 || sid == nullptr || next == nullptr) return f(sid, next);
  // Version 200 holds an id in 4 bytes: longer ids are passed over.
  char from[17] = "";
  std::snprintf(from, sizeof from, "%s", sid);
  for (;;) {
    char id[17] = "";
    const int rc = f(from, id);
    if (rc != 0) return rc;
    if (std::strlen(id) <= 3) {
      std::memcpy(next, id, std::strlen(id) + 1);
      return 0;
    }
    std::memcpy(from, id, sizeof from);
  }
}

int zynGetRE(int32_t cn, ZynCalResidentEntry *entry) {
  return read_record(k_zynGetRE, entry, zyncal_conv_resident_out, cn);
}

int zynResidentReceiveEntry(int mode, ZynCalResidentEntry *entry) {
  return pass_record(k_zynResidentReceiveEntry, entry, zyncal_conv_resident_in, zyncal_conv_resident_out, mode);
}

int zynCreateRECmd(int32_t *cn, ZynCalResidentEntry *entry) {
  return pass_record(k_zynCreateRECmd, entry, zyncal_conv_resident_in, zyncal_conv_resident_out, cn);
}

int zynGetJS(int32_t cn, ZynCalJobStartEntry *entry) {
  return read_record(k_zynGetJS, entry, zyncal_conv_jobstart_out, cn);
}

int zynJobStartEntry(int mode, ZynCalJobStartEntry *entry) {
  return pass_record(k_zynJobStartEntry, entry, zyncal_conv_jobstart_in, zyncal_conv_jobstart_out, mode);
}

// An older caller's job-start record is shorter than the current one: it is
// converted as zynJobStartEntry's is, never read past its end.
int zynCreateJSCmd(int32_t *cmdid, ZynCalJobStartEntry *entry) {
  return pass_record(k_zynCreateJSCmd, entry, zyncal_conv_jobstart_in, zyncal_conv_jobstart_out, cmdid);
}

}  // extern "C"
