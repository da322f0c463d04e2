/* What the call interface's modules share: the map from the codes of the
   table layer and the engine to ZYNCAL_* codes, command numbers drawn inside
   the caller's transaction, the privilege check of the exports that change
   configuration, and the timing switch.  One thread at a time. */
#ifndef ZYN_CORE_CMD_CALUTIL_H
#define ZYN_CORE_CMD_CALUTIL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 0 -> 0, 99 -> 99, 24200000 -> -1, 24200001 -> -2, 24200002 -> -3; any
   other code is traced as "calsnd: %d %s" with the caller's word and gives
   99. */
int calsnd(int code, const char *name);

/* Draws the next command number from LC inside the caller's open
   transaction bracket.  0 with *cn; 99 with *cn 0 after rolling the
   transaction back and closing one bracket level. */
int cal_next_cn(int32_t *cn);

/* 1 when the calling user holds privilege A or O, else 0 (traced). */
int cal_privileged(const char *function);

/* The last error of station sid (its FS row) into *info, as
   zynGetErrorInfoCn fills it for a command: 0, 24200000 when there is none,
   -5 for a null record or station id. */
int cal_get_error_info_sid(const char *sid, struct CalErrorInfo *info);

/* Set by zyncalInit when ZYNTRACETIME is in the environment. */
extern int cal_timing;

#ifdef __cplusplus
}
#endif
#endif
