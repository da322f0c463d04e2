// What the received-file lists of the call interface (zyncal.h) show their
// tests beyond the exports: the heads of the process's two lists, as the
// last build left them.  C++ only; one thread at a time.
#ifndef ZYN_CORE_CMD_CAL_RCVLIST_H
#define ZYN_CORE_CMD_CAL_RCVLIST_H

#include "core/cmd/zyncal.h"

namespace zyn::cal {

// The recipient-ordered list (zynGetAllReceiveEntries).
const RcvEntryList &recipient_list();
// The incoming-file list (zynGetAllReceiveEntries2 and 3).
const RcvEntryList &incoming_file_list();

}  // namespace zyn::cal

#endif
