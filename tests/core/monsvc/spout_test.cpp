// Post-processing results: send jobs and deliveries in "cn" go on, are
// queued again or are held by what their job files say; a job file still
// being written is not taken; error names are the first free one.
#include "core/monsvc/spout.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <ctime>
#include <sstream>
#include <string>

#include "tests/core/monsvc/monsvc_fixture.h"
#include "util/kox_fileio.h"
#include "tests/support/table_rows.h"

namespace {

using namespace zyn::monsvctest;

// write_job() puts this head before the sections of every job file, so a test names only the
// processing steps it is about.
constexpr const char *kGlobal =
    "[Global]\nVersion=001\nDirection=send\nValueFile=vf\nFormat=F\nVFType=B\nMaxRecl=80\nHeaderVersion=1\n";
constexpr const char *kCompressOk = "[Compression]\nToDo=Compress\nMethod=ZIP\nResult=OK\nOutput=z\n";
// Differs from kCryptFail only by the AutoRetryPossible line, which decides between queueing the
// command again and holding it.
constexpr const char *kCryptFailRetry =
    "[Encryption]\nToDo=Encrypt\nMethod=DES3\nOwnPrivKey=a\nPartnerPublicKey=b\nResult=failed\n"
    "AutoRetryPossible=Yes\nOutput=e\nPKI=p\nOdetteID=id\n";
constexpr const char *kCryptFail =
    "[Encryption]\nToDo=Encrypt\nMethod=DES3\nOwnPrivKey=a\nPartnerPublicKey=b\nResult=failed\nOutput=e\n"
    "PKI=p\nOdetteID=id\n";
// Has no Result line at all, which counts as a failure and not as work still going on.
constexpr const char *kDecryptNoResult =
    "[Encryption]\nToDo=Decrypt\nMethod=DES3\nOwnPrivKey=a\nPartnerPublicKey=b\nOutput=e\nPKI=p\nOdetteID=id\n";
constexpr const char *kConvOk = "[Character and File Format Conversion]\nCharacterConversion=T\nTable=t\nResult=OK\nOutput=c\n";
// The result is neither "OK" nor "failed"; it is treated as an error all the same.
constexpr const char *kConvFail = "[Character and File Format Conversion]\nCharacterConversion=T\nTable=t\nResult=bad\nOutput=c\n";

// Local time with the largest unit first and fixed widths, so comparing two of these strings as
// text compares the times. The tests rely on that when they check DTSCHEDULE.
std::string now_plus(int seconds) {
  const time_t t = std::time(nullptr) + seconds;
  struct tm tm {};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S", &tm);
  return buf;
}

// The number is padded to ten digits: 100 gives 0000000100.job.
std::string job_name(int32_t cn) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.10d.job", cn);
  return buf;
}

// A send job in "cn" with its recipient (the flags the cache reads).
void send_job(int32_t cn, int16_t comp, int16_t cryp) {
  // The command, its SK row and its ET row belong together: SK and ET share the number cn - 1 as
  // well as cn. The work file name is filled in so that a test can see whether it was cleared.
  zyn::cmdtest::add_kt(cn, "SK", "cn");
  SKelem sk = zyn::test::sk_row(cn, cn - 1, "DEST", "DEST", "VF", "");
  std::strcpy(sk.DSNTEMP, "/tmp/zyn.work");
  std::strcpy(sk.CODE, "A");
  ASSERT_EQ(insSKelem(&sk), 0);
  ETelem et = zyn::test::et_row(" ", "DEST", cn - 1, cn, 0, "pn");
  // A flag of 1 says that this step was asked for; the job then has to wait until the job file has
  // the section for it.
  et.FLAGCOMP = comp;
  et.FLAGCRYP = cryp;
  ASSERT_EQ(insETelem(&et), 0);
}

void delivery(int32_t cn) {
  zyn::cmdtest::add_kt(cn, "IZ", "cn");
  IZelem iz{};
  iz.CN = cn;
  iz.CNIE = cn - 1;
  std::strcpy(iz.UID, "carol");
  std::strcpy(iz.CID, " ");
  std::strcpy(iz.DSNTEMP, "/tmp/zyn.in");
  ASSERT_EQ(insIZelem(&iz), 0);
}

