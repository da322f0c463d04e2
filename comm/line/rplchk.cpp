// Line checks and line log.
//
// The small services around the lines that the line layer, the session and
// the line drivers share.  The responder's checks read the station's rows
// (TC, XP, NK, AV) with the process's database; the logs are text files
// shared by every process, each line written between an open with the
// file's lock and a close.  Values the process reads once (SIDTRACE, the
// log names, the TCP dump's level) are kept in one process-wide record.
//
// Invariants:
//   1. No writer fails its caller: a log that cannot be opened is skipped
//      (rplLineLog reports it as LINE/LTERROR).  A text reaches the line log
//      with its control characters escaped (a final line end aside), so a
//      value from the partner cannot split a line or forge one.
//   2. No byte of an SSID's or SFID's password reaches a log or dump: every
//      dump goes through masked_copy, and the received stream of the TCP
//      dump through one StreamMask, which masks by the place of each byte
//      in its command whatever pieces the reads made.
//   3. The interrupt handler only stores two sig_atomic_t flags; what an
//      interrupt asks for beyond that runs in rplTakeInterrupt.
//   4. rplDeleteOwnRows forgets the ZYNID after its deletes, so the exit
//      handler and an explicit call never delete twice.
//   5. A watched listener owner is the parent at the time of the watch; a
//      changed parent means the owner has ended (a pid is never the parent
//      again once the process was handed to another).
//   6. An address that reads as 0 (a calling address that is not dotted,
//      such as the responder's blank, or a row whose name does not resolve)
//      never matches, so an unresolvable row cannot admit every caller.
#include "comm/line/rplchk.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "comm/line/rpl.h"
#include "core/base/eventlog.h"
#include "core/base/hexdump.h"
#include "core/base/lpdiag.h"
#include "core/base/lpenv.h"
#include "core/base/logfile.h"
#include "core/base/lpsecret.h"
#include "core/base/msgcat.h"
#include "core/base/prmget.h"
#include "core/base/rpdprm.h"
#include "core/base/rpxdt.h"
#include "core/db/exec.h"
#include "core/db/rpdsql.h"
#include "core/tables/btav.h"
#include "core/tables/identity.h"
#include "core/tables/ri.h"
#include "core/tables/rpodat.h"
#include "core/tables/station.h"
#include "platform/named/named.h"

namespace {

constexpr const char* kWord = "rplchk";
constexpr int32_t kNoPermission = -9999999;  // start of the largest PSESSIONS
constexpr int kResolveTries = 9;
constexpr int kDumpLinesPerOpen = 5;
// The label under which the socket utilities dump what they received.
constexpr const char* kReceived = "recv";
// The stream transmission header of a TCP buffer: 4 bytes, the first the
// version 0x10, the other three the length of the buffer, header included.
constexpr size_t kStreamHeader = 4;
constexpr unsigned char kStreamVersion = 0x10;

#define CHKTRACE(topics, level, ...) LPDIAG(kWord, topics, level, __VA_ARGS__)

// What the process reads once.
struct Once {
  bool sidtrace_read = false;
  std::string sidtrace;
  bool linelog_init = false;
  std::string linelog_name;
  std::string pid_text;
  bool tlinelog_init = false;
  std::string tlinelog_name;
  bool dump_init = false;
  int16_t dump_level = 0;
  std::string dump_name;
  zyn::line::StreamMask received;  // the stream of the records labelled "recv"
  bool params_loaded = false;
};
Once g;

volatile sig_atomic_t g_abort = 0;
volatile sig_atomic_t g_interrupt_pending = 0;
bool g_stop_requested = false;  // a line step ended at the transmitter's stop or end request
int16_t g_closing_send = 0;
rpl_esid_reason_fn g_esid_action = nullptr;
bool g_atexit_registered = false;
// The watched owner of a listener: 0 none, -1 gone, else its pid.
pid_t g_listen_owner = 0;

std::vector<std::unique_ptr<zyn::named::NamedEvent>> g_events;

// A text parameter: 0 with *out set, else the parameter service's code.
int text_param(const char* name, std::string* out) {
  char value[LPENV_VALUE_SIZE] = "";
  const int rc = rpdprm("get", name, value);
  if (rc == 0) out->assign(value, strnlen(value, sizeof value - 1));
  return rc;
}

// A 16-bit number parameter through the core's integer reader.
int short_param(const char* name, int16_t* out) {
  int32_t v = 0;
  const int rc = zyn::base::param_int32(name, &v);
  if (rc == 0) *out = static_cast<int16_t>(v);
  return rc;
}

std::string context_sid() {
  KONTEXT k{};
  if (rpxkontext_get(&k) != 0) return {};
  return std::string(k.KONTEXTSID, strnlen(k.KONTEXTSID, sizeof k.KONTEXTSID));
}

std::string dsn_odt_log() {
  char name[LPENV_VALUE_SIZE] = "";
  if (lpenv(LPENV_GETENV, "DSN_ODT_LOG", name) != 0) return {};
  return name;
}

// An address as the check compares it: a dotted text gives its value, any
// other text 0.
uint32_t dotted(const char* text) {
  int a = 0, b = 0, c = 0, d = 0;
  char rest = 0;
  if (text == nullptr || std::sscanf(text, "%d.%d.%d.%d%c", &a, &b, &c, &d, &rest) != 4) return 0;
  for (int part : {a, b, c, d})
    if (part < 0 || part > 255) return 0;
  return (static_cast<uint32_t>(a) << 24) | (static_cast<uint32_t>(b) << 16) | (static_cast<uint32_t>(c) << 8) |
         static_cast<uint32_t>(d);
}

// A host name's first IPv4 address, at most kResolveTries look-ups while the
// resolver says "try again"; 0 when it cannot be resolved.
uint32_t resolved(const char* host) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  for (int i = 0; i < kResolveTries; ++i) {
    addrinfo* res = nullptr;
    const int rc = ::getaddrinfo(host, nullptr, &hints, &res);
    if (rc == 0) {
      uint32_t v = 0;
      if (res != nullptr && res->ai_addr != nullptr)
        v = ntohl(reinterpret_cast<const sockaddr_in*>(res->ai_addr)->sin_addr.s_addr);
      ::freeaddrinfo(res);
      return v;
    }
    if (rc != EAI_AGAIN) break;
  }
  return 0;
}

