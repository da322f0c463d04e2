// The command line of zynsp.
//
// ProcessCmdLine runs the utility library's long-option parser over the
// vector.  That parser never reorders and ends at the first argument that is
// not an option; such an argument is skipped here and the parse goes on over
// the rest of the vector (as GNU getopt lets options and arguments mix),
// unless POSIXLY_CORRECT is set.  The number of parser results is bounded by
// the characters of the vector, so no vector makes the loop run longer.  Value options
// are one table (letter, field), so the letters, the option string and the
// stores cannot drift apart.  A path value that does not fit its field is
// refused with the code of an unusable value of that option: a cut path
// would name another directory or file.
#include "server/sp/spopts.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/base/lpdiag.h"
#include "server/sp/spcodes.h"
#include "util/kox_longopt.h"

namespace {

// The letters in the order of the option list; ':' marks a value.
constexpr const char* kShortOptions = "dcTpyj:i:o:t:b:q:e:s:m:r:ka:u:v:w:g:f?l";
constexpr int kLongHelp = 1001;
constexpr int kLongShowAll = 1002;
constexpr kox_option kLongOptions[] = {{"help", kox_no_argument, nullptr, kLongHelp},
                                       {"showall", kox_no_argument, nullptr, kLongShowAll},
                                       {nullptr, 0, nullptr, 0}};

constexpr const char* kNotice = "This program is part of the zyn file-transfer server.";

struct NumberOption {
  char letter;
  int SpOptions::*field;
};

// A path field is an array, so the table names it by an accessor.
struct PathField {
  char letter;
  char* (*field)(SpOptions&);
  int too_long;
};
constexpr PathField kPathOptions[] = {
    {'j', [](SpOptions& o) { return o.jobFile; }, SP_ERR_NO_JOBFILE},
    {'i', [](SpOptions& o) { return o.inputDir; }, SP_ERR_BAD_JOBDIR},
    {'o', [](SpOptions& o) { return o.outputDir; }, SP_ERR_BAD_OUTDIR},
    {'r', [](SpOptions& o) { return o.statusDir; }, SP_ERR_NO_JOB},
    {'a', [](SpOptions& o) { return o.filesDir; }, SP_ERR_BAD_TMPDIR},
};
constexpr NumberOption kNumberOptions[] = {
    {'t', &SpOptions::interval},      {'b', &SpOptions::bValue},        {'q', &SpOptions::qValue},
    {'e', &SpOptions::garbageTimeout}, {'s', &SpOptions::port},         {'m', &SpOptions::monitorPort},
    {'u', &SpOptions::iMaxCnvInst},   {'v', &SpOptions::iMaxComprInst}, {'w', &SpOptions::iMaxCryptInst},
    {'g', &SpOptions::debugLevel},
};

void set_defaults(SpOptions& o) {
  o = SpOptions{};
  o.action = SPACTION_UNKNOWN;
  o.iMaxCnvInst = SP_DEFAULT_MAX_INST;
  o.iMaxComprInst = SP_DEFAULT_MAX_INST;
  o.iMaxCryptInst = SP_DEFAULT_MAX_INST;
  o.interval = SP_DEFAULT_INTERVAL;
  o.debugLevel = -1;
  o.fFlag = 1;
  o.garbageTimeout = SP_DEFAULT_GARBAGE;
}

int action_of(int opt) {
  switch (opt) {
    case 'd': return SPACTION_DISPATCH;
    case 'c': return SPACTION_CFCONV;
    case 'p': return SPACTION_CMPR;
    case 'y': return SPACTION_CRYPT;
    case 'l': return SPACTION_DELIVER;
    case 'T': return SPACTION_TEST;
    case '?':
    case kLongHelp: return SPACTION_USAGE;
    case kLongShowAll: return SPACTION_LONGUSAGE;
    default: return -1;
  }
}

// Stores one parser result; the first refused value's code goes to *bad.
void store(SpOptions& o, int opt, const char* arg, int* bad) {
  if (const int action = action_of(opt); action >= 0) {
    o.action = action;
    return;
  }
  if (opt == 'k') o.keep = 1;
  if (opt == 'f') o.fFlag = 0;
  const char* value = arg != nullptr ? arg : "";
  for (const PathField& p : kPathOptions) {
    if (p.letter != opt) continue;
    if (std::strlen(value) >= SP_PATH_SIZE) {
      LPDIAG("zynsp", "p", 1, "ProcessCmdLine (): value of option -%c is longer than %d characters.", opt,
             SP_PATH_SIZE - 1);
      if (*bad == SP_OK) *bad = p.too_long;
      return;
    }
    std::snprintf(p.field(o), SP_PATH_SIZE, "%s", value);
    return;
  }
  for (const NumberOption& n : kNumberOptions) {
    if (n.letter == opt) o.*(n.field) = std::atoi(value);
  }
}

// The parser keeps its place between calls: this ends any parse left open.
void reset_parser() { (void)kox_getopt_long(0, nullptr, kShortOptions, kLongOptions, nullptr); }

bool is_argument(const char* word) { return word[0] != '-' || word[1] == '\0'; }

int check(const SpOptions& o) {
  switch (o.action) {
    case SPACTION_DISPATCH:
      if (o.inputDir[0] == '\0') return SP_ERR_NO_JOBDIR;
      if (o.outputDir[0] == '\0') return SP_ERR_NO_OUTDIR;
      if (o.filesDir[0] == '\0') return SP_ERR_NO_TMPDIR;
      return SP_OK;
    case SPACTION_TEST:
      return o.jobFile[0] == '\0' ? SP_ERR_NO_TESTJOB : SP_OK;
    case SPACTION_CFCONV:
    case SPACTION_CMPR:
    case SPACTION_DELIVER:
    case SPACTION_CRYPT:
      return o.jobFile[0] == '\0' ? SP_ERR_NO_JOBFILE : SP_OK;
    default:
      return SP_OK;
  }
}

}  // namespace

