// Helpers of the dump and load tests: a database made with zynInitDB in a
// temporary installation (a second one for loads into a fresh database),
// one known row in every dumped table, and runs of the exports in child
// processes with their messages captured.
#ifndef ZYN_TESTS_CORE_ADMIN_DUMP_FIXTURE_H
#define ZYN_TESTS_CORE_ADMIN_DUMP_FIXTURE_H

#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/admin/dumpdrv.h"
#include "core/admin/initdb.h"
#include "core/db/rpdsql.h"
#include "core/tables/btav.h"
#include "core/tables/dbident.h"
#include "core/tables/et.h"
#include "core/tables/fkfs.h"
#include "core/tables/ie.h"
#include "core/tables/iz.h"
#include "core/tables/js.h"
#include "core/tables/kt.h"
#include "core/tables/lc.h"
#include "core/tables/lmlt.h"
#include "core/tables/okecbb.h"
#include "core/tables/pt.h"
#include "core/tables/qsqe.h"
#include "core/tables/re.h"
#include "core/tables/ri.h"
#include "core/tables/routing.h"
#include "core/tables/se.h"
#include "core/tables/sk.h"
#include "core/tables/sl.h"
#include "core/tables/ss.h"
#include "core/tables/station.h"
#include "core/tables/vd.h"
#include "tests/core/admin/admin_fixture.h"

namespace zyn::dumptest {

using zyn::admtest::lines_of;

// 2024/01/02 03:04:05 UTC (the tests run with TZ=UTC).
constexpr int32_t kT = 1704164645;
// The same moment as kT in the text form of the dump. Columns filled with the number 1704164645
// and columns filled with this text must give the same text in their dump lines.
constexpr const char *kD = "2024/01/02 03:04:05";

// N is deduced from the array, so the helper takes a real field and not a pointer. snprintf writes
// at most N - 1 characters and the ending zero; a longer text is cut without notice. The "%s"
// keeps a percent sign in the text from being read as a format.
template <size_t N>
void set(char (&field)[N], const char *text) {
  std::snprintf(field, N, "%s", text);
}

// Holds two installations: env_ from the base class as the source of a dump, and env2_ as the
// target of a load. SetUp() makes only directories and files, so a test calls init() for each
// database before it uses dump(), load() or check() on it.
class DumpTest : public zyn::admtest::AdminTest {
 protected:
  void SetUp() override {
    AdminTest::SetUp();
    db2_ = tmp_.file("db2");
    ASSERT_EQ(::mkdir(db2_.c_str(), 0770), 0);
    env2_ = tmp_.file("zynenv2.dat");
    // The second environment file points at db2_, so setting ZYNENV is enough to switch a child
    // between the two databases.
    write_env(env2_, db2_, "");
    zyn::admtest::write_file(initdir_ + "/rdstat.dat", "ST SID=LOCAL01 NETID=local\n");
  }

  // Runs fn in a child with ZYNENV=env and standard output captured: the
  // result (negative results pass through) and the lines printed.
  int run(const std::string &env, const std::function<int()> &fn, std::vector<std::string> *out = nullptr) {
    // The path is the same for each call and "w" empties the file, so the lines returned belong to
    // the latest run.
    const std::string capture = tmp_.file("out.txt");
    pid_t pid = zyn::test::spawn([&] {
      ::setenv("ZYNENV", env.c_str(), 1);
      FILE *f = std::freopen(capture.c_str(), "w", stdout);
      // 200 to 202 are codes of this helper, above the range decoded below; the parent sees them
      // unchanged and they match no expected result.
      if (f == nullptr) return 200;
      const int rc = fn();
      // Brings buffered messages into the file before the child ends; the parent reads it after
      // the wait.
      std::fflush(stdout);
      // A failed assertion inside fn is recorded in the child's memory only. 201 carries it to the
      // parent, which would otherwise see just the value of rc.
      if (::testing::Test::HasFailure()) return 201;
      // Results from -99 to 99 can be told apart: -5 becomes 105, 99 stays 99. A larger one such
      // as 15700000 would lose its upper bits in the exit status and could look like another
      // result, so it becomes 202.
      return rc < 0 ? 100 - rc : rc > 99 ? 202 : rc;  // exit codes are 0 to 255
    });
    // The child has ended before its output file is read, so the list cannot be half written.
    const int code = zyn::test::wait_child(pid, 120000);
    if (out != nullptr) *out = lines_of(zyn::admtest::read_file(capture));
    // Undoes the child's coding: 105 gives -5, while 0 to 99 and 200 to 202 stay as they are.
    return code >= 100 && code < 200 ? -(code - 100) : code;
  }
  // Runs checks in a child with ZYNENV=env (stdout not captured).
  void check(const std::string &env, const std::function<void()> &fn) {
    // For checks that look into a database. There is no result to decode here; fn states its
    // expectations itself, in the process that has the database open.
    zyn::admtest::in_child([&] {
      ::setenv("ZYNENV", env.c_str(), 1);
      fn();
    }, 60000);
  }

