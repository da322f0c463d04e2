// zynie as an administrator runs it: an incoming file's rows made in one
// transaction (queued, or delivered and ended with -e, -e1 also marked
// finished in the redo log), an empty file or a failing row that leaves no
// row, an end-to-end response with its neighbour from the route table or
// refused without a route, the start of the communication process with an
// id full of shell characters, the list that recreates the open entries of
// one database in another when run by /bin/sh, and the usage errors.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "core/db/rpdsql.h"
#include "core/db/sqlutil.h"
#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/site.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/job_rows.h"
#include "tests/tools/tool_run.h"

namespace zyn::test {
namespace {

using tools::count_of;
using tools::run_tool;
using tools::ToolRun;

// One fixed date text serves as the -t value and as the text looked for in rows, output and redo
// log, so the expected strings can be compared exactly.
constexpr char kAvail[] = "2026/03/04 05:06:07";

// The rows of the incoming files, deliveries and responses, without their
// command numbers (a response names its file by VDSN), one line each.
std::string rows() {
  std::string out;
  ETelem ets{};
  // A non-zero result adds no line for this table. A zeroed head element would add none either,
  // because its CNIE is 0, so an empty database gives the empty string the tests compare with.
  if (getETelemList(&ets) == 0)
    for (const ETelem *et = &ets; et != nullptr; et = et->next) {
      // Rows whose CNIE is 0 belong to no incoming file, such as those of the send entries made
      // further down, and are left out.
      if (et->CNIE == 0) continue;
      // These are zeroed anew in each round because the results of the lookups below are ignored.
      // A row that is not there then shows as empty fields and fails the comparison, instead of
      // repeating the values of the round before.
      IEelem ie{};
      VDelem vd{};
      KTelem kt{};
      (void)getIEelemByCn(et->CNIE, &ie);
      (void)getVDelemByCn(et->CNIE, &vd);
      (void)getKTStatusByCn(et->CNIE, &kt);
      out += std::string("IE ") + ie.SIDNEIGHB + "|" + ie.SIDSENDER + "|" + ie.VDSN + "|" + ie.DTAVAIL + "|" +
             std::to_string(ie.CNTBYTE) + "|" + ie.INFOTYPE + " VD " + vd.DSNLOCAL + "|" + vd.RECFM + "|" +
             std::to_string(vd.MAXRECL) + "|" + vd.CODE + "|" + vd.STATUSDSN + " ET " + et->SIDDEST + "|" +
             et->VDSN + "|" + et->CODE + "|" + et->STATUSET + " KT " + kt.STATUS;
      // A queued entry has no CNIZ and its line ends after the KT status. A delivered one goes on
      // with "IZ 0|1|en": the lookup returned 0, the IZ row points back to the same CNIE, and its
      // command has status en.
      if (et->CNIZ != 0) {
        IZelem iz{};
        KTelem izkt{};
        const int rc = getIZelemByCn(et->CNIZ, &iz);  // read before its fields are shown
        out += " IZ " + std::to_string(rc) + "|" + std::to_string(iz.CNIE == et->CNIE);
        (void)getKTStatusByCn(et->CNIZ, &izkt);
        out += std::string("|") + izkt.STATUS;
      }
      out += "\n";
    }
  (void)freeETlist(&ets);
  QSelem qss{};
  if (getQSelemList(&qss) == 0)
    for (const QSelem *qs = &qss; qs != nullptr; qs = qs->next) {
      if (qs->CN == 0) continue;
      IEelem ie{};
      KTelem kt{};
      (void)getKTStatusByCn(qs->CN, &kt);
      // The file is looked up through the response's CNIE, not its VDSN, so the text shows whether
      // the tool linked the two. A response without a received file shows "-".
      const std::string file = getIEelemByCn(qs->CNIE, &ie) == 0 ? ie.VDSN : "-";
      out += std::string("QS ") + qs->SIDORIG + "|" + qs->SIDDEST + "|" + qs->VDSN + "|" + qs->DTAVAIL + "|" +
             qs->SIDNEIGHB + "|" + file + " KT " + kt.STATUS + "\n";
    }
  (void)freeQSlist(&qss);
  return out;
}

// rows() calls the table functions directly, so the tests reach it through this wrapper, which
// runs it inside Site::read.
std::string rows_of(const Site &site) { return site.read([] { return rows(); }); }

void add_route(const Site &site, const std::string &dest, const std::string &neighbour) {
  site.in_db([&] {
    // A failed ASSERT in here leaves only the lambda, not the calling test, which then goes on
    // without its route. The cast gives the constant 1 the int16_t type with which it is bound.
    ASSERT_EQ(zyn::sql::exec({"INSERT INTO RT", "(SIDDEST, SIDNEIGHB, PRIORITY)", "VALUES(?, ?, ?)"},
                             zyn::sql::in(dest.c_str(), neighbour.c_str(), static_cast<int16_t>(1))),
              0);
  });
}

// Takes the next command number and stores a foreign command row at the one
// after it: the next tool's second row of that number fails.
void block_next_command_row(const Site &site) {
  // Call this directly before the tool run that has to fail, because any number taken in between
  // moves the tool past the blocked one. If rpddcn gives 7, the foreign row is stored at 8, and
  // the tool that draws 8 fails when it inserts its own KT row.
  site.in_db([] {
    int32_t cn = 0;
    ASSERT_EQ(rpddcn(&cn), 0);
    // rows() looks up KT rows only by the numbers found in ET and QS rows, so this foreign row
    // never shows in the compared text.
    tools::put_kt(cn + 1, "BB", "en");
  });
}

// The order matters to the callers: the first test overwrites element 1, the -v option, and
// expects the redo log to repeat the options in this sequence. The -t value is an element of its
// own while the others are joined to their option, so both forms are used.
std::vector<std::string> create_args(const std::string &file) {
  return {"-f" + file, "-vPAY.DAT", "-sBRAVO", "-dALPHA", "-rF", "-iA", "-oE", "-m80", "-t", kAvail};
}

// GoogleTest builds a new fixture for each test, so every test starts with its own site and its
// own data directory, which lives until the test ends.
class Zynie : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = data_.file("pay.dat");
    // The length comes back as the CNTBYTE value 2500 in the line of a queued entry.
    write_file(file_, std::string(2500, 'x'));
  }
  Site site_{"ALPHA"};
  TempDir data_;
  std::string file_;
};