// The address an INADDR of a TC row stands for.
uint32_t inaddr_value(const std::string& inaddr) {
  std::string v = inaddr;
  if (!v.empty() && v[0] == '$') {
    const char* env = std::getenv(v.c_str() + 1);
    if (env != nullptr) v = env;
  }
  if (!v.empty() && std::isdigit(static_cast<unsigned char>(v[0])) != 0) return dotted(v.c_str());
  return resolved(v.c_str());
}

std::string trimmed(const char* text) {
  std::string s = text;
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

bool tcp_number_matches(const char* sid, const char* calling) {
  const uint32_t caller = dotted(calling);
  char inaddr[64] = "";
  int rc = zyn::sql::exec({"DECLARE tcchecknum CURSOR FOR SELECT inaddr FROM tc", " WHERE sid = ? "},
                          zyn::sql::in(sid), zyn::sql::out(inaddr));
  bool match = false;
  while (rc == 0 && !match) {
    const std::string addr = trimmed(inaddr);
    CHKTRACE("l", 3, "check >%s< >%s<", addr.c_str(), calling);
    match = caller != 0 && inaddr_value(addr) == caller;  // 0 is no address: it never matches
    if (!match) rc = zyn::sql::exec({"FETCH tcchecknum"}, zyn::sql::out(inaddr));
  }
  (void)zyn::sql::exec({"CLOSE tcchecknum"});  // the cursor is done with either way
  return match;
}

// Link kinds of the X.25 family as the check tells them apart.
int g_x25_link_kind = 0;
constexpr int kLinkOther = 1;  // a LINK of no known name: the X.25 address
constexpr int kLinkRcapi = 4;  // ISDN through a remote CAPI: the ISDN number

bool x25_number_matches(const char* sid, const char* calling, int kind) {
  char link[11] = "", xaddress[41] = "", isdnno[41] = "";
  int rc = zyn::sql::exec({"DECLARE getx25checknum CURSOR FOR SELECT link , xaddress , isdnno FROM xp WHERE sid ==? "},
                          zyn::sql::in(sid), zyn::sql::out(link, xaddress, isdnno));
  bool match = false;
  while (rc == 0 && !match) {
    const std::string l = trimmed(link), x = trimmed(xaddress), n = trimmed(isdnno);
    CHKTRACE("l", 3, "check >%s< >%s< >%s<", l.c_str(), x.c_str(), calling);
    if (kind == kLinkOther)
      match = x == calling;
    else
      match = l.rfind("RCAPI", 0) == 0 && n == calling;
    if (!match) rc = zyn::sql::exec({"FETCH getx25checknum "}, zyn::sql::out(link, xaddress, isdnno));
  }
  (void)zyn::sql::exec({"CLOSE getx25checknum"});  // the cursor is done with either way
  return match;
}

// Permitted parallel sessions of the station for the process's protocol.
int32_t permitted_sessions(const char* sid) {
  NKelem head{};
  int32_t permitted = kNoPermission;
  const char letter = rplGetProtocol();
  if (getNKelemListBySid(sid, &head) == 0) {
    if (letter == 0) {
      permitted = head.PSESSIONS;
    } else {
      for (const NKelem* nk = &head; nk != nullptr; nk = nk->next)
        if (nk->PROTOCOL[0] == letter && nk->PROTOCOL[1] == '\0' && nk->PSESSIONS > permitted)
          permitted = nk->PSESSIONS;
    }
  }
  (void)freeNKlist(&head);  // always 0
  if (!g.params_loaded) {
    g.params_loaded = true;
    const int rc = rpdprm_load();
    if (rc != 0) CHKTRACE("l", 1, "rplcheckcount: parameters not loaded, rc %d", rc);
  }
  if (permitted < 0) permitted = rpdprm_values.MAXSENDERS;
  return permitted;
}

// Appends "L<pid; time>: text" and end to a shared log under its lock;
// false when it cannot be opened.
bool append_line(const std::string& path, const std::string& text, const char* end) {
  if (path.empty()) return false;
  LPLOG* log = lplgop(path.c_str(), LPLOG_APPEND);
  if (log == nullptr) return false;
  const std::string now = zyn::line::line_log_time();
  (void)lplog_printf(log, "L<%s; %s>: %s%s", g.pid_text.c_str(), now.c_str(), text.c_str(),
                     end);  // a short write shows in the log itself
  (void)lplgcl(log);        // nothing to do about a failed close
  return true;
}

void line_log_init() {
  if (g.linelog_init) return;
  g.linelog_init = true;
  g.pid_text = zynid_pid_text();
  g.linelog_name = dsn_odt_log();
}

void dump_line_to_log(const char* text) { rplLineLog(text); }

int event_handle_ok(int handle) {
  return handle > 0 && static_cast<size_t>(handle) <= g_events.size() &&
         g_events[static_cast<size_t>(handle) - 1] != nullptr;
}

struct X25Text {
  const char* key;
  const char* text;
};

constexpr X25Text kDiagTexts[] = {
    {"01", "Packet send count not valid"},
    {"02", "Packet receive count not valid"},
    {"11", "Packet type not valid for state r1"},
    {"12", "Packet type not valid for state r2"},
    {"13", "Packet type not valid for state r3"},
    {"14", "Packet type not valid for state p1"},
    {"15", "Packet type not valid for state p2"},
    {"16", "Packet type not valid for state p3"},
    {"17", "Packet type not valid for state p4"},
    {"18", "Packet type not valid for state p5"},
    {"19", "Packet type not valid for state p6"},
    {"1A", "Packet type not valid for state p7"},
    {"1B", "Packet type not valid for state d1"},
    {"1C", "Packet type not valid for state d2"},
    {"1D", "Packet type not valid for state d3"},
    {"20", "Packet not allowed"},
    {"21", "unidentifiable packet"},
    {"22", "Call on one-way logical channel"},
    {"23", "Packet type on a PVC not valid"},
    {"24", "Packet on unassigned logical channel"},
    {"25", "Reject not subscribed to"},
    {"26", "Packet too short"},
    {"27", "Packet too long"},
    {"28", "General format-id not valid"},
    {"29", "Restart or registr. packet on nonzero log. channel"},
    {"2A", "Packet type not comp. with facil"},
    {"2B", "Interrupt confirm not authorized"},
    {"2C", "Interrupt not authorized"},
    {"2D", "Reject not authorized"},
    {"30", "Timer ended"},
    {"31", "Timer ended for incoming call"},
    {"32", "Timer ended for CLEAR_INDICATION"},
    {"33", "Timer ended for RESET_INDICATION"},
    {"34", "Timer ended for RESTART_INDICATION"},
    {"35", "Timer ended for call deflection"},
    {"40", "Call setup, clearing or registration problem"},
    {"41", "Facility or registr. code not allowed"},
    {"42", "Facility or registr. parameter not allowed"},
    {"43", "Called address not valid"},
    {"44", "Calling address not valid"},
    {"45", "Facil or Registr. length not valid"},
    {"46", "Incoming call barred"},
    {"47", "no logical channnels available"},
    {"48", "Call Collision"},
    {"49", "Duplicate facility requested"},
    {"4A", "Nonzero address length"},
    {"4B", "Nonzero facility length"},
    {"4C", "Facility not provided when expected"},
    {"4D", "CCITT-specifd facility not valid"},
    {"4E", "Max Numb of call redirs or deflects exceeded"},
    {"51", "Improper cause code from DTE"},
    {"52", "Octet not aligned"},
    {"53", "Q-bit-setting not consistent"},
    {"54", "NUI problem"},
    {"71", "Remote network problem"},
    {"72", "International protocol problem"},
    {"73", "International link out of order"},
    {"74", "International link busy"},
    {"75", "Transit network facility problem"},
    {"76", "Remote network facility problem"},
    {"77", "International routing problem"},
    {"78", "Temporary routing problem"},
    {"79", "Unknown network called DNIC"},
    {"7A", "Maintenance action"},
    {"B1", "Remote X.25-task of zyn MVS probably not active"},
};

struct CauseText {
  int16_t cause;
  const char* text;
};

constexpr CauseText kCauseTexts[] = {
    {0, "Clear from DTE (partner)"}, {1, "Number busy"},
    {3, "Invalid facility request"}, {5, "Network congestion"},
    {9, "Out of order"},             {11, "Access barred"},
    {13, "Not obtainable"},          {17, "Remote procedure error"},
    {19, "Local procedure error"},   {21, "RPOA out of order"},
    {25, "No reverse charging"},     {33, "Incompatible destination"},
    {41, "No fast select acceptance"}, {57, "Ship absent"},
    {128, "Clear from DTE (partner)"},
};

}  // namespace

