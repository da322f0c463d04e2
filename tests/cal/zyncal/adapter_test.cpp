// The version adapter libzyncal.so as the clients load it: a C program
// (adapter_c.c) opens it by path on a real installation, with and without
// the call-interface library loaded globally before it, and alone in a
// directory without libzyncal22.so.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "core/cmd/cal_fixture.h"
#include "core/cmd/zyncal.h"
#include "tests/support/table_rows.h"

namespace {

using namespace zyn::caltest;

const std::string kProgram = std::string(ZYN_BIN_DIR) + "/c_zyncal_adapter";
const std::string kLinked = std::string(ZYN_BIN_DIR) + "/c_zyncal_adapter_linked";
const std::string kLibDir = ZYN_CAL_LIB_DIR;

// Runs the C program with args; its exit code and standard error.
int run(const std::vector<std::string> &args, const std::string &errfile, std::string *err,
        const std::string &program = kProgram) {
  std::vector<std::string> argv = {program};
  argv.insert(argv.end(), args.begin(), args.end());
  const pid_t pid = zyn::test::start_program(program, argv, [errfile] {
    const int fd = ::open(errfile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) (void)::dup2(fd, 2);
  });
  const int code = zyn::test::wait_for(pid, 25000);
  *err = zyn::test::read_file(errfile);
  return code;
}

// A send entry cn of 2^32 + 5 bytes to destination dest (stations of at
// most 3 characters elsewhere).
void add_counted_entry(int32_t cn, const char *dest) {
  SEelem se = zyn::test::se_row(cn, "alice", "L1", "D", "L", 0);
  ASSERT_EQ(insSEelem(&se), 0);
  ETelem et = zyn::test::et_row(" ", dest, cn, cn + 1, 0, "qn");
  std::strcpy(et.SIDNEIGHB, "P1");
  ASSERT_EQ(insETelem(&et), 0);
  add_kt(cn, "SE", "qn");
  add_kt(cn + 1, "SK", "qn");
  SKelem sk = zyn::test::sk_row(cn + 1, cn, "P1", dest, "VFILE", "2024/03/01 09:00:00");
  sk.CNTBYTE = (int64_t{1} << 32) + 5;
  ASSERT_EQ(insSKelem(&sk), 0);
}

class Adapter : public CalTest {
 protected:
  void SetUp() override {
    CalTest::SetUp();
    if (HasFatalFailure()) return;
    file_ = tmp_.file("send.dat");
    batch_ = tmp_.file("job.sh");
    zyn::test::write_file(file_, std::string(500, 'd'));
    zyn::test::write_file(batch_, "exit 0\n");
    in_child([] {
      ASSERT_EQ(zyncalInit(), 0);
      set_user("A");
      add_send_parms();
      add_parm("LID", 1, 17, "L1");
      add_station("L1", "OL1", "R");
      add_station("P1", "OP1", "P");
      add_station("PARTNER", "OPARTNER", "P");
      add_counted_entry(900, "P1");
      add_counted_entry(910, "PART");
      ASSERT_EQ(zyncalUninit(), 0);
    });
  }
  std::vector<std::string> live_args(const char *mode) const {
    return {kLibDir, mode, file_, tmp_.file("state.xml"), "900", "910", batch_};
  }
  std::string file_, batch_;
};

TEST_F(Adapter, AClientDeclaresItsVersionAndGetsItsRecords) {
  std::string err;
  EXPECT_EQ(run(live_args("live"), tmp_.file("err.txt"), &err), 0) << err;
}

TEST_F(Adapter, TheLibraryLoadedGloballyFirstChangesNothing) {
  std::string err;
  EXPECT_EQ(run(live_args("live-global"), tmp_.file("err.txt"), &err), 0) << err;
}

// A program linked with the adapter has its forwarders in the global scope
// before the library is loaded: the library's own calls stay inside it.
TEST_F(Adapter, AProgramLinkedWithTheAdapterGetsTheSameRecords) {
  std::string err;
  EXPECT_EQ(run(live_args("live"), tmp_.file("err.txt"), &err, kLinked), 0) << err;
}

TEST_F(Adapter, EveryBoundNameResolves) {
  std::string err;
  EXPECT_EQ(run({kLibDir, "names"}, tmp_.file("err.txt"), &err), 0) << err;
  EXPECT_EQ(err, "");
}

TEST_F(Adapter, WithoutTheLibraryBesideItEveryExportReturns99) {
  const std::string dir = tmp_.file("alone");
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  std::filesystem::copy_file(kLibDir + "/libzyncal.so", dir + "/libzyncal.so");
  std::string err;
  EXPECT_EQ(run({dir, "alone"}, tmp_.file("err.txt"), &err), 0) << err;
  EXPECT_EQ(err, "ZynCal.DLL: Can't load libzyncal22.so (rc=126)\n");
}

}  // namespace