// The three runs share one site, so rows and redo log pile up. Each case has its own VDSN to tell
// its line from those of the earlier cases.
TEST_F(Zynie, AnEntryIsQueuedOrDeliveredWithAllItsRows) {
  struct Case {
    std::string extra;
    std::string vdsn;
    std::string rows;  // after the VDSN
    int finished;      // "finished (simulated)" lines for it in the redo log
  };
  const std::string ie = "|" + std::string(kAvail);
  const std::string vd = "|D VD " + file_ + "|F|80|A|o ET ALPHA|";
  // With -e0 or -e1 the byte count is 0 although the file has 2500 bytes, both statuses are en
  // instead of qn, and an IZ row exists. The two differ only in the redo log.
  const std::vector<Case> cases = {
      {"", "QUEUED", ie + "|2500" + vd + "QUEUED|E|qn KT qn\n", 0},
      {"-e0", "DELIVERED", ie + "|0" + vd + "DELIVERED|E|en KT en IZ 0|1|en\n", 0},
      {"-e1", "SIMULATED", ie + "|0" + vd + "SIMULATED|E|en KT en IZ 0|1|en\n", 1},
  };
  TempDir logs;
  const std::string redo = logs.file("redo.log");
  site_.add_env("BACKUP = 'ON'\nREDOLOGFILE = '" + redo + "'\n");
  for (const Case &c : cases) {
    std::vector<std::string> args = create_args(file_);
    args[1] = "-v" + c.vdsn;
    // The first case must pass no argument at all here; an empty string would still count as an
    // argument.
    if (!c.extra.empty()) args.push_back(c.extra);
    // The length before the run marks where this run's log text begins. The tool must only append:
    // if the log got shorter, substr would throw.
    const std::string before = read_file(redo);
    const ToolRun r = run_tool(site_, "zynie", args);
    ASSERT_EQ(r.code, 0) << c.extra << r.out << r.err;
    EXPECT_EQ(count_of(r.out, "I: Create new Information Entry IE("), 1) << r.out;
    // The expected text ends with a line end, so anything added after the KT status, such as an
    // unwanted IZ part, makes the count 0.
    EXPECT_EQ(count_of(rows_of(site_), "IE BRAVO|BRAVO|" + c.vdsn + c.rows), 1) << c.extra << rows_of(site_);
    const std::string log = read_file(redo).substr(before.size());
    EXPECT_EQ(count_of(log, "zynie   -f\"" + file_ + "\" -v" + c.vdsn + " -sBRAVO -dALPHA -rF -iA -oE -m80 -t\"" +
                                std::string(kAvail) + "\""),
              1)
        << log;
    EXPECT_EQ(count_of(log, "finished (simulated)"), c.finished) << log;
  }
  // One line for each run: none of them left a second entry.
  EXPECT_EQ(count_of(rows_of(site_), "\n"), 3);
}

