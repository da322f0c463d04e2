/* The own exports of the version adapter libzyncal.so; every other export
   is the function of the same name in libzyncal22.so (core/cmd/zyncal.h,
   cal/zyncal22/zyncal22.h), with the records of the declared interface
   version (cal/zyncal/calconv.h).  Plain C; the version is process-wide. */
#ifndef ZYN_CAL_ZYNCAL_ZYNCAL_ADAPTER_H
#define ZYN_CAL_ZYNCAL_ZYNCAL_ADAPTER_H

#ifdef __cplusplus
extern "C" {
#endif

/* Result of every export while libzyncal22.so is not loaded. */
#define ZYNCAL_ADAPTER_UNBOUND 99

/* The caller's interface version for all later calls (200 until called):
   200 and 202 select the older records, any other value the current ones.
   0. */
int InitZynCallInterface(int version);
/* Accepted and ignored.  0. */
int zynSetDebugMode(int mode);

#ifdef __cplusplus
}
#endif
#endif
