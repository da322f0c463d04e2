// The dialog's compiled masks as the operator sees them: each one fits the
// 80 x 25 screen, its fields lie on blank text (the message line over the
// key hints) without overlapping, the
// detail masks have the fields their copy action writes, and a dump of
// every mask (fields shown as '_' for input and '.' for output) is kept in
// the build tree's artifacts/masks for review.
#include <dirent.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "console/lpbmask.h"
#include "tests/support/files.h"

namespace {

const std::string kMaskDir = std::string(ZYN_BIN_DIR) + "/../data/console";
const std::string kDumpDir = std::string(ZYN_BIN_DIR) + "/../artifacts/masks";

std::vector<std::string> mask_files() {
  std::vector<std::string> out;
  if (DIR* d = ::opendir(kMaskDir.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name.size() > 6 && name.rfind("rmE", 0) == 0 && name.ends_with(".mas")) out.push_back(name);
    }
    ::closedir(d);
  }
  return out;
}

// The screen of 25 lines of 80 characters with the mask at its place.
std::vector<std::string> screen_of(const zyn::console::Mask& m) {
  std::vector<std::string> screen(25, std::string(80, ' '));
  for (int r = 0; r < m.height; ++r) screen[static_cast<size_t>(m.y - 1 + r)].replace(m.x - 1, m.width, m.line(r));
  for (size_t i = 0; i + 1 < m.fields.size(); ++i) {  // the message line keeps the key hints in view
    const auto& f = m.fields[i];
    screen[static_cast<size_t>(m.y - 1 + f.row - 1)].replace(m.x - 1 + f.col - 1, f.length,
                                                           std::string(f.length, f.is_protected() ? '.' : '_'));
  }
  return screen;
}

TEST(DialogMasks, FitTheScreenWithFieldsOnBlankTextAndAreDumped) {
  const std::vector<std::string> files = mask_files();
  ASSERT_GE(files.size(), 20u) << kMaskDir;
  ::mkdir((std::string(ZYN_BIN_DIR) + "/../artifacts").c_str(), 0755);
  ::mkdir(kDumpDir.c_str(), 0755);
  for (const std::string& file : files) {
    zyn::console::Mask m;
    ASSERT_EQ(zyn::console::load_mask(kMaskDir + "/" + file, &m), 0) << file;
    ASSERT_LE(m.x - 1 + m.width, 80) << file;
    ASSERT_LE(m.y - 1 + m.height, 25) << file;
    std::vector<std::string> used(static_cast<size_t>(m.height), std::string(static_cast<size_t>(m.width), ' '));
    for (size_t i = 0; i < m.fields.size(); ++i) {
      const auto& f = m.fields[i];
      ASSERT_TRUE(f.row >= 1 && f.row <= m.height && f.col >= 1 && f.col - 1 + f.length <= m.width)
          << file << " field " << i + 1;
      const std::string under = m.line(f.row - 1).substr(static_cast<size_t>(f.col - 1), static_cast<size_t>(f.length));
      if (i + 1 < m.fields.size()) {  // the message line lies over the key hints
        EXPECT_EQ(under, std::string(static_cast<size_t>(f.length), ' ')) << file << " field " << i + 1 << " on text";
      }
      std::string& taken = used[static_cast<size_t>(f.row - 1)];
      EXPECT_EQ(taken.substr(static_cast<size_t>(f.col - 1), static_cast<size_t>(f.length)),
                std::string(static_cast<size_t>(f.length), ' '))
          << file << " field " << i + 1 << " overlaps another";
      taken.replace(static_cast<size_t>(f.col - 1), static_cast<size_t>(f.length), static_cast<size_t>(f.length), 'x');
    }
    std::string dump;
    for (const std::string& line : screen_of(m)) dump += line + "\n";
    zyn::test::write_file(kDumpDir + "/" + file.substr(3, file.size() - 7) + ".txt", dump);
  }
}

TEST(DialogMasks, TheDetailMasksHaveTheFieldsTheirCopyWrites) {
  // The fields the copy action writes and the message line after them.
  const std::map<std::string, size_t> counts = {{"DSPT", 29}, {"DSPR", 30}, {"CDREC", 10}, {"CDRE", 14},
                                                {"RE1", 22},  {"SUSR", 7},  {"DUSR", 7},   {"SJSS", 12},
                                                {"DJSS", 13}, {"INFO", 2}};
  for (const auto& [name, count] : counts) {
    zyn::console::Mask m;
    ASSERT_EQ(zyn::console::load_mask(kMaskDir + "/rmE" + name + ".mas", &m), 0) << name;
    EXPECT_EQ(m.fields.size(), count) << name;
    const auto& last = m.fields.back();
    EXPECT_EQ(last.row, m.height) << name << ": the message line is the last line";
    EXPECT_TRUE(last.is_protected()) << name;
  }
}

}  // namespace
