/* User natives of CalUser over the call interface's zynGetNextUser,
   zynGetUser and zynUser.  A user id is checked before any call (-1); the
   call interface's answers become -3 (no such user or no further one), -4
   (the user's directories) or -2 (every other failure).  A text longer than
   its entry field is refused with -1, never cut; the password never reaches
   the trace. */
#include <cstdint>
#include <cstring>

#include "cal/jcal/jcal_fieldmap.h"
#include "cal/jcal/jcal_frame.h"
#include "com_morvel_zyn_cal_jni_CalUser.h"
#include "core/cmd/zyncal.h"
#include "core/tables/userutil.h"

namespace zyn::jcal {
namespace {

constexpr const char* kUser = "CalUser";
constexpr int kBadArgument = -1;
constexpr int kFailed = -2;
constexpr int kNoUser = -3;
constexpr int kDirectories = -4;
constexpr size_t kNativeIdMax = 30;  // what the reading natives pass on
constexpr size_t kIdMax = sizeof(ZynCalUserEntry::UID) - 1;
constexpr size_t kNameMax = sizeof(ZynCalUserEntry::NAMEUSR) - 1;

constexpr FieldMap kUserFields[] = {
    JCAL_TEXT(ZynCalUserEntry, "native_info_loginName", UID),
    JCAL_TEXT(ZynCalUserEntry, "native_info_fullName", NAMEUSR),
    JCAL_TEXT(ZynCalUserEntry, "native_info_role", PRIVUSR),
    JCAL_TEXT(ZynCalUserEntry, "native_info_language", LANGUAGE),
    JCAL_TEXT(ZynCalUserEntry, "native_info_password", PASSWORD),
    JCAL_TEXT(ZynCalUserEntry, "native_info_profsess", PROFSESS),
};
static_assert(fits_text_buffer(kUserFields));

// -1 of the call interface is "no such user", every other failure -2.
int answer(const char* what, int rc) {
  if (rc == 0) return 0;
  JCAL_TRACE(kUser, 4, "%s: %d", what, rc);
  if (rc == ZYNCAL_END_FETCH) return kNoUser;
  if (rc >= ZYNUTL_E_USER_INBOX && rc <= ZYNUTL_E_REN_OUTBOX) return kDirectories;
  return kFailed;
}

}  // namespace
}  // namespace zyn::jcal

using namespace zyn::jcal;

extern "C" {

JNIEXPORT jint JNICALL Java_com_morvel_zyn_cal_jni_CalUser_zynGetUser(JNIEnv* env, jobject obj, jstring id) {
  JCall c(env, obj, kUser);
  char uid[kNativeIdMax + 1] = "";
  if (JStringArg(c, id, kNativeIdMax, uid) != kJTextOk) return kBadArgument;
  JCAL_TRACE(kUser, 6, "zynGetUser (%s)", uid);
  ZynCalUserEntry entry{};
  const int rc = answer("zynGetUser", zynGetUser(uid, &entry));
  if (rc == 0) write_fields(c, kUserFields, &entry);
  return rc;
}

JNIEXPORT jint JNICALL Java_com_morvel_zyn_cal_jni_CalUser_zynGetNextUser(JNIEnv* env, jobject obj, jstring id) {
  JCall c(env, obj, kUser);
  // The empty id starts a walk; a null one or one beyond 31 bytes is refused.
  char uid[32] = "";
  if (id == nullptr || GetJString(c, id, uid, sizeof uid) != kJTextOk) return kBadArgument;
  JCAL_TRACE(kUser, 6, "zynGetNextUser (%s)", uid);
  char next[sizeof(ZynCalUserEntry::UID)] = "";
  const int rc = answer("zynGetNextUser", zynGetNextUser(uid, next));
  if (rc == 0) WriteJString(c, "native_info_nextUser", next);
  return rc;
}

JNIEXPORT jint JNICALL Java_com_morvel_zyn_cal_jni_CalUser_zynDeleteUser(JNIEnv* env, jobject obj, jstring id) {
  JCall c(env, obj, kUser);
  char uid[kNativeIdMax + 1] = "";
  if (JStringArg(c, id, kNativeIdMax, uid) != kJTextOk) return kBadArgument;
  JCAL_TRACE(kUser, 6, "zynDeleteUser (%s)", uid);
  ZynCalUserEntry entry{};
  (void)zynGetUser(uid, &entry);  // an unknown user leaves the entry empty, which zynUser refuses
  return answer("zynDeleteUser", zynUser(ZYNCAL_USER_DELETE, &entry));
}

JNIEXPORT jint JNICALL Java_com_morvel_zyn_cal_jni_CalUser_zynCreateUpdateUser(JNIEnv* env, jobject obj,
                                                                             jint action, jstring id,
                                                                             jstring fullName, jstring privilege,
                                                                             jstring language, jstring password,
                                                                             jstring sessionProfile) {
  JCall c(env, obj, kUser);
  ZynCalUserEntry entry{};
  if (JStringArg(c, id, kIdMax, entry.UID) != kJTextOk) return kBadArgument;
  JCAL_TRACE(kUser, 6, "zynCreateUpdateUser (%d, %s)", action, entry.UID);
  // A null text is the empty one; a text beyond its field is refused.
  struct Text {
    jstring s;
    char* dest;
    size_t size;
  };
  const Text texts[] = {{fullName, entry.NAMEUSR, kNameMax + 1},
                        {privilege, entry.PRIVUSR, sizeof entry.PRIVUSR},
                        {language, entry.LANGUAGE, sizeof entry.LANGUAGE},
                        {password, entry.PASSWORD, sizeof entry.PASSWORD},
                        {sessionProfile, entry.PROFSESS, sizeof entry.PROFSESS}};
  for (const Text& t : texts)
    if (GetJString(c, t.s, t.dest, t.size) != kJTextOk) {
      JCAL_TRACE(kUser, 4, "zynCreateUpdateUser: a text of %s is too long", entry.UID);
      return kBadArgument;
    }
  std::strcpy(entry.USERSID, " ");
  return answer("zynCreateUpdateUser", zynUser(action, &entry));
}

}  // extern "C"
