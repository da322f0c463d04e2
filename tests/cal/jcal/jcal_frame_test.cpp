// The field helpers and the String-argument rule of the Java bridge, run in
// a Java virtual machine of the test process (started once, with
// -Xcheck:jni) on an object of the class JCalFields.
#include "cal/jcal/jcal_frame.h"

#include <jni.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/files.h"
#include "tests/support/temp_dir.h"
#include "tests/support/trace_file.h"

// The virtual machine handles its own signals and keeps its memory to the
// end of the process.
extern "C" const char* __asan_default_options() {
  return "detect_leaks=0:handle_segv=0:handle_sigbus=0:handle_sigfpe=0";
}

namespace {

using namespace zyn::jcal;

// The static initialiser runs once, because JNI cannot create a second machine in a process that
// already has one. All tests therefore share this environment pointer, which is valid only on the
// thread that created it. A failed start is remembered as null, and SetUp reports it.
JNIEnv* vm_env() {
  static JNIEnv* env = [] {
    static std::string cp = std::string("-Djava.class.path=") + ZYN_JCAL_FIELDS_CLASSES;
    JavaVMOption options[] = {{const_cast<char*>("-Xcheck:jni"), nullptr},
                              {const_cast<char*>("-Xrs"), nullptr},
                              {cp.data(), nullptr}};
    // Zeroing args leaves ignoreUnrecognized false, so an option the machine does not know makes
    // the creation fail instead of being skipped.
    JavaVMInitArgs args{};
    args.version = JNI_VERSION_10;
    // Must equal the number of entries in options, since the machine reads that many.
    args.nOptions = 3;
    args.options = options;
    JavaVM* vm = nullptr;
    JNIEnv* e = nullptr;
    return JNI_CreateJavaVM(&vm, reinterpret_cast<void**>(&e), &args) == JNI_OK ? e : nullptr;
  }();
  return env;
}

// Gives each test a new JCalFields object, so values one test writes, such as "NULL" in text, do
// not reach the next test, which again expects "abc" and 70000.
class FieldHelpers : public ::testing::Test {
 protected:
  void SetUp() override {
    env_ = vm_env();
    ASSERT_NE(env_, nullptr) << "no Java virtual machine";
    jclass cls = env_->FindClass("JCalFields");
    ASSERT_NE(cls, nullptr);
    jmethodID init = env_->GetMethodID(cls, "<init>", "()V");
    obj_ = env_->NewObject(cls, init);
    env_->DeleteLocalRef(cls);
    ASSERT_NE(obj_, nullptr);
    call_ = std::make_unique<JCall>(env_, obj_, "CalZynCtrl");
  }
  void TearDown() override {
    // The call was built from env_ and obj_, so it goes before the reference to the object is
    // deleted.
    call_.reset();
    if (obj_ != nullptr) env_->DeleteLocalRef(obj_);
    // A pending exception would upset later JNI calls on the shared environment, so it fails this
    // test and is then cleared for the next one.
    EXPECT_FALSE(env_->ExceptionCheck()) << "an exception is left pending";
    env_->ExceptionClear();
  }
  // Reads the field with plain JNI calls rather than ReadJString, so a write is checked
  // independently of the read helper. A null reference comes back as "<null>", distinct from the
  // text "NULL".
  std::string java_text(const char* field) {
    jclass cls = env_->GetObjectClass(obj_);
    auto s = static_cast<jstring>(env_->GetObjectField(obj_, env_->GetFieldID(cls, field, "Ljava/lang/String;")));
    env_->DeleteLocalRef(cls);
    if (s == nullptr) return "<null>";
    const char* b = env_->GetStringUTFChars(s, nullptr);
    // The characters must be copied before ReleaseStringUTFChars, after which b is no longer
    // valid.
    std::string out = b;
    env_->ReleaseStringUTFChars(s, b);
    env_->DeleteLocalRef(s);
    return out;
  }
  int java_int(const char* field) {
    jclass cls = env_->GetObjectClass(obj_);
    const int v = env_->GetIntField(obj_, env_->GetFieldID(cls, field, "I"));
    env_->DeleteLocalRef(cls);
    return v;
  }
  jstring jtext(const char* utf8) { return env_->NewStringUTF(utf8); }

