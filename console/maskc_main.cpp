// zynmaskc: compiles the text source of a mask into its mask file.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "console/maskcomp.h"

namespace {

void usage(std::FILE *to) {
  std::fputs("usage: zynmaskc [-l LETTER] SOURCE OUTDIR\n"
             "Compiles the mask source SOURCE into OUTDIR/rm<LETTER><NAME>.mas (NAME: the first five\n"
             "characters of the mask's name; LETTER: the language, default E).  The source's file\n"
             "name, less its extension, must be the mask's name.\n",
             to);
}

}  // namespace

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
  std::string base = src.substr(src.find_last_of('/') == std::string::npos ? 0 : src.find_last_of('/') + 1);
  base = base.substr(0, base.find('.'));
  if (base != mask.name) {
    std::fprintf(stderr, "zynmaskc: %s: the mask is named %s, the file %s\n", src.c_str(), mask.name.c_str(),
                 base.c_str());
    return 1;
  }
  const std::string out = outdir + "/" + zyn::console::mask_file_name(language, mask.name);
  std::ofstream os(out, std::ios::binary | std::ios::trunc);
  os.write(mask.bytes.data(), static_cast<std::streamsize>(mask.bytes.size()));
  os.close();
  if (!os) {
    std::fprintf(stderr, "zynmaskc: cannot write %s\n", out.c_str());
    return 1;
  }
  return 0;
}
