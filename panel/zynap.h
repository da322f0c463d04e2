/* The Active Panel's client of the log gateway (libzynap.so): one TCP
   connection per process, announced as a panel client, and the panel records
   the gateway forwards, one decoded per call.  rpaops and rpardq belong to
   one reader thread; rpacls may come from any thread and wakes a read that
   waits. */
#ifndef ZYN_PANEL_ZYNAP_H
#define ZYN_PANEL_ZYNAP_H

#include <stdint.h>

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Sizes of the wire units (panel/panelrec.h documents their layout). */
#define PANEL_RECORD_SIZE 246 /* a PanelRecord */
#define PANEL_FRAME_SIZE 248  /* '~', the length byte 248, a PanelRecord */
#define PANEL_HELLO_SIZE 10   /* the hello record a panel client sends first */
#define PANEL_DEFAULT_PORT 2956
#define PANEL_SID_FIELD 17   /* length byte and 16 characters */
#define PANEL_VDSN_FIELD 27  /* length byte and 26 characters */
#define PANEL_SPARE_SIZE 135

/* A PanelRecord in host order, as rpardq fills it.  The text fields keep the
   record's length byte (the field's whole size) followed by the characters,
   NUL-padded. */
typedef struct ActiveLine {
  int32_t reserved;      /* 0 */
  int32_t sessionId;     /* process id of the communication process */
  int32_t commandNumber; /* send job's command number, 0 when none */
  int32_t roleFlags;     /* bit 0: called side; bit 1: the file is received */
  int32_t fileStartTime; /* start of the current file or response, 0 when none */
  int32_t connectTime;   /* when the line was connected */
  int32_t recordTime;    /* when this record was written */
  char recordType;       /* 'X' connecting, 'H' start, 'D' progress, 'T' end, 'F' disconnect, 'R' direction */
  char transferKind;     /* 'F' file, 'Q' end-to-end response, 0 none */
  char stationId[PANEL_SID_FIELD];
  char secondStationId[PANEL_SID_FIELD];
  char virtualFileName[PANEL_VDSN_FIELD];
  int32_t bufferSize;
  int16_t credit;
  int32_t fileSizeKb;
  int32_t bytesDone;
  unsigned char recordLevel; /* 6 */
  char lineType;             /* 'I', 'T', 'L', 'S', 'X' */
  int32_t reserved2;
  unsigned char spareText[PANEL_SPARE_SIZE];
} ActiveLine;

/* Results: a base in millions, plus the Winsock number of the socket error
   where marked "+ error". */
#define RPA_ERR_PORT 6100000          /* port text longer than 5 characters, or 0 */
#define RPA_ERR_HOST_LONG 6110000     /* host text longer than 254 characters */
#define RPA_ERR_STARTUP 6130000       /* the socket layer did not start (never on this platform) */
#define RPA_ERR_SOCKET 6140000        /* + error: creating the socket failed */
#define RPA_ERR_NONBLOCK 6150000      /* + error: non-blocking mode failed */
#define RPA_ERR_CONNECT 6160000       /* + error: the connect failed at once */
#define RPA_ERR_CONNECT_WAIT 6170000  /* + error: testing the connect's completion failed */
#define RPA_ERR_CONNECT_TIME 6180000  /* the connect wait expired (also a refused connect) */
#define RPA_ERR_SHUTDOWN 6190000      /* + error: the shutdown failed */
#define RPA_ERR_NOMEM 6200000         /* no memory for the buffers */
#define RPA_ERR_NOT_CONNECTED 6210001 /* never connected, or closed */
#define RPA_ERR_RECV_SIZE 6210002     /* received size out of range */
#define RPA_ERR_NO_MARKER 6210003     /* the frame does not begin with '~' */
#define RPA_ERR_BAD_LENGTH 6210004    /* the frame's length byte is not 248 */
#define RPA_INCOMPLETE 6220000        /* the frame is incomplete: call again */
#define RPA_ERR_RECV 6230000          /* + error: receiving failed */
#define RPA_ERR_POLL 6240000          /* + error: the readability test failed */
#define RPA_ERR_CLOSED 6250000        /* the gateway closed the connection */
#define RPA_ERR_LOCALHOST 6260000     /* + error: resolving "localhost" failed */
#define RPA_ERR_HOST 6270000          /* + error: resolving the host name failed */
#define RPA_ERR_HELLO 6280000         /* (+ error): sending the hello record failed */

/* Connects to the log gateway and announces a panel client.  steps: how many
   1-ms waits the connect may take (0: 5000).  host: a dotted IPv4 address or
   a name; null: this computer's own name ("localhost" when it has none).
   port: decimal text; null: 2956.  extra_socket: a descriptor whose
   readability also wakes rpardq's wait (0: none).  The port and host texts
   are checked before any socket exists.  An open connection is closed
   first.  0 when connected and the hello record is sent, else a code above. */
ZYN_NODISCARD int rpaops(uint16_t steps, const char *host, const char *port, int extra_socket);

/* Reads the next panel record into *line.  A whole frame already held is
   decoded without reading; otherwise the call waits for data (in one-second
   tests, without end), receives up to 248 bytes and appends them.  0 with
   *line filled; RPA_INCOMPLETE when the frame is not whole yet; on
   RPA_ERR_NO_MARKER or RPA_ERR_BAD_LENGTH the bytes up to the next '~' are
   dropped, so that the next call starts at a frame head; RPA_ERR_CLOSED;
   RPA_ERR_NOT_CONNECTED before rpaops, after rpacls, or when rpacls ended
   the wait; RPA_ERR_POLL / RPA_ERR_RECV + error. */
ZYN_NODISCARD int rpardq(ActiveLine *line);

/* Shuts the connection down (which wakes a read waiting on it in another
   thread; the descriptor is closed by whichever call leaves it last), frees
   the buffers.  0, or RPA_ERR_SHUTDOWN + error.  Harmless when nothing is
   open. */
int rpacls(void);

#ifdef __cplusplus
}
#endif
#endif
