// What the tests of libkoComSec share: a temporary installation of the
// library (its configuration file naming a key configuration file and,
// when asked, a key import directory; the key-file password in the same
// directory), key files written directly with a chosen key pair id and
// validity, and a capture of the diagnostic lines.
#ifndef ZYN_TESTS_SECURITY_KOCOMSEC_KCS_SUPPORT_H
#define ZYN_TESTS_SECURITY_KOCOMSEC_KCS_SUPPORT_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

#include "security/kocomsec/kocomsec.h"
#include "security/zyncs/zkeyfile.h"
#include "security/zyncs/zsecunit.h"
#include "tests/security/zyncs/cs_support.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace zyn::test {

// Seconds of a day, for validity periods around now.
constexpr int32_t kDay = 24 * 3600;

inline int32_t now_value() { return static_cast<int32_t>(std::time(nullptr)); }

class KcsInstall {
 public:
  // with_import_dir: KEYIMPORTDIR names dir/imported (not made yet).
  explicit KcsInstall(bool with_import_dir = false) {
    ::setenv(CS_KEY_PASSWORD_FILE_ENV, dir.file("keypw").c_str(), 1);
    std::string text = "[CONFIGURATION]\nKEYCNFFILE=" + key_config() + "\n";
    if (with_import_dir) text += "KEYIMPORTDIR=" + import_dir() + "\n";
    write_file(config(), text);
    (void)koCSSetConfigurationFileName(config().c_str());  // always 0
  }
  ~KcsInstall() {
    (void)koCSSetConfigurationFileName(nullptr);  // always 0
    (void)koCSSetDiagLevel(0);                    // the library's level back to its start
    ::unsetenv(CS_KEY_PASSWORD_FILE_ENV);
  }
  KcsInstall(const KcsInstall&) = delete;
  KcsInstall& operator=(const KcsInstall&) = delete;

  std::string config() const { return dir.file("kocs.cnf"); }
  std::string key_config() const { return dir.file("keys.cnf"); }
  std::string import_dir() const { return dir.file("imported"); }

  // A key file with the given id, kind and validity; the key bytes are
  // not a usable key (for the register only).
  std::string key_file(const std::string& name, uint32_t id, bool is_public, int32_t begin, int32_t end) const {
    CsKeyInfo info{};
    info.keyPairId = id;
    info.version = 1;
    info.serialNumber = 1;
    info.mode = 1;
    info.created = begin;
    info.notBefore = begin;
    info.notAfter = end;
    std::snprintf(info.owner, sizeof info.owner, "%s", "Owner");
    std::snprintf(info.createdBy, sizeof info.createdBy, "%s", "zyn test");
    const uint8_t key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const std::string path = dir.file(name);
    const CsError e = createKeyFile(path.c_str(), &info, key, sizeof key, is_public ? 65537u : 0u);
    EXPECT_EQ(e.errClass, 0) << createErrorMessage(e);
    return path;
  }
  // A key valid from a day ago for the given number of days.
  std::string valid_key(const std::string& name, uint32_t id, bool is_public, int days = 30) const {
    return key_file(name, id, is_public, now_value() - kDay, now_value() + days * kDay);
  }

  TempDir dir;
};

// The library's own level and libzyncs' levels set for a test and reset at
// its end, with the lines captured.
class KcsDiag : public DiagCapture {
 public:
  explicit KcsDiag(unsigned level) : DiagCapture(static_cast<int>(level)) { (void)koCSSetDiagLevel(level); }
  ~KcsDiag() { (void)koCSSetDiagLevel(0); }
  KcsDiag(const KcsDiag&) = delete;
  KcsDiag& operator=(const KcsDiag&) = delete;
};

}  // namespace zyn::test

#endif
