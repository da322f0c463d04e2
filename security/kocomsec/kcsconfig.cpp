// The library configuration file of libkoComSec: its name (set by the caller
// or, while none is set, read from KOCSCONFFILE at every use), one key of its
// section "CONFIGURATION", and the lock over changes of the key
// configuration file.  Nothing is cached but the name: every lookup reads the
// file again, so that changes by other processes are seen at once.
#include "security/kocomsec/kcsconfig.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "security/kocomsec/kcsdiag.h"
#include "security/kocomsec/kcserror.h"
#include "security/kocomsec/kcs_int.h"
#include "util/kox_fileio.h"

namespace {

char g_config_name[KOCS_CONFIG_NAME_SIZE] = {};

// The name in use: the one set, else the environment's, else empty.
std::string config_file_name() {
  if (g_config_name[0] != '\0') return g_config_name;
  const char *env = std::getenv(KOCS_CONFIG_ENV);
  return env != nullptr ? env : "";
}

}  // namespace

namespace zyn::kcs {

int GetParamFromKocsConfigFile(const char *key, std::string *out) {
  if (key == nullptr || out == nullptr) {
    koCSDiagOutput(0, "GetParamFromKocsConfigFile (): wrong parameter.");
    return KOCS_WRONG_PARAMETER;
  }
  const std::string name = config_file_name();
  if (name.empty()) {
    koCSDiagOutput(1, "GetParamFromKocsConfigFile (): environment not set.");
    return KOCS_NO_ENVIRONMENT;
  }
  CnfHandle cnf;
  if (int rc = cnf.open(name.c_str()); rc != 0) {
    koCSDiagOutput(1, "GetParamFromKocsConfigFile (): couldn't open config file '%s', error %d.", name.c_str(), rc);
    return KOCS_CONFIG_OPEN;
  }
  // The reader reads lines of at most 511 characters: a value fits.
  char value[1024] = {};
  if (kox_ReadStringValue(cnf.get(), KOCS_CONFIG_SECTION, key, value) != 0) {
    koCSDiagOutput(1, "GetParamFromKocsConfigFile (): couldn't get '%s', from section (%s).", key,
                   KOCS_CONFIG_SECTION);
    return KOCS_CONFIG_PARAM;
  }
  *out = value;
  return KOCS_OK;
}

int key_config_name(std::string *out) {
  return GetParamFromKocsConfigFile(KOCS_KEY_CONFIG_FILE, out) == KOCS_OK && !out->empty() ? KOCS_OK : KOCS_NO_CONFIG_NAME;
}

KeyConfigLock::KeyConfigLock(const std::string &key_config) {
  const std::string name = key_config + ".lck";
  fd_ = kox_open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ < 0) {
    koCSDiagOutput(0, "KeyConfigLock (): couldn't open lock file '%s', errno %d.", name.c_str(), errno);
    result_ = KOCS_CONFIG_OPEN;
    return;
  }
  if (kox_lock_wait(fd_, KOX_LK_LOCK, 0, 0) != 0) {
    koCSDiagOutput(0, "KeyConfigLock (): couldn't lock '%s', errno %d.", name.c_str(), errno);
    result_ = KOCS_CONFIG_OPEN;
  }
}

KeyConfigLock::~KeyConfigLock() {
  if (fd_ < 0) return;
  if (result_ == 0) (void)kox_unlock(fd_, KOX_LK_UNLCK, 0);  // the close below releases it anyway
  (void)kox_close(fd_);  // nothing was written through it
}

// The local partner id every own key is registered under.
int lcsGetLocalPartnerId(char *out) {
  if (out != nullptr) std::memcpy(out, KOCS_LOCAL_ID, sizeof KOCS_LOCAL_ID);
  return 0;
}

}  // namespace zyn::kcs

extern "C" {

int koCSSetConfigurationFileName(const char *path) {
  g_config_name[0] = '\0';
  if (path == nullptr) return 0;
  const size_t n = std::strlen(path);
  if (n >= sizeof g_config_name) {
    koCSDiagOutput(0, "koCSSetConfigurationFileName (): name too long (%zu characters).", n);
    return 0;
  }
  std::memcpy(g_config_name, path, n + 1);
  return 0;
}

int koCSGetLocalPartnerId(char *out) { return zyn::kcs::lcsGetLocalPartnerId(out); }

}  // extern "C"
