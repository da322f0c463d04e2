/* Job-start and resident receive-entry natives of CalZynCtrl.  Each native
   moves one call-interface record between the fields of the calling object
   and the call interface; the field maps below are the one place that says
   which Java field holds which record field, in the record's order, and
   both directions walk them.  A record read from Java is zero-filled first,
   so a field the class lacks reads as empty text or 0; a text longer than
   its record field is refused with ZYNCAL_PARAMETER_CHECK (-5) before the
   call interface is called.  Only the list answers are translated (-1 to
   77, other failures to 78, a failed get to 79); change, delete, create and
   create-command pass the call interface's code through. */
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "cal/jcal/jcal_fieldmap.h"
#include "cal/jcal/jcal_frame.h"
#include "com_morvel_zyn_cal_jni_CalZynCtrl.h"
#include "core/cmd/zyncal.h"

namespace zyn::jcal {
namespace {

// Job-start entries and resident receive entries get the same set of natives: step to the next
// number, fetch one entry, apply an action to an entry, and create a command for one. Fetching
// fills a local record from the call interface and writes it to the object; the action and create
// natives go the other way and read the whole record from the object first. The object is
// therefore the only store between calls, and a fetched entry can be altered in Java and sent
// back. JCall comes first in each native because its constructor starts the core.
constexpr const char* kCtrl = "CalZynCtrl";
// Java sees these three numbers, and only from the list and get natives; the others return the
// call interface's code or -5.
constexpr int kListEnd = 77;
constexpr int kListFailed = 78;
constexpr int kGetFailed = 79;

// The same map serves both directions, so an entry added here is written by zynGetJS and also read
// by zynJobStartEntry and zynCreateJSCmd, the creator and last-used texts included.
constexpr FieldMap kJobStartFields[] = {
    JCAL_TEXT(ZynCalJobStartEntry, "native_js_vdsn", vdsn),
    JCAL_TEXT(ZynCalJobStartEntry, "native_js_uid_sender", uidsender),
    JCAL_TEXT(ZynCalJobStartEntry, "native_js_sid_sender", sidsender),
    JCAL_TEXT(ZynCalJobStartEntry, "native_js_sid_receiver", sidrcv),
    JCAL_INT32(ZynCalJobStartEntry, "native_js_cnt_sendatt", cntsendatt),
    JCAL_TEXT(ZynCalJobStartEntry, "native_js_dsn_batchjob", batchjob),
    JCAL_TEXT(ZynCalJobStartEntry, "native_js_uid_creator", uidcreator),
    JCAL_TEXT(ZynCalJobStartEntry, "native_js_comment", commentjs),
    JCAL_TEXT(ZynCalJobStartEntry, "native_js_dt_lastused", dtlastused),
};

// The JCAL_INT16 flags come from Java ints and keep only the low 16 bits when read: 65537 arrives
// as 1, and -1 stays -1. The kind must match the member's width, since the walks copy 2 bytes for
// it without looking at the size.
constexpr FieldMap kResidentFields[] = {
    JCAL_TEXT(ZynCalResidentEntry, "native_re_uid_local", uid_local),
    JCAL_TEXT(ZynCalResidentEntry, "native_re_vdsn", vdsn),
    JCAL_TEXT(ZynCalResidentEntry, "native_re_uid_sender", uid_sender),
    JCAL_TEXT(ZynCalResidentEntry, "native_re_sid_sender", sid_sender),
    JCAL_TEXT(ZynCalResidentEntry, "native_re_dsn_local", dsn_local),
    JCAL_TEXT(ZynCalResidentEntry, "native_re_s_replace", s_replace),
    JCAL_TEXT(ZynCalResidentEntry, "native_re_s_disp", s_disp),
    JCAL_INT16(ZynCalResidentEntry, "native_re_flg_stamp", flg_stamp),
    JCAL_TEXT(ZynCalResidentEntry, "native_re_s_printdef", s_printdef),
    JCAL_TEXT(ZynCalResidentEntry, "native_re_dsn_batchjob", dsn_batchjob),
    JCAL_TEXT(ZynCalResidentEntry, "native_re_uid_creator", uid_creator),
    JCAL_TEXT(ZynCalResidentEntry, "native_re_accnt_rcv", accnt_rcv),
    JCAL_TEXT(ZynCalResidentEntry, "native_re_comment", comment),
    JCAL_TEXT(ZynCalResidentEntry, "native_re_dt_lastused", dt_lastused),
    JCAL_TEXT(ZynCalResidentEntry, "native_re_vftyp", vftyp),
    JCAL_TEXT(ZynCalResidentEntry, "native_re_codetrans", codetrans),
    JCAL_TEXT(ZynCalResidentEntry, "native_re_codetable", codetable),
    JCAL_INT16(ZynCalResidentEntry, "native_re_flg_comp", flg_comp),
    JCAL_INT16(ZynCalResidentEntry, "native_re_flg_cryp", flg_cryp),
};

// Guards the 256-byte text buffer of write_fields; a map left out of this check could let a wider
// record field overrun it.
static_assert(fits_text_buffer(kJobStartFields) && fits_text_buffer(kResidentFields));

// The answer of a list step: -1 (no further entry) 77, another failure 78.
int list_answer(const char* what, int rc) {
  // Reaching the end is the normal close of a paging loop, so it is traced at level 8, while a
  // real failure uses 4. Callers come here only with a nonzero code.
  JCAL_TRACE(kCtrl, rc == ZYNCAL_END_FETCH ? 8 : 4, "%s: %d", what, rc);
  return rc == ZYNCAL_END_FETCH ? kListEnd : kListFailed;
}

}  // namespace
}  // namespace zyn::jcal

