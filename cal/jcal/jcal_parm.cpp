/* Parameter, environment-key, operator-command and auxiliary-data natives of
   CalZynCtrl, and the four small operations under them.  Every argument is
   checked before the core is called: a name of at most 19 bytes, a value of
   at most 39, an environment key of at most 19, an operator command of at
   most 254, an auxiliary key of at most 127 and a text of at most 1023
   bytes.  The next-natives keep no position: the caller hands in the last
   name or key it saw.  On every failure the result fields keep their
   values. */
#include "cal/jcal/jcal_parm.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cal/jcal/jcal_frame.h"
#include "com_morvel_zyn_cal_jni_CalZynCtrl.h"
#include "core/base/paramfile.h"
#include "core/cmd/zyncal.h"

namespace zyn::jcal {
namespace {

// Gives Java programs access to parameters, the environment file, operator commands and auxiliary
// data. A native copies its Java strings into bounded stack buffers, calls the core directly or
// through a helper of this namespace, and writes the result fields of the Java object as its last
// step, once nothing can fail any more. The helpers replace the core's return code with a code of
// the bridge, so the core's own number is found in the trace.
constexpr const char* kCtrl = "CalZynCtrl";
// The limits do not count the terminator; the buffers below are declared one byte larger.
constexpr size_t kNameMax = 19;      // parameter names and environment keys
constexpr size_t kValueMax = 39;     // parameter values
constexpr size_t kConfigMax = 255;   // environment-file values handed to Java
constexpr size_t kOpCmdMax = 254;    // operator commands
constexpr size_t kAuxKeyMax = 127;   // auxiliary keys
constexpr size_t kAuxTextMax = 1023; // auxiliary texts

}  // namespace

// The record is read into the caller's rec or, without one, into a local that is dropped on
// return. On failure value is not touched, so a caller must not use it then.
int zynGetParameter(const char* name, char* value, PTelem* rec) {
  PTelem local{};
  PTelem* p = rec != nullptr ? rec : &local;
  const int rc = zynGetParm(name, p);
  if (rc != 0) {
    JCAL_TRACE(kCtrl, 4, "zynGetParm (%s): %d", name, rc);
    return kParmReadFailed;
  }
  // Copies the whole member whatever the text's length, so value must be as large as VAL. The last
  // byte is then overwritten, which ends the text even when the column is filled to its end.
  std::memcpy(value, p->VAL, sizeof p->VAL);
  value[sizeof p->VAL - 1] = '\0';
  return 0;
}

// Reads the record first and replaces just name and value, so that the type and the other members
// are written back as they were. For the same reason a parameter that cannot be read is not
// created: the read's 83 is returned before anything is written.
int zynSetParameter(const char* name, const char* value) {
  PTelem rec{};
  // zynGetParameter needs a place for the old value; the update itself works on rec.
  char old[sizeof rec.VAL];
  const int rc = zynGetParameter(name, old, &rec);
  if (rc != 0) return rc;
  (void)std::snprintf(rec.NAME, sizeof rec.NAME, "%s", name);
  (void)std::snprintf(rec.VAL, sizeof rec.VAL, "%s", value);  // checked to fit by the caller
  const int wrc = zynWriteParm(name, &rec);
  if (wrc != 0) {
    JCAL_TRACE(kCtrl, 4, "zynWriteParm (%s): %d", name, wrc);
    return kParmWriteFailed;
  }
  return 0;
}

// The core takes the buffer size through a pointer, so a local copy is passed and the length it
// may leave there is not handed on.
int zynGetAuxiliaryData(const char* key, char* value, int32_t size) {
  int32_t n = size;
  const int rc = zynUserInfoGet(key, value, &n);
  if (rc != 0) {
    JCAL_TRACE(kCtrl, 4, "zynUserInfoGet (%s): %d", key, rc);
    return kAuxFailed;
  }
  return 0;
}

// key is input and output: it holds the last key seen on entry and the next one on success. Both
// sizes are those of the buffers, not of the texts in them.
int zynGetNextAuxiliaryData(char* key, int32_t key_size, char* value, int32_t value_size) {
  int32_t kn = key_size, vn = value_size;
  const int rc = zynUserInfoGetNext(key, &kn, value, &vn);
  if (rc != 0) {
    JCAL_TRACE(kCtrl, 4, "zynUserInfoGetNext (%s): %d", key, rc);
    return kAuxNextFailed;
  }
  return 0;
}

// The core call requires a length argument; its result is not used here.
int zynSetAuxiliaryData(const char* key, const char* text) {
  int32_t len = 0;
  const int rc = zynUserInfoSet(key, text, &len);
  if (rc != 0) {
    JCAL_TRACE(kCtrl, 4, "zynUserInfoSet (%s): %d", key, rc);
    return kAuxFailed;
  }
  return 0;
}

int zynDeleteAuxiliaryData(const char* key) {
  const int rc = zynUserInfoDelete(key);
  if (rc != 0) {
    JCAL_TRACE(kCtrl, 4, "zynUserInfoDelete (%s): %d", key, rc);
    return kAuxDeleteFailed;
  }
  return 0;
}

}  // namespace zyn::jcal

