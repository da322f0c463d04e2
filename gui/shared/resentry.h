// The graphical programs' record of one resident receive entry: the rule
// for a file of one virtual name from one sending station.  Lists, reads,
// creates, changes and deletes entries through its own call-interface
// binding.  User-interface thread only.
#ifndef ZYN_GUI_SHARED_RESENTRY_H
#define ZYN_GUI_SHARED_RESENTRY_H

#include <cstdint>
#include <string>

#include "gui/common/zyndll.h"

namespace zyn::gui {

class CResEntry {
 public:
  // "*" in UIDLOCAL, VDSN, UIDSENDER and SIDSENDER, "N" in REPLACE, "K" in
  // DISP, everything else empty or 0.
  CResEntry();
  // Copies every field; the copy binds the call interface itself.
  CResEntry(const CResEntry& other);
  // Copies every field and keeps this object's binding.
  CResEntry& operator=(const CResEntry& other);
  virtual ~CResEntry() = default;

  // Text setters: 0, or 110 for a value that is not printable or too long
  // for its field (the old value stays).
  std::string GetCodeTable() const { return code_table_; }
  int SetCodeTable(const std::string& v);
  std::string GetCodeTrans() const { return code_trans_; }
  int SetCodeTrans(const std::string& v);
  std::string GetVFTyp() const { return vftyp_; }
  int SetVFTyp(const std::string& v);
  int32_t GetCN() const { return cn_; }
  int SetCN(int32_t cn);
  std::string GetUIDLocal() const { return uid_local_; }
  int SetUIDLocal(const std::string& v);
  std::string GetVDSN() const { return vdsn_; }
  int SetVDSN(const std::string& v);
  std::string GetUIDSender() const { return uid_sender_; }
  int SetUIDSender(const std::string& v);
  std::string GetSIDSender() const { return sid_sender_; }
  int SetSIDSender(const std::string& v);
  std::string GetDSNLocal() const { return dsn_local_; }
  int SetDSNLocal(const std::string& v);
  std::string GetReplace() const { return replace_; }
  int SetReplace(const std::string& v);
  std::string GetDisp() const { return disp_; }
  int SetDisp(const std::string& v);
  int16_t GetFlagTStamp() const { return flag_tstamp_; }
  int SetFlagTStamp(int16_t flag);
  std::string GetPrintDef() const { return print_def_; }
  int SetPrintDef(const std::string& v);
  std::string GetBatchJob() const { return batch_job_; }
  int SetBatchJob(const std::string& v);
  std::string GetUIDCreator() const { return uid_creator_; }
  int SetUIDCreator(const std::string& v);
  std::string GetAcctRecvr() const { return acct_recvr_; }
  int SetAcctRecvr(const std::string& v);
  std::string GetCommentRE() const { return comment_; }
  int SetCommentRE(const std::string& v);
  std::string GetDTLastUsed() const { return dt_last_used_; }
  int SetDTLastUsed(const std::string& v);
  // The compression and encryption flags as the entry was read; a change
  // sends them back unchanged (a new record holds 0).
  int16_t GetFlagComp() const { return flag_comp_; }
  int16_t GetFlagCryp() const { return flag_cryp_; }

  // Database operations: 0, or the code (101 no library, 102 no function,
  // else the call interface's), each failure with an error-list entry.
  // The command number of the first active entry after *cn (0: the first);
  // -1 after the last.
  int GetNextRE(int32_t* cn);
  // Reads the entry of this record's CN; a failed read changes nothing.
  int GetReceiveEntryDB();
  int CreateReceiveEntryDB();
  // A change retires the entry and creates it anew under a new CN.
  int UpdateReceiveEntryDB();
  // Needs only VDSN and the sending station.
  int DeleteReceiveEntryDB();

 private:
  void CopyFields(const CResEntry& other);
  ZynCalResidentEntry ToRecord() const;

  char code_table_[255] = "";
  char code_trans_[2] = "";
  char vftyp_[2] = "";
  int32_t cn_ = 0;
  char uid_local_[21] = "*";
  char vdsn_[27] = "*";
  char uid_sender_[21] = "*";
  char sid_sender_[17] = "*";
  char dsn_local_[255] = "";
  char replace_[2] = "N";
  char disp_[2] = "K";
  int16_t flag_tstamp_ = 0;
  char print_def_[2] = "";
  char batch_job_[255] = "";
  char uid_creator_[21] = "";
  char acct_recvr_[21] = "";
  char comment_[51] = "";
  char dt_last_used_[20] = "";
  int16_t flag_comp_ = 0;
  int16_t flag_cryp_ = 0;
  Czyndll zyndll_;
};

}  // namespace zyn::gui

#endif
