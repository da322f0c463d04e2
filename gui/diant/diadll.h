// The send-entry dialog's binding of the call interface: the adapter with
// the 40 functions of its program table, and one call per function the job
// list uses.  The calls that change something note a failure in the error
// list; the list reads do not (their end, -1, is no failure).
#ifndef ZYN_GUI_DIANT_DIADLL_H
#define ZYN_GUI_DIANT_DIADLL_H

#include <cstdint>

#include "gui/common/zyndll.h"

namespace zyn::gui::diant {

class CDiaDll : public Czyndll {
 public:
  // Whether the adapter is loaded with every function of the table.
  bool Complete();

  // The list reads in the name of who: the function's result; 101 without
  // the adapter, 102 without the function (both noted in the error list).
  int GetNextSend(const char* who, int32_t previous, ZynCalSendEntry* record) const;
  int GetNextRcvEntry(const char* who, int32_t previous, ZynCalSendEntry* record) const;
  int GetNextSS(const char* who, int32_t previous, const char* uid, ZynCalStatisticEntry* row) const;
  int GetQsInfo(const char* who, int32_t cn_ie, ZynCalQsInfo* info) const;
  // The changes, in the name of who (the caller's function for the error
  // list): hold, release or delete a send entry (mode 1, 2, 3), release or
  // delete a receive entry, create a send entry, release or delete an
  // end-to-end response.
  int SetSendEntry(const char* who, int32_t cn, int mode, char* reply) const;
  int SetRcvEntry(const char* who, int32_t cn, int mode, char* reply) const;
  int CreateSendEntryS(const char* who, ZynCalSendEntryParms* parms) const;
  int QsRelease(const char* who, int32_t qsid, char* reply) const;
  int QsDelete(const char* who, int32_t qsid, char* reply) const;
};

}  // namespace zyn::gui::diant

#endif
