// The job-start record.
//
// The fields are fixed-size texts; every text enters through
// CopyPrintableString, so each fits its place in ZynCalJobStartEntry.  The
// record crosses to the call interface as that struct (the interface's own
// layout, offsets 0, 27, 48, 65, 84, 88, 343, 364, 415; 436 bytes); texts
// are UTF-8 on both sides, so the comment's code-page conversion is the
// identity here.
#include "gui/shared/jobstart.h"

#include <algorithm>
#include <cstring>

namespace zyn::gui {

namespace {

static_assert(sizeof(ZynCalJobStartEntry) == 436);

template <size_t N>
int SetField(char (&field)[N], const std::string& v) {
  return CopyPrintableString(field, v.c_str(), static_cast<int>(N));
}

// Field and record text of the same or a larger capacity; copies are
// always terminated within the destination.
template <size_t N, size_t M>
void CopyText(char (&dest)[N], const char (&src)[M]) {
  const size_t n = std::min<size_t>({N - 1, M - 1, ::strnlen(src, M)});
  std::memcpy(dest, src, n);
  std::memset(dest + n, 0, N - n);
}

}  // namespace

CJobStart::CJobStart() = default;

CJobStart::CJobStart(const CJobStart& other) { *this = other; }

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
int CJobStart::SetVDSN(const std::string& v) { return SetField(vdsn_, v); }
int CJobStart::SetUIDSender(const std::string& v) { return SetField(uid_sender_, v); }
int CJobStart::SetSIDSender(const std::string& v) { return SetField(sid_sender_, v); }
int CJobStart::SetSIDReceiver(const std::string& v) { return SetField(sid_receiver_, v); }
int CJobStart::SetBatchJob(const std::string& v) { return SetField(batch_job_, v); }
int CJobStart::SetUIDCreator(const std::string& v) { return SetField(uid_creator_, v); }
int CJobStart::SetCntSendAtt(int32_t n) {
  cnt_send_att_ = n;
  return 0;
}
int CJobStart::SetCommentJS(const std::string& v) { return SetField(comment_, v); }
int CJobStart::SetDTLastUsed(const std::string& v) { return SetField(dt_last_used_, v); }

ZynCalJobStartEntry CJobStart::ToRecord() const {
  ZynCalJobStartEntry r{};
  CopyText(r.vdsn, vdsn_);
  CopyText(r.uidsender, uid_sender_);
  CopyText(r.sidsender, sid_sender_);
  CopyText(r.sidrcv, sid_receiver_);
  r.cntsendatt = cnt_send_att_;
  CopyText(r.batchjob, batch_job_);
  CopyText(r.uidcreator, uid_creator_);
  CopyText(r.commentjs, comment_);
  CopyText(r.dtlastused, dt_last_used_);
  return r;
}

void CJobStart::FromRecord(const ZynCalJobStartEntry& r) {
  CopyText(vdsn_, r.vdsn);
  CopyText(uid_sender_, r.uidsender);
  CopyText(sid_sender_, r.sidsender);
  CopyText(sid_receiver_, r.sidrcv);
  cnt_send_att_ = r.cntsendatt;
  CopyText(batch_job_, r.batchjob);
  CopyText(uid_creator_, r.uidcreator);
  CopyText(comment_, r.commentjs);
  CopyText(dt_last_used_, r.dtlastused);
}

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

int CJobStart::CreateJobStartEntryDB() {
  ZynCalJobStartEntry r = ToRecord();
  return ZYN_CAL_CALL(zyndll_, m_pzynJobStartEntry, "CJobStart::CreateJobStartEntryDB", 3, &r);
}

int CJobStart::UpdateJobStartEntryDB() {
  ZynCalJobStartEntry r = ToRecord();
  return ZYN_CAL_CALL(zyndll_, m_pzynJobStartEntry, "CJobStart::UpdateJobStartEntryDB", 1, &r);
}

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
