// Key pairs for the tests of the encryption worker and its key choice: made
// once per test program (key generation is slow) in a temporary directory,
// under a key-file password file of that directory, which stays named in
// the environment for the whole program.  Each pair has its own validity
// window, given in days from today.
#ifndef ZYN_TESTS_SERVER_SP_SP_KEYS_H
#define ZYN_TESTS_SERVER_SP_SP_KEYS_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

#include "security/kocomsec/kcsx509.h"
#include "security/zyncs/zsecunit.h"
#include "tests/support/temp_dir.h"
#include "util/kox_dattim.h"

namespace zyn::test {

class SpKeys {
 public:
  // The pairs and their windows (days from now, begin and end):
  //   own     -1 .. +30  the sender's key of the encryption tests
  //   partner -1 .. +30  the receiver's key
  //   short   -1 .. +10  valid now, ends first
  //   long    -1 .. +20  valid now, ends later
  //   long2   -2 .. +20  valid now, ends as long does
  //   expired -20 .. -1  no longer valid
  //   future  +5 .. +40  not yet valid
  static SpKeys& get() {
    static SpKeys keys;
    return keys;
  }
  std::string priv(const std::string& name) const { return dir_.file(name + ".priv"); }
  std::string pub(const std::string& name) const { return dir_.file(name + ".pub"); }
  // The key pair id of a pair, as its key file says.
  uint32_t id(const std::string& name) const {
    KocsKeyFileInfo info{};
    EXPECT_EQ(kocsGetFullInfoFromKeyfile(priv(name).c_str(), &info), 0) << name;
    return info.keyPairId;
  }

 private:
  SpKeys() {
    ::setenv(CS_KEY_PASSWORD_FILE_ENV, dir_.file("keypw").c_str(), 1);
    (void)finalizeSecurity();  // always success
    const int32_t now = kox_time(nullptr);
    constexpr int32_t kDay = 86400;
    const std::map<std::string, std::pair<int, int>> windows = {
        {"own", {-1, 30}},   {"partner", {-1, 30}}, {"short", {-1, 10}},  {"long", {-1, 20}},
        {"long2", {-2, 20}}, {"expired", {-20, -1}}, {"future", {5, 40}}};
    for (const auto& [name, w] : windows) {
      const CsError rc = generateKeyPairT(priv(name).c_str(), pub(name).c_str(), now + w.first * kDay,
                                          now + w.second * kDay, ("Owner " + name).c_str(), "zyn test", 1, 1, 1024);
      EXPECT_EQ(rc.errClass, 0) << name << ": " << createErrorMessage(rc);
    }
  }
  TempDir dir_;
};

}  // namespace zyn::test

#endif
