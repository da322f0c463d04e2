// zynwrdstat: writes the stations of the database as a station definition
// file.
//
//   zynwrdstat [-o <file>] [-E<file>]
//
// Every station of the call interface's station list becomes its ST, RT,
// NK, OP, LU, XP, TC and LX statements, in the form the station loader reads
// (KEYWORD='value', a quote inside a value doubled), folded at 78 columns
// with the loader's continuation mark " +".  Definitions a station of its
// type does not use are written as comments ("* "), missing or surplus ones
// are named in "* ERROR ..." comment lines.  The file (0600, it holds the
// stations' passwords) is written under a temporary name beside it and
// renamed over the target only when complete; without -o the file goes to
// standard output.
//
// Needs privilege A.  Exit codes: 0 done, 1 the output cannot be made,
// 57 no installation, 89 not privileged, 99 error.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/base/cmdvalue.h"
#include "core/cmd/zyncal.h"
#include "core/corestart.h"
#include "core/db/progcheck.h"
#include "tools/frame/toolframe.h"
#include "tools/wrdstat.h"

namespace {

constexpr int kOutputFailed = 1;

constexpr char kHelp[] =
    "usage: zynwrdstat [-o <file>] [-E<file>]\n"
    "  Writes the stations of the database as a station definition file (the\n"
    "  form rdstat.dat has and zynidb -I or MODST DSN= load), with comment\n"
    "  lines for missing or surplus definitions.\n"
    "  -o <file>  the file to write (mode 0600; replaced only when complete);\n"
    "             else standard output\n"
    "  -E<file>   environment file (else ZYNENV)\n"
    "  Needs privilege A.  Exit codes: 0 done, 1 the output cannot be made,\n"
    "  57 no installation, 89 not privileged, 99 error.\n";

void usage() {
  std::fprintf(stderr, "\n%s\n", rpx_version_text());
  std::fputs("\nzynwrdstat - write a rdstat.dat from db\n", stderr);
  std::fputs("Usage: zynwrdstat [-?o]\n\n", stderr);
  std::fputs("\t Options:\n", stderr);
  std::fputs("\t-o outfilename\n", stderr);
}

// Where the file goes: a temporary file beside the target (0600), renamed
// over it at the end; none for standard output.
struct Output {
  std::string target, temp;
  int fd = -1;
  ~Output() {
    if (fd >= 0) (void)::close(fd);
    if (!temp.empty()) (void)::unlink(temp.c_str());
  }
  // Makes the temporary file; false after the message.
  bool open(const std::string &name) {
    target = name;
    std::string t = name + ".XXXXXX";
    fd = ::mkostemp(t.data(), O_CLOEXEC);
    if (fd < 0) {
      std::printf("can't open outputfile '%s'", name.c_str());
      std::fflush(stdout);
      std::fprintf(stderr, "\nzynwrdstat: %s: %s\n", name.c_str(), std::strerror(errno));
      return false;
    }
    temp = t;
    (void)::fchmod(fd, 0600);
    return true;
  }
  // Writes data and puts the file in place; false after the message.
  bool finish(const std::string &data) {
    if (fd < 0) {
      if (std::fwrite(data.data(), 1, data.size(), stdout) != data.size() || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "zynwrdstat: writing to standard output failed: %s\n", std::strerror(errno));
        return false;
      }
      return true;
    }
    size_t done = 0;
    while (done < data.size()) {
      const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        std::fprintf(stderr, "zynwrdstat: writing %s failed: %s\n", target.c_str(), std::strerror(errno));
        return false;
      }
      done += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
      fd = -1;
      std::fprintf(stderr, "zynwrdstat: writing %s failed: %s\n", target.c_str(), std::strerror(errno));
      return false;
    }
    fd = -1;
    if (::rename(temp.c_str(), target.c_str()) != 0) {
      std::fprintf(stderr, "zynwrdstat: %s cannot be replaced: %s\n", target.c_str(), std::strerror(errno));
      return false;
    }
    temp.clear();
    return true;
  }
};

int run(int argc, char **argv) {
  (void)zyn::tool::set_context();
  std::string file, envfile;
  bool to_file = false;
  for (int i = 1; i < argc; ++i) {
    const char *a = argv[i];
    if ((a[0] == '-' || a[0] == '/') && (a[1] == 'E' || a[1] == 'e')) {
      envfile = a + 2;
    } else if (std::strcmp(a, "-o") == 0 && i + 1 < argc) {
      file = argv[++i];
      to_file = true;
    } else if (std::strncmp(a, "-o", 2) == 0 && a[2] != '\0') {
      file = a + 2;
      to_file = true;
    } else {
      // "-?", any other option, -o without a value: the usage.
      if (std::strcmp(a, "-?") != 0) std::fprintf(stderr, "zynwrdstat: unexpected argument \"%s\"\n", a);
      usage();
      return std::strcmp(a, "-?") == 0 ? zyn::tool::kDone : zyn::tool::kUsage;
    }
  }
  if (!envfile.empty() && zyn::tool::set_envfile(envfile) != 0) {
    std::fprintf(stderr, "zynwrdstat: the environment file %s cannot be used\n", envfile.c_str());
    return zyn::tool::kFailed;
  }
  // The output first: a path that cannot be written ends the tool before
  // the database is read.
  Output out;
  if (to_file && !out.open(file)) return kOutputFailed;
  if (zyn_installation_check("zynwrdstat") != 0) return zyn::tool::kNoDatabase;
  if (zyn::tool::open_db() != 0) return zyn::tool::kNoDatabase;
  if (const int rc = zyn::tool::check_privilege("A", "UTILS", "NO_PRIVILEG"); rc != 0) return rc;

  std::string text;
  int rc = zyn::tool::kDone;
  if (const int irc = zynInitStationList(); irc != 0) {
    std::fprintf(stderr, "zynwrdstat: the station list cannot be built (rc = %d)\n", irc);
    rc = zyn::tool::kFailed;
  } else {
    ZynCalStationListHead *head = nullptr;
    if (const int hrc = zynGetStationListHead(&head); hrc != 0 || head == nullptr) {
      std::fprintf(stderr, "zynwrdstat: the station list cannot be read (rc = %d)\n", hrc);
      rc = zyn::tool::kFailed;
    } else {
      text = zyn::wrdstat::header();
      for (const ZynCalStationListElem *e = head->first; e != nullptr; e = e->next) text += zyn::wrdstat::station(*e);
    }
    (void)zynFreeStationList();
  }
  zyn::tool::close_db();
  if (rc == zyn::tool::kDone && !out.finish(text)) rc = to_file ? kOutputFailed : zyn::tool::kFailed;
  return rc;
}

}  // namespace

int main(int argc, char **argv) {
  if (zyn_usage_requested(argc, argv, kHelp) != 0) return 0;
  (void)zyn_core_start();  // always 0
  return zyn::tool::exit_status(run(argc, argv));
}
