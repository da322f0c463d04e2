// The Java bridge from Java: the test program JCalTest (and ThinTest, on a
// class that lacks fields) run by "java -Xcheck:jni" against a Site, one
// section per test.  A run passes when the program ends with 0, prints
// "JCALTEST OK" and the virtual machine printed no JNI warning.  Between
// two sections the test changes rows that Java cannot (a privilege, a date
// of last use) and checks rows that Java does not see.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/admin/dumpdrv.h"
#include "core/base/calrec.h"
#include "core/cmd/zyncal.h"
#include "core/db/rpdsql.h"
#include "core/tables/pt.h"
#include "core/tables/ri.h"
#include "core/tables/btav.h"
#include "core/tables/dbident.h"
#include "core/tables/et.h"
#include "core/tables/fkfs.h"
#include "core/tables/ie.h"
#include "core/tables/iz.h"
#include "core/tables/kt.h"
#include "core/tables/okecbb.h"
#include "core/tables/qsqe.h"
#include "core/tables/se.h"
#include "core/tables/ss.h"
#include "core/tables/vd.h"
#include "core/tables/js.h"
#include "core/tables/re.h"
#include "core/tables/station.h"
#include "tests/e2e/e2e_rows.h"
#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/keeper.h"
#include "tests/support/site.h"

namespace {

using zyn::test::Site;

// What one finished program left behind. The code starts at -1, so a JavaRun that finish never
// filled cannot pass expect_passed, and out holds standard output and standard error together
// because start_java sends both to one file.
struct JavaRun {
  int code = -1;
  std::string out;
  std::map<std::string, std::string> values;  // the "OUT key=value" lines
};

// The defaults give the ordinary run on the Site. The two environment members make three cases:
// zynenv true names the Site's file, zynenv false with a text in other_zynenv names that file, and
// zynenv false with an empty text removes ZYNENV from the environment.
struct JavaSetup {
  std::string classpath = std::string(ZYN_JCAL_CLASSES) + ":" + ZYN_JCAL_TEST_CLASSES;
  std::string cwd;           // "" the Site's directory
  bool zynenv = true;        // ZYNENV names the Site's environment file
  std::string other_zynenv;  // else this (empty: unset)
};

// The order matters: java takes what stands before the main class as its own options and hands
// everything after it to the program, so args go last. -Xcheck:jni makes the virtual machine print
// the warnings that expect_passed looks for.
std::vector<std::string> java_argv(const JavaSetup& setup, const std::string& main_class,
                                   const std::vector<std::string>& args) {
  std::vector<std::string> argv{ZYN_JAVA, "-Xcheck:jni", "-Xshare:off", "-Djava.library.path=" ZYN_JCAL_LIB_DIR,
                                "-cp", setup.classpath, main_class};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

// Starts the program with the Site's environment; its output goes to out.
pid_t start_java(const Site& site, const JavaSetup& setup, const std::string& out, const std::string& main_class,
                 const std::vector<std::string>& args) {
  // An empty cwd in the setup stands for the Site's directory. The callback below captures by
  // value, so it holds its own copies of these paths and of the setup and does not depend on the
  // caller's objects.
  const std::string env = site.env_file(), cwd = setup.cwd.empty() ? site.dir() : setup.cwd;
  const JavaSetup s = setup;
  return zyn::test::start_program(ZYN_JAVA, java_argv(setup, main_class, args), [=] {
    if (s.zynenv)
      ::setenv("ZYNENV", env.c_str(), 1);
    else if (!s.other_zynenv.empty())
      ::setenv("ZYNENV", s.other_zynenv.c_str(), 1);
    else
      ::unsetenv("ZYNENV");
    // The library is built with the sanitizers: their run times go first.
    if (std::strlen(ZYN_SANITIZER_PRELOAD) > 0) {
      ::setenv("LD_PRELOAD", ZYN_SANITIZER_PRELOAD, 1);
      // The virtual machine's own signals and its allocations at exit.
      ::setenv("ASAN_OPTIONS", "detect_leaks=0:handle_segv=0:handle_sigbus=0:handle_sigfpe=0", 1);
    }
    // A run in the wrong directory would make the tests that plant scripts there meaningless, so
    // the process ends at once with a code that expect_passed refuses. _Exit skips the exit
    // handlers and does not flush buffered output a second time.
    if (::chdir(cwd.c_str()) != 0) std::_Exit(120);
    // Descriptors 1 and 2 are duplicates of one open file and share its write position, so output
    // and error text follow each other instead of overwriting each other. O_TRUNC drops what an
    // earlier run may have left under the name.
    const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0660);
    if (fd >= 0) {
      ::dup2(fd, 1);
      ::dup2(fd, 2);
      ::close(fd);
    }
  });
}

// Reads the whole output back and picks the values out of it. For the line "OUT re1=17" the first
// equals sign is at position 7, so the key is the 3 characters from position 4, "re1", and the
// value is "17". Only the first equals sign splits, so a value may contain more of them; when a
// key is printed twice, the later line wins.
JavaRun finish(int code, const std::string& out) {
  JavaRun r;
  r.code = code;
  r.out = zyn::test::read_file(out);
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    // rfind with position 0 can match only at the start of the line, so text that merely contains
    // "OUT " further on is not taken as a value.
    if (line.rfind("OUT ", 0) != 0) continue;
    const size_t eq = line.find('=');
    if (eq != std::string::npos) r.values[line.substr(4, eq - 4)] = line.substr(eq + 1);
  }
  return r;
}

// Runs the program to its end and parses what it printed. A test that needs something else to
// happen while Java runs uses start_java and finish itself, as the start-up block test does.
JavaRun run_java(const Site& site, const std::vector<std::string>& args, const JavaSetup& setup = {},
                 const std::string& main_class = "JCalTest") {
  // The counter goes on across the tests of this process, so two runs in one Site write different
  // files and the output of the first is still there when the second fails.
  static int n = 0;
  const std::string out = site.file("java-" + std::to_string(++n) + ".out");
  const pid_t pid = start_java(site, setup, out, main_class, args);
  return finish(zyn::test::wait_child(pid, 120000), out);
}

