// zynwrdstat as an administrator runs it: a database made from a station
// file with local, neighbour, routed and virtual stations is written back
// as the golden file; the file loads into a fresh database with zynidb -I and
// is written again the same but for its creation line (a quote in a value
// survives); the file is 0600 and replaced only when complete; a caller
// without privilege A, an output that cannot be made and bad options.  The
// file's form on constructed station lists: the folding, the comments on
// missing, surplus and unused definitions.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/base/calrec.h"
#include "tests/support/files.h"
#include "tests/support/site.h"
#include "tests/support/temp_dir.h"
#include "tests/tools/tool_run.h"
#include "tools/wrdstat.h"

namespace zyn::test {
namespace {

namespace fs = std::filesystem;
using tools::run_tool;
using tools::ToolRun;

// Ends in a slash, so a test appends the bare file name. ZYN_SOURCE_DIR comes from the build and
// points into the source tree, so the golden file is found whatever directory the test runs in.
const std::string kGolden = std::string(ZYN_SOURCE_DIR) + "/tests/tools/golden/zynwrdstat/";

// Stations whose every definition is active, so that a reload keeps them all.
const char kActive[] =
    "ST SID=LOCAL NETID=HOME STATNAME='the local one' SIDTYP=R\n"
    "OP SID=LOCAL ODETTEID=OLOCAL PSWFROM=LPW PSWTO=LPW2\n"
    "NK SID=LOCAL FTP=O PROTOCOL=T PRIORITY=50\n"
    "TC SID=LOCAL N=1 INADDR='127.0.0.1' PORT=3305\n"
    "ST SID=NEIGH NETID=NET STATNAME='O''Brien station' PHONE='0123' SIDTYP=R\n"
    "OP SID=NEIGH ODETTEID=ONEIGH PSWFROM=NPW PSWTO=NPW2 USERFIELD='a b'\n"
    "NK SID=NEIGH FTP=O PROTOCOL=T PRIORITY=50\n"
    "NK SID=NEIGH FTP=O PROTOCOL=X PRIORITY=40\n"
    "XP SID=NEIGH N=1 ALIAS='127.0.0.1:1998' XADDRESS='1234' LINK=XOTI FACILITIES='06420808430303'\n"
    "LX SID=NEIGH KEY1='value one'\n"
    "ST SID=ROUTED NETID=NET STATNAME='routed' SIDTYP=R\n"
    "RT SIDDEST=ROUTED SIDNEIGHB=NEIGH PRIORITY=10\n"
    "OP SID=ROUTED ODETTEID=OROUTED\n"
    "ST SID=VIRT NETID=NET STATNAME='virtual' SIDTYP=V\n"
    "OP SID=VIRT ODETTEID=OVIRT\n";

// The same with definitions that a routed and a virtual station do not use,
// which the file keeps as comments.
const std::string kFixture = std::string(kActive) +
                             "LU SID=ROUTED NETID=NETA LUNAME=LUR TPNAME=ZYNRCV\n"
                             "NK SID=VIRT FTP=O PROTOCOL=T\n";

// An installation without a database, made with zynidb from a station file.
class Zynwrdstat : public ::testing::Test {
 protected:
  // Only the directories and the environment file are made here; the database directory stays
  // empty until a test calls load. load and write both hand env_ to the tools, so what zynidb
  // builds is what zynwrdstat later reads.
  void SetUp() override {
    db_ = tmp_.dir("db");
    spfiles_ = tmp_.dir("spfiles");
    env_ = tmp_.file("zynenv.dat");
    write_file(env_, "DB = '" + db_ + "'\nTEMP = '" + tmp_.dir("temp") + "'\nINIT = '" + tmp_.dir("init") +
                         "'\nSYSTEM = '" + std::string(ZYN_SOURCE_DIR) + "/data/msg'\nPATH = '" + tmp_.path() +
                         "'\nTRACEDIR = '" + tmp_.path() + "'\nSPFILESDIR = '" + spfiles_ + "'\nLANGUAGE = 'E'\n");
  }
  // A fresh database from the station file text.
  void load(const std::string& stations) {
    // A test may call load twice, so both directories are emptied first: the second database must
    // come from the new station file alone, with no row left from the first. The function returns
    // nothing because the ASSERT macros need a void function.
    fs::remove_all(db_);
    fs::remove_all(spfiles_);
    fs::create_directories(db_);
    fs::create_directories(spfiles_);
    const std::string file = tmp_.file("stations.dat");
    write_file(file, stations);
    const ToolRun r = run_tool("zynidb", {"-I" + file, "LOCAL"}, env_);
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    // The exit code alone is not enough; zynidb must also report that the database is ready.
    ASSERT_NE(r.out.find("I: The database is ready."), std::string::npos) << r.out;
  }
  ToolRun write(const std::vector<std::string>& args) { return run_tool("zynwrdstat", args, env_); }
  // The file with the lines that name the day and the installation made
  // constant.
  std::string normalised(const std::string& text) const {
    // Goes through the text line by line and compares prefixes at the start of the line only, so
    // the same words inside a station's value stay as they are.
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
      size_t end = text.find('\n', at);
      // A last line without a line end is still taken whole: for the text "ab", end becomes 1,
      // substr takes two characters, and at becomes 2, which ends the loop.
      if (end == std::string::npos) end = text.size() - 1;
      std::string line = text.substr(at, end - at + 1);
      // The whole line is exchanged, its padding and line end included, so a longer or shorter
      // path in the environment line cannot disturb the comparison with the golden file.
      if (line.rfind("* created: ", 0) == 0) line = "* created: <date>\n";
      if (line.rfind("* zynenv: ", 0) == 0) line = "* zynenv: <zynenv>\n";
      out += line;
      at = end + 1;
    }
    return out;
  }

