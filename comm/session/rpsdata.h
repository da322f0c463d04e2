/* The sender's file data (O_data_ds): reads the file to send record by
   record (F, V) or block by block (T, U), converts its code when the
   recipient wants another, hands each piece to the session layer's DATA
   request and keeps the SK row's record and byte counters as restart
   checkpoints every SENDBLOCKS pieces.  One thread. */
#ifndef ZYN_COMM_SESSION_RPSDATA_H
#define ZYN_COMM_SESSION_RPSDATA_H

#include <stdint.h>

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Largest piece of a block read (the record files' block size). */
#define RPS_BLOCK_SIZE 50000

/* rpsodd, the handler of O_data_ds.  Sends the file of the send job state
   (rpsjob.h) from the accepted restart position (rpsfile.h) when restart was
   negotiated, else from its start.  Statuses it pushes: OPEN_FAILED (the
   file cannot be opened), IO_ERROR (its size cannot be read), SEND_ERROR (a
   DATA request failed, or the code cannot be converted), FORCED_END (the
   abort flag), INTERNAL_ERROR (a read error).  SK CODE gets the code sent;
   SK CNTRECORD (F, V) and CNTBYTE hold the counts sent at every checkpoint,
   on every way out after the file was opened, and in the row cache for
   the close.  0, or 99 after an internal error. */
ZYN_NODISCARD int rpsodd(void);

#ifdef __cplusplus
}
#endif
#endif