// A run passed: exit code 0, the program's last word, no JNI warning.
void expect_passed(const JavaRun& r) {
  // These are EXPECT checks, so one failing run reports each broken condition, with the complete
  // output beside it. The words WARNING and FATAL are looked for in the whole output: a test
  // program that prints either of them itself fails as well.
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("JCALTEST OK"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("WARNING"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("FATAL"), std::string::npos) << r.out;
}

// A missing key and a text without leading digits both give 0. Callers check for a value above 0
// before they pass the number on as the key of a row.
int number(const JavaRun& r, const std::string& key) {
  const auto it = r.values.find(key);
  return it == r.values.end() ? 0 : std::atoi(it->second.c_str());
}

// Where a test writes this text as the date of last use, it also passes it to the second Java run
// as an argument, so both sides must keep using the same constant.
constexpr const char* kDate = "2012/12/03 10:33:43";

TEST(JavaBridge, ParametersEnvironmentKeysAndOperatorCommands) {
  Site site("JCALPA");
  expect_passed(run_java(site, {"params", site.sid(), site.db_dir()}));
}

TEST(JavaBridge, AuxiliaryDataIsSetReplacedWalkedAndDeleted) {
  Site site("JCALAX");
  expect_passed(run_java(site, {"aux"}));
}

TEST(JavaBridge, TheCoreRefusesTheWritesOfAPlainUser) {
  Site site("JCALUS");
  const std::string job = site.file("job.sh");
  zyn::test::write_file(job, "exit 0\n");
  const std::string user = site.user();
  // Java runs as this user, so the privilege has to change before the program starts. The row is
  // read first so that the update carries its other columns along unchanged. A failed ASSERT in
  // such a lambda leaves the lambda, not the whole test.
  site.in_db([&] {
    BTelem bt{};
    ASSERT_EQ(getBTelemByUid(user.c_str(), &bt), 0);
    std::strcpy(bt.PRIVUSR, "U");
    ASSERT_EQ(updBTelem(&bt), 0);
  });
  expect_passed(run_java(site, {"user", site.sid(), job}));
}

TEST(JavaBridge, ResidentReceiveEntriesAreListedReadChangedAndDeleted) {
  Site site("JCALRE");
  // The entries are made in one virtual machine and used in another: the first run prints their
  // numbers as re1 and re2, the date is set between the runs, and the second run gets the numbers
  // and the date as arguments. The two ASSERT_GT checks stop the test before a missing number,
  // read as 0, could be used, and they also require ascending numbers.
  const JavaRun first = run_java(site, {"re1", site.sid()});
  expect_passed(first);
  const int cn1 = number(first, "re1"), cn2 = number(first, "re2");
  ASSERT_GT(cn1, 0) << first.out;
  ASSERT_GT(cn2, cn1) << first.out;
  site.in_db([&] {
    REelem re{};
    re.CN = cn1;
    std::strcpy(re.DTLASTUSED, kDate);
    ASSERT_EQ(updREDtlastused(&re), 0);
  });
  expect_passed(run_java(site, {"re2", site.sid(), std::to_string(cn1), std::to_string(cn2), kDate}));
}

TEST(JavaBridge, JobStartEntriesAreListedReadChangedAndDeleted) {
  Site site("JCALJS");
  const std::string job = site.file("job.sh");
  zyn::test::write_file(job, "exit 0\n");
  // The same two steps as for the resident receive entries. The path of the job file goes to both
  // runs, so the file must stay in place until the second has ended.
  const JavaRun first = run_java(site, {"js1", site.sid(), job});
  expect_passed(first);
  const int cn1 = number(first, "js1"), cn2 = number(first, "js2");
  ASSERT_GT(cn1, 0) << first.out;
  ASSERT_GT(cn2, cn1) << first.out;
  site.in_db([&] {
    JSelem js{};
    js.CN = cn1;
    std::strcpy(js.DTLASTUSED, kDate);
    ASSERT_EQ(updJSDtlastused(&js), 0);
  });
  expect_passed(run_java(site, {"js2", site.sid(), job, std::to_string(cn1), std::to_string(cn2), kDate}));
}

TEST(JavaBridge, StationsAreDumpedAndTheDumpLoadedBack) {
  Site site("JCALDB");
  // This run has to come first: it covers the database without a version row, and the insert below
  // ends that state for the rest of the test.
  expect_passed(run_java(site, {"noversion"}));
  const std::string sid = site.sid(), version = "5.07.16 jcal";
  site.in_db([&] {
    DBelem db{};
    std::strcpy(db.DBVERSION, version.c_str());
    std::strcpy(db.DBDATE, kDate);
    ASSERT_EQ(insDBelem(&db), 0);
    // A station dump leaves the OFTP passwords out, which a load of OP rows
    // requires: the round trip runs on a station without its OP row.
    ASSERT_EQ(delOPelem(sid.c_str()), 0);
  });
  expect_passed(run_java(site, {"db", site.dir(), version}));
}

TEST(JavaBridge, WithoutAnEnvironmentFileTheFailuresAreNamed) {
  Site site("JCALNE");
  JavaSetup unset;
  // With other_zynenv left empty this removes ZYNENV altogether. The second setup names a file in
  // the Site's directory that is never created, so the program is started with a variable that
  // leads nowhere.
  unset.zynenv = false;
  expect_passed(run_java(site, {"noenv", "unset"}, unset));
  JavaSetup missing;
  missing.zynenv = false;
  missing.other_zynenv = site.file("nosuch.dat");
  expect_passed(run_java(site, {"noenv", "missing"}, missing));
}

// ---- The station natives (JCalStationTest) ----

// The fixture of the station walk: a neighbour with two NK, two TC and one
// XP row, an LU and an LX row; a station routed through it; a virtual one.
// Written through the call interface's station maintenance.
// The local station gets an LU row without sync level, and SNARCV a value
// whose leading digits give its number of LU 6.2 receivers.
void add_station_fixture(Site& site) {
  site.set_parm("SNARCV", "3 receivers");
  const std::string local = site.sid();
  site.in_db([&local] {
    // Runs before the first zynUpdateStation and in the same lambda as all the station updates of
    // the fixture; keep that order when adding stations.
    ASSERT_EQ(zyncalInit(), 0);
    INFO_LU own_lu{};
    std::strcpy(own_lu.luname, "OWNLU");
    // Only info_lu is filled and the other pointers stay null. The local station's remaining rows
    // survive this: the walk test still finds its TC row with the Site's port. The zeroed flg_sync
    // of own_lu is what comes back there as sync level NONE.
    ZynCalStationEntry mine{};
    std::strcpy(mine.sid, local.c_str());
    mine.info_lu = &own_lu;
    ASSERT_EQ(zynUpdateStation(&mine), 0);
    INFO_ST st{};
    std::strcpy(st.netid, "NETN");
    std::strcpy(st.statname, "Neighbour station");
    std::strcpy(st.phone, "0301234");
    std::strcpy(st.sidtyp, "D");
    // Declared before nk because nk.next points to it. The list therefore starts with protocol T
    // and priority 3 and goes on with X and priority 4, the order in which the walk test expects
    // array elements 0 and 1. Both must live until the update has returned.
    INFO_NK nk2{};
    std::strcpy(nk2.ftp, "O");
    std::strcpy(nk2.protocol, "X");
    std::strcpy(nk2.autodial, "N");
    nk2.pr_nk = 4;
    nk2.flg_suspnd = 1;
    nk2.cntdelay = 6;
    nk2.cntpsessions = 3;
    INFO_NK nk{};
    std::strcpy(nk.ftp, "O");
    std::strcpy(nk.protocol, "T");
    std::strcpy(nk.autodial, "Y");
    nk.pr_nk = 3;
    nk.cntdelay = 5;
    nk.cntpsessions = 2;
    nk.next = &nk2;
    // Neighbouring fields of one kind get different values, such as 1 for i_sendblocks, 2 for
    // i_recvblocks, 4 for i_ocreval and 99 for i_oexbuf. Two fields exchanged on the way to Java
    // would then show up against kNeighbourFields. A changed value here needs the same change
    // there.
    INFO_OP op{};
    std::strcpy(op.odetteid, "ONEIGH");
    std::strcpy(op.pswfrom, "PWF");
    std::strcpy(op.pswto, "PWT");
    op.i_sendblocks = 1;
    op.i_recvblocks = 2;
    op.i_oexbuf = 99;
    op.i_ocreval = 4;
    std::strcpy(op.codein, "A");
    std::strcpy(op.codeout, "E");
    std::strcpy(op.userfield, "UF");
    std::strcpy(op.eerp_in, "EI");
    std::strcpy(op.eerp_out, "EO");
    std::strcpy(op.vdsnchar, "VC");
    op.flg_comp = 1;
    op.flg_cryp = 2;
    std::strcpy(op.routing, "Y");
    std::strcpy(op.security, "SEC");
    std::strcpy(op.usepki, "N");
    std::strcpy(op.useuls, "ULS");
    std::strcpy(op.oftplev, "2");
    std::strcpy(op.usersep, "S");
    std::strcpy(op.compflags, "CF");
    std::strcpy(op.crypflags, "KF");
    INFO_LU lu{};
    std::strcpy(lu.netid_lu, "NETL");
    std::strcpy(lu.luname, "LUN");
    std::strcpy(lu.tpname, "TPN");
    std::strcpy(lu.userid, "USR");
    std::strcpy(lu.password, "LPW");
    std::strcpy(lu.profile, "PRO");
    std::strcpy(lu.mode, "MOD");
    lu.i_security = 2;
    lu.flg_sync = 1;
    lu.flg_conv = 1;
    INFO_XP xp{};
    std::strcpy(xp.alias, "ALIAS");
    std::strcpy(xp.recv_alias, "RALIAS");
    xp.cntn = 3;
    std::strcpy(xp.xaddr, "45000");
    std::strcpy(xp.subaddr, "12");
    std::strcpy(xp.timeout, "30");
    std::strcpy(xp.isdnno, "0301");
    std::strcpy(xp.link, "DEV0");
    std::strcpy(xp.fac, "FAC");
    xp.flgdbit = 1;
    std::strcpy(xp.cug, "07");
    std::strcpy(xp.usrdata, "UD");
    std::strcpy(xp.vc, "S");
    xp.cntsessions = 2;
    xp.cntL3PacketSize = 128;
    xp.cntTei = 5;
    std::strcpy(xp.ISDNFacililies, "IFAC");
    std::strcpy(xp.ISDNUserData, "IUD");
    std::strcpy(xp.ISDNProtocol, "X75");
    xp.cntRcvNo = 9;
    xp.cntRcvTimeout = 60;
    INFO_TC tc{};
    std::strcpy(tc.protocol, "T");
    tc.cntn = 1;
    std::strcpy(tc.inaddr, "127.0.0.1");
    tc.i_port = 3305;
    tc.i_max_in = 2;
    tc.i_max_out = 3;
    tc.rcv_n = 7;
    INFO_LX lx{};
    std::strcpy(lx.lx_name, "LXN");
    lx.lx_len = 3;
    std::strcpy(lx.lx_val, "LXV");
    // The route names the station itself as its neighbour, which makes NEIGH a directly connected
    // station; the walk test expects kind 2 for it.
    INFO_RT own{};
    std::strcpy(own.sidneighb, "NEIGH");
    own.pr_rt = 10;
    ZynCalStationEntry e{};
    std::strcpy(e.sid, "NEIGH");
    e.info_st = &st;
    e.info_rt = &own;
    e.info_nk = &nk;
    e.info_op = &op;
    e.info_lu = &lu;
    e.info_xp = &xp;
    e.info_tc = &tc;
    e.info_lx = &lx;
    ASSERT_EQ(zynUpdateStation(&e), 0);
    // The second TC row goes in with a call of its own. The copy gets number 2 in cntn and
    // differing values in the other fields that the walk compares; the entry carries nothing but
    // the station and this row, and the first TC row stays, as the count TC=2 in the delete test
    // shows.
    INFO_TC tc2 = tc;
    tc2.cntn = 2;
    std::strcpy(tc2.inaddr, "::1");
    tc2.i_port = 3306;
    tc2.i_max_in = 4;
    tc2.i_max_out = 5;
    tc2.rcv_n = 8;
    ZynCalStationEntry second{};
    std::strcpy(second.sid, "NEIGH");
    second.info_tc = &tc2;
    ASSERT_EQ(zynUpdateStation(&second), 0);

    // Follows the update of NEIGH, since the route of ROUTED leads through that station. ROUTED
    // has type D and neighbour NEIGH and is read back as kind 3; VIRT has type V and itself as
    // neighbour and is read back as kind 4. Neither gets NK, LU, XP or TC rows, which is what
    // kFarFields relies on.
    for (const char* sid : {"ROUTED", "VIRT"}) {
      INFO_ST rst{};
      std::strcpy(rst.netid, sid);
      std::strcpy(rst.statname, "Far station");
      std::strcpy(rst.sidtyp, std::strcmp(sid, "VIRT") == 0 ? "V" : "D");
      INFO_OP rop{};
      std::strcpy(rop.odetteid, (std::string("O") + sid).c_str());
      INFO_RT rt{};
      std::strcpy(rt.sidneighb, std::strcmp(sid, "VIRT") == 0 ? "VIRT" : "NEIGH");
      rt.pr_rt = 10;
      INFO_LX rlx{};
      std::strcpy(rlx.lx_name, "FAR");
      rlx.lx_len = 2;
      std::strcpy(rlx.lx_val, "FV");
      ZynCalStationEntry r{};
      std::strcpy(r.sid, sid);
      r.info_st = &rst;
      r.info_op = &rop;
      r.info_rt = &rt;
      r.info_lx = &rlx;
      ASSERT_EQ(zynUpdateStation(&r), 0);
    }
  });
}

// The rows of station sid in every station table, as "TABLE=count ...".
std::string station_row_counts(const Site& site, const std::string& sid) {
  return site.read([&] {
    std::string out;
    for (const char* t : {"ST", "NK", "OP", "LU", "XP", "TC", "LX", "RT"}) {
      // RT is counted by destination, so only routes to sid count and not those through it. With
      // the fixture, NEIGH gives RT=1 although ROUTED also uses it as neighbour.
      const std::string column = std::strcmp(t, "RT") == 0 ? "SIDDEST" : "SID";
      // Table and column names cannot be bound as parameters, so they are put into the text from
      // the fixed list above; the station id is bound to the question mark.
      const std::string declare = std::string("DECLARE ROWS CURSOR FOR SELECT ") + column + " FROM " + t + " WHERE " +
                                  column + " = ?";
      char got[17] = "";
      int n = 0;
      // The DECLARE call already delivers the first row into got, so it counts like each FETCH
      // after it. A table without a matching row returns a code other than 0 straight away and
      // leaves n at 0. The text in got is not used.
      for (int rc = zyn::sql::exec({declare.c_str()}, zyn::sql::in(sid.c_str()), zyn::sql::out(got)); rc == 0;
           rc = zyn::sql::exec({"FETCH ROWS"}, zyn::sql::out(got)))
        ++n;
      (void)zyn::sql::exec({"CLOSE ROWS"});
      out += std::string(out.empty() ? "" : " ") + t + "=" + std::to_string(n);
    }
    return out;
  });
}

// One expected value, with the key as the program prints it after the station's name and a dot. In
// the tables below, "s" for a text and "-7" for a number are what a field shows when the native
// did not write it. An example is info_nk_protocol[2] of the neighbour, which has only two NK
// rows.
struct FieldCase {
  const char* key;
  const char* value;
};

// The neighbour as the walk writes it: NETID and STATNAME crossed over to
// info_st_statname and info_st_remarks, the LU sync level and type as
// texts, every NK, TC and XP row in its array element.
constexpr FieldCase kNeighbourFields[] = {
    {"counts", "2/1/2/2"},
    {"info_station_sid", "NEIGH"},
    {"stationType", "2"},
    {"info_st_statname", "NETN"},
    {"info_st_remarks", "Neighbour station"},
    {"info_st_phone", "0301234"},
    {"info_st_sidtyp", "D"},
    {"info_op_odetteid", "ONEIGH"},
    {"info_op_pswfrom", "PWF"},
    {"info_op_pswto", "PWT"},
    {"info_op_eerp_in", "EI"},
    {"info_op_eerp_out", "EO"},
    {"info_op_code_in", "A"},
    {"info_op_code_out", "E"},
    {"info_op_vdsnchar", "VC"},
    {"info_op_sendblocks", "1"},
    {"info_op_recvblocks", "2"},
    {"info_op_ocreval", "4"},
    {"info_op_oexbuf", "99"},
    {"info_op_flg_comp", "1"},
    {"info_op_flg_crypt", "2"},
    {"info_op_routing", "Y"},
    {"info_op_security", "SEC"},
    {"info_op_usepki", "N"},
    {"info_op_crypflags", "KF"},
    {"info_op_compflags", "CF"},
    {"info_op_oftplev", "2"},
    {"info_op_usersep", "S"},
    {"info_op_useuls", "ULS"},
    {"info_op_userfield", "UF"},
    {"info_lu_exists", "1"},
    {"info_lu_numberof", "1"},
    {"info_lu_netid", "NETL"},
    {"info_lu_name", "LUN"},
    {"info_lu_tpname", "TPN"},
    {"info_lu_userid", "USR"},
    {"info_lu_password", "LPW"},
    {"info_lu_mode", "MOD"},
    {"info_lu_profile", "PRO"},
    {"info_lu_security", "2"},
    {"info_lu_synclevel", "CONFIRM"},
    {"info_lu_type", "MAPPED"},
    {"info_nk_protocol[0]", "T"},
    {"info_nk_autodial[0]", "Y"},
    {"info_nk_suspend[0]", "0"},
    {"info_nk_delay[0]", "5"},
    {"info_nk_psessions[0]", "2"},
    {"info_nk_prio[0]", "3"},
    {"info_nk_protocol[1]", "X"},
    {"info_nk_autodial[1]", "N"},
    {"info_nk_suspend[1]", "1"},
    {"info_nk_delay[1]", "6"},
    {"info_nk_psessions[1]", "3"},
    {"info_nk_prio[1]", "4"},
    {"info_nk_protocol[2]", "s"},
    {"info_xp_alias[0]", "ALIAS"},
    {"info_xp_recvalias[0]", "RALIAS"},
    {"info_xp_number[0]", "3"},
    {"info_xp_address[0]", "45000"},
    {"info_xp_subaddress[0]", "12"},
    {"info_xp_timeout[0]", "30"},
    {"info_xp_ISDNAddress[0]", "0301"},
    {"info_xp_device_name[0]", "DEV0"},
    {"info_xp_facilities[0]", "FAC"},
    {"info_xp_dBit[0]", "1"},
    {"info_xp_closedusergroup[0]", "07"},
    {"info_xp_userdata[0]", "UD"},
    {"info_xp_vc[0]", "S"},
    {"info_xp_sessions[0]", "2"},
    {"info_xp_cntL3PacketSize[0]", "128"},
    {"info_xp_cntTei[0]", "5"},
    {"info_xp_ISDNFacililies[0]", "IFAC"},
    {"info_xp_ISDNUserData[0]", "IUD"},
    {"info_xp_ISDNProtocol[0]", "X75"},
    {"info_xp_number_rcv[0]", "9"},
    {"info_xp_rcvtimeout[0]", "60"},
    {"info_xp_alias[1]", "s"},
    {"info_tc_number[0]", "1"},
    {"info_tc_ipaddress_str[0]", "127.0.0.1"},
    {"info_tc_port[0]", "3305"},
    {"info_tc_max_in_sessions[0]", "2"},
    {"info_tc_max_out_sessions[0]", "3"},
    {"info_tc_number_rcv[0]", "7"},
    {"info_tc_number[1]", "2"},
    {"info_tc_ipaddress_str[1]", "::1"},
    {"info_tc_port[1]", "3306"},
    {"info_tc_max_in_sessions[1]", "4"},
    {"info_tc_max_out_sessions[1]", "5"},
    {"info_tc_number_rcv[1]", "8"},
    {"info_tc_number[2]", "-7"},
    {"info_rt_sidneighb", "NEIGH"},
    {"info_lx_name", "LXN"},
    {"info_lx_value", "LXV"},
    {"info_lx_len", "3"},
};

// Routed and virtual stations: ST, OP, RT and LX written, the NK, XP, TC
// and LU fields left as they were.
constexpr FieldCase kFarFields[] = {
    {"info_st_remarks", "Far station"},
    {"info_lx_name", "FAR"},
    {"info_lx_value", "FV"},
    {"info_lx_len", "2"},
    {"info_op_pswfrom", ""},
    {"info_nk_protocol[0]", "s"},
    {"info_nk_delay[0]", "-7"},
    {"info_xp_alias[0]", "s"},
    {"info_tc_number[0]", "-7"},
    {"info_tc_ipaddress_str[0]", "s"},
    {"info_lu_exists", "-7"},
    {"info_lu_numberof", "-7"},
    {"info_lu_name", "s"},
    {"info_lu_synclevel", "s"},
};

// An absent key gives a text of its own, so it cannot be confused with a key that was printed with
// an empty value, such as info_op_pswfrom of the far stations.
std::string value_of(const JavaRun& r, const std::string& key) {
  const auto it = r.values.find(key);
  return it == r.values.end() ? "<missing>" : it->second;
}

TEST(JavaBridgeStations, TheWalkWritesEveryFieldOfEveryKindOfStation) {
  Site site("JCALWK");
  add_station_fixture(site);
  const JavaRun r = run_java(site, {"walk"}, {}, "JCalStationTest");
  expect_passed(r);
  // The local station, NEIGH, ROUTED and VIRT. A station added to the fixture changes this number.
  EXPECT_EQ(value_of(r, "stations"), "4") << r.out;
  for (const FieldCase& f : kNeighbourFields) EXPECT_EQ(value_of(r, std::string("NEIGH.") + f.key), f.value) << f.key;
  for (const char* sid : {"ROUTED", "VIRT"})
    for (const FieldCase& f : kFarFields)
      EXPECT_EQ(value_of(r, std::string(sid) + "." + f.key), f.value) << sid << " " << f.key;
  EXPECT_EQ(value_of(r, "ROUTED.stationType"), "3");
  EXPECT_EQ(value_of(r, "ROUTED.info_rt_sidneighb"), "NEIGH");
  EXPECT_EQ(value_of(r, "ROUTED.info_st_statname"), "ROUTED");
  EXPECT_EQ(value_of(r, "VIRT.stationType"), "4");
  EXPECT_EQ(value_of(r, "VIRT.info_op_odetteid"), "OVIRT");
  // The zeros agree with the absent NK, XP and TC rows and the last number with the station kind;
  // in the same way the neighbour's "2/1/2/2" ends with its kind 2.
  EXPECT_EQ(value_of(r, "VIRT.counts"), "0/0/0/4");
  // The local station: kind 1, its TC row, its LU row.
  const std::string local = site.sid();
  EXPECT_EQ(value_of(r, local + ".stationType"), "1");
  EXPECT_EQ(value_of(r, local + ".info_tc_number[0]"), "1");
  EXPECT_EQ(value_of(r, local + ".info_tc_port[0]"), std::to_string(site.port()));
  EXPECT_EQ(value_of(r, local + ".info_lu_exists"), "1");
  // Comes from the parameter SNARCV, which the fixture set to "3 receivers", and not from the LU
  // row. The neighbour, whose number does not depend on it, shows 1.
  EXPECT_EQ(value_of(r, local + ".info_lu_numberof"), "3");
  EXPECT_EQ(value_of(r, local + ".info_lu_name"), "OWNLU");
  EXPECT_EQ(value_of(r, local + ".info_lu_synclevel"), "NONE");
  EXPECT_EQ(value_of(r, local + ".info_lu_type"), "MAPPED");
  // An NK count of 0 writes no NK element; arrays of one element get the
  // first row only.
  EXPECT_EQ(value_of(r, "NEIGH#short.info_nk_protocol[0]"), "s");
  EXPECT_EQ(value_of(r, "NEIGH#short.info_nk_prio[0]"), "-7");
  EXPECT_EQ(value_of(r, "NEIGH#short.info_tc_number[0]"), "1");
  EXPECT_EQ(value_of(r, "NEIGH#short.info_xp_alias[0]"), "ALIAS");
  // The short arrays have no second element, so the program prints no line for it. The result is
  // the missing key and not the untouched value -7.
  EXPECT_EQ(value_of(r, "NEIGH#short.info_tc_number[1]"), "<missing>");
}

TEST(JavaBridgeStations, APlainUserGetsNoStationList) {
  Site site("JCALSU");
  const std::string user = site.user();
  site.in_db([&] {
    // Takes the privilege from the very user the Java program runs as, so it must be done before
    // the program starts.
    ASSERT_EQ(zyn::sql::exec({"UPDATE BT SET PRIVUSR = ? WHERE UID = ?"}, zyn::sql::in("U", user.c_str())), 0);
  });
  expect_passed(run_java(site, {"user"}, {}, "JCalStationTest"));
}

TEST(JavaBridgeStations, CreateStoresEveryRowOrNothing) {
  Site site("JCALCR");
  expect_passed(run_java(site, {"create"}, {}, "JCalStationTest"));
  // The good station shows the full set of rows that the program created. For the refused ones
  // below even ST must be 0: a row that had been stored before the bad one was reached would be
  // counted there.
  EXPECT_EQ(station_row_counts(site, "NEWST"), "ST=1 NK=3 OP=1 LU=0 XP=0 TC=1 LX=1 RT=1");
  for (const char* sid : {"BADOP", "BADXP", "BADCNT", "BADTC", "BADLX", "BADID"})
    EXPECT_EQ(station_row_counts(site, sid), "ST=0 NK=0 OP=0 LU=0 XP=0 TC=0 LX=0 RT=0") << sid;
  const std::string ftp = site.read([] {
    char f[2] = "", dial[2] = "";
    // The code is kept before the cursor is closed, so that the cursor is closed whether or not a
    // row was found. The two one-character columns are joined below: FTP "O" and AUTODIAL "Y" give
    // "OY".
    const int rc = zyn::sql::exec({"DECLARE NKF CURSOR FOR SELECT FTP, AUTODIAL FROM NK", " WHERE SID = ? AND PROTOCOL = ?"},
                                  zyn::sql::in("NEWST", "L"), zyn::sql::out(f, dial));
    (void)zyn::sql::exec({"CLOSE NKF"});
    return rc == 0 ? std::string(f) + dial : std::string("no row");
  });
  EXPECT_EQ(ftp, "OY");
}

// The station rows of the dump of site that name sid.
std::string dumped_rows(const Site& site, const std::string& sid, const std::string& name) {
  // Dumps the database and keeps the lines that contain sid between quotation marks. The quotes
  // keep out a longer id that merely contains sid. A row of another station that names sid in one
  // of its columns is kept too, so the comparison also covers references to the station.
  const std::string path = site.file(name);
  site.in_db([&] { ASSERT_EQ(zynDumpDB(site.env_file().c_str(), path.c_str()), 0); });
  std::string rows;
  for (const std::string& line : zyn::test::lines_of(zyn::test::read_file(path)))
    if (line.find('"' + sid + '"') != std::string::npos) rows += line + "\n";
  return rows;
}

TEST(JavaBridgeStations, UpdateReplacesTheStationInOneStepOrLeavesIt) {
  Site site("JCALUP");
  add_station_fixture(site);
  // Initialised with a literal, so the lambdas below can use its value without capturing it, which
  // is why they have empty capture lists.
  const int32_t monitor = 4711;
  site.in_db([] {
    // A monitor row for the update to mark. FLGFLUSH starts at 0 through the zeroed element, so
    // the bit 0x40 read at the end can only have been set after this insert.
    RIelem ri{};
    ri.ZYNID = monitor;
    std::strcpy(ri.MNAME, "node");
    std::strcpy(ri.PTYPE, "M");
    ri.PID = static_cast<int32_t>(::getppid());
    std::strcpy(ri.DTLASTUSED, "2024/03/01 10:00:00");
    ASSERT_EQ(insRIelem(&ri), 0);
  });
  const std::string before = dumped_rows(site, "NEIGH", "before.dmp");
  // Two empty texts would be equal as well, so the comparison after the run proves something only
  // if the first dump really contains the neighbour's rows. NETN is the net id that the fixture
  // gave it.
  ASSERT_NE(before.find("NETN"), std::string::npos) << zyn::test::read_file(site.file("before.dmp"));
  const JavaRun r = run_java(site, {"update", "NEIGH", site.sid(), site.odette_id()}, {}, "JCalStationTest");
  expect_passed(r);
  EXPECT_EQ(dumped_rows(site, "NEIGH", "after.dmp"), before);
  // The local station had an LU row from the fixture; after the program has updated it, that row
  // is gone and there are two TC rows. The parameters checked below agree with this: SNARCV went
  // from "3 receivers" to 0 and TCPIPRCV is 2.
  EXPECT_EQ(station_row_counts(site, site.sid()), "ST=1 NK=0 OP=1 LU=0 XP=0 TC=2 LX=0 RT=1");
  // A question mark stands for a parameter or monitor row that was not found, so a missing row
  // cannot pass for the value 0. The flag is masked with 0x40, hence 64 when the bit is set.
  const std::string parms = site.read([] {
    std::string out;
    for (const char* name : {"SNARCV", "TCPIPRCV", "MAXX25RCV"}) {
      PTelem pt{};
      out += std::string(out.empty() ? "" : " ") + name + "=" + (getPTelemByName(name, &pt) == 0 ? pt.VAL : "?");
    }
    RIelem ri{};
    return out + " flush=" + (getRIelemByZynid(monitor, &ri) == 0 ? std::to_string(ri.FLGFLUSH & 0x40) : "?");
  });
  EXPECT_EQ(parms, "SNARCV=0 TCPIPRCV=2 MAXX25RCV=0 flush=64");
}

TEST(JavaBridgeStations, DeleteRemovesEveryRowOfTheStation) {
  Site site("JCALDL");
  add_station_fixture(site);
  // Makes sure that there is at least one row in each of the eight tables before the deletion;
  // without it the zeros below could come from a fixture that never wrote the rows.
  ASSERT_EQ(station_row_counts(site, "NEIGH"), "ST=1 NK=2 OP=1 LU=1 XP=1 TC=2 LX=1 RT=1");
  expect_passed(run_java(site, {"delete", "NEIGH"}, {}, "JCalStationTest"));
  EXPECT_EQ(station_row_counts(site, "NEIGH"), "ST=0 NK=0 OP=0 LU=0 XP=0 TC=0 LX=0 RT=0");
  // ROUTED reaches its destination through the deleted station, yet its own rows stay, the route
  // that names NEIGH included.
  EXPECT_EQ(station_row_counts(site, "ROUTED"), "ST=1 NK=0 OP=1 LU=0 XP=0 TC=0 LX=1 RT=1");
}

TEST(JavaBridgeStations, ActivationSendsTheQueuedFileToTheSecondInstallation) {
  Site a("JCALAC"), b("JCALBR");
  Site::pair(a, b);
  zyn::e2e::queue_file(a, b, 100, std::string("from the bridge\n"));
  // The receiver is started first and the test waits until it listens. Otherwise Java could try to
  // connect before the port is open, and the activation would fail for that reason alone.
  const pid_t rx = b.start("zyncom", {"/E" + b.env_file(), "/P", "T", "/N", "1", "/H", "0"});
  ASSERT_TRUE(zyn::test::wait_for_listener(b.port())) << b.output(rx);
  const JavaRun r = run_java(a, {"activate", b.sid(), "0"}, {}, "JCalStationTest");
  expect_passed(r);
  // The word means that the native wrote no error text. The test with the partner that is down
  // shows the other case, where a message stands here.
  EXPECT_EQ(value_of(r, "error"), "untouched");
  // The receiver must have ended before its rows and files are read, or the test could look at a
  // transfer that is still going on.
  EXPECT_EQ(Site::wait(rx, 60000), 0) << b.output(rx);
  const std::vector<zyn::e2e::Received> got = zyn::e2e::received(b);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].vdsn, "FILE100");
  EXPECT_EQ(got[0].file, "from the bridge\n");

  // The connection check reaches the partner's receiver as well.
  const pid_t rx2 = b.start("zyncom", {"/E" + b.env_file(), "/P", "T", "/N", "1", "/H", "0"});
  ASSERT_TRUE(zyn::test::wait_for_listener(b.port())) << b.output(rx2);
  const JavaRun check = run_java(a, {"check", b.sid(), "0"}, {}, "JCalStationTest");
  expect_passed(check);
  EXPECT_EQ(value_of(check, "error"), "untouched");
  EXPECT_GE(Site::wait(rx2, 60000), 0) << b.output(rx2);  // ended; a check sends no file
  EXPECT_NE(zyn::e2e::logged(a).find("CHECK_CONN"), std::string::npos) << zyn::e2e::logged(a);
}

