// The banner of the first mask: one screen line of at most 79 characters.
#include "console/zyndia/diamsg.h"

#include <gtest/gtest.h>

#include <string>

#include "core/base/cmdvalue.h"

namespace {

// Storage for one message with its text behind or inside the structure. The bytes start zeroed,
// and m points into the same object, so a copied Buffer would still write to the original's bytes.
struct Buffer {
  alignas(LPMSGTEXT) unsigned char bytes[sizeof(LPMSGTEXT) + 81] = {};
  LPMSGTEXT* m = reinterpret_cast<LPMSGTEXT*>(bytes);
  explicit Buffer(int16_t capacity = 80) { m->capacity = capacity; }
};

TEST(Banner, TabsAndLineFeedsBecomeBlanksAndTheLengthIsSet) {
  Buffer b;
  dia_banner(b.m, "zyn\t5.07\nrights reserved");
  EXPECT_STREQ(b.m->text, "zyn 5.07 rights reserved");
  EXPECT_EQ(b.m->length, 24);
  EXPECT_STREQ(b.m->msgclass, "I");
}

// Two limits apply and the smaller wins. With capacity 80 the line stops at 79, while capacity 10
// keeps exactly ten characters, "a banner l", so the capacity does not count the terminator.
TEST(Banner, IsCutTo79CharactersAndToTheCapacity) {
  Buffer b;
  dia_banner(b.m, std::string(100, 'x').c_str());
  EXPECT_EQ(std::string(b.m->text), std::string(79, 'x'));
  EXPECT_EQ(b.m->length, 79);
  Buffer small(10);
  dia_banner(small.m, "a banner longer than ten");
  EXPECT_STREQ(small.m->text, "a banner l");
}

TEST(Banner, TheSystemsVersionTextFitsOneLine) {
  Buffer b;
  dia_banner(b.m, rpx_version_text());
  const std::string text = b.m->text;
  EXPECT_FALSE(text.empty());
  EXPECT_LE(text.size(), 79u);
  EXPECT_EQ(text.find_first_of("\t\n"), std::string::npos) << text;
}

}  // namespace
