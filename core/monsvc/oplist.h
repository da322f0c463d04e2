/* Operator commands listcmd and listdbv and the command detail report.
   The monitor's thread only (cursor GETCMD, GETDBV). */
#ifndef ZYN_CORE_MONSVC_OPLIST_H
#define ZYN_CORE_MONSVC_OPLIST_H

#include <stdint.h>

#include "core/base/cmdlang.h"
#include "util/zyn_attr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Line function of the detail report: one line of text. */
typedef int (*rpm_line_fn)(const char *line);

/* Writes the row of table (at least 3 bytes: "KT" or a command type) of
   command cn: the head line "XX(cn):", then one line per field, or "\t???"
   when the row cannot be read.  For "KT" the buffer receives the command's
   CMDTYPE.  The read's result (0 found); 0 for a type without a section. */
ZYN_NODISCARD int rpm_cmd_detail(int32_t cn, char *table, rpm_line_fn line);

#ifdef __cplusplus
}

namespace zyn::mo {

/* listcmd CN= STATUS= TO=: the detail of one command and/or the commands
   of one state; 0. */
int32_t listcmd(CMDITEMS *items, void *reply);
/* listdbv: OK_DBV or OK_NO_DBV; 0. */
int32_t listdbv(CMDITEMS *items, void *reply);

}  // namespace zyn::mo
#endif
#endif
