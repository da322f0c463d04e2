// zynfold: unfolds a record file into text lines.
//
//   zynfold -w <width> -i <input> -o <output>
//   zynfold -v -i <input> -o <output>
//
// Fixed records of width bytes (-w), or variable records each behind a
// two-byte length in network byte order that counts itself (-v, which wins
// over -w), become one line each, every record followed by CR LF.  A last
// fixed record shorter than the width is written as it is, so that no byte
// of the input is lost.  A variable record cut short, or a length field below
// 2 or beyond the record buffer, ends the tool with 4 and removes the output.
// Touches neither the database nor the catalogue.
//
// Exit codes: 0 done, 1 usage, 2 input not opened, 3 output not opened,
// 4 format mismatch (no output left), 5 "-?".
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/base/cmdvalue.h"
#include "core/base/lpdiag.h"
#include "core/db/progcheck.h"

namespace {

constexpr const char *kWord = "zynfold";
constexpr int kUsage = 1, kNoInput = 2, kNoOutput = 3, kMismatch = 4, kQuestion = 5, kStopped = 130;
// One record and the CR LF appended to it.
constexpr size_t kBufferSize = 33000;
constexpr long kMaxData = static_cast<long>(kBufferSize) - 2;

constexpr char kHelp[] =
    "usage: zynfold -w <width> -i <input> -o <output>\n"
    "       zynfold -v -i <input> -o <output>\n"
    "  Writes every record of the input as one line (the record, then CR LF).\n"
    "  -w <width>  fixed records of width bytes (1 to 32998); a shorter last\n"
    "              record is written as it is\n"
    "  -v          variable records: each behind a 2-byte length, most\n"
    "              significant byte first, that counts itself (wins over -w)\n"
    "  -i <file>   input file\n"
    "  -o <file>   output file (replaced)\n"
    "  Exit codes: 0 done, 1 usage, 2 input not opened, 3 output not opened,\n"
    "  4 format mismatch (the output is removed), 5 for -?.\n";

volatile std::sig_atomic_t g_stop = 0;
void on_signal(int) { g_stop = 1; }

void usage() {
  std::fprintf(stderr, "\n%s\n", rpx_version_text());
  std::fputs("\nzynfold - fold files with fixed or varable records length (insert CR/LF)\n", stderr);
  std::fputs("\t\tuse VFTYP=SINIX for variable records\n", stderr);
  std::fputs("\n\t-v \t\t\t-> use variable records\n", stderr);
  std::fputs("\t-w foldwidth \t\t-> foldwidth for fixed records\n", stderr);
  std::fputs("\t-i input-filename  \t-> input file\n", stderr);
  std::fputs("\t-o output-filename \t-> output file\n", stderr);
  std::fputs("\nexamples: zynfold -w 80 -i inputfile -o outputfile \n", stderr);
  std::fputs("examples: zynfold -v -i inputfile -o outputfile \n", stderr);
}

struct Options {
  std::string input, output;
  bool variable = false;
  long width = 0;
};

// Reads the options in getopt's way ("v?w:i:o:").  0 to go on, else the
// exit code (the usage shown).
int parse(int argc, char **argv, Options *o) {
  opterr = 0;
  int c;
  while ((c = ::getopt(argc, argv, "v?w:i:o:")) != -1) {
    switch (c) {
      case 'v':
        o->variable = true;
        break;
      case 'w': {
        char *end = nullptr;
        errno = 0;
        const long w = std::strtol(optarg, &end, 10);
        if (end == optarg || *end != '\0' || errno != 0 || w < 1 || w > kMaxData) {
          std::fprintf(stderr, "zynfold: the width \"%s\" is not a number from 1 to %ld\n", optarg, kMaxData);
          usage();
          return kUsage;
        }
        o->width = w;
        break;
      }
      case 'i':
        o->input = optarg;
        break;
      case 'o':
        o->output = optarg;
        break;
      case '?':
        if (optopt == '?' || optopt == 0) {
          usage();
          return kQuestion;
        }
        if (optopt == 'w' || optopt == 'i' || optopt == 'o')
          std::fprintf(stderr, "zynfold: option -%c needs a value\n", optopt);
        else
          std::fprintf(stderr, "zynfold: unknown option -%c\n", optopt);
        usage();
        return kUsage;
      default:
        usage();
        return kUsage;
    }
  }
  if (optind < argc) {
    std::fprintf(stderr, "zynfold: unexpected argument \"%s\"\n", argv[optind]);
    usage();
    return kUsage;
  }
  if (o->input.empty() || o->output.empty() || (!o->variable && o->width < 1)) {
    usage();
    return kUsage;
  }
  return 0;
}

// Reads up to n bytes; the count read (short only at the end or an error).
size_t read_bytes(std::FILE *in, unsigned char *buf, size_t n) { return std::fread(buf, 1, n, in); }

bool write_line(std::FILE *out, unsigned char *buf, size_t n) {
  buf[n] = '\r';
  buf[n + 1] = '\n';
  return std::fwrite(buf, 1, n + 2, out) == n + 2;
}

// The fixed records.  0, or the exit code.
int fold_fixed(std::FILE *in, std::FILE *out, size_t width, std::vector<unsigned char> &buf) {
  for (;;) {
    if (g_stop) return kStopped;
    const size_t got = read_bytes(in, buf.data(), width);
    if (got == 0) break;
    if (!write_line(out, buf.data(), got)) return kNoOutput;
    if (got < width) break;
  }
  return std::ferror(in) ? kNoInput : 0;
}

// A format fault: the line on the diagnostic trace and standard output.
template <class... A>
int mismatch(const char *format, A... args) {
  LPDIAG(kWord, "f", 1, format, args...);
  std::printf(format, args...);
  return kMismatch;
}

// The variable records.  0, or the exit code.
int fold_variable(std::FILE *in, std::FILE *out, std::vector<unsigned char> &buf) {
  for (;;) {
    if (g_stop) return kStopped;
    unsigned char len[2];
    const size_t got = read_bytes(in, len, 2);
    if (got == 0) break;
    // A single byte left at the end ends the loop without a message.
    if (got < 2) {
      if (std::feof(in)) break;
      return mismatch("format missmatch iRead=%d for read uRecLen\n", static_cast<int>(got));
    }
    const long reclen = (static_cast<long>(len[0]) << 8) | len[1];
    // The length counts itself: below 2 is no record, above the buffer
    // cannot be held.
    if (reclen < 2 || reclen - 2 > kMaxData)
      return mismatch("format missmatch iRecLen=%d\n", static_cast<int>(reclen));
    const size_t want = static_cast<size_t>(reclen - 2);
    const size_t data = read_bytes(in, buf.data(), want);
    if (data < want)
      return mismatch("format missmatch iRead=%d iRecLen=%d\n", static_cast<int>(data), static_cast<int>(want));
    if (!write_line(out, buf.data(), data)) return kNoOutput;
  }
  return std::ferror(in) ? kNoInput : 0;
}

int run(int argc, char **argv) {
  Options o;
  if (const int rc = parse(argc, argv, &o); rc != 0) return rc;
  std::FILE *in = std::fopen(o.input.c_str(), "rb");
  if (in == nullptr) {
    LPDIAG(kWord, "f", 1, "can't open input file %s\n", o.input.c_str());
    std::fprintf(stderr, "zynfold: can't open input file %s: %s\n", o.input.c_str(), std::strerror(errno));
    return kNoInput;
  }
  std::FILE *out = std::fopen(o.output.c_str(), "wb+");
  if (out == nullptr) {
    LPDIAG(kWord, "f", 1, "can't open output file %s\n", o.output.c_str());
    std::fprintf(stderr, "zynfold: can't open output file %s: %s\n", o.output.c_str(), std::strerror(errno));
    (void)std::fclose(in);
    return kNoOutput;
  }
  std::vector<unsigned char> buf(kBufferSize);
  int rc = o.variable ? fold_variable(in, out, buf) : fold_fixed(in, out, static_cast<size_t>(o.width), buf);
  (void)std::fclose(in);
  if (std::fclose(out) != 0 && rc == 0) rc = kNoOutput;
  if (rc == kNoInput) std::fprintf(stderr, "zynfold: read error on %s\n", o.input.c_str());
  if (rc == kNoOutput) std::fprintf(stderr, "zynfold: write error on %s: %s\n", o.output.c_str(), std::strerror(errno));
  if (rc == kStopped) std::fputs("zynfold: stopped\n", stderr);
  // Nothing half-made is left behind.
  if (rc != 0) (void)std::remove(o.output.c_str());
  return rc;
}

}  // namespace

int main(int argc, char **argv) {
  if (zyn_usage_requested(argc, argv, kHelp)) return 0;
  std::signal(SIGINT, on_signal);
  std::signal(SIGTERM, on_signal);
  return run(argc, argv);
}