extern "C" int ProcessCmdLine(int argc, char** argv, SpOptions* options) {
  SpOptions& o = *options;
  set_defaults(o);
  reset_parser();
  const bool posix = std::getenv("POSIXLY_CORRECT") != nullptr;
  // The vector the parser runs over: the program name and what is left.
  std::vector<char*> rest(argv, argv + (argc > 0 ? argc : 0));
  // Every parser result takes at least one character of the vector, so
  // their number is bounded by the characters (a bound of one result per
  // argument would drop what follows a cluster such as "-kl").
  size_t limit = rest.size();
  for (const char* word : rest) limit += word != nullptr ? std::strlen(word) : 0;
  int bad = SP_OK;
  for (size_t results = 0; results < limit && rest.size() > 1; ++results) {
    const int opt = kox_getopt_long(static_cast<int>(rest.size()), rest.data(), kShortOptions, kLongOptions,
                                    nullptr);
    if (opt != -1) {
      store(o, opt, kox_get_curr_optarg(), &bad);
      continue;
    }
    const auto at = static_cast<size_t>(kox_get_curr_optind());
    // The end of the vector, the words behind "--", or POSIX order: done.
    if (at == 0 || at >= rest.size() || !is_argument(rest[at]) || std::strcmp(rest[at - 1], "--") == 0 || posix) break;
    rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(at));  // skip the argument, go on behind it
  }
  reset_parser();

  switch (o.action) {
    case SPACTION_LONGUSAGE:
    case SPACTION_DISPATCH:
    case SPACTION_CFCONV:
    case SPACTION_TEST:
    case SPACTION_CMPR:
    case SPACTION_DELIVER:
    case SPACTION_CRYPT:
      break;
    default:
      LPDIAG("zynsp", "p", 12, "ProcessCmdLine (): show usage because nothing valid is requested.");
      o.action = SPACTION_USAGE;
  }
  const int rc = bad != SP_OK ? bad : check(o);
  LPDIAG("zynsp", "p", 14, "ProcessCmdLine (): returning %d.", rc);
  return rc;
}

extern "C" int PrintUsage(const char* program, int longUsage) {
  std::printf("%s: Provides zyn internal services.\n", program);
  std::printf("\nVersion: %s%s%s%s\n", "Zyn", "tra", " ", SP_VERSION);
  std::printf("%s\n\n", kNotice);
  if (longUsage != 0) {
    std::printf("usage: %s command [options]\n", program);
    std::printf("available commands are:\n");
    std::printf("\t-%c Dispatch\n", 'd');
    std::printf("\t-%c Character and file format conversion\n", 'c');
    std::printf("\t-%c Conversion\n", 'c');
    std::printf("\t-%c Compression\n", 'p');
    std::printf("\t-%c Encryption\n", 'y');
    std::printf("\t-%c Delivery\n", 'l');
    std::printf("\t-%c Test\n", 'T');
    std::printf("\t-%c prints a short usage information\n", '?');
    std::printf("\t--%s prints a short usage information\n", "help");
    std::printf("\t--%s prints a long usage information\n", "showall");
    std::printf("available options are:\n");
    std::printf("\t-%c <directory> input directory (mandatory)\n", 'i');
    std::printf("\t-%c <directory> output directory (mandatory)\n", 'o');
    std::printf("\t-%c <directory> temporary files directory (mandatory)\n", 'a');
    std::printf("\t-%c <number> limit for number of parallel conversion instances\n", 'u');
    std::printf("\t-%c <number> limit for number of parallel compression instances\n", 'v');
    std::printf("\t-%c <number> limit for number of parallel encryption instances\n", 'w');
    std::printf("\t\t(for all limits: %d is default, %d means no limit)\n", SP_DEFAULT_MAX_INST, SP_NO_LIMIT);
    std::printf("\t-%c <seconds> time interval \n", 't');
    std::printf("\t-%c <seconds> timeout for garbage job \n", 'e');
    std::printf("\t-%c <port> TCP/IP port \n", 's');
    std::printf("\t-%c <port> zyn monitor TCP/IP port \n", 'm');
    std::printf("\t-%c <directory> status report directory\n", 'r');
    std::printf("\t-%c <job file> job filename\n", 'j');
    std::printf("\t-%c save intermediate files\n", 'k');
  }
  std::fflush(stdout);
  return 0;
}

extern "C" int PrintExitText(const char* program, int code) {
  char text[SP_EXIT_TEXT_SIZE];
  (void)GetExitText(code / 100 * 100, text);  // always fills text
  LPDIAG("zynsp", "p", 2, "zynsp: '%s'.", text);
  std::printf("%s: %s.\r\n", program, text);
  std::fflush(stdout);
  return 0;
}

extern "C" int SpExitStatus(int code) {
  if (code >= 0 && code <= 254) return code;
  std::fprintf(stderr, "exit code %d\n", code);
  std::fflush(stderr);
  return 255;
}
