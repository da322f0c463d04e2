/* The frame of the Java bridge's natives: the calling object, the field
   helpers that move values between Java fields and the fixed-width fields
   of call-interface records, the String-argument rule and the trace point.
   Used by one native at a time; nothing is kept between calls. */
#ifndef ZYN_CAL_JCAL_JCAL_FRAME_H
#define ZYN_CAL_JCAL_JCAL_FRAME_H

#include <jni.h>

#include <cstddef>
#include <cstdint>

#include "cal/jcal/jcal_names.h"
#include "core/base/lpdiag.h"

namespace zyn::jcal {

// Trace point of a native or helper: module word "JCal", the class as the
// source name, topic letter "v" (errno is kept by LPDIAG's pieces).
#define JCAL_TRACE(source, level, ...)                  \
  do {                                                  \
    int jcal_errno_ = errno;                            \
    (void)lpdiag_position((source), "JCal");            \
    (void)lpdiag_output("v", (level), __VA_ARGS__);     \
    errno = jcal_errno_;                                \
  } while (0)

// The calling object of one native: its environment, the object, its class
// (taken with GetObjectClass once, given back at the end of the native) and
// the class name used as the trace's source name.
class JCall {
 public:
  JCall(JNIEnv* env, jobject obj, const char* source);
  JCall(const JCall&) = delete;
  JCall& operator=(const JCall&) = delete;
  ~JCall();

  JNIEnv* env() const { return env_; }
  jobject obj() const { return obj_; }
  jclass cls() const { return cls_; }
  const char* source() const { return source_; }

 private:
  JNIEnv* env_;
  jobject obj_;
  jclass cls_;
  const char* source_;
};

// Results of ReadJString and of the String-argument rule.
enum JText : int {
  kJTextOk = 0,
  kJTextTooLong = 1,  // the bytes do not fit: the destination is the empty text
  kJTextMissing = 2,  // a null or empty argument (JStringArg only)
};

// A Java string into dest (size bytes, the terminator included): the empty
// text for a null string; a text of size bytes or more is refused and dest
// is then empty.  Its modified UTF-8 bytes are copied as they are.
int GetJString(const JCall& c, jstring s, char* dest, size_t size);
// Field helpers.  A field the class does not declare is skipped (a String
// read gives "", traced; an int read leaves the destination; a write does
// nothing) and the look-up's NoSuchFieldError is cleared.
int ReadJString(const JCall& c, const char* field, char* dest, size_t size);
void ReadJInt(const JCall& c, const char* field, int32_t* dest);
void ReadJShort(const JCall& c, const char* field, int16_t* dest);
void WriteJString(const JCall& c, const char* field, const char* text);
void WriteJInt(const JCall& c, const char* field, int32_t value);
void WriteJShort(const JCall& c, const char* field, int16_t value);

// The String-argument rule: a null, empty or over-long (more than limit
// bytes) argument is refused (kJTextMissing, kJTextTooLong); else its bytes
// go into dest, which holds limit + 1 bytes.  The bytes are released before
// the function returns.
int JStringArg(const JCall& c, jstring s, size_t limit, char* dest);

// Ensures the core's hooks are installed before a native calls into it
// (once per process; the library does nothing when it is loaded).
void jcal_core();

}  // namespace zyn::jcal

#endif