KTelem kt_of(int32_t cn) {
  KTelem kt{};
  // A missing row fails the test here, and the zeroed row returned then has an empty status that
  // matches none of the expected ones.
  EXPECT_EQ(getKTelemByCn(cn, &kt), 0) << cn;
  return kt;
}

class Spout : public zyn::monsvctest::MonsvcTest {
 protected:
  void SetUp() override {
    zyn::monsvctest::MonsvcTest::SetUp();
    if (HasFatalFailure()) return;
    out_ = tmp_.file("spout");
    ASSERT_EQ(::mkdir(out_.c_str(), 0770), 0);
    environment("SPOUTDIR = '" + out_ + "'\n");
    in_child([] {
      open_db();
      zyn::cmdtest::add_parm("CNSMSGS", 1, 10, "BEISW");
      // 300 seconds, the middle of the 290 to 310 that the retry test accepts.
      zyn::cmdtest::add_parm("CRYPERRDELAY", 4, 12, "300");
    });
  }
  std::string job(int32_t cn) const { return out_ + "/" + job_name(cn); }
  void write_job(int32_t cn, const std::string &sections) const { write_file(job(cn), kGlobal + sections); }
  bool there(const std::string &path) const { return ::access(path.c_str(), F_OK) == 0; }
  std::string out_;
};

TEST_F(Spout, FinishedSendJobGoesToTheTransmitter) {
  write_job(100, kCompressOk);
  in_db([] {
    send_job(100, 1, 0);
    // One second early, because DTSCHEDULE has whole seconds and the clock may tick between the
    // two readings.
    const std::string before = now_plus(-1);
    ASSERT_EQ(rpmdb_spout(), 0);
    const KTelem kt = kt_of(100);
    EXPECT_STREQ(kt.STATUS, "fn");
    EXPECT_GE(std::string(kt.DTSCHEDULE), before);
  });
  EXPECT_TRUE(there(job(100))) << "the job file stays under its name";
}

TEST_F(Spout, SendJobWaitsForTheSectionItAskedFor) {
  write_job(110, "");  // compression asked, no Compression section yet
  in_db([] {
    send_job(110, 1, 0);
    ASSERT_EQ(rpmdb_spout(), 0);
    EXPECT_STREQ(kt_of(110).STATUS, "cn");
  });
  EXPECT_TRUE(there(job(110)));
}

TEST_F(Spout, JobFileStillBeingWrittenIsNotTaken) {
  write_job(120, kCompressOk);
  // The service holds a write lock while it writes.
  const int fd = kox_open(job(120).c_str(), O_RDWR, 0);
  ASSERT_GE(fd, 0);
  // The lock has to be in place before the run below, and stays until kox_close(); the run must
  // leave the command in "cn" meanwhile.
  ASSERT_EQ(kox_lock(fd, KOX_LK_NBLCK, LONG_MAX), 0);
  in_db([] {
    send_job(120, 1, 0);
    ASSERT_EQ(rpmdb_spout(), 0);
    EXPECT_STREQ(kt_of(120).STATUS, "cn");
  });
  EXPECT_TRUE(there(job(120))) << "back under its name";
  (void)kox_close(fd);
  // The same job file is offered again without the lock, which shows that the first attempt
  // neither used it up nor marked the command.
  in_db([] {
    ASSERT_EQ(rpmdb_spout(), 0);
    EXPECT_STREQ(kt_of(120).STATUS, "fn") << "taken once the writer is done";
  });
}

TEST_F(Spout, MissingJobFileLeavesTheCommandWaiting) {
  in_db([] {
    // No flag is set, so only the missing file can keep this job waiting. A missing file is no
    // error: nothing is held.
    send_job(130, 0, 0);
    delivery(131);
    ASSERT_EQ(rpmdb_spout(), 0);
    EXPECT_STREQ(kt_of(130).STATUS, "cn");
    EXPECT_STREQ(kt_of(131).STATUS, "cn");
  });
}

