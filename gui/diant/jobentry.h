// One line of the send-entry dialog's job list: a send entry, a received
// file or a row of the transfer history, with the texts the form view shows.
#ifndef ZYN_GUI_DIANT_JOBENTRY_H
#define ZYN_GUI_DIANT_JOBENTRY_H

#include <cstdint>
#include <string>

#include "core/cmd/zyncal.h"

namespace zyn::gui::diant {

class CJobEntry {
 public:
  virtual ~CJobEntry() = default;

  // An entry of zynGetNextSend (receive false) or zynGetNextRcvEntry
  // (receive true), its state text included.
  static CJobEntry FromSendRecord(const ZynCalSendEntry& record, bool receive);
  // A row of the transfer history.
  static CJobEntry FromHistory(const ZynCalStatisticEntry& row);

  // The state text of a send or receive entry from its state letters.
  static std::string StateText(char sk, char et, char se, char iz, bool receive);

  int m_keep = 1;  // 0: the file is deleted after a successful transmission
  int32_t m_cnSE = 0, m_cnSK = 0, m_cnIZ = 0, m_cnIE = 0, m_cnRE = 0;
  int32_t m_sendAtt = 0;
  int64_t m_size = 0;
  int32_t m_maxRecl = 0;
  // State letters of the send job command, the recipient row, the send
  // entry command, the incoming file command and the delivery command.
  char m_stSK = '?', m_stET = '?', m_stSE = '?', m_stIE = '?', m_stIZ = '?';
  std::string m_stateText;
  std::string m_stateLetters;  // three letters, the state criterion's text
  std::string m_partner;
  std::string m_route;
  std::string m_partnerDetail;
  std::string m_dsnLocal;
  std::string m_vdsn;
  std::string m_listDate;
  std::string m_schedule;
  std::string m_begin;
  std::string m_end;
  std::string m_done;
  std::string m_recfm;
  std::string m_fileType;
  std::string m_codeIn;
  std::string m_codeOut;
  std::string m_codeTable;
  int m_tstamp = 0;
  std::string m_compression;
  std::string m_encryption;
  std::string m_label;
  std::string m_serial;
  std::string m_disposition;
};

}  // namespace zyn::gui::diant

#endif