TEST_F(Zynie, AnEmptyOrMissingFileOrAFailingRowLeavesNoRow) {
  const std::string empty = data_.file("empty.dat");
  write_file(empty, "");
  for (const std::string &file : {empty, data_.file("missing.dat")}) {
    const ToolRun r = run_tool(site_, "zynie", create_args(file));
    EXPECT_EQ(r.code, 99) << file << r.out << r.err;
    // Both files are turned down before the first insert, so there is nothing to roll back. The
    // run below covers the other way to fail, in the middle of the inserts.
    EXPECT_EQ(count_of(r.out, "INSERT INTO"), 0) << r.out;
  }
  // The command row of the entry fails after its VD and IE rows went in.
  block_next_command_row(site_);
  const ToolRun r = run_tool(site_, "zynie", create_args(file_));
  EXPECT_EQ(r.code, 99) << r.out << r.err;
  // This line in the output shows that the IE row had gone in before the KT row failed. Without it
  // the empty tables below could also mean that nothing had been inserted.
  EXPECT_EQ(count_of(r.out, "I: INSERT INTO IE:"), 1) << r.out;
  EXPECT_EQ(count_of(r.out, "E: INSERT INTO KT failed ! rc="), 1) << r.out;
  EXPECT_EQ(rows_of(site_), "");
  // rows() starts from the ET rows and would miss a VD or IE row left behind without one, so these
  // two tables are listed directly. "VD:;IE:;" means that neither holds a number.
  EXPECT_EQ(site_.read([] { return tools::numbers_of("VD", getVDelemList) + tools::numbers_of("IE", getIEelemList); }),
            "VD:;IE:;");
}

// The steps build on each other: refusals without a route, then a response with one, then a second
// try that fails and must leave the first response as it was.
TEST_F(Zynie, AResponseTakesItsNeighbourFromTheRouteOrIsRefused) {
  const std::vector<std::string> args = {"-q", "-vPAY.DAT", "-t", kAvail, "-sALPHA", "-dBRAVO"};
  const ToolRun none = run_tool(site_, "zynie", args);
  EXPECT_EQ(none.code, 1) << none.out << none.err;
  EXPECT_EQ(count_of(none.err, "cannot find SIDNEIGHB for destination [BRAVO]!"), 1) << none.err;
  EXPECT_EQ(rows_of(site_), "");
  for (const char *missing : {"-v", "-t", "-s", "-d"}) {
    std::vector<std::string> part;
    for (size_t i = 0; i < args.size(); ++i) {
      if (args[i].rfind(missing, 0) == 0) {
        // "-t" and its date are two elements. Leaving out only the first would leave the date
        // behind as a stray argument and test something else.
        if (args[i] == "-t") ++i;  // its value too
        continue;
      }
      part.push_back(args[i]);
    }
    // There is still no route at this point, yet the message is the one about the missing option,
    // so that is what the user gets to see first.
    const ToolRun r = run_tool(site_, "zynie", part);
    EXPECT_EQ(r.code, 1) << missing << r.err;
    EXPECT_EQ(count_of(r.err, std::string("Create QS: ") + missing + " missing!"), 1) << r.err;
  }
  EXPECT_EQ(rows_of(site_), "");
  // With the route, and the received file it answers.
  add_route(site_, "BRAVO", "HUB");
  ASSERT_EQ(run_tool(site_, "zynie", {"-f" + file_, "-vPAY.DAT", "-sBRAVO", "-dALPHA", "-t", kAvail}).code, 0);
  const ToolRun r = run_tool(site_, "zynie", args);
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(count_of(r.out, "VDSN=[PAY.DAT] SIDDEST=[BRAVO] SIDNEIGHB=[HUB] DTAVAIL=[" + std::string(kAvail) + "]"),
            1)
      << r.out;
  const std::string all = rows_of(site_);
  // The ids are stored the other way round than given: -sALPHA -dBRAVO becomes SIDORIG BRAVO and
  // SIDDEST ALPHA, the sender and the receiver of the file that is answered. HUB comes from the
  // route, and the second PAY.DAT is the VDSN of the IE row found through CNIE.
  EXPECT_EQ(count_of(all, "QS BRAVO|ALPHA|PAY.DAT|" + std::string(kAvail) + "|HUB|PAY.DAT KT qn\n"), 1) << all;
  // A failing command row leaves no response.
  block_next_command_row(site_);
  const ToolRun failed = run_tool(site_, "zynie", args);
  EXPECT_EQ(failed.code, 99) << failed.out;
  // The comparison is with the full text from before, because the received file and the first
  // response have to survive the failed run.
  EXPECT_EQ(rows_of(site_), all);
}