namespace zyn::line {

std::string masked_copy(const void* data, size_t length) {
  std::string copy(static_cast<const char*>(data), length);
  auto* bytes = reinterpret_cast<unsigned char*>(copy.data());
  lpsecret_mask_command(bytes, static_cast<long>(length));
  // Behind a stream transmission header (version 1: first byte 0x10).
  if (length > kStreamHeader && bytes[0] == kStreamVersion)
    lpsecret_mask_command(bytes + kStreamHeader, static_cast<long>(length - kStreamHeader));
  return copy;
}

void StreamMask::mask(unsigned char* bytes, size_t length) {
  size_t i = 0;
  while (i < length) {
    if (header_have_ < kStreamHeader) {
      header_[header_have_++] = bytes[i++];
      if (header_have_ == kStreamHeader) {
        const size_t announced = (static_cast<size_t>(header_[1]) << 16) | (static_cast<size_t>(header_[2]) << 8) |
                                 header_[3];
        offset_ = 0;
        left_ = announced > kStreamHeader ? announced - kStreamHeader : 0;
        if (left_ == 0) header_have_ = 0;  // an empty command: the next byte heads the next buffer
      }
      continue;
    }
    // Bytes of the command, as far as this piece holds them.
    const size_t n = length - i < left_ ? length - i : left_;
    if (offset_ == 0) letter_ = bytes[i];
    lpsecret_mask_piece(letter_, static_cast<long>(offset_), bytes + i, static_cast<long>(n));
    offset_ += n;
    left_ -= n;
    i += n;
    if (left_ == 0) header_have_ = 0;
  }
}

std::string line_log_time() {
  char now[32] = "";
  if (rpxdt(DT_NOW, now) != 0 || std::strlen(now) < 6) return "\?\?/\?\? \?\?:\?\?:\?\?";
  return now + 5;
}

std::string dump_line(const unsigned char* bytes, size_t n) {
  std::string line(kDumpLineWidth, ' ');
  for (size_t i = 0; i < n && i < kDumpBytesPerLine; ++i) {
    static const char kHex[] = "0123456789abcdef";
    line[3 * i] = kHex[bytes[i] >> 4];
    line[3 * i + 1] = kHex[bytes[i] & 0x0f];
    line[kDumpCharColumn + i] = std::isgraph(bytes[i]) != 0 ? static_cast<char>(bytes[i]) : '.';
  }
  return line;
}

}  // namespace zyn::line

