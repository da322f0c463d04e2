// The receiver's process-wide state, shared by its frame (rpr.cpp), the
// start of a file (rprsta.cpp) and the data and end of a file (rprdat.cpp).
// One thread per process.
#ifndef ZYN_COMM_SESSION_RPR_INT_H
#define ZYN_COMM_SESSION_RPR_INT_H

#include <cstdint>
#include <cstdio>
#include <string>

#include "comm/session/rpr.h"
#include "core/base/recfile.h"

namespace zyn::rpr {

// The text of "no file is current".
inline constexpr const char *kNone = "???";
// The checkpoint interval "never".
inline constexpr int32_t kNever = -1;

struct RprState {
  int16_t state = RPR_ST_IDLE;
  bool first = true;
  std::string lid;            // parameter LID
  int16_t trace_level = 0;    // ODTRACELVL after the per-station filter
  std::string line_log;       // DSN_ODT_LOG
  std::string pid_text;
  std::string partner;        // sid_neighb of the connect
  char mode = 'B';            // the own SSIDSR role of the connect
  int32_t checkpoint = kNever;  // the partner's RECVBLOCKS

  // The current file.
  std::string vds = kNone;
  std::string avail = kNone;  // internal date-time text of odt_avail
  int32_t cn = 0;
  int32_t records = 0;
  int64_t bytes = 0;
  int32_t send_attempts = 0;
  std::string originator, destination;
  char recfm = 0;
  std::string ftype;
  int32_t lrecl = 0;
  std::string local;          // relative temporary name ("<zyntmp>...")
  // A re-offer of a file received whole: its data is taken but not written
  // (the file is the monitor's now) and the end is confirmed unchanged.
  bool complete = false;

  // The open local file (rprdat): a record file (F, V) or a stream (T, U).
  RECFILE *rf = nullptr;
  FILE *fp = nullptr;
  int32_t open_count = 0;
  int32_t blocks = 0;         // pieces since the last checkpoint
  bool write_error = false;
  int32_t last_error = 0;
  bool first_block_pending = false;
  bool held_cr = false;       // a T piece ended in CR: the text writer holds it back
  // The free space of TEMP fell below DISKSPACEREJECT during the file: its
  // local file is gone, later pieces are not written, its end is refused.
  bool space_short = false;
  int64_t space_checked = 0;  // bytes received at the last look at the free space
};

RprState &state();

// Forgets the current file (name and availability "???", no command, no
// write error) and tells the responder that no file is current.
void reset_file();
// Closes the open local file without deleting it; 0 or the close's code.
int close_file();
// Closes the open file and removes the local file.
void drop_file();

// RECEIVER/INTERNAL_ERROR_RC with the source file name, line and code; the
// code plus RPR_RC_BASE.
int32_t internal_error(const char *file, int line, int32_t code);
// RECEIVER/INTERNAL_ERROR_TEXT with the source file name, line and text.
void internal_error_text(const char *file, int line, const char *text);
// RECEIVER/TRANSMIT_ERROR with code, "ESID_RES_NOT_AVAIL", partner, command.
void transmit_error(int32_t code);
// RECEIVER/SHOW_CAUSE with the cause.
void show_cause(int16_t cause);

// The value of a system parameter: 0, or rpdprm's code.
int param_i32(const char *name, int32_t *out);
int param_i16(const char *name, int16_t *out);

// The absolute name of the current local file into out (256 bytes): 0 or
// R2ATmpFname's code.
int absolute_local(char *out);

// The bytes received that the file holds (a CR the text writer holds back
// for the next piece is not in it yet).
int64_t counted_bytes();

// The free kilobytes of TEMP beyond parameter DISKSPACEREJECT into
// *room_kb (negative: below it); false when either is unknown.
bool spare_room(int64_t *room_kb);

// Stores records and bytes received in the IE row of the current command.
int store_counts(int32_t records, int64_t bytes);

}  // namespace zyn::rpr

#endif
