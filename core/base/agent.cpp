// Agent notifications: small XML documents (LogMessage, Heartbeat, Start,
// Stop) sent as one UDP datagram each to AGENT_SERVER:AGENT_PORT, for an
// external monitoring agent.
//
// Every document has a fixed frame (exactly as the agent expects it, no line
// breaks) with the time in seconds since 1970 and the local ODETTE id (the
// ODETTE id of the station named by the system parameter LID).  Values are
// XML-escaped before they are inserted (& < > " ' as entities; control
// characters that XML cannot carry become '?'), and a log text is shortened
// to fit the document into its 2048-byte buffer: it is cut between whole
// characters (never inside an entity or a UTF-8 sequence) and ends in "...".
//
// Invariants:
//   1. A document is at most RPXAGENT_DOC_SIZE - 1 bytes and well-formed
//      whatever the log text holds.
//   2. Every send creates and closes its own socket; failures are reported
//      on standard error only and never stop logging.
//
// Uses: the environment service (AGENT_SERVER, AGENT_PORT), the parameter
// service (AGENT_LOGLEVEL, AGENT_HEARTBEAT, LID), the partner parameters
// through the hook rpxagent_set_oid_source, util/kox_dattim (time).
#include "core/base/agent.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/base/hooks.h"
#include "core/base/dbcodes.h"
#include "core/base/lpenv.h"
#include "core/base/rpdprm.h"
#include "util/kox_dattim.h"

namespace {

constexpr const char *kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><message><notification> <type>";

struct Agent {
  bool endpoint_read = false;
  char host[RPXAGENT_VALUE_SIZE] = "";
  char port[RPXAGENT_VALUE_SIZE] = RPXAGENT_DEFAULT_PORT;
  bool params_loaded = false;
  long long last_heartbeat = 0;
};

Agent g;

int no_oid(const char *, char *oid, size_t size) {
  if (oid != nullptr && size > 0) oid[0] = '\0';
  return ZYN_NOT_STARTED;
}
rpxagent_oid_fn g_oid = no_oid;

void read_endpoint() {
  if (g.endpoint_read) return;
  g.endpoint_read = true;
  char v[LPENV_VALUE_SIZE] = "";
  if (lpenv(LPENV_GETENV, "AGENT_SERVER", v) == 0) std::snprintf(g.host, sizeof g.host, "%s", v);
  v[0] = '\0';
  if (lpenv(LPENV_GETENV, "AGENT_PORT", v) == 0 && v[0] != '\0') std::snprintf(g.port, sizeof g.port, "%s", v);
}

// The parameter cache, loaded once it can be (not before the database is
// open).
void load_params() {
  if (g.params_loaded) return;
  const int rc = rpdprm_load();
  g.params_loaded = rc == 0 || rc == RPDSQL_NO_ROW;
}

// One character (a whole UTF-8 sequence) of s from i on, escaped; i moves
// past it.
std::string escaped_char(const std::string &s, size_t &i) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  ++i;
  switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    case '\'': return "&apos;";
    default: break;
  }
  if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return "?";
  if (c == 0x7F) return "?";
  std::string out(1, static_cast<char>(c));
  if (c >= 0xC0)
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) out += s[i++];
  return out;
}

// s escaped; when that is longer than room, the longest escaped start that
// leaves room for "..." and then "...".
std::string escape(const std::string &s, size_t room) {
  std::string out;
  size_t i = 0;
  while (i < s.size()) out += escaped_char(s, i);
  if (out.size() <= room) return out;
  out.clear();
  i = 0;
  while (i < s.size()) {
    const std::string piece = escaped_char(s, i);
    if (out.size() + piece.size() + 3 > room) break;
    out += piece;
  }
  return out + "...";
}

// The ODETTE id of the local station (LID), escaped; empty when unknown.
std::string local_oid() {
  char oid[26] = "";  // an ODETTE id of at most 25 characters
  if (g_oid(rpdprm_values.LID, oid, sizeof oid) != 0) oid[0] = '\0';
  oid[sizeof oid - 1] = '\0';
  return escape(oid, RPXAGENT_DOC_SIZE);
}

