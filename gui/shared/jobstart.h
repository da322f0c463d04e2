// The graphical programs' record of one job-start entry: the program to
// start when a send of a virtual file from one station to another ended
// after a number of send attempts (0: successfully).  Reads, creates,
// changes and deletes entries through its own call-interface binding.
// User-interface thread only.
#ifndef ZYN_GUI_SHARED_JOBSTART_H
#define ZYN_GUI_SHARED_JOBSTART_H

#include <cstdint>
#include <string>

#include "gui/common/zyndll.h"

namespace zyn::gui {

class CJobStart {
 public:
  // "*" in VDSN, UIDSENDER and both stations, 1 send attempt, command
  // number 0, every other text empty.
  CJobStart();
  // Copies every field and the command number; the copy binds the call
  // interface itself.
  CJobStart(const CJobStart& other);
  CJobStart& operator=(const CJobStart& other);
  virtual ~CJobStart() = default;

  // Text setters: 0, or 110 for a value that is not printable or too long
  // (the old value stays).
  int32_t GetCN() const { return cn_; }
  int SetCN(int32_t cn);
  std::string GetVDSN() const { return vdsn_; }
  int SetVDSN(const std::string& v);
  std::string GetUIDSender() const { return uid_sender_; }
  int SetUIDSender(const std::string& v);
  std::string GetSIDSender() const { return sid_sender_; }
  int SetSIDSender(const std::string& v);
  std::string GetSIDReceiver() const { return sid_receiver_; }
  int SetSIDReceiver(const std::string& v);
  std::string GetBatchJob() const { return batch_job_; }
  int SetBatchJob(const std::string& v);
  std::string GetUIDCreator() const { return uid_creator_; }
  int SetUIDCreator(const std::string& v);
  int32_t GetCntSendAtt() const { return cnt_send_att_; }
  int SetCntSendAtt(int32_t n);
  std::string GetCommentJS() const { return comment_; }
  int SetCommentJS(const std::string& v);
  std::string GetDTLastUsed() const { return dt_last_used_; }
  int SetDTLastUsed(const std::string& v);

  // The 436-byte call-interface record of this entry, and the entry from
  // one (the command number is not part of it).
  ZynCalJobStartEntry ToRecord() const;
  void FromRecord(const ZynCalJobStartEntry& record);

  // Database operations: 0, or the code (101 no library, 102 no function,
  // else the call interface's), each failure with an error-list entry.
  // The command number of the first entry in force after *cn (0: the
  // first); -1 after the last.
  int GetNextJS(int32_t* cn);
  // Reads the entry of this record's command number; a failed read changes
  // nothing.
  int GetJobStartEntryDB();
  int CreateJobStartEntryDB();
  int UpdateJobStartEntryDB();
  // Only VDSN, UIDSENDER, the stations and the send attempts matter.
  int DeleteJobStartEntryDB();

 private:
  int32_t cn_ = 0;
  char vdsn_[27] = "*";
  char uid_sender_[21] = "*";
  char sid_sender_[17] = "*";
  char sid_receiver_[17] = "*";
  char batch_job_[255] = "";
  char uid_creator_[21] = "";
  int32_t cnt_send_att_ = 1;
  char comment_[51] = "";
  char dt_last_used_[20] = "";
  Czyndll zyndll_;
};

}  // namespace zyn::gui

#endif
