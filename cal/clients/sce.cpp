/*
 * Turns command-line options into calls on a dynamically loaded library. run_sce lets parse fill a
 * Request, loads the library, runs its two start-up functions and then takes one of two paths. A
 * command number above 0 reads and reports the state of that entry; otherwise the text fields are
 * packed into a parameter block and a new entry is created, after which -a polls it until it ends,
 * fails or runs out of checks. Results go to standard output and to an XML file that parse has
 * already opened, error lines to stderr.
 */
#include "cal/clients/sce.h"

#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "cal/clients/calload.h"
#include "core/base/calrec.h"

namespace zyn::cal {
namespace {

constexpr int kInterfaceVersion = 207;
constexpr size_t kReplyBytes = 512;
constexpr size_t kNumberMax = 14;
// Counts status checks, not seconds: each check follows a one-second sleep, so 600 means a wait of
// at least ten minutes.
constexpr long kDefaultWait = 600;
constexpr const char* kDtd = "dt_zyn.dtd";

// usage() prints these values from the enumerators, so a changed number shows up in the help by
// itself, while a new one needs its own line there. Failed status reads return the library's own
// code instead of one of these.
enum Exit : int {
  kBadArgument = 11,
  kNoLibrary = 12,
  kNoFunction = 13,
  kNoXmlFile = 14,
  kNotCreated = 15,
  kWaitTimedOut = 16,
  kTransferFailed = 17,
};

// Only writes the text; the caller picks the exit code, which is 0 for -h and --help and
// kBadArgument from parse.
void usage() {
  std::fprintf(stderr, "zynsce version %s\n\n", "3.0");
  std::fputs(
      "Usage: zynsce  [-cduvstlIODFTSVMYCEopaP?]\n"
      "\t -c: command number of send entry; for status request only\n"
      "\t -d: data set name \n"
      "\t -u: local user id \n"
      "\t -v: virtual data set name \n"
      "\t -s: stations id of receiver \n"
      "\t -g: use station id as origin \n"
      "\t -t: code table name \n"
      "\t -l: label \n"
      "\t -I: input code \n"
      "\t -O: output code \n"
      "\t -D: disposition after successfully sent \n"
      "\t -F: record format \n"
      "\t -T: start time of transmission \n"
      "\t -S: serialisation \n"
      "\t -V: text format of input file \n"
      "\t -M: record length \n"
      "\t -Y: encoding \n"
      "\t -C: compression \n"
      "\t -E: empty file check \n"
      "\t -o: XML-output file name \n"
      "\t -p  print to stdout \n"
      "\t -a  synchronized transmission \n"
      "\t -P  timeout for synchronized transmission \n"
      "\t -f  ODETTEID ORIG \n"
      "\t -i  ODETTEID DESTINATION \n"
      "\tErrors: \n",
      stderr);
  std::fprintf(stderr, "\t %ld: invalid argument \n", static_cast<long>(kBadArgument));
  std::fprintf(stderr, "\t %ld: not able to load a dynamic library \n", static_cast<long>(kNoLibrary));
  std::fprintf(stderr, "\t %ld: not able to get a process address out of a dynamic library \n",
               static_cast<long>(kNoFunction));
  std::fprintf(stderr, "\t %ld: not able to open the XML output file \n", static_cast<long>(kNoXmlFile));
  std::fprintf(stderr, "\t %ld: not able to create the send entry \n", static_cast<long>(kNotCreated));
  std::fprintf(stderr, "\t %ld: timeout for a synchronized transmission \n", static_cast<long>(kWaitTimedOut));
  std::fprintf(stderr, "\t %ld: error occured for a synchronized transmission \n",
               static_cast<long>(kTransferFailed));
}

struct FileCloser {
  // unique_ptr calls its deleter for non-null pointers only, so fclose never receives null here.
  void operator()(FILE* f) const { (void)std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// What the options asked for.
struct Request {
  // The text fields by option letter; an absent one was not given.
  std::optional<std::string> text[128];
  // Stays 0 without -c, and positive() rejects 0, so 0 reliably means that an entry is to be
  // created.
  long cn = 0;
  long maxrecl = 0;
  long wait_limit = kDefaultWait;
  bool print = false;
  bool wait = false;
  File xml;
};

// The letters that take a text and their longest value.
struct TextOption {
  char letter;
  // Inclusive limit in bytes: a -u value of 20 bytes passes, one of 21 is refused.
  size_t max;
};
// takes_value and parse both read this table, so a new text option needs a row here and a use in
// run_sce. The letter is also the index into Request::text and must therefore stay below 128.
constexpr TextOption kTexts[] = {
    {'d', 254}, {'u', 20}, {'v', 26}, {'s', 16}, {'g', 16}, {'t', 254}, {'l', 20}, {'I', 1},  {'O', 1},
    {'D', 1},   {'F', 1},  {'T', 19}, {'S', 1},  {'V', 1},  {'Y', 1},   {'C', 1},  {'E', 1},  {'f', 26},
    {'i', 26},
};

// A decimal number greater than 0 of at most 14 characters, else 0.
long positive(const std::string& value) {
  // The length limit leaves room for leading zeros: "00000000000012" has 14 characters and gives
  // 12.
  if (value.empty() || value.size() > kNumberMax) return 0;
  long n = 0;
  for (const char c : value) {
    // The cast is needed because isdigit is undefined for negative char values other than EOF.
    if (std::isdigit(static_cast<unsigned char>(c)) == 0) return 0;
    // Tested before multiplying, so n cannot overflow. The bound is 214748363: 2147483639 is the
    // largest number accepted, and 2147483640 fails at its last digit. Results therefore fit the
    // int32_t casts in run_sce.
    if (n > (INT32_MAX - 9) / 10) return 0;
    n = n * 10 + (c - '0');
  }
  return n;
}

bool takes_value(char letter) {
  for (const TextOption& t : kTexts)
    if (t.letter == letter) return true;
  // These four have their own conversions in parse and so no row in the table.
  return letter == 'c' || letter == 'M' || letter == 'P' || letter == 'o';
}

// Parses argv into r.  0, or the exit code (the usage written where due).
int parse(int argc, char** argv, Request* r) {
  if (argc < 2) {
    usage();
    return kBadArgument;
  }
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    // There are no positional arguments; a plain word or a lone dash ends the run.
    if (arg[0] != '-' || arg[1] == '\0') {
      usage();
      return kBadArgument;
    }
    // Flags may be bundled, and the first letter that takes a value ends the bundle: "-pac12" sets
    // print and wait and gives cn the value 12.
    for (size_t k = 1; arg[k] != '\0'; ++k) {
      const char letter = arg[k];
      const bool flag = letter == 'p' || letter == 'a';
      if (letter == '?') {
        usage();
        return kBadArgument;
      }
      if (!flag && !takes_value(letter)) {
        std::fprintf(stderr, "%s: invalid option -- %c\n", argv[0], letter);
        usage();
        return kBadArgument;
      }
      if (flag) {
        (letter == 'p' ? r->print : r->wait) = true;
        continue;
      }
      std::string value;
      // The value is the rest of this argument or, if nothing is left, the whole next one, even
      // when that begins with a dash.
      if (arg[k + 1] != '\0') {
        value = arg + k + 1;
      } else if (i + 1 < argc) {
        // Advancing i here keeps the outer loop from reading the value as an option.
        value = argv[++i];
      } else {
        std::fprintf(stderr, "%s: option requires an argument -- %c\n", argv[0], letter);
        usage();
        return kBadArgument;
      }
      if (letter == 'c' || letter == 'M' || letter == 'P') {
        const long n = positive(value);
        // 0 stands for empty, non-digit and too large values alike. This exit prints nothing,
        // unlike the ones above.
        if (n <= 0) return kBadArgument;
        (letter == 'c' ? r->cn : letter == 'M' ? r->maxrecl : r->wait_limit) = n;
      } else if (letter == 'o') {
        if (value.size() > 259) return kBadArgument;
        // "w+" empties an existing file right here, before the library is loaded, so a later
        // failure can leave the file empty. A repeated -o replaces the earlier handle, which is
        // then closed.
        r->xml.reset(std::fopen(value.c_str(), "w+"));
        if (r->xml == nullptr) return kNoXmlFile;
      } else {
        for (const TextOption& t : kTexts)
          if (t.letter == letter && value.size() > t.max) return kBadArgument;
        // A repeated option overwrites the earlier value. An empty argument still counts as given,
        // which matters to optional_field.
        r->text[static_cast<unsigned char>(letter)] = value;
      }
      break;  // the value took the rest of the argument
    }
  }
  return 0;
}

// State text and date element of an entry from its command status.
struct StateView {
  const char* state;
  const char* date_name;  // null: none
  const char* date;
};

// Only the first character of status_se decides. Waiting entries show their scheduled date, ended
// ones their end date; a zeroed entry falls into the default case. The view borrows the entry's
// text and must not outlive the entry.
StateView state_of(const ZynCalSendEntry& e) {
  switch (e.status_se[0]) {
    case 'p':
      return {"PENDING", "DTSCHED", e.dt_schedule};
    case 'q':
      return {"QUEUED", "DTSCHED", e.dt_schedule};
    case 'e':
      return {"ENDED", "DTEND", e.dt_endsend};
    default:
      return {"UNDEFINED", nullptr, ""};
  }
}

// Both texts are free of XML special characters, so xml_status can write them unescaped.
const char* read_error_text(int r) {
  return r == -1 ? "There is no send entry with that requested command number." : "Error occured.";
}

void print_status(long cn, int r, const ZynCalSendEntry& e) {
  // After a failed read the entry is not looked at; only the number and the error are printed.
  if (r != 0) {
    std::printf("CN=%ld\nSTATE=UNDEFINED\n", cn);
    std::printf("ERRID=%ld\n", static_cast<long>(r));
    std::printf("ERRMSG=%s\n", read_error_text(r));
    return;
  }
  const StateView s = state_of(e);
  std::printf("CN=%ld\nSTATE=%s\n", cn, s.state);
  std::printf("SENDATT=%ld\n", static_cast<long>(e.cnt_sendatt));
  std::printf("BYTES=%lld\n", static_cast<long long>(e.cnt_byte));
  // A null date_name also marks the undefined state: DTCREATE is then printed with an empty value,
  // and the second date line is left out.
  std::printf("DTCREATE=%s\n", s.date_name != nullptr ? e.dt_created : "");
  if (s.date_name != nullptr) std::printf("%s=%s\n", s.date_name, s.date);
}

void xml_status(FILE* f, long cn, int r, const ZynCalSendEntry& e) {
  std::fputs("<?xml version=\"1.0\"?>\n", f);
  std::fprintf(f, "<!DOCTYPE STATE_RES SYSTEM \"%s\">\n", kDtd);
  // Each branch opens STATE_RES with its own attributes; the shared line at the end closes it for
  // both.
  if (r != 0) {
    std::fprintf(f, "<STATE_RES CN=\"%ld\" STATE=\"UNDEFINED\">\n", cn);
    std::fprintf(f, "    <ERRID>%ld</ERRID>\n", static_cast<long>(r));
    std::fprintf(f, "    <ERRMSG>%s</ERRMSG>\n", read_error_text(r));
  } else {
    const StateView s = state_of(e);
    std::fprintf(f, "<STATE_RES CN=\"%ld\" STATE=\"%s\">\n", cn, s.state);
    std::fprintf(f, "    <SENDATT>%ld</SENDATT>\n", static_cast<long>(e.cnt_sendatt));
    std::fprintf(f, "    <BYTES>%lld</BYTES>\n", static_cast<long long>(e.cnt_byte));
    std::fprintf(f, "    <DTCREATE>%s</DTCREATE>\n", s.date_name != nullptr ? e.dt_created : "");
    std::fprintf(f, "    <STATE_SK>%s</STATE_SK>\n", xml_escape(e.status_sk).c_str());
    if (s.date_name != nullptr) std::fprintf(f, "    <%s>%s</%s>\n", s.date_name, s.date, s.date_name);
  }
  std::fputs("</STATE_RES>\n", f);
}

void print_created(int cn, const std::string& reply) {
  // Only a positive number is a command number; 0 and negative values are error codes. xml_created
  // and run_sce draw the same line.
  if (cn > 0) {
    std::printf("CN=%ld\n", static_cast<long>(cn));
    return;
  }
  std::printf("ERRID=%ld\n", static_cast<long>(cn));
  std::printf("ERRMSG=%s\n", reply.empty() ? "No error message available." : reply.c_str());
}

void xml_created(FILE* f, int cn, const std::string& reply) {
  std::fputs("<?xml version=\"1.0\"?>\n", f);
  std::fprintf(f, "<!DOCTYPE ZYNSE_RES SYSTEM \"%s\">\n", kDtd);
  if (cn > 0) {
    std::fputs("<ZYNSE_RES>\n", f);
    std::fprintf(f, "    <CN>%d</CN>\n", cn);
  } else {
    std::fputs("<ZYNSE_RES RETRY=\"N\">\n", f);
    std::fprintf(f, "    <ERRID>%d</ERRID>\n", cn);
    // An empty reply gives an empty element here, where print_created writes a substitute text.
    std::fprintf(f, "    <ERRMSG>%s</ERRMSG>\n", xml_escape(reply).c_str());
  }
  std::fputs("</ZYNSE_RES>\n", f);
}

using InitFn = int (*)(int);
using VoidFn = int (*)();
using GetFn = int (*)(int32_t, ZynCalSendEntry*);
using CreateFn = int (*)(ZynCalSendEntryParms*);

// A text field of the request: the value given, or the empty text.
char* field(Request& r, char letter, std::string* empty) {
  std::optional<std::string>& v = r.text[static_cast<unsigned char>(letter)];
  // The pointer leads into the request or into the caller's string, so both must live until the
  // create call returns. Each caller passes a different string, so no two absent fields share a
  // buffer.
  return v.has_value() ? v->data() : empty->data();
}

// A field that stays absent when not given.
char* optional_field(Request& r, char letter) {
  std::optional<std::string>& v = r.text[static_cast<unsigned char>(letter)];
  // Null tells the library that the option was absent, while an empty value given by the user
  // arrives as empty text.
  return v.has_value() ? v->data() : nullptr;
}

// Reached only after a successful create without -a. If the function is missing, the exit code is
// 13 although the entry exists and its number has been printed.
int uninit(CalLibrary& cal) {
  auto fn = reinterpret_cast<VoidFn>(cal.symbol("zyncalUninit"));
  if (fn == nullptr) {
    std::fprintf(stderr, "E: error in GetProcAddress zyncalUninit, rc= %d\n", cal.last_error());
    return kNoFunction;
  }
  (void)fn();
  return 0;
}

}  // namespace

std::string xml_escape(const std::string& text) {
  std::string out;
  // Each input character is examined once, so the ampersands of the entities written are not
  // escaped again. Other bytes, including those of multibyte characters, pass unchanged.
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

int run_sce(int argc, char** argv) {
  // Scanned before parse, so help wins over bad arguments and no -o file is touched. The scan does
  // not know option values: "-l -h" also shows the help.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
      usage();
      return 0;
    }
  }
  Request r;
  if (const int rc = parse(argc, argv, &r); rc != 0) return rc;

