/* The LU 6.2 line driver (protocol letter L): OFTP over one CPI-C
   conversation of the CPI-C kit (libwcpic32.so, loaded at run time).  A
   sender allocates the partner's TP and keeps the send turn; a receiver
   accepts the conversation its TP starter handed it as the local TP
   "ZYNRCV".  One conversation per process, process-wide state, one thread. */
#ifndef ZYN_COMM_DRIVERS_LU62_RPLL_H
#define ZYN_COMM_DRIVERS_LU62_RPLL_H

#include <stdint.h>

#include "comm/line/rpl.h"
#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

#define RPLL_RC_FAILED 1       /* a CPI-C or kit failure, logged as LU62_ERROR */
#define RPLL_RC_NO_ENV 99      /* the database directory or LITRACELVL cannot be read */
#define RPLL_SIDE_INFO_SIZE 124
#define RPLL_LOCAL_TP "ZYNRCV" /* the receiver's local TP name */

/* Connects: role 0 the initiator (sets the side information from lu,
   allocates and keeps the send turn), else the responder (accepts, waits
   for the turn; a confirmation request on the way sets lu->flgsync to 1).
   The responder hands the partner LU name (or "UNKNOWN") to the line
   layer's caller field.  0, 1 (logged), or 99. */
ZYN_NODISCARD int rpllco(char *sid, LuLineParms *lu, int16_t role);
/* Sends one OFTP buffer; turn 1 passes the send turn with it (send type 3),
   else the type is 2 (send and confirm) with lu->flgsync 1, or 0.  0, 97
   when the transmitter's stop event is set (nothing sent), 1. */
ZYN_NODISCARD int rpllse(char *sid, LuLineParms *lu, const char *buffer, int32_t length, int16_t turn);
/* Receives one complete record into buffer: *length its room on entry (at
   most 32767 bytes are used), the bytes received on return.  A record
   longer than the room fails with 1 (LU62_ERROR).  0 or 1. */
ZYN_NODISCARD int rpllre(char *sid, LuLineParms *lu, char *buffer, int32_t *length);
/* Deallocates the conversation and frees the kit; without an allocated
   conversation it does nothing.  Always 0. */
int rplldi(char *sid, LuLineParms *lu);

/* The side information of lu, RPLL_SIDE_INFO_SIZE bytes (layout in
   platform/cpic/wcpic32.h). */
void rpllSideInfo(const LuLineParms *lu, unsigned char *out);
/* The driver as the line layer installs it for letter L. */
const RplLineDriver *rpllDriver(void);
/* The kit's library file (default: libwcpic32.so in the library directory
   beside the program's, ../lib); null puts the default back.  Tests. */
void rpllSetLibraryPath(const char *path);

#ifdef __cplusplus
}
#endif
#endif