  TempDir tmp_;
  std::string db_, spfiles_, env_;
};

// Uses kFixture and not kActive, so that the golden comparison also covers the definitions written
// as comments.
TEST_F(Zynwrdstat, WritesTheGoldenFileMode0600) {
  load(kFixture);
  const std::string out = tmp_.file("rdstat.dat");
  const ToolRun r = write({"-o", out});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  const std::string text = read_file(out);
  // The header lines are checked in the raw text, because normalised replaces the creation and
  // environment lines before the golden comparison. The blanks before the line end are part of
  // what is expected.
  EXPECT_NE(text.find("* created: "), std::string::npos);
  EXPECT_NE(text.find("* zynenv: " + env_ + "                   \n"), std::string::npos);
  EXPECT_NE(text.find("* local station: LOCAL                   \n"), std::string::npos);
  EXPECT_EQ(normalised(text), read_file(kGolden + "stations.dat"));
  struct stat st{};
  ASSERT_EQ(::stat(out.c_str(), &st), 0);
  // The mask removes the file type bits of st_mode and leaves the permissions: read and write for
  // the owner, nothing for group and others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(tools::count_of(r.out, "can't open"), 0);
}

// A full circle: database, first file, fresh database, second file. Since load clears the database
// in between, whatever the second file holds must have come through the first.
TEST_F(Zynwrdstat, AWrittenFileLoadsAndIsWrittenAgainTheSame) {
  load(kActive);
  const std::string first = tmp_.file("first.dat"), second = tmp_.file("second.dat");
  ASSERT_EQ(write({"-o", first}).code, 0);
  load(read_file(first));
  ASSERT_EQ(write({"-o", second}).code, 0);
  // Cuts from "* created: " through the end of that line and leaves everything else. The
  // environment line may stay, as both runs use the same env_. A text without a creation line is
  // returned unchanged and still compared.
  const auto without_date = [](const std::string& t) {
    const size_t a = t.find("* created: ");
    return a == std::string::npos ? t : t.substr(0, a) + t.substr(t.find('\n', a) + 1);
  };
  EXPECT_EQ(without_date(read_file(second)), without_date(read_file(first)));
  // The quote of the station's name came back doubled in the file and single
  // in the database.
  EXPECT_NE(read_file(second).find("STATNAME='O''Brien station'"), std::string::npos);
  EXPECT_NE(read_file(second).find("USERFIELD='a b'"), std::string::npos);
}

// Without -o the station text is expected in the captured standard output. The blank before the
// line end of the LX line belongs to the written form.
TEST_F(Zynwrdstat, WithoutAFileTheStationsGoToStandardOutput) {
  load(kActive);
  const ToolRun r = write({});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find("* ------ BEGIN OF SID='NEIGH' ------\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  LX SID='NEIGH' KEY1='value one' \n"), std::string::npos) << r.out;
}