  JNIEnv* env_ = nullptr;
  jobject obj_ = nullptr;
  std::unique_ptr<JCall> call_;
};

struct TextCase {
  const char* name;
  const char* field;
  // The size told to ReadJString, terminator included; the real buffer always has 64 bytes.
  size_t size;
  int rc;
  const char* text;
};

class ReadText : public FieldHelpers, public ::testing::WithParamInterface<TextCase> {};

TEST_P(ReadText, GivesTheFieldsBytesOrTheEmptyText) {
  const TextCase& c = GetParam();
  char dest[64];
  // The filler shows that the empty text is really written: a helper that left dest alone on a
  // null, undeclared or oversized field would leave an 'x' in front.
  std::memset(dest, 'x', sizeof dest);
  EXPECT_EQ(ReadJString(*call_, c.field, dest, c.size), c.rc);
  EXPECT_STREQ(dest, c.text);
}

// "abc" needs four bytes with its terminator, so size 4 holds it and size 3 yields the empty text,
// not a shortened one. The field wide holds two characters of two bytes each: 4 + 1 = 5 bytes fit,
// 4 do not.
INSTANTIATE_TEST_SUITE_P(
    Fields, ReadText,
    ::testing::Values(TextCase{"Text", "text", 64, kJTextOk, "abc"},
                      TextCase{"NullField", "nothing", 64, kJTextOk, ""},
                      TextCase{"UndeclaredField", "native_no_such_field", 64, kJTextOk, ""},
                      TextCase{"IntFieldIsNoString", "number", 64, kJTextOk, ""},
                      TextCase{"ExactFit", "text", 4, kJTextOk, "abc"},
                      TextCase{"OneByteShortIsRefused", "text", 3, kJTextTooLong, ""},
                      TextCase{"Utf8BytesFit", "wide", 5, kJTextOk, "\xc3\xa4\xc3\xa4"},
                      TextCase{"Utf8CountsBytesNotCharacters", "wide", 4, kJTextTooLong, ""}),
    [](const ::testing::TestParamInfo<TextCase>& i) { return std::string(i.param.name); });

// 70000 - 65536 = 4464. 0x18000 keeps 0x8000, which is -32768 as a signed short.
TEST_F(FieldHelpers, ReadJShortTakesTheLow16Bits) {
  int16_t v = 0;
  ReadJShort(*call_, "number", &v);  // 70000
  EXPECT_EQ(v, 4464);
  ReadJShort(*call_, "small", &v);
  EXPECT_EQ(v, -2);
  WriteJInt(*call_, "number", 0x18000);
  ReadJShort(*call_, "number", &v);
  EXPECT_EQ(v, -32768);
}

// The caller's preset acts as the default when the lookup finds no int field. A failed GetFieldID
// raises NoSuchFieldError, and TearDown verifies that no exception stays behind.
TEST_F(FieldHelpers, AnUndeclaredIntFieldLeavesThePresetValue) {
  int32_t i = 42;
  ReadJInt(*call_, "native_no_such_field", &i);
  EXPECT_EQ(i, 42);
  int16_t s = 7;
  ReadJShort(*call_, "native_no_such_field", &s);
  EXPECT_EQ(s, 7);
  ReadJInt(*call_, "text", &i);  // a String field is no int field
  EXPECT_EQ(i, 42);
  ReadJInt(*call_, "number", &i);
  EXPECT_EQ(i, 70000);
}

// A null C string is stored as the four letters "NULL", not as a null reference. The short -2 must
// arrive as the int -2; without sign extension it would read 65534.
TEST_F(FieldHelpers, WritesStoreTextsAndSignExtendedShorts) {
  WriteJString(*call_, "text", nullptr);
  EXPECT_EQ(java_text("text"), "NULL");
  WriteJString(*call_, "nothing", "\xc3\xa4x");
  EXPECT_EQ(java_text("nothing"), "\xc3\xa4x");
  WriteJShort(*call_, "number", -2);
  EXPECT_EQ(java_int("number"), -2);
  WriteJInt(*call_, "small", 123456);
  EXPECT_EQ(java_int("small"), 123456);
  // Undeclared fields and fields of another kind: nothing is written.
  WriteJString(*call_, "native_no_such_field", "x");
  WriteJString(*call_, "number", "x");
  WriteJInt(*call_, "text", 5);
  EXPECT_EQ(java_int("number"), -2);
  EXPECT_EQ(java_text("text"), "NULL");
}

struct ArgCase {
  const char* name;
  const char* text;  // null: a null String
  // Counted in bytes without the terminator, unlike the size in TextCase: a limit of 19 needs a
  // buffer of 20.
  size_t limit;
  int rc;
};

class StringArgument : public FieldHelpers, public ::testing::WithParamInterface<ArgCase> {};

TEST_P(StringArgument, IsCheckedInBytesAgainstItsLimit) {
  const ArgCase& c = GetParam();
  jstring s = c.text != nullptr ? jtext(c.text) : nullptr;
  char dest[32];
  EXPECT_EQ(JStringArg(*call_, s, c.limit, dest), c.rc);
  // Every refusal must leave an empty string in dest. The expected text is used only for kJTextOk,
  // so the null of the first case is never compared.
  EXPECT_STREQ(dest, c.rc == kJTextOk ? c.text : "");
  if (s != nullptr) env_->DeleteLocalRef(s);
}

// Null and empty arguments share one code. Nine umlauts take 18 bytes and pass the limit of 19;
// ten take 20 and fail, though they are only ten characters.
INSTANTIATE_TEST_SUITE_P(
    Arguments, StringArgument,
    ::testing::Values(ArgCase{"Null", nullptr, 19, kJTextMissing}, ArgCase{"Empty", "", 19, kJTextMissing},
                      ArgCase{"AtTheLimit", "ABCDEFGHIJKLMNOPQRS", 19, kJTextOk},
                      ArgCase{"OneOver", "ABCDEFGHIJKLMNOPQRST", 19, kJTextTooLong},
                      ArgCase{"NineUmlautsFit", "\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4",
                              19, kJTextOk},
                      ArgCase{"TenUmlautsAreTwentyBytes",
                              "\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4\xc3\xa4", 19,
                              kJTextTooLong}),
    [](const ::testing::TestParamInfo<ArgCase>& i) { return std::string(i.param.name); });

// The helpers trace field names and values, but never a password's value.
TEST_F(FieldHelpers, APasswordsValueStaysOutOfTheTrace) {
  zyn::test::TempDir dir;
  const std::string trace = dir.file("diag.log");
  ::setenv("DBG_LVL", "0x7fffffff", 1);
  ::setenv("DBG_TPC", "v", 1);
  zyn::test::trace_into(trace);
  WriteJString(*call_, "native_info_password", "s3cretPW");
  char back[32];
  // Reading the value back proves the password was stored unmasked, and puts the read helper under
  // the same trace check as the write.
  EXPECT_EQ(ReadJString(*call_, "native_info_password", back, sizeof back), kJTextOk);
  EXPECT_STREQ(back, "s3cretPW");
  WriteJString(*call_, "text", "visibleText");
  const std::string text = zyn::test::read_file(trace);
  // These three searches must succeed first, since an empty trace would satisfy the last check
  // without proving anything.
  EXPECT_NE(text.find("native_info_password"), std::string::npos) << text;
  EXPECT_NE(text.find("visibleText"), std::string::npos) << text;
  EXPECT_NE(text.find("JCal"), std::string::npos) << text;
  EXPECT_EQ(text.find("s3cretPW"), std::string::npos) << text;
}

}  // namespace
