/* The OFTP engine: rpo takes an event of the session layer with its
   request record and runs the automaton, carrying out actions until one
   returns to the caller.  One call can run a long exchange (after a change
   of direction it serves the partner's files until the turn comes back).
   One thread per process; the engine's state is process-wide. */
#ifndef ZYN_COMM_OFTP_RPO_H
#define ZYN_COMM_OFTP_RPO_H

#include <stdint.h>

#include "comm/oftp/rporeq.h"
#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* rpo's result when the action the table asks for is not available in this
   build (see RPO_ACTIONS); the session ends as after an error. */
#define RPO_RC_NO_ACTION 96

/* The actions the engine carries out, by the functions that do them.  The
   initiator actions (connect, start and end of a file, EERP, change of
   direction, release), the responder indications, the DATA functions and
   the reader of the partner's next command.  An entry that is null is not
   available: the action fails with RPO_RC_NO_ACTION.  Each returns 0 or a
   result for the table (8, 12, 97, 98, 99, and the ones its row names).
   rpogetbuf and rposCHANGEDIRECT give the partner's next command (its bytes
   stay valid until the next read) with its event and length. */
typedef struct RPO_ACTIONS {
  int (*rpoCONNECT)(SessionConnectParms *rec);
  int (*rposSTARTFILE)(SessionStartFileParms *rec);
  int (*rposCLOSEFILE)(SessionCloseFileParms *rec);
  int (*rposENDTOEND)(SessionEerpParms *rec);
  int (*rposRELEASE)(SessionReleaseParms *rec);
  int (*rposCHANGEDIRECT)(SessionCdParms *rec, char **buf, int32_t *event, int32_t *len);
  int (*rposSENDDATA)(SessionDataParms *rec, int16_t zflag);
  int (*FlushBuffer)(void);
  int (*Connect_IND)(SessionConnectParms *rec, long handle);
  int (*StartFile_IND)(const char *sfid, int32_t len);
  int (*CloseFile_IND)(const char *efid, int32_t len);
  int (*RecvData_IND)(const char *buf, int32_t len, int16_t zflag);
  int (*EndToEnd_IND)(const char *eerp, int32_t len);
  int (*ChangeDirect_IND)(void);
  int (*Abort_IND)(int32_t reason);
  int (*Disconnect_IND)(void);
  int (*FlushRecord)(void);
  int (*rpogetbuf)(char **buf, int32_t *event, int32_t *len);
} RPO_ACTIONS;

/* The actions in use, copied into *actions. */
void rpo_get_actions(RPO_ACTIONS *actions);
/* Replaces the engine's actions (copied whole; null sets back the ones
   this build has). */
void rpo_set_actions(const RPO_ACTIONS *actions);

/* rpo (event, request record, stop-listening event handle).  event is one
   of the caller's requests 1-10 and 19; record is the request record of
   that event (SessionConnectParms for 1, 10 and 19 ...; none for 9); handle
   goes to the connect indication for the line layer.  Returns 0, 12 (the
   session ended: line dropped, ESID sent or received), 97 (stop request),
   99 (error; a combination the table does not foresee has sent ESID 02 and
   dropped the line) or RPO_RC_NO_ACTION.  The state is 1 again after every
   path that ends a session. */
ZYN_NODISCARD int rpo(int32_t event, void *record, long handle);

#ifdef __cplusplus
}
#endif
#endif
