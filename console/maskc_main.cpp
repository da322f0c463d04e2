// zynmaskc: compiles the text source of a mask into its mask file.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "console/maskcomp.h"
#include "util/kox_fileio.h"

namespace {

void usage(std::FILE *to) {
  std::fputs("usage: zynmaskc [-l LETTER] SOURCE OUTDIR\n"
             "Compiles the mask source SOURCE into OUTDIR/rm<LETTER><NAME>.mas (NAME: the first five\n"
             "characters of the mask's name; LETTER: the language, default E).  The source's file\n"
             "name, less its extension, must be the mask's name.\n",
             to);
}

}  // namespace

// Checks the command line, compiles the source in memory and touches the output only when
// everything has passed. The exit code is 2 for a wrong command line, 1 for a source or file that
// fails, and 0 for success or help.
int main(int argc, char **argv) {
  // A help request wins over everything else on the command line.
  for (int k = 1; k < argc; ++k) {
    if (std::strcmp(argv[k], "-h") == 0 || std::strcmp(argv[k], "--help") == 0) {
      usage(stdout);
      return 0;
    }
  }
  char language = 'E';
  int i = 1;
  for (; i < argc && argv[i][0] == '-'; ++i) {
    // The letter must be a single character, and the ++i below steps over it. With "-l EN" the
    // test fails and -l is reported as an unknown option.
    if (std::strcmp(argv[i], "-l") == 0 && i + 1 < argc && std::strlen(argv[i + 1]) == 1) {
      language = argv[++i][0];
      continue;
    }
    std::fprintf(stderr, "zynmaskc: unknown option %s\n", argv[i]);
    usage(stderr);
    return 2;
  }
  if (argc - i != 2) {
    usage(stderr);
    return 2;
  }
  const std::string src = argv[i], outdir = argv[i + 1];
  // Binary mode hands the bytes to the compiler unchanged; it strips a carriage return at a line's
  // end itself.
  std::ifstream in(src, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "zynmaskc: cannot read %s\n", src.c_str());
    return 1;
  }
  std::ostringstream text;
  text << in.rdbuf();
  zyn::console::CompiledMask mask;
  std::string error;
  if (!zyn::console::compile_mask(text.str(), &mask, &error)) {
    std::fprintf(stderr, "zynmaskc: %s: %s\n", src.c_str(), error.c_str());
    return 1;
  }
  // Drops the directory, then everything from the first dot: "masks/MENU.v2.txt" gives "MENU".
  std::string base = src.substr(src.find_last_of('/') == std::string::npos ? 0 : src.find_last_of('/') + 1);
  base = base.substr(0, base.find('.'));
  if (base != mask.name) {
    std::fprintf(stderr, "zynmaskc: %s: the mask is named %s, the file %s\n", src.c_str(), mask.name.c_str(),
                 base.c_str());
    return 1;
  }
  // Only five characters of the name count here: CUSTOMER in language E becomes rmECUSTO.mas, so
  // masks that share their first five characters share one output file.
  const std::string out = outdir + "/" + zyn::console::mask_file_name(language, mask.name);
  // The mask file is replaced whole, so a stopped or failed run leaves the
  // old one (or none), never a part.
  std::string tmp = out + ".XXXXXX";
  const auto put = [](int fd, void *arg) {
    const auto *bytes = static_cast<const std::string *>(arg);
    // A short write counts as a failure too, so a truncated mask is not reported as written.
    return kox_pwrite(fd, bytes->data(), bytes->size(), 0) == static_cast<int64_t>(bytes->size()) ? 0 : -1;
  };
  if (kox_replacefile(out.c_str(), tmp.data(), -1, KOX_RPL_NOSYNC, put, &mask.bytes) != KOX_RPL_OK) {
    std::fprintf(stderr, "zynmaskc: cannot write %s: %s\n", out.c_str(), std::strerror(errno));
    return 1;
  }
  return 0;
}