extern "C" {

void rplSetX25LinkKind(int kind) { g_x25_link_kind = kind; }

int16_t rplCheckCallingNumber(const char* sid, const char* calling) {
  std::string check;
  if (text_param("CALLINGNUMCHECK", &check) != 0 || check.empty() || check[0] == 'N' || check[0] == 'n' ||
      check[0] == '0')
    return 1;
  const char* caller = calling != nullptr ? calling : "";
  if (sid == nullptr) sid = "";
  const char letter = rplGetProtocol();
  const std::string proto(1, letter);
  bool match = false;
  if (letter == 'T') {
    match = tcp_number_matches(sid, caller);
  } else if (letter == 'X' && (g_x25_link_kind == kLinkOther || g_x25_link_kind == kLinkRcapi)) {
    match = x25_number_matches(sid, caller, g_x25_link_kind);
  } else if (letter == 'X') {
    CHKTRACE("l", 1, "To be done !!! Numcheck for X driver %d", g_x25_link_kind);
    return 1;
  } else {
    CHKTRACE("l", 1, "To be done !!! Numcheck for Prot %s", letter != 0 ? proto.c_str() : "");
    return 1;
  }
  if (match) return 1;
  char detail[160];
  std::snprintf(detail, sizeof detail, "%s , %s", proto.c_str(), caller);
  (void)rpxlog("ODETT", "INVALID_NUMBER", 2, sid, detail, 0);  // the refusal stands either way
  return 0;
}

int16_t rplcheckcount(const char* sid) {
  if (sid == nullptr) return 0;
  const int32_t permitted = permitted_sessions(sid);
  const int count = getAVCountBySid(sid);
  const std::string proto(1, rplGetProtocol());
  CHKTRACE("l", 7, "rplcheckcount >%d< >%d<", permitted, rpdprm_values.MAXSENDERS);
  CHKTRACE("l", 7, "rplcheckcount >%s< >%s< %d %d ", sid, proto.c_str(), count, permitted);
  return count >= 0 && count <= permitted ? 1 : 0;
}

int32_t rplPermittedSessions(const char* sid) { return sid != nullptr ? permitted_sessions(sid) : 0; }

int rplgetpsession(const char* sid, int32_t* permitted, int32_t* count) {
  if (sid == nullptr || permitted == nullptr || count == nullptr) return 99;
  *permitted = permitted_sessions(sid);
  *count = getAVCountBySid(sid);
  const std::string proto(1, rplGetProtocol());
  CHKTRACE("l", 7, "rplgetpsession >%s< >%s< %d %d ", sid, proto.c_str(), *count, *permitted);
  return 0;
}

void rplCheckSidTrace(const char* sid, int16_t* level) {
  if (!g.sidtrace_read) {
    g.sidtrace_read = true;
    if (text_param("SIDTRACE", &g.sidtrace) != 0) g.sidtrace.clear();
    while (!g.sidtrace.empty() && g.sidtrace.back() == ' ') g.sidtrace.pop_back();
  }
  if (level == nullptr || g.sidtrace.empty()) return;
  if (sid == nullptr || g.sidtrace != sid) *level = 0;
}

void rplLineLog(const char* text) {
  const bool first = !g.linelog_init;
  line_log_init();
  if (first && g.linelog_name.empty()) return;
  const std::string t = zyn::base::log_escaped_line(text != nullptr ? text : "");
  const char* end = !t.empty() && t.back() == '\n' ? "" : "\n";
  if (!append_line(g.linelog_name, t, end))
    (void)rpxlog("LINE", "LTERROR", 1, g.pid_text.c_str(), 0);  // nothing more to do for a log line
}

void rpltLineLog(const char* text) {
  if (!g.tlinelog_init) {
    g.tlinelog_init = true;
    g.tlinelog_name = dsn_odt_log();
    g.pid_text = zynid_pid_text();
  }
  const std::string t = zyn::base::log_escaped_line(text != nullptr ? text : "");
  CHKTRACE("l", 7, "%s", t.c_str());
  (void)append_line(g.tlinelog_name, t, "\n");  // a log that cannot be opened is skipped
}

void rplLineLogDump(const void* data, long length) {
  if (data == nullptr || length <= 0) return;
  const std::string copy = zyn::line::masked_copy(data, static_cast<size_t>(length));
  char* prep = nullptr;
  lpdump_hexprep(&prep, copy.data(), length);
  if (prep == nullptr) return;
  lpdump_hexwrite(LPDUMP_LINES, prep, length, 70, nullptr, dump_line_to_log);
  std::free(prep);
}

void rpltDump(const char* label, long length, const void* data) {
  if (!g.dump_init) {
    g.dump_init = true;
    g.pid_text = zynid_pid_text();
    if (short_param("LITRACELVL", &g.dump_level) != 0) {
      std::printf("error rpdprm\n");
      g.dump_level = 3;
    }
    rplCheckSidTrace(context_sid().c_str(), &g.dump_level);
    if (g.dump_level != 0) {
      g.dump_name = dsn_odt_log();
      if (g.dump_name.size() >= 3) g.dump_name.replace(g.dump_name.size() - 3, 3, "tcp");
      else g.dump_name.clear();
    }
  }
  if (g.dump_level < 6 || g.dump_name.empty()) return;
  // The bytes as the dump shows them: the received stream masked by the
  // place of each byte in its command, however the pieces fell.
  std::string copy;
  if (g.dump_level == 7 && length > 0 && data != nullptr) {
    if (label != nullptr && std::strcmp(label, kReceived) == 0) {
      copy.assign(static_cast<const char*>(data), static_cast<size_t>(length));
      g.received.mask(reinterpret_cast<unsigned char*>(copy.data()), copy.size());
    } else {
      copy = zyn::line::masked_copy(data, static_cast<size_t>(length));
    }
  }
  LPLOG* log = lplgop(g.dump_name.c_str(), LPLOG_APPEND);
  if (log == nullptr) return;
  (void)lplog_printf(log, "R%3d : %-10s %05ld bytes\n", static_cast<int>(::getpid()), label != nullptr ? label : "",
                     length);  // a short write shows in the dump itself
  if (!copy.empty()) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(copy.data());
    int lines = 0;
    for (size_t off = 0; off < copy.size(); off += zyn::line::kDumpBytesPerLine) {
      const std::string line = zyn::line::dump_line(bytes + off, copy.size() - off);
      (void)lplog_printf(log, "%s\n", line.c_str());
      if (++lines % kDumpLinesPerOpen == 0 && off + zyn::line::kDumpBytesPerLine < copy.size()) {
        (void)lplgcl(log);
        log = lplgop(g.dump_name.c_str(), LPLOG_APPEND);
        if (log == nullptr) return;
      }
    }
  }
  (void)lplgcl(log);  // nothing to do about a failed close
}

