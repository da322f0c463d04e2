/* The Active Panel's back end (libzynapcore.so): one panel per process.
   main_fce connects to the log gateway through libzynap, keeps one line per
   running transfer and, every display interval, either asks its host to
   redraw (window mode) or writes the table as an HTML page (page mode). */
#ifndef ZYN_PANEL_ZYNAPCORE_H
#define ZYN_PANEL_ZYNAPCORE_H

#include "panel/zynap.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The refresh command a host receives. */
#define ZYNAP_REFRESH_COMMAND 1524
/* How long the library waits for the host to answer one refresh. */
#define ZYNAP_REFRESH_TIMEOUT_MS 1000

/* The host of window mode.  send: runs the refresh command synchronously
   and returns within timeout_ms (non-zero when the host did not answer);
   while it runs the host reads the table with preparelines and lineget.
   post: hands an error code to the host without waiting. */
typedef struct ZynApHost {
  void *ctx;
  int (*send)(void *ctx, int command, int timeout_ms);
  void (*post)(void *ctx, int code);
} ZynApHost;

/* The panel's events: cancelEvent once set ends every panel thread;
   apMessage tells the processor that records are queued. */
typedef struct ZynApEvent ZynApEvent;
extern ZynApEvent *cancelEvent;
extern ZynApEvent *apMessage;

/* Runs the panel until it ends.  host: the window (null in page mode).
   argc below 2: window mode; else page mode with "-o" page file and "-f"
   template file (attached or separate); any other argument ends the panel
   at once.  0 after the panel ended; 1 when a page could not be written;
   -1 when libzynap or one of its functions cannot be loaded (no thread
   starts). */
int main_fce(ZynApHost *host, int argc, char **argv);
/* Compacts the table when its highest slot is at least rows, moves cursor
   onto an occupied slot (direction 1: lower slots first), stores the
   highest occupied slot (-1 when empty) and returns the cursor. */
int preparelines(int cursor, int rows, int direction, int *highest);
/* The highest occupied slot, -1 when none. */
int numlines(void);
/* Sets the station pattern and the line-type name, and empties the panel.
   Not from inside the refresh command. */
void setfilter(const char *pattern, const char *type_name);
/* 1 with *line the slot's line (consume: the line advances), else 0. */
int lineget(int slot, int consume, ActiveLine *line);
/* Ends the panel: code 0 quietly, any other code is posted to the host. */
void closeq(int code);
/* Does nothing. */
void printhtml(void);

#ifdef __cplusplus
}
#endif
#endif
