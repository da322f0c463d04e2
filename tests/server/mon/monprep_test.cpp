// Send preparation: what becomes ready at once, the job file for the
// post-processing service (its header version, conversion, compression and
// encryption parts), the job file appearing only complete, and the send
// jobs that are held.
#include "server/mon/monprep.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/monsvc/xmtctl.h"
#include "tests/server/mon/sendroad_fixture.h"
#include "tests/support/case_name.h"
#include "util/kox_jobfile.h"

namespace {

using namespace zyn::sendroadtest;

// Send job 500 of entry 499 to PART2 ("an", or "at" in test mode) with the
// recipient's wishes and code.
void job(int16_t comp, int16_t cryp, const char *status = "an", const char *dsntemp = "", const char *code = "A",
         const char *codetable = "") {
  // Entry 499 has to exist before send job 500 refers to it, and the final UPDATE joins the
  // recipient to the job. The defaults give a send job with no temporary file yet and no
  // conversion table of the recipient's own.
  add_entry(499, {{"bob", "PART2", comp, cryp, code}});
  add_kt(500, "SK", status);
  SKelem sk = sk_row(500, 499, "PART2");
  set(sk.DSNTEMP, dsntemp);
  ASSERT_EQ(insSKelem(&sk), 0);
  ASSERT_EQ(zyn::sql::exec("UPDATE ET SET CNSK = 500, SIDNEIGHB = 'PART2', CODETABLE = ? WHERE CNSE = 499",
                           zyn::sql::in(std::string(codetable))),
            0);
}

// The partner parameters of PART2.
void partner(const char *compflags, const char *crypflags, const char *usepki) {
  // This changes an existing row of PART2, so the station must already be set up. The flags carry
  // the header version as a digit, and USEPKI decides whether keys are looked up.
  ASSERT_EQ(zyn::sql::exec("UPDATE OP SET COMPFLAGS = ?, CRYPFLAGS = ?, USEPKI = ? WHERE SID = 'PART2'",
                           zyn::sql::in(std::string(compflags), std::string(crypflags), std::string(usepki))),
            0);
}

// EXPECT is used because ASSERT cannot return from a function with a result; if the row cannot be
// read, the failure is recorded and the text is empty.
std::string dsntemp_of(int32_t cn) {
  SKelem sk{};
  EXPECT_EQ(getSKelemByCn(cn, &sk), 0);
  return sk.DSNTEMP;
}

// The type picks which rows the test makes: QS gets only a response row and ignores comp, cryp and
// dsntemp, while SK gets the full send job.
struct ReadyCase {
  const char *name;
  const char *type;
  int16_t comp, cryp;
  const char *dsntemp;
  const char *status_in, *status;
};

class Ready : public SendRoad, public ::testing::WithParamInterface<ReadyCase> {};

TEST_P(Ready, GoesToTheTransmitterWithoutAJob) {
  const ReadyCase c = GetParam();
  const std::string spin = spin_;
  in_db([&c] {
    if (std::strcmp(c.type, "QS") == 0) {
      add_kt(500, "QS", c.status_in);
      QSelem qs{};
      qs.CN = 500;
      set(qs.SIDNEIGHB, "PART2");
      ASSERT_EQ(insQSelem(&qs), 0);
    } else {
      job(c.comp, c.cryp, c.status_in, c.dsntemp);
    }
    // The way to the transmitter is visible in two places, the status that becomes ready and the
    // recorded wake-up call; either one alone would leave the job waiting.
    ASSERT_EQ(rpmsat("500"), 0);
    EXPECT_STREQ(kt_of(500).STATUS, c.status);
    EXPECT_EQ(calls(), std::vector<std::string>{"rpmxmt 0"}) << "the transmitter is woken";
  });
  EXPECT_EQ(zyn::test::read_file(spin + "/0000000500.job"), "") << "no job file";
}

// PostProcessedAlready wants both compression and encryption, but its DSNTEMP is already filled,
// which marks that work as done, so no second job is written. In test mode "at" becomes "ft",
// where the normal "an" becomes "fn".
INSTANTIATE_TEST_SUITE_P(
    Cases, Ready,
    ::testing::Values(ReadyCase{"NothingToDo", "SK", 0, 0, "", "an", "fn"},
                      ReadyCase{"PostProcessedAlready", "SK", 1, 1, "<zyntmp>c0000500.dat", "an", "fn"},
                      ReadyCase{"ResponseAtOnce", "QS", 0, 0, "", "an", "fn"},
                      ReadyCase{"TestModeStaysTestMode", "SK", 0, 0, "", "at", "ft"}),
    zyn::test::NamedCase());

// The job of a send job that wants compression or encryption.
struct JobCase {
  const char *name;
  int16_t comp, cryp;
  const char *compflags, *crypflags;
  // The two fields hold one number in two forms: header 2 appears as version text "002", filled
  // with zeros to three digits.
  const char *version;
  int32_t header;
  bool comp_output;  // the compression part carries the output file
};

class Job : public SendRoad, public ::testing::WithParamInterface<JobCase> {};

// The partner's flags are set first because rpmsat reads them while it builds the job. The job
// file is then read back with the same reader function the service side has for it, and each part
// is compared with the row.
TEST_P(Job, IsHandedToThePostProcessingService) {
  const JobCase c = GetParam();
  const std::string spin = spin_;
  const std::string temp = tempdir_;
  in_db([&c, &spin, &temp] {
    partner(c.compflags, c.crypflags, "Y");
    job(c.comp, c.cryp);
    ASSERT_EQ(rpmsat("500"), 0);
    EXPECT_STREQ(kt_of(500).STATUS, "cn");
    // The table keeps the symbolic <zyntmp> while the job file below must hold the real directory.
    // The file name is c with the number in seven digits, whereas the job file's name has ten.
    EXPECT_EQ(dsntemp_of(500), "<zyntmp>c0000500.dat");
    EXPECT_TRUE(calls().empty()) << "the transmitter waits for the service";
    JobInfo info{};
    ASSERT_EQ(readJobFile((spin + "/0000000500.job").c_str(), &info), 0);
    EXPECT_STREQ(info.global.version, c.version);
    EXPECT_EQ(info.global.headerVersion, c.header);
    EXPECT_EQ(info.global.direction, JOB_SEND);
    EXPECT_STREQ(info.global.valueFile, "/data/out.dat");
    EXPECT_EQ(info.global.format, 'F');
    EXPECT_EQ(info.global.vfType, 'T');
    EXPECT_EQ(info.global.maxRecl, 0);
    EXPECT_EQ(info.conversion.charConv, JOB_CONV_UNICODE);
    const std::string output = temp + "/c0000500.dat";
    EXPECT_EQ(info.compression.toDo, c.comp != 0 ? JOB_COMPRESS : 0);
    // Only the last step names the output file. With compression and encryption together the
    // compression part stays empty and the encryption part carries the name.
    EXPECT_EQ(info.compression.output, c.comp_output ? output : std::string());
    EXPECT_EQ(info.crypt.toDo, c.cryp != 0 ? JOB_ENCRYPT : 0);
    if (c.cryp != 0) {
      EXPECT_EQ(info.crypt.method, JOB_IDEA);
      EXPECT_EQ(std::string(info.crypt.output), output);
      EXPECT_STREQ(info.crypt.pki, "Yes");
      EXPECT_STREQ(info.crypt.ownPrivKey, "") << "no key lookup with PKI";
      EXPECT_STREQ(info.crypt.partnerPublicKey, "");
      EXPECT_STREQ(info.crypt.odetteId, "OPART2");
    }
  });
  EXPECT_EQ(::access((spin + "/0000000500.job.tmp").c_str(), F_OK), -1) << "nothing left under the work name";
  EXPECT_EQ(trace_count("Send job 500 handed to the post-processing service."), 1);
}

// The digit in a flag gives the version; "Y" has none and "7" is out of range, so both fall back
// to 1. When both steps are wanted the smaller version wins: 2 for compression and 1 for
// encryption give 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, Job,
    ::testing::Values(JobCase{"CompressionVersion2", 1, 0, "2", "", "002", 2, true},
                      JobCase{"CompressionWithoutDigitVersion1", 1, 0, "Y", "", "001", 1, true},
                      JobCase{"CompressionVersionOutOfRangeIs1", 1, 0, "7", "", "001", 1, true},
                      JobCase{"EncryptionVersion2", 0, 1, "", "2", "002", 2, false},
                      JobCase{"BothTakeTheSmallerVersion", 1, 1, "2", "1", "001", 1, false},
                      JobCase{"BothVersion2", 1, 1, "2", "2", "002", 2, false}),
    zyn::test::NamedCase());

