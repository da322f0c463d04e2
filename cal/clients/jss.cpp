/*
 * Turns the positional arguments of three small programs into one call of zynCreateSendEntryCmd in
 * the adapter library. run_jss handles help, then the argument count, then the lengths, and only
 * after that touches the arguments by kind: it derives name and station from the path, or renames
 * the file. create_entry then loads the adapter, initializes its interface and makes the call. A
 * positive result is the command number; zero or less is an error, and a rename done earlier is
 * then taken back.
 */
#include "cal/clients/jss.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "cal/clients/calload.h"

namespace zyn::cal {
namespace {

constexpr int kInterfaceVersion = 207;
constexpr int kGenerationLength = 3;
constexpr size_t kExpandMax = 25;
constexpr size_t kReplyBytes = 512;

// Both separators count, because paths such as c:\temp\test.dat are accepted too. A path without a
// separator is all name, and one that ends in a separator gives an empty name.
size_t name_start(const std::string& path) {
  const size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? 0 : cut + 1;
}

void usage(JssKind kind) {
  if (kind == JssKind::kStationGiven) std::fputs("I: invalid number of arguments - must be 9\n", stdout);
  if (kind == JssKind::kRenamePrefix) std::fputs("I: invalid number of arguments - must be 11\n", stdout);
  std::fputs(
      "I: arguments:\n"
      "I:  1. DSN     - name of local dataset to be send\n"
      "I:  2. CODEIN  - code of local dataset (A=ASCII E=EBCDIC)\n"
      "I:  3. DISP    - disposition for local dataset after send request has been\n"
      "I:               endet, successfully: K=keep(default) D=delete \n"
      "I:  4. FORMAT  - format used for transfer via ODETTE: T/U/F/V\n"
      "I:  5. INITTIME- earliest time when send request may be performed - may be:\n"
      "I:               H=hold N=now or an explicit time in format 'YYYY/MM/DD HH:MM'\n"
      "I:  6. LABEL   - user label (up to 20 characters) used to serialize if SERIAL=Y\n",
      stdout);
  switch (kind) {
    case JssKind::kStationFromName:
      std::fputs(
          "I:  7. SERIAL  - serialization of send request (Y=yes N=no)\n"
          "I:  8. CODEOUT - code of dataset of receiver (A=ASCII E=EBCDIC)\n"
          "I: Creates a send entry using given parameters. \n"
          "I: New dataset name is determined from parameter '1. DSN' \n"
          "   but without a possible generation information. \n"
          "   It is assumed that the stations ID is written in the   \n"
          "   last 3 characters left from the generation information and \n"
          "   bordered by dots. \n",
          stdout);
      std::printf("I: It is assumed that the length of generation information is %d\n", kGenerationLength);
      // The first kGenerationLength is the precision and the second the value, so "%.*d" prints
      // 003. The example then ends in ".ABC.003", which names_from_dsn recognizes as a generation.
      std::printf("I: Example: zynjssid c:\\temp\\test.dat.ABC.%.*d A K T N AAA N E \n", kGenerationLength,
                  kGenerationLength);
      std::fputs("I: new dataset name: test.dat; remote stations SID: ABC\n", stdout);
      break;
    case JssKind::kStationGiven:
      std::fputs(
          "I:  7. SERIAL  - serialization of send request (Y=yes N=no)\n"
          "I:  8. SID     - station-id of receiver\n"
          "I:  9. CODEOUT - code of dataset of receiver (A=ASCII E=EBCDIC)\n"
          "I: Creates a send entry using given parameters. \n"
          "I: New dataset name is determined from parameter '1. DSN' \n"
          "   but without a possible generation information. \n",
          stdout);
      std::printf("I: It is assumed that the length of generation information is %d\n", kGenerationLength);
      std::printf("I: Example: zynjssf c:\\temp\\test.dat.%.*d A K T N AAA N RS1 E \n", kGenerationLength,
                  kGenerationLength);
      std::fputs("I: new dataset name: test.dat\n", stdout);
      break;
    case JssKind::kRenamePrefix:
      std::fputs(
          "I:  7. SERIAL  - serialization of send request (Y=yes N=no\n"
          "I:  8. SID     - station-id of receiver\n"
          "I:  9. DSNNEW  - virtual dataset name used for transfer,\n"
          "I:               default: local dataset name\n"
          "I: 10. CODEOUT - code of dataset of receiver (A=ASCII E=EBCDIC)\n",
          stdout);
      std::printf("I: 11. EXPSTR  - string to expand the local filename with (max. length %d), \n",
                  static_cast<int>(kExpandMax));
      std::fputs("I: Example: zynresf c:\\config.sys A K T N AAA N RS1 beispiel.dat E SE_\n", stdout);
      break;
  }
  std::fputs("I: ReturnCode: > 0 --> successfull, command number of SE; otherwise --> error\n", stdout);
}

// One argument's check: its position, name, longest length, whether the
// length is exact, and the code of a failure (with or without a message).
struct ArgCheck {
  // Index into argv, so 1 is the first argument after the program name.
  int position;
  const char* name;
  size_t max;
  // When true the length must equal max; when false max is only an upper limit and an empty
  // argument passes.
  bool exact;
  int code;
  bool message;
};

// These counts must agree with the highest position in checks_of and the highest argv index in
// run_jss, which read argv without a further bound check.
int argument_count(JssKind kind) {
  switch (kind) {
    case JssKind::kStationFromName:
      return 8;
    case JssKind::kStationGiven:
      return 9;
    case JssKind::kRenamePrefix:
      return 11;
  }
  return 0;
}

// The order decides which code is returned when several arguments are wrong, since run_jss stops
// at the first failure. Only lengths are checked here: a CODEIN of "AE" gives -103, while a single
// wrong letter goes on to the adapter.
std::vector<ArgCheck> checks_of(JssKind kind) {
  std::vector<ArgCheck> checks{
      {1, "DSN", 254, false, -100, true},     {2, "CODEIN", 1, true, -103, true},
      {3, "DISP", 1, true, -107, true},       {4, "FORMAT", 1, true, -106, true},
      {5, "INITTIME", 19, false, -105, true}, {6, "LABEL", 20, false, -108, true},
      {7, "SERIAL", 1, false, -109, true},
  };
  switch (kind) {
    case JssKind::kStationFromName:
      checks.push_back({8, "CODEOUT", 1, true, -104, true});
      break;
    case JssKind::kStationGiven:
      checks.push_back({8, "SID", 16, false, -101, true});
      checks.push_back({9, "CODEOUT", 1, true, -104, true});
      break;
    case JssKind::kRenamePrefix:
      checks.push_back({8, "SID", 16, false, -101, true});
      checks.push_back({9, "DSNNEW", 254, false, -102, true});
      checks.push_back({10, "CODEOUT", 1, true, -104, true});
      checks.push_back({11, "EXPSTR", kExpandMax, false, -112, true});
      break;
  }
  return checks;
}

bool is_help(const char* arg) { return std::strcmp(arg, "-h") == 0 || std::strcmp(arg, "--help") == 0; }

using InitFn = int (*)(int);
using CreateFn = int (*)(char*, char*, char*, char*, char*, char*, char*, char*, char*, char*, char*, char*);

// Loads the adapter and creates the entry; the call's result or -110/-111.
int create_entry(std::string dsn, std::string disp, std::string format, std::string codein, std::string inittime,
                 std::string serial, std::string label, std::string sid, std::string dsnnew, std::string codeout,
                 std::string* reply_out) {
  // The destructor of CalLibrary does not unload the adapter, so what it started keeps running
  // after this function returns.
  CalLibrary cal;
  if (cal.load() != 0) {
    std::printf("E: error in LoadLibrary, rc= %d\n", cal.last_error());
    return -110;
  }
  // The interface has to accept kInterfaceVersion before the create function is looked up; a
  // missing export and a refusal both end in -110.
  auto init = reinterpret_cast<InitFn>(cal.symbol("InitZynCallInterface"));
  if (init == nullptr || init(kInterfaceVersion) != 0) {
    std::printf("E: error in LoadLibrary, rc= %d\n", cal.last_error());
    return -110;
  }
  auto create = reinterpret_cast<CreateFn>(cal.symbol("zynCreateSendEntryCmd"));
  if (create == nullptr) {
    std::printf("E: error in GetProcAddress zynCreateSendEntryCmd, rc= %d\n", cal.last_error());
    return -111;
  }
  std::string tstamp;
  std::vector<char> reply(kReplyBytes, '\0');
  // The order here differs from the command line: format comes before codein and serial before
  // label. Each parameter is a plain char*, so the compiler would not notice a swap. The strings
  // were taken by value to give the call writable buffers of its own.
  const int rc = create(dsn.data(), disp.data(), format.data(), codein.data(), inittime.data(), serial.data(),
                        label.data(), tstamp.data(), sid.data(), dsnnew.data(), codeout.data(), reply.data());
  // Ends the text inside the buffer even if the call filled all 512 bytes.
  reply.back() = '\0';
  *reply_out = reply.data();
  return rc;
}

}  // namespace

// Works from the right end of the name. With a station, "c:\temp\test.dat.ABC.003" first loses the
// path, then "003" as generation, then "ABC" as station, and leaves "test.dat". On -101 sid is
// empty and dsnnew is untouched.
int names_from_dsn(const std::string& dsn, bool with_station, std::string* dsnnew, std::string* sid) {
  std::string name = dsn.substr(name_start(dsn));
  size_t dot = name.rfind('.');
  if (dot != std::string::npos) {
    const std::string ext = name.substr(dot + 1);
    // Length and digits must both fit: "dat" and "0031" stay part of the name.
    bool generation = ext.size() == static_cast<size_t>(kGenerationLength);
    for (const char c : ext) generation = generation && std::isdigit(static_cast<unsigned char>(c)) != 0;
    if (generation) name.resize(dot);
  }
  sid->clear();
  if (with_station) {
    dot = name.rfind('.');
    // The generation is already gone at this point, so "test.003" has no dot left and fails.
    if (dot == std::string::npos) return -101;
    const std::string station = name.substr(dot + 1);
    // A longer last part is no error: "test.data" keeps its full name, sid stays empty and the
    // result is still 0.
    if (station.size() <= 3) {
      *sid = station;
      name.resize(dot);
    }
  }
  *dsnnew = name;
  return 0;
}

// The directory part stays in front, so the renamed file remains in its directory: "c:\config.sys"
// with "SE_" becomes "c:\SE_config.sys".
std::string prefixed_path(const std::string& dsn, const std::string& prefix) {
  const size_t at = name_start(dsn);
  return dsn.substr(0, at) + prefix + dsn.substr(at);
}

int run_jss(JssKind kind, int argc, char** argv) {
  // Help is looked for before the count is checked, so it works at any position and with any
  // number of arguments.
  for (int i = 1; i < argc; ++i) {
    if (is_help(argv[i])) {
      usage(kind);
      return 0;
    }
  }
  if (argc != argument_count(kind) + 1) {
    usage(kind);
    return -99;
  }
  for (const ArgCheck& check : checks_of(kind)) {
    const size_t length = std::strlen(argv[check.position]);
    if (check.exact ? length != check.max : length > check.max) {
      if (check.message) std::printf("E: invalid argument - %s\n", check.name);
      return check.code;
    }
  }
  std::string dsn = argv[1];
  const std::string codein = argv[2], disp = argv[3], format = argv[4], inittime = argv[5], label = argv[6],
                    serial = argv[7];
  std::string sid, dsnnew, codeout;
  std::string original;
  switch (kind) {
    case JssKind::kStationFromName:
      codeout = argv[8];
      if (names_from_dsn(dsn, true, &dsnnew, &sid) != 0) return -101;
      break;
    case JssKind::kStationGiven: {
      sid = argv[8];
      codeout = argv[9];
      // The station came from argv, so the sid output, which names_from_dsn clears, goes into a
      // throwaway string. Without a station the function has no failing path.
      std::string ignored;
      (void)names_from_dsn(dsn, false, &dsnnew, &ignored);
      break;
    }
    case JssKind::kRenamePrefix: {
      sid = argv[8];
      dsnnew = argv[9];
      codeout = argv[10];
      const std::string prefix = argv[11];
      // Both parts can pass their own checks and still be too long together: 254 + 25 is 279. The
      // test comes before the rename, so a refusal leaves the file as it was.
      if (dsn.size() + prefix.size() > 255) return -113;
      const std::string renamed = prefixed_path(dsn, prefix);
      if (std::rename(dsn.c_str(), renamed.c_str()) != 0) return -114;
      // Set only after a successful rename; a non-empty original is the sign below that the file
      // has to get its old name back.
      original = dsn;
      dsn = renamed;
      break;
    }
  }
  std::string reply;
  const int rc = create_entry(dsn, disp, format, codein, inittime, serial, label, sid, dsnnew, codeout, &reply);
  // An entry that was not created leaves the file under its own name.
  if (rc <= 0 && !original.empty()) (void)std::rename(dsn.c_str(), original.c_str());
  // create_entry has already printed its message for these two codes.
  if (rc == -110 || rc == -111) return rc;
  if (rc <= 0) {
    std::printf("E: error in zynCreateSendEntryCmd rc= %d\n", rc);
    if (kind != JssKind::kRenamePrefix) std::printf("%s\n", reply.c_str());
    return rc;
  }
  std::printf("I: Command number = %d\n", rc);
  // main passes this through client_exit_status, so a command number above 254, such as 300, is
  // printed on standard error and the process ends with 255.
  return rc;
}

}  // namespace zyn::cal