using namespace zyn::jcal;

extern "C" {

JNIEXPORT jint JNICALL Java_com_morvel_zyn_cal_jni_CalZynCtrl_zynGetNextJS(JNIEnv* env, jobject obj, jint cn) {
  JCall c(env, obj, kCtrl);
  JCAL_TRACE(kCtrl, 6, "zynGetNextJS (%d)", cn);
  // The number goes to Java only after success, so a failed or finished step leaves
  // native_js_next_cn as it was.
  int32_t next = 0;
  const int rc = zynGetNextJS(cn, &next);
  if (rc != 0) return list_answer("zynGetNextJS", rc);
  WriteJInt(c, "native_js_next_cn", next);
  return 0;
}

JNIEXPORT jint JNICALL Java_com_morvel_zyn_cal_jni_CalZynCtrl_zynGetJS(JNIEnv* env, jobject obj, jint cn) {
  JCall c(env, obj, kCtrl);
  JCAL_TRACE(kCtrl, 6, "zynGetJS (%d)", cn);
  ZynCalJobStartEntry entry{};
  const int rc = zynGetJS(cn, &entry);
  if (rc != 0) {
    JCAL_TRACE(kCtrl, 4, "zynGetJS (%d): %d", cn, rc);
    // Any failure reads as 79 in Java; the line above is where the call interface's own code is
    // kept.
    return kGetFailed;
  }
  write_fields(c, kJobStartFields, &entry);
  return 0;
}

JNIEXPORT jint JNICALL Java_com_morvel_zyn_cal_jni_CalZynCtrl_zynJobStartEntry(JNIEnv* env, jobject obj,
                                                                              jint action) {
  JCall c(env, obj, kCtrl);
  JCAL_TRACE(kCtrl, 6, "zynJobStartEntry (%d)", action);
  ZynCalJobStartEntry entry{};
  // All fields are read even when one is too long, and only then is the entry refused. A text as
  // long as its record field is already too long, because the terminator needs the last byte.
  if (read_fields(c, kJobStartFields, &entry) != 0) return ZYNCAL_PARAMETER_CHECK;
  // action goes on as Java gave it, and the record is not written back afterwards, so the object
  // keeps the values it sent.
  const int rc = zynJobStartEntry(action, &entry);
  if (rc != 0) JCAL_TRACE(kCtrl, 4, "zynJobStartEntry (%d): %d", action, rc);
  return rc;
}

JNIEXPORT jint JNICALL Java_com_morvel_zyn_cal_jni_CalZynCtrl_zynCreateJSCmd(JNIEnv* env, jobject obj) {
  JCall c(env, obj, kCtrl);
  JCAL_TRACE(kCtrl, 6, "zynCreateJSCmd ()");
  ZynCalJobStartEntry entry{};
  if (read_fields(c, kJobStartFields, &entry) != 0) return ZYNCAL_PARAMETER_CHECK;
  // Receives the number of the new command and reaches native_js_new_cn only when the call answers
  // 0.
  int32_t cn = 0;
  const int rc = zynCreateJSCmd(&cn, &entry);
  if (rc != 0) {
    JCAL_TRACE(kCtrl, 4, "zynCreateJSCmd: %d", rc);
    return rc;
  }
  WriteJInt(c, "native_js_new_cn", cn);
  return 0;
}

JNIEXPORT jint JNICALL Java_com_morvel_zyn_cal_jni_CalZynCtrl_zynGetNextRE(JNIEnv* env, jobject obj, jint cn) {
  JCall c(env, obj, kCtrl);
  JCAL_TRACE(kCtrl, 6, "zynGetNextRE (%d)", cn);
  int32_t next = 0;
  const int rc = zynGetNextRE(cn, &next);
  if (rc != 0) return list_answer("zynGetNextRE", rc);
  // Resident entries page through a field of their own, so a walk over them does not disturb the
  // position held in native_js_next_cn.
  WriteJInt(c, "native_re_next_cn", next);
  return 0;
}

JNIEXPORT jint JNICALL Java_com_morvel_zyn_cal_jni_CalZynCtrl_zynGetRE(JNIEnv* env, jobject obj, jint cn) {
  JCall c(env, obj, kCtrl);
  JCAL_TRACE(kCtrl, 6, "zynGetRE (%d)", cn);
  ZynCalResidentEntry entry{};
  const int rc = zynGetRE(cn, &entry);
  if (rc != 0) {
    JCAL_TRACE(kCtrl, 4, "zynGetRE (%d): %d", cn, rc);
    return kGetFailed;
  }
  // Overwrites every mapped field that the class declares, so unsaved changes in the object are
  // lost on a successful fetch; a failed one leaves them alone.
  write_fields(c, kResidentFields, &entry);
  return 0;
}

JNIEXPORT jint JNICALL Java_com_morvel_zyn_cal_jni_CalZynCtrl_zynResidentReceiveEntry(JNIEnv* env, jobject obj,
                                                                                     jint action) {
  JCall c(env, obj, kCtrl);
  JCAL_TRACE(kCtrl, 6, "zynResidentReceiveEntry (%d)", action);
  ZynCalResidentEntry entry{};
  // The record starts zero-filled and a missing int field leaves its destination at 0, so the call
  // interface gets defined values even from a class that lacks some fields.
  if (read_fields(c, kResidentFields, &entry) != 0) return ZYNCAL_PARAMETER_CHECK;
  const int rc = zynResidentReceiveEntry(action, &entry);
  if (rc != 0) JCAL_TRACE(kCtrl, 4, "zynResidentReceiveEntry (%d): %d", action, rc);
  // The code is returned untranslated, so negative values seen in Java here are the call
  // interface's own, apart from the -5 of the check above.
  return rc;
}

JNIEXPORT jint JNICALL Java_com_morvel_zyn_cal_jni_CalZynCtrl_zynCreateRECmd(JNIEnv* env, jobject obj) {
  JCall c(env, obj, kCtrl);
  JCAL_TRACE(kCtrl, 6, "zynCreateRECmd ()");
  ZynCalResidentEntry entry{};
  if (read_fields(c, kResidentFields, &entry) != 0) return ZYNCAL_PARAMETER_CHECK;
  int32_t cn = 0;
  const int rc = zynCreateRECmd(&cn, &entry);
  if (rc != 0) {
    // On failure the code goes back as it is and native_re_new_cn keeps its old value, so Java
    // must look at the status before using that number.
    JCAL_TRACE(kCtrl, 4, "zynCreateRECmd: %d", rc);
    return rc;
  }
  WriteJInt(c, "native_re_new_cn", cn);
  return 0;
}

}  // extern "C"
