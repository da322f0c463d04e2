/* The receive road's entry in the monitor: an incoming file (command "IE")
   becomes one delivery (command "IZ") per local recipient, or one
   forwarding send entry (command "SE") when it is addressed to another
   ordinary station.  The monitor's thread only. */
#ifndef ZYN_SERVER_MON_MONRECV_H
#define ZYN_SERVER_MON_MONRECV_H

#include <stdint.h>

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One local recipient of an incoming file: three NUL-terminated texts. */
typedef struct RCV_RECIPIENT {
  char UID[21];
  char CID[12];
  char SID[17];
} RCV_RECIPIENT;

/* Size of a recipient key. */
#define RCV_RECIPIENT_SIZE 50

/* rpmrcv (name, command number text): "ie2iz" runs ie2iz, "execqe" runs
   dispatch_execqe; any other name logs INVALID_COMMAND and gives 99. */
ZYN_NODISCARD int rpmrcv(const char *name, const char *params);

/* ie2iz (incoming file's command number text): deliveries for the queued
   recipient rows of the local station; for each other row a delivery
   (virtual or user station, masked receiving) or the forwarding send
   entry with its "ARR" statistics record; then the entry waits ("pn").
   0 or 99 (IE2IZ_FAILED). */
ZYN_NODISCARD int ie2iz(const char *params);

/* make_iz (key, recipient, size): one delivery row and its command "qn"
   in one transaction, the recipient row linked to it, CNTIZANDSE of the
   entry set up by ie2iz raised by one.  0 or 99. */
ZYN_NODISCARD int make_iz(const void *key, const RCV_RECIPIENT *recipient, int size);

/* make_se (): the forwarding send entry of the entry set up by ie2iz,
   inserted held, released ("qn") once the recipient rows name it.  0 or
   99 (IE2SE_FAILED). */
ZYN_NODISCARD int make_se(void);

/* WrArrStatistics (entry, station text): one "ARR" statistics record of a
   forwarded file.  The result of the statistics writer. */
ZYN_NODISCARD int WrArrStatistics(int32_t cn_ie, const char *station);

/* Set by the end-to-end response module; rpmrcv calls it for "execqe". */
ZYN_NODISCARD int dispatch_execqe(const char *params);

#ifdef __cplusplus
}
#endif
#endif
