// What the modules of libkoComSec share and do not export: the remembered
// last failure of a libzyncs call.
#ifndef ZYN_SECURITY_KOCOMSEC_KCS_INT_H
#define ZYN_SECURITY_KOCOMSEC_KCS_INT_H

#include <cstdint>
#include <functional>
#include <string>

#include "security/zyncs/zyncs.h"
#include "util/kox_cnffile.h"

namespace zyn::kcs {

// An open configuration file, closed without saving at the end of its
// scope unless save() closed it first.
class CnfHandle {
 public:
  CnfHandle() = default;
  ~CnfHandle() {
    if (h_ != nullptr) (void)kox_CloseCnfFile(h_, 0);  // a close without saving cannot fail
  }
  CnfHandle(const CnfHandle &) = delete;
  CnfHandle &operator=(const CnfHandle &) = delete;
  // kox_OpenCnfFile / kox_CreateCnfFile into this handle.
  int open(const char *name) { return kox_OpenCnfFile(name, &h_); }
  int create(const char *name) { return kox_CreateCnfFile(name, &h_); }
  CnfFile *get() const { return h_; }
  CnfFile **address() { return &h_; }
  // Writes the file when it was changed and closes it: kox_CloseCnfFile's result.
  int save() {
    CnfFile *h = h_;
    h_ = nullptr;
    return kox_CloseCnfFile(h, KOX_CNF_FLUSH);
  }

 private:
  CnfFile *h_ = nullptr;
};

// One key of the section "CONFIGURATION" of the library configuration file:
// 0, 24710000 (null key), 24726000 (no file named), 24713000 (it cannot be
// opened) or 24727000 (no such key); each failure with its diagnostic.
int GetParamFromKocsConfigFile(const char *key, std::string *out);
// Writes "LOCALID", the partner id of the own keys; 0.
int lcsGetLocalPartnerId(char *out);
// The key configuration file's name: 0 or 24716000.
int key_config_name(std::string *out);

// An exclusive lock over a read-modify-write of the key configuration file,
// held from before its open to after its save.  It locks a file of its own
// beside it (the name and ".lck"), because the configuration file itself is
// replaced whole by every save.  A wait is bounded by the utility library's
// limit of one waiting lock call.
class KeyConfigLock {
 public:
  explicit KeyConfigLock(const std::string &key_config);
  ~KeyConfigLock();
  KeyConfigLock(const KeyConfigLock &) = delete;
  KeyConfigLock &operator=(const KeyConfigLock &) = delete;
  // 0, or 24713000 when the lock file cannot be opened or locked.
  int result() const { return result_; }

 private:
  int fd_ = -1;
  int result_ = 0;
};

// Keeps err as the last libzyncs failure (read by koCSGetErrorMessage for
// 24702000 and by kocsGetLastCSAPIError).
void remember_kit_error(CsError err);
CsError last_kit_error();

// The library's own diagnostic level (the low 8 bits of koCSSetDiagLevel).
unsigned diag_level();

inline bool failed(const CsError& e) { return e.errClass != 0 || e.errCode != 0; }

// Replaces target whole (kox_replacefile, a temporary name of target's
// directory, mode exactly as given) with what write puts into the
// descriptor (0, or non-zero to give up): a KOX_RPL_* result, with
// KOX_RPL_DIRSYNC counted as done (KOX_RPL_OK).
int replace_file(const std::string &target, int mode, const std::function<int(int fd)> &write);
// Copies source over target this way: 0, or -1 with errno.
int copy_file(const std::string &source, const std::string &target, int mode);
// Creates the first free name "<base>.<n>" (n from 0 to 9998) exclusively,
// mode 0600, never through a symbolic link: its descriptor (open for
// writing) with the name in *name, or -1 with errno.
int create_stage_file(const std::string &base, std::string *name);
// True when both paths name the same existing file.
bool same_file(const std::string &a, const std::string &b);

// The key file registered for a key pair id and kind, into *out.  With a
// partner (not null, not empty) the key must also be registered for that
// partner and valid now.  0, 24716000, 24713000 or 24717000.
int key_file_by_id(uint32_t keyPairId, int publicFlag, const char *partner, std::string *out);

}  // namespace zyn::kcs

#endif