  void init(const std::string &env) {
    // The null name makes zynInitDB take the file that run() has put into ZYNENV. A failed ASSERT
    // leaves init() but not the test that called it, so the following steps still run and may
    // report further failures.
    ASSERT_EQ(0, run(env, [] { return zynInitDB(nullptr, "LOCAL01"); }));
  }

  // Dumps the database of env into path: the result and the messages.
  int dump(const std::string &env, const std::string &path, std::vector<std::string> *out = nullptr) {
    // The null first argument leaves the choice of database to ZYNENV, so the same call serves
    // both installations.
    return run(env, [path] { return zynDumpDB(nullptr, path.c_str()); }, out);
  }
  int load(const std::string &env, const std::string &path, std::vector<std::string> *out = nullptr,
           int options = 0) {
    // options is 0 unless a test wants more, for instance ZYNWDB_OPCMDS to load the operator
    // commands as well.
    return run(env, [path, options] { return zynWriteDBEx(nullptr, path.c_str(), options); }, out);
  }

  // The dump lines of a file (no comments, no empty lines).
  std::vector<std::string> dump_lines(const std::string &path) const {
    // Works on physical lines: a row whose value contains a line end appears as two entries. The
    // test for an empty line comes before l[0], and trailing blanks stay, since the golden lines
    // contain them.
    std::vector<std::string> out;
    for (const std::string &l : lines_of(zyn::admtest::read_file(path)))
      if (!l.empty() && l[0] != '*') out.push_back(l);
    return out;
  }