// No receiver is ever started on the second installation, so nothing accepts the connection. The
// failure appears only in the error text: the Java program itself still has to end with 0, which
// expect_passed checks.
TEST(JavaBridgeStations, ActivationOfAPartnerThatIsDownIsReported) {
  Site a("JCALDN"), b("JCALOF");
  Site::pair(a, b);
  zyn::e2e::queue_file(a, b, 100, std::string("never sent\n"));
  const JavaRun r = run_java(a, {"activate", b.sid(), "89"}, {}, "JCalStationTest");
  expect_passed(r);
  EXPECT_EQ(value_of(r, "error"), "couldn't connect to station 'JCALOF'");
  const JavaRun check = run_java(a, {"check", b.sid(), "89"}, {}, "JCalStationTest");
  expect_passed(check);
  EXPECT_EQ(value_of(check, "error"), "couldn't connect to station 'JCALOF'");
}

// A field the class lacks: the native skips it, traces it, and goes on.
TEST(JavaBridge, AFieldTheClassLacksIsSkippedAndTraced) {
  Site site("JCALTH");
  // Turns the trace on before the program starts; the checks at the end read the skipped field's
  // message from that trace.
  site.add_env("DBG_LVL = 0x7fffffff\nDBG_TPC = 'v'\n");
  JavaSetup thin;
  // Replaces both default class directories, so the program finds the class without the field and
  // not the complete one.
  thin.classpath = ZYN_JCAL_THIN_CLASSES;
  const JavaRun r = run_java(site, {site.sid()}, thin, "ThinTest");
  expect_passed(r);
  const int cn = number(r, "re");
  ASSERT_GT(cn, 0) << r.out;
  const std::string row = site.read([&] {
    REelem re{};
    if (getREelemByCn(cn, &re) != 0) return std::string("no row");
    return std::string(re.COMMENTRE) + "|" + std::to_string(re.FLAGCOMP) + "|" + std::to_string(re.FLAGCRYP);
  });
  // The empty text before the first bar is the comment, whose field the class lacks. The entry was
  // stored all the same, with its two flags behind it.
  EXPECT_EQ(row, "|0|1");
  const std::string trace = zyn::test::read_file(site.trace_dir() + "/diag.log");
  EXPECT_NE(trace.find("ReadJString (): unknown field native_re_comment, set to \"\""), std::string::npos) << trace;
  EXPECT_NE(trace.find("JCal"), std::string::npos);
}