TEST_F(Zynie, ActivationStartsTheCommunicationProcessWithTheIdAsOneArgument) {
  TempDir bin;
  const std::string record = bin.file("args.txt"), marker = bin.file("injected");
  // The script writes each argument on a line of its own, so an id split at its blank would show
  // as additional lines.
  write_file(bin.file("zyncom"), "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + record + "'\n");
  ASSERT_EQ(::chmod(bin.file("zyncom").c_str(), 0755), 0);
  std::string env = read_file(site_.env_file());
  const size_t at = env.find("PGM = '");
  ASSERT_NE(at, std::string::npos);
  // Everything from "PGM = '" to the end of that line is replaced, so that the tool finds the
  // zyncom script in the temporary directory. The ASSERT above is needed because replace throws
  // for a position of npos.
  env.replace(at, env.find('\n', at) - at, "PGM = '" + bin.path() + "'");
  write_file(site_.env_file(), env);
  // If a shell read this id as command text, it would split at the semicolons and the touch would
  // create the marker file.
  const std::string id = "B;touch " + marker + ";$(x)";
  // The neighbour is named by -n, so no route row is needed; without both, the tool would refuse
  // the response.
  const ToolRun r = run_tool(site_, "zynie", {"-q", "-vPAY.DAT", "-t", kAvail, "-sALPHA", "-dBRAVO", "-n", id, "-a"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(count_of(r.out, "I: Activate Station ["), 1) << r.out;
  // The started process may write its record after the tool has returned, so the test has to wait
  // for it.
  ASSERT_TRUE(wait_for_content(record, 10000));
  ::usleep(100000);  // the recorder writes its two lines at once
  // Exactly two arguments are expected: /A with the unchanged id and /E with the path of the
  // site's environment file.
  EXPECT_EQ(read_file(record), "/A" + id + "\n/E" + site_.env_file() + "\n");
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(Zynie, TheListRecreatesTheOpenEntriesInAnotherDatabase) {
  // The path holds a blank, a single quote, double quotes and a dollar sign. The list has to quote
  // all of them so that /bin/sh hands zynie the same name again.
  const std::string odd = data_.file("in box") + "/it's \"$HOME\".dat";
  ASSERT_TRUE(std::filesystem::create_directory(data_.file("in box")));
  write_file(odd, std::string(1500, 'y'));
  add_route(site_, "BRAVO", "BRAVO");
  ASSERT_EQ(run_tool(site_, "zynie", create_args(file_)).code, 0);
  ASSERT_EQ(run_tool(site_, "zynie", {"-f" + odd, "-vODD.DAT", "-sBRAVO", "-dALPHA", "-rV", "-m0", "-t", kAvail}).code,
            0);
  // Delivered already: not open, not listed.
  ASSERT_EQ(run_tool(site_, "zynie", {"-f/nowhere", "-vDONE.DAT", "-sBRAVO", "-dALPHA", "-t", kAvail, "-e0"}).code,
            0);
  ASSERT_EQ(run_tool(site_, "zynie", {"-q", "-vODD.DAT", "-t", kAvail, "-sALPHA", "-dBRAVO"}).code, 0);
  const ToolRun list = run_tool(site_, "zynie", {"-l"});
  ASSERT_EQ(list.code, 0) << list.out << list.err;
  // The two open files. The line of the response has no -f directly after the program name and is
  // not counted.
  EXPECT_EQ(count_of(list.out, "zynie   -f"), 2) << list.out;
  EXPECT_EQ(count_of(list.out, "DONE.DAT"), 0) << list.out;

  // This site gets no route row, so the response can only be recreated if its listed call names
  // the neighbour itself.
  Site fresh("ALPHA");
  TempDir io;
  const std::string script = io.file("open.sh");
  write_file(script, list.out);
  const std::string bin = Site::program("zynie").substr(0, Site::program("zynie").rfind('/'));
  // The script calls zynie by its bare name, so PATH must lead to the directory of the built
  // program, and ZYNENV makes the calls work on the new site instead of the listed one.
  const std::string cmd = "PATH='" + bin + "':/usr/bin:/bin ZYNENV='" + fresh.env_file() + "' /bin/sh '" + script +
                          "' > '" + io.file("out.txt") + "' 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << read_file(io.file("out.txt"));
  std::string expected = rows_of(site_);
  // The delivered entry was not open.
  const size_t done = expected.find("DONE.DAT");
  ASSERT_NE(done, std::string::npos);
  // This finds the start of the line holding DONE.DAT: one past the line end before it, or 0 if it
  // is the first line. The erase then takes the line together with its own line end, so the other
  // lines stay whole.
  const size_t from = expected.rfind('\n', done) == std::string::npos ? 0 : expected.rfind('\n', done) + 1;
  expected.erase(from, expected.find('\n', done) + 1 - from);
  EXPECT_EQ(rows_of(fresh), expected);
  // Two files and one response. The count guards against two texts that are equal only because
  // both are empty.
  EXPECT_EQ(count_of(expected, "\n"), 3u) << expected;
}

TEST_F(Zynie, SendEntriesNotEndedAreListedAsTheFilesTheyWouldBe) {
  site_.in_db([this] {
    // One send entry is four rows, KT, SE, VD and ET, all under the same number.
    auto entry = [](int32_t cn, const char *status, const std::string &file, const char *vdsn) {
      tools::put_kt(cn, "SE", status);
      tools::put_se(cn, "ALPHA");
      tools::put_vd(cn, file);
      tools::put_et(cn, 0, 0, 0, "BRAVO", vdsn);
    };
    entry(100, "qn", file_, "QUEUED");
    entry(200, "qn", data_.file("gone.dat"), "GONE");
    entry(300, "en", file_, "ENDED");
    entry(400, "pn", file_, "SENDING");
    // The send job of 400 is pending at the partner.
    tools::put_kt(401, "SK", "pn");
    tools::put_sk(401, 400, "SENDING", "2026/02/03 04:05:06");
    ETelem et{};
    ASSERT_EQ(getETelemByCnse(400, &et), 0);
    // The ET row was made without a send job. Only this link leads from entry 400 to job 401,
    // whose date is the one expected after -t below.
    et.CNSK = 401;
    ASSERT_EQ(updETCnsk(&et), 0);
  });
  const ToolRun r = run_tool(site_, "zynie", {"-l", "-F"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  const std::string head = "zynie   -f\"" + file_ + "\" -v";
  // The line end in front of the searched text makes sure that the call starts its line and is not
  // commented out, unlike the one for SENDING.
  EXPECT_EQ(count_of(r.out, "\n" + head + "QUEUED -sALPHA -dBRAVO -rF -i"), 1) << r.out;
  EXPECT_EQ(count_of(r.out, "\n# already sent (pending): " + head + "SENDING -sALPHA -dBRAVO -rF -i"), 1) << r.out;
  EXPECT_EQ(count_of(r.out, " -t\"2026/02/03 04:05:06\"\n"), 1) << r.out;
  EXPECT_EQ(count_of(r.out, "ENDED"), 0) << r.out;
  // Entry 200 has no send job, so the number in its SK line is 0.
  EXPECT_EQ(count_of(r.out, "# error file not found (cn=200)\n# SE: delcmd cn=200\n# SK: delcmd cn=0\n\n"), 1)
      << r.out;
  // Run by the shell the script makes only the lines without "#".
  Site fresh("ALPHA");
  TempDir io;
  write_file(io.file("open.sh"), r.out);
  const std::string bin = Site::program("zynie").substr(0, Site::program("zynie").rfind('/'));
  const std::string cmd = "PATH='" + bin + "':/usr/bin:/bin ZYNENV='" + fresh.env_file() + "' /bin/sh '" +
                          io.file("open.sh") + "' > '" + io.file("out.txt") + "' 2>&1";
  // The shell goes on after a failing line and returns the status of the last command it ran. The
  // SENDING line is a comment and runs nothing, so the failure of the GONE line is what comes
  // back.
  EXPECT_NE(std::system(cmd.c_str()), 0) << "the line of the missing file fails";
  const std::string made = rows_of(fresh);
  EXPECT_EQ(count_of(made, "|QUEUED|"), 2) << made;  // IE and ET
  EXPECT_EQ(count_of(made, "SENDING"), 0) << made;
}

// The local date text of noon days_back days before today.
std::string noon_of(int days_back) {
  time_t t = std::time(nullptr);
  struct tm tm {};
  (void)localtime_r(&t, &tm);
  // The day may drop to 0 or below, and mktime then moves it into the month before: on 1 March,
  // two days back gives day -1, which becomes 27 February, or 28 February in a leap year.
  tm.tm_mday -= days_back;
  tm.tm_hour = 12;
  tm.tm_min = tm.tm_sec = 0;
  // A value of -1 lets mktime work out whether summer time applies on the target day. Today's
  // setting could move the result by an hour when the clocks changed in between.
  tm.tm_isdst = -1;
  t = std::mktime(&tm);
  (void)localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S", &tm);
  return buf;
}

TEST_F(Zynie, TheCancelListNamesTheSendEntriesOfThatDayForZynbat) {
  site_.in_db([] {
    for (const auto &[cn, days] : {std::pair{100, 0}, {200, 1}, {300, 2}}) {
      // The row is filled in here because -c selects by the creation day, and tools::put_kt takes
      // no date.
      KTelem kt{};
      kt.CN = cn;
      put(kt.CMDTYPE, "SE");
      put(kt.STATUS, "qn");
      put(kt.HELDBY, " ");
      put(kt.DTCREATED, noon_of(days));
      put(kt.DTSCHEDULE, noon_of(days));
      ASSERT_EQ(insKTelem(&kt), 0);
      tools::put_vd(cn, "/data/f" + std::to_string(cn));
      tools::put_et(cn, 0, 0, 0, "BRAVO", "V" + std::to_string(cn));
    }
  });
  const ToolRun r = run_tool(site_, "zynie", {"-c1"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  // The whole output is compared, so entry 100 of today and entry 300 of two days ago must not
  // appear: -c1 means exactly one day back, not up to one day.
  EXPECT_EQ(r.out, "* SIDDEST = BRAVO, DTCREATED = " + noon_of(1) +
                       ", VDSN = V200, DSNLOCAL= /data/f200\nSEND /DELETE CMDID=200\n\n");
}

TEST_F(Zynie, UsageErrorsAndAMissingModeChangeNothing) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string text;
  };
  // A bad option, a missing value and a value that is no number end with 1 and the usage text.
  // Options that are valid but name no mode, such as -v alone, end with 99 and a message of their
  // own.
  const std::vector<Case> cases = {
      {{}, 1, "zynie: no arguments.\n"},
      {{"-x"}, 1, "\nzynie - CREATE INFORMATION ENTRY\n"},
      {{"-f"}, 1, "\nzynie - CREATE INFORMATION ENTRY\n"},
      {{"-l", "-m", "many"}, 1, "\nzynie - CREATE INFORMATION ENTRY\n"},
      {{"-vPAY.DAT"}, 99, "zynie: wrong command!\n"},
  };
  for (const Case &c : cases) {
    const ToolRun r = run_tool(site_, "zynie", c.args);
    EXPECT_EQ(r.code, c.code) << c.args.size() << r.out << r.err;
    EXPECT_EQ(count_of(r.out + r.err, c.text), 1) << r.out << r.err;
  }
  tools::set_privilege(site_, "U");
  // These arguments create an entry in the other tests, so code 89 and the missing rows come from
  // the privilege alone.
  const ToolRun r = run_tool(site_, "zynie", create_args(file_));
  EXPECT_EQ(r.code, 89) << r.out << r.err;
  EXPECT_EQ(rows_of(site_), "");
}

}  // namespace
}  // namespace zyn::test
