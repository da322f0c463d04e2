// Tests of listst and liststation, run from OK rows: sections and their
// order, patterns, extension parameters, passwords never shown, unknown
// stations.
#include <gtest/gtest.h>

#include "core/monsvc/op_fixture.h"
#include "core/monsvc/stationrpt.h"

namespace {

using namespace zyn::optest;

// Reduces each line to its first three characters, so that a test can compare the order of
// sections. Continuation lines have no code and show up as blanks or tabs.
std::vector<std::string> prefixes(const std::vector<std::string> &lines) {
  std::vector<std::string> out;
  for (const auto &l : lines) out.push_back(l.substr(0, 3));
  return out;
}

class StationReport : public OpTest {
 protected:
  void SetUp() override {
    OpTest::SetUp();
    file_ = tmp_.file("stations.dat");
    // P1 has two NK rows and a TC row; P2 has one NK row, the AC, LU and XP rows and the passwords
    // looked for below. Q1 exists only to fall outside the pattern 'P*'.
    write_file(file_,
               "ST SID=P1 NETID=n1 STATNAME=First\n"
               "NK SID=P1 PROTOCOL=T PRIORITY=1\n"
               "NK SID=P1 PROTOCOL=X PRIORITY=2\n"
               "OP SID=P1 ODETTEID=O0013P1 PSWFROM=secret1 PSWTO=secret2\n"
               "RT SIDDEST=P1 SIDNEIGHB=P1\n"
               "TC SID=P1 PROTOCOL=T INADDR=localhost PORT=3305\n"
               "ST SID=P2 NETID=n2\n"
               "NK SID=P2 PRIORITY=1\n"
               "OP SID=P2 ODETTEID=O0013P2 PSWFROM=pw3 PSWTO=pw4\n"
               "AC SID=P2 DIALNUMBER=0123 NETPSW=dialpw\n"
               "LU SID=P2 TPNAME=tp1 PASSWORD=lupw SYNCLEVEL=CONFIRM\n"
               "LX SID=P2 DIALCOUNT=5 L3_SIZE='abc'\n"
               "XP SID=P2 N=2 XADDRESS=4711 DBIT=true\n"
               "ST SID=Q1 NETID=n3\n");
  }
  std::string file_;
};

TEST_F(StationReport, StationWithOneChannelShowsItsSectionsInOrder) {
  const std::string file = file_;
  in_db([file] {
    zyn::optest::load_stations(file);
    ASSERT_EQ(zyn::optest::run_ok("listst SID=P1"), 0);
    const std::vector<std::string> lines = reports();
    // After ST the sections follow in alphabetical order of their codes, not in the order of the
    // file, and both NK rows are shown.
    EXPECT_EQ(prefixes(lines), (std::vector<std::string>{"ST:", "NK:", "NK:", "OP:", "RT:", "TC:"}))
        << zyn::optest::all_logged();
    // The values were given as n1 and First and come back in capitals. The file names neither
    // PHONE nor SIDTYP, so " " and "R" are filled in.
    EXPECT_EQ(lines[0], "ST: SID=\"P1\", NETID=\"N1\", STATNAME=\"FIRST\", PHONE=\" \" SIDTYP=\"R\"");
    // rfind() with position 0 looks only at the start of the line, so this checks the beginning
    // and leaves the remaining values open.
    EXPECT_EQ(lines[1].rfind("NK: SID=\"P1\", PROTOCOL=\"T\", FTP=\"", 0), 0u) << lines[1];
    EXPECT_NE(lines[1].find("FLGSUSPND=FALSE"), std::string::npos);
    // The file gives no priority for the route; 10 is what a row without one gets.
    EXPECT_EQ(lines[4], "RT: SIDDEST=\"P1\", SIDNEIGHB=\"P1\", PRIORITY=10");
    EXPECT_EQ(lines[5].rfind("TC: SID=\"P1\" PROTOCOL=\"T\" N=\"", 0), 0u) << lines[5];
    EXPECT_NE(lines[5].find("PORT=\"3305\""), std::string::npos) << lines[5];
    const std::vector<std::string> done{"OK_CMD_DONE(ZYNBAT,listst)", "OK_CMD_DONE(ZYNBAT,list sid)"};
    std::vector<std::string> tail(zyn::optest::logged().end() - 2, zyn::optest::logged().end());
    EXPECT_EQ(tail, done);
    // The report runs between a deferral switched on and switched off. The second must be the last
    // call, or the deferral would outlast the command.
    EXPECT_TRUE(was_called("rpm_defer_lt 1"));
    EXPECT_EQ(zyn::optest::calls().back(), "rpm_defer_lt 0");
  });
}

TEST_F(StationReport, PasswordsAreNeverShown) {
  const std::string file = file_;
  in_db([file] {
    zyn::optest::load_stations(file);
    // "ls" is accepted as a short form of listst and gives the same report.
    ASSERT_EQ(zyn::optest::run_ok("ls SID=P2"), 0);
    const std::vector<std::string> lines = reports();
    std::string all;
    for (const auto &l : lines) all += l + "\n";
    // All lines are joined first, so a password is found whichever section prints it. The checks
    // after this one make sure that the fields are shown masked and not just left out.
    for (const char *secret : {"pw3", "pw4", "dialpw", "lupw"}) EXPECT_EQ(all.find(secret), std::string::npos) << all;
    EXPECT_NE(all.find("PSWFROM=\"***\", PSWTO=\"***\""), std::string::npos) << all;
    EXPECT_NE(all.find("NETPSW=\"***\""), std::string::npos);
    EXPECT_NE(all.find("    USERID=\" \", PASSWORD=\"***\""), std::string::npos);
    EXPECT_NE(all.find("    SECURITY=0, SYNCLEVEL=CONFIRM, TYPE=MAPPED"), std::string::npos) << all;
    // LU takes three lines, the last two indented, and LX a head line with one tabbed line for
    // each parameter.
    EXPECT_EQ(prefixes(lines), (std::vector<std::string>{"ST:", "AC:", "LU:", "   ", "   ", "LX:", "\t\tD", "\t\tL",
                                                        "NK:", "OP:", "XP:"}))
        << all;
    EXPECT_NE(all.find("XP: SID=\"P2\", N=\"2\""), std::string::npos);
    EXPECT_NE(all.find("DBIT=TRUE"), std::string::npos);
  });
}

TEST_F(StationReport, TwoExtensionParametersHaveOneHeadLine) {
  const std::string file = file_;
  in_db([file] {
    zyn::optest::load_stations(file);
    std::vector<std::string> lines;
    // The callback has no captures, so it reaches the vector through this static pointer, which
    // must be set before the call.
    static std::vector<std::string> *sink;
    sink = &lines;
    ASSERT_EQ(liststation("P2", [](const char *l) {
                sink->push_back(l);
                return 0;
              }),
              0);
    const auto lx = std::find(lines.begin(), lines.end(), "LX: SID=\"P2\"");
    // Stops the test here when the head line is missing, as the next checks read the lines behind
    // it.
    ASSERT_NE(lx, lines.end());
    EXPECT_EQ(*(lx + 1), "\t\tDIALCOUNT=\"5\"");
    // Given in single quotes in the file, printed in double quotes.
    EXPECT_EQ(*(lx + 2), "\t\tL3_SIZE=\"abc\"");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "LX: SID=\"P2\""), 1);
  });
}