// The start-up block and the start and stop scripts of the program
// directory; scripts of the same names in the working directory never run.
TEST(JavaBridge, TheStartupBlockHoldsOffTheMonitorAndTheScriptsStartAndStopIt) {
  Site site("JCALCT");
  site.set_parm("SLEEP", "1");
  // A working directory apart from the Site's, holding scripts with the names of the real ones.
  // Each would create the marker, whose path does not depend on the directory the script runs in,
  // so a later look at one file tells whether either ran.
  const std::string cwd = site.file("work");
  ASSERT_EQ(::mkdir(cwd.c_str(), 0770), 0);
  const std::string marker = site.file("rogue-ran");
  for (const char* name : {"zynstartnt.sh", "zynstopnt.sh"})
    zyn::test::write_file(cwd + "/" + name, "#!/bin/sh\ntouch '" + marker + "'\nexit 0\n");
  JavaSetup setup;
  setup.cwd = cwd;
  const std::string out = site.file("java-control.out");
  // The start function captures site, setup and out by reference. They are declared before the
  // keeper and are therefore destroyed after it.
  zyn::test::Keeper keeper(
      {[&] { return start_java(site, setup, out, "JCalTest", {"control", Site::program("zynmon")}); }});
  const pid_t pid = keeper.start(0);
  ASSERT_GT(pid, 0);
  // finish gets the exit code from the keeper in place of wait_child, since the program was
  // started through the keeper and not by run_java.
  const JavaRun r = finish(keeper.wait(pid, 120000), out);
  expect_passed(r);
  EXPECT_NE(::access(marker.c_str(), F_OK), 0) << "a script of the working directory ran";
}