// The character conversion by the codes of the file and of the recipient.
struct ConvCase {
  // The code is that of the recipient, and codetable names a table of its own. The file's side
  // keeps the fixture's default.
  const char *name;
  const char *code, *codetable;
  int32_t conv;
  const char *table;  // "" none; "INIT/" a file of the INIT directory
};

class Conversion : public SendRoad, public ::testing::WithParamInterface<ConvCase> {};

TEST_P(Conversion, TableByTheCodes) {
  const ConvCase c = GetParam();
  const std::string spin = spin_;
  const std::string init = initdir_;
  in_db([&c, &spin, &init] {
    // Compression is switched on only so that a job file gets written at all; without it the send
    // job would go straight to the transmitter and there would be no conversion part to read.
    partner("1", "", "Y");
    job(1, 0, "an", "", c.code, c.codetable);
    ASSERT_EQ(rpmsat("500"), 0);
    JobInfo info{};
    ASSERT_EQ(readJobFile((spin + "/0000000500.job").c_str(), &info), 0);
    EXPECT_EQ(info.conversion.charConv, c.conv);
    std::string table = c.table;
    // The INIT directory is only known at run time, so the five characters "INIT/" are replaced
    // here: INIT/rtcAE.dat becomes rtcAE.dat in that directory.
    if (table.rfind("INIT/", 0) == 0) table = init + "/" + table.substr(5);
    EXPECT_EQ(std::string(info.conversion.table), table);
  });
}