  CalLibrary cal;
  // Stays null when loading fails and when the symbol is missing, so both cases end with
  // kNoLibrary.
  InitFn version = nullptr;
  if (cal.load() == 0) version = reinterpret_cast<InitFn>(cal.symbol("InitZynCallInterface"));
  if (version == nullptr) {
    std::fprintf(stderr, "E: error in LoadLibrary, rc= %d\n", cal.last_error());
    return kNoLibrary;
  }
  (void)version(kInterfaceVersion);
  // The interface version is announced first and zyncalInit runs second; the entry functions are
  // called only after both.
  auto init = reinterpret_cast<VoidFn>(cal.symbol("zyncalInit"));
  if (init == nullptr) {
    std::fprintf(stderr, "E: error in GetProcAddress zyncalInit, rc= %d\n", cal.last_error());
    return kNoFunction;
  }
  (void)init();
  // Looked up here but tested only where it is needed, so a create without -a works even if it is
  // missing.
  auto get = reinterpret_cast<GetFn>(cal.symbol("zynGetSendEntry"));

  // With a command number the create options and -a are accepted but have no effect.
  if (r.cn > 0) {
    if (get == nullptr) {
      std::fprintf(stderr, "E: error in GetProcAddress zynGetSendEntry, rc= %d\n", cal.last_error());
      return kNoFunction;
    }
    ZynCalSendEntry e{};
    const int rc = get(static_cast<int32_t>(r.cn), &e);
    if (r.print) print_status(r.cn, rc, e);
    if (r.xml != nullptr) xml_status(r.xml.get(), r.cn, rc, e);
    r.xml.reset();
    if (rc != 0) std::fprintf(stderr, "E: error in zynGetSendEntry rc= %d\n", rc);
    // The library's code is passed on unchanged and need not be one of the Exit values.
    return rc;
  }