TEST_F(Spout, RetryableEncryptionErrorRequeuesAfterTheDelay) {
  write_job(140, kCryptFailRetry);
  in_db([] {
    send_job(140, 0, 1);
    // Both limits are taken before the run; ten seconds on either side of the delay leave room for
    // a slow machine.
    const std::string early = now_plus(290);
    const std::string late = now_plus(310);
    ASSERT_EQ(rpmdb_spout(), 0);
    const KTelem kt = kt_of(140);
    EXPECT_STREQ(kt.STATUS, "qn");
    EXPECT_GE(std::string(kt.DTSCHEDULE), early);
    EXPECT_LE(std::string(kt.DTSCHEDULE), late);
    SKelem sk{};
    ASSERT_EQ(getSKelemByCn(140, &sk), 0);
    // The name of the work file is cleared when the job is queued again, so the next attempt does
    // not start from the failed one's output.
    EXPECT_STREQ(sk.DSNTEMP, "");
  });
  EXPECT_FALSE(there(job(140))) << "the job file is deleted";
  EXPECT_GE(trace_count("is queued again for"), 1);
  EXPECT_GE(trace_count("deleted (requeue SK 140)"), 1);
}

TEST_F(Spout, EncryptionErrorWithoutRetryHoldsWithTheFirstFreeErrorName) {
  write_job(150, kCryptFail);
  const std::string out = out_;
  in_db([out] {
    send_job(150, 0, 1);
    // The name the job file has while this process works on it, hence getpid() inside the lambda.
    // The error name is made by cutting the last four characters and adding ".err", so with
    // process number 1234 it is 0000000150.job.tmp.err.
    const std::string work = out + "/" + job_name(150) + ".tmp" + std::to_string(getpid());
    const std::string base = work.substr(0, work.size() - 4);
    // The first error name is occupied on purpose: the result must go to ".err2", and the older
    // file must keep its text.
    write_file(base + ".err", "taken");
    ASSERT_EQ(rpmdb_spout(), 0);
    EXPECT_STREQ(kt_of(150).STATUS, "hn");
    EXPECT_EQ(::access((base + ".err2").c_str(), F_OK), 0) << base;
    EXPECT_EQ(read_file(base + ".err"), "taken");
  });
  EXPECT_FALSE(there(job(150)));
  EXPECT_GE(trace_count("reports an error, return code -1"), 1);
}

TEST_F(Spout, FailedConversionHoldsTheSendJob) {
  write_job(160, kConvFail);
  in_db([] {
    // Neither compression nor encryption was asked for, yet the failed conversion section still
    // holds the job.
    send_job(160, 0, 0);
    ASSERT_EQ(rpmdb_spout(), 0);
    EXPECT_STREQ(kt_of(160).STATUS, "hn");
    SKelem sk{};
    ASSERT_EQ(getSKelemByCn(160, &sk), 0);
    EXPECT_STREQ(sk.DSNTEMP, "");
  });
  EXPECT_FALSE(there(job(160)));
}

TEST_F(Spout, DeliveriesGoOnOrAreHeld) {
  // The two outcomes in one run: 200 is queued again and keeps its work file name and job file,
  // while 210 is held and loses both.
  write_job(200, kConvOk);
  write_job(210, kDecryptNoResult);  // no Result: failed
  in_db([] {
    delivery(200);
    delivery(210);
    ASSERT_EQ(rpmdb_spout(), 0);
    EXPECT_STREQ(kt_of(200).STATUS, "qn");
    EXPECT_STREQ(kt_of(210).STATUS, "hn");
    IZelem iz{};
    ASSERT_EQ(getIZelemByCn(210, &iz), 0);
    EXPECT_STREQ(iz.DSNTEMP, "");
    ASSERT_EQ(getIZelemByCn(200, &iz), 0);
    EXPECT_STREQ(iz.DSNTEMP, "/tmp/zyn.in");
  });
  EXPECT_TRUE(there(job(200)));
  EXPECT_FALSE(there(job(210)));
  EXPECT_GE(trace_count("comes back from the post-processing service"), 1);
}

TEST_F(Spout, ErrorNamesCountUp) {
  const std::string f = out_ + "/x.job.tmp1";
  // From x.job.tmp1 the last four characters, "tmp1", are cut, which leaves "x.job." and explains
  // the two dots. From the second name on a number follows, starting at 2.
  for (const char *expect : {"/x.job..err", "/x.job..err2", "/x.job..err3"}) {
    // Written anew each round, as the rename has moved the file away.
    write_file(f, "j");
    EXPECT_EQ(spout_rename_err(f.c_str()), 0);
    EXPECT_TRUE(there(out_ + expect)) << expect;
  }
  EXPECT_EQ(spout_rename_err((out_ + "/none.tmp1").c_str()), -1);
}

}  // namespace
