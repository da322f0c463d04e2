// Keys of online encryption for the tests and benchmarks that run sessions:
// an RSA key pair per station made into a temporary directory, with a
// key-file password of its own (ZYNKEYPWFILE, set for this process and the
// programs it starts while the object lives), and the key rows (table SV)
// that give a station its own private key and its partner's public key.
// Header only.
#ifndef ZYN_TESTS_SUPPORT_ONLINE_KEYS_H
#define ZYN_TESTS_SUPPORT_ONLINE_KEYS_H

#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

#include "core/db/rpdsql.h"
#include "security/zyncs/zsecunit.h"
#include "tests/support/temp_dir.h"

namespace zyn::test {

class OnlineKeys {
 public:
  OnlineKeys() { ::setenv(CS_KEY_PASSWORD_FILE_ENV, tmp_.file("keypw").c_str(), 1); }
  ~OnlineKeys() { ::unsetenv(CS_KEY_PASSWORD_FILE_ENV); }
  OnlineKeys(const OnlineKeys&) = delete;
  OnlineKeys& operator=(const OnlineKeys&) = delete;

  // The key files of station sid (made at the first call; "" when the key
  // pair could not be made).  Make them in the test process before children
  // use them: a pair made in a child is made again by the next caller.
  std::string private_file(const std::string& sid) { return make(sid) ? tmp_.file(sid + ".priv") : std::string(); }
  std::string public_file(const std::string& sid) { return make(sid) ? tmp_.file(sid + ".pub") : std::string(); }

  // The key pair id of station sid's keys (0 without them).
  uint32_t key_pair_id(const std::string& sid) {
    CsKeyInfo info{};
    const std::string file = public_file(sid);
    return !file.empty() && readKeyFileInfo(file.c_str(), &info).errClass == 0 ? info.keyPairId : 0;
  }

  // One key row (its database open): the private or public key of station
  // sid is the key of station pair's key pair (add_row) or the given file
  // (add_file_row), valid from yesterday for a month.  0 or the insert's
  // code (99 without the key pair).
  int add_row(int32_t id, const std::string& sid, const std::string& pair, bool is_public) {
    const std::string file = is_public ? public_file(pair) : private_file(pair);
    return file.empty() ? 99 : add_file_row(id, sid, file, is_public);
  }
  static int add_file_row(int32_t id, const std::string& sid, const std::string& file, bool is_public) {
    const int32_t now = static_cast<int32_t>(::time(nullptr));
    const int32_t begin = now - 86400, end = now + 30 * 86400;
    const int16_t flag = is_public ? 1 : 0;
    return zyn::sql::exec({"INSERT INTO SV", "(KEYID, SID, KEYNAME, DTBEGIN, DTEND, FLAGPUBLIC)", "VALUES(?, ?, ?, ?, ?, ?)"},
                          zyn::sql::in(id, sid.c_str(), file.c_str(), begin, end, flag));
  }
  // The rows of station own that talks to partner: its own private key
  // (KEYID id) and the partner's public key (id + 1).
  int add_rows(const std::string& own, const std::string& partner, int32_t id) {
    const int rc = add_row(id, own, own, false);
    return rc != 0 ? rc : add_row(id + 1, partner, partner, true);
  }

 private:
  // Makes the pair in a child: the security unit keeps the key password it
  // read first for the whole process, and this object's password file may
  // not be the first one of the test process.
  bool make(const std::string& sid) {
    if (made_.count(sid) != 0) return made_[sid];
    const std::string priv = tmp_.file(sid + ".priv"), pub = tmp_.file(sid + ".pub");
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
      const CsError rc = generateKeyPair(priv.c_str(), pub.c_str(), sid.c_str(), "zyn tests", 1, 1, 1024);
      ::_exit(rc.errClass == 0 ? 0 : 1);
    }
    int status = 0;
    made_[sid] = pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return made_[sid];
  }

  TempDir tmp_;
  std::map<std::string, bool> made_;
};

}  // namespace zyn::test

#endif