TEST_F(StationReport, PatternShowsEveryMatchingStationButNoPartnerParameters) {
  const std::string file = file_;
  in_db([file] {
    zyn::optest::load_stations(file);
    ASSERT_EQ(zyn::optest::run_ok("listst SID='P*'"), 0);
    const std::vector<std::string> lines = reports();
    const std::vector<std::string> p = prefixes(lines);
    EXPECT_EQ(std::count(p.begin(), p.end(), "ST:"), 2) << zyn::optest::all_logged();
    // Both matching stations have an OP row, yet a pattern shows none; the same station asked for
    // by its full id does show it.
    EXPECT_EQ(std::count(p.begin(), p.end(), "OP:"), 0);
    // Two from P1 and one from P2.
    EXPECT_EQ(std::count(p.begin(), p.end(), "NK:"), 3);
    for (const auto &l : lines) EXPECT_EQ(l.find("Q1"), std::string::npos) << l;
    EXPECT_TRUE(was_logged("OK_CMD_DONE(ZYNBAT,listst)"));
  });
}

TEST_F(StationReport, UnknownStationIsAnEventAndBothDoneMessages) {
  in_db([] {
    // An unknown station does not make the command fail: it still returns 0 and logs both done
    // messages, and only the trace tells that nothing was found.
    ASSERT_EQ(zyn::optest::run_ok("listst SID=NOSUCH"), 0);
    EXPECT_TRUE(reports().empty());
    EXPECT_TRUE(was_logged("OK_CMD_DONE(ZYNBAT,listst)")) << zyn::optest::all_logged();
    EXPECT_TRUE(was_logged("OK_CMD_DONE(ZYNBAT,list sid)"));
  });
  EXPECT_TRUE(traced("PARM_UNAVAILABLE"));
}

TEST_F(StationReport, WithoutStationOnlyTheRefusal) {
  in_db([] {
    ASSERT_EQ(zyn::optest::run_ok("listst"), 0);
    // Without a station the command stops at the refusal: no done message follows, and the
    // deferral is not switched on either, as the empty list of calls shows.
    EXPECT_EQ(zyn::optest::logged(), (std::vector<std::string>{"OK_READ(ZYNBAT,listst)", "OK_NO_SID(ZYNBAT)"}));
    EXPECT_TRUE(zyn::optest::calls().empty());
  });
}

}  // namespace
