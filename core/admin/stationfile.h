/* Station definition files: table statements (ST, NK, OP, RT, LU, LX, AC,
   TC, XP) that insert or replace the rows of partner stations, loaded from
   one file or every file of a directory, after a pre-check of the station
   and ODETTE ids of the OP statements.  Process-wide state for the length of
   one rpdist call: one thread at a time. */
#ifndef ZYN_CORE_ADMIN_STATIONFILE_H
#define ZYN_CORE_ADMIN_STATIONFILE_H

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Results of the statement handlers besides 0 and 99. */
#define RPDIST_E_SID 15700000    /* an invalid station id */
#define RPDIST_E_NETID 15800000  /* an invalid network id */
#define RPDIST_E_PSW 16000000    /* a password longer than 8 characters */

/* Results of rpdist_check_op besides 0 and 99. */
#define RPDIST_DUP_SID 8         /* the station id was seen in an OP statement */
#define RPDIST_DUP_ODETTEID 9    /* the ODETTE id was seen in an OP statement */

/* Environment-file key of the partner password stored for an OP statement
   without PSWFROM or PSWTO (at most 8 characters; empty when not set). */
#define RPDIST_KEY_DFTPSW "DFTOFTPPSW"

/* Receives one report line (statements as loaded, messages). */
typedef int (*rpdist_report_fn)(const char *line);

/* Loads the station definition file path, or every regular file of the
   directory path in name order (a failing file does not stop the others).
   99 when a statement could not be defined; 0 for a null path (definitions
   only) or a directory; for one file, rpdist_file's result. */
ZYN_NODISCARD int rpdist(const char *path, rpdist_report_fn report);

/* Loads one file in one transaction bracket: 0 to its end; 99 it cannot be
   opened; 8, 9 or 99 refused by the pre-check; else the result of the first
   statement that failed, or of the commit.  A refused line is reported with
   the file and its line number, and nothing of the file is stored (inside
   a bracket of the caller's, the caller's rollback undoes it).
   REQUIRES: the statements are defined (inside rpdist). */
ZYN_NODISCARD int rpdist_file(const char *path);

/* Pre-check of one line: 0 accepted (an OP statement's ids recorded; other
   lines and station ZZZ pass), 8 station id seen before, 9 ODETTE id seen
   before, 99 a word without "=" in an OP statement or no memory. */
ZYN_NODISCARD int rpdist_check_op(const char *line);

#ifdef __cplusplus
}

#include <cstdarg>
#include <cstdio>
#include <string>
#include <string_view>

namespace zyn::adm {

/* The id rules of the station tables, the same on every road into them
   (station definition files, the dump load, the call interface's station
   maintenance, the station commands), so that whatever one road stores the
   others accept: a station id (the SID of every station table, SIDDEST and
   SIDNEIGHB of RT) passes zynutl_check_sid, the network id of ST passes
   zynutl_check_netid. */
enum class StationId { kStation, kNetwork };

/* 0 when text (null refused) passes the rule of kind; else the handlers'
   code for it: RPDIST_E_SID or RPDIST_E_NETID. */
ZYN_NODISCARD int station_id_check(StationId kind, const char *text);

/* The comment rule of definition files: the first '*' outside single and
   double quotes ends the statement.  False when the line holds no statement
   (only blanks before the '*', or nothing); else line is cut there. */
bool deffile_statement(std::string &line);

/* A value as the loader reads it between single quotes: every quote
   doubled.  Header-only, for the writers of definition files that do not
   link the loader. */
inline std::string deffile_quoted(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (const char c : value) {
    out.push_back(c);
    if (c == '\'') out.push_back('\'');
  }
  return out;
}

/* A definition line built from a printf format. */
inline std::string deffile_format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
inline std::string deffile_format(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  va_list again;
  va_copy(again, ap);
  const int n = std::vsnprintf(nullptr, 0, fmt, ap);
  va_end(ap);
  std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  if (n > 0) (void)std::vsnprintf(out.data(), out.size() + 1, fmt, again);
  va_end(again);
  return out;
}

/* Opens a definition file for reading; when no file has exactly that name,
   a directory entry that matches it without regard to case is taken.  Null
   with errno set when there is none. */
FILE *deffile_open(const char *path);

}  // namespace zyn::adm
#endif
#endif
