// The resident receive entry record.
//
// The fields are fixed-size texts as the call-interface record holds them;
// every text enters through CopyPrintableString, so a field always fits its
// counterpart in ZynCalResidentEntry.  Texts are UTF-8 on both sides: the
// code-page conversion of the comment is the identity here.  The
// compression and encryption flags are kept as read and written back, so a
// change through the dialog never clears them.
#include "gui/shared/resentry.h"
#include "gui/shared/recordfields.h"

#include <cstring>

namespace zyn::gui {

// Holds one resident receive entry in fixed-size members and exchanges it with the call interface
// as a ZynCalResidentEntry. Values come in through the setters or through GetReceiveEntryDB, which
// reads the entry numbered cn_; create and change send the full record built by ToRecord, while
// delete sends only the identifying fields. GetNextRE supplies the numbers to read, so a listing
// alternates GetNextRE, SetCN and GetReceiveEntryDB.
CResEntry::CResEntry() = default;

CResEntry::CResEntry(const CResEntry& other) { CopyFields(other); }

// The self-check matters because CopyFields uses memcpy, which must not be given overlapping
// memory.
CResEntry& CResEntry::operator=(const CResEntry& other) {
  if (this != &other) CopyFields(other);
  return *this;
}

// Copies member by member, since the object also holds a binding and virtual functions and cannot
// be copied as raw bytes. A new field has to be added here, in ToRecord and in GetReceiveEntryDB,
// or it is lost on one of these ways.
void CResEntry::CopyFields(const CResEntry& o) {
  std::memcpy(code_table_, o.code_table_, sizeof code_table_);
  std::memcpy(code_trans_, o.code_trans_, sizeof code_trans_);
  std::memcpy(vftyp_, o.vftyp_, sizeof vftyp_);
  cn_ = o.cn_;
  std::memcpy(uid_local_, o.uid_local_, sizeof uid_local_);
  std::memcpy(vdsn_, o.vdsn_, sizeof vdsn_);
  std::memcpy(uid_sender_, o.uid_sender_, sizeof uid_sender_);
  std::memcpy(sid_sender_, o.sid_sender_, sizeof sid_sender_);
  std::memcpy(dsn_local_, o.dsn_local_, sizeof dsn_local_);
  std::memcpy(replace_, o.replace_, sizeof replace_);
  std::memcpy(disp_, o.disp_, sizeof disp_);
  flag_tstamp_ = o.flag_tstamp_;
  std::memcpy(print_def_, o.print_def_, sizeof print_def_);
  std::memcpy(batch_job_, o.batch_job_, sizeof batch_job_);
  std::memcpy(uid_creator_, o.uid_creator_, sizeof uid_creator_);
  std::memcpy(acct_recvr_, o.acct_recvr_, sizeof acct_recvr_);
  std::memcpy(comment_, o.comment_, sizeof comment_);
  std::memcpy(dt_last_used_, o.dt_last_used_, sizeof dt_last_used_);
  flag_comp_ = o.flag_comp_;
  flag_cryp_ = o.flag_cryp_;
}

// The text setters take their limit from the declared array through SetRecordField: code_table_
// with 255 bytes accepts 254, and a two-byte field such as vftyp_ accepts one.
int CResEntry::SetCodeTable(const std::string& v) { return SetRecordField(code_table_, v); }
int CResEntry::SetCodeTrans(const std::string& v) { return SetRecordField(code_trans_, v); }
int CResEntry::SetVFTyp(const std::string& v) { return SetRecordField(vftyp_, v); }
int CResEntry::SetCN(int32_t cn) {
  cn_ = cn;
  return 0;
}
int CResEntry::SetUIDLocal(const std::string& v) { return SetRecordField(uid_local_, v); }
int CResEntry::SetVDSN(const std::string& v) { return SetRecordField(vdsn_, v); }
int CResEntry::SetUIDSender(const std::string& v) { return SetRecordField(uid_sender_, v); }
int CResEntry::SetSIDSender(const std::string& v) { return SetRecordField(sid_sender_, v); }
int CResEntry::SetDSNLocal(const std::string& v) { return SetRecordField(dsn_local_, v); }
int CResEntry::SetReplace(const std::string& v) { return SetRecordField(replace_, v); }
int CResEntry::SetDisp(const std::string& v) { return SetRecordField(disp_, v); }
int CResEntry::SetFlagTStamp(int16_t flag) {
  flag_tstamp_ = flag;
  return 0;
}
int CResEntry::SetPrintDef(const std::string& v) { return SetRecordField(print_def_, v); }
int CResEntry::SetBatchJob(const std::string& v) { return SetRecordField(batch_job_, v); }
int CResEntry::SetUIDCreator(const std::string& v) { return SetRecordField(uid_creator_, v); }
int CResEntry::SetAcctRecvr(const std::string& v) { return SetRecordField(acct_recvr_, v); }
int CResEntry::SetCommentRE(const std::string& v) { return SetRecordField(comment_, v); }
int CResEntry::SetDTLastUsed(const std::string& v) { return SetRecordField(dt_last_used_, v); }

// Starts from a zeroed record and fills every field from the members. cn_ has no counterpart in it
// and stays behind.
ZynCalResidentEntry CResEntry::ToRecord() const {
  ZynCalResidentEntry r{};
  CopyRecordText(r.uid_local, uid_local_);
  CopyRecordText(r.vdsn, vdsn_);
  CopyRecordText(r.uid_sender, uid_sender_);
  CopyRecordText(r.sid_sender, sid_sender_);
  CopyRecordText(r.dsn_local, dsn_local_);
  CopyRecordText(r.s_replace, replace_);
  CopyRecordText(r.s_disp, disp_);
  r.flg_stamp = flag_tstamp_;
  CopyRecordText(r.s_printdef, print_def_);
  CopyRecordText(r.dsn_batchjob, batch_job_);
  CopyRecordText(r.uid_creator, uid_creator_);
  CopyRecordText(r.accnt_rcv, acct_recvr_);
  CopyRecordText(r.comment, comment_);
  // Source and target are the same array here, a case CharToOemA allows by skipping the copy.
  CharToOemA(r.comment, r.comment);
  CopyRecordText(r.dt_lastused, dt_last_used_);
  CopyRecordText(r.vftyp, vftyp_);
  CopyRecordText(r.codetrans, code_trans_);
  CopyRecordText(r.codetable, code_table_);
  // No setter exists for these two flags, so they hold what the last successful read delivered, or
  // 0 in a new record.
  r.flg_comp = flag_comp_;
  r.flg_cryp = flag_cryp_;
  return r;
}

// The result goes into a local first, so *cn changes only when the call succeeds.
int CResEntry::GetNextRE(int32_t* cn) {
  int32_t next = 0;
  const int rc = ZYN_CAL_CALL(zyndll_, m_pzynGetNextRE, "CResEntry::GetNextRE", *cn, &next);
  if (rc == 0) *cn = next;
  return rc;
}

int CResEntry::GetReceiveEntryDB() {
  ZynCalResidentEntry r{};
  const int rc = ZYN_CAL_CALL(zyndll_, m_pzynGetRE, "CResEntry::GetReceiveEntryDB", cn_, &r);
  // Returning before the first copy is what keeps all members unchanged after a failed read.
  if (rc != 0) return rc;
  CopyRecordText(uid_local_, r.uid_local);
  CopyRecordText(vdsn_, r.vdsn);
  CopyRecordText(uid_sender_, r.uid_sender);
  CopyRecordText(sid_sender_, r.sid_sender);
  CopyRecordText(dsn_local_, r.dsn_local);
  CopyRecordText(replace_, r.s_replace);
  CopyRecordText(disp_, r.s_disp);
  flag_tstamp_ = r.flg_stamp;
  CopyRecordText(print_def_, r.s_printdef);
  CopyRecordText(batch_job_, r.dsn_batchjob);
  CopyRecordText(uid_creator_, r.uid_creator);
  CopyRecordText(acct_recvr_, r.accnt_rcv);
  CopyRecordText(comment_, r.comment);
  // Mirrors the conversion in ToRecord and has to follow the copy, because it works on comment_ in
  // place.
  OemToCharA(comment_, comment_);
  CopyRecordText(dt_last_used_, r.dt_lastused);
  CopyRecordText(vftyp_, r.vftyp);
  CopyRecordText(code_trans_, r.codetrans);
  CopyRecordText(code_table_, r.codetable);
  flag_comp_ = r.flg_comp;
  flag_cryp_ = r.flg_cryp;
  return 0;
}

// The number chooses the operation of the shared entry function: 3 creates, 1 changes, 2 deletes.
int CResEntry::CreateReceiveEntryDB() {
  ZynCalResidentEntry r = ToRecord();
  return ZYN_CAL_CALL(zyndll_, m_pzynResidentReceiveEntry, "CResEntry::CreateReceiveEntryDB", 3, &r);
}

// cn_ keeps the number it had before the change, although the entry then lives under a new one. To
// read the changed entry again, its new number has to be found first, for instance with GetNextRE.
int CResEntry::UpdateReceiveEntryDB() {
  ZynCalResidentEntry r = ToRecord();
  return ZYN_CAL_CALL(zyndll_, m_pzynResidentReceiveEntry, "CResEntry::UpdateReceiveEntryDB", 1, &r);
}

// Does not use ToRecord: only the four identifying texts are filled and all other fields go out as
// zero.
int CResEntry::DeleteReceiveEntryDB() {
  ZynCalResidentEntry r{};
  CopyRecordText(r.uid_local, uid_local_);
  CopyRecordText(r.vdsn, vdsn_);
  CopyRecordText(r.uid_sender, uid_sender_);
  CopyRecordText(r.sid_sender, sid_sender_);
  return ZYN_CAL_CALL(zyndll_, m_pzynResidentReceiveEntry, "CResEntry::DeleteReceiveEntryDB", 2, &r);
}

}  // namespace zyn::gui
