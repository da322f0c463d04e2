/* Job info from the processed-file header of a received file: what the
   post-processing service is to undo (decryption, decompression) and the
   file's record format, read from the header in front of a compressed,
   encrypted or converted file.  No state of its own. */
#ifndef ZYN_SERVER_MON_MONHDR_H
#define ZYN_SERVER_MON_MONHDR_H

#include <stdint.h>

#include "security/zyncs/zyncs.h"
#include "util/kox_jobfile.h"
#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Results of the header reader. */
#define IZ_NO_HEADER 47110001  /* the file carries no processed-file header */
#define IZ_BAD_HEADER 47110002 /* the header cannot be read */

/* Job format codes of the receive road (the global part's format). */
#define JOB_FORMAT_T 20
#define JOB_FORMAT_U 21
#define JOB_FORMAT_F 22
#define JOB_FORMAT_V 23
#define JOB_FORMAT_INVALID 26

/* The job format code of a header's file format; *vft gets 'T' for the
   text variants of variable (7) and fixed (15) records, else 'X' (not
   known from the header).  An unknown format gives JOB_FORMAT_INVALID. */
int header_format_code(int file_format, char *vft);
/* The record-format letter of a job format code: T, U, F, V, or X for any
   other code. */
char job_format_letter(int code);

/* getHeader (file, job): reads the header of the file and fills a fresh
   job record: the global part (header version as "%3d", direction none,
   the file as value file, format code, virtual-file-type letter, the
   header's record size), a decompression part when the header names a
   compression method and a decryption part when it names a security
   method.  0; IZ_NO_HEADER when the file has none (also a file shorter
   than a header, or one that cannot be opened, which the delivery then
   meets as it copies); IZ_BAD_HEADER when the header is damaged.  On a
   non-zero result the record is not touched. */
ZYN_NODISCARD int getHeader(const char *file, JobInfo *job);
/* As getHeader, and hands back the header read (its key ids name the keys
   of a decryption); header may be null. */
ZYN_NODISCARD int getHeaderInfo(const char *file, JobInfo *job, CsFileHeaderInfo *header);

#ifdef __cplusplus
}
#endif
#endif