INSTANTIATE_TEST_SUITE_P(Cases, Conversion,
                         ::testing::Values(ConvCase{"AsciiToEbcdic", "E", "", JOB_CONV_TABLE, "INIT/rtcAE.dat"},
                                           ConvCase{"SameCodeNone", "A", "", JOB_CONV_UNICODE, ""}),
                         zyn::test::NamedCase());

TEST_F(SendRoad, RecipientsOwnTableTravelsWithTheJob) {
  // The reader of the job files takes a table only with conversion "T",
  // so the file itself shows what the monitor wrote.
  const std::string spin = spin_;
  in_db([] {
    partner("1", "", "Y");
    job(1, 0, "an", "", "T", "/tables/mine.tab");
    ASSERT_EQ(rpmsat("500"), 0);
  });
  const std::string text = zyn::test::read_file(spin + "/0000000500.job");
  // The text is searched directly: the conversion stays U although a table is named, a combination
  // that the read-back would not show.
  EXPECT_NE(text.find("CharacterConversion=U"), std::string::npos) << text;
  EXPECT_NE(text.find("Table=/tables/mine.tab"), std::string::npos) << text;
}

TEST_F(SendRoad, WithoutPkiTheJobNamesTheKeysFound) {
  const std::string spin = spin_;
  in_db([&spin] {
    // USEPKI "N" is what makes rpmsat look for keys; with "Y" the key names stay empty, as the job
    // tests check.
    partner("1", "1", "N");
    job(0, 1);
    // The destination's public key, and no private key of its own: the
    // local station's serves.
    const int32_t from = at_utc("2020/01/01 00:00:00"), to = at_utc("2099/01/01 00:00:00");
    // FLAGPUBLIC 1 marks this as the public key of PART2, the one needed to encrypt for that
    // station.
    ASSERT_EQ(zyn::sql::exec("INSERT INTO SV (KEYID, SID, KEYNAME, DTBEGIN, DTEND, FLAGPUBLIC) VALUES(?, ?, ?, ?, ?, ?)",
                             zyn::sql::in(int32_t{21}, std::string("PART2"), std::string("/keys/part2.pub"), from, to,
                                          int16_t{1})),
              0);
    // The private key (flag 0) is stored under LOCAL1 only, so finding it in the job proves the
    // step from the destination to the local station.
    ASSERT_EQ(zyn::sql::exec("INSERT INTO SV (KEYID, SID, KEYNAME, DTBEGIN, DTEND, FLAGPUBLIC) VALUES(?, ?, ?, ?, ?, ?)",
                             zyn::sql::in(int32_t{22}, std::string("LOCAL1"), std::string("/keys/local1.prv"), from,
                                          to, int16_t{0})),
              0);
    ASSERT_EQ(rpmsat("500"), 0);
    EXPECT_STREQ(kt_of(500).STATUS, "cn");
    JobInfo info{};
    ASSERT_EQ(readJobFile((spin + "/0000000500.job").c_str(), &info), 0);
    EXPECT_STREQ(info.crypt.pki, "No");
    EXPECT_STREQ(info.crypt.partnerPublicKey, "/keys/part2.pub");
    EXPECT_STREQ(info.crypt.ownPrivKey, "/keys/local1.prv");
  });
}

