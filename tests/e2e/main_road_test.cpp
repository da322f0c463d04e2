// The main road between two installations on loopback, each with its
// monitor running (which starts its transmitter, listener and
// post-processing service): a user's SEND /CREATE on one side, the file at
// the other side's target byte for byte, the end-to-end response carried
// back by the other side's transmitter and sender, and the send job and
// send entry ended by it, with no command left open on either side.  Also
// a receive entry with its own target, REPLACE and a batch job, twenty
// files at once, names from the partner that try to leave the user data
// directory, a delivery the local user may not write, and a file with a
// processed-file header that passes the post-processing service.
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "core/tables/btav.h"
#include "core/tables/errrec.h"
#include "security/zyncs/zcompress.h"
#include "security/zyncs/zyncs.h"
#include "tests/e2e/road.h"
#include "tests/support/fields.h"
#include "tests/support/procs.h"
#include "util/kox_jobfile.h"

namespace zyn::e2e {
namespace {

using zyn::test::read_file;
using zyn::test::write_file;

class MainRoad : public Road {
 protected:
  // A user's SEND /CREATE at from of file to partner to under the virtual
  // file name vdsn; the reply must be a success.
  void send(const Site& from, const std::string& file, const Site& to, const std::string& vdsn) {
    const std::string reply =
        command(from, "SEND /CREATE DSN='" + file + "' (SID=" + to.sid() + " DSNNEW=" + vdsn + ")");
    EXPECT_EQ(reply.substr(0, 2), "0 ") << reply;
  }
  bool all_ended() const { return open_commands(a_) == "none" && open_commands(b_) == "none"; }
  std::string state() const {
    return "---- " + a_.sid() + ":\n" + all_commands(a_) + "---- " + b_.sid() + ":\n" + all_commands(b_) +
           deliveries(b_) + logs();
  }
};

// The names in a directory (also those beginning with a point), sorted.
std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> out;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (const dirent* e = ::readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) out.push_back(e->d_name);
    ::closedir(d);
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(MainRoad, SendCreateIsDeliveredAndItsResponseEndsTheSend) {
  start_monitors();
  if (HasFatalFailure()) return;
  const std::string bytes = pattern(70000, 1);
  write_file(a_.file("orders.dat"), bytes);
  send(a_, a_.file("orders.dat"), b_, "ORDERS");
  ASSERT_TRUE(eventually([&] { return read_file(b_.file("usrdat/ORDERS")) == bytes; })) << state();
  ASSERT_TRUE(eventually([&] { return all_ended(); })) << state();
  // Each step in the monitor logs: the send job made from the send entry
  // and sent; the incoming file made into a delivery, delivered, its
  // response made and sent back; the response received and the send job
  // and send entry ended by it.  The gateway writes the lines of different
  // processes in the order they reach it, so order is checked only among
  // the lines of one process (the monitor's runs); the others must be there.
  const std::vector<std::string> a_steps = {"<NEW_CMD_CREATED >Command SK", "<SK_SENT", "<OFTP_RCVEERP",
                                            "<CMD_TERMINATED  >Command QE", "<CMD_TERMINATED  >Command SK",
                                            "<SE_SENT", "<CMD_TERMINATED  >Command SE"};
  const std::vector<std::string> a_monitor = {"<NEW_CMD_CREATED >Command SK", "<SE_SENT", "<CMD_TERMINATED  >Command SE"};
  const std::vector<std::string> b_steps = {"<OFTP_RCV_END", "<NEW_CMD_CREATED >Command IZ", "<IZ_DELIVERED",
                                            "<CMD_TERMINATED  >Command IZ", "<NEW_CMD_CREATED >Command QS",
                                            "<CMD_TERMINATED  >Command IE", "<OFTP_SNDEERP",
                                            "<CMD_TERMINATED  >Command QS"};
  const std::vector<std::string> b_monitor = {"<NEW_CMD_CREATED >Command IZ", "<IZ_DELIVERED",
                                              "<CMD_TERMINATED  >Command IZ", "<NEW_CMD_CREATED >Command QS"};
  for (const auto& [site, steps, ordered] : {std::tuple{&a_, a_steps, a_monitor}, std::tuple{&b_, b_steps, b_monitor}}) {
    const Site& s = *site;
    const auto missing = [&] {
      for (const std::string& step : steps)
        if (!missing_step(monitor_log(s), {step}).empty()) return step;
      return missing_step(monitor_log(s), ordered);
    };
    EXPECT_TRUE(eventually([&] { return missing().empty(); }, 20000)) << missing() << "\n" << monitor_log(s);
  }
}

TEST_F(MainRoad, BothDirectionsAtOnce) {
  start_monitors();
  if (HasFatalFailure()) return;
  const std::string ab = pattern(40000, 2), ba = pattern(30000, 3);
  write_file(a_.file("ab.dat"), ab);
  write_file(b_.file("ba.dat"), ba);
  send(a_, a_.file("ab.dat"), b_, "TOBRAVO");
  send(b_, b_.file("ba.dat"), a_, "TOALPHA");
  ASSERT_TRUE(eventually([&] { return read_file(b_.file("usrdat/TOBRAVO")) == ab; })) << state();
  ASSERT_TRUE(eventually([&] { return read_file(a_.file("usrdat/TOALPHA")) == ba; })) << state();
  ASSERT_TRUE(eventually([&] { return all_ended(); })) << state();
  for (const Site* s : {&a_, &b_}) {
    const std::vector<std::string> steps = {"<SK_SENT", "<OFTP_RCVEERP", "<SE_SENT"};
    EXPECT_TRUE(eventually([&] { return missing_step(monitor_log(*s), steps).empty(); }, 20000)) << monitor_log(*s);
    EXPECT_TRUE(eventually([&] { return count_of(monitor_log(*s), "<IZ_DELIVERED") == 1; }, 20000)) << monitor_log(*s);
  }
}

TEST_F(MainRoad, ReceiveEntryWithTargetReplaceAndBatchJob) {
  const std::string target = b_.file("inbox/orders.txt");
  ASSERT_EQ(::mkdir(b_.file("inbox").c_str(), 0755), 0);
  write_file(target, "the previous version");
  const std::string job_out = b_.file("job.out");
  const std::string tmpl = b_.file("job.tpl");
  write_file(tmpl, "printf '%s|%s|%s' ?DSN? '?VDSN?' '?SID?' > " + job_out + "\n");
  const std::string reply = command(b_, "RESENTR /CREATE DSN=ORDERS SID=" + a_.sid() + " DSNNEW='" + target +
                                            "' REPLACE=R JOB='" + tmpl + "'");
  ASSERT_EQ(reply.substr(0, 2), "0 ") << reply;
  start_monitors();
  if (HasFatalFailure()) return;
  const std::string bytes = pattern(20000, 4);
  write_file(a_.file("orders.dat"), bytes);
  send(a_, a_.file("orders.dat"), b_, "ORDERS");
  ASSERT_TRUE(eventually([&] { return read_file(target) == bytes; })) << state();
  ASSERT_TRUE(eventually([&] { return read_file(job_out) == target + "|ORDERS|" + a_.sid(); }))
      << read_file(job_out) << state();
  ASSERT_TRUE(eventually([&] { return all_ended(); })) << state();
  EXPECT_EQ(names_in(b_.file("inbox")), std::vector<std::string>{"orders.txt"}) << "replaced in place";
  EXPECT_EQ(names_in(b_.file("usrdat")), std::vector<std::string>{}) << "nothing went to the default place";
}

TEST_F(MainRoad, TwentyFilesAtOnceAreDeliveredOnceEach) {
  start_monitors();
  if (HasFatalFailure()) return;
  constexpr int kFiles = 20;
  std::vector<std::string> names;
  for (int i = 0; i < kFiles; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "F%02d", i);
    names.push_back(name);
    write_file(a_.file(std::string(name) + ".dat"), pattern(3000 + 100 * i, 10 + i));
  }
  for (const std::string& n : names) send(a_, a_.file(n + ".dat"), b_, n);
  ASSERT_TRUE(eventually([&] { return all_ended(); }, 120000)) << state();
  EXPECT_EQ(names_in(b_.file("usrdat")), names) << "each once, none twice under a new name";
  for (int i = 0; i < kFiles; ++i) EXPECT_EQ(read_file(b_.file("usrdat/" + names[i])), pattern(3000 + 100 * i, 10 + i));
  EXPECT_TRUE(eventually([&] { return count_of(monitor_log(b_), "<OFTP_SNDEERP") == kFiles; }, 20000))
      << monitor_log(b_);
  EXPECT_EQ(count_of(monitor_log(b_), "<IZ_DELIVERED"), kFiles) << monitor_log(b_);
  EXPECT_TRUE(eventually([&] { return count_of(monitor_log(a_), "<SE_SENT") == kFiles; }, 20000)) << monitor_log(a_);
  EXPECT_EQ(count_of(monitor_log(a_), "<OFTP_RCVEERP"), kFiles) << monitor_log(a_);
}

TEST_F(MainRoad, NamesFromThePartnerStayBelowTheUserDataDirectory) {
  // BRAVO takes the part of a virtual file name before '/' as its user,
  // where that names a user of its own.
  b_.add_env("USRADDR = 'V'\n");
  start_monitors();
  if (HasFatalFailure()) return;
  const struct {
    const char *vdsn, *target;
  } files[] = {{"../ESCAPE", ".._ESCAPE"}, {"../../ETC/X", ".._.._ETC_X"}, {"GHOST/ORDERS", "GHOST_ORDERS"}};
  std::vector<std::string> want;
  for (size_t i = 0; i < std::size(files); ++i) {
    const std::string file = a_.file("name" + std::to_string(i) + ".dat");
    write_file(file, pattern(2000 + i, 20 + static_cast<unsigned>(i)));
    send(a_, file, b_, files[i].vdsn);
    want.push_back(files[i].target);
  }
  ASSERT_TRUE(eventually([&] { return all_ended(); })) << state();
  std::sort(want.begin(), want.end());
  EXPECT_EQ(names_in(b_.file("usrdat")), want);
  for (size_t i = 0; i < std::size(files); ++i)
    EXPECT_EQ(read_file(b_.file(std::string("usrdat/") + files[i].target)), pattern(2000 + i, 20 + static_cast<unsigned>(i)));
  struct stat st{};
  EXPECT_NE(::stat(b_.file("ESCAPE").c_str(), &st), 0);
  const std::string above = b_.dir().substr(0, b_.dir().rfind('/'));
  EXPECT_NE(::stat((above + "/ETC").c_str(), &st), 0);
}

TEST_F(MainRoad, DeliveryTheLocalUserMayNotWriteIsHeldAndNoResponseGoesOut) {
  // Every file for BRAVO belongs to the system user nobody, who may not
  // write below the test's directory.
  b_.in_db([] {
    BTelem bt{};
    zyn::test::put(bt.UID, "nobody");
    zyn::test::put(bt.PRIVUSR, "U");
    zyn::test::put(bt.LANGUAGE, "E");
    zyn::test::put(bt.USERSID, "BRAVO");
    ASSERT_EQ(insBTelem(&bt), 0);
  });
  start_monitors();
  if (HasFatalFailure()) return;
  write_file(a_.file("orders.dat"), pattern(5000, 5));
  send(a_, a_.file("orders.dat"), b_, "ORDERS");
  ASSERT_TRUE(eventually([&] { return count_commands(b_, "IZ", 'h') == 1; })) << state();
  // The incoming file waits for its delivery: no response exists, so none
  // can go, and the send job still waits for one.
  const std::string b_rows = all_commands(b_);
  EXPECT_EQ(b_rows.find(" QS "), std::string::npos) << b_rows;
  EXPECT_NE(b_rows.find(" IE pn"), std::string::npos) << b_rows;
  EXPECT_EQ(names_in(b_.file("usrdat")), std::vector<std::string>{});
  const std::string error = b_.read([] {
    std::string out;
    IZelem head{};
    if (getIZelemList(&head) == 0) {
      ERRINFO err{};
      if (rperrGetCommandError(head.CNIE, &err) == 0) out = std::to_string(err.ERR);
    }
    return out;
  });
  EXPECT_EQ(error, "27100000") << "the incoming file says why";
  const std::string a_rows = all_commands(a_);
  EXPECT_NE(a_rows.find(" SK pn"), std::string::npos) << a_rows;
  EXPECT_EQ(a_rows.find(" QE "), std::string::npos) << a_rows;
}

// Lines of text, every one ended by CR LF, as a text file of records
// converts back.
std::string text_lines(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += "record " + std::to_string(i) + " of the packed file\r\n";
  return out;
}

TEST_F(MainRoad, ProcessedFileGoesThroughThePostProcessingServiceAndIsDelivered) {
  // The sender's file: text records behind a processed-file header, then
  // compressed.
  const std::string text = text_lines(2000);
  const std::string plain = a_.file("plain.txt"), uni = a_.file("plain.uni"), packed = a_.file("packed.dat");
  write_file(plain, text);
  a_.in_db([&] {
    ASSERT_EQ(initConversion().errClass, 0);
    ASSERT_EQ(convertFileToUNI(plain.c_str(), uni.c_str(), CS_FF_TEXT, CS_VAR_TEXT, nullptr, nullptr, nullptr).errClass,
              0);
    ASSERT_EQ(initCompression().errClass, 0);
    uint32_t crc = 0;
    CsError err{};
    ASSERT_EQ(fileCompress(uni.c_str(), packed.c_str(), &crc, &err).errClass, 0);
  });
  start_monitors();
  if (HasFatalFailure()) return;
  // This test checks the monitors' side of the service: BRAVO's service is
  // held (SIGSTOP) so that the test plays its part on the job, and goes on
  // once the job is done.
  pid_t service = 0;
  ASSERT_TRUE(eventually([&] {
    for (const pid_t p : zyn::test::processes_of(b_.env_file()))
      if (read_file("/proc/" + std::to_string(p) + "/cmdline").find(std::string("zynsp\0-d", 9)) !=
          std::string::npos)
        service = p;
    return service != 0;
  })) << state();
  ASSERT_EQ(::kill(service, SIGSTOP), 0);
  ASSERT_TRUE(eventually([&] {
    const std::string stat = read_file("/proc/" + std::to_string(service) + "/stat");
    return stat.find(") T ") != std::string::npos;
  })) << state();
  send(a_, packed, b_, "PACKED");

  // BRAVO hands the file to the service: a job in its input directory,
  // the delivery waiting at the service.
  std::string job;
  ASSERT_TRUE(eventually([&] {
    const std::vector<std::string> jobs = names_in(b_.file("spin"));
    if (jobs.size() != 1 || jobs[0].find(".tmp") != std::string::npos) return false;
    job = jobs[0];
    return true;
  })) << state();
  EXPECT_TRUE(eventually([&] { return count_commands(b_, "IZ", 'c') == 1; })) << state();
  EXPECT_EQ(names_in(b_.file("usrdat")), std::vector<std::string>{}) << "nothing delivered before the service";

  // The service's part: undo what the job names, write the output, move
  // the job to the output directory.
  const std::string in = b_.file("spin/" + job), out = b_.file("spout/" + job), work = b_.file("work.uni");
  b_.in_db([&] {
    JobInfo info{};
    ASSERT_EQ(readJobFile(in.c_str(), &info), 0);
    EXPECT_EQ(info.global.direction, JOB_RECEIVE);
    EXPECT_EQ(info.global.format, 'T');
    EXPECT_EQ(info.compression.toDo, JOB_DECOMPRESS);
    EXPECT_EQ(info.crypt.toDo, 0);
    ASSERT_NE(info.conversion.output[0], '\0');
    ASSERT_EQ(initCompression().errClass, 0);
    uint32_t crc = 0;
    CsError err{};
    ASSERT_EQ(fileDecompress(info.global.valueFile, work.c_str(), &crc, &err).errClass, 0);
    ASSERT_EQ(initConversion().errClass, 0);
    ASSERT_EQ(convertFileFromUNI(work.c_str(), info.conversion.output, nullptr, CS_VAR_TEXT).errClass, 0);
    ASSERT_EQ(::rename(in.c_str(), out.c_str()), 0);
  });
  ASSERT_EQ(::kill(service, SIGCONT), 0);

  // The monitor reads the result back and delivers the output; the
  // response ends the send.
  ASSERT_TRUE(eventually([&] { return read_file(b_.file("usrdat/PACKED")) == text; }))
      << read_file(b_.file("usrdat/PACKED")).size() << state();
  ASSERT_TRUE(eventually([&] { return all_ended(); })) << state();
  EXPECT_EQ(names_in(b_.file("spout")), std::vector<std::string>{}) << "the finished job is removed";
  EXPECT_TRUE(eventually([&] { return missing_step(monitor_log(b_), {"<TO_ZYNSP", "<FROM_ZYNSP", "<IZ_DELIVERED",
                                                                       "<OFTP_SNDEERP"})
                                          .empty(); },
                         20000))
      << monitor_log(b_);
}

}  // namespace
}  // namespace zyn::e2e