  // Directory and environment file of the second installation. The directory has no database in it
  // until a test calls init(env2_).
  std::string db2_, env2_;
};

// Compares whole lines, so a missing trailing blank or a different spacing between two columns
// counts as missing.
inline bool has(const std::vector<std::string> &lines, const std::string &line) {
  for (const std::string &l : lines)
    if (l == line) return true;
  return false;
}

// One known row in every dumped table (the station PARTNER and its tables,
// a send entry with its job, an incoming file with its delivery, rules,
// history, texts, errors).  Runs in the child that holds the database.
inline void fill() {
  // PADPARMS contains double quotes; the golden line shows them doubled inside the quoted value,
  // as in "pad ""x""".
  ASSERT_EQ(0, zyn::sql::exec("INSERT INTO AC (SID, PORT, DATABITS, STOPBITS, PARITY, BAUDRATE, XONXOFF, DIALNUMBER, "
                            "DIALMETHOD, NETUID, NETPSW, PADPARMS, X25ADDRESS) "
                            "VALUES('PARTNER', 'COM2', 8, 1, 'N', 9600, 1, '0815', 'T', 'nu', 'np', 'pad \"x\"', "
                            "'4711')"));
  // Both times are stored as numbers here. The dump must write 1704164645 as 2024/01/02 03:04:05
  // and the 0 of DTLASTERR as an empty text.
  ASSERT_EQ(0, zyn::sql::exec("INSERT INTO AV (SID, DTLASTCONN, DTLASTERR, CNTERRCONN, CNTIN, CNTOUT, CNTCONN, ZYNID) "
                            "VALUES('PARTNER', 1704164645, 0, 1, 2, 3, 4, 77)"));
  // The rows refer to each other by command number: 10 is the send entry that BB, EC, ET, SK, SL,
  // VD and FK name, 13 its SK row, 14 the incoming file. The 5 is the length of "hello" and has to
  // change with the text.
  BBelem bb{11, 10, "usr1", "PARTNER", 5, "hello", nullptr};
  ASSERT_EQ(0, insBBelem(&bb));
  BTelem bt{"usr1", "User One", "U", "N", "E", "secret", "PARTNER", nullptr};
  ASSERT_EQ(0, insBTelem(&bt));
  ECelem ec{12, 10, "e", nullptr};
  ASSERT_EQ(0, insECelem(&ec));
  // The empty braces set each field to zero or an empty text; columns not assigned below, such as
  // CNIE and CNIZ, therefore appear as "0" in the golden line.
  ETelem et{};
  set(et.UID, "usr1"), set(et.CID, "cid"), set(et.SIDDEST, "PARTNER");
  et.CNSE = 10, et.CNSK = 13;
  set(et.VDSN, "VFILE"), set(et.CODE, "A"), set(et.CODETABLE, "tab");
  et.FLAGTSTAMP = 1, et.FLAGCRYP = 1;
  set(et.SIDNEIGHB, "PARTNER"), set(et.STATUSET, "qn"), set(et.DELETEDBY, "U"), set(et.XIDDELETED, "x1");
  ASSERT_EQ(0, insETelem(&et));
  IEelem ie{};
  ie.CN = 14;
  set(ie.SIDNEIGHB, "PARTNER"), set(ie.VDSN, "VIN"), set(ie.DTAVAIL, kD), set(ie.DTRECEIVED, "2024/01/02 03:04:06");
  set(ie.UIDSENDER, "rusr"), set(ie.CIDSENDER, "rcid"), set(ie.SIDSENDER, "PARTNER"), set(ie.INFOTYPE, "D");
  // 5000000000 does not fit into 32 bits, so the golden line fails if the count is narrowed on its
  // way to the dump.
  ie.CNTRECORD = 3, ie.CNTBYTE = 5000000000LL, ie.CNTIZANDSE = 1, ie.CNTSENDATT = 2;
  ASSERT_EQ(0, insIEelem(&ie));
  IZelem iz{15, 14, "usr1", "cid", 16, "/tmp/in.dat", "/tmp/t.dat", "job1", nullptr};
  ASSERT_EQ(0, insIZelem(&iz));
  // One command row for each of the SE, RE and JS rows written further down, with the same numbers
  // 10, 16 and 17. Only number 10 has a line in kGolden; the other two are covered by the round
  // trip.
  for (auto [cn, type, status] : {std::tuple{10, "SE", "qn"}, std::tuple{16, "RE", "pn"},
                                  std::tuple{17, "JS", "pn"}}) {
    // ZYNID and HELDBY are left at zero here, yet the golden line has ZYNID="-1" and HELDBY=" ",
    // so these two do not come out as they were set.
    KTelem kt{};
    kt.CN = cn;
    set(kt.CMDTYPE, type);
    kt.PRIORITY = 50;
    set(kt.DTCREATED, kD), set(kt.DTSCHEDULE, kD), set(kt.STATUS, status), set(kt.DTLASTUSED, kD);
    ASSERT_EQ(0, insKTelem(&kt));
  }
  // 100 is higher than the command numbers used in this function, which end at 23. After a load
  // the next number drawn must be 101.
  LCelem lc{100};
  ASSERT_EQ(0, updLCelem(&lc));
  LMelem lm{18, "I", "log text", nullptr};
  ASSERT_EQ(0, insLMelem(&lm));
  // The last three numbers appear partly as words in the golden line, which has
  // SYNCLEVEL="CONFIRM" and TYPE="BASIC" beside SECURITY="1".
  LUelem lu{"PARTNER", "NET", "LU1", "TP", "uid", "lupw", "prof", "M", 1, 0, 1, nullptr};
  ASSERT_EQ(0, insLUelem(&lu));
  // The parameter's name becomes the column name in the dump: MYPARM="value". The numbers 1 and 29
  // do not appear in the line.
  LXelem lx{"PARTNER", "MYPARM", 1, 29, "value", nullptr};
  ASSERT_EQ(0, insLXelem(&lx));
  // The 1 after the priority 20 is dumped as the word in FLGSUSPND="TRUE", not as a number.
  NKelem nk{"PARTNER", "O", "T", 20, 1, "N", 5, 2, nullptr};
  ASSERT_EQ(0, insNKelem(&nk));
  // Number 19 has no KT row here. The operator command test adds that row itself, so adding one
  // here would change the counts it expects.
  OKelem ok{19, "zyncns", 1234, "listcmd", nullptr};
  ASSERT_EQ(0, insOKelem(&ok));
  // RETRY is not assigned, which gives the golden line its RETRY="".
  OPelem op{};
  set(op.SID, "PARTNER"), set(op.PSWFROM, "pwfrom"), set(op.PSWTO, "pwto"), set(op.ODETTEID, "O0013PARTNER");
  op.SENDBLOCKS = 7, op.RECVBLOCKS = 8, op.OEXBUF = 2048, op.OCREVAL = 9;
  set(op.CODEIN, "A"), set(op.CODEOUT, "E"), set(op.USERFIELD, "uf"), set(op.EERP_IN, "NORMAL");
  set(op.EERP_OUT, "IMMEDIATE"), set(op.VDSNCHAR, "U");
  op.FLAGCOMP = 1;
  set(op.ROUTING, "N"), set(op.SECURITY, "NO"), set(op.USEPKI, "NO"), set(op.USEULS, "OPTIONAL");
  set(op.OFTPLEV, "2"), set(op.USERSEP, "Y"), set(op.DIRECTION, "B"), set(op.COMPFLAGS, "c"), set(op.CRYPFLAGS, "k");
  ASSERT_EQ(0, insOPelem(&op));
  QEelem qe{20, "PARTNER", 0, "PARTNER", "LOCAL01", "VOUT", "2024/01/02 03:04:05", nullptr};
  ASSERT_EQ(0, insQEelem(&qe));
  // Names the incoming file 14. The two empty texts are times not yet set and are dumped as empty
  // values.
  QSelem qs{21, 14, 0, "PARTNER", "LOCAL01", "VIN", "2024/01/02 03:04:05", "", "", "PARTNER", 1, 2, nullptr};
  ASSERT_EQ(0, insQSelem(&qs));
  // COMMENTJS ends in a quoted q, so its dump value ends in three double quotes: two for the
  // character and one that closes the value.
  JSelem js{17, "V*", "*", "PARTNER", "LOCAL01", 0, "/bin/job.sh", "usr1", "c \"q\"", "", nullptr};
  ASSERT_EQ(0, insJSelem(&js));
  REelem re{};
  re.CN = 16;
  set(re.UIDLOCAL, "usr1"), set(re.VDSN, "V*"), set(re.UIDSENDER, "*"), set(re.SIDSENDER, "PARTNER");
  set(re.DSNLOCAL, "/data/in"), set(re.REPLACE, "Y"), set(re.DISP, "K"), set(re.PRINTDEF, "N");
  re.FLAGTSTAMP = 1;
  set(re.UIDCREATOR, "usr1"), set(re.ACCTRECVR, "acct"), set(re.COMMENTRE, "re comment"), set(re.VFTYP, "T");
  set(re.CODETRANS, "N");
  re.FLAGCRYP = 1;
  ASSERT_EQ(0, insREelem(&re));
  // Uses ZYNID 77, the number the AV row has too. A load leaves both rows out, and the operator
  // command test looks for 77 to prove it.
  RIelem ri{77, "host", "M", 4242, "2024/01/02 03:04:05", 0, "", nullptr};
  ASSERT_EQ(0, insRIelem(&ri));
  ASSERT_EQ(0, zyn::sql::exec("INSERT INTO RT (SIDDEST, SIDNEIGHB, PRIORITY) VALUES('FAR', 'PARTNER', 30)"));
  TRelem tr{"I", "FAR", "LOCAL01", "PARTNER", "V1", nullptr};
  ASSERT_EQ(0, insTRelem(&tr));
  SEelem se{10, "usr1", "cid", "acct", "LOCAL01", "", "lbl", 0, "D", 1, 0, nullptr};
  ASSERT_EQ(0, insSEelem(&se));
  SKelem sk{};
  sk.CN = 13, sk.CNSE = 10;
  set(sk.SIDNEIGHB, "PARTNER"), set(sk.SIDDEST, "PARTNER"), set(sk.VDSN, "VFILE"), set(sk.DTAVAIL, kD);
  set(sk.CODE, "A");
  // Another count beyond 32 bits, this time for the sending side; it must come out as
  // "6000000000".
  sk.CNTRECORD = 1, sk.CNTBYTE = 6000000000LL;
  ASSERT_EQ(0, insSKelem(&sk));
  SLelem sl{10, 22, "2024/01/02 03:04:05", "", "pn", "lbl", nullptr};
  ASSERT_EQ(0, insSLelem(&sl));
  // Points to the SK row 13. ERRORCODE is not assigned and is expected as "0".
  SSelem ss{};
  ss.CN = 23, ss.CNSK = 13;
  set(ss.UID, "usr1"), set(ss.DIRECTION, "S"), set(ss.LABEL, "lbl"), set(ss.VDSN, "VFILE"), set(ss.DSN, "/data/out");
  set(ss.SIDDEST, "PARTNER"), set(ss.SIDORIG, "LOCAL01"), set(ss.DTCREAT, kD), set(ss.DTEND, "2024/01/02 03:04:06");
  ss.BYTES = 100, ss.ZYNSIZE = 1, ss.SENDATT = 1;
  set(ss.FORMAT, "U"), set(ss.STATUS, "en"), set(ss.DELREASON, "done"), set(ss.ACTION, "SNT");
  ASSERT_EQ(0, insSSelem(&ss));
  STelem st{"PARTNER", "partner net", "Partner", "123", "R", nullptr};
  ASSERT_EQ(0, insSTelem(&st));
  TTelem tt{"k1", "text", nullptr};
  ASSERT_EQ(0, insTTelem(&tt));
  // The message contains quotes and is the FK counterpart of the doubling checked for AC and JS.
  FKelem fk{10, 1001, 2, 0, "send \"failed\"", "2024/01/02 03:04:05", nullptr};
  ASSERT_EQ(0, insFKelem(&fk));
  FSelem fs{"PARTNER", 3900111, 111, 1, "connect refused", "2024/01/02 03:04:06", nullptr};
  ASSERT_EQ(0, insFSelem(&fs));
  // DTEND is 86400 seconds after DTBEGIN, exactly one day, so the golden line shows 2024/01/03
  // with the same time of day.
  ASSERT_EQ(0, zyn::sql::exec("INSERT INTO SV (KEYID, FLAGPUBLIC, SID, KEYNAME, DTBEGIN, DTEND) "
                            "VALUES(5, 1, 'PARTNER', 'key.pem', 1704164645, 1704251045)"));
  // PORT is stored as -1 and expected as "65535": the dump treats the value as an unsigned number
  // of 16 bits.
  ASSERT_EQ(0, zyn::sql::exec("INSERT INTO TC (SID, PROTOCOL, N, INADDR, PORT, MAX_IN, MAX_OUT, SECURITY, RCV_N) "
                            "VALUES('PARTNER', 'T', 1, '127.0.0.1', -1, 2, 3, 'NONE', 1)"));
  // Shares number 10 with the send entry. The code, encryption and compression tables stay empty
  // and MAXRECL stays 0, which the golden line lists one by one.
  VDelem vd{};
  vd.CN = 10;
  set(vd.DSNLOCAL, "/data/out"), set(vd.RECFM, "U"), set(vd.FILETYPE, "T"), set(vd.DISP, "K"), set(vd.CODE, "A");
  set(vd.STATUSDSN, "o");
  vd.APPROXSIZE = 1;
  ASSERT_EQ(0, insVDelem(&vd));
  // Each column is named in the statement, so the values must keep the same order as the list; a
  // swapped pair of texts would show up only in the golden line.
  ASSERT_EQ(0, zyn::sql::exec("INSERT INTO XP (SID, ALIAS, RECV_ALIAS, N, XADDRESS, SUBADDRESS, TIMEOUT, ISDNNO, LINK, "
                            "FACILITIES, DBIT, CUG, REQREVERSE, ACCREVERSE, FASTSELECT, USERDATA, VC, SESSIONS, "
                            "L3PACKETSZ, ISDN_FAC, ISDN_USRDT, ISDN_PROT, ISDN_TEI, RCV_N, RCVTIMEOUT) "
                            "VALUES('PARTNER', 'a', 'r', 1, '1234', '01', '30', '555', 'X25', 'f', 0, 'NO', 0, 0, 0, "
                            "'u', 'S', 1, 128, '', '', 'EDSS1', 0, 1, 0)"));
}

// The line of the row fill() writes into every table, as the dump writes it.
inline const char *const kGolden[] = {
    "AC SID=\"PARTNER\" PORT=\"COM2\" DATABITS=\"8\" STOPBITS=\"1\" PARITY=\"N\" BAUDRATE=\"9600\" XONXOFF=\"1\" "
    "DIALNUMBER=\"0815\" DIALMETHOD=\"T\" NETUID=\"nu\" NETPSW=\"np\" PADPARMS=\"pad \"\"x\"\"\" X25ADDRESS=\"4711\"",
    "AV SID=\"PARTNER\" DTLASTCONN=\"2024/01/02 03:04:05\" DTLASTERR=\"\" CNTERRCONN=\"1\" CNTIN=\"2\" CNTOUT=\"3\" "
    "CNTCONN=\"4\" ZYNID=\"77\" ",
    "BB CN=\"11\" CNORIGIN=\"10\" UID=\"usr1\" SID=\"PARTNER\" MSGLENBB=\"5\" MSGTEXTBB=\"hello\"",
    "BT UID=\"usr1\" NAMEUSR=\"User One\" PRIVUSR=\"U\" PROFSESS=\"N\" LANGUAGE=\"E\" PASSWORD=\"secret\"  "
    "USERSID=\"PARTNER\" ",
    "EC CN=\"12\" CNCMD=\"10\" STATUSCN=\"e\"",
    "ET UID=\"usr1\" CID=\"cid\" SIDDEST=\"PARTNER\" CNSE=\"10\" CNIE=\"0\" CNSK=\"13\" CNIZ=\"0\" VDSN=\"VFILE\" "
    "CODE=\"A\" CODETABLE=\"tab\" FLAGTSTAMP=\"1\" FLAGCOMP=\"0\" FLAGCRYP=\"1\" SIDNEIGHB=\"PARTNER\" STATUSET=\"qn\" "
    "DELETEDBY=\"U\" XIDDELETED=\"x1\"",
    "IE CN=\"14\" SIDNEIGHB=\"PARTNER\" CNSK=\"0\" VDSN=\"VIN\" DTAVAIL=\"2024/01/02 03:04:05\" "
    "DTRECEIVED=\"2024/01/02 03:04:06\" UIDSENDER=\"rusr\" CIDSENDER=\"rcid\" SIDSENDER=\"PARTNER\" INFOTYPE=\"D\" "
    "FLAGZREC=\"0\" CNTRECORD=\"3\" CNTBYTE=\"5000000000\" CNTIZANDSE=\"1\" CNTACKN=\"0\" CNTSENDATT=\"2\"",
    "IZ CN=\"15\" CNIE=\"14\" UID=\"usr1\" CID=\"cid\" CNRE=\"16\" DSNLOCAL=\"/tmp/in.dat\" DSNTEMP =\"/tmp/t.dat\" "
    "BATCHJOBID=\"job1\"",
    "KT CN=\"10\" CMDTYPE=\"SE\" PRIORITY=\"50\" DTCREATED=\"2024/01/02 03:04:05\" DTDONE=\"\" "
    "DTSCHEDULE=\"2024/01/02 03:04:05\" FLAGSERIAL=\"0\" STATUS=\"qn\" HELDBY=\" \" XIDHELD=\"\" DTHOLD=\"\" "
    "FREEDBY=\" \" XIDFREED=\"\" DTFREE=\"\" DELETEDBY=\" \" XIDDELETED=\"\" ERRORCODE=\"0\" ZYNID=\"-1\" "
    "DTLASTUSED=\"2024/01/02 03:04:05\"",
    "LC CN=\"100\"",
    "LM CN=\"18\" MSGCLASS=\"I\" MSGTEXTLM=\"log text\"",
    "LU SID=\"PARTNER\" LUNAME=\"LU1\" TPNAME=\"TP\" USERID=\"uid\" PASSWORD=\"lupw\" PROFILE=\"prof\" MODE=\"M\" "
    "SECURITY=\"1\" SYNCLEVEL=\"CONFIRM\" TYPE=\"BASIC\" NETID=\"NET\"",
    "LX SID=\"PARTNER\" MYPARM=\"value\"",
    "NK SID=\"PARTNER\" FTP=\"O\" PROTOCOL=\"T\" PRIORITY=\"20\" FLGSUSPND=\"TRUE\" AUTODIAL=\"N\" DELAY=\"5\" "
    "PSESSIONS=\"2\"",
    "OK CN=\"19\" CID=\"zyncns\" CPID=\"1234\" TEXTOK=\"listcmd\"",
    "OP SID=\"PARTNER\" ODETTEID=\"O0013PARTNER\" PSWFROM=\"pwfrom\" PSWTO=\"pwto\"  SENDBLOCKS=\"7\"  "
    "RECVBLOCKS=\"8\"  OCREVAL=\"9\"  OEXBUF=\"2048\"  CODEIN=\"A\"  CODEOUT=\"E\"  USERFIELD=\"uf\"  RETRY=\"\"  "
    "EERP_IN=\"NORMAL\"  EERP_OUT=\"IMMEDIATE\"  VDSNCHAR=\"U\"  FLAGCOMP=\"1\"  FLAGCRYP=\"0\"  ROUTING=\"N\"  "
    "SECURITY=\"NO\"  USEPKI=\"NO\"  USEULS=\"OPTIONAL\"  OFTPLEV=\"2\"  USERSEP=\"Y\"  DIRECTION=\"B\"  "
    "COMPFLAGS=\"c\"  CRYPFLAGS=\"k\"  ",
    "PT NAME=\"LID\" TYPE=\"1\" LEN=\"17\" VAL=\"LOCAL01\"",
    "QE CN=\"20\" SIDNEIGHB=\"PARTNER\" CNQS=\"0\" SIDORIG=\"PARTNER\" SIDDEST=\"LOCAL01\" VDSN=\"VOUT\" "
    "DTAVAIL=\"2024/01/02 03:04:05\"",
    "QS CN=\"21\" CNIE=\"14\" CNQE=\"0\" SIDORIG=\"PARTNER\" SIDDEST=\"LOCAL01\" VDSN=\"VIN\" "
    "DTAVAIL=\"2024/01/02 03:04:05\" DTBEGSEND=\"\" DTENDSEND=\"\" SIDNEIGHB=\"PARTNER\" CNTSENDATT=\"1\" "
    "CNTRETRY=\"2\"",
    "JS CN=\"17\" VDSN=\"V*\" UIDSENDER=\"*\" SIDSENDER=\"PARTNER\" SIDRCV=\"LOCAL01\" CNTSENDATT=\"0\" "
    "BATCHJOB=\"/bin/job.sh\" UIDCREATOR=\"usr1\" COMMENTJS=\"c \"\"q\"\"\" DTLASTUSED=\"\" ",
    "RE CN=\"16\" UIDLOCAL=\"usr1\" VDSN=\"V*\" UIDSENDER=\"*\" SIDSENDER=\"PARTNER\" DSNLOCAL=\"/data/in\" "
    "REPLACE=\"Y\" DISP=\"K\" FLAGTSTAMP=\"1\" PRINTDEF=\"N\" BATCHJOB=\"\" UIDCREATOR=\"usr1\" ACCTRECVR=\"acct\" "
    "COMMENTRE=\"re comment\" DTLASTUSED=\"\" VFTYP=\"T\" CODETRANS=\"N\" CODETABLE=\"\" FLAGCOMP=\"0\" "
    "FLAGCRYP=\"1\"",
    "RI ZYNID=\"77\" MNAME=\"host\" PTYPE=\"M\" PID=\"4242\" DTLASTUSED=\"2024/01/02 03:04:05\" FLGFLUSH=\"0\" "
    "STOPMODE=\"\"",
    "RT SIDDEST=\"FAR\" SIDNEIGHB=\"PARTNER\" PRIORITY=\"30\"",
    "TR DIRECTION=\"I\" SIDORG=\"FAR\" SIDDEST=\"LOCAL01\"  SIDNEIGHB=\"PARTNER\" VDSN=\"V1\"",
    "SE CN=\"10\" UIDSENDER=\"usr1\" ACCTSENDER=\"acct\" CIDSENDER=\"cid\" SIDSENDER=\"LOCAL01\" DTSCHEDUSR=\"\" "
    "SEUSRLABEL=\"lbl\" CNIE=\"0\" INFOTYPE=\"D\" CNTSK=\"1\" CNTACKN=\"0\"",
    "SK CN=\"13\" CNSE=\"10\" DTBEGSEND=\"\" DTENDSEND=\"\" SIDNEIGHB=\"PARTNER\" FLAGZREC=\"0\" SIDDEST=\"PARTNER\" "
    "VDSN=\"VFILE\" DSNTEMP=\"\" DTAVAIL=\"2024/01/02 03:04:05\" FLAGCOMPR=\"0\" FLAGENCR=\"0\" CODE=\"A\" "
    "CNTRECORD=\"1\"  CNTBYTE=\"6000000000\" CNTSENDATT=\"0\" CNTRETRY=\"0\" CNQE=\"0\"",
    "SL CNFIRST=\"10\" CNAFTERWRD=\"22\" DTCREATED=\"2024/01/02 03:04:05\" DTDONE=\"\" STATUS=\"pn\" USRLABEL=\"lbl\"",
    "SS CN=\"23\" CNSK=\"13\" UID=\"usr1\" DIRECTION=\"S\" LABEL=\"lbl\" VDSN=\"VFILE\" DSN=\"/data/out\" "
    "SIDDEST=\"PARTNER\" SIDORIG=\"LOCAL01\" DTCREAT=\"2024/01/02 03:04:05\" DTEND=\"2024/01/02 03:04:06\" "
    "BYTES=\"100\" ZYNSIZE=\"1\" SENDATT=\"1\" FORMAT=\"U\" STATUS=\"en\" DELREASON=\"done\" ACTION=\"SNT\" "
    "ERRORCODE=\"0\"",
    "ST SID=\"PARTNER\" NETID=\"partner net\" STATNAME=\"Partner\" PHONE=\"123\" SIDTYP=\"R\" ",
    "TT KEY=\"k1\" TEXT=\"text\"",
    "FK CN=\"10\" ERR=\"1001\" ERRNO=\"2\" ERRTYPE=\"0\" ERRMSG=\"send \"\"failed\"\"\" "
    "DTCREATED=\"2024/01/02 03:04:05\"",
    "FS SID=\"PARTNER\" ERR=\"3900111\" ERRNO=\"111\" ERRTYPE=\"1\" ERRMSG=\"connect refused\" "
    "DTCREATED=\"2024/01/02 03:04:06\"",
    "SV KEYID=\"5\" SID=\"PARTNER\" KEYNAME=\"key.pem\" DTBEGIN=\"2024/01/02 03:04:05\" "
    "DTEND=\"2024/01/03 03:04:05\" FLAGPUBLIC=\"1\"",
    "TC SID=\"PARTNER\" PROTOCOL=\"T\" N=\"1\" INADDR=\"127.0.0.1\"  PORT=\"65535\" MAX_IN=\"2\" MAX_OUT=\"3\" "
    "SECURITY=\"NONE\" RCV_N=\"1\"",
    "VD CN=\"10\" DSNLOCAL=\"/data/out\" RECFM=\"U\" MAXRECL=\"0\" APPROXSIZE=\"1\" FILETYPE=\"T\" DISP=\"K\" "
    "FLAGCOMPR=\"0\" FLAGENCR=\"0\" CODE=\"A\" STATUSDSN=\"o\" CODETRANS=\"\" CODETABLE=\"\" CRYPT=\"\" "
    "CRYPTABLE=\"\" RCOMPRESS=\"\" COMPTABLE=\"\" VFTYP=\"\"",
    "XP SID=\"PARTNER\" ALIAS=\"a\" RECV_ALIAS=\"r\" N=\"1\" XADDRESS=\"1234\" SUBADDRESS=\"01\" TIMEOUT=\"30\" "
    "ISDNNO=\"555\" LINK=\"X25\" FACILITIES=\"f\" DBIT=\"0\" CUG=\"NO\" REQREVERSE=\"0\" ACCREVERSE=\"0\" "
    "FASTSELECT=\"0\" USERDATA=\"u\" VC=\"S\" SESSIONS=\"1\" L3PACKETSZ=\"128\" ISDN_FAC=\"\" ISDN_USRDT=\"\" "
    "ISDN_PROT=\"EDSS1\" ISDN_TEI=\"0\" RCV_N=\"1\" RCVTIMEOUT=\"0\"",
};

}  // namespace zyn::dumptest

#endif
