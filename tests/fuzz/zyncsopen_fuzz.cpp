// Fuzz entry point of libzyncs' buffered open on a first received buffer:
// the processed-file header and the security block in front of the sealed
// data, as a partner sends them.  The input lies in a buffer of exactly its
// size, so a read past it is a sanitizer error; the output has room for the
// input only, which must always suffice.  A refusal must be a header error
// (Format-Error), a block error (Security-Error 7) or a kit error, and leave
// no output; a second buffer on the same context must not crash either.
// The program makes its own key pair in a temporary directory at its start.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "security/zyncs/zbufcrypt.h"
#include "security/zyncs/zfilecrypt.h"

namespace {

void fail(const char* what) {
  std::fprintf(stderr, "zyncsopen fuzz: %s\n", what);
  std::abort();
}

// The key files of this process, removed at its end.
struct Keys {
  std::string dir, priv, pub, password;
  Keys() {
    char tmpl[] = "/tmp/zyn-fuzz-XXXXXX";
    if (mkdtemp(tmpl) == nullptr) fail("no temporary directory");
    dir = tmpl;
    priv = dir + "/own.priv";
    pub = dir + "/partner.pub";
    password = dir + "/keypw";
    ::setenv(CS_KEY_PASSWORD_FILE_ENV, password.c_str(), 1);
    if (generateKeyPair(priv.c_str(), pub.c_str(), "fuzz", "fuzz", 1, 1, 1024).errClass != CS_CLASS_RESULT)
      fail("no key pair");
  }
  ~Keys() {
    (void)std::remove(priv.c_str());
    (void)std::remove(pub.c_str());
    (void)std::remove(password.c_str());
    (void)::rmdir(dir.c_str());
  }
};

const Keys& keys() {
  static const Keys k;
  return k;
}

bool expected_class(const CsError& e) {
  return e.errClass == CS_CLASS_FORMAT || e.errClass == CS_CLASS_CSAPI ||
         (e.errClass == CS_CLASS_SECURITY && e.errCode == CS_SEC_CORRUPTED);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Keys& k = keys();
  CsCryptContext* ctx = nullptr;
  if (doCryptBufferedInit(&ctx, k.priv.c_str(), k.pub.c_str(), CS_BUFFERED_RESTORE, nullptr).errClass != 0)
    fail("no context");
  std::vector<uint8_t> in(data, data + size);
  std::vector<uint8_t> out(size + 1);
  uint32_t n = static_cast<uint32_t>(size);
  const CsError rc = doRestoreBuffered(ctx, in.empty() ? nullptr : in.data(), static_cast<uint32_t>(size),
                                       out.data(), &n, nullptr);
  if (rc.errClass == CS_CLASS_RESULT) {
    if (n > size) fail("more output than input");
  } else {
    if (!expected_class(rc)) fail("refused with another class");
    if (n != 0) fail("output after a refusal");
  }
  // The context goes on (or stays spent) for a later buffer.
  n = static_cast<uint32_t>(size);
  const CsError next = doRestoreBuffered(ctx, in.empty() ? nullptr : in.data(), static_cast<uint32_t>(size),
                                         out.data(), &n, nullptr);
  if (next.errClass != CS_CLASS_RESULT && next.errClass != CS_CLASS_CSAPI) fail("later buffer: another class");
  if (next.errClass == CS_CLASS_RESULT && n > size) fail("later buffer: more output than input");
  (void)doCryptBufferedFinit(ctx, nullptr);  // always success
  return 0;
}
