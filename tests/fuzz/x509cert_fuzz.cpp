// Fuzz entry point of libkoComSec's certificate reader: the input is a file
// (PEM, base64 or DER, as the first bytes say) read for its key and
// validity, its key pair id and its issuer's common name.  Every result is
// one of the reader's codes; a key that is read fits its room, and a common
// name that is handed out fits the buffer with its NUL.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "security/kocomsec/kcsx509.h"

namespace {

void fail(const char* what) {
  std::fprintf(stderr, "x509cert fuzz: %s\n", what);
  std::abort();
}

// A file of this process for the input, removed at exit.
const std::string& input_path() {
  static const std::string path = [] {
    char tmpl[] = "/tmp/zyn-x509fuzz-XXXXXX";
    const int fd = mkstemp(tmpl);
    if (fd < 0) fail("no temporary file");
    ::close(fd);
    static std::string keep = tmpl;
    std::atexit([] { ::unlink(keep.c_str()); });
    return keep;
  }();
  return path;
}

bool reader_code(int rc) {
  switch (rc) {
    case 0: case 24742000: case 24743000: case 24744000: case 24745000: case 24746000: case 24747000: case 24748000:
      return true;
    default:
      return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = input_path();
  FILE* fp = std::fopen(path.c_str(), "wb");
  if (fp == nullptr) fail("cannot write the input");
  if (size > 0 && std::fwrite(data, 1, size, fp) != size) fail("cannot write the input");
  std::fclose(fp);
  KocsX509Info info{};
  const int rc = kocsReadX509Cert(path.c_str(), &info);
  if (!reader_code(rc)) fail("reader result");
  if (rc == 0 && info.modulusLength > KOCS_MAX_MODULUS) fail("modulus past its room");
  uint32_t id = 0;
  if (!reader_code(koCSGetKeyIdFromX509Cert(path.c_str(), &id))) fail("key id result");
  char cn[16];
  std::memset(cn, 'x', sizeof cn);
  const int c = kocsGetX509CertIssuerCN(path.c_str(), cn, sizeof cn);
  if (c == 0 && strnlen(cn, sizeof cn) >= sizeof cn) fail("common name without its NUL");
  if (c != 0 && c != 24763000 && c != 24764000 && !reader_code(c)) fail("common name result");
  return 0;
}
