// Fuzz entry point of the Base64 decoder of libkoComSec, which reads files
// that come from outside (certification authorities' answers, MIME mail).
// The input is decoded in a work directory of its own inside a base
// directory; afterwards the result must be one of the decoder's codes,
// every file made must lie in the work directory under a plain name (a name
// from a header never leaves it), the input must be unchanged, and no output
// may hold more bytes than three quarters of the input.
#include <dirent.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "security/kocomsec/kocomsec.h"

namespace {

void fail(const char* what) {
  std::fprintf(stderr, "kcsb64 fuzz: %s\n", what);
  std::abort();
}

// The base directory, removed with everything in it when the program ends.
class Base {
 public:
  Base() {
    const char* tmp = std::getenv("TMPDIR");
    std::string t = std::string(tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp") + "/zyn-b64fuzz-XXXXXX";
    if (::mkdtemp(t.data()) == nullptr) fail("no temporary directory");
    path_ = t;
  }
  ~Base() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Base base;
  const std::string work = base.path() + "/work";
  std::error_code ec;
  std::filesystem::remove_all(work, ec);
  if (!std::filesystem::create_directory(work, ec)) fail("no work directory");
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string in = work + "/in";
  {
    std::ofstream out(in, std::ios::binary);
    out.write(input.data(), static_cast<std::streamsize>(input.size()));
  }
  const int rc = kocsBase64Decode(in.c_str(), (work + "/out").c_str());
  if (rc != 0 && rc != KOCS_B64_OUTPUT && rc != KOCS_B64_NO_LINES && rc != KOCS_B64_EOF) fail("unexpected code");
  if (read_all(in) != input) fail("input changed");
  for (const auto& e : std::filesystem::directory_iterator(base.path()))
    if (e.path().filename() != "work") fail("a file outside the work directory");
  for (const auto& e : std::filesystem::directory_iterator(work)) {
    if (!e.is_regular_file() || e.is_symlink()) fail("not a plain file");
    if (e.path().filename() != "in" && e.file_size() > size * 3 / 4 + 3) fail("more output than input");
  }
  return 0;
}
