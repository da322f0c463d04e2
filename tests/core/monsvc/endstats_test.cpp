// Tests of the statistics records of ended commands: which ends are
// recorded by STATISTICS, the delete reason file, forwarded send entries
// and the format text.
#include "core/monsvc/endstats.h"

#include <sys/stat.h>

#include <sstream>
#include <string>

#include "core/base/rpdprm.h"
#include "core/monsvc/end_rows.h"
#include "core/monsvc/peer_doubles.h"

namespace {

using namespace zyn::montest;

class EndStats : public zyn::montest::MonTest {};

void level(const char *statistics) {
  add_parm("STATISTICS", 8, 2, statistics);
  ASSERT_EQ(rpdprm_load(), 0);
}

// The fields of a send job's record in one line: action, direction, the
// two command numbers, user, label, destination, virtual file name, file
// name, format, attempts and status.
std::string send_fields(const zyn::peers::Stat &s) {
  std::ostringstream o;
  o << s.action << ' ' << s.direction << ' ' << s.cn << ' ' << s.cn2 << ' ' << s.uid << ' ' << s.label << ' '
    << s.siddest << ' ' << s.vdsn << ' ' << s.dsn << ' ' << s.format << ' ' << s.sendatt << ' ' << s.status;
  return o.str();
}

// An ended and a deleted send job at one STATISTICS level.
void ended_and_deleted(const char *lvl) {
  {
    in_child([lvl] {
      open_db();
      level(lvl);
      zyn::endrows::add_se(1301, "otto", "/data/out.dat", 1, 0, "K", "V", 0, "LBL");
      zyn::endrows::add_sk(1302, 1301);
      EXPECT_EQ(SendJobStatistics(1301, 0, 1), 1);
      EXPECT_EQ(SendJobStatistics(0, 1302, 0), std::string(lvl) == "6" ? 1 : 0);
      ASSERT_EQ(zyn::peers::stats().size(), std::string(lvl) == "6" ? 2u : 1u);
      EXPECT_EQ(send_fields(zyn::peers::stats()[0]), "SNT 1 1301 1302 otto LBL PARTNER VFILE /data/out.dat V 2 pn");
      if (std::string(lvl) == "6") {
        EXPECT_EQ(zyn::peers::stats()[1].action, "DEL");
      }
    });
  }
}

TEST_F(EndStats, Level3RecordsEndedSendJobsOnly) { ended_and_deleted("3"); }
TEST_F(EndStats, Level6AlsoRecordsDeletedSendJobs) { ended_and_deleted("6"); }

TEST_F(EndStats, TheDeleteReasonIsTheFirst128BytesOfItsFileWhichIsRemoved) {
  const std::string reason = tmp_.file("delreason.001311");
  zyn::test::write_file(reason, std::string(300, 'r'));
  in_db([] {
    level("6");
    zyn::endrows::add_se(1311, "otto", "", 1);
    zyn::endrows::add_sk(1312, 1311);
    EXPECT_EQ(SendJobStatistics(1311, 1312, 0), 1);
    ASSERT_EQ(zyn::peers::stats().size(), 1u);
    EXPECT_EQ(zyn::peers::stats()[0].delreason, std::string(128, 'r'));
    EXPECT_EQ(zyn::peers::stats()[0].action, "DEL");
    // Without a reason file the reason is "-".
    EXPECT_EQ(SendJobStatistics(1311, 1312, 0), 1);
    EXPECT_EQ(zyn::peers::stats()[1].delreason, "-");
  });
  struct stat st{};
  EXPECT_NE(::stat(reason.c_str(), &st), 0);
}

TEST_F(EndStats, AForwardedSendEntryIsRecordedWithTheIncomingFilesFormat) {
  in_db([] {
    level("3");
    zyn::endrows::add_ie(1321, "P1", "", 1);  // fixed format, 80
    zyn::endrows::add_se(1322, "", "", 1, 1321);
    zyn::endrows::add_sk(1323, 1322);
    EXPECT_EQ(SendJobStatistics(0, 1323, 1), 1);
    ASSERT_EQ(zyn::peers::stats().size(), 1u);
    EXPECT_EQ(zyn::peers::stats()[0].action, "FWD");
    EXPECT_EQ(zyn::peers::stats()[0].format, "F80");
    EXPECT_EQ(zyn::peers::stats()[0].label, "-nolbl-");
  });
}

TEST_F(EndStats, UnknownNumbersGiveMinusOneAndADeletedSendEntryIsRecorded) {
  in_db([] {
    level("1");
    SENDJOBPARAMS p{};
    int32_t se = 0, sk = 0;
    EXPECT_EQ(GetSendJobParams(&se, &sk, &p), -1);
    EXPECT_STREQ(p.vdsn, "???VDSN???");
    EXPECT_EQ(p.bytes, -1);
    zyn::endrows::add_se(1331, "otto", "/data/x.dat", 1, 0, "K", "F", 120);
    zyn::endrows::add_sk(1332, 1331);
    EXPECT_EQ(SendDelJobStatistics(1331), 0);
    ASSERT_EQ(zyn::peers::stats().size(), 1u);
    const zyn::peers::Stat &s = zyn::peers::stats()[0];
    EXPECT_EQ(s.action, "DEL");
    EXPECT_EQ(s.status, "d");
    EXPECT_EQ(s.cn2, 1332);
    EXPECT_EQ(s.format, "F");
    EXPECT_EQ(s.dsn, "/data/x.dat");
  });
}

}  // namespace
