// zyncheck: looks for the two configuration errors that keep the server
// from working, and changes nothing.
//
//   zyncheck [-v] [-l <letter>] [-?]
//
// CheckZynPorts: the log gateway (environment key PORT, 2956 when it is
// missing) and the OFTP listener of the local station (the PORT of its
// first TC row) must not share a port.  CheckZynEnvDatFile: every entry the
// server needs is in the environment file, and no two of its directories
// are the same one (a trailing "/" cut before the comparison).  Findings
// are messages of group CHECK in the message language (-l, else the
// environment's LANGUAGE, else E); a message that cannot be had is named
// and the check goes on.
//
// Needs privilege A.  Exit codes: 0 (also after findings and after the
// usage message), 89 not privileged, 57 no installation.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "core/base/lpenv.h"
#include "core/base/msgcat.h"
#include "core/base/rpdprm.h"
#include "core/corestart.h"
#include "core/db/progcheck.h"
#include "core/db/rpdsql.h"
#include "tools/frame/toolframe.h"

namespace {

constexpr char kGroup[] = "CHECK";
constexpr int32_t kDefaultGatewayPort = 2956;

constexpr char kHelp[] =
    "usage: zyncheck [-v] [-l <letter>] [-?]\n"
    "  Checks that the log gateway and the OFTP listener of the local station\n"
    "  do not share a port, and that the environment file has every entry the\n"
    "  server needs with no two directories the same.  Changes nothing.\n"
    "  -v           also report the checks that found nothing\n"
    "  -l <letter>  message language (one letter)\n"
    "  -?           the usage message\n"
    "  Needs privilege A.  Exit codes: 0 (also after findings), 89 not\n"
    "  privileged, 57 no installation.\n";

struct Options {
  bool verbose = false;
  bool usage = false;
  std::string language;
};

// The message print of the tool: name of group CHECK in language, "%s: %s\n"
// (class letter, text).  0, or the catalogue's code after a line that says
// which message could not be had.
int say(const std::string &language, const char *name, short nargs, ...) {
  va_list ap;
  va_start(ap, nargs);
  LPMSGTEXT *raw = nullptr;
  const int rc = lpmsg(LPMSG_ALLOC, &raw, language.c_str(), kGroup, name, nargs, &ap);
  va_end(ap);
  const zyn::msg::Text text(raw);
  if (rc != 0 || text == nullptr) {
    std::printf("zyncheck: unable to generate message \"%s\"\n\t for language \"%s\" - lpmsg rc = %ld\n", name,
                language.c_str(), static_cast<long>(rc != 0 ? rc : 99));
    return rc != 0 ? rc : 99;
  }
  std::printf("%s: %s\n", text->msgclass, text->text);
  return 0;
}

// The raw values of the environment file (gathered by lpenv_walk, whose
// callback takes no context).
std::map<std::string, std::string> g_env;

int gather(const char *key, const char *value) {
  g_env[key] = value;
  return 0;
}

const std::string *env_entry(const char *key) {
  const auto it = g_env.find(key);
  return it == g_env.end() ? nullptr : &it->second;
}

// Reads the options "?vl:" (a value in the same or the next argument).
Options parse(int argc, char **argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const char *arg = argv[i];
    if (arg[0] != '-' || arg[1] == '\0') continue;  // no option: ignored
    for (const char *p = arg + 1; *p != '\0'; ++p) {
      if (*p == 'v') {
        o.verbose = true;
      } else if (*p == 'l') {
        std::string value;
        if (p[1] != '\0')
          value = p + 1;
        else if (i + 1 < argc)
          value = argv[++i];
        else
          o.usage = true;
        if (value.size() == 1) o.language = value;
        break;
      } else {
        o.usage = true;
      }
    }
  }
  return o;
}

