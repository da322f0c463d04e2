// The job-start record.
//
// The fields are fixed-size texts; every text enters through
// CopyPrintableString, so each fits its place in ZynCalJobStartEntry.  The
// record crosses to the call interface as that struct (the interface's own
// layout, offsets 0, 27, 48, 65, 84, 88, 343, 364, 415; 436 bytes); texts
// are UTF-8 on both sides, so the comment's code-page conversion is the
// identity here.
#include "gui/shared/jobstart.h"
#include "gui/shared/recordfields.h"

#include <algorithm>
#include <cstring>

namespace zyn::gui {

namespace {

// Carries one job-start entry between the object's fixed-size members and the call interface's
// record. ToRecord and FromRecord copy field by field, and the create, change, delete and read
// calls go through them. The command number is kept apart in cn_: GetJobStartEntryDB reads the
// entry it names, so it has to be set first, for instance from GetNextJS. The assertion stops the
// build when the record's size no longer matches the layout given above.
static_assert(sizeof(ZynCalJobStartEntry) == 436);

}  // namespace

CJobStart::CJobStart() = default;

CJobStart::CJobStart(const CJobStart& other) { *this = other; }

// Passes the fields through a temporary record, so zyndll_ is left out and each object keeps its
// own binding. cn_ is copied by hand because the record has no place for it.
CJobStart& CJobStart::operator=(const CJobStart& o) {
  if (this == &o) return *this;
  cn_ = o.cn_;
  FromRecord(o.ToRecord());
  return *this;
}

int CJobStart::SetCN(int32_t cn) {
  cn_ = cn;
  return 0;
}
int CJobStart::SetVDSN(const std::string& v) { return SetRecordField(vdsn_, v); }
int CJobStart::SetUIDSender(const std::string& v) { return SetRecordField(uid_sender_, v); }
int CJobStart::SetSIDSender(const std::string& v) { return SetRecordField(sid_sender_, v); }
int CJobStart::SetSIDReceiver(const std::string& v) { return SetRecordField(sid_receiver_, v); }
int CJobStart::SetBatchJob(const std::string& v) { return SetRecordField(batch_job_, v); }
int CJobStart::SetUIDCreator(const std::string& v) { return SetRecordField(uid_creator_, v); }
int CJobStart::SetCntSendAtt(int32_t n) {
  cnt_send_att_ = n;
  return 0;
}
int CJobStart::SetCommentJS(const std::string& v) { return SetRecordField(comment_, v); }
int CJobStart::SetDTLastUsed(const std::string& v) { return SetRecordField(dt_last_used_, v); }

ZynCalJobStartEntry CJobStart::ToRecord() const {
  ZynCalJobStartEntry r{};
  CopyRecordText(r.vdsn, vdsn_);
  CopyRecordText(r.uidsender, uid_sender_);
  CopyRecordText(r.sidsender, sid_sender_);
  CopyRecordText(r.sidrcv, sid_receiver_);
  r.cntsendatt = cnt_send_att_;
  CopyRecordText(r.batchjob, batch_job_);
  CopyRecordText(r.uidcreator, uid_creator_);
  CopyRecordText(r.commentjs, comment_);
  CopyRecordText(r.dtlastused, dt_last_used_);
  return r;
}

void CJobStart::FromRecord(const ZynCalJobStartEntry& r) {
  CopyRecordText(vdsn_, r.vdsn);
  CopyRecordText(uid_sender_, r.uidsender);
  CopyRecordText(sid_sender_, r.sidsender);
  CopyRecordText(sid_receiver_, r.sidrcv);
  cnt_send_att_ = r.cntsendatt;
  CopyRecordText(batch_job_, r.batchjob);
  CopyRecordText(uid_creator_, r.uidcreator);
  CopyRecordText(comment_, r.commentjs);
  CopyRecordText(dt_last_used_, r.dtlastused);
}

// The answer lands in a local first, so a failed call leaves the caller's *cn as it was.
int CJobStart::GetNextJS(int32_t* cn) {
  int32_t next = 0;
  const int rc = ZYN_CAL_CALL(zyndll_, m_pzynGetNextJS, "CJobStart::GetNextJS", *cn, &next);
  if (rc == 0) *cn = next;
  return rc;
}

int CJobStart::GetJobStartEntryDB() {
  ZynCalJobStartEntry r{};
  const int rc = ZYN_CAL_CALL(zyndll_, m_pzynGetJS, "CJobStart::GetJobStartEntryDB", cn_, &r);
  if (rc == 0) FromRecord(r);
  return rc;
}

// One call-interface function serves three operations, told apart by the number: 3 creates, 1
// changes, 2 deletes. It works on a local record, so nothing it may write there reaches the
// members.
int CJobStart::CreateJobStartEntryDB() {
  ZynCalJobStartEntry r = ToRecord();
  return ZYN_CAL_CALL(zyndll_, m_pzynJobStartEntry, "CJobStart::CreateJobStartEntryDB", 3, &r);
}

// cn_ is not passed on; only the record's own fields tell the call interface which entry is meant.
int CJobStart::UpdateJobStartEntryDB() {
  ZynCalJobStartEntry r = ToRecord();
  return ZYN_CAL_CALL(zyndll_, m_pzynJobStartEntry, "CJobStart::UpdateJobStartEntryDB", 1, &r);
}

// Fills only the fields that identify the entry and leaves the rest zero. Whole fields can be
// copied with memcpy because both sides are the same struct.
int CJobStart::DeleteJobStartEntryDB() {
  const ZynCalJobStartEntry full = ToRecord();
  ZynCalJobStartEntry r{};
  std::memcpy(r.vdsn, full.vdsn, sizeof r.vdsn);
  std::memcpy(r.uidsender, full.uidsender, sizeof r.uidsender);
  std::memcpy(r.sidsender, full.sidsender, sizeof r.sidsender);
  std::memcpy(r.sidrcv, full.sidrcv, sizeof r.sidrcv);
  r.cntsendatt = full.cntsendatt;
  return ZYN_CAL_CALL(zyndll_, m_pzynJobStartEntry, "CJobStart::DeleteJobStartEntryDB", 2, &r);
}

}  // namespace zyn::gui
