// zyn_local_site: a local installation for trying the programs by hand.
//
//   zyn_local_site [DIR]           makes DIR (default: "local" in the build
//                                  tree) with its environment file, database
//                                  (every table, the default parameters, the
//                                  local station LOCAL1 as a virtual station with its OFTP
//                                  row, a user row with
//                                  privilege A for the calling user) and a
//                                  program directory of links to the build's
//                                  programs; prints the environment file.
//                                  An installation that exists is kept.
//   zyn_local_site DIR cmd TEXT    runs one command text of the command
//                                  language in DIR's installation (a SEND
//                                  /CREATE, say) and prints the reply.
//
//   zyn_local_site -h | --help     shows the usage; touches nothing.
//
// An argument that looks like an option ("-x", or "/" and one character
// such as "/?") is refused, never taken for a directory name.
//
// The log gateway is not used (LOGINDB 2), log lines go to the database
// and the trace DIR/diag.log.  The environment file holds the
// database password and is made 0600.
#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/admin/defparms.h"
#include "core/admin/schema.h"
#include "core/cmd/zyncmd.h"
#include "core/corestart.h"
#include "core/db/catalog.h"
#include "core/db/progcheck.h"
#include "core/db/rpdsql.h"
#include "core/tables/btav.h"
#include "core/tables/station.h"

