// The send-status document of one send entry and the TCP port probes of
// libzyncal22.so.
//
// zynGetStatusXML reads the entry into the process's kept record with
// zynGetSendEntry and formats the whole document in memory; the file is
// opened only after the arguments passed their checks and written once, so
// that an incomplete ended entry read again leaves no partial document.  An
// ended entry is complete when its creation and end times, send attempts
// and bytes are set; after the fifth incomplete read the record is written
// as read.  The wait between reads is replaceable for tests.
//
// checkPort binds a TCP socket to the port on INADDR_ANY and closes it; the
// refusal is the negated Winsock number of the failing call.
#include "cal/zyncal22/zyncal22.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/cmd/zyncal.h"
#include "platform/socket/sockutil.h"
#include "util/kox_dattim.h"
#include "util/kox_fileio.h"

namespace {

constexpr int kReads = 5;
constexpr const char *kDtd = "dt_zyn.dtd";

ZynCalSendEntry g_entry;  // the entry last read
std::function<void()> g_wait;

void wait_a_second() {
  if (g_wait) {
    g_wait();
    return;
  }
  (void)kox_sleep(1);  // a shortened wait only reads sooner
}

bool ended_incomplete(const ZynCalSendEntry &e) {
  return e.status_se[0] == 'e' &&
         (e.dt_created[0] == 0 || e.dt_endsend[0] == 0 || e.cnt_sendatt == 0 || e.cnt_byte == 0);
}

std::string format(const char *fmt, auto... args) {
  char line[600];
  const int n = std::snprintf(line, sizeof line, fmt, args...);
  return n < 0 ? std::string() : std::string(line, static_cast<size_t>(n) < sizeof line ? n : sizeof line - 1);
}

// A text field of the record, terminated within its width.
std::string field(const char *p, size_t width) { return std::string(p, strnlen(p, width)); }

std::string state_element(int cn, int rc, const ZynCalSendEntry &e) {
  std::string s;
  if (rc == 0) {
    const char letter = e.status_se[0];
    const char *state = letter == 'p' ? "PENDING" : letter == 'q' ? "QUEUED" : letter == 'e' ? "ENDED" : "UNDEFINED";
    const bool known = letter == 'p' || letter == 'q' || letter == 'e';
    s += format("<STATE_RES CN=\"%d\" STATE=\"%s\">\n", e.cn_se, state);
    s += format("    <SENDATT>%ld</SENDATT>\n", static_cast<long>(e.cnt_sendatt));
    s += format("    <BYTES>%lld</BYTES>\n", static_cast<long long>(e.cnt_byte));
    const std::string created = known ? field(e.dt_created, sizeof e.dt_created) : std::string();
    s += format("    <DTCREATE>%s</DTCREATE>\n", created.c_str());
    const char *tag = letter == 'e' ? "DTEND" : "DTSCHED";
    const std::string date = letter == 'e'   ? field(e.dt_endsend, sizeof e.dt_endsend)
                             : known ? field(e.dt_schedule, sizeof e.dt_schedule)
                                     : std::string();
    s += format("    <%s>%s</%s>\n", tag, date.c_str(), tag);
  } else {
    s += format("<STATE_RES CN=\"%d\" STATE=\"UNDEFINED\">\n", cn);
    if (rc == ZYNCAL_END_FETCH) {
      s += format("    <ERRID>%ld</ERRID>\n", -1L);
      s += format("    <ERRMSG>There is no send entry with requested command number [%ld].</ERRMSG>\n",
                  static_cast<long>(cn));
    } else {
      s += format("    <ERRID>%ld</ERRID>\n", static_cast<long>(rc));
      s += "    <ERRMSG>Error occured.</ERRMSG>\n";
    }
  }
  s += "</STATE_RES>\n";
  return s;
}

}  // namespace

namespace zyn::cal22 {
void set_status_wait(std::function<void()> wait) { g_wait = std::move(wait); }
}  // namespace zyn::cal22

extern "C" {

int zynGetStatusXML(const char *file, int cn, int flags) {
  if (file == nullptr || file[0] == 0 || cn < 1) return ZYNCAL_PARAMETER_CHECK;
  int rc = 0;
  for (int read = 1;; ++read) {
    std::memset(&g_entry, 0, sizeof g_entry);
    rc = zynGetSendEntry(cn, &g_entry);
    if (rc != 0 || !ended_incomplete(g_entry) || read == kReads) break;
    wait_a_second();
  }
  if (rc != 0 && rc != ZYNCAL_END_FETCH) std::fprintf(stderr, "E: error in zynGetSendEntry rc= %d\n", rc);
  std::string doc;
  if ((flags & ZYNCAL_XML_NO_PROLOG) == 0) {
    doc += "<?XML VERSION=\"1.0\"?>\n";
    doc += format("<!DOCTYPE ZYNSE_RES SYSTEM \"%s\">\n", kDtd);
  }
  doc += state_element(cn, rc, g_entry);
  FILE *f = kox_fopen(file, (flags & ZYNCAL_XML_TRUNCATE) != 0 ? "w" : "a");
  if (f == nullptr) return ZYNCAL_OPEN_FAILED;
  const bool written = std::fwrite(doc.data(), 1, doc.size(), f) == doc.size();
  if (std::fclose(f) != 0 || !written) return ZYNCAL_OPEN_FAILED;
  return rc;
}

int zynIsStatusEnded(void) { return g_entry.status_se[0] == 'e' ? 1 : 0; }

int checkPort(int port) {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  if (s < 0) return -sock_last_error();
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  a.sin_port = htons(static_cast<uint16_t>(port));
  const int bound = ::bind(s, reinterpret_cast<const sockaddr *>(&a), sizeof a);
  const int err = bound == 0 ? 0 : sock_last_error();
  (void)::close(s);  // a probe socket: nothing was sent
  return bound == 0 ? port : -err;
}

int getAvailablePort(int start) {
  for (int port = start < 0 ? 0 : start; port <= 65535; ++port)
    if (checkPort(port) == port) return port;
  return -1;
}

int zynGetComponents(void) { return 0; }

}  // extern "C"
