/* Names of values that hold a password (keywords, settings, columns), one
   rule for every place that hides such values.  Stateless; thread-safe. */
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

#ifdef __cplusplus
}
#endif
#endif
