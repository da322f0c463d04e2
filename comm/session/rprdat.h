/* The receiver's data and end of a file: each record or piece into the
   local temporary file with its counts stored at checkpoints, the check of
   an unstructured file's first piece against its originator's security
   setting, and the end of the file with its counts, recipient and file
   description.  Called by rpr (codes 13 and 14); process-wide state, one
   thread at a time. */
#ifndef ZYN_COMM_SESSION_RPRDAT_H
#define ZYN_COMM_SESSION_RPRDAT_H

#include <stdint.h>

#include "comm/oftp/rporeq.h"
#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* rprdat (one record of an F or V file, one piece of a T or U file).  0;
   RPR_RC_WRITE with j_abort_reason 8 when the file cannot be written (the
   local file is removed and every later piece of the file gets the same
   answer); RPR_RC_NAME with j_abort_reason 99 when the local name cannot be
   made absolute; RPR_RC_BASE plus the code of a failed count update.  The
   file is flushed before its counts are stored, so that stored counts never
   exceed what the file holds.  When the free space of TEMP is below
   DISKSPACEREJECT at the first piece or at a later look (every 64 KiB), the
   local file is removed, the counts become 0 and this and every later piece
   of the file is taken without being written (0). */
ZYN_NODISCARD int32_t rprdat(SessionDataParms *rec);

/* check_first_block (absolute file name, first bytes, count): 0 when the
   file may come in, 99 when the originator's SECURITY refuses it ("FORCED"
   and no encrypted processed-file header, or "NO" and an encrypted one). */
ZYN_NODISCARD int check_first_block(const char *path, const char *data, int32_t cnt);

/* The reader of a processed-file header: 0 when path begins with one, with
   *encrypted its security flag (1 encrypted); any other result: no header.
   The default reads the header with the security library (readFileHeader). */
typedef int (*RprHeaderReader)(const char *path, int16_t *encrypted);
/* Installs the reader (null: the default again). */
void rprSetHeaderReader(RprHeaderReader reader);

/* rprclo (end of file, refusal word): closes and syncs the file, compares
   the partner's counts with its own and records the end (IE counts and
   sender, the recipient row ET, the file description VD) in one
   transaction.  0 with j_cause 0 and flg_speaker set when this side wants
   to speak next; 0 with j_cause and *refusal RPR_CAUSE_SPACE (the free
   space ran out during the file), RPR_CAUSE_RECORDS,
   RPR_CAUSE_BYTES (the IE counts become 0), RPR_CAUSE_WRITE, or
   RPR_CAUSE_OTHER when the end cannot be recorded (nothing of it is then;
   the partner offers the file again); RPR_RC_BASE plus the code of a
   failed reset of the counts.  A
   re-offer of a file received whole is confirmed without touching a row
   when its counts are those recorded. */
ZYN_NODISCARD int32_t rprclo(SessionCloseFileParms *rec, int32_t *refusal);

#ifdef __cplusplus
}
#endif
#endif
