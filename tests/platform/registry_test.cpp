// The registry layer over a temporary machine root (ZYNREGISTRY) and a
// temporary user root (XDG_CONFIG_HOME): keys, typed values, deletion of a
// tree, the names that are refused, and the atomic rewrite of a key file.
#include "platform/registry/registry.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/temp_dir.h"

namespace {

using namespace zyn::registry;
using zyn::test::TempDir;

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("ZYNREGISTRY", tmp.dir("machine").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", tmp.dir("config").c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("ZYNREGISTRY");
    ::unsetenv("XDG_CONFIG_HOME");
  }
  TempDir tmp;
};

TEST_F(RegistryTest, RootsFollowTheirSettings) {
  EXPECT_EQ(hive_root(Hive::kMachine), tmp.file("machine"));
  EXPECT_EQ(hive_root(Hive::kUser), tmp.file("config") + "/zyn/registry");
  ::unsetenv("ZYNREGISTRY");
  EXPECT_EQ(hive_root(Hive::kMachine), "/etc/zyn/registry");
  // Without XDG_CONFIG_HOME the user keys lie below HOME's .config.
  const char *home = std::getenv("HOME");
  const std::string saved = home != nullptr ? home : "";
  ::unsetenv("XDG_CONFIG_HOME");
  ::setenv("HOME", tmp.path().c_str(), 1);
  EXPECT_EQ(hive_root(Hive::kUser), tmp.path() + "/.config/zyn/registry");
  ASSERT_EQ(set_int(Hive::kUser, "Software\\morvel", "n", 7), kRegOk);
  std::int64_t n = 0;
  EXPECT_EQ(get_int(Hive::kUser, "Software/morvel", "n", n), kRegOk);
  EXPECT_EQ(n, 7);
  ::setenv("HOME", saved.c_str(), 1);
}

TEST_F(RegistryTest, TypedValuesRoundTripAndSurviveRewrites) {
  const char *key = "SOFTWARE\\morvel\\zyn";
  ASSERT_EQ(set_string(Hive::kMachine, key, "path", "/opt/zyn"), kRegOk);
  ASSERT_EQ(set_int(Hive::kMachine, key, "count", -42), kRegOk);
  ASSERT_EQ(set_string(Hive::kMachine, key, "blank", ""), kRegOk);
  ASSERT_EQ(set_string(Hive::kMachine, key, "path", "/opt/zyn b = c"), kRegOk);  // overwrite
  std::string s;
  std::int64_t n = 0;
  ASSERT_EQ(get_string(Hive::kMachine, key, "path", s), kRegOk);
  EXPECT_EQ(s, "/opt/zyn b = c");
  ASSERT_EQ(get_int(Hive::kMachine, key, "count", n), kRegOk);
  EXPECT_EQ(n, -42);
  ASSERT_EQ(get_string(Hive::kMachine, key, "blank", s), kRegOk);
  EXPECT_EQ(s, "");
  EXPECT_EQ(get_int(Hive::kMachine, key, "path", n), kRegWrongType);
  EXPECT_EQ(get_string(Hive::kMachine, key, "count", s), kRegWrongType);
  EXPECT_EQ(get_string(Hive::kMachine, key, "Path", s), kRegNotFound);  // case counts
  // '/' and '\' separate components alike; the user hive is apart.
  ASSERT_EQ(get_string(Hive::kMachine, "SOFTWARE/morvel/zyn", "path", s), kRegOk);
  EXPECT_EQ(get_string(Hive::kUser, key, "path", s), kRegNotFound);
  // No temporary file is left beside the values.
  EXPECT_EQ(zyn::test::dir_entries(tmp.file("machine/SOFTWARE/morvel/zyn")), std::vector<std::string>{"values"});
  ASSERT_EQ(delete_value(Hive::kMachine, key, "count"), kRegOk);
  EXPECT_EQ(get_int(Hive::kMachine, key, "count", n), kRegNotFound);
  EXPECT_EQ(delete_value(Hive::kMachine, key, "count"), kRegNotFound);
  ASSERT_EQ(get_string(Hive::kMachine, key, "path", s), kRegOk);
  EXPECT_EQ(s, "/opt/zyn b = c");
}

TEST_F(RegistryTest, SubkeysAreSortedAndTreesGoWhole) {
  ASSERT_EQ(create_key(Hive::kMachine, "SOFTWARE\\morvel\\zyn\\5.07.16\\parameters"), kRegOk);
  ASSERT_EQ(create_key(Hive::kMachine, "SOFTWARE\\morvel\\zyn\\backup"), kRegOk);
  ASSERT_EQ(set_string(Hive::kMachine, "SOFTWARE\\morvel\\zyn\\5.07.16\\parameters", "path", "/opt/zyn"), kRegOk);
  ASSERT_EQ(set_string(Hive::kMachine, "SOFTWARE\\morvel\\zyn", "top", "x"), kRegOk);
  std::vector<std::string> keys;
  ASSERT_EQ(subkeys(Hive::kMachine, "SOFTWARE\\morvel\\zyn", keys), kRegOk);
  EXPECT_EQ(keys, (std::vector<std::string>{"5.07.16", "backup"}));  // the values file is no key
  // A link inside a tree is removed, what it points at stays.
  const std::string outside = tmp.dir("outside");
  zyn::test::write_file(outside + "/keep", "k");
  ASSERT_EQ(::symlink(outside.c_str(), tmp.file("machine/SOFTWARE/morvel/zyn/link").c_str()), 0);
  ASSERT_EQ(delete_tree(Hive::kMachine, "SOFTWARE\\morvel\\zyn"), kRegOk);
  EXPECT_FALSE(key_exists(Hive::kMachine, "SOFTWARE\\morvel\\zyn"));
  EXPECT_TRUE(key_exists(Hive::kMachine, "SOFTWARE\\morvel"));
  EXPECT_EQ(zyn::test::read_file(outside + "/keep"), "k");
  EXPECT_EQ(delete_tree(Hive::kMachine, "SOFTWARE\\morvel\\zyn"), kRegNotFound);
  EXPECT_EQ(subkeys(Hive::kMachine, "SOFTWARE\\morvel\\zyn", keys), kRegNotFound);
}

TEST_F(RegistryTest, BadNamesAreRefusedAndTouchNothing) {
  struct Case {
    const char *path, *name, *value;
  };
  const Case cases[] = {
      {"", "v", "x"},                    // no key
      {"\\", "v", "x"},                  // only separators
      {"SOFTWARE\\..\\x", "v", "x"},     // climbing out of the root
      {"SOFTWARE\\.", "v", "x"},
      {"SOFTWARE\\values", "v", "x"},    // the name of the values file
      {"SOFT\nWARE", "v", "x"},
      {"SOFTWARE", "", "x"},             // empty value name
      {"SOFTWARE", "a=b", "x"},
      {"SOFTWARE", "a\nb", "x"},
      {"SOFTWARE", "v", "line\nbreak"},  // a value with a line end
      {"SOFTWARE", "v", "cr\r"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.path) + "|" + c.name + "|" + c.value);
    EXPECT_EQ(set_string(Hive::kMachine, c.path, c.name, c.value), kRegBadName);
  }
  EXPECT_EQ(delete_tree(Hive::kMachine, ".."), kRegBadName);
  EXPECT_TRUE(zyn::test::dir_entries(tmp.file("machine")).empty());
  EXPECT_EQ(zyn::test::dir_entries(tmp.path()), (std::vector<std::string>{"config", "machine"}));
}

}  // namespace
