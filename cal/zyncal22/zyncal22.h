/* The own exports of the call-interface library libzyncal22.so beside the
   core's call interface (core/cmd/zyncal.h): the send-status document of
   one send entry, and the TCP port probes.  Plain C; process-wide state
   (the entry last read), one thread at a time. */
#ifndef ZYN_CAL_ZYNCAL22_ZYNCAL22_H
#define ZYN_CAL_ZYNCAL22_ZYNCAL22_H

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Flags of zynGetStatusXML. */
#define ZYNCAL_XML_NO_PROLOG 1 /* no XML declaration and document type line */
#define ZYNCAL_XML_TRUNCATE 2  /* the file is written anew, else appended to */

/* Writes the status of send entry cn as a document into file (created with
   mode 0660 when missing).  An ended entry without its creation or end time,
   send attempts or bytes is read again after a second, five reads at most;
   the fifth is written as read.  0 (written); -1 no such entry (written as
   UNDEFINED with its message); -5 a null or empty file name or a cn below
   1, checked before the file is touched; -3 the file cannot be opened or
   written; else zynGetSendEntry's code, also written into the document and
   as one line on standard error. */
ZYN_NODISCARD int zynGetStatusXML(const char *file, int cn, int flags);
/* 1 when the entry last read by zynGetStatusXML has ended ('e'), else 0. */
int zynIsStatusEnded(void);
/* port when a TCP socket binds to it on every local IPv4 address, else the
   negated socket error (Winsock numbering, platform/socket). */
int checkPort(int port);
/* The first port from start up to 65535 that checkPort accepts; -1 none. */
int getAvailablePort(int start);
/* Components of the installation: none are listed.  0. */
int zynGetComponents(void);

#ifdef __cplusplus
}

#include <functional>

namespace zyn::cal22 {
// The wait between two reads of an incomplete ended entry (default: one
// second); null restores the default.  For tests.
void set_status_wait(std::function<void()> wait);
}  // namespace zyn::cal22
#endif
#endif