// Start and stop report a missing script and a failing one; the scripts of
// the working directory are not taken in their place.
TEST(JavaBridge, AMissingOrFailingScriptIsReported) {
  Site site("JCALSC");
  const std::string pgm = site.file("pgm");
  ASSERT_EQ(::mkdir(pgm.c_str(), 0770), 0);
  // The program directory gets a stop script that fails with 3 and no start script, so one run
  // meets both the failing and the missing script.
  zyn::test::write_file(pgm + "/zynstopnt.sh", "exit 3\n");
  std::string env = zyn::test::read_file(site.env_file());
  // The text must match the line of the environment file exactly, quotes and blanks included. The
  // ASSERT stops the test if it does not, since a replace at npos would throw.
  const std::string bin = std::string("PGM = '") + ZYN_BIN_DIR + "'";
  const size_t at = env.find(bin);
  ASSERT_NE(at, std::string::npos) << env;
  env.replace(at, bin.size(), "PGM = '" + pgm + "'");
  zyn::test::write_file(site.env_file(), env);
  const std::string marker = site.file("rogue-ran");
  // The setup leaves cwd empty, so the program runs in the Site's directory, and the scripts that
  // must not be taken belong there.
  for (const char* name : {"zynstartnt.sh", "zynstopnt.sh"})
    zyn::test::write_file(site.dir() + "/" + name, "touch '" + marker + "'\nexit 0\n");
  expect_passed(run_java(site, {"scripts"}));
  EXPECT_NE(::access(marker.c_str(), F_OK), 0) << "a script of the working directory ran";
}