// The log gateway and the listener of the local station on one port: -1,
// else 0.
int CheckZynPorts(const Options &o) {
  if (o.verbose) (void)say(o.language, "CHECK_PORTS", 0);
  int32_t gateway = kDefaultGatewayPort;
  if (const std::string *v = env_entry("PORT"); v != nullptr) gateway = static_cast<int32_t>(std::atol(v->c_str()));
  char lid[256] = "";
  if (const int rc = rpdprm("get", "LID", lid); rc != 0) {
    (void)say(o.language, "GET_LID_FAILED", 1, static_cast<int32_t>(rc), 0);
    return 0;
  }
  int16_t port = 0;
  const int rc = zyn::sql::exec("DECLARE GETTC CURSOR FOR  SELECT PORT FROM tc WHERE SID = ?", zyn::sql::in(lid),
                                zyn::sql::out(port));
  (void)zyn::sql::exec("CLOSE GETTC");  // only the first row counts
  if (rc != 0) return 0;                // no TC row: nothing to compare
  if (static_cast<uint16_t>(port) == static_cast<uint16_t>(gateway)) {
    (void)say(o.language, "PORTS_EQUAL", 1, static_cast<int32_t>(static_cast<uint16_t>(port)), 0);
    return -1;
  }
  if (o.verbose) (void)say(o.language, "CHECK_PORTS_OK", 0);
  return 0;
}

// The entries the server needs, in the order they are tested; the
// directories are also compared with each other.
struct Required {
  const char *key;
  bool directory;
};
constexpr Required kRequired[] = {
    {"DB", false},     {"DBLOG", false},   {"INIT", false},   {"LANGUAGE", false}, {"MODE", false},
    {"PATH", true},    {"SAMPLES", true},  {"SYSTEM", true},  {"TEMP", true},      {"USRDAT", true},
    {"ARCDIR", true},  {"SERVER", false},  {"PORT", false},
};

void CheckZynEnvDatFile(const Options &o) {
  if (o.verbose) (void)say(o.language, "CHECK_ZYNENV", 0);
  const bool german = o.language == "d" || o.language == "D";
  std::string value[std::size(kRequired)];
  for (size_t i = 0; i < std::size(kRequired); ++i) {
    const std::string *v = env_entry(kRequired[i].key);
    if (v == nullptr) {
      std::printf(german ? "Eintrag %s fehlt in zynenv.dat\n" : "entry %s is missed in zynenv.dat\n",
                  kRequired[i].key);
      continue;  // a missing entry counts as empty
    }
    value[i] = *v;
    if (kRequired[i].directory && !value[i].empty() && value[i].back() == '/') value[i].pop_back();
  }
  for (size_t i = 0; i < std::size(kRequired); ++i) {
    if (!kRequired[i].directory || value[i].empty()) continue;
    for (size_t j = i + 1; j < std::size(kRequired); ++j)
      if (kRequired[j].directory && value[i] == value[j])
        (void)say(o.language, "EQUAL_VALUE", 2, kRequired[i].key, kRequired[j].key, 0);
  }
}

int run(int argc, char **argv) {
  (void)zyn::tool::set_context();
  if (zyn_installation_check("zyncheck") != 0) return zyn::tool::kNoDatabase;
  if (zyn::tool::open_db() != 0) return zyn::tool::kNoDatabase;
  if (const int rc = zyn::tool::check_privilege("A", "UTILS", "NO_PRIVILEG"); rc != 0) return rc;
  (void)lpenv_walk(gather);  // a file that cannot be read leaves every entry missing
  Options o = parse(argc, argv);
  if (o.language.empty()) {
    const std::string *lang = env_entry("LANGUAGE");
    o.language = lang != nullptr && !lang->empty() ? lang->substr(0, 1) : "E";
  }
  if (o.usage) {
    (void)say(o.language, "ZYNCHECK_USAGE", 0);
  } else {
    (void)CheckZynPorts(o);
    CheckZynEnvDatFile(o);
  }
  (void)std::fflush(stdout);
  zyn::tool::close_db();
  return zyn::tool::kDone;
}

}  // namespace

int main(int argc, char **argv) {
  if (zyn_usage_requested(argc, argv, kHelp) != 0) return 0;
  (void)zyn_core_start();  // always 0
  return zyn::tool::exit_status(run(argc, argv));
}