  auto create = reinterpret_cast<CreateFn>(cal.symbol("zynCreateSendEntryCmdS"));
  if (create == nullptr) {
    std::fprintf(stderr, "E: error in GetProcAddress zynCreateSendEntryCmdS, rc= %d\n", cal.last_error());
    return kNoFunction;
  }
  // The parameter block points into these strings, so they must stay in scope until create has
  // returned.
  std::string e_dsn, e_disp, e_format, e_codein, e_inittime, e_serial, e_label, e_vftyp, e_comp, e_cryp, e_dsnnew,
      e_codeout, e_uid, e_table, e_efcheck;
  // Writable space for the reply, zeroed so that an untouched buffer reads as an empty message.
  std::vector<char> reply(kReplyBytes, '\0');
  ZynCalSendEntryParms p{};
  p.dsn = field(r, 'd', &e_dsn);
  p.disp = field(r, 'D', &e_disp);
  p.format = field(r, 'F', &e_format);
  p.codein = field(r, 'I', &e_codein);
  p.inittime = field(r, 'T', &e_inittime);
  p.serial = field(r, 'S', &e_serial);
  p.label = field(r, 'l', &e_label);
  p.szVFTyp = field(r, 'V', &e_vftyp);
  p.lMaxRecl = static_cast<int32_t>(r.maxrecl);
  p.tstamp = nullptr;
  p.comp = field(r, 'C', &e_comp);
  p.cryp = field(r, 'Y', &e_cryp);
  p.sid = optional_field(r, 's');
  p.dsnnew = field(r, 'v', &e_dsnnew);
  p.codeout = field(r, 'O', &e_codeout);
  p.uidsender = field(r, 'u', &e_uid);
  p.s_codetable = field(r, 't', &e_table);
  p.s_msg = reply.data();
  p.sid_originator = optional_field(r, 'g');
  p.efcheck = field(r, 'E', &e_efcheck);
  p.oid_orig = optional_field(r, 'f');
  p.oid_dest = optional_field(r, 'i');
  const int cn = create(&p);
  // Forces an end within the buffer, so the message has at most 511 characters.
  reply.back() = '\0';
  const std::string message = reply.data();
  // Both reports come before the check of cn, so a failure is recorded in them too.
  if (r.print) print_created(cn, message);
  if (r.xml != nullptr) xml_created(r.xml.get(), cn, message);
  r.xml.reset();
  if (cn <= 0) {
    std::fprintf(stderr, "E: error in zynCreateSendEntryCmd rc= %d\n", cn);
    std::fprintf(stderr, "%s\n", message.c_str());
    return kNotCreated;
  }
  // Printed with or without -p and flushed at once, so a script reading a pipe has the number
  // before any waiting starts.
  std::printf("I: Command number = %d\n", cn);
  (void)std::fflush(stdout);
  if (!r.wait) return uninit(cal);

  if (get == nullptr) {
    std::fprintf(stderr, "E: error in GetProcAddress zynGetSendEntry, rc= %d\n", cal.last_error());
    return kNoFunction;
  }
  // Sleeps before each check, so -P 5 makes up to five checks over at least five seconds. The XML
  // file is already closed and keeps the result of the creation.
  for (long check = 0; check < r.wait_limit; ++check) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    // A fresh zeroed entry per check, so nothing from the previous one can be mistaken for new
    // data.
    ZynCalSendEntry e{};
    const int rc = get(cn, &e);
    if (r.print) {
      print_status(cn, rc, e);
      (void)std::fflush(stdout);
    }
    // One failed read ends the wait; it is not retried.
    if (rc != 0) {
      std::fprintf(stderr, "E: error in zynGetSendEntry rc= %d\n", rc);
      return rc;
    }
    // Tested before the ended state, so an entry that ended with an error gives 17 and not 0.
    if (e.i_error != 0) return kTransferFailed;
    if (e.status_se[0] == 'e') return 0;
  }
  return kWaitTimedOut;
}

}  // namespace zyn::cal