// ---- send and receive jobs --------------------------------------------------------

template <size_t N>
void put(char (&dst)[N], const std::string& src) {
  // snprintf cuts a text that is too long to N - 1 characters and always ends it with a null; an
  // array of 3 holds "pn" exactly. N is deduced from the array, so a plain pointer does not
  // compile as a destination.
  std::snprintf(dst, N, "%s", src.c_str());
}

// Writes the command row that the other helpers build on with the same number. It returns void
// because ASSERT_EQ needs that, so a failure is reported through the test and not to the caller.
// The three names are set to one blank and not left empty.
void add_cmd(int32_t cn, const char* type, const char* status, const char* created) {
  KTelem kt{};
  kt.CN = cn;
  put(kt.CMDTYPE, type);
  put(kt.STATUS, status);
  kt.PRIORITY = 5;
  put(kt.DTCREATED, created);
  put(kt.DTSCHEDULE, created);
  put(kt.HELDBY, " ");
  put(kt.FREEDBY, " ");
  put(kt.DELETEDBY, " ");
  ASSERT_EQ(insKTelem(&kt), 0) << cn;
}

// Reads the row, changes the status alone and writes it back, so the dates and the priority stay
// as add_cmd set them. The command must exist.
void set_status(int32_t cn, const char* status) {
  KTelem kt{};
  ASSERT_EQ(getKTelemByCn(cn, &kt), 0) << cn;
  put(kt.STATUS, status);
  ASSERT_EQ(updKTelem(&kt), 0) << cn;
}

