// The texts of the send-entry dialog by resource id.
#ifndef ZYN_GUI_DIANT_DIASTRINGS_H
#define ZYN_GUI_DIANT_DIASTRINGS_H

namespace zyn::gui::diant {

enum DiaString : int {
  kStrHeld = 61447,
  kStrPending = 61458,
  kStrForwarding = 61459,
  kStrQueued = 61460,
  kStrActive = 61461,
  kStrInTransit = 61462,
  kStrDeleted = 61463,
  kStrEnded = 61464,
  kStrBlank = 61465,
  kStrDispDelete = 61469,
  kStrDispKeep = 61470,
  kStrWaiting = 61490,
  kStrSuspended = 61572,
  kStrSendListFailed = 61574,  // %d code
  kStrRcvListFailed = 61575,   // %d code
  kStrConversion = 61579,
  kStrChooseSendFile = 61487,
  kStrChooseCodeTable = 61489,
};

// Adds the program's string table (once is enough; again is harmless).
void AddDiaStrings();

}  // namespace zyn::gui::diant

#endif