std::string frame(const char *type, const std::string &oid) {
  return std::string(kHead) + type + "</type><time>" + std::to_string(kox_time(nullptr)) + "</time><oid>" + oid +
         "</oid>";
}

int send_to_agent(const std::string &document) {
  return rpxagent_send(g.host, std::atoi(g.port), document.c_str());
}

// Start or Stop when AGENT_SERVER is set.
int notify(const char *type, const char *tail) {
  read_endpoint();
  if (g.host[0] == '\0') return 0;
  load_params();
  return send_to_agent(frame(type, local_oid()) + tail);
}

}  // namespace

extern "C" {

void rpxagent_set_oid_source(rpxagent_oid_fn fn) { g_oid = fn != nullptr ? fn : no_oid; }

int rpxagent_endpoint(char *host, char *port) {
  read_endpoint();
  if (host != nullptr) std::snprintf(host, RPXAGENT_VALUE_SIZE, "%s", g.host);
  if (port != nullptr) std::snprintf(port, RPXAGENT_VALUE_SIZE, "%s", g.port);
  return 0;
}

int rpxagent_log_message(const char *text, const LPMSGTEXT *msg) {
  read_endpoint();
  load_params();
  const int32_t level = rpdprm_values.AGENT_LOGLEVEL;
  if (level == 0) return 0;
  const char cls = msg != nullptr ? msg->msgclass[0] : ' ';
  if (level == 2 && cls != 'E' && cls != 'W') return 0;
  const std::string head = frame("LogMessage", local_oid()) + "<logtext>";
  const std::string tail = "</logtext></notification></message>";
  const size_t fixed = head.size() + tail.size();
  const size_t room = fixed < RPXAGENT_DOC_SIZE - 1 ? RPXAGENT_DOC_SIZE - 1 - fixed : 0;
  (void)send_to_agent(head + escape(text != nullptr ? text : "", room) + tail);
  return 0;
}

long long rpxagent_heartbeat(void) {
  read_endpoint();
  if (g.host[0] == '\0') return 0;
  load_params();
  const int32_t every = rpdprm_values.AGENT_HEARTBEAT;
  if (every == 0) return 0;
  const long long now = static_cast<uint32_t>(kox_time(nullptr));
  if (g.last_heartbeat != 0 && now - g.last_heartbeat < every) return 0;
  (void)send_to_agent(frame("Heartbeat", local_oid()) + "</notification></message>");
  g.last_heartbeat = now;
  return now;
}

int rpxagent_start(void) { return notify("Start", "</notification></message>"); }

int rpxagent_stop(void) { return notify("Stop", "<reason></reason></notification></message>"); }

int rpxagent_send(const char *host, int port, const char *document) {
  struct addrinfo hints {};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  struct addrinfo *res = nullptr;
  if (host == nullptr || getaddrinfo(host, nullptr, &hints, &res) != 0 || res == nullptr) {
    std::fprintf(stderr, "Cannot resolv hostname: %s\n", host != nullptr ? host : "");
    return RPXAGENT_ERR_RESOLVE;
  }
  struct sockaddr_in addr {};
  std::memcpy(&addr, res->ai_addr, sizeof addr);
  freeaddrinfo(res);

  const int sock = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (sock < 0) {
    std::fprintf(stderr, "Error: socket()\n");
    return RPXAGENT_ERR_SOCKET;
  }
  ssize_t sent = -1;
  if (document != nullptr && port > 0 && port <= 65535) {
    addr.sin_port = htons(static_cast<uint16_t>(port));
    sent = ::sendto(sock, document, std::strlen(document), 0, reinterpret_cast<const sockaddr *>(&addr), sizeof addr);
  }
  ::close(sock);
  if (sent > 0) return 0;
  std::fprintf(stderr, "Error while sending data\n");
  return RPXAGENT_ERR_SEND;
}

}  // extern "C"