// A file received from PARTNRX for user uid of station dest: its command
// (created at created), IE, VD and ET rows, and when iz is not 0 the
// delivery iz with its command (created at delivered).
void add_received(int32_t cn, const std::string& uid, const std::string& dest, const char* created, int32_t iz,
                  const char* delivered) {
  add_cmd(cn, "IE", "pn", created);
  IEelem ie{};
  ie.CN = cn;
  put(ie.SIDNEIGHB, "PARTNRX");
  put(ie.VDSN, "IN" + std::to_string(cn));
  put(ie.DTAVAIL, created);
  put(ie.DTRECEIVED, created);
  put(ie.SIDSENDER, "PARTNRX");
  put(ie.UIDSENDER, "remote");
  put(ie.INFOTYPE, "D");
  ie.CNTBYTE = 100;
  ASSERT_EQ(insIEelem(&ie), 0) << cn;
  VDelem vd{};
  vd.CN = cn;
  put(vd.DSNLOCAL, "/nonexistent/in" + std::to_string(cn));
  put(vd.RECFM, "U");
  put(vd.STATUSDSN, "o");
  ASSERT_EQ(insVDelem(&vd), 0) << cn;
  // Ties the parts together: CNIE leads to the file and CNIZ to its delivery, or is 0 without one.
  // The data set name is copied from the IE row, so both carry the same text, such as IN501.
  ETelem et{};
  put(et.UID, uid);
  put(et.CID, " ");
  put(et.SIDDEST, dest);
  et.CNIE = cn;
  et.CNIZ = iz;
  put(et.VDSN, ie.VDSN);
  put(et.STATUSET, "en");
  ASSERT_EQ(insETelem(&et), 0) << cn;
  // Without a delivery there is neither a second command nor an IZ row, and delivered is not used;
  // job 521 of the marker test is of this kind.
  if (iz == 0) return;
  add_cmd(iz, "IZ", "an", delivered);
  IZelem z{};
  z.CN = iz;
  z.CNIE = cn;
  put(z.UID, uid);
  put(z.CID, " ");
  put(z.DSNLOCAL, "/nonexistent/out" + std::to_string(cn));
  ASSERT_EQ(insIZelem(&z), 0) << iz;
}

// The response has a command number of its own, and cnie leads to the file it answers: 503 belongs
// to 501 and gets that file's name, IN501, built in the same way as in add_received.
void add_response(int32_t cn, int32_t cnie, const char* status, const char* created) {
  add_cmd(cn, "QS", status, created);
  QSelem qs{};
  qs.CN = cn;
  qs.CNIE = cnie;
  put(qs.SIDORIG, "PARTNRX");
  put(qs.SIDDEST, "PARTNRX");
  put(qs.VDSN, "IN" + std::to_string(cnie));
  ASSERT_EQ(insQSelem(&qs), 0) << cn;
}

// Writes only the history row and no command. The number may therefore be that of an existing job,
// as with 521, or stand alone, as with 530.
void add_history(int32_t cn, int32_t cnsk, const std::string& uid) {
  SSelem ss{};
  ss.CN = cn;
  ss.CNSK = cnsk;
  put(ss.UID, uid);
  put(ss.DIRECTION, "R");
  put(ss.VDSN, "HIST" + std::to_string(cn));
  put(ss.DSN, "/nonexistent/hist");
  put(ss.SIDDEST, "PARTNRX");
  put(ss.SIDORIG, "PARTNRX");
  put(ss.DTCREAT, "2024/03/02 08:00:00");
  put(ss.DTEND, "2024/03/02 09:30:00");
  put(ss.FORMAT, "U");
  put(ss.STATUS, "en");
  put(ss.ACTION, "RCV");
  ASSERT_EQ(insSSelem(&ss), 0) << cn;
}

// cn is the number of the command the error belongs to. The parameter has a trailing underscore
// because errno itself is a macro.
void add_error(int32_t cn, int32_t err, int32_t errno_, const char* msg, const char* created) {
  FKelem fk{};
  fk.CN = cn;
  fk.ERR = err;
  fk.ERRNO = errno_;
  put(fk.ERRMSG, msg);
  put(fk.DTCREATED, created);
  ASSERT_EQ(insFKelem(&fk), 0) << cn;
}

// Partner station PARTNRX with its route, the destination of the send
// entries.
void add_partner(Site& site) {
  site.add_partner({"PARTNRX", "OPARTNRX", 1, "PWX", "PWY"});
  site.in_db([] {
    // Destination and neighbour are the same station, so the partner is reached directly.
    ASSERT_EQ(rpdsql("INSERT INTO RT (SIDDEST, SIDNEIGHB, PRIORITY) VALUES('PARTNRX', 'PARTNRX', 1)", nullptr), 0);
  });
}

// The receive side's fixture: 501 with delivery 502, held response 503 and
// an error; 511 with delivery 512 alone; history row 530.
void add_received_files(const Site& site) {
  const std::string user = site.user(), sid = site.sid();
  site.in_db([&] {
    add_received(501, user, sid, "2024/03/01 08:30:00", 502, "2024/03/01 09:00:00");
    add_response(503, 501, "hn", "2024/03/01 10:00:00");
    add_error(501, 1234, 56, "line dropped", "2024/03/01 08:45:00");
    add_received(511, user, sid, "2024/03/01 11:00:00", 512, "2024/03/01 11:30:00");
    add_history(530, 0, user);
  });
}

