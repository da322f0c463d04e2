// zynut2fv: builds a record file of format F or V from a text or binary file.
//
//   zynut2fv <output file> <F or V> <record length> <input file> <U or T>
//
// Text input (T): each line becomes one record, a line longer than the
// record length cut to it; an empty line becomes two blanks.  Binary input
// (U): each record holds record-length bytes, the last one shorter.  For
// format F a shorter record is filled up: with blanks for T input, zero
// bytes for U input.  The output gets the record-file header of the system.
// The database is opened because the record-file service reads its settings.
//
// Exit codes: 0 done, 1 usage or a bad argument, 58 no database, 99 the
// copy failed (the output removed).
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/base/cmdvalue.h"
#include "core/base/lpdsn.h"
#include "core/base/recfile.h"
#include "core/corestart.h"
#include "core/db/progcheck.h"
#include "core/db/sqlutil.h"
#include "util/kox_fileio.h"

namespace {

constexpr int kDone = 0, kUsage = 1, kNoDatabase = 58, kFailed = 99;
constexpr long kMaxRecl = 32767;
// The piece of a text line read at once; longer lines are read in pieces.
constexpr int kLineBuffer = 32767;

volatile std::sig_atomic_t g_stop = 0;
void on_signal(int) { g_stop = 1; }

void usage() {
  std::fputs(" - usage (All parameters are required) :\n", stdout);
  std::fputs("    zynut2fv <output file> <F or V> <record length> <input file> <U or T> \n", stdout);
  std::fputs("\n", stdout);
  std::fputs("    <output file>   : the record file to write (replaced when it exists)\n", stdout);
  std::fputs("    <F or V>        : format of the output: F fixed, V variable records\n", stdout);
  std::fputs("    <record length> : F: the length of every record, V: the maximum length\n", stdout);
  std::fputs("                      (1 to 32767)\n", stdout);
  std::fputs("    <input file>    : the file to copy\n", stdout);
  std::fputs("    <U or T>        : format of the input: T text, U undefined (binary)\n", stdout);
  std::fputs("\n", stdout);
  std::fputs("    T: each line of the input becomes one record; longer lines are cut to\n", stdout);
  std::fputs("       the record length, shorter ones are padded with blanks for F.\n", stdout);
  std::fputs("    U: each record holds <record length> bytes of the input; the last one\n", stdout);
  std::fputs("       is shorter for V and zero-filled for F.\n", stdout);
  std::fputs("\n", stdout);
  std::fputs("    Exit codes: 0 done, 1 usage or a bad argument, 58 no database, 99 failed.\n", stdout);
  std::fputs("\n", stdout);
  std::fputs(">> example: zynut2fv outfile F 128 textfile T\n", stdout);
  std::fputs(">> (change textfile to 128 byte fixed record format)\n\n", stdout);
  std::printf("%s\n", rpx_version_text());
}

struct Args {
  std::string output, input;
  char out_format = 0, in_format = 0;
  long reclen = 0;
};

// Checks the five arguments, reporting every fault.  true when all hold.
bool check_args(char **argv, Args *a) {
  bool ok = true;
  a->output = argv[1];
  a->input = argv[4];
  const char out = static_cast<char>(std::toupper(static_cast<unsigned char>(argv[2][0])));
  if (std::strlen(argv[2]) != 1 || (out != 'F' && out != 'V')) {
    std::printf("E: Invalid output format '%c'; use 'F' or 'V'.\n", argv[2][0] != '\0' ? argv[2][0] : ' ');
    ok = false;
  }
  a->out_format = out;
  char *end = nullptr;
  errno = 0;
  long len = std::strtol(argv[3], &end, 10);
  if (end == argv[3] || *end != '\0') len = 0;
  if (errno == ERANGE && len > 0) len = kMaxRecl + 1;
  if (len < 1) {
    std::fputs("E: invalid record length; must be greater than 1.\n", stdout);
    ok = false;
  } else if (len > kMaxRecl) {
    std::printf("W: record length reduced to %ld.\n", kMaxRecl);
    len = kMaxRecl;
  }
  a->reclen = len;
  const char in = static_cast<char>(std::toupper(static_cast<unsigned char>(argv[5][0])));
  if (std::strlen(argv[5]) != 1 || (in != 'T' && in != 'U')) {
    std::printf("E: Invalid input format '%c'; use 'U' or 'T'.\n", argv[5][0] != '\0' ? argv[5][0] : ' ');
    ok = false;
  }
  a->in_format = in;
  return ok;
}

// Reads one whole line of a text stream (without its line end) into line.
// false at the end of the input or on an error.
bool read_line(std::FILE *in, std::vector<char> &piece, std::string *line, bool *read_error) {
  line->clear();
  bool any = false;
  for (;;) {
    if (kox_fgets(piece.data(), kLineBuffer + 1, in) == nullptr) {
      *read_error = std::ferror(in) != 0;
      return any && !*read_error;
    }
    any = true;
    const size_t n = std::strlen(piece.data());
    line->append(piece.data(), n);
    if (n > 0 && piece[n - 1] == '\n') break;
    if (std::feof(in)) break;
  }
  return true;
}

// Copies the records; 0, or the exit code after its message.
int copy(const Args &a, std::FILE *in, RECFILE *out) {
  const size_t reclen = static_cast<size_t>(a.reclen);
  std::vector<char> piece(kLineBuffer + 2);
  std::string line, record;
  std::vector<char> block(reclen);
  long written = 0;
  for (;;) {
    if (g_stop) {
      std::fputs("E: stopped.\n", stdout);
      return kFailed;
    }
    if (a.in_format == 'U') {
      if (std::feof(in)) break;
      const size_t got = std::fread(block.data(), 1, reclen, in);
      if (std::ferror(in)) {
        std::printf("E: unable to read input file: %s\n", std::strerror(errno));
        return kFailed;
      }
      if (got == 0) break;
      record.assign(block.data(), got);
      if (a.out_format == 'F') record.resize(reclen, '\0');
    } else {
      bool read_error = false;
      if (!read_line(in, piece, &line, &read_error)) {
        if (read_error) {
          std::printf("E: unable to read input file: %s\n", std::strerror(errno));
          return kFailed;
        }
        break;
      }
      // A line end of CR LF counts as LF.
      if (line == "\n" || line == "\r\n") {
        line = "  ";
      } else {
        if (!line.empty() && line.back() == '\n') line.pop_back();
        if (!line.empty() && line.back() == '\r') line.pop_back();
      }
      record = line.substr(0, reclen);
      if (a.out_format == 'F') record.resize(reclen, ' ');
    }
    if (lpiorw(out, record.data(), static_cast<long>(record.size())) != 0) {
      std::printf("E: unable to write output record number %ld.\n", written);
      return kFailed;
    }
    ++written;
  }
  std::printf("I: %ld records written.\n", written);
  return kDone;
}

int run(int argc, char **argv) {
  std::printf("%s\n", rpx_version_text());
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-?") == 0 || std::strcmp(argv[i], "-H") == 0 || std::strcmp(argv[i], "-h") == 0 ||
        std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-help") == 0) {
      usage();
      return kDone;
    }
  }
  if (argc != 6) {
    std::fputs("E: invalid number of arguments\n", stdout);
    usage();
    return kUsage;
  }
  Args a;
  if (!check_args(argv, &a)) return kUsage;

  lpio_force_vmode(1);
  // The open alone does not find a missing database: the check says why.
  if (zyn_installation_check("zynut2fv") != 0 || sqlOpenDB() != 0) {
    std::fputs("E: unable to connect to database\n", stdout);
    return kNoDatabase;
  }
  struct Closer {  // the database closed on every way out
    ~Closer() { (void)sqlCloseDB(); }
  } closer;

  if (lpdsn(DSN_EXIST, a.input.c_str()) != 0) {
    std::printf("E: input file \"%s\" could not be found.\n", a.input.c_str());
    return kUsage;
  }
  std::printf("I: Copying \"%s\" (%c) to \"%s\" (%c %ld).\n", a.input.c_str(), a.in_format, a.output.c_str(),
              a.out_format, a.reclen);
  if (lpdsn(DSN_EXIST, a.output.c_str()) == 0)
    std::printf("W: output file \"%s\" will be overwritten.\n", a.output.c_str());

  int64_t size = 0;
  if (const int rc = lpdsn(DSN_SIZE, a.input.c_str(), &size); rc != 0) {
    std::printf("E: unable to determine size of input file. ( rc = %ld ) \n", static_cast<long>(rc));
    return kFailed;
  }
  const char recfm[2] = {a.out_format, '\0'};
  if (lpdsn(DSN_ALLOC, a.output.c_str(), recfm, static_cast<int>(a.reclen), size) != 0) {
    std::fputs("E: allocation of output file failed.\n", stdout);
    return kFailed;
  }

  std::FILE *in = std::fopen(a.input.c_str(), a.in_format == 'U' ? "rb" : "r");
  if (in == nullptr) {
    const int err = errno;
    std::fputs("E: unable to open input file.\n", stdout);
    std::printf("%s: %s\n", a.input.c_str(), std::strerror(err));
    (void)std::remove(a.output.c_str());
    return kUsage;
  }
  RECFILE *out = nullptr;
  if (lpioro('V', a.reclen, &out, a.output.c_str(), "wb") != 0 || out == nullptr) {
    const int err = errno;
    std::fputs("E: unable to open output file.\n", stdout);
    std::printf("%s: %s\n", a.output.c_str(), std::strerror(err));
    (void)std::fclose(in);
    (void)std::remove(a.output.c_str());
    return kUsage;
  }
  out->l_maxrecl = static_cast<int32_t>(a.reclen);
  int rc = copy(a, in, out);
  (void)std::fclose(in);
  if (lpiorc(out) != 0 && rc == kDone) {
    std::fputs("E: unable to close output file.\n", stdout);
    rc = kFailed;
  }
  // A copy that failed leaves no record file that looks complete.
  if (rc != kDone) (void)std::remove(a.output.c_str());
  return rc;
}

}  // namespace

int main(int argc, char **argv) {
  (void)zyn_core_start();  // always 0
  std::signal(SIGINT, on_signal);
  std::signal(SIGTERM, on_signal);
  return run(argc, argv);
}