TEST_F(SendRoad, JobFileAppearsOnlyComplete) {
  const std::string spin = spin_;
  in_db([&spin] {
    partner("2", "", "Y");
    job(1, 0);
    // The descriptor does not block, so the read loop below ends once the queue is empty instead
    // of waiting for ever. The watch has to be in place before rpmsat runs, because earlier events
    // are not reported.
    const int fd = inotify_init1(IN_NONBLOCK);
    ASSERT_GE(fd, 0);
    ASSERT_GE(inotify_add_watch(fd, spin.c_str(), IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO), 0);
    ASSERT_EQ(rpmsat("500"), 0);
    std::vector<std::string> final_events, work_events;
    // The buffer is read through inotify_event pointers, so it needs that type's alignment.
    alignas(struct inotify_event) char buf[8192];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) {
      for (char *p = buf; p < buf + n;) {
        const auto *ev = reinterpret_cast<const struct inotify_event *>(p);
        const std::string name = ev->len > 0 ? ev->name : "";
        const std::string what = (ev->mask & IN_CREATE)       ? "create"
                                 : (ev->mask & IN_MODIFY)     ? "modify"
                                 : (ev->mask & IN_CLOSE_WRITE) ? "close"
                                                               : "moved";
        (name == "0000000500.job" ? final_events : work_events).push_back(what);
        // Events have different lengths: the name follows the fixed part and len includes its
        // padding, so the step must add both. The padding is also why the name is taken as a
        // zero-terminated text and not by len.
        p += sizeof(struct inotify_event) + ev->len;
      }
    }
    (void)::close(fd);
    // A rename inside the watched directory reports only "moved" for the new name. Any "create" or
    // "modify" here would mean that a reader could open the job while it was still being written.
    EXPECT_EQ(final_events, std::vector<std::string>{"moved"}) << "the job's name only ever names the whole job";
    ASSERT_FALSE(work_events.empty());
    EXPECT_EQ(work_events.front(), "create") << "written under the work name";
    JobInfo info{};
    EXPECT_EQ(readJobFile((spin + "/0000000500.job").c_str(), &info), 0);
  });
}

TEST_F(SendRoad, JobThatCannotBeWrittenHoldsTheSendJob) {
  const std::string spin = spin_;
  // rmdir succeeds only on an empty directory, so this also shows that no job was there before.
  // With the directory gone, the job file cannot be created.
  ASSERT_EQ(::rmdir(spin.c_str()), 0);
  in_db([] {
    partner("1", "", "Y");
    job(1, 0);
    // The call still returns 0: the failure is shown by the held status and the trace message, not
    // by the result.
    ASSERT_EQ(rpmsat("500"), 0);
    EXPECT_STREQ(kt_of(500).STATUS, "hn");
    // DSNTEMP must stay empty, because a filled one means post-processing is done, and a later
    // release of the job would then send it without that step.
    EXPECT_EQ(dsntemp_of(500), "");
    EXPECT_TRUE(calls().empty());
  });
  EXPECT_EQ(trace_count("A job could not be handed to the post-processing service"), 1);
}

// Each row breaks one thing in a send job that wants encryption, and message is the part of the
// trace text that tells the causes apart.
struct HeldCase {
  const char *name;
  const char *usepki;
  bool with_vd;
  const char *message;
};

class Held : public SendRoad, public ::testing::WithParamInterface<HeldCase> {};

TEST_P(Held, SendJobIsHeldWithItsReason) {
  const HeldCase c = GetParam();
  const std::string spin = spin_;
  in_db([&c] {
    partner("1", "1", c.usepki);
    job(0, 1);
    if (!c.with_vd) {
      // The file description is made together with the entry, so it has to be removed after job()
      // and before rpmsat reads it.
      ASSERT_EQ(delVDelem(499), 0);
    }
    ASSERT_EQ(rpmsat("500"), 0);
    EXPECT_STREQ(kt_of(500).STATUS, "hn");
    EXPECT_EQ(dsntemp_of(500), "");
  });
  EXPECT_EQ(trace_count(c.message), 1);
  EXPECT_EQ(zyn::test::read_file(spin + "/0000000500.job"), "") << "no job file";
}

// The first message stops at "valid at" because a changing time follows. FileDescriptionMissing
// uses "Y" so that the missing key of PART2 cannot hold the job first and hide the reason under
// test.
INSTANTIATE_TEST_SUITE_P(
    Cases, Held,
    ::testing::Values(HeldCase{"NoPublicKeyOfTheDestination", "N", true, "No public key of station PART2 is valid at"},
                      HeldCase{"UnknownPkiValue", "X", true, "rpmsat: invalid value X for USEPKI."},
                      HeldCase{"FileDescriptionMissing", "Y", false,
                               "Send job 500 is inconsistent (a field cannot be read); it is held."}),
    zyn::test::NamedCase());

}  // namespace