TEST(JavaBridge, SendEntriesAreCreatedPagedReadHeldReleasedAndDeleted) {
  Site site("JCALSE");
  add_partner(site);
  const std::string file = site.file("send.dat");
  zyn::test::write_file(file, "data to send\n");
  // The second path is never written, so the program also has a file name that leads to nothing.
  const JavaRun r = run_java(site, {"jobs", "PARTNRX", file, site.file("missing.dat")});
  expect_passed(r);
  const int send1 = number(r, "send1");
  ASSERT_GT(send1, 0) << r.out;
  // The fields became the rows of a SEND; no originating station was given.
  const std::string rows = site.read([&] {
    SEelem se{};
    VDelem vd{};
    ETelem et{};
    if (getSEelemByCn(send1, &se) != 0 || getVDelemByCn(send1, &vd) != 0 || getETelemByCnse(send1, &et) != 0)
      return std::string("no rows");
    return std::string(se.SEUSRLABEL) + "|" + se.SIDSENDER + "|" + vd.DSNLOCAL + "|" + vd.RECFM + "|" + et.SIDDEST;
  });
  EXPECT_EQ(rows, "JLABEL|" + site.sid() + "|" + file + "|U|PARTNRX");
  const int send2 = number(r, "send2");
  EXPECT_TRUE(site.read([&] {
    // A deletion leaves an EC row under the number of the command, and this row is what the test
    // looks for; it does not expect the entry itself to be gone.
    ECelem ec{};
    return std::string(getECelemByCncmd(send2, &ec) == 0 ? "requested" : "none");
  }) == "requested") << "the deletion of the second entry";
}

TEST(JavaBridge, ReceivedFilesWithResponsesErrorsAndHistory) {
  Site site("JCALRJ");
  add_received_files(site);
  expect_passed(run_java(site, {"rcvjobs"}));
  // The two deletions end differently: the history row 530 is removed at once, while for the
  // response 503 only a request is stored.
  const std::string after = site.read([] {
    SSelem ss{};
    const bool history = getSSelemByCn(530, &ss) == 0;
    ECelem ec{};
    const bool requested = getECelemByCncmd(503, &ec) == 0;
    return std::string(history ? "history" : "no history") + "|" + (requested ? "requested" : "not requested");
  });
  EXPECT_EQ(after, "no history|requested");  // the response's deletion is requested
}

// Reads the stored marker, or gives "-" when there is none. It uses the database directly, so it
// is called within site.read. The size goes in by address and holds the length of the buffer.
std::string marker(const std::string& key) {
  char text[1024] = "";
  int32_t size = sizeof text;
  return zynUserInfoGet(key.c_str(), text, &size) == 0 ? std::string(text) : "-";
}

// Markers: a first cycle hands out every job, a second without change none;
// in a second virtual machine the markers of the first are still there, a
// changed job comes once and a job that left the list once more, as a
// left-over, and its marker goes.
TEST(JavaBridge, MarkersHandOutOnlyTheJobsThatChanged) {
  Site site("JCALMK");
  add_partner(site);
  const std::string file = site.file("send.dat");
  zyn::test::write_file(file, "data to send\n");
  add_received_files(site);
  const std::string user = site.user(), sid = site.sid();
  site.in_db([&] {
    // A file without delivery or response, and below a history row with the same number. That
    // history row remains when the IE row is deleted between the two marker runs, so the number
    // can come up once more as a left-over.
    add_received(521, user, sid, "2024/03/01 12:00:00", 0, "");
    add_history(521, 0, user);
  });
  const JavaRun send = run_java(site, {"jobs", "PARTNRX", file, site.file("missing.dat")});
  expect_passed(send);
  const std::string send1 = std::to_string(number(send, "send1")), send2 = std::to_string(number(send, "send2"));

  const JavaRun first = run_java(site, {"markers"});
  expect_passed(first);
  EXPECT_EQ(first.values.at("rcv_a"), "501,511,521") << first.out;
  // at throws when the key is absent, so the empty text means that the program printed the second
  // cycle and that the cycle handed out nothing.
  EXPECT_EQ(first.values.at("rcv_b"), "") << first.out;
  EXPECT_EQ(first.values.at("snd_a"), send1 + "," + send2) << first.out;
  EXPECT_EQ(first.values.at("snd_b"), "") << first.out;
  std::string markers = site.read([&] {
    return marker("ZYN_RCV_501") + " " + marker("ZYN_RCV_511") + " " + marker("ZYN_RCV_521") + " " +
           marker("ZYN_SND_" + send1);
  });
  // Each received file has one character for its own command, its delivery and its response, the
  // first letter of the status, or "-" where there is none. 501 has pn, an and hn and gives "pah";
  // 511 has no response and gives "pa-"; 521 has neither and gives "p--".
  EXPECT_EQ(markers, "pah pa- p-- qq-") << markers;

  // The delivery of 501 ends, 521 leaves the list (its history row stays),
  // send entry 1 is held.
  site.in_db([&] {
    // One change of each kind, while job 511 and the second send entry stay as they are and must
    // not be handed out again.
    set_status(502, "en");
    ASSERT_EQ(delIEelem(521), 0);
    set_status(std::atoi(send1.c_str()), "hn");
  });
  const JavaRun second = run_java(site, {"markers"});
  expect_passed(second);
  EXPECT_EQ(second.values.at("rcv_a"), "501,521") << second.out;
  EXPECT_EQ(second.values.at("rcv_b"), "") << second.out;
  EXPECT_EQ(second.values.at("snd_a"), send1) << second.out;
  EXPECT_EQ(second.values.at("snd_b"), "") << second.out;
  markers = site.read([&] {
    return marker("ZYN_RCV_501") + " " + marker("ZYN_RCV_511") + " " + marker("ZYN_RCV_521") + " " +
           marker("ZYN_SND_" + send1);
  });
  // The delivery of 501 went from an to en, so "pah" became "peh"; 511 is unchanged. The "-" for
  // 521 is the result of marker for a text that no longer exists. The held send entry now starts
  // with h instead of q.
  EXPECT_EQ(markers, "peh pa- - hq-") << markers;
}

// ---- users --------------------------------------------------------------------------

TEST(JavaBridge, UsersAreCreatedReadWalkedChangedAndDeleted) {
  Site site("JCALBT");
  const std::string usrdat = site.file("usrdat");
  ASSERT_EQ(::mkdir(usrdat.c_str(), 0770), 0);
  site.add_env("USRDAT = '" + usrdat + "'\nUSRDIRS = 'S'\n");
  const JavaRun r = run_java(site, {"users"});
  expect_passed(r);
  std::string walk;
  // The set puts the three ids in ascending order wherever the name of the Site's user falls among
  // them, and the walk must deliver them in that order, each followed by a comma.
  for (const std::string& id : std::set<std::string>{"jother", "juser", site.user()}) walk += id + ",";
  EXPECT_EQ(r.values.at("walk"), walk) << r.out;
  const std::string row = site.read([] {
    BTelem bt{};
    if (getBTelemByUid("juser", &bt) != 0) return std::string("no row");
    // The brackets make the single blank in USERSID visible, so it can be told from an empty
    // column.
    return std::string(bt.PRIVUSR) + "|" + bt.LANGUAGE + "|" + bt.PASSWORD + "|[" + bt.USERSID + "]";
  });
  EXPECT_EQ(row, "U|E|pw1|[ ]");
  struct stat st {};
  // The directory carries the user's id in capitals: juser gets inbox/JUSER.
  EXPECT_EQ(::stat((usrdat + "/inbox/JUSER").c_str(), &st), 0) << "the new user's inbox";
  EXPECT_NE(::stat((usrdat + "/inbox/JOTHER2").c_str(), &st), 0) << "the deleted user's inbox";

  // A caller with privilege U.
  const std::string user = site.user();
  // Done after the first run, because the privilege is taken from the caller for the rest of this
  // Site and the first run creates, changes and deletes users.
  site.in_db([&] {
    BTelem bt{};
    ASSERT_EQ(getBTelemByUid(user.c_str(), &bt), 0);
    std::strcpy(bt.PRIVUSR, "U");
    ASSERT_EQ(updBTelem(&bt), 0);
  });
  expect_passed(run_java(site, {"plainusers"}));
}

}  // namespace
