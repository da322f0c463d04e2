/* Line checks and the line log: the responder's calling-number check and
   parallel-session count, the per-station trace filter, the line log and the
   TCP dump, the transmitter's stop event for line drivers, the interrupt
   flag and the removal of the process's own rows, the X.25 clearing-cause
   and diagnostic texts.  Process-wide state, one thread at a time; the log
   files are shared by all processes (each line is written under the file's
   lock). */
#ifndef ZYN_COMM_LINE_RPLCHK_H
#define ZYN_COMM_LINE_RPLCHK_H

#include <stddef.h>
#include <stdint.h>

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Size of the text buffers of rplX25CauseText and rplX25DiagText. */
#define RPL_X25_TEXT_SIZE 81

/* The link kind of the process's X.25-family call as the dispatcher chose
   it (1 a LINK of no known name: the X.25 address is checked; 4 "RCAPI":
   the ISDN number is checked; any other kind is not checked); 0 at start. */
void rplSetX25LinkKind(int kind);

/* 1 when the caller may go on, 0 when the calling address is refused.  The
   check is off (1 without reading a row) while the parameter
   CALLINGNUMCHECK is missing or begins with 'N', 'n' or '0'.  Protocol 'T':
   the calling address read as a dotted IPv4 address is compared with every
   TC row of the station (INADDR a dotted address, "$NAME" the value of that
   environment variable, else a host name, resolved); protocol 'X': the XP
   rows' XADDRESS (or ISDNNO for a LINK beginning "RCAPI").  For 'T' an
   address that reads as 0 (not dotted, not resolvable) matches nothing.  A
   refusal logs ODETT/INVALID_NUMBER.  Database failures end the row loop
   and refuse.  The protocol letter is the line layer's. */
int16_t rplCheckCallingNumber(const char *sid, const char *calling);

/* 1 when the number of AV rows of the station does not exceed the number of
   parallel sessions it permits, else 0 (also when the rows cannot be
   counted).  Permitted: the largest PSESSIONS
   of the station's NK rows for the process's protocol letter (the first
   row's without a letter); MAXSENDERS when no row has the letter.  The
   letter is the line layer's (rplGetProtocol, comm/line/rpl.h). */
int16_t rplcheckcount(const char *sid);

/* The permitted number of parallel sessions of the station, as
   rplcheckcount takes it; 0 for a null station. */
int32_t rplPermittedSessions(const char *sid);

/* Stores the permitted number of parallel sessions (as rplcheckcount) and
   the station's AV row count (-1 when the count failed); 0, or 99 for a
   null argument. */
ZYN_NODISCARD int rplgetpsession(const char *sid, int32_t *permitted, int32_t *count);

/* Sets *level to 0 when the parameter SIDTRACE (read once per process) names
   a station other than sid; leaves it alone otherwise (SIDTRACE empty or
   missing: every station is traced). */
void rplCheckSidTrace(const char *sid, int16_t *level);

/* One line "L<pid; MM/DD hh:mm:ss>: text" in the line log (data-set name
   DSN_ODT_LOG); a text that ends with a line end gets no second one.  Other
   control characters of the text are written escaped ("\n", "\x01" ...,
   zyn::base::log_escaped), so that no text splits or forges a line.  A log
   that cannot be opened logs LINE/LTERROR; nothing fails the caller. */
void rplLineLog(const char *text);

/* As rplLineLog, but the line end is always added (a text ending in one
   gives an empty line after it), the text also goes to the trace, and a log
   that cannot be opened is skipped silently. */
void rpltLineLog(const char *text);

/* A hex and character dump of length bytes into the line log, lines of 70
   characters; the password field of an SSID or SFID shows as asterisks. */
void rplLineLogDump(const void *data, long length);

/* A record in the TCP dump (the line log's name ending in "tcp"): at the
   parameter LITRACELVL 6 or more the line "R<pid> : <label> <length> bytes",
   at exactly 7 also the bytes, 20 a line in hexadecimal and as characters.
   The password fields of an SSID or SFID show as asterisks: in a record of
   a whole buffer (also behind its 4-byte stream header), and in the records
   labelled "recv", which follow the received stream piece by piece, however
   its commands were cut into pieces. */
void rpltDump(const char *label, long length, const void *data);

/* Opens the transmitter's stop event "stopevent/<db>/zynxmt" when some
   process holds it: a handle above 0, or 0 (LITRACELVL missing, no database
   directory, no such event, a failure; written to the line log).  The
   handle is polled with rplStopEventIsSet and closed with
   rplCloseStopEvent. */
int rplOpenStopEvent(void);
/* 1 when the event of handle is set, 0 when not, -1 for an unknown handle or
   a failed poll. */
int rplStopEventIsSet(int handle);
void rplCloseStopEvent(int handle);

/* The interrupt handler of the communication program (SIGINT, SIGABRT,
   SIGTERM): it only sets the abort flag and marks the interrupt pending.
   The actions that cannot run on a signal (the session's ESID reason 5, the
   flush of the partner-parameter cache) run in rplTakeInterrupt. */