int rplOpenStopEvent(void) {
  int16_t level = 0;
  if (short_param("LITRACELVL", &level) != 0) return 0;
  char db[LPENV_VALUE_SIZE] = "";
  if (lpenv(LPENV_GETENV, "DB", db) != 0) return 0;
  std::string dir = db;
  for (char& c : dir) {
    if (c == ':') c = 'q';
    if (c == '\\') c = '/';
  }
  const std::string name = "stopevent/" + dir + "/zynxmt";
  if (name.size() > 254) {
    if (level > 0) rplLineLog("rplutl: stopevent name overflow");
    return 0;
  }
  auto ev = std::make_unique<zyn::named::NamedEvent>();
  zyn::named::NamedError err;
  bool created = false;
  int rc = zyn::named::kNamedAbsent;
  if (zyn::named::named_object_exists(db, name)) rc = ev->open_or_create(db, name, &created, &err);
  if (rc == zyn::named::kNamedOk && created) {
    ev->close();  // the holder went away between the test and the open
    rc = zyn::named::kNamedAbsent;
  }
  if (rc != zyn::named::kNamedOk) {
    if (level > 0) {
      char text[96];
      std::snprintf(text, sizeof text, "rplutl: OpenEvent hstopevent failed rc = %d",
                    rc == zyn::named::kNamedAbsent ? 2 : err.sys);  // 2: the object does not exist
      rplLineLog(text);
    }
    return 0;
  }
  g_events.push_back(std::move(ev));
  return static_cast<int>(g_events.size());
}

