/* The OFTP engine's interfaces (request records, automaton, buffer
   exchange, engine, initiator actions, responder indications) compile as
   C. */
#include "comm/oftp/rpo.h"
#include "comm/oftp/rpoauto.h"
#include "comm/oftp/rpobuf.h"
#include "comm/oftp/rpoinit.h"
#include "comm/oftp/rporeq.h"
#include "comm/oftp/rporesp.h"

int main(void) {
  SessionConnectParms conn = {{0}, 0, 'B', {0}, 0};
  SessionStartFileParms sf;
  RPOAUTO_ROW row = {1, 1, 0, 100, 2};
  RPO_ACTIONS actions = {0};
  RpoReceiver receiver = 0;
  if (conn.c_mode != 'B' || sizeof sf.vds != RPO_VDS_SIZE || sizeof sf.odt_avail.date != 7) return 1;
  if (row.next != 2 || actions.rpoCONNECT != 0 || RPOAUTO_NO_ROW != 99 || RPO_RC_NO_ACTION != 96) return 1;
  if (receiver != 0) return 1;
  if (RPO_SPECIAL_MAX_FRAME != 4109 || RPO_DIRECTION_SENDER != 2) return 1;
  return 0;
}
