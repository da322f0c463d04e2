// The mask compiler: a source compiled and loaded back, the source errors,
// and the program writing the mask file that lpbmop then opens by name.
#include "console/maskcomp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "console/lpbmask.h"
#include "tests/support/capture.h"
#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/installation.h"
#include "tests/support/temp_dir.h"

namespace {

using zyn::console::Mask;
using zyn::test::write_file;

// The numbers after "mask" are x, y, width and height; those after "field" are column, row and
// length, so "field 15 2 20" covers columns 15 to 34 of row 2. Only three screen lines are given
// for a height of 4, which leaves the last one to be filled with blanks.
const char kSource[] =
    "# a test mask\n"
    "mask SNDAPX 1 2 80 4\n"
    "|" "--------------------------------------------------------------------------------\n"
    "| File \\ name: \n"
    "| Count:\n"
    "field 15 2 20 text input init=\"a \\\"b\\\" c\"\n"
    "field 9 3 5 int16 input init=42 min=1 max=999\n"
    "field 20 3 7 int32 protected min=-5 max=100000\n"
    "field 1 4 80 text protected\n";

// Takes the compiled bytes through a real file, so the compiler and the loader are checked against
// each other. The EXPECTs do not stop on failure; the caller then gets whatever was loaded.
Mask compile_and_load(const zyn::test::TempDir& tmp, const std::string& source) {
  zyn::console::CompiledMask c;
  std::string error;
  EXPECT_TRUE(zyn::console::compile_mask(source, &c, &error)) << error;
  write_file(tmp.file("m.mas"), c.bytes);
  Mask m;
  EXPECT_EQ(zyn::console::load_mask(tmp.file("m.mas"), &m), 0);
  return m;
}

TEST(MaskCompiler, SourceComesBackThroughTheLoader) {
  zyn::test::TempDir tmp;
  Mask m = compile_and_load(tmp, kSource);
  EXPECT_EQ(m.x, 1);
  EXPECT_EQ(m.y, 2);
  EXPECT_EQ(m.width, 80);
  EXPECT_EQ(m.height, 4);
  EXPECT_EQ(m.line(0), std::string(80, '-'));
  // The 14 characters of the source line are padded with 66 blanks to the width of 80. The
  // backslash in a screen line is plain text, not an escape.
  EXPECT_EQ(m.line(1), " File \\ name: " + std::string(66, ' '));
  EXPECT_EQ(m.line(2), " Count:" + std::string(73, ' '));
  EXPECT_EQ(m.line(3), std::string(80, ' '));
  // One attribute for each cell: 80 x 4 = 320.
  EXPECT_EQ(m.attrs, std::string(320, '\x07'));
  // Must stop the test on a wrong number, since the lines below index the fields.
  ASSERT_EQ(m.fields.size(), 4u);
  // The initial value has 7 characters once its quotes are unescaped; 13 NULs fill it up to the
  // field length of 20.
  EXPECT_EQ(m.fields[0].value, "a \"b\" c" + std::string(13, '\0'));
  EXPECT_FALSE(m.fields[0].is_protected());
  EXPECT_EQ(m.fields[1].type, 2);
  // The length 5 is given because a string made from the literal alone would end at the first NUL.
  EXPECT_EQ(m.fields[1].value, std::string("42\0\0\0", 5));
  EXPECT_EQ(m.fields[1].range_min, 1);
  EXPECT_EQ(m.fields[1].range_max, 999);
  EXPECT_EQ(m.fields[2].type, 4);
  EXPECT_TRUE(m.fields[2].is_protected());
  EXPECT_EQ(m.fields[2].range_min, -5);
  EXPECT_EQ(m.fields[2].range_max, 100000);
  EXPECT_FALSE(m.fields[2].has_value);
  EXPECT_EQ(m.fields[3].length, 80);
}

TEST(MaskCompiler, RefusesBadSources) {
  struct Case {
    std::string source;
    const char* error;
  };
  const std::string head = "mask M 1 1 20 3\n";
  // The limits are inclusive. Height 5 from row 22 would end in row 26 of 25, and a field of 6
  // from column 16 would end in column 21 of a mask 20 wide. The integer case uses 40000 because
  // int16 ends at 32767.
  const Case cases[] = {
      {"|text\n", "line 1: screen line before the mask statement"},
      {"# nothing\n", "line 0: no mask statement"},
      {"mask M 1 1 81 3\n", "line 1: the mask does not fit the 80 x 25 screen"},
      {"mask M 1 22 80 5\n", "line 1: the mask does not fit the 80 x 25 screen"},
      {head + "|" + std::string(21, 'x') + "\n", "line 2: screen line longer than the mask's width"},
      {head + "|\n|\n|\n|\n", "line 5: more screen lines than the mask's height"},
      {head + "field 16 1 6 text input\n", "line 2: the field does not lie within the mask"},
      {head + "field 1 4 6 text input\n", "line 2: the field does not lie within the mask"},
      {head + "field 1 1 0 text input\n", "line 2: a field is 1 to 80 characters long"},
      {head + "field 1 1 4 date input\n", "line 2: unknown type 'date' (text, int16, int32)"},
      {head + "field 1 1 4 text hidden\n", "line 2: protection is input or protected, not 'hidden'"},
      {head + "field 1 1 4 text input init=abcde\n", "line 2: the initial value is longer than the field"},
      {head + "field 1 1 6 int16 input init=40000\n",
       "line 2: the initial value of an integer field must be a number of its type"},
      {head + "field 1 1 6 int16 input min=5\n", "line 2: a range needs min and max, min not above max"},
      {head + "field 1 1 6 int16 input min=5 max=4\n", "line 2: a range needs min and max, min not above max"},
      {head + "field 1 1 6 text input min=1 max=4\n", "line 2: min and max are numbers of an integer field's type"},
      {head + "field 1 1 6 text input init=\"open\n", "line 2: a text in quotes is not closed"},
      {head + "label 1 1\n", "line 2: unknown statement 'label'"},
  };
  for (const Case& c : cases) {
    zyn::console::CompiledMask out;
    std::string error;
    EXPECT_FALSE(zyn::console::compile_mask(c.source, &out, &error)) << c.source;
    EXPECT_EQ(error, c.error) << c.source;
  }
}

class CompiledMaskOpen : public zyn::test::EnvTest {};

TEST_F(CompiledMaskOpen, TheProgramWritesTheFileThatOpensByName) {
  const std::string root = tmp_.path() + "/inst";
  const std::string system = root + "/SYSTEM";
  (void)tmp_.dir("inst");
  (void)tmp_.dir("inst/SYSTEM");
  write_env("PATH = '" + root + "/'\nLANGUAGE = E\n");
  write_file(tmp_.file("SNDAPX.msk"), kSource);
  // The same source under another name: its mask statement still says SNDAPX, which no longer
  // matches the file name.
  write_file(tmp_.file("OTHER.msk"), kSource);
  const std::string maskc = std::string(ZYN_BIN_DIR) + "/zynmaskc";
  // The program takes the source file and the target directory. The mask SNDAPX ends up as
  // rmESNDAP.mas, which the child below opens as "SNDAP".
  ASSERT_EQ(std::system((maskc + " " + tmp_.file("SNDAPX.msk") + " " + system).c_str()), 0);
  EXPECT_TRUE(std::filesystem::exists(system + "/rmESNDAP.mas"));
  // A source whose file name is not the mask's name is refused.
  EXPECT_NE(std::system((maskc + " " + tmp_.file("OTHER.msk") + " " + system + " 2>/dev/null").c_str()), 0);
  EXPECT_FALSE(std::filesystem::exists(system + "/rmEOTHER.mas"));
  // The open mask is state of the whole process, reached through open_mask(), so it is opened in a
  // child to keep it out of the other tests.
  zyn::test::in_child([] {
    int16_t status = 0;
    int16_t count = 0;
    ASSERT_EQ(lpbmop(&status, "SNDAP", &count), 0);
    EXPECT_EQ(count, 4);
    // The fourth field has no init in the source, so its value is NULs over the full length of 80.
    EXPECT_EQ(zyn::console::open_mask()->fields[3].value, std::string(80, '\0'));
    EXPECT_EQ(lpbmcl(&status, nullptr), 0);
  });
}

}  // namespace