void rplInterruptHandler(int sig);
/* Installs rplInterruptHandler for the three signals, without SA_RESTART so
   that blocking waits return with EINTR.  0, or -1 when an installation
   failed (the others stay installed). */
ZYN_NODISCARD int rplInstallInterruptHandler(void);
/* The abort flag: 1 after an interrupt (or when set by the session), else 0. */
int16_t rplAborted(void);
void rplSetAbortFlag(int16_t value);
/* The server's own orderly stop as the line saw it: rplNoteStopRequest is
   called by the line driver when a step of the line ended because the
   transmitter asked its processes to stop or end; rplStopRequested is 1
   from then on for the life of the process.  rplOrderlyStop is 1 when
   either that or the abort flag is set: a transfer cut so is not the
   line's or the partner's fault. */
void rplNoteStopRequest(void);
int16_t rplStopRequested(void);
int16_t rplOrderlyStop(void);
/* Runs once, outside the signal, what a pending interrupt asks for: the
   installed ESID-reason action with reason 5 and the partner-parameter
   cache flush.  1 when an interrupt was pending, else 0. */
int rplTakeInterrupt(void);
/* The closing send of a session: while set (by the OFTP engine around the
   ESID that ends a session), the abort flag does not refuse a send at its
   start, so that an interrupted session still tells the partner why it
   ends.  The send gets that one start: a wait for the partner's window
   still ends at the abort flag. */
void rplSetClosingSend(int16_t on);
int16_t rplClosingSend(void);
/* The action that records the ESID reason of the session (installed by the
   OFTP engine); null removes it. */
typedef void (*rpl_esid_reason_fn)(int reason);
void rplSetEsidReasonAction(rpl_esid_reason_fn fn);

/* The life of a listener that the transmitter started (one with a
   stop-listening event): such a listener has no row of its own until a call
   comes, so nothing else would end it once its transmitter has gone.
   rplWatchListenOwner takes the process's parent as the owner.  When
   running-instance rows of type X of this host exist and none names the
   parent, the owner counts as gone at once (the transmitter died before the
   look and the process was handed to another parent).  Needs the open
   database.  rplListenOwnerGone: 1 once the parent is no longer the owner
   (checked at each call, so the wait for a call ends within its poll), 0
   while it is or when no owner is watched. */
void rplWatchListenOwner(void);
int rplListenOwnerGone(void);

/* The process's own rows: rplDeleteOwnRows deletes the AV and RI rows of
   the process's ZYNID (zynid_get) and forgets the ZYNID, so that a second
   call does nothing; 0, or the first failing code (a missing row is no
   failure).  rplDeleteOwnRowsAtExit makes every later exit() of the process
   (a normal end, an error exit of a library, the end after an interrupt)
   run rplDeleteOwnRows when the rows are still there; 0, or -1 when the exit
   handler cannot be registered. */
ZYN_NODISCARD int rplDeleteOwnRows(void);
ZYN_NODISCARD int rplDeleteOwnRowsAtExit(void);

/* "X25 clear code <cause>: meaning" into text (RPL_X25_TEXT_SIZE bytes). */
void rplX25CauseText(int16_t cause, char *text);
/* The meaning of a diagnostic code given as two upper-case hexadecimal
   digits (only the first two characters count) into text
   (RPL_X25_TEXT_SIZE bytes); an unknown code gives the empty text. */
void rplX25DiagText(const char *key, char *text);

#ifdef __cplusplus
}

#include <string>

namespace zyn::line {

// A copy of length bytes of data, masked for any log or dump by the one rule
// lpsecret_mask_command (core/base/lpsecret.h): an SSID or SFID at offset 0,
// or at offset 4 behind a stream transmission header (first byte 0x10),
// shows its password field as asterisks.
std::string masked_copy(const void* data, size_t length);

// The masker of a received TCP stream that is seen piece by piece, as the
// socket reads fall: it follows the stream transmission headers (4 bytes:
// version, then the buffer's length, header included, in 24 bits) and masks
// the bytes of each buffer's command by their place in that command, so
// that a password field split over several pieces is hidden as a whole.
class StreamMask {
 public:
  // Masks the next length bytes of the stream in place.
  void mask(unsigned char* bytes, size_t length);

 private:
  unsigned char header_[4] = {};
  size_t header_have_ = 0;  // bytes of the current header seen (4: in a command)
  size_t offset_ = 0;       // place of the next byte in its command
  size_t left_ = 0;         // bytes of the command still to come
  int letter_ = 0;          // the command's first byte
};

// One line of the line layer's dumps: 20 bytes, for byte i its two
// lower-case hexadecimal digits at column 3i and the byte at column 60 + i
// when it is a letter, digit or punctuation character, else '.'; unused
// columns blank; always 80 characters.
inline constexpr size_t kDumpBytesPerLine = 20;
inline constexpr size_t kDumpCharColumn = 60;
inline constexpr size_t kDumpLineWidth = 80;
std::string dump_line(const unsigned char* bytes, size_t n);

// The date-time text of now from its sixth character on ("MM/DD hh:mm:ss"),
// or question marks when the clock cannot be read.
std::string line_log_time();

}  // namespace zyn::line
#endif
#endif
