// Helpers of the ISAM and catalogue tests: a temporary directory per test,
// the layer ended after each test, file bytes and free-space entries.
#ifndef ZYN_TESTS_CORE_DB_ISAM_FIXTURE_H
#define ZYN_TESTS_CORE_DB_ISAM_FIXTURE_H

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/db/btree.h"
#include "core/db/isam.h"
#include "core/db/isam_data.h"
#include "core/db/isam_int.h"
#include "tests/support/temp_dir.h"

namespace zyn::isamtest {

inline std::vector<unsigned char> file_bytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void write_bytes(const std::string &path, const std::vector<unsigned char> &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline int32_t le32(const std::vector<unsigned char> &b, size_t at) {
  return static_cast<int32_t>(static_cast<uint32_t>(b.at(at)) | (static_cast<uint32_t>(b.at(at + 1)) << 8) |
                              (static_cast<uint32_t>(b.at(at + 2)) << 16) |
                              (static_cast<uint32_t>(b.at(at + 3)) << 24));
}

// The strongest lock that another open file holds on the bytes of the file
// (0 to 3, a table's lock, unless told): F_UNLCK, F_RDLCK or F_WRLCK; -1
// when the file cannot be opened.
inline int lock_kind(const std::string &name, off_t start = 0, off_t len = 4) {
  const int fd = ::open(name.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return -1;
  struct flock fl{};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = start;
  fl.l_len = len;
  const int kind = ::fcntl(fd, F_OFD_GETLK, &fl) == 0 ? fl.l_type : -1;
  ::close(fd);
  return kind;
}

// One free-space entry as stored: kind byte, number from the key, value.
struct HoleEntry {
  unsigned char kind;
  int32_t number;
  int32_t value;
  bool operator==(const HoleEntry &o) const {
    return kind == o.kind && number == o.number && value == o.value;
  }
};

inline std::ostream &operator<<(std::ostream &os, const HoleEntry &e) {
  return os << "{" << (e.kind == 0xFF ? "size " : "offset ") << e.number << " -> " << e.value << "}";
}

// Every free-space entry of an index file, in tree order (through a handle
// of this process; the table may be open).
inline std::vector<HoleEntry> hole_entries(const std::string &ifname) {
  std::vector<HoleEntry> out;
  CBTREE *h = cbopen(ifname.c_str(), zyn::isam::index_file_cmp);
  if (h == nullptr) return out;
  unsigned char k = 0xFE;
  int32_t v = 0;
  int rc = cbfind(h, &k, 1, &v);
  while (rc == 1 || rc == 2 || rc == 3) {
    unsigned char key[6] = {};
    int len = 0;
    (void)cbkeylen(h, &len);
    (void)cbkey(h, key, sizeof key);
    (void)cbcurr(h, &v);
    const int32_t num = static_cast<int32_t>((static_cast<uint32_t>(key[1]) << 24) |
                                             (static_cast<uint32_t>(key[2]) << 16) |
                                             (static_cast<uint32_t>(key[3]) << 8) | key[4]);
    out.push_back({key[0], num, v});
    rc = cbnext(h, &v);
  }
  (void)cbclose(h);
  return out;
}

// A temporary directory for the test; the ISAM layer is ended afterwards.
class TempDirTest : public ::testing::Test {
 protected:
  void TearDown() override { (void)isamexit(); }
  std::string path(const std::string &name) const { return dir_ + "/" + name; }

  // Checks the table with the checker; fails the test with its message.
  static void expect_sound(ISAMDB *db) {
    char msg[256];
    EXPECT_EQ(isam_check(db, msg, sizeof msg), OK) << msg;
  }

  zyn::test::TempDir tmp_;
  const std::string dir_ = tmp_.path();
};

}  // namespace zyn::isamtest

#endif
