/* Numbers of the OFTP engine: the events (requests of the session layer and
   indications made from the partner's commands), the states of the
   automaton, the results that select a row of the state table, and the
   actions.  Plain constants, shared by every module of the engine. */
#ifndef ZYN_COMM_OFTP_RPOEVENT_H
#define ZYN_COMM_OFTP_RPOEVENT_H

#ifdef __cplusplus
extern "C" {
#endif

/* Events: 1-10 and 19 come from the caller, 11-18 from the partner's
   commands (rpogetbuf of comm/oftp/rpofmt.h). */
enum RpoEvent {
  CONNECT_RQ = 1,        /* connect as initiator (connect record) */
  ZREC_RQ = 2,           /* send one record in a 'Z' buffer (data record) */
  STARTFILE_RQ = 3,      /* start sending a file (start-file record) */
  SENDDATA_RQ = 4,       /* send one record (data record) */
  CLOSEFILE_RQ = 5,      /* end the file (close-file record) */
  CHANGEDIRECT_RQ = 6,   /* give the turn to the partner (direction record) */
  ENDTOEND_RQ = 7,       /* send an EERP (EERP record) */
  RELEASE_RQ = 8,        /* end the session with a reason (release record) */
  DISCONNECT_RQ = 9,     /* drop the line (no record) */
  CONNECT_IND = 10,      /* wait for and accept an incoming call (connect record) */
  ZREC_IND = 11,         /* a 'Z' buffer arrived */
  STARTFILE_IND = 12,    /* an SFID arrived */
  RECVDATA_IND = 13,     /* a DATA buffer arrived */
  CLOSEFILE_IND = 14,    /* an EFID arrived */
  CHANGEDIRECT_IND = 15, /* a CD arrived */
  ENDTOEND_IND = 16,     /* an EERP arrived */
  RELEASE_IND = 17,      /* an ESID with reason 00 arrived */
  ABORT_IND = 18,        /* an ESID with another reason arrived (result 12) */
  CHECK_CONN_RQ = 19     /* only check that the partner answers (connect record) */
};

/* States of the automaton; 1 at process start and after every end of a
   session. */
enum RpoState {
  RPO_ST_IDLE = 1,               /* idle */
  RPO_ST_CONNECTING = 2,         /* connecting as initiator */
  RPO_ST_SPEAKER = 3,            /* connected as speaker, no file open */
  RPO_ST_ZREC_SENT = 4,          /* 'Z' record sent */
  RPO_ST_SFID_SENT = 5,          /* SFID sent */
  RPO_ST_FILE_OPEN = 6,          /* file open for sending */
  RPO_ST_CD_SENT = 7,            /* CD sent, waiting for the partner's first command */
  RPO_ST_LISTENER = 8,           /* listener, waiting for the partner's next command */
  RPO_ST_RELEASE = 9,            /* release from state 3 */
  RPO_ST_DISCONNECT = 10,        /* disconnect from state 3 */
  RPO_ST_EERP_SENT = 11,         /* EERP sent */
  RPO_ST_RECORD_SENT = 12,       /* record sent */
  RPO_ST_RELEASE_FILE = 13,      /* release during a file */
  RPO_ST_EFID_SENT = 14,         /* EFID sent */
  RPO_ST_RELEASE_IDLE = 15,      /* release from state 1 */
  RPO_ST_DISCONNECT_FILE = 16,   /* disconnect during a file */
  RPO_ST_DISCONNECT_IDLE = 17,   /* disconnect from state 1 */
  RPO_ST_CALL_ACCEPTED = 18,     /* call accepted */
  RPO_ST_SFID_IND = 19,          /* SFID indicated */
  RPO_ST_RECEIVING = 20,         /* receiving a file */
  RPO_ST_ZREC_IND = 21,          /* 'Z' buffer indicated */
  RPO_ST_EERP_IND = 22,          /* EERP indicated */
  RPO_ST_ESID_IN_FILE = 23,      /* ESID during a file */
  RPO_ST_LINE_DROPPED = 24,      /* line dropped after it */
  RPO_ST_CD_IND = 25,            /* CD indicated */
  RPO_ST_EFID_IND = 26,          /* EFID indicated */
  RPO_ST_DATA_IND = 27,          /* DATA indicated */
  RPO_ST_CHECK_CONNECTED = 28,   /* check connection connected */
  RPO_ST_CHECK_RELEASED = 29     /* check connection released */
};

/* Number of states (1..29) and events (1..19) the table is indexed by; the
   table's lists hold 30 x 20 entries so that both index from 1. */
#define RPO_STATE_SLOTS 30
#define RPO_EVENT_SLOTS 20

/* Results: the value an action leaves for the next lookup, and what rpo
   returns.  The reasons 1-13 of an SFNA received for a start-file request
   are results too (199 stands for reason 99). */
enum RpoResult {
  RPO_RC_OK = 0,          /* done */
  RPO_RC_REFUSED = -1,    /* refused by a negative answer (SFNA or EFNA sent) */
  RPO_RC_INVALID = 2,     /* also a record-length or SSID error */
  RPO_RC_ABORT = 5,       /* an abort reason */
  RPO_RC_LINE = 8,        /* line receive failure */
  RPO_RC_ESID = 12,       /* ESID received or sent */
  RPO_RC_STOP = 97,       /* stop request from the transmitter (line layer) */
  RPO_RC_END = 98,        /* end request */
  RPO_RC_ERROR = 99,      /* error */
  RPO_RC_SFNA_99 = 199    /* SFNA reason 99 received for a start-file request */
};

/* Actions of the state table. */
enum RpoAction {
  RPO_ACT_DISCONNECT_END = 1,      /* disconnect the line and return 12 */
  RPO_ACT_RETURN = 2,              /* return 0 to the caller */
  RPO_ACT_GETBUF = 3,              /* read the partner's next command: new event and result */
  RPO_ACT_AGAIN = 4,               /* result 0, look up again with the same event */
  RPO_ACT_INV_ESID = 5,            /* log ODETT/INV_PDU ("ESID") and look up again */
  RPO_ACT_STOP = 97,               /* return 97 to the caller */
  RPO_ACT_CONNECT = 100,           /* connect as initiator */
  RPO_ACT_RELEASE = 101,           /* release */
  RPO_ACT_STARTFILE = 102,         /* flush the data buffer, then start a file */
  RPO_ACT_CLOSEFILE = 103,         /* flush the data buffer, then end the file */
  RPO_ACT_SENDDATA = 104,          /* send a record (DATA) */
  RPO_ACT_SENDZREC = 106,          /* send a record (Z) */
  RPO_ACT_CHANGEDIRECT = 107,      /* change direction; reads the partner's first command */
  RPO_ACT_ENDTOEND = 108,          /* send an EERP */
  RPO_ACT_DISCONNECT = 109,        /* disconnect, look up again with the unchanged result */
  RPO_ACT_DISCONNECT_CLEAR = 110,  /* first field of the record := 0, disconnect */
  RPO_ACT_CHECK_CONN = 111,        /* check the connection */
  RPO_ACT_CONNECT_IND = 200,       /* accept an incoming call */
  RPO_ACT_STARTFILE_IND = 202,     /* deliver a pending record, then the start-file indication */
  RPO_ACT_CLOSEFILE_IND = 203,     /* deliver a pending record, then the close-file indication */
  RPO_ACT_RECVDATA_IND = 204,      /* data indication (DATA) */
  RPO_ACT_ZREC_IND = 205,          /* data indication (Z) */
  RPO_ACT_CHANGEDIRECT_IND = 206,  /* change-direction indication */
  RPO_ACT_ENDTOEND_IND = 207,      /* end-to-end indication */
  RPO_ACT_ABORT_IND = 208,         /* pass the pending ESID reason on, disconnect, return 12 */
  RPO_ACT_DISCONNECT_IND = 209     /* drop the line after an ESID during a file */
};

#ifdef __cplusplus
}
#endif
#endif