using namespace zyn::jcal;

extern "C" {

// Answers 15 for a name that is refused, else the helper's 83 or 0.
JNIEXPORT jint JNICALL Java_com_morvel_zyn_cal_jni_CalZynCtrl_zynGetZynParameter(JNIEnv* env, jobject obj,
                                                                                jstring jname) {
  JCall c(env, obj, kCtrl);
  JCAL_TRACE(kCtrl, 6, "zynGetZynParameter ()");
  char name[kNameMax + 1];
  if (JStringArg(c, jname, kNameMax, name) != kJTextOk) return 15;
  // Sized by the record member because zynGetParameter copies that many bytes.
  char value[sizeof PTelem{}.VAL];
  const int rc = zynGetParameter(name, value);
  if (rc != 0) return rc;
  WriteJString(c, "native_zynParamValue", value);
  return 0;
}

// Java walks the parameters by passing native_parm_name back in. Unlike zynGetZynParameter this
// calls the core directly and returns the core's code unchanged, so the end of the walk is not
// reported as 83.
JNIEXPORT jint JNICALL Java_com_morvel_zyn_cal_jni_CalZynCtrl_zynGetNextZynParameter(JNIEnv* env, jobject obj,
                                                                                    jstring jname) {
  JCall c(env, obj, kCtrl);
  JCAL_TRACE(kCtrl, 6, "zynGetNextZynParameter ()");
  char name[kNameMax + 1];
  if (JStringArg(c, jname, kNameMax, name) != kJTextOk) return 15;
  PTelem rec{};
  const int rc = zynGetNextParm(name, &rec);
  if (rc != 0) {
    JCAL_TRACE(kCtrl, 4, "zynGetNextParm (%s): %d", name, rc);
    return rc;
  }
  // Both members are terminated by force before they are used as C strings; a column filled to its
  // last byte loses that byte.
  rec.NAME[sizeof rec.NAME - 1] = '\0';
  rec.VAL[sizeof rec.VAL - 1] = '\0';
  WriteJString(c, "native_parm_name", rec.NAME);
  WriteJString(c, "native_parm_value", rec.VAL);
  WriteJShort(c, "native_parm_type", rec.TYPE);
  WriteJInt(c, "native_parm_len", rec.LEN);
  return 0;
}

// The value is not looked at when the name is refused, and 16 stands for either of them.
JNIEXPORT jint JNICALL Java_com_morvel_zyn_cal_jni_CalZynCtrl_zynSetZynParameter(JNIEnv* env, jobject obj,
                                                                                jstring jname, jstring jvalue) {
  JCall c(env, obj, kCtrl);
  JCAL_TRACE(kCtrl, 6, "zynSetZynParameter ()");
  char name[kNameMax + 1], value[kValueMax + 1];
  if (JStringArg(c, jname, kNameMax, name) != kJTextOk || JStringArg(c, jvalue, kValueMax, value) != kJTextOk)
    return 16;
  return zynSetParameter(name, value);
}

// The order of the checks decides the code: a refused key gives 18 even when ZYNENV is unset, an
// unset or empty ZYNENV gives 17, and a failed read gives 19.
JNIEXPORT jint JNICALL Java_com_morvel_zyn_cal_jni_CalZynCtrl_zynGetZynConfig(JNIEnv* env, jobject obj,
                                                                             jstring jkey) {
  JCall c(env, obj, kCtrl);
  JCAL_TRACE(kCtrl, 6, "zynGetZynConfig ()");
  char key[kNameMax + 1];
  if (JStringArg(c, jkey, kNameMax, key) != kJTextOk) return 18;
  const char* file = std::getenv("ZYNENV");
  if (file == nullptr || file[0] == '\0') return 17;
  // Holds the longest line of the file, so the length is tested after the read: a value of 255
  // bytes passes, one of 256 gives 19.
  char value[PARAMFILE_LINE_MAX + 1] = "";
  const int rc = ReadParamFile(file, key, value);
  if (rc != 0 || std::strlen(value) > kConfigMax) {
    JCAL_TRACE(kCtrl, 4, "ReadParamFile (%s, %s): %d", file, key, rc);
    return 19;  // a value too long for Java's 256 bytes is refused like a missing one
  }
  WriteJString(c, "native_zynConfigValue", value);
  return 0;
}

// Java sees one failure value, -1, for a refused text and for a failed call; the trace tells them
// apart, as the core's code is written there.
JNIEXPORT jint JNICALL Java_com_morvel_zyn_cal_jni_CalZynCtrl_zynStoreOK(JNIEnv* env, jobject obj, jstring jcmd) {
  JCall c(env, obj, kCtrl);
  JCAL_TRACE(kCtrl, 6, "zynStoreOK ()");
  char text[kOpCmdMax + 1];
  if (JStringArg(c, jcmd, kOpCmdMax, text) != kJTextOk) return -1;
  const int rc = zynStoreOK(text);
  if (rc != 0) {
    JCAL_TRACE(kCtrl, 3, "zynStoreOK: %d", rc);
    return -1;
  }
  return 0;
}

JNIEXPORT jint JNICALL Java_com_morvel_zyn_cal_jni_CalZynCtrl_zynGetZynAuxiliaryData(JNIEnv* env, jobject obj,
                                                                                    jstring jkey) {
  JCall c(env, obj, kCtrl);
  JCAL_TRACE(kCtrl, 6, "zynGetZynAuxiliaryData ()");
  char key[kAuxKeyMax + 1];
  if (JStringArg(c, jkey, kAuxKeyMax, key) != kJTextOk) return 15;
  char text[kAuxTextMax + 1] = "";
  // sizeof counts the terminator, so the core is offered 1024 bytes for a text of at most 1023.
  const int rc = zynGetAuxiliaryData(key, text, sizeof text);
  if (rc != 0) return rc;
  WriteJString(c, "native_zynAuxiliaryData", text);
  return 0;
}

// To walk the store Java passes native_zynAuxiliaryKey back in until the answer is not 0; 96
// covers the end of the walk as well as a failure.
JNIEXPORT jint JNICALL Java_com_morvel_zyn_cal_jni_CalZynCtrl_zynGetNextZynAuxiliaryData(JNIEnv* env, jobject obj,
                                                                                        jstring jkey) {
  JCall c(env, obj, kCtrl);
  JCAL_TRACE(kCtrl, 6, "zynGetNextZynAuxiliaryData ()");
  char key[kAuxKeyMax + 1];
  if (JStringArg(c, jkey, kAuxKeyMax, key) != kJTextOk) return 15;
  char text[kAuxTextMax + 1] = "";
  // The same array carries the old key in and the new key out. It has room for the longest key,
  // not just for the one passed in.
  const int rc = zynGetNextAuxiliaryData(key, sizeof key, text, sizeof text);
  if (rc != 0) return rc;
  WriteJString(c, "native_zynAuxiliaryKey", key);
  WriteJString(c, "native_zynAuxiliaryData", text);
  return 0;
}

// Both texts are checked before the store is changed; 16 means that one was refused, 92 that the
// store did not take them.
JNIEXPORT jint JNICALL Java_com_morvel_zyn_cal_jni_CalZynCtrl_zynSetZynAuxiliaryData(JNIEnv* env, jobject obj,
                                                                                    jstring jkey, jstring jtext) {
  JCall c(env, obj, kCtrl);
  JCAL_TRACE(kCtrl, 6, "zynSetZynAuxiliaryData ()");
  char key[kAuxKeyMax + 1], text[kAuxTextMax + 1];
  if (JStringArg(c, jkey, kAuxKeyMax, key) != kJTextOk || JStringArg(c, jtext, kAuxTextMax, text) != kJTextOk)
    return 16;
  return zynSetAuxiliaryData(key, text);
}

// A refused key gives 15, a failed delete 94.
JNIEXPORT jint JNICALL Java_com_morvel_zyn_cal_jni_CalZynCtrl_zynDeleteZynAuxiliaryData(JNIEnv* env, jobject obj,
                                                                                       jstring jkey) {
  JCall c(env, obj, kCtrl);
  JCAL_TRACE(kCtrl, 6, "zynDeleteZynAuxiliaryData ()");
  char key[kAuxKeyMax + 1];
  if (JStringArg(c, jkey, kAuxKeyMax, key) != kJTextOk) return 15;
  return zynDeleteAuxiliaryData(key);
}

}  // extern "C"
