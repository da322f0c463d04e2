// Line-layer protocol log (rplProtocolLog).
//
// The line layer calls it for the connect and disconnect of the line and for
// every buffer it sends or receives.  Each call opens the process's log file
// for appending under its lock, writes the entry (and, by level, a hex dump
// and the command's fields decoded by name) and closes it again.  The level
// and the file name are fixed at the first call.  The decoding is one table
// of commands, each with its heading and its fields (name, offset from the
// command letter, width); a field beyond the end of the buffer shows what of
// it is there.
//
// Invariants:
//   1. Nothing is written unless the level is above 0; the log never fails
//      its caller.
//   2. The dump and the decode both read one masked copy of the buffer
//      (zyn::line::masked_copy), so the password of an SSID or SFID shows
//      as asterisks in both; a decoded field shows its control characters
//      escaped (zyn::base::log_escaped), so it cannot split or forge a line.
//   3. The file name fills only the placeholders of the built-in pattern
//      (the process id and the station id), and a station id holding a path
//      separator or ".." gives no file.
#include "comm/line/rplplog.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "comm/line/rplchk.h"
#include "core/base/logfile.h"
#include "core/base/lpdiag.h"
#include "core/base/lpenv.h"
#include "core/base/msgcat.h"
#include "core/base/prmget.h"
#include "core/base/rpxdt.h"

