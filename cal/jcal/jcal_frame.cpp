/* The frame of the Java bridge's natives.  Every value moves through a field
   of the calling object, looked up by name and signature on the object's
   class at each access; nothing is cached.  A field the class does not
   declare is skipped and the look-up's NoSuchFieldError cleared, so that the
   native goes on without an exception pending.  Local references that a
   helper creates are given back before it returns, so that a native that
   moves many fields stays within the virtual machine's local capacity.
   Texts are the virtual machine's modified UTF-8 bytes, copied without
   conversion; every limit counts those bytes.  A text that does not fit its
   destination is refused, never cut.  Password fields never reach the
   trace with their value. */
#include "cal/jcal/jcal_frame.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string_view>

#include "core/corestart.h"

namespace zyn::jcal {
namespace {

constexpr const char* kStringSig = "Ljava/lang/String;";
constexpr const char* kIntSig = "I";

// Fields whose values stay out of the trace.
bool is_password_field(const char* field) {
  static constexpr std::string_view kSecret[] = {"info_op_pswfrom", "info_op_pswto", "info_lu_password",
                                                 "native_info_password"};
  for (std::string_view s : kSecret)
    if (s == field) return true;
  return false;
}

const char* shown(const char* field, const char* value) { return is_password_field(field) ? "***" : value; }

// The field's id, or null (and no exception pending) when the class has no
// such field.
jfieldID field_id(const JCall& c, const char* field, const char* sig) {
  JNIEnv* env = c.env();
  jfieldID id = env->GetFieldID(c.cls(), field, sig);
  if (env->ExceptionCheck()) {
    env->ExceptionClear();
    return nullptr;
  }
  return id;
}

}  // namespace

JCall::JCall(JNIEnv* env, jobject obj, const char* source)
    : env_(env), obj_(obj), cls_(env->GetObjectClass(obj)), source_(source) {
  jcal_core();
}

JCall::~JCall() {
  if (cls_ != nullptr) env_->DeleteLocalRef(cls_);
}

int GetJString(const JCall& c, jstring s, char* dest, size_t size) {
  dest[0] = '\0';
  if (s == nullptr) return kJTextOk;
  JNIEnv* env = c.env();
  const char* bytes = env->GetStringUTFChars(s, nullptr);
  if (env->ExceptionCheck() || bytes == nullptr) {
    env->ExceptionClear();
    return kJTextOk;
  }
  const size_t n = std::strlen(bytes);
  int rc = kJTextOk;
  if (n >= size)
    rc = kJTextTooLong;
  else if (n > 0)
    std::memcpy(dest, bytes, n + 1);
  env->ReleaseStringUTFChars(s, bytes);
  return rc;
}

int ReadJString(const JCall& c, const char* field, char* dest, size_t size) {
  dest[0] = '\0';
  jfieldID id = field_id(c, field, kStringSig);
  if (id == nullptr) {
    JCAL_TRACE(c.source(), 6, "ReadJString (): unknown field %s, set to \"\"", field);
    return kJTextOk;
  }
  JNIEnv* env = c.env();
  auto s = static_cast<jstring>(env->GetObjectField(c.obj(), id));
  const int rc = GetJString(c, s, dest, size);
  if (s != nullptr) env->DeleteLocalRef(s);
  if (rc == kJTextTooLong)
    JCAL_TRACE(c.source(), 4, "ReadJString (): %s longer than %zu bytes", field, size - 1);
  else
    JCAL_TRACE(c.source(), 8, "ReadJString (): %s = \"%s\"", field, shown(field, dest));
  return rc;
}

void ReadJInt(const JCall& c, const char* field, int32_t* dest) {
  jfieldID id = field_id(c, field, kIntSig);
  if (id == nullptr) {
    JCAL_TRACE(c.source(), 6, "ReadJInt (): unknown field %s, left at %d", field, *dest);
    return;
  }
  *dest = c.env()->GetIntField(c.obj(), id);
  JCAL_TRACE(c.source(), 8, "ReadJInt (): %s = %d", field, *dest);
}

void ReadJShort(const JCall& c, const char* field, int16_t* dest) {
  jfieldID id = field_id(c, field, kIntSig);
  if (id == nullptr) {
    JCAL_TRACE(c.source(), 6, "ReadJShort (): unknown field %s, left at %d", field, *dest);
    return;
  }
  const jint value = c.env()->GetIntField(c.obj(), id);
  *dest = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(value) & 0xFFFFu));
  JCAL_TRACE(c.source(), 8, "ReadJShort (): %s = %d", field, *dest);
}

void WriteJString(const JCall& c, const char* field, const char* text) {
  if (text == nullptr) {
    JCAL_TRACE(c.source(), 6, "WriteJString (): Value for %s is NULL !!!", field);
    text = "NULL";
  }
  jfieldID id = field_id(c, field, kStringSig);
  if (id == nullptr) {
    JCAL_TRACE(c.source(), 6, "WriteJString (): unknown field %s, not written", field);
    return;
  }
  JNIEnv* env = c.env();
  jstring s = env->NewStringUTF(text);
  if (env->ExceptionCheck() || s == nullptr) {
    env->ExceptionClear();
    JCAL_TRACE(c.source(), 3, "WriteJString (): no string for %s", field);
    return;
  }
  env->SetObjectField(c.obj(), id, s);
  env->DeleteLocalRef(s);
  JCAL_TRACE(c.source(), 8, "WriteJString (): %s = \"%s\"", field, shown(field, text));
}

void WriteJInt(const JCall& c, const char* field, int32_t value) {
  jfieldID id = field_id(c, field, kIntSig);
  if (id == nullptr) {
    JCAL_TRACE(c.source(), 6, "WriteJInt (): unknown field %s, not written", field);
    return;
  }
  c.env()->SetIntField(c.obj(), id, value);
  JCAL_TRACE(c.source(), 8, "WriteJInt (): %s = %d", field, value);
}

void WriteJShort(const JCall& c, const char* field, int16_t value) { WriteJInt(c, field, value); }

int JStringArg(const JCall& c, jstring s, size_t limit, char* dest) {
  dest[0] = '\0';
  if (s == nullptr) return kJTextMissing;
  const int rc = GetJString(c, s, dest, limit + 1);
  if (rc != kJTextOk) return rc;
  return dest[0] == '\0' ? kJTextMissing : kJTextOk;
}

void jcal_core() {
  static std::once_flag once;
  std::call_once(once, [] { (void)zyn_core_start(); });  // 0
}

}  // namespace zyn::jcal
