/* Send and receive job natives of CalJob: new send entries, paging through
   send and receive jobs, one job with its end-to-end response and last
   error, holding, releasing and deleting jobs and responses, and the change
   markers (jcal_marker.h) that hand out only the jobs whose state changed.
   Every record handed to the call interface is zero-filled first; a failing
   call writes no field (except the reply of a refused send entry) and
   answers the native's failure status; the call interface's own code goes
   to the trace. */
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "cal/jcal/jcal_fieldmap.h"
#include "cal/jcal/jcal_frame.h"
#include "cal/jcal/jcal_marker.h"
#include "com_morvel_zyn_cal_jni_CalJob.h"
#include "core/cmd/zyncal.h"

namespace zyn::jcal {
namespace {

// Each native here builds a JCall, whose constructor also starts the core, then lets the call
// interface fill a local record and copies that record into the calling object through the field
// maps. Single reads, paging and the change markers share write_job and write_changed_job, so a
// field added to a map reaches all natives that use it. The plain paging natives hold no position:
// the caller passes a number in and finds the next one in a Java field. The return value carries
// only a status; data travels through fields.
constexpr const char* kJob = "CalJob";
// The statuses from here to kFailed are what Java receives in place of the call interface's codes,
// so changing a number changes what the Java side sees; 0 is success throughout.
constexpr int kNoMemory = 75;
constexpr int kCreateFailed = 76;
constexpr int kSendListEnd = 77;
constexpr int kSendListFailed = 78;
constexpr int kSendGetFailed = 79;
constexpr int kRcvListEnd = 80;
constexpr int kRcvListFailed = 81;
// Covers any failure of zynGetRcvEntry and of the paging natives that hand out a whole job; for
// these, the end of the list and a real error both read as 82.
constexpr int kNoJob = 82;
constexpr int kNoResponse = 90;
constexpr int kNoCommand = 91;
constexpr int kNoError = 95;
constexpr int kFailed = -1;

// The kind must agree with the member's width: the walk copies 4 bytes for JCAL_INT32 and 2 for
// JCAL_INT16 and consults the size only for texts. The last-change time is absent because it is
// worked out from several records; write_job adds it.
constexpr FieldMap kJobFields[] = {
    JCAL_INT16(ZynCalSendEntry, "native_actjob_i_error", i_error),
    JCAL_INT16(ZynCalSendEntry, "native_actjob_i_type", i_type),
    JCAL_TEXT(ZynCalSendEntry, "native_actjob_s_uid", s_uid),
    JCAL_TEXT(ZynCalSendEntry, "native_actjob_s_jobid", s_jobid),
    JCAL_TEXT(ZynCalSendEntry, "native_actjob_sid_dest", sid_dest),
    JCAL_TEXT(ZynCalSendEntry, "native_actjob_sid_sender", sid_sender),
    JCAL_TEXT(ZynCalSendEntry, "native_actjob_s_vdsn", s_vdsn),
    JCAL_TEXT(ZynCalSendEntry, "native_actjob_dt_created", dt_created),
    JCAL_INT32(ZynCalSendEntry, "native_actjob_cnt_sendatt", cnt_sendatt),
    JCAL_INT32(ZynCalSendEntry, "native_actjob_cn_se", cn_se),
    JCAL_INT32(ZynCalSendEntry, "native_actjob_cn_sk", cn_sk),
    JCAL_INT32(ZynCalSendEntry, "native_actjob_cn_ie", cn_ie),
    JCAL_INT32(ZynCalSendEntry, "native_actjob_cn_iz", cn_iz),
    JCAL_TEXT(ZynCalSendEntry, "native_actjob_status_et", status_et),
    JCAL_TEXT(ZynCalSendEntry, "native_actjob_status_se", status_se),
    JCAL_TEXT(ZynCalSendEntry, "native_actjob_status_sk", status_sk),
    JCAL_TEXT(ZynCalSendEntry, "native_actjob_status_ie", status_ie),
    JCAL_TEXT(ZynCalSendEntry, "native_actjob_status_iz", status_iz),
    JCAL_TEXT(ZynCalSendEntry, "native_actjob_dsn_local", dsn_local),
    JCAL_INT16(ZynCalSendEntry, "native_actjob_flg_comp", flg_comp),
    JCAL_INT16(ZynCalSendEntry, "native_actjob_flg_cryp", flg_cryp),
};

// Besides going to Java, i_qsid is used by zynGetRcvEntry as a command number when it looks for
// the latest change.
constexpr FieldMap kResponseFields[] = {
    JCAL_TEXT(ZynCalQsInfo, "native_eerp_s_status", s_status),
    JCAL_INT32(ZynCalQsInfo, "native_eerp_i_qsid", i_qsid),
};

constexpr FieldMap kCommandFields[] = {
    JCAL_TEXT(ZYNCMD2, "native_cmd_dt_lastchange", dt_lastchange),
    JCAL_INT16(ZYNCMD2, "native_cmd_errorcode", errorcode),
};

constexpr FieldMap kErrorFields[] = {
    JCAL_INT32(CalErrorInfo, "native_err_i_error", i_error),
    JCAL_INT32(CalErrorInfo, "native_err_i_errorno", i_errorno),
    JCAL_INT32(CalErrorInfo, "native_err_i_type", i_type),
    JCAL_TEXT(CalErrorInfo, "native_err_dt_created", dt_created),
    JCAL_TEXT(CalErrorInfo, "native_err_s_error_msg", s_error_msg),
};
// write_fields copies each text through a 256-byte buffer and puts a terminator at size - 1, so a
// mapped text of 0 or more than 256 bytes has to stop the build. A new map in this file needs its
// own term here.
static_assert(fits_text_buffer(kJobFields) && fits_text_buffer(kResponseFields) &&
              fits_text_buffer(kCommandFields) && fits_text_buffer(kErrorFields));

// The text fields of a new send entry with their buffer widths.
struct SendText {
  // Also the name that the "is too long" message reports to Java.
  const char* field;
  // Says which pointer of the parameter block receives this text's place in the shared buffer.
  char* ZynCalSendEntryParms::*member;
  // Counts the terminator, so 17 admits 16 bytes and 2 admits a single one. It is written by hand
  // because the members are pointers, from which sizeof could not give a width.
  size_t size;
};
const SendText kSendTexts[] = {
    {"native_job_dsn", &ZynCalSendEntryParms::dsn, 255},
    {"native_job_disp", &ZynCalSendEntryParms::disp, 2},
    {"native_job_format", &ZynCalSendEntryParms::format, 2},
    {"native_job_codein", &ZynCalSendEntryParms::codein, 2},
    {"native_job_inittime", &ZynCalSendEntryParms::inittime, 20},
    {"native_job_serial", &ZynCalSendEntryParms::serial, 2},
    {"native_job_label", &ZynCalSendEntryParms::label, 21},
    {"native_job_szVFTyp", &ZynCalSendEntryParms::szVFTyp, 2},
    {"native_job_tstamp", &ZynCalSendEntryParms::tstamp, 2},
    {"native_job_comp", &ZynCalSendEntryParms::comp, 2},
    {"native_job_cryp", &ZynCalSendEntryParms::cryp, 2},
    {"native_job_sid", &ZynCalSendEntryParms::sid, 17},
    {"native_job_dsnnew", &ZynCalSendEntryParms::dsnnew, 27},
    {"native_job_codeout", &ZynCalSendEntryParms::codeout, 2},
    {"native_job_uidsender", &ZynCalSendEntryParms::uidsender, 21},
    {"native_job_s_codetable", &ZynCalSendEntryParms::s_codetable, 255},
    {"native_job_s_msg", &ZynCalSendEntryParms::s_msg, 512},
    {"native_job_sid_originator", &ZynCalSendEntryParms::sid_originator, 17},
    {"native_job_efcheck", &ZynCalSendEntryParms::efcheck, 2},
    {"native_job_oid_orig", &ZynCalSendEntryParms::oid_orig, 26},
    {"native_job_oid_dest", &ZynCalSendEntryParms::oid_dest, 26},
};

// The latest change of up to three commands and of the entry itself (its
// end-of-send time): the greatest text; a number 0 or a failed read counts
// as no change.
std::string last_change_of_commands(const int32_t (&cns)[3], const ZynCalSendEntry& entry) {
  // Stays empty when no command can be read and the entry has no end-of-send time; the caller then
  // writes an empty text.
  std::string latest;
  for (size_t i = 0; i < 3; ++i) {
    if (cns[i] == 0) continue;
    ZYNCMD2 cmd{};
    if (zynlistcmd2(cns[i], &cmd) != 0) continue;
    // The comparison below treats the field as a C string, so it must end within its own bytes.
    cmd.dt_lastchange[sizeof cmd.dt_lastchange - 1] = '\0';
    // Texts are compared byte by byte, which matches time order as long as they are written year
    // first at a fixed width: "2006/12/30" followed by "2006/12/31" leaves the latter. The first
    // slot needs no comparison since latest is still empty.
    if (i == 0 || latest < cmd.dt_lastchange) latest = cmd.dt_lastchange;
  }
  // The length is bounded by the field width, so a time that fills the field without a terminator
  // is still read within it.
  std::string own(entry.dt_endsend, strnlen(entry.dt_endsend, sizeof entry.dt_endsend));
  if (own > latest) latest = own;
  return latest;
}

void write_job(const JCall& c, const ZynCalSendEntry& entry, const std::string& last_change) {
  // Written apart from the map because the value belongs to no single member of the entry.
  WriteJString(c, "native_actjob_dt_lastchange", last_change.c_str());
  write_fields(c, kJobFields, &entry);
}

// One job as the paging methods with error and the markers hand it out.
void write_changed_job(const JCall& c, const ChangedJob& job, bool with_response) {
  // Send jobs come without a response; for them the object's response fields are left untouched.
  if (with_response) write_fields(c, kResponseFields, &job.qs);
  write_job(c, job.entry, last_change_from_info(job.last));
  write_fields(c, kErrorFields, &job.err);
}

int traced(const char* what, int32_t cn, int rc, int status) {
  // Keeps the call interface's own code in the trace before it is replaced, and returns status so
  // that a native can trace and leave in one statement.
  JCAL_TRACE(kJob, 4, "%s (%d): %d", what, cn, rc);
  return status;
}

// Folds every nonzero code into -1 and traces it; success is silent. It serves the natives that
// change a job or response and have no data to hand back.
int reply_call(const char* what, int32_t cn, int rc) { return rc == 0 ? 0 : traced(what, cn, rc, kFailed); }

}  // namespace
}  // namespace zyn::jcal

