/* Protocol trace of the communication process: items kept in a ring in
   memory and written to the process's trace file on error or, by parameter,
   always.  Process-wide state, one thread at a time. */
#ifndef ZYN_CORE_BASE_PROTTRACE_H
#define ZYN_CORE_BASE_PROTTRACE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Keys of trace items. */
#define TRACE_KEY_FLOW 24       /* flow item with one value */
#define TRACE_KEY_FLOW2 28      /* flow item with one value */
#define TRACE_KEY_RESULT 36     /* flow item with a result and an error */
#define TRACE_KEY_DATA 40       /* data item */

/* Data kinds of data items (key 40). */
#define TRACE_DATA_NUMBER 2     /* a 32-bit number, printed decimal */
#define TRACE_DATA_HEX 9        /* a 32-bit number, printed hexadecimal */

/* Driver kinds and directions of rptraceSetConnInfo. */
#define TRACE_DRIVER_CAPI 1
#define TRACE_DRIVER_TCPIP 2
#define TRACE_DRIVER_X25 3
#define TRACE_DIR_SEND 1
#define TRACE_DIR_RECEIVE 2

#define TRACE_TEXT_MAX 63        /* characters of an item's text */
#define TRACE_ITEM_SIZE 96       /* bytes an item counts besides its data */
#define TRACE_DEFAULT_ITEMS 1024 /* TRACEMAXITEM when not positive */

/* One item of the in-memory ring. */
typedef struct TRACEITEM {
  int32_t itemnr;                  /* counted from 1; 0 marks an empty slot */
  uint32_t time;                   /* seconds since 1970-01-01 UTC */
  int32_t key;
  char text[TRACE_TEXT_MAX + 1];
  int32_t datakind;
  int32_t value1;
  int32_t value2;
  int32_t datalen;
  void *data;                      /* a copy of the caller's bytes, or null */
} TRACEITEM;

/* Reads TRACEOFF, TRACEALWAYSTOFILE, TRACEMAXITEM and TRACEMAXSIZE, resets
   the trace and allocates TRACEMAXITEM empty items.  With TRACEOFF set
   nothing is allocated and every call below does nothing; the same until
   rptraceinit has run.  All functions of the trace return 0. */
int rptraceinit(void);
/* Empties the ring and restarts the item numbers (a new session). */
int rptracereinit(void);
/* Adds a flow item (data kind 0, no data). */
int rptraceFlow(int32_t key, const char *text, int32_t value1, int32_t value2);
/* Adds a data item with a copy of length bytes of data (values 0).  In the
   copy of an SSID or SFID the password field is masked (lpsecret_mask_command);
   data bytes never reach the trace file (only their length, or the first 32
   bits of a number kind). */
int rptraceData(int32_t key, const char *text, int32_t datakind, int32_t length, const void *data);
/* Marks the session as failed: rptracefinit then writes the items. */
int rptraceseterr(void);
/* Writes the items when TRACEALWAYSTOFILE or the error flag is set. */
int rptracefinit(void);
/* Writes the items now. */
int rptraceDump(void);
/* Stores the connection information of the header line; the texts are
   copied (null: "unknown"). */
int rptraceSetConnInfo(int32_t driver, int32_t direction, const char *remote, const char *local);

#ifdef __cplusplus
}

#include <string>

namespace zyn::prottrace {

// The trace file of a process id: the data-set name DSN_TRACE_LOG filled with
// pid modulo 1000000 (only the pattern's own placeholder is filled).  Empty
// when the environment service cannot give the name.
std::string trace_file_name(unsigned long pid);

// The ring as it stands (for checks): slot count, slots in use, next slot,
// total size in bytes.
struct RingState {
  int slots = 0;
  int used = 0;
  int next = 0;
  long total = 0;
};
RingState ring_state();

}  // namespace zyn::prottrace
#endif
#endif