// Two installations are involved: load fills the one behind env_, but the tool runs against the
// Site, whose caller has had the privilege set to U. The refusal therefore has to come from the
// Site.
TEST_F(Zynwrdstat, ACallerWithoutPrivilegeAGets89AndTheOldFileStays) {
  load(kActive);
  Site site("ALPHA");
  tools::set_privilege(site, "U");
  const std::string out = tmp_.file("rdstat.dat");
  // Stands for a result of an earlier run. It must be in place before the tool starts, so that the
  // test can tell a kept file from one emptied or replaced.
  write_file(out, "the file of yesterday\n");
  const ToolRun r = run_tool(site, "zynwrdstat", {"-o", out});
  EXPECT_EQ(r.code, 89) << r.out << r.err;
  EXPECT_NE(r.out.find("privilege A"), std::string::npos) << r.out;
  EXPECT_EQ(read_file(out), "the file of yesterday\n");
  // Makes sure the directory has entries, since the loop below would pass without checking
  // anything if it were empty.
  EXPECT_EQ(fs::directory_iterator(tmp_.path()) != fs::directory_iterator(), true);
  // Looks for names that begin with "rdstat.dat." including the last dot. The old file itself is
  // named "rdstat.dat" and so does not match; a partial output with a suffix would.
  for (const auto& e : fs::directory_iterator(tmp_.path()))
    EXPECT_EQ(e.path().filename().string().rfind("rdstat.dat.", 0), std::string::npos) << "left behind: " << e.path();
}

TEST(ZynwrdstatOutput, AFileThatCannotBeMadeEndsWith1BeforeTheDatabaseIsRead) {
  TempDir dir;
  // No installation at all: the output is tried first.
  const ToolRun r = run_tool("zynwrdstat", {"-o", dir.file("missing/rdstat.dat")}, "");
  EXPECT_EQ(r.code, 1) << r.out << r.err;
  // Compares the whole standard output, not a part of it: the message stands alone, without a line
  // end, and no complaint about the absent installation joins it.
  EXPECT_EQ(r.out, "can't open outputfile '" + dir.file("missing/rdstat.dat") + "'");
}

// One command line and the exit code it must give. The name becomes part of the test's name, so it
// has to be unique and consist of letters and digits.
struct UsageCase {
  const char* name;
  std::vector<std::string> args;
  int code;
};

class ZynwrdstatUsage : public ::testing::TestWithParam<UsageCase> {};