namespace {

constexpr const char* kWord = "rplplog";

struct Field {
  const char* name;
  int offset;
  int width;
};

struct Command {
  char letter;
  const char* heading;
  const Field* fields;
  int count;
};

constexpr Field kSsid[] = {
    {"SSIDLEV", 1, 1},  {"SSIDCODE", 2, 25}, {"SSIDPSWD", 27, 8}, {"SSIDSDEB", 35, 5},
    {"SSIDSR", 40, 1},  {"SSIDCMPR", 41, 1}, {"SSIDREST", 42, 1}, {"SSIDSPEC", 43, 1},
    {"SSIDCRED", 44, 3}, {"SSIDRSV1", 47, 5}, {"SSIDUSER", 52, 8},
};
// SFIDRSV1 is 9 wide as sent, 3 as received (see sfid_rsv1_width).
constexpr Field kSfid[] = {
    {"SFIDDSN", 1, 26},   {"SFIDRSV1", 27, 9},  {"SFIDDATE", 36, 6},  {"SFIDTIME", 42, 6},
    {"SFIDUSER", 48, 8},  {"SFIDDEST", 56, 25}, {"SFIDORIG", 81, 25}, {"SFIDFMT", 106, 1},
    {"SFIDLRECL", 107, 5}, {"SFIDFSIZ", 112, 7}, {"SFIDRESR", 119, 9},
};
constexpr Field kSfidExtended[] = {
    {"XSFIDDSN", 128, 18}, {"XSFIDUSR", 146, 26}, {"XSFIDUSR2", 172, 18}, {"XSFIDOSIZ", 190, 12},
    {"XSFIDFSIX", 202, 12}, {"XSFIDRESX", 216, 14}, {"XSFIDFILL", 228, 27},
};
constexpr Field kSfpa[] = {{"SPAACNT", 1, 9}};
constexpr Field kSfna[] = {{"SFNAREAS", 1, 2}, {"SFNARRTR", 3, 1}};
constexpr Field kCdt[] = {{"CDTRSV1", 1, 2}};
constexpr Field kEfid[] = {{"EFIDRCNT", 1, 9}, {"EFIDUCNT", 10, 12}};
constexpr Field kEfpa[] = {{"EFPACD", 1, 1}};
constexpr Field kEfna[] = {{"EFNAREAS", 1, 2}};
constexpr Field kEsid[] = {{"ESIDREAS", 1, 2}};
constexpr Field kEerp[] = {
    {"EERPDSN", 1, 26},  {"EERPRSV1", 27, 9}, {"EERPDATE", 36, 6}, {"EERPTIME", 42, 6},
    {"EERPUSER", 48, 8}, {"EERPDEST", 56, 25}, {"EERPORIG", 81, 25},
};

template <size_t N>
constexpr int count_of(const Field (&)[N]) {
  return static_cast<int>(N);
}

constexpr Command kCommands[] = {
    {'I', "\nSSRM\n", nullptr, 0},
    {'X', "\nSSID\n", kSsid, count_of(kSsid)},
    {'H', "\nSFID\n", kSfid, count_of(kSfid)},
    {'2', "\nSFPA\n", kSfpa, count_of(kSfpa)},
    {'3', "\nSFNA\n", kSfna, count_of(kSfna)},
    {'D', "\nDATA\n", nullptr, 0},
    {'C', "\nCDT\n", kCdt, count_of(kCdt)},
    {'T', "\nEFID\n", kEfid, count_of(kEfid)},
    {'4', "\nEFPA\n", kEfpa, count_of(kEfpa)},
    {'5', "\nEFNA\n", kEfna, count_of(kEfna)},
    {'F', "\nESID\n", kEsid, count_of(kEsid)},
    {'R', "\nCD\n", nullptr, 0},
    {'E', "\nEERP\n", kEerp, count_of(kEerp)},
    {'P', "\nRTR\n", nullptr, 0},
};

struct State {
  bool init = false;
  int16_t level = 0;
  std::string file;
  bool extended_sfid = false;
};
State g;

std::string context_sid() {
  KONTEXT k{};
  if (rpxkontext_get(&k) != 0) return {};
  return std::string(k.KONTEXTSID, strnlen(k.KONTEXTSID, sizeof k.KONTEXTSID));
}

bool confined(const std::string& sid) {
  return sid.find('/') == std::string::npos && sid.find('\\') == std::string::npos &&
         sid.find("..") == std::string::npos;
}

// The pattern with its built-in placeholders filled: the first "%06lu" by
// the process id modulo 1000000, the first "%s" by the station id; "%%" is a
// '%' of the directory; any other '%' stands for itself.
std::string fill_pattern(const std::string& pattern, unsigned long pid, const std::string& sid) {
  static constexpr std::string_view kPid = "%06lu";
  std::string out;
  bool pid_done = false, sid_done = false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    const std::string_view rest = std::string_view(pattern).substr(i);
    if (rest.rfind("%%", 0) == 0) {
      out += '%';
      ++i;
    } else if (!pid_done && rest.rfind(kPid, 0) == 0) {
      char num[16];
      std::snprintf(num, sizeof num, "%06lu", pid % 1000000UL);
      out += num;
      i += kPid.size() - 1;
      pid_done = true;
    } else if (!sid_done && rest.rfind("%s", 0) == 0) {
      out += sid;
      ++i;
      sid_done = true;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

void init_once() {
  if (g.init) return;
  g.init = true;
  int32_t level = 0;
  if (zyn::base::param_int32("RPTRACELVL", &level) != 0) level = 0;
  g.level = static_cast<int16_t>(level);
  const std::string sid = context_sid();
  rplCheckSidTrace(sid.c_str(), &g.level);
  if (g.level <= 0) return;
  char pattern[LPENV_VALUE_SIZE] = "";
  if (lpenv(LPENV_GETENV, "DSN_RPL_LOG", pattern) != 0) return;
  if (!confined(sid)) {
    LPDIAG(kWord, "l", 1, "rplProtocolLog: station id >%s< cannot name a file, no protocol log", sid.c_str());
    return;
  }
  g.file = fill_pattern(pattern, static_cast<unsigned long>(::getpid()), sid);
}

char shown(unsigned char c) { return std::isprint(c) != 0 ? static_cast<char>(c) : '.'; }

void append_dump(std::string& out, const std::string& bytes) {
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  for (size_t off = 0; off < bytes.size(); off += zyn::line::kDumpBytesPerLine) {
    out += zyn::line::dump_line(b + off, bytes.size() - off);
    out += '\n';
  }
}

void append_field(std::string& out, const std::string& bytes, const char* name, int offset, int width) {
  std::string value;
  for (int i = 0; i < width && static_cast<size_t>(offset + i) < bytes.size(); ++i) {
    const char c = bytes[static_cast<size_t>(offset + i)];
    if (c == '\0') break;
    value += c;
  }
  out += '\t';
  out += name;
  out += std::strlen(name) < 8 ? "\t\t" : "\t";
  out += ": \"" + zyn::base::log_escaped(value) + "\"\n";  // a partner's field cannot end the line
}

void append_decode(std::string& out, const std::string& bytes, bool received, bool extended) {
  const Command* cmd = nullptr;
  for (const Command& c : kCommands)
    if (c.letter == bytes[0]) cmd = &c;
  if (cmd == nullptr) {
    out += "\nno further information\n\n";
  } else {
    out += cmd->heading;
    for (int i = 0; i < cmd->count; ++i) {
      const Field& f = cmd->fields[i];
      const bool rsv1 = cmd->letter == 'H' && std::strcmp(f.name, "SFIDRSV1") == 0;
      append_field(out, bytes, f.name, f.offset, rsv1 && received ? 3 : f.width);
    }
    if (cmd->letter == 'H' && extended)
      for (const Field& f : kSfidExtended) append_field(out, bytes, f.name, f.offset, f.width);
  }
  out += '\n';
}

std::string now_text() {
  char now[32] = "";
  if (rpxdt(DT_NOW, now) != 0) return "\?\?\?\?/\?\?/\?\? \?\?:\?\?:\?\?";
  return now;
}

}  // namespace

namespace zyn::line {

std::string protocol_log_entry(const ProtocolLogCall& call, int level, bool extended_sfid, const std::string& now) {
  char line[160];
  switch (call.action) {
    case RPLPLOG_SEND:
    case RPLPLOG_RECEIVE:
      break;
    case RPLPLOG_CONNECT:
      std::snprintf(line, sizeof line, "=== rpl  : CONNECT as %s ( ZYNID %d )\n",
                    call.flag == 1 ? "Responder" : "Initiator", call.zynid);
      return line;
    case RPLPLOG_DISCONNECT:
      return "=== rpl  : DISCONNECT \n";
    default:
      std::snprintf(line, sizeof line, "rpl  : unexpected action %03d\n", call.action);
      return line;
  }
  const std::string bytes = call.length > 0 && call.buffer != nullptr
                                ? masked_copy(call.buffer, static_cast<size_t>(call.length))
                                : std::string();
  const char first = bytes.empty() ? '.' : shown(static_cast<unsigned char>(bytes[0]));
  if (call.action == RPLPLOG_SEND)
    std::snprintf(line, sizeof line, "\n--> %s rpl  : SEND_DATA %05d bytes %c %s\n", now.c_str(), call.length, first,
                  call.flag == 1 ? "change direction" : "");
  else
    std::snprintf(line, sizeof line, "\n<-- %s rpl  : RECV_DATA %05d bytes %c\n", now.c_str(), call.length, first);
  std::string out = line;
  if (bytes.empty()) return out;
  if (level >= 2) append_dump(out, bytes);
  append_decode(out, bytes, call.action == RPLPLOG_RECEIVE, extended_sfid);
  return out;
}

}  // namespace zyn::line

extern "C" {

int rplProtocolLog(int action, int length, const void* buffer, int flag, int32_t zynid) {
  init_once();
  if (g.level <= 0 || g.file.empty()) return 0;
  const std::string entry =
      zyn::line::protocol_log_entry({action, length, buffer, flag, zynid}, g.level, g.extended_sfid, now_text());
  LPLOG* log = lplgop(g.file.c_str(), LPLOG_APPEND);
  if (log == nullptr) return 0;
  (void)lplog_printf(log, "%s", entry.c_str());  // a short write shows in the log itself
  (void)lplgcl(log);                               // flushes; nothing to do about a failed close
  return 0;
}

void rplSetExtendedSfid(int on) { g.extended_sfid = on != 0; }

}  // extern "C"
