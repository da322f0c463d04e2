/* What the call interface's modules share: the map from the codes of the
   table layer and the engine to ZYNCAL_* codes, command numbers drawn inside
   the caller's transaction, the privilege check of the exports that change
   configuration, and the timing switch.  One thread at a time. */
#ifndef ZYN_CORE_CMD_CALUTIL_H
#define ZYN_CORE_CMD_CALUTIL_H

#include <stddef.h>
#include <stdint.h>

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 0 -> 0, 99 -> 99, 24200000 -> -1, 24200001 -> -2, 24200002 -> -3; any
   other code is traced as "calsnd: %d %s" with the caller's word and gives
   99. */
ZYN_NODISCARD int calsnd(int code, const char *name);

/* Draws the next command number from LC inside the caller's open
   transaction bracket (REQUIRES: one is open; it joins it).  0 with *cn; 99
   with *cn 0 (traced) when LC cannot be read or written, or no bracket is
   open.  The caller's bracket decides what becomes of the transaction: it
   is neither rolled back nor closed here. */
ZYN_NODISCARD int cal_next_cn(int32_t *cn);

/* 1 when the calling user holds privilege A or O, else 0 (traced). */
int cal_privileged(const char *function);

/* Copies src into dst (size bytes), cut to size - 1 bytes (never inside a
   UTF-8 sequence) and NUL-terminated; null src gives "". */
void cal_copy(char *dst, size_t size, const char *src);

/* Shared by the entries of type RE and JS (a table row with a command row
   that is in force while it is "pn"). */
/* Marks command cn deleted ("dn", DELETEDBY 'U') by user at now (a date
   text).  0, or -7 when the row cannot be read or written. */
ZYN_NODISCARD int cal_mark_deleted(int32_t cn, const char *user, const char *now);
/* Whether some station id matches the LIKE pattern sid: 0; 13 none; else
   a code mapped by calsnd. */
ZYN_NODISCARD int cal_station_matches(const char *sid);
/* 1 when name is an existing file (a directory is not), else 0. */
int cal_is_file(const char *name);
/* 1 when name has an absolute form, else 0. */
int cal_has_full_name(const char *name);
/* Upper-cases the text of a caller's field of size bytes in place, up to
   its NUL; 0, or -5 when the field holds no NUL (every byte upper-cased). */
ZYN_NODISCARD int cal_upper_field(char *field, size_t size);

/* Rebuilds the process's receive-entry list.  0; 32 without memory; else
   the code of reading RE or KT. */
ZYN_NODISCARD int zynGetAllREEntries(void);

/* The state letters of a send entry's commands into states (3 bytes):
   [1] the recipient status (ET row of cnie when not 0, else of cnse), [0]
   the state of that same command, [2] the state of command further.  0, or
   the code of the first read that fails. */
ZYN_NODISCARD int calsnd_job_states(int32_t cnie, int32_t cnse, int32_t further, char *states);

/* The last error of station sid (its FS row) into *info, as
   zynGetErrorInfoCn fills it for a command: 0, 24200000 when there is none,
   -5 for a null record or station id. */
ZYN_NODISCARD int cal_get_error_info_sid(const char *sid, struct CalErrorInfo *info);

/* Fills *out (zeroed first) from the fields of an error row (FK or FS):
   the message cut to its first 254 characters, never inside a UTF-8
   sequence. */
void cal_error_info(struct CalErrorInfo *out, int32_t err, int32_t errno_, int32_t type, const char *created,
                    const char *msg);

/* The latest change of a command row: the greatest non-empty one of
   DTCREATED, DTDONE, DTHOLD, DTFREE and DTLASTUSED by text comparison,
   into out (20 bytes; empty when all are). */
struct KTelem;
void cal_kt_last_change(const struct KTelem *kt, char *out);

/* Runs a command text of the call interface through zyncal with the
   caller's reply buffer of capacity bytes and, when it succeeds, logs
   UTILS/CMD_EXECUTED with the text.  The command's result. */
ZYN_NODISCARD int cal_run_logged(const char *text, char *reply, int32_t capacity);

/* A send entry (kind 1) of the call interface from a row of the transfer
   history: numbers, names, stations, dates, counts, format, status and the
   error code's low 16 bits; the other fields of *e stay as they are. */
struct SSelem;
struct ZynCalSendEntry;
void cal_send_entry_from_ss(const struct SSelem *ss, struct ZynCalSendEntry *e);

/* Set by zyncalInit when ZYNTRACETIME is in the environment. */
extern int cal_timing;

#ifdef __cplusplus
}

#include <string>
#include <cstring>

namespace zyn::cal {
// cal_copy into a field of N bytes.
template <size_t N>
void put(char (&dst)[N], const char *src) {
  cal_copy(dst, N, src);
}

// The text of a caller's field of N bytes; false when it fills the field
// without a NUL.
template <size_t N>
bool field(const char (&f)[N], std::string *out) {
  const size_t n = strnlen(f, N);
  if (n >= N) return false;
  out->assign(f, n);
  return true;
}
}  // namespace zyn::cal
#endif
#endif