using namespace zyn::jcal;

extern "C" {

// Gathers the texts into one block, points the parameter record into it and creates the entry. The
// new job number comes back in native_job_jobid, and a refusal leaves its reason in
// native_job_s_msg with status 76.
JNIEXPORT jint JNICALL Java_com_morvel_zyn_cal_jni_CalJob_zynCreateSendEntryCmdS(JNIEnv* env, jobject obj) {
  JCall c(env, obj, kJob);
  JCAL_TRACE(kJob, 6, "zynCreateSendEntryCmdS ()");
  // One allocation holds all texts, 1217 bytes with the present table. Both loops walk the same
  // table, so the sum always matches the space handed out below.
  size_t total = 0;
  for (const SendText& t : kSendTexts) total += t.size;
  std::vector<char> block;
  // A C++ exception must not leave a native and run into the virtual machine, so a failed
  // allocation becomes status 75.
  try {
    block.assign(total, '\0');
  } catch (const std::bad_alloc&) {
    return kNoMemory;
  }
  // The pointers set below refer into block, which owns the bytes and therefore has to outlive the
  // call and the reading of s_msg.
  ZynCalSendEntryParms parms{};
  char* at = block.data();
  const char* too_long = nullptr;
  for (const SendText& t : kSendTexts) {
    parms.*t.member = at;
    // Reading goes on after a text that is too long, so the trace names each one, while only the
    // first is kept for the message to Java.
    if (ReadJString(c, t.field, at, t.size) != kJTextOk && too_long == nullptr) too_long = t.field;
    at += t.size;
  }
  // A class without this field leaves the 0 from the initialisation above.
  ReadJInt(c, "native_job_lMaxRecl", &parms.lMaxRecl);
  // The refusal comes before the call interface is reached, so no entry is created from a text
  // that was emptied for being too long.
  if (too_long != nullptr) {
    char msg[128];
    std::snprintf(msg, sizeof msg, "%s is too long", too_long);
    JCAL_TRACE(kJob, 4, "zynCreateSendEntryCmdS: %s", msg);
    WriteJString(c, "native_job_s_msg", msg);
    return kCreateFailed;
  }
  // The end-to-end check is never passed; empty stations are none.
  parms.efcheck[0] = '\0';
  // Must follow the loop, which gives every text a non-null pointer. Only the pointer is dropped;
  // the bytes stay with block.
  if (parms.sid[0] == '\0') parms.sid = nullptr;
  if (parms.sid_originator[0] == '\0') parms.sid_originator = nullptr;
  const int rc = zynCreateSendEntryCmdS(&parms);
  // A positive answer is the new job number itself, so 0 counts as a failure here, unlike in the
  // other calls of this file.
  if (rc <= 0) {
    JCAL_TRACE(kJob, 4, "zynCreateSendEntryCmdS: %d", rc);
    // s_msg points to a 512-byte area in block that was first filled from the same Java field, so
    // the field gets back whatever the area holds after the call.
    WriteJString(c, "native_job_s_msg", parms.s_msg);
    return kCreateFailed;
  }
  WriteJInt(c, "native_job_jobid", rc);
  return 0;
}

JNIEXPORT jint JNICALL Java_com_morvel_zyn_cal_jni_CalJob_zynGetNextSendCmd(JNIEnv* env, jobject obj, jint cn) {
  JCall c(env, obj, kJob);
  int32_t next = 0;
  const int rc = zynGetNextSendCmd(cn, &next);
  // The end of the list is kept apart from a failure, so a Java loop can stop on 77 and report 78.
  if (rc != 0) return traced("zynGetNextSendCmd", cn, rc, rc == ZYNCAL_END_FETCH ? kSendListEnd : kSendListFailed);
  WriteJInt(c, "native_enumjobs_nextjobnum", next);
  return 0;
}

JNIEXPORT jint JNICALL Java_com_morvel_zyn_cal_jni_CalJob_zynGetSendEntry(JNIEnv* env, jobject obj, jint cn) {
  JCall c(env, obj, kJob);
  ZynCalSendEntry entry{};
  const int rc = zynGetSendEntry(cn, &entry);
  if (rc != 0) return traced("zynGetSendEntry", cn, rc, kSendGetFailed);
  // A send job has two commands to consider, cn_se and cn_sk; the 0 fills the third slot and is
  // skipped.
  write_job(c, entry, last_change_of_commands({entry.cn_se, entry.cn_sk, 0}, entry));
  return 0;
}

JNIEXPORT jint JNICALL Java_com_morvel_zyn_cal_jni_CalJob_zynGetNextRcvCmd(JNIEnv* env, jobject obj, jint cn) {
  JCall c(env, obj, kJob);
  int32_t next = 0;
  const int rc = zynGetNextRcvCmd(cn, &next);
  if (rc != 0) return traced("zynGetNextRcvCmd", cn, rc, rc == ZYNCAL_END_FETCH ? kRcvListEnd : kRcvListFailed);
  WriteJInt(c, "native_enumjobs_nextjobnum", next);
  return 0;
}

JNIEXPORT jint JNICALL Java_com_morvel_zyn_cal_jni_CalJob_zynGetRcvEntry(JNIEnv* env, jobject obj, jint cn) {
  JCall c(env, obj, kJob);
  ZynCalSendEntry entry{};
  const int rc = zynGetRcvEntry(cn, &entry);
  if (rc != 0) return traced("zynGetRcvEntry", cn, rc, kNoJob);
  ZynCalQsInfo qs{};
  // A job without a response is no error: the response fields then keep their former values and
  // the job is still written.
  const bool has_response = zynGetQsInfo(cn, &qs) == 0;
  if (has_response) write_fields(c, kResponseFields, &qs);
  // The response counts as a third command through its i_qsid; without one, 0 takes the slot out
  // of the comparison.
  write_job(c, entry, last_change_of_commands({entry.cn_ie, entry.cn_iz, has_response ? qs.i_qsid : 0}, entry));
  return 0;
}

JNIEXPORT jint JNICALL Java_com_morvel_zyn_cal_jni_CalJob_zynGetCmd2(JNIEnv* env, jobject obj, jint cn) {
  JCall c(env, obj, kJob);
  ZYNCMD2 cmd{};
  const int rc = zynlistcmd2(cn, &cmd);
  if (rc != 0) return traced("zynlistcmd2", cn, rc, kNoCommand);
  // No terminator is forced here as in last_change_of_commands, because write_fields ends its own
  // copy of the text.
  write_fields(c, kCommandFields, &cmd);
  return 0;
}

JNIEXPORT jint JNICALL Java_com_morvel_zyn_cal_jni_CalJob_zynGetEERPEntry(JNIEnv* env, jobject obj, jint cn) {
  JCall c(env, obj, kJob);
  ZynCalQsInfo qs{};
  const int rc = zynGetQsInfo(cn, &qs);
  if (rc != 0) return traced("zynGetQsInfo", cn, rc, kNoResponse);
  write_fields(c, kResponseFields, &qs);
  return 0;
}

JNIEXPORT jint JNICALL Java_com_morvel_zyn_cal_jni_CalJob_zynGetRcvSndCmdStatus(JNIEnv*, jobject, jint, jint, jint) {
  return 0;
}

JNIEXPORT jint JNICALL Java_com_morvel_zyn_cal_jni_CalJob_zynSetSendEntry(JNIEnv* env, jobject obj, jint cn,
                                                                         jint mode) {
  JCall c(env, obj, kJob);
  // The call needs a place for its reply, but the text goes no further; Java learns only 0 or -1,
  // and the trace gets the code.
  char reply[512] = " ";
  return reply_call("zynSetSendEntry", cn, zynSetSendEntry(cn, mode, 0, reply));
}

JNIEXPORT jint JNICALL Java_com_morvel_zyn_cal_jni_CalJob_zynReleaseEERP(JNIEnv* env, jobject obj, jint cn) {
  JCall c(env, obj, kJob);
  char reply[1024] = " ";
  return reply_call("zynQsRelease", cn, zynQsRelease(cn, reply));
}

JNIEXPORT jint JNICALL Java_com_morvel_zyn_cal_jni_CalJob_zynDeleteEERP(JNIEnv* env, jobject obj, jint cn) {
  JCall c(env, obj, kJob);
  char reply[1024] = " ";
  return reply_call("zynQsDelete", cn, zynQsDelete(cn, reply));
}

JNIEXPORT jint JNICALL Java_com_morvel_zyn_cal_jni_CalJob_zynRemoveStatisticEntry(JNIEnv* env, jobject obj,
                                                                                 jint cn) {
  JCall c(env, obj, kJob);
  return reply_call("zynRemoveSsEntry", cn, zynRemoveSsEntry(cn));
}

JNIEXPORT jint JNICALL Java_com_morvel_zyn_cal_jni_CalJob_zynGetJobError(JNIEnv* env, jobject obj, jint cn) {
  JCall c(env, obj, kJob);
  CalErrorInfo err{};
  // Fills the same error fields as the paging natives that return a job with its error.
  const int rc = zynGetErrorInfoCn(cn, &err);
  if (rc != 0) return traced("zynGetErrorInfoCn", cn, rc, kNoError);
  write_fields(c, kErrorFields, &err);
  return 0;
}

JNIEXPORT jint JNICALL Java_com_morvel_zyn_cal_jni_CalJob_zynGetNextRcvEntryWithVirtQsErr(JNIEnv* env, jobject obj,
                                                                                         jint cn) {
  JCall c(env, obj, kJob);
  ChangedJob job{};
  // One call fills all four parts of the job, so entry, response, error and last change come from
  // the same step.
  const int rc = zynGetNextRcvEntryWithVirtQsErr(cn, &job.entry, &job.qs, &job.err, &job.last);
  if (rc != 0) return traced("zynGetNextRcvEntryWithVirtQsErr", cn, rc, kNoJob);
  write_changed_job(c, job, true);
  return 0;
}

JNIEXPORT jint JNICALL Java_com_morvel_zyn_cal_jni_CalJob_zynGetNextSendErrCh(JNIEnv* env, jobject obj, jint cn) {
  JCall c(env, obj, kJob);
  ChangedJob job{};
  const int rc = zynGetNextSendErrCh(cn, &job.entry, &job.err, &job.last);
  // The response part of job stays zero-filled, which is why false is passed below.
  if (rc != 0) return traced("zynGetNextSendErrCh", cn, rc, kNoJob);
  write_changed_job(c, job, false);
  return 0;
}

JNIEXPORT jint JNICALL Java_com_morvel_zyn_cal_jni_CalJob_zynGetNextRcvEntryUsingMarker(JNIEnv* env, jobject obj,
                                                                                       jint cn) {
  JCall c(env, obj, kJob);
  ChangedJob job{};
  // Every nonzero answer becomes 82, and this native adds no trace line of its own.
  if (next_changed_job(MarkerKind::kReceive, cn, &job) != 0) return kNoJob;
  write_changed_job(c, job, true);
  return 0;
}

JNIEXPORT jint JNICALL Java_com_morvel_zyn_cal_jni_CalJob_zynGetNextSndEntryUsingMarker(JNIEnv* env, jobject obj,
                                                                                       jint cn) {
  JCall c(env, obj, kJob);
  ChangedJob job{};
  // Differs from the receive variant in the marker kind and in leaving out the response.
  if (next_changed_job(MarkerKind::kSend, cn, &job) != 0) return kNoJob;
  write_changed_job(c, job, false);
  return 0;
}

JNIEXPORT jint JNICALL Java_com_morvel_zyn_cal_jni_CalJob_zynGetRcvEntryDummy(JNIEnv* env, jobject obj, jint,
                                                                             jint) {
  // Hands out fixed sample values without asking the call interface for a job. They pass through
  // the same maps and writers as real data, but the error fields are not written.
  JCall c(env, obj, kJob);
  ZynCalQsInfo qs{};
  std::strcpy(qs.s_status, "en");
  qs.i_qsid = 1237;
  ZynCalSendEntry e{};
  std::strcpy(e.s_jobid, "1234");
  std::strcpy(e.sid_dest, "SIDDEST");
  std::strcpy(e.sid_sender, "LOC");
  std::strcpy(e.s_vdsn, "VDSN");
  std::strcpy(e.dt_created, "2005/04/31");
  e.cnt_sendatt = 2;
  e.cn_se = 1235;
  e.cn_iz = 1236;
  // Sets the five state texts alike; the arrays decay to char pointers, so their different members
  // can share one loop.
  for (char* state : {e.status_et, e.status_se, e.status_sk, e.status_ie, e.status_iz}) std::strcpy(state, "en");
  std::strcpy(e.dsn_local, "c:\\dummy\\test.dat");
  write_fields(c, kResponseFields, &qs);
  write_job(c, e, "2006/12/31");
  return 0;
}

}  // extern "C"