int rplStopEventIsSet(int handle) {
  if (event_handle_ok(handle) == 0) return -1;
  bool set = false;
  if (g_events[static_cast<size_t>(handle) - 1]->poll(&set) != zyn::named::kNamedOk) return -1;
  return set ? 1 : 0;
}

void rplCloseStopEvent(int handle) {
  if (event_handle_ok(handle) != 0) g_events[static_cast<size_t>(handle) - 1].reset();
}

void rplInterruptHandler(int sig) {
  (void)sig;
  g_abort = 1;
  g_interrupt_pending = 1;
}

int rplInstallInterruptHandler(void) {
  struct sigaction sa {};
  sa.sa_handler = rplInterruptHandler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a blocked wait returns with EINTR
  int rc = 0;
  for (int sig : {SIGINT, SIGABRT, SIGTERM})
    if (sigaction(sig, &sa, nullptr) != 0) rc = -1;
  return rc;
}

int16_t rplAborted(void) { return g_abort != 0 ? 1 : 0; }
void rplSetAbortFlag(int16_t value) { g_abort = value != 0 ? 1 : 0; }

void rplNoteStopRequest(void) { g_stop_requested = true; }
int16_t rplStopRequested(void) { return g_stop_requested ? 1 : 0; }
int16_t rplOrderlyStop(void) { return g_abort != 0 || g_stop_requested ? 1 : 0; }