// The usage text must appear on standard error in each case, while the code tells a request from a
// mistake: 0 for -?, 1 for an unknown option or an -o without its value.
TEST_P(ZynwrdstatUsage, ShowsTheUsage) {
  const ToolRun r = run_tool("zynwrdstat", GetParam().args, "");
  EXPECT_EQ(r.code, GetParam().code);
  EXPECT_NE(r.err.find("zynwrdstat - write a rdstat.dat from db"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("\t-o outfilename\n"), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Cases, ZynwrdstatUsage,
                         ::testing::Values(UsageCase{"Question", {"-?"}, 0}, UsageCase{"OtherOption", {"-x"}, 1},
                                           UsageCase{"OutputWithoutValue", {"-o"}, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the file's form on constructed lists -------------------------------

template <size_t N>
void put(char (&field)[N], const char* text) {
  // N is deduced from the array, so the text is cut to N-1 characters and always terminated. The
  // reference parameter accepts arrays only; a pointer, whose size would say nothing about the
  // field, does not compile.
  std::snprintf(field, N, "%s", text);
}

// The second argument of fold asks for the commented form. The "* " is put before the line's own
// two blanks, which gives "*   RT".
TEST(WrdstatFold, ShortLinesStayWholeAndLongOnesBreakOutsideValues) {
  EXPECT_EQ(wrdstat::fold("  RT SIDDEST='A' SIDNEIGHB='B' PRIORITY='1'\n", false),
            "  RT SIDDEST='A' SIDNEIGHB='B' PRIORITY='1'\n");
  EXPECT_EQ(wrdstat::fold("  RT SIDDEST='A' SIDNEIGHB='B' PRIORITY='1'\n", true),
            "*   RT SIDDEST='A' SIDNEIGHB='B' PRIORITY='1'\n");
  // A blank inside a value is no break.
  const std::string line = "  ST SID='S' NETID='N' STATNAME='" + std::string(40, 'x') + " y' PHONE='1' SIDTYP='R'\n";
  // The part up to the end of STATNAME is 76 characters long; with " +" it makes 78, exactly the
  // width that the next test allows. The blank before the y lies inside the quotes and must not be
  // chosen for the break.
  const std::string folded = wrdstat::fold(line, false);
  EXPECT_EQ(folded, "  ST SID='S' NETID='N' STATNAME='" + std::string(40, 'x') + " y' +\n      PHONE='1' SIDTYP='R'\n");
}

// Undoes the folding piece by piece and compares the result with the input, so a lost, doubled or
// moved character shows up wherever the breaks fall.
TEST(WrdstatFold, EveryPieceFitsItsRoomAndTheLineComesBack) {
  std::string line = "  XP";
  for (int i = 0; i < 30; ++i) line += " K" + std::to_string(i) + "='v" + std::to_string(i * 7) + "'";
  line += "\n";
  for (const bool commented : {false, true}) {
    const std::string folded = wrdstat::fold(line, commented);
    std::string joined;
    size_t at = 0;
    int n = 0;
    while (at < folded.size()) {
      const size_t end = folded.find('\n', at);
      std::string piece = folded.substr(at, end - at);
      // Measured before anything is stripped, so the 78 characters include the comment mark, the
      // indentation and the trailing " +", but not the line end.
      EXPECT_LE(piece.size(), 78u) << piece;
      // The marks come off from the outside in: first the "* " that each commented piece carries,
      // then the six blanks that only continuation pieces have.
      if (commented) {
        ASSERT_EQ(piece.rfind("* ", 0), 0u) << piece;
        piece = piece.substr(2);
      }
      if (n > 0) {
        ASSERT_EQ(piece.rfind("      ", 0), 0u) << piece;
        piece = piece.substr(6);
      }
      // On the last piece the line end is the last character, so end + 1 equals the size. Each
      // piece before it must end in " +", which is turned back into the single blank at which the
      // line was broken.
      const bool more = end + 1 < folded.size();
      if (more) {
        ASSERT_GE(piece.size(), 2u);
        EXPECT_EQ(piece.substr(piece.size() - 2), " +");
        piece = piece.substr(0, piece.size() - 2) + " ";
      }
      joined += piece;
      at = end + 1;
      ++n;
    }
    // Proves that folding took place: the line has 307 characters before its line end, more than
    // three pieces of 78 can hold.
    EXPECT_GT(n, 3);
    EXPECT_EQ(joined + "\n", line);
  }
}

// A value is not split, even when it cannot fit. The line breaks before and after FACILITIES, and
// that piece alone exceeds the usual width.
TEST(WrdstatFold, AValueLongerThanTheRoomIsWrittenWholeOnItsPiece) {
  const std::string value(120, 'F');
  const std::string line = "  XP SID='S' N='1' FACILITIES='" + value + "' CUG='NO'\n";
  EXPECT_EQ(wrdstat::fold(line, false), "  XP SID='S' N='1' +\n      FACILITIES='" + value + "' +\n      CUG='NO'\n");
}

// A station of the list with the rows given.
struct Station {
  // The rows start zeroed, so a definition counts as missing until a test links it into e.entry.
  // The links point at members of this same object; it must outlive the call and not be copied
  // once linked.
  ZynCalStationListElem e{};
  INFO_ST st{};
  INFO_NK nk{};
  INFO_OP op1{}, op2{};
  INFO_LU lu{};
  // The expected texts below show the types in use: 0 is written as NeighborStation, 2 as
  // RoutedStation and 3 as VirtualStation.
  explicit Station(const char* sid, int32_t type) {
    put(e.entry.sid, sid);
    e.stationtype = type;
  }
};

TEST(WrdstatStation, AStationWithOnlyTwoOpRowsGetsItsErrorComments) {
  Station s("LONELY", 0);
  put(s.op1.odetteid, "O1");
  put(s.op2.odetteid, "O2");
  // Chains the second row behind the first; only the head of the chain is stored in the entry.
  s.op1.next = &s.op2;
  s.e.entry.info_op = &s.op1;
  const std::string text = wrdstat::station(s.e);
  // Searching backwards from position 0 can match only at the start, so this checks the beginning
  // of the text, including the order of the error comments for the rows left null.
  EXPECT_EQ(text.rfind("*\n* ------ BEGIN OF SID='LONELY' ------\n* stationtype is NeighborStation\n*\n"
                       "* ERROR ST missing \n*\n* ERROR RT missing for SID >LONELY< \n*\n"
                       "* ERROR NK missing for SID >LONELY< \n*\n  OP SID='LONELY' ODETTEID='O1'",
                       0),
            0u)
      << text;
  // The comment on the double row appears once and between the two OP lines, so it marks the
  // second row as surplus and leaves the first without a remark.
  EXPECT_EQ(tools::count_of(text, "* ERROR OP double for SID >LONELY< \n*\n"), 1) << text;
  EXPECT_LT(text.find("ODETTEID='O1'"), text.find("ERROR OP double"));
  EXPECT_LT(text.find("ERROR OP double"), text.find("ODETTEID='O2'"));
  EXPECT_EQ(text.substr(text.size() - 2), "\n\n");
}

// The protocol of the NK row decides which row is asked for: T needs TC, L needs LU and X needs
// XP. The error must stand before the NK line it belongs to.
TEST(WrdstatStation, AnNkRowNamesTheMissingRowsOfItsLine) {
  for (const auto& [protocol, missing] : {std::pair{"T", "TC"}, std::pair{"L", "LU"}, std::pair{"X", "XP"}}) {
    Station s("P1", 0);
    put(s.nk.protocol, protocol);
    s.e.entry.info_nk = &s.nk;
    const std::string text = wrdstat::station(s.e);
    const size_t err = text.find(std::string("* ERROR ") + missing + " missing for SID >P1< \n*\n");
    ASSERT_NE(err, std::string::npos) << text;
    EXPECT_LT(err, text.find("  NK SID='P1'")) << text;
  }
}

TEST(WrdstatStation, UnusedDefinitionsOfRoutedAndVirtualStationsAreComments) {
  Station routed("R1", 2);
  put(routed.lu.luname, "LUR");
  routed.e.entry.info_lu = &routed.lu;
  const std::string r = wrdstat::station(routed.e);
  EXPECT_NE(r.find("* LU not required for RoutedStation\n*   LU SID='R1' NETID='' LUNAME='LUR'"), std::string::npos)
      << r;
  EXPECT_EQ(r.find("ERROR NK missing"), std::string::npos) << r;

  // The counterpart to the routed station: the same kind of LU row is written as an active line
  // for a neighbour. The line end followed by two blanks in the search excludes the commented
  // form.
  Station neighbour("N1", 0);
  put(neighbour.lu.luname, "LUN");
  neighbour.e.entry.info_lu = &neighbour.lu;
  EXPECT_NE(wrdstat::station(neighbour.e).find("\n  LU SID='N1' NETID='' LUNAME='LUN'"), std::string::npos);

  Station virt("V1", 3);
  put(virt.nk.protocol, "T");
  virt.e.entry.info_nk = &virt.nk;
  const std::string v = wrdstat::station(virt.e);
  EXPECT_NE(v.find("* NK not required for VirtualStation\n"), std::string::npos) << v;
  // Every physical line of the commented NK line begins with "* ".
  const size_t nk = v.find("*   NK SID='V1'");
  ASSERT_NE(nk, std::string::npos) << v;
  // Searching from the NK line on, this finds its continuation: "* " and the six blanks of the
  // indentation. An unmarked continuation would be read as an active line when the file is loaded.
  EXPECT_NE(v.find("\n*       ", nk), std::string::npos) << v;
  EXPECT_EQ(v.find("ERROR RT missing"), std::string::npos) << v;
  EXPECT_EQ(v.find("ERROR NK missing"), std::string::npos) << v;
}

}  // namespace
}  // namespace zyn::test
