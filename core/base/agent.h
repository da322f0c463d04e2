/* Agent notifications: small XML documents sent as UDP datagrams to an
   external monitoring agent (log messages, heartbeat, start, stop).
   Process-wide settings read once, one thread at a time; every send uses
   its own socket. */
#ifndef ZYN_CORE_BASE_AGENT_H
#define ZYN_CORE_BASE_AGENT_H

#include <stddef.h>

#include "core/base/msgcat.h"
#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Size of the endpoint texts of rpxagent_endpoint (255 characters and the
   NUL, as the environment service delivers them). */
#define RPXAGENT_VALUE_SIZE 256
/* The UDP port when AGENT_PORT is not set. */
#define RPXAGENT_DEFAULT_PORT "6123"
/* Size of the buffer a document is built in (its NUL included). */
#define RPXAGENT_DOC_SIZE 2048

/* Codes of rpxagent_send (besides 0). */
#define RPXAGENT_ERR_RESOLVE 51 /* "Cannot resolv hostname: %s\n" on standard error */
#define RPXAGENT_ERR_SOCKET 52  /* "Error: socket()\n" */
#define RPXAGENT_ERR_SEND 53    /* "Error while sending data\n" (also a port outside 1..65535) */

/* The endpoint of the agent: AGENT_SERVER (empty when not set: no Start,
   Stop and Heartbeat) and AGENT_PORT ("6123" when not set) of the
   environment file, read once per process.  host and port hold
   RPXAGENT_VALUE_SIZE bytes each; either may be null.  0. */
int rpxagent_endpoint(char *host, char *port);

/* Sends a LogMessage document with text (the formatted catalogue message)
   when the system parameter AGENT_LOGLEVEL asks for it: 0 never, 2 only for
   the classes E and W of msg, any other value always.  The text is
   XML-escaped and shortened (ending in "...") so that the document fits its
   2048-byte buffer.  0 (send failures are reported on standard error only). */
int rpxagent_log_message(const char *text, const LPMSGTEXT *msg);

/* Sends a Heartbeat when AGENT_SERVER is set, AGENT_HEARTBEAT is not 0 and at
   least AGENT_HEARTBEAT seconds have passed since the last one (the first
   call of a process always sends).  The time of the heartbeat sent (seconds
   since 1970), or 0 when none was sent. */
long long rpxagent_heartbeat(void);

/* Send Start and Stop (Stop with an empty reason) when AGENT_SERVER is set.
   0, or the code of rpxagent_send. */
ZYN_NODISCARD int rpxagent_start(void);
ZYN_NODISCARD int rpxagent_stop(void);

/* The source of the local ODETTE id (the station named by LID): the table
   layer's partner parameters (rpodat_odette_id of core/tables/rpodat.h),
   installed by zyn_core_start.  It fills oid (size bytes, NUL-terminated) and
   answers 0, else a code; the documents then carry an empty id.  Until it is
   installed (or after a null fn) it answers ZYN_NOT_STARTED. */
typedef int (*rpxagent_oid_fn)(const char *sid, char *oid, size_t size);
void rpxagent_set_oid_source(rpxagent_oid_fn fn);

/* Sends document (without its NUL) as one UDP datagram to host:port (host
   resolved by name or given as an address).  0 when at least one byte went
   out; 51, 52 or 53 with their texts on standard error. */
ZYN_NODISCARD int rpxagent_send(const char *host, int port, const char *document);

#ifdef __cplusplus
}
#endif
#endif
