// SEND /CREATE entry checks: the option, the schedule (with a fixed clock),
// the originator rules, the checks of the local file, and the maximum record
// length by file type and format.
#include "core/cmd/sendcmd.h"

#include <sys/stat.h>

#include <string>
#include <vector>

#include "core/base/recfile.h"
#include "send_fixture.h"
#include "tests/support/case_name.h"

namespace {

using namespace zyn::sendtest;

class SendEntry : public SendTest {};

TEST_F(SendEntry, OptionsCreateOrAreRefused) {
  as_user("U", [](const std::string &file) {
    Reply r;
    // A SEND without an option and one with the short form /CRE both create an entry. These are
    // the two SE rows counted below, and the refused commands must not add to them.
    EXPECT_EQ(run("SEND DSN='" + file + "' (SID=PART1)", r), 0) << r.text();
    EXPECT_EQ(run("SEND /CRE DSN='" + file + "' (SID=PART1)", r), 0) << r.text();
    EXPECT_EQ(run("SEND /X DSN='" + file + "' (SID=PART1)", r), 99);
    EXPECT_EQ(r.text(),
              "Invalid SEND: the option must be /CREATE, /DELETE, /HOLD, /INCREASE, /LOWER or /RELEASE.");
    EXPECT_EQ(count_rows("SE"), 2);
    EXPECT_EQ(run("SEND DSN='" + file + "'", r), 99);
    EXPECT_EQ(r.text(), "Command SEND: no recipient is given.");
    EXPECT_EQ(run("SEND (SID=PART1)", r), 99);
    EXPECT_EQ(r.text(), "Command SEND: parameter DSN is missing.");
    EXPECT_EQ(count_rows("SE"), 2);
  });
}

// One INITTIME case: the clock reading, the value typed, and the schedule and KT status expected
// from them.
struct Schedule {
  const char *name;
  const char *now;
  const char *inittime;
  const char *schedule;  // nullptr: refused with PARM_ERR
  const char *status;
};

class SendSchedule : public SendTest, public ::testing::WithParamInterface<Schedule> {};

TEST_P(SendSchedule, InittimeGivesTheScheduleAndTheInitialStatus) {
  const Schedule c = GetParam();
  const std::string file = file_;
  in_child([c, file] {
    // The clock is set before the command runs, because both the creation time and a schedule
    // given without a date are derived from it.
    g_now = at(c.now);
    open_db();
    set_user("U");
    Reply r;
    const int rc = run("SEND DSN='" + file + "' INITTIME='" + c.inittime + "' (SID=PART1)", r);
    // A refused INITTIME must be reported with the value as typed and must leave no KT row behind.
    if (c.schedule == nullptr) {
      EXPECT_EQ(rc, 99);
      EXPECT_EQ(r.text(), std::string("Command SEND: invalid INITTIME ") + c.inittime +
                              ".\nINITTIME takes N for now, H for held or a date YYYY/MM/DD HH:MM:SS.");
      EXPECT_EQ(count_rows("KT"), 0);
      return;
    }
    ASSERT_EQ(rc, 0) << r.text();
    const KTelem kt = kt_of(zyncmd_last_cn);
    EXPECT_STREQ(kt.DTSCHEDULE, c.schedule);
    EXPECT_STREQ(kt.STATUS, c.status);
    // The creation time is the fixed clock reading even when the schedule lies on another day.
    EXPECT_STREQ(kt.DTCREATED, c.now);
    SEelem se{};
    ASSERT_EQ(getSEelemByCn(zyncmd_last_cn, &se), 0);
    // The schedule is stored twice, in KT and in SE, and the two must agree after the create.
    EXPECT_STREQ(se.DTSCHEDUSR, c.schedule);
  });
}

// A time without a date means today, or tomorrow once it has passed: 10:30 asked at 11:00 on 03/10
// gives 03/11 10:30. Two-digit years change century between 90 and 95, so 90 is 2090 and 95 is
// 1995. Seconds are set to 00, and a date in the past is accepted and queued. HOLD keeps the
// current time as schedule but starts the entry in "hn".
INSTANTIATE_TEST_SUITE_P(
    Cases, SendSchedule,
    ::testing::Values(Schedule{"TimeLaterToday", "2026/03/10 09:00:00", "10:30", "2026/03/10 10:30:00", "qn"},
                      Schedule{"TimePassedMeansTomorrow", "2026/03/10 11:00:00", "10:30", "2026/03/11 10:30:00", "qn"},
                      Schedule{"SecondsAreDropped", "2026/03/10 09:00:00", "10:30:45", "2026/03/10 10:30:00", "qn"},
                      Schedule{"Year95Is1995", "2026/03/10 09:00:00", "95/1/2 3:4:5", "1995/01/02 03:04:00", "qn"},
                      Schedule{"Year30Is2030", "2026/03/10 09:00:00", "30/1/2 3:4", "2030/01/02 03:04:00", "qn"},
                      Schedule{"Year90Is2090", "2026/03/10 09:00:00", "90/1/2 3:4", "2090/01/02 03:04:00", "qn"},
                      Schedule{"FourDigitYear", "2026/03/10 09:00:00", "2027/5/6 7:08:09", "2027/05/06 07:08:00", "qn"},
                      Schedule{"Now", "2026/03/10 09:00:00", "NOW", "2026/03/10 09:00:00", "qn"},
                      Schedule{"HoldGivesAHeldEntry", "2026/03/10 09:00:00", "hold", "2026/03/10 09:00:00", "hn"},
                      Schedule{"HourOutOfRange", "2026/03/10 09:00:00", "25:00", nullptr, nullptr},
                      Schedule{"MinuteOutOfRange", "2026/03/10 09:00:00", "10:61", nullptr, nullptr},
                      Schedule{"WordIsRefused", "2026/03/10 09:00:00", "tomorrow", nullptr, nullptr},
                      Schedule{"MonthOutOfRange", "2026/03/10 09:00:00", "2026/13/01 10:00", nullptr, nullptr}),
    zyn::test::NamedCase());

// One originator case: the keywords given, the user's own station and the mask setting, with
// either the sending station or the refusal expected from them.
struct Origin {
  const char *name;
  const char *keywords;
  const char *usersid;   // USERSID of the current user's row ("" none)
  // Written to the PT row MASKSND. With "0" station RSTAT is refused as originator, with "1" it is
  // accepted.
  const char *masksnd;
  const char *sender;    // SIDSENDER of the entry; nullptr: refused
  const char *reply;     // the refusal ("%u" stands for the current user)
};

class SendOrigin : public SendTest, public ::testing::WithParamInterface<Origin> {};

TEST_P(SendOrigin, OriginatorRules) {
  const Origin c = GetParam();
  const std::string file = file_;
  in_db([c, file] {
    // The user's station is set in each case, also when it is empty, because USEUSERSID=YES takes
    // the originator from it.
    set_user_sid("U", c.usersid);
    add_station("RSTAT", "r", "ORSTAT");
    // The mask is written in each case, so no case depends on the value the database starts with.
    ASSERT_EQ(zyn::sql::exec("UPDATE PT SET VAL = ? WHERE NAME = 'MASKSND'", zyn::sql::in(std::string(c.masksnd))), 0);
    Reply r;
    const int rc = run("SEND DSN='" + file + "' " + c.keywords + " (SID=PART1)", r);
    if (c.sender == nullptr) {
      EXPECT_EQ(rc, 99);
      std::string want = c.reply;
      // The user name is known only at run time, so the table holds a mark that is replaced here.
      // One occurrence is replaced.
      if (const size_t p = want.find("%u"); p != std::string::npos) want.replace(p, 2, current_user());
      EXPECT_EQ(r.text(), want);
      EXPECT_EQ(count_rows("SE"), 0);
      return;
    }
    ASSERT_EQ(rc, 0) << r.text();
    SEelem se{};
    ASSERT_EQ(getSEelemByCn(zyncmd_last_cn, &se), 0);
    EXPECT_STREQ(se.SIDSENDER, c.sender);
  });
}

// OIDORIG finds the station by itself, and a SIDORIG beside it must name the same one: OPART1 with
// PART1 passes, OPART1 with PART2 is refused. USTAT is refused as SIDORIG but accepted through
// USEUSERSID=YES. PART1 is the reverse: accepted through OIDORIG, refused as the user's own
// station. USEUSERSID=YES cannot be combined with SIDORIG, and with NO the user's station is
// ignored and LOCAL1 is used.
INSTANTIATE_TEST_SUITE_P(
    Cases, SendOrigin,
    ::testing::Values(
        Origin{"NoKeywordsGiveTheLocalStation", "", "", "0", "LOCAL1", nullptr},
        Origin{"SidorigLocal", "SIDORIG=LOCAL1", "", "0", "LOCAL1", nullptr},
        Origin{"SidorigNotAllowedByTheMask",
               "SIDORIG=RSTAT", "", "0", nullptr, "Command SEND: station RSTAT cannot be the sending station of this entry."},
        Origin{"SidorigAllowedByTheMask", "SIDORIG=RSTAT", "", "1", "RSTAT", nullptr},
        Origin{"SidorigPartner", "SIDORIG=PART2", "", "0", "PART2", nullptr},
        Origin{"SidorigUserStation", "SIDORIG=USTAT", "", "0", nullptr, "Invalid station id USTAT."},
        Origin{"SidorigUnknown", "SIDORIG=NOSUCH", "", "0", nullptr, "Invalid station id NOSUCH."},
        Origin{"OidorigAlone", "OIDORIG=OPART1", "", "0", "PART1", nullptr},
        Origin{"OidorigWithItsSid", "OIDORIG=OPART1 SIDORIG=PART1", "", "0", "PART1", nullptr},
        Origin{"OidorigWithAnotherSid", "OIDORIG=OPART1 SIDORIG=PART2", "", "0", nullptr, "Invalid station id PART2."},
        Origin{"OidorigUnknown", "OIDORIG=OUNKNOWN", "", "0", nullptr, "Invalid station id OUNKNOWN."},
        Origin{"UseusersidWithSidorig",
               "USEUSERSID=YES SIDORIG=PART1", "USTAT", "0", nullptr, "Command SEND: invalid OIDORIG YES."},
        Origin{"UseusersidYes", "USEUSERSID=YES", "USTAT", "0", "USTAT", nullptr},
        Origin{"UseusersidNo", "USEUSERSID=NO", "USTAT", "0", "LOCAL1", nullptr},
        Origin{"UseusersidWithoutAUsersid", "USEUSERSID=YES", "", "0", nullptr, "Invalid station id %u."},
        Origin{"UseusersidOfAPartner", "USEUSERSID=YES", "PART1", "0", nullptr,
               "Command SEND: station PART1 cannot be the sending station of this entry."},
        Origin{"UseusersidInvalid",
               "USEUSERSID=MAYBE", "USTAT", "0", nullptr,
               "Command SEND: invalid USEUSERSID MAYBE.\nUSEUSERSID takes Y or N."}),
    zyn::test::NamedCase());

TEST_F(SendEntry, TheFileMustBeReadableAndNoDirectory) {
  // The paths are copied to locals so that the lambda captures plain strings and not the fixture.
  const std::string dir = tmp_.path(), missing = tmp_.file("missing.dat");
  as_user("U", [dir, missing] {
    Reply r;
    EXPECT_EQ(run("SEND DSN='" + dir + "' (SID=PART1)", r), 99);
    EXPECT_EQ(r.text(), "User " + current_user() + " may not use the file " + dir + ".\n" + dir +
                            " is a directory, not a file; SEND sends one file.");
    EXPECT_EQ(run("SEND DSN='" + missing + "' (SID=PART1)", r), 99);
    EXPECT_EQ(r.text(), "Command SEND: invalid DSN " + missing + ".\nFile " + missing + " does not exist.");
    EXPECT_EQ(count_rows("SE"), 0);
  });
}

// One file of a given size sent with given keywords: the return code, the size stored, and whether
// the file is still there afterwards.
struct FileCase {
  const char *name;
  size_t bytes;
  const char *keywords;
  // 99 is used here for one refusal alone, that of an empty file, so the test compares a single
  // reply text in that branch.
  int rc;
  // The expected values are the whole kilobytes plus one: 0 and 1023 bytes give 1, 1024 gives 2,
  // and 5000 gives 4 + 1 = 5.
  int32_t approxsize;  // when stored
  bool file_kept;
};

class SendFile : public SendTest, public ::testing::WithParamInterface<FileCase> {};

TEST_P(SendFile, SizeAndEmptyFileCheck) {
  const FileCase c = GetParam();
  const std::string file = make_file("f.dat", std::string(c.bytes, 'a'));
  as_user("U", [c, file] {
    Reply r;
    const int rc = run("SEND DSN='" + file + "' " + c.keywords + " (SID=PART1)", r);
    EXPECT_EQ(rc, c.rc) << r.text();
    if (c.rc == 0) {
      VDelem vd{};
      ASSERT_EQ(getVDelemByCn(zyncmd_last_cn, &vd), 0);
      EXPECT_EQ(vd.APPROXSIZE, c.approxsize);
    } else {
      EXPECT_EQ(r.text(), "The file " + file + " is empty and is not sent.");
      EXPECT_EQ(count_rows("VD"), 0);
    }
    // The file is looked up after the command, as a refusal can delete it too.
    struct stat st {};
    EXPECT_EQ(::stat(file.c_str(), &st) == 0, c.file_kept);
  });
}

// An empty file is accepted unless EFCHECK is set; Y and YES set it, while another letter such as
// J leaves it off without an error. With DISP=D the refused empty file is also deleted. A file of
// one byte passes the check and is still there after the SEND, even with DISP=D.
INSTANTIATE_TEST_SUITE_P(Cases, SendFile,
                         ::testing::Values(FileCase{"EmptyFileWithoutCheck", 0, "", 0, 1, true},
                                           FileCase{"JustUnderOneKilobyte", 1023, "", 0, 1, true},
                                           FileCase{"OneKilobyte", 1024, "", 0, 2, true},
                                           FileCase{"FiveThousandBytes", 5000, "", 0, 5, true},
                                           FileCase{"EfcheckRefusesAnEmptyFile", 0, "EFCHECK=Y", 99, 0, true},
                                           FileCase{"EfcheckWithDispDeletesAnEmptyFile",
                                                    0, "EFCHECK=YES DISP=D", 99, 0, false},
                                           FileCase{"EfcheckOtherLetterIsOff", 0, "EFCHECK=J", 0, 1, true},
                                           FileCase{"EfcheckPassesANonEmptyFile", 1, "EFCHECK=Y DISP=D", 0, 1, true}),
                         zyn::test::NamedCase());

TEST_F(SendEntry, TextValuesLongerThanTheirFieldsAreRefused) {
  as_user("U", [](const std::string &file) {
    Reply r;
    // The label has 22 characters, two more than the field takes, and is refused rather than cut.
    // The ACCOUNT value below has the same length.
    EXPECT_EQ(run("SEND DSN='" + file + "' LABEL=L123456789012345678901 (SID=PART1)", r), 99);
    EXPECT_EQ(r.text(), "Command SEND: invalid LABEL L123456789012345678901.\nLABEL takes a text of up to 20 characters.");
    EXPECT_EQ(run("SEND DSN='" + file + "' ACCOUNT=A123456789012345678901 (SID=PART1)", r), 99);
    // CODEIN is refused for its length, five letters, and in the next command for an unknown
    // single letter.
    EXPECT_EQ(run("SEND DSN='" + file + "' CODEIN=AAAAA (SID=PART1)", r), 99);
    EXPECT_EQ(run("SEND DSN='" + file + "' CODEIN=X (SID=PART1)", r), 99);
    EXPECT_EQ(run("SEND DSN='" + file + "' DISP=X (SID=PART1)", r), 99);
    // SERIAL=YES is refused for want of a LABEL, so the reply names a parameter that was not given
    // at all.
    EXPECT_EQ(run("SEND DSN='" + file + "' SERIAL=YES (SID=PART1)", r), 99);
    EXPECT_EQ(r.text(), "Command SEND: parameter LABEL is missing.");
    EXPECT_EQ(count_rows("SE"), 0);
    // The accepted values go to different rows: ACCOUNT to SE, CODEIN and DISP to VD.
    ASSERT_EQ(run("SEND DSN='" + file + "' ACCOUNT=ACC7 CODEIN=E DISP=D (SID=PART1)", r), 0) << r.text();
    SEelem se{};
    ASSERT_EQ(getSEelemByCn(zyncmd_last_cn, &se), 0);
    EXPECT_STREQ(se.ACCTSENDER, "ACC7");
    VDelem vd{};
    ASSERT_EQ(getVDelemByCn(zyncmd_last_cn, &vd), 0);
    EXPECT_STREQ(vd.CODE, "E");
    EXPECT_STREQ(vd.DISP, "D");
  });
}

// Record files for the record-length cases.
std::string s_records(const std::vector<size_t> &lengths) {
  // Each record starts with two length bytes, high byte first, and the length includes these two
  // bytes. A record of 5 bytes is written as 00 07 and five letters, one of 300 as 01 2E (302).
  // Lengths above 65533 do not fit.
  std::string out;
  for (size_t n : lengths) {
    out += static_cast<char>(((n + 2) >> 8) & 0xff);
    out += static_cast<char>((n + 2) & 0xff);
    out += std::string(n, 's');
  }
  return out;
}

std::string lines(const std::vector<size_t> &lengths) {
  std::string out;
  // The newline ends each line but does not count as part of its length, so lines({10, 30}) has a
  // longest line of 30.
  for (size_t n : lengths) out += std::string(n, 't') + "\n";
  return out;
}

// One file content sent with a type, a format and possibly a maximum, and the record length stored
// for it or the refusal.
struct Recl {
  const char *name;
  const char *vftyp;
  const char *format;
  const char *maxrecl;  // "" not given
  std::string content;  // "V": a type-V file with header, format V, maximum 256
  // 0 is a valid result, stored for formats U and T, so a refusal is marked by a negative value.
  int32_t expected;     // < 0: refused
  const char *reply;    // the refusal ("%f" the file)
};

class SendRecl : public SendTest, public ::testing::WithParamInterface<Recl> {};

TEST_P(SendRecl, MaximumRecordLengthByTypeAndFormat) {
  const Recl c = GetParam();
  const std::string file = tmp_.file("rec.dat");
  // For a type-V case the file starts out empty here and gets its header and record inside the
  // test body below.
  write_file(file, c.content == "V" ? "" : c.content);
  as_user("U", [c, file] {
    if (c.content == "V") {
      // The order matters: lpiora sets the format and the maximum of 256, the file is then opened
      // with "ab" so that the record is added behind what is there, and it is closed before SEND
      // reads it.
      ASSERT_EQ(lpiora('V', file.c_str(), "V", 256), 0);
      RECFILE *rf = nullptr;
      ASSERT_EQ(lpioro('V', -1, &rf, file.c_str(), "ab"), 0);
      ASSERT_EQ(lpiorw(rf, "abc", 3), 0);
      ASSERT_EQ(lpiorc(rf), 0);
    }
    std::string cmd = "SEND DSN='" + file + "' VFTYP=" + c.vftyp + " FORMAT=" + c.format;
    // An empty maximum leaves the keyword out altogether, which is what lets the defaults be
    // tested.
    if (c.maxrecl[0] != '\0') cmd += std::string(" MAXRECL=") + c.maxrecl;
    Reply r;
    const int rc = run(cmd + " (SID=PART1)", r);
    if (c.expected < 0) {
      EXPECT_EQ(rc, 99);
      std::string want = c.reply;
      // The path of the file is not known when the table is built, so the mark is replaced here.
      if (const size_t p = want.find("%f"); p != std::string::npos) want.replace(p, 2, file);
      EXPECT_EQ(r.text(), want);
      return;
    }
    ASSERT_EQ(rc, 0) << r.text();
    VDelem vd{};
    ASSERT_EQ(getVDelemByCn(zyncmd_last_cn, &vd), 0);
    EXPECT_EQ(vd.MAXRECL, c.expected);
    // The first character of the stored format is compared, which is the letter the case gave.
    EXPECT_EQ(vd.RECFM[0], c.format[0]);
  });
}

// For type U the maximum comes from MAXRECL, or 2048 for format F without one. For type X it
// defaults to the longest line, and MAXRECL may go below it (20 for 30) or above. For type S it
// may go above the longest record but not below: with 12, the value 20 passes and 8 is refused.
// Format F there needs records of one length and a MAXRECL equal to it. For type V the header's
// 256 is used, not the 3 bytes written.
INSTANTIATE_TEST_SUITE_P(
    Cases, SendRecl,
    ::testing::Values(
        Recl{"UnstructuredFormatU", "U", "U", "", "data", 0, ""},
        Recl{"FormatTIgnoresMaxrecl", "U", "T", "99", "data", 0, ""},
        Recl{"FormatFWithMaxrecl", "U", "F", "80", "data", 80, ""},
        Recl{"FormatFDefault", "U", "F", "", "data", 2048, ""},
        Recl{"FormatVWithMaxrecl", "U", "V", "100", "data", 100, ""},
        Recl{"TextFileLongestLine", "X", "V", "", lines({10, 30, 20}), 30, ""},
        Recl{"TextFileMaxreclBelowTheLongestLine", "X", "V", "20", lines({10, 30, 20}), 20, ""},
        Recl{"TextFileMaxreclAboveTheLongestLine", "X", "V", "50", lines({10, 30}), 50, ""},
        Recl{"TextFileFormatF", "X", "F", "12", lines({10, 30}), 12, ""},
        Recl{"RecordFileLongestRecord", "S", "V", "", s_records({5, 12, 7}), 12, ""},
        Recl{"RecordFileMaxreclAbove", "S", "V", "20", s_records({5, 12}), 20, ""},
        Recl{"RecordFileMaxreclBelowIsRefused",
             "S", "V", "8", s_records({5, 12}), -1, "Command SEND: invalid MAXRECL 8."},
        Recl{"RecordFileFormatF", "S", "F", "", s_records({7, 7, 7}), 7, ""},
        Recl{"RecordFileFormatFOtherMaxrecl", "S", "F", "9", s_records({7, 7}), -1, "Command SEND: invalid MAXRECL 9."},
        Recl{"RecordFileFormatFUneven",
             "S", "F", "", s_records({7, 9}), -1, "The file %f is not a file of record format F."},
        Recl{"TypeVFileFormatV", "V", "V", "", "V", 256, ""},
        Recl{"TypeVFileFormatF", "V", "F", "", "V", -1, "The file %f is not a file of record format F."},
        Recl{"PlainTextAsTypeV", "V", "V", "", "plain text", -1, "The file %f is not a file of record format V."},
        Recl{"MaxreclNotANumber", "U", "F", "abc", "data", -1, "Command SEND: invalid MAXRECL ABC."},
        Recl{"VftypUnknown", "Q", "F", "", "data", -1, "Command SEND: invalid VFTYP Q."},
        Recl{"FormatUnknown", "U", "Z", "", "data", -1, "Command SEND: invalid FORMAT Z."}),
    zyn::test::NamedCase());

}  // namespace
