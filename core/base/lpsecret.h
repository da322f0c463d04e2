/* Names of values that hold a password (keywords, settings, columns), and
   the password field of an OFTP SSID: one rule for every place that hides
   such values.  Stateless; thread-safe. */
#ifndef ZYN_CORE_BASE_LPSECRET_H
#define ZYN_CORE_BASE_LPSECRET_H

#include <stddef.h>

#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* What a hidden value is shown as. */
#define LPSECRET_SHOWN "***"

/* 1 when the first len characters of name hold "PSW" or "PASSWORD" in any
   case (PASSWORD, PSWFROM, NETPSW, DBDFTPSW ...), else 0.  Null gives 0. */
int lpsecret_name(const char *name, size_t len);

/* lpsecret_name over the whole NUL-terminated name. */
int lpsecret_name_z(const char *name);

/* The OFTP start-session command SSID as far as its masking needs it: the
   command letter 'X' at offset 0, the password SSIDPSWD at offset 27, 8
   bytes. */
#define LPSECRET_SSID_PSWD_OFFSET 27
#define LPSECRET_SSID_PSWD_LEN 8

/* When the length bytes begin an SSID, replaces the bytes of its password
   field that lie within them by '*'; any other buffer stays as it is.  The
   one rule of every trace, log and dump that shows OFTP commands. */
void lpsecret_mask_ssid(unsigned char *bytes, long length);

#ifdef __cplusplus
}
#endif
#endif
