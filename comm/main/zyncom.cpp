// zyncom: the communication program.  It carries one OFTP session as a
// sender (/A, /S), a receiver (/P with the transmitter's listener
// arguments) or a connection check (/C); see comm/session/rpcom.h.
// "-h" and "--help" show the usage below and touch nothing.
#include <cstdio>

#include "comm/drivers/eicon/rplxeicon.h"
#include "comm/drivers/isdn/rplxcapi.h"
#include "comm/drivers/x25board/rplxnetx25.h"
#include "comm/drivers/xot/rplxxotx25.h"
#include "comm/line/rplx.h"
#include "comm/session/rpcom.h"
#include "core/corestart.h"
#include "core/db/progcheck.h"

namespace {

// The exit codes promised here depend on the end of main: a session code from 0 to 254 is the exit
// status itself, any other value ends as 255 with the number on stderr. Change both together.
constexpr const char* kUsage =
    "usage: zyncom [/E<file>] /A <station>              send the station's ready commands\n"
    "       zyncom [/E<file>] /S <station> <number>     send command <number> first, then the others\n"
    "       zyncom [/E<file>] /C <station>              check the connection to the station\n"
    "       zyncom [/E<file>] /P <letter> /N <channel> [/H <descriptor>]\n"
    "                                                   listen for one call on a channel\n"
    "       zyncom -h | --help                          show this text\n"
    "\n"
    "zyncom carries one OFTP session and ends; the transmitter zynxmt starts it\n"
    "as a sender for a partner station and as a listener on each channel of the\n"
    "local station.  Options begin with \"/\" or \"-\"; a value follows its letter\n"
    "or comes as the next argument; letters are case-insensitive except H.\n"
    "  /E<file>      the installation's environment file (default: ZYNENV)\n"
    "  /P <letter>   the line: T TCP/IP, X X.25, L LU 6.2 (a sender: only this line)\n"
    "  /N <channel>  the channel number, column N of the TC or XP row\n"
    "  /H <number>   the stop-listening descriptor the transmitter passes\n"
    "  /T            test mode: only test-mode commands are sent\n"
    "\n"
    "SIGINT and SIGTERM end the process cleanly: a running session ends as an\n"
    "interrupted one (ESID reason 05), a listener stops listening.\n"
    "\n"
    "Exit codes: 0 a session that ran to its end; 1 nothing connected or a\n"
    "failed connection check; 57 no installation (ZYNENV); 89 the user lacks\n"
    "privilege A; 99 a bad option or a failed start; other: the session's code.\n"
    "Environment: ZYNENV, the environment file (zynenv.dat) of the installation.\n";

// The XOT line driver in the dispatcher's slot of links "XOT...".
int xot_snd_attach(const RplxLink *, X25LineParms *own, X25LineParms *partner, void **ctx, int *, int *) {
  // cause and diag stay unwritten; the dispatcher gets them from xot_get_cause_diag, the last
  // entry of kXot. The context that XOT_snd_attach stores through ctx is what the later calls
  // receive.
  return XOT_snd_attach(own, partner, ctx);
}
int xot_rcv_attach(const RplxLink *, X25LineParms *own, X25LineParms *partner, long event, void **ctx) {
  return XOT_rcv_attach(own, partner, event, ctx);
}
int xot_rcv_data(void *ctx, char *buffer, int32_t *length, int *, int *) { return XOT_rcv_data(ctx, buffer, length); }
int xot_snd_data(void *ctx, const char *buffer, int32_t length, int *, int *) {
  return XOT_snd_data(ctx, buffer, length);
}
// The table's esid_sent arrives as wait_for_close: when this side sent the ESID the partner clears
// the call, so 1 asks the driver to wait for that. The charges are left as the caller set them.
int xot_detach(void *ctx, int wait_for_close, int32_t *) { return XOT_detach(ctx, wait_for_close); }
// The entries are positional and must follow the member order of RplxDriver, in which receive
// comes before send.
const RplxDriver kXot{"XOT", xot_snd_attach, xot_rcv_attach, xot_rcv_data, xot_snd_data, xot_detach,
                      xot_get_cause_diag};

// The X.25 board driver in the slot of links "NETX25...": one connection per
// process, so it keeps no context of its own.
int netx25_snd_attach(const RplxLink *, X25LineParms *own, X25LineParms *partner, void **, int *cause, int *diag) {
  // Nothing is stored through the context pointer, so the other NETX25 adapters must go on
  // ignoring their ctx argument.
  return NETX25_snd_attach(own, partner, cause, diag);
}
int netx25_rcv_attach(const RplxLink *, X25LineParms *own, X25LineParms *partner, long event, void **) {
  return NETX25_rcv_attach(own, partner, event);
}
int netx25_snd_data(void *, const char *buffer, int32_t length, int *, int *) {
  return NETX25_snd_data(buffer, length);
}
int netx25_rcv_data(void *, char *buffer, int32_t *length, int *cause, int *diag) {
  return NETX25_rcv_data(buffer, length, cause, diag);
}
int netx25_detach(void *, int esid_sent, int32_t *) { return NETX25_detach(esid_sent); }
// With a null cause_diag, the values of a cleared call reach the dispatcher through the out
// arguments that the sender's attach and the receive fill.
const RplxDriver kNetx25{"NETX25", netx25_snd_attach, netx25_rcv_attach, netx25_rcv_data, netx25_snd_data,
                         netx25_detach, nullptr};

// The Eicon card driver in the slot of links "EICON...".
int eicon_snd_attach(const RplxLink *, X25LineParms *own, X25LineParms *partner, void **, int *cause, int *diag) {
  return X25_snd_attach(own, partner, cause, diag);
}
int eicon_rcv_attach(const RplxLink *, X25LineParms *own, X25LineParms *partner, long event, void **) {
  return X25_rcv_attach(own, partner, event);
}
int eicon_snd_data(void *, const char *buffer, int32_t length, int *, int *) { return X25_snd_data(buffer, length); }
int eicon_rcv_data(void *, char *buffer, int32_t *length, int *cause, int *diag) {
  return X25_rcv_data(buffer, length, cause, diag);
}
int eicon_detach(void *, int esid_sent, int32_t *) { return X25_detach(esid_sent); }
const RplxDriver kEicon{"EICON", eicon_snd_attach, eicon_rcv_attach, eicon_rcv_data, eicon_snd_data, eicon_detach,
                        nullptr};

// The ISDN driver in the slot of links "CAPI2..." ("CAPI2A" its A variant).
int capi_snd_attach(const RplxLink *link, X25LineParms *, X25LineParms *, void **ctx, int *cause, int *diag) {
  // The parsed LINK replaces both parameter records here: "CAPI2A1" gives card 1, the number at
  // character 7, and a_variant 1.
  return CAPI20_snd_attach(link->card, link->a_variant, cause, diag, ctx);
}
int capi_rcv_attach(const RplxLink *link, X25LineParms *own, X25LineParms *, long event, void **ctx) {
  // The listener takes its timeout (seconds) and its number from the own station's row; the
  // partner's record is not consulted.
  return CAPI20_rcv_attach(link->card, link->a_variant, own->timeout, own->ISDNNO, event, ctx);
}
int capi_rcv_data(void *ctx, char *buffer, int32_t *length, int *cause, int *diag) {
  return CAPI20_rcv_data(ctx, buffer, length, cause, diag);
}
int capi_snd_data(void *ctx, const char *buffer, int32_t length, int *cause, int *diag) {
  // CAPI20_snd_data takes the length by address, so it gets a local copy; whatever it may store
  // there is dropped and the caller sees only the result.
  int32_t n = length;
  return CAPI20_snd_data(ctx, buffer, &n, cause, diag);
}
// The driver expects charges before esid_sent, the reverse of the table's order. This is the one
// adapter that passes the charges pointer on.
int capi_detach(void *ctx, int esid_sent, int32_t *charges) { return CAPI20_detach(ctx, charges, esid_sent); }
const RplxDriver kCapi{"CAPI2", capi_snd_attach, capi_rcv_attach, capi_rcv_data, capi_snd_data, capi_detach,
                       nullptr};

}  // namespace

int main(int argc, char **argv) {
  // Must stay ahead of the core start, so that the help text needs no installation and still exits
  // with 0.
  if (zyn_usage_requested(argc, argv, kUsage) != 0) return 0;
  (void)zyn_core_start();  // always 0
  (void)rplxSetDriver(RPLX_KIND_XOT, &kXot);  // a kind with a slot: always 0
  (void)rplxSetDriver(RPLX_KIND_NETX25, &kNetx25);
  (void)rplxSetDriver(RPLX_KIND_EICON, &kEicon);
  (void)rplxSetDriver(RPLX_KIND_CAPI2, &kCapi);
  // The four drivers have to be installed by now, because a connect whose link kind has an empty
  // slot is refused with 99.
  const int code = zyncom_main(argc, argv);
  // 255 is kept out of the range because it marks a code that did not fit. Without this test a
  // code of 256 would reach the parent as 0, a success, and 2000306 as 178.
  if (code >= 0 && code <= 254) return code;
  // Only 8 bits of an exit status survive: larger codes are told first.
  std::fprintf(stderr, "exit code %d\n", code);
  // Reached for 255 itself, for larger codes and for negative ones; the exact value is then found
  // only on stderr.
  return 255;
}