namespace {

constexpr const char* kLid = "LOCAL1";

constexpr const char* kUsage =
    "usage: zyn_local_site [DIR]            make an installation in DIR (default: local in\n"
    "                                       the build tree) and print its environment file\n"
    "       zyn_local_site DIR cmd TEXT     run one command of the command language in DIR's\n"
    "                                       installation and print the reply\n"
    "       zyn_local_site -h | --help      show this text\n"
    "\n"
    "The installation has its database (every table, the default parameters, the\n"
    "local station LOCAL1 with ODETTE id OLOCAL1, the calling user with privilege\n"
    "A), its folders and a program directory of links to the build's programs;\n"
    "one that exists is kept.  Set ZYNENV to the environment file printed to use\n"
    "it with the programs (zynmon console, zynxmt, zyncom).\n"
    "Exit codes: 0 done; 1 the installation or the command failed; 2 a usage error.\n";

// An argument that reads as an option rather than a name: "-..." or "/"
// with one character ("/?", "/h").
bool looks_like_option(const std::string& arg) {
  return (!arg.empty() && arg[0] == '-') || (arg.size() == 2 && arg[0] == '/');
}

int usage_error(const std::string& what) {
  std::fprintf(stderr, "zyn_local_site: %s\n%s", what.c_str(), kUsage);
  return 2;
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

int make_dir(const std::string& dir) { return ::mkdir(dir.c_str(), 0770) == 0 || errno == EEXIST ? 0 : errno; }

std::string password() {
  static const char kChars[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
  unsigned char raw[16];
  if (::getrandom(raw, sizeof raw, 0) != static_cast<ssize_t>(sizeof raw)) return "";
  std::string p;
  for (unsigned char c : raw) p += kChars[c % (sizeof kChars - 1)];
  return p;
}

template <size_t N>
void put(char (&field)[N], const std::string& value) {
  std::snprintf(field, N, "%s", value.c_str());
}

int make(const std::string& dir) {
  const std::string env = dir + "/zynenv.dat";
  if (exists(env)) {
    std::printf("%s\n", env.c_str());
    return 0;
  }
  for (const char* sub : {"", "/db", "/init", "/pgm", "/temp", "/usrdat", "/spin", "/spout", "/spfiles"}) {
    if (const int rc = make_dir(dir + sub); rc != 0) {
      std::fprintf(stderr, "zyn_local_site: %s%s: %s\n", dir.c_str(), sub, std::strerror(rc));
      return 1;
    }
  }
  struct Link {
    const char* name;
    const char* target;
  };
  for (const Link& l : {Link{"zynmon", "zynmon"}, Link{"zynxmt", "zynxmt"}, Link{"zyncom", "zyncom"},
                        Link{"zynlgw", "zynlgw"}, Link{"zynsp", "zynsp"}}) {
    const std::string target = std::string(ZYN_BIN_DIR) + "/" + l.target;
    const std::string link = dir + "/pgm/" + l.name;
    if (!exists(link)) (void)::symlink(target.c_str(), link.c_str());  // a program not built yet stays missing
  }
  const std::string psw = password();
  if (psw.empty()) return 1;
  const std::string text = "MODE = 'N'\nLANGUAGE = 'E'\nDBNAME = '" + dir + "/db'\nDBUSER = 'ZYN'\nDBPSW = '" + psw +
                           "'\nDB = '" + dir + "/db'\nPATH = '" + dir + "'\nINIT = '" + dir + "/init'\nPGM = '" + dir +
                           "/pgm'\nSYSTEM = '" ZYN_SOURCE_DIR "/data/msg'\nTEMP = '" + dir + "/temp'\nTRACEDIR = '" +
                           dir + "'\nUSRDAT = '" + dir + "/usrdat'\nSPINDIR = '" + dir + "/spin'\nSPOUTDIR = '" + dir +
                           "/spout'\nSPFILESDIR = '" + dir + "/spfiles'\nLOGINDB = '2'\n";
  const std::string tmp = env + ".tmp";
  FILE* fp = std::fopen(tmp.c_str(), "w");
  if (fp == nullptr || ::fchmod(fileno(fp), 0600) != 0 || std::fputs(text.c_str(), fp) < 0 || std::fclose(fp) != 0) {
    std::fprintf(stderr, "zyn_local_site: %s cannot be written\n", env.c_str());
    return 1;
  }
  ::setenv("ZYNENV", tmp.c_str(), 1);
  int rc = isa_create_db((dir + "/db").c_str(), "ZYN", psw.c_str());
  if (rc == 0) rc = rpdsql("OPEN DB", nullptr);
  if (rc == 0) rc = rpdini();
  if (rc == 0) rc = rpdipr(kLid);
  if (rc == 0) {
    STelem st{};
    put(st.SID, kLid);
    put(st.STATNAME, "this installation");
    put(st.SIDTYP, "V");
    rc = insSTelem(&st);
  }
  if (rc == 0) {
    OPelem op{};
    put(op.SID, kLid);
    put(op.ODETTEID, std::string("O") + kLid);
    put(op.SECURITY, "NO");
    rc = insOPelem(&op);
  }
  if (rc == 0) {
    const passwd* pw = ::getpwuid(::geteuid());
    BTelem bt{};
    put(bt.UID, pw != nullptr && pw->pw_name != nullptr ? pw->pw_name : "zyn");
    put(bt.NAMEUSR, "local user");
    put(bt.PRIVUSR, "A");
    put(bt.LANGUAGE, "E");
    rc = insBTelem(&bt);
  }
  (void)rpdsql("CLOSE DB", nullptr);  // the program ends
  if (rc != 0 || std::rename(tmp.c_str(), env.c_str()) != 0) {
    std::fprintf(stderr, "zyn_local_site: the database in %s/db could not be made (%d)\n", dir.c_str(), rc);
    return 1;
  }
  std::printf("%s\n", env.c_str());
  return 0;
}

int command(const std::string& dir, const char* text) {
  const std::string env = dir + "/zynenv.dat";
  if (!exists(env)) {
    std::fprintf(stderr, "zyn_local_site: %s holds no installation (no zynenv.dat); make one with: zyn_local_site %s\n",
                 dir.c_str(), dir.c_str());
    return 1;
  }
  ::setenv("ZYNENV", env.c_str(), 1);
  if (zyn_installation_check("zyn_local_site") != 0) return 1;
  std::vector<char> buf(sizeof(LPMSGTEXT) + 1024);
  LPMSGTEXT* reply = reinterpret_cast<LPMSGTEXT*>(buf.data());
  reply->capacity = 1023;
  const int rc = zyncmd(text, reply);
  std::printf("%s: %.*s\n", reply->msgclass, reply->length, reply->text);
  return rc == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (zyn_usage_requested(argc, argv, kUsage) != 0) return 0;
  if (argc > 1 && looks_like_option(argv[1])) return usage_error(std::string("unknown option ") + argv[1]);
  if (argc > 1 && argv[1][0] == '\0') return usage_error("the directory name is empty");
  (void)zyn_core_start();  // 0
  std::string dir = argc > 1 ? argv[1] : ZYN_LOCAL_DIR;
  if (dir.empty() || dir[0] != '/') {
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd) == nullptr) return 1;
    dir = std::string(cwd) + "/" + dir;
  }
  if (argc == 4 && std::strcmp(argv[2], "cmd") == 0) return command(dir, argv[3]);
  if (argc > 2) return usage_error(argc == 3 && std::strcmp(argv[2], "cmd") == 0 ? "cmd wants the command text"
                                                                                 : "too many arguments");
  return make(dir);
}
