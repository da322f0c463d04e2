// Key pairs for the tests of file and buffer encryption: made once per test
// program (key generation is slow) in a temporary directory, under a
// default password file of that directory, which stays named in the
// environment for the whole program.
#ifndef ZYN_TESTS_SECURITY_ZYNCS_CRYPT_KEYS_H
#define ZYN_TESTS_SECURITY_ZYNCS_CRYPT_KEYS_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "security/zyncs/zsecunit.h"
#include "tests/security/zyncs/cs_support.h"
#include "tests/support/temp_dir.h"

namespace zyn::test {

class CryptKeys {
 public:
  // The pairs: "a" and "b" of 2048 bits (sender and receiver), "c" of 1024
  // bits (a third party).
  static CryptKeys& get() {
    static CryptKeys keys;
    return keys;
  }
  std::string priv(const std::string& name) const { return dir_.file(name + ".priv"); }
  std::string pub(const std::string& name) const { return dir_.file(name + ".pub"); }
  // The key records of a pair, read by the unit.
  std::unique_ptr<CsPrivateKeyRecord> private_record(const std::string& name) const {
    auto r = std::make_unique<CsPrivateKeyRecord>();
    const CsError rc = readPrivateKeyFile(priv(name).c_str(), r.get(), nullptr);
    EXPECT_EQ(rc.errClass, 0) << failure_text(rc);
    return r;
  }
  std::unique_ptr<CsPublicKeyRecord> public_record(const std::string& name) const {
    auto r = std::make_unique<CsPublicKeyRecord>();
    const CsError rc = readPublicKeyFile(pub(name).c_str(), r.get(), nullptr);
    EXPECT_EQ(rc.errClass, 0) << failure_text(rc);
    return r;
  }
  // The unit made afresh (parameters, stop flag and mode back at their
  // defaults) with this program's password.
  static void fresh_unit() {
    (void)get();
    (void)finalizeSecurity();  // always success
    const CsError rc = initSecurity();
    ASSERT_EQ(rc.errClass, 0) << failure_text(rc);
  }

 private:
  CryptKeys() {
    ::setenv(CS_KEY_PASSWORD_FILE_ENV, dir_.file("keypw").c_str(), 1);
    (void)finalizeSecurity();  // always success
    for (const auto& [name, bits] : std::map<std::string, int>{{"a", 2048}, {"b", 2048}, {"c", 1024}}) {
      const CsError rc = generateKeyPair(priv(name).c_str(), pub(name).c_str(), ("Owner " + name).c_str(),
                                         "zyn test", 1, 1, bits);
      EXPECT_EQ(rc.errClass, 0) << failure_text(rc);
    }
  }
  TempDir dir_;
};

}  // namespace zyn::test

#endif