int rplTakeInterrupt(void) {
  if (g_interrupt_pending == 0) return 0;
  g_interrupt_pending = 0;
  if (g_esid_action != nullptr) g_esid_action(5);  // emergency close down
  RPODATREC unused{};
  (void)rpodat(RPODAT_FLUSH, "", &unused, 0, 0);  // always 0
  return 1;
}

void rplSetEsidReasonAction(rpl_esid_reason_fn fn) { g_esid_action = fn; }

void rplSetClosingSend(int16_t on) { g_closing_send = on != 0 ? 1 : 0; }
int16_t rplClosingSend(void) { return g_closing_send; }

void rplWatchListenOwner(void) {
  const pid_t parent = ::getppid();
  RIelem head{};
  bool any = false, named = false;
  if (getRIelemList(&head) == 0) {
    for (const RIelem* r = &head; r != nullptr; r = r->next) {
      if (std::strcmp(r->PTYPE, "X") != 0 || std::strcmp(r->MNAME, zynid_nodename()) != 0) continue;
      any = true;
      named = named || r->PID == static_cast<int32_t>(parent);
    }
    (void)freeRIlist(&head);  // always 0
  }
  g_listen_owner = any && !named ? -1 : parent;
  CHKTRACE("l", 3, "rplWatchListenOwner: owner %ld (parent %ld)", static_cast<long>(g_listen_owner),
           static_cast<long>(parent));
}

int rplListenOwnerGone(void) {
  if (g_listen_owner == 0) return 0;
  return g_listen_owner < 0 || ::getppid() != g_listen_owner ? 1 : 0;
}

int rplDeleteOwnRows(void) {
  const int32_t zynid = zynid_get();
  if (zynid == -1) return 0;
  int first = 0;
  const int av = delAVelem(zynid);
  if (av != 0 && av != DBI_W_END_FETCH) first = av;
  const int ri = delRIelem(zynid);
  if (ri != 0 && ri != DBI_W_END_FETCH && first == 0) first = ri;
  if (first != 0) {
    CHKTRACE("l", 1, "rplDeleteOwnRows: rows of %d not deleted, rc %d", zynid, first);
    return first;
  }
  zynid_reset();
  return 0;
}

int rplDeleteOwnRowsAtExit(void) {
  if (g_atexit_registered) return 0;
  if (std::atexit([] { (void)rplDeleteOwnRows(); }) != 0) return -1;  // the exit table is full
  g_atexit_registered = true;
  return 0;
}

void rplX25CauseText(int16_t cause, char* text) {
  if (text == nullptr) return;
  const char* meaning = "Undefined";
  for (const CauseText& c : kCauseTexts)
    if (c.cause == cause) meaning = c.text;
  std::snprintf(text, RPL_X25_TEXT_SIZE, "X25 clear code <%d>: %s", cause, meaning);
}

void rplX25DiagText(const char* key, char* text) {
  if (text == nullptr) return;
  text[0] = '\0';
  if (key == nullptr || key[0] == '\0' || key[1] == '\0') return;
  for (const X25Text& d : kDiagTexts)
    if (d.key[0] == key[0] && d.key[1] == key[1]) {
      std::snprintf(text, RPL_X25_TEXT_SIZE, "%s", d.text);
      return;
    }
}

}  // extern "C"
