// Call interface: send entries (the SEND command texts built from requests,
// with every value quoted; hold, release and delete texts; the send list,
// its filter and walks; single reads from live rows and from history; the
// walk with errors and latest changes; the job states).
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "core/base/cmdlang.h"
#include "core/cmd/cal_fixture.h"
#include "core/cmd/calutil.h"
#include "core/cmd/zyncal.h"
#include "core/db/rpdsql.h"
#include "tests/support/table_rows.h"

namespace {

using namespace zyn::caltest;

// The helper reads the trace as it stands at the time of the call, so a test calls it after the
// last send it wants to see and gets all commands run so far, not just the newest.
class CalSend : public CalTest {
 protected:
  // The command texts zyncal ran, in order, as its trace shows them.
  std::vector<std::string> commands() const {
    std::vector<std::string> out;
    std::istringstream in(trace());
    std::string line;
    const std::string head = "zyncal zyncmd ";
    while (std::getline(in, line)) {
      // The end is searched from the right, so the text " returns " inside a quoted value does not
      // cut the command short. For "zyncal zyncmd SEND /HOLD CMDID=5 returns 0" this leaves "SEND
      // /HOLD CMDID=5".
      const size_t a = line.find(head);
      const size_t b = line.rfind(" returns ");
      if (a != std::string::npos && b != std::string::npos && b > a) out.push_back(line.substr(a + head.size(), b - a - head.size()));
    }
    return out;
  }
};

// The parse of a SEND text against the command's definition.
struct Parsed {
  // Starts at -1 so that a result nobody filled in cannot pass for a successful parse, which gives
  // 0.
  int rc = -1;
  std::vector<std::pair<std::string, std::string>> keys;
  // One inner list for each parenthesised group, in the order of the chain. A second entry here
  // means that the text opened a second recipient.
  std::vector<std::vector<std::pair<std::string, std::string>>> groups;
  std::string value(const std::string &k) const {
    for (const auto &p : keys)
      if (p.first == k) return p.second;
    // A marker rather than an empty string, because SIDORIG="" and a missing SIDORIG must be told
    // apart.
    return "<none>";
  }
};
// Filled by record() while rpxcie() runs. parse() resets it first, since record() appends groups
// and would otherwise add them to those of the previous text.
Parsed g_parsed;

// The walk callback has no context argument, so all_of() passes its target list through this
// pointer. It is valid only during the walk, as the list is a local of all_of().
std::vector<std::pair<std::string, std::string>> *g_sink = nullptr;

int collect(const char *k, void *d, long) {
  // A keyword without data is kept as an empty string, so its presence still shows in the list.
  g_sink->emplace_back(k, d != nullptr ? static_cast<const char *>(d) : "");
  return 0;
}

std::vector<std::pair<std::string, std::string>> all_of(LPHT *t) {
  std::vector<std::pair<std::string, std::string>> out;
  g_sink = &out;
  if (t != nullptr) (void)lpht_walk(t, collect);
  return out;
}

// Copies the keywords into strings here, inside the handler, so the result does not depend on the
// parser's tables, which parse() frees before it returns.
int32_t record(CMDITEMS *items, void *) {
  g_parsed.keys = all_of(items->p_keytab);
  for (CMDGROUP *g = items->p_groups; g != nullptr; g = g->p_next) g_parsed.groups.push_back(all_of(g->p_keytab));
  return 0;
}

Parsed parse(const std::string &text) {
  g_parsed = Parsed{};
  LPHT *table = nullptr;
  // Keywords before the parenthesis belong to the head and those inside it to a recipient group,
  // so the split into keys and groups in Parsed follows this definition. EXPECT is used because
  // ASSERT cannot stand in a function that returns a value.
  EXPECT_EQ(rpxcid(&table,
                   "SEND: 0-1 ACCOUNT CODEIN DSN DISP FORMAT VFTYP MAXRECL INITTIME LABEL SERIAL SIDORIG OIDORIG "
                   "USEUSERSID CMDID EFCHECK (CODEOUT CODETABLE DSNNEW SID OIDDEST TSTAMP COMPRESSION  ENCRYPTION UID)",
                   record),
            0);
  // record() has already stored keys and groups when this call returns, so only the return code is
  // added here.
  g_parsed.rc = rpxcie(&table, text.c_str(), nullptr);
  (void)rpxci_free_table(&table);
  return g_parsed;
}

// The call interface takes char pointers, while the tests pass literals. Such an argument may only
// be read, because writing to a literal is undefined.
char *T(const char *s) { return const_cast<char *>(s); }

// A send request with its message buffer.
struct Request {
  char msg[512] = "";
  // Value-initialised, so pointers are null and numbers are 0 until a test sets them. Each test
  // therefore names just the fields it is about.
  ZynCalSendEntryParms p{};
  // The request points into itself. A copy would still point to the buffer of the object it was
  // copied from, which is why copying is deleted below.
  Request() { p.s_msg = msg; }
  Request(const Request &) = delete;
  Request &operator=(const Request &) = delete;
};

// The call interface started for a user with privilege A.
void start_as_administrator() {
  // A failure here leaves only this helper. The calling test is marked as failed but goes on.
  ASSERT_EQ(zyncalInit(), 0);
  set_user("A");
}

// Puts quotes, blanks, a keyword and a closing parenthesis into the values, takes the command text
// from the trace and parses it back. Each value must return unchanged as one value.
TEST_F(CalSend, EveryValueIsQuotedSoThatNoValueAddsKeywordsOrGroups) {
  in_child([this] {
    start_as_administrator();
    Request req;
    ZynCalSendEntryParms &p = req.p;
    p.dsn = T("/data/out/a\"b c.txt");
    p.label = T("X SIDORIG=Y");
    // Without quotes this text would close the recipient group after PARTNER and open another one
    // for OTHER.
    p.sid = T("PARTNER) (SID=OTHER");
    p.dsnnew = T("remote\"name");
    p.s_codetable = T("/tab/Mixed");
    p.inittime = T("2024/01/01 10:00:00");
    p.lMaxRecl = -1;
    (void)zynCreateSendEntryS(&p);  // the SEND command's own answer does not matter here
    const std::vector<std::string> cmds = commands();
    ASSERT_EQ(cmds.size(), 1u);
    const Parsed r = parse(cmds[0]);
    ASSERT_EQ(r.rc, 0) << cmds[0];
    EXPECT_EQ(r.value("DSN"), "/data/out/a\"b c.txt");
    EXPECT_EQ(r.value("LABEL"), "X SIDORIG=Y");
    // The label holds "SIDORIG=Y" after a blank. Had it been written bare, the parser would have
    // found an originator Y here.
    EXPECT_EQ(r.value("SIDORIG"), "<none>");
    EXPECT_EQ(r.value("INITTIME"), "2024/01/01 10:00:00");
    EXPECT_EQ(r.value("MAXRECL"), "<none>");
    // The count is checked before groups[0] is used, and it also shows that the parenthesis in the
    // sid opened no second group.
    ASSERT_EQ(r.groups.size(), 1u);
    std::string sid, dsnnew, table;
    for (const auto &kv : r.groups[0]) {
      if (kv.first == "SID") sid = kv.second;
      if (kv.first == "DSNNEW") dsnnew = kv.second;
      if (kv.first == "CODETABLE") table = kv.second;
    }
    EXPECT_EQ(sid, "PARTNER) (SID=OTHER");
    EXPECT_EQ(dsnnew, "remote\"name");
    EXPECT_EQ(table, "/tab/Mixed");  // a file name keeps its case
  });
}

// Sends the same request twice with two fields changed, so the differences between the two texts
// come from these fields alone.
TEST_F(CalSend, PiecesFollowTheRequest) {
  in_child([this] {
    start_as_administrator();
    Request req;
    ZynCalSendEntryParms &p = req.p;
    p.dsn = T("/f");
    // The sid stays null. An OID alone is enough as a destination, and the command is still built.
    p.oid_dest = T("ODEST");
    // An empty originator is written as SIDORIG="", while the null pointer of the second request
    // leaves the keyword out.
    p.sid_originator = T("");
    p.lMaxRecl = 0;
    p.label = T("lower");
    (void)zynCreateSendEntryS(&p);
    p.lMaxRecl = 4096;
    p.sid_originator = nullptr;
    (void)zynCreateSendEntryS(&p);
    const std::vector<std::string> cmds = commands();
    ASSERT_EQ(cmds.size(), 2u);
    EXPECT_NE(cmds[0].find("SIDORIG=\"\""), std::string::npos);
    EXPECT_NE(cmds[0].find("(  OIDDEST=\"ODEST\""), std::string::npos) << cmds[0];  // the group starts with the blank
    EXPECT_EQ(cmds[0].find("MAXRECL"), std::string::npos);
    EXPECT_NE(cmds[0].find("LABEL=\"LOWER\""), std::string::npos);  // a bare value is read in upper case
    // The blanks on both sides make sure that the number ends after 4096 and that the keyword
    // stands by itself.
    EXPECT_NE(cmds[1].find(" MAXRECL=4096 "), std::string::npos);
    EXPECT_EQ(cmds[1].find("SIDORIG"), std::string::npos);
    const Parsed r = parse(cmds[0]);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.value("SIDORIG"), "");
    ASSERT_EQ(r.groups.size(), 1u);
  });
}

// Goes through the refusals one by one on the same request, mending one field and spoiling
// another. The last check shows that none of them got as far as running a command.
TEST_F(CalSend, MissingFileOrDestinationIsRefusedWithoutACommand) {
  in_child([this] {
    ASSERT_EQ(zyncalInit(), 0);
    char msg[512] = "";
    ZynCalSendEntryParms p{};
    p.sid = T("PARTNER");
    p.s_msg = msg;
    EXPECT_EQ(zynCreateSendEntryS(&p), ZYNCAL_INTERNAL_ERROR);
    EXPECT_STREQ(msg, "zynCreateSendEntry: invalid dsn.");
    p.dsn = T("/f");
    // An empty sid counts as missing, just as a null one does, because no OID is given in its
    // place.
    p.sid = T("");
    EXPECT_EQ(zynCreateSendEntryS(&p), ZYNCAL_INTERNAL_ERROR);
    EXPECT_STREQ(msg, "zynCreateSendEntry: invalid sid.");
    p.s_msg = nullptr;
    EXPECT_EQ(zynCreateSendEntryS(&p), ZYNCAL_INTERNAL_ERROR);
    // With no buffer for the message, the reason is written to the trace instead.
    EXPECT_EQ(trace_count("zyncal s_msg not set !"), 1);
    // The same faulty request gives a different code through this entry point:
    // ZYNCAL_ERROR_CREATESEND in place of ZYNCAL_INTERNAL_ERROR.
    EXPECT_EQ(zynCreateSendEntryCmdS(&p), ZYNCAL_ERROR_CREATESEND);
    EXPECT_EQ(zynCreateSendEntryCmd(T("/f"), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, nullptr, msg),
              ZYNCAL_ERROR_CREATESEND);
    EXPECT_EQ(trace_count("zynCreateSendEntry fails with 99>/f<"), 1);
    // File, destination and buffer are valid again, so the 600 characters of the label are the
    // only reason left for the refusal.
    std::string huge(600, 'x');
    p.sid = T("PARTNER");
    p.s_msg = msg;
    p.label = huge.data();
    EXPECT_EQ(zynCreateSendEntryS(&p), ZYNCAL_PARAMETER_CHECK);
    EXPECT_TRUE(commands().empty());
  });
}

TEST_F(CalSend, HoldReleaseAndDeleteRunTheirCommands) {
  in_child([this] {
    start_as_administrator();
    char reply[512] = "";
    // The second argument chooses the action: 1 holds, 2 releases, 3 deletes. With 4 the call is
    // refused before a command is built.
    EXPECT_EQ(zynSetSendEntry(5, 4, 0, reply), ZYNCAL_INTERNAL_ERROR);
    EXPECT_STREQ(reply, "zynSetSendEntry: invalid SetCmd");
    EXPECT_TRUE(commands().empty());
    (void)zynSetSendEntry(5, 1, 0, reply);
    (void)zynSetSendEntry(6, 2, 0, reply);
    (void)zynSetSendEntry(7, 3, 0, reply);
    // Each call used its own number, so 5, 6 and 7 tie each text to its call. The answers of the
    // commands were ignored, as only the texts matter here.
    const std::vector<std::string> cmds = commands();
    ASSERT_EQ(cmds.size(), 3u);
    EXPECT_EQ(cmds[0], "SEND /HOLD CMDID=5");
    EXPECT_EQ(cmds[1], "SEND /RELEASE CMDID=6");
    EXPECT_EQ(cmds[2], "SEND /DELETE CMDID=7");
    EXPECT_EQ(zynSetSendEntry(5, 1, 0, nullptr), ZYNCAL_INTERNAL_ERROR);
  });
}

// Rows of one send entry: SE, ET, KT (and VD and SK when given).
void add_entry(int32_t cn, const char *uid, const char *label, int32_t cnsk, int32_t cnie, int32_t vd_cn) {
  // A cnsk of 0 leaves out the send job and a vd_cn of 0 the file description. vd_cn may differ
  // from cn: an entry that passes on an incoming file finds its description under the number given
  // as cnie.
  SEelem se = zyn::test::se_row(cn, uid, "LOCAL1", "D", label, cnie);
  ASSERT_EQ(insSEelem(&se), 0);
  ETelem et = zyn::test::et_row(" ", "PARTNER", cn, cnsk, cnie, "qn");
  std::strcpy(et.VDSN, "VFILE");
  std::strcpy(et.CODE, "A");
  std::strcpy(et.SIDNEIGHB, "NEIGHB");
  et.FLAGCOMP = 1;
  ASSERT_EQ(insETelem(&et), 0);
  add_kt(cn, "SE", "qn", 1);
  if (vd_cn != 0) {
    VDelem vd = zyn::test::vd_row(vd_cn, "/data/file", "F", 80, "K", "o");
    std::strcpy(vd.CODE, "E");
    std::strcpy(vd.CODETRANS, "N");
    std::strcpy(vd.CODETABLE, "/tab/x");
    std::strcpy(vd.VFTYP, "T");
    ASSERT_EQ(insVDelem(&vd), 0);
  }
  if (cnsk != 0) {
    add_kt(cnsk, "SK", "in");
    SKelem sk = zyn::test::sk_row(cnsk, cn, "NEIGHB", "PARTNER", "VFILE", "2024/03/01 09:00:00");
    // Two hours after the time given to sk_row, so a mix-up of begin of sending and availability
    // would show in the test.
    std::strcpy(sk.DTBEGSEND, "2024/03/01 11:00:00");
    std::strcpy(sk.CODE, "A");
    // More than 32 bits can hold (at most 4294967295), so a byte count cut short on its way to the
    // caller would be noticed.
    sk.CNTBYTE = 5000000000LL;
    sk.CNTSENDATT = 2;
    sk.CNTRECORD = 9;
    ASSERT_EQ(insSKelem(&sk), 0);
  }
}

// Builds three entries that differ in their rows: 200 has its own file and a send job, 210 gets
// its file through incoming entry 400, and 220 has neither.
TEST_F(CalSend, TheListJoinsTheRowsAndWalksByCommandNumber) {
  in_child([] {
    ASSERT_EQ(zyncalInit(), 0);
    ZynCalSendEntry e{};
    EXPECT_EQ(zynGetNextSend(0, &e), ZYNCAL_END_FETCH);  // no SE rows
    add_entry(200, "alice", "L1", 300, 0, 200);
    add_entry(210, "bob", "L2", 0, 400, 400);  // its file description is the incoming file's
    add_entry(220, "alice", "L3", 0, 0, 0);

    // Starting at 0 builds the list anew, which is why the rows added after the first, empty walk
    // are found.
    ASSERT_EQ(zynGetNextSend(0, &e), 0);
    EXPECT_EQ(e.cn_se, 200);
    EXPECT_STREQ(e.s_uid, "alice");
    EXPECT_STREQ(e.label, "L1");
    EXPECT_STREQ(e.sid_dest, "PARTNER");
    EXPECT_STREQ(e.sid_neighb, "NEIGHB");
    EXPECT_EQ(e.cn_sk, 300);
    EXPECT_STREQ(e.status_se, "qn");
    EXPECT_STREQ(e.status_sk, "in");
    EXPECT_STREQ(e.dsn_local, "/data/file");
    EXPECT_EQ(e.maxrecl, 80);
    EXPECT_EQ(e.cnt_byte, 5000000000LL);
    EXPECT_EQ(e.cnt_sendatt, 2);
    EXPECT_STREQ(e.dt_begsend, "2024/03/01 11:00:00");
    EXPECT_STREQ(e.dt_avail, "2024/03/01 09:00:00");
    EXPECT_EQ(e.flg_comp, 1);

    // The walk returns the entry with the next higher number than the one given, so 200 leads to
    // 210.
    ASSERT_EQ(zynGetNextSend(200, &e), 0);
    EXPECT_EQ(e.cn_se, 210);
    EXPECT_STREQ(e.recfm, "F");  // all eight fields through the incoming file
    EXPECT_EQ(e.maxrecl, 80);
    EXPECT_STREQ(e.vftyp, "T");
    EXPECT_STREQ(e.disp, "K");
    EXPECT_STREQ(e.dsn_local, "/data/file");
    EXPECT_STREQ(e.code, "E");
    EXPECT_STREQ(e.codetrans, "N");
    EXPECT_STREQ(e.codetable, "/tab/x");
    int32_t next = 0;
    ASSERT_EQ(zynGetNextSendCmd(210, &next), 0);
    EXPECT_EQ(next, 220);
    EXPECT_EQ(zynGetNextSendCmd(220, &next), ZYNCAL_END_FETCH);

    EXPECT_EQ(SetUIDSEList("alice"), 0);
    EXPECT_EQ(SetUIDSEList("abcdefghijklmnopqrstu"), ZYNCAL_PARAMETER_CHECK);  // 21: the filter stays
    // The rebuild applies the filter: 210 belongs to bob and drops out, so 200 is followed by 220.
    ASSERT_EQ(zynGetNextSendCmd(0, &next), 0);
    EXPECT_EQ(next, 200);
    ASSERT_EQ(zynGetNextSendCmd(200, &next), 0);
    EXPECT_EQ(next, 220);
    EXPECT_EQ(SetUIDSEList(nullptr), 0);
    // The filter is gone, but the list in memory was still built for alice, so 210 stays missing
    // until a walk starts at 0.
    ASSERT_EQ(zynGetNextSendCmd(200, &next), 0);
    EXPECT_EQ(next, 220);  // the filter counts from the next rebuild on
    ASSERT_EQ(zynGetNextSendCmd(0, &next), 0);
    ASSERT_EQ(zynGetNextSendCmd(200, &next), 0);
    EXPECT_EQ(next, 210);
  });
}

TEST_F(CalSend, ASingleReadClearsTheRecordAndFallsBackToHistory) {
  in_child([] {
    ASSERT_EQ(zyncalInit(), 0);
    add_entry(200, "alice", "L1", 300, 0, 200);
    ZynCalSendEntry e;
    // Fills the record with non-zero bytes, so a field that the call neither sets nor clears fails
    // the checks for empty text and 0 below.
    std::memset(&e, 'z', sizeof e);
    ASSERT_EQ(zynGetSendEntry(200, &e), 0);
    EXPECT_EQ(e.cn_se, 200);
    EXPECT_STREQ(e.s_uid, "alice");
    EXPECT_STREQ(e.status_sk, "in");
    EXPECT_EQ(e.cnt_record, 9);
    EXPECT_STREQ(e.s_jobid, "");  // cleared, not left as the caller had it
    EXPECT_EQ(e.i_type, 0);

    // Entry 250 gets a history row only and no SE row, so the read must take the second path.
    SSelem ss{};
    ss.CN = 250;
    ss.CNSK = 251;
    std::strcpy(ss.DIRECTION, "S");
    std::strcpy(ss.LABEL, "HIST");
    std::strcpy(ss.VDSN, "V");
    std::strcpy(ss.DSN, "/old");
    std::strcpy(ss.SIDDEST, "PARTNER");
    std::strcpy(ss.SIDORIG, "LOCAL1");
    std::strcpy(ss.DTCREAT, "2024/02/01 10:00:00");
    std::strcpy(ss.STATUS, "en");
    std::strcpy(ss.ACTION, "SNT");
    ss.BYTES = 77;
    ss.ERRORCODE = 0x12345;
    ASSERT_EQ(insSSelem(&ss), 0);
    // Filled again because the path through history must clear the record as well.
    std::memset(&e, 'z', sizeof e);
    ASSERT_EQ(zynGetSendEntry(250, &e), 0);
    // Only the low 16 bits of the error code reach the caller: 0x12345 (74565) becomes 0x2345
    // (9029).
    EXPECT_EQ(e.i_error, 0x2345);
    EXPECT_STREQ(e.label, "HIST");
    EXPECT_STREQ(e.sid_sender, "LOCAL1");
    EXPECT_EQ(e.cnt_byte, 77);
    EXPECT_STREQ(e.status_sk, "");  // the history row has no send job state
    EXPECT_EQ(e.cn_ie, 0);
    // Found neither among the live rows nor in history.
    EXPECT_EQ(zynGetSendEntry(999, &e), ZYNCAL_END_FETCH);
  });
}

// Entry 200 has an error of its own in FK and one in FS for its neighbour station NEIGHB. The FS
// row is 3600 seconds younger, so it wins until it is deleted.
TEST_F(CalSend, TheErrorWalkAddsTheLatestErrorAndChanges) {
  in_child([] {
    ASSERT_EQ(zyncalInit(), 0);
    add_entry(200, "alice", "L1", 0, 0, 0);
    add_entry(210, "bob", "L2", 0, 0, 0);
    ASSERT_EQ(rpdsql("INSERT INTO FK (CN, ERR, ERRNO, ERRTYPE, ERRMSG, DTCREATED) VALUES(200, 5, 6, 7, 'cmd error', "
                     "1709287200)",
                     nullptr),
              0);
    ASSERT_EQ(rpdsql("INSERT INTO FS (SID, ERR, ERRNO, ERRTYPE, ERRMSG, DTCREATED) VALUES('NEIGHB', 8, 9, 10, "
                     "'station error', 1709290800)",
                     nullptr),
              0);
    ZynCalSendEntry e{};
    CalErrorInfo err{};
    LastChangeInfo ch{};
    ASSERT_EQ(zynGetNextSendErrCh(0, &e, &err, &ch), 0);
    EXPECT_EQ(e.cn_se, 200);
    EXPECT_EQ(err.i_error, 8);  // the station's error is newer
    EXPECT_STREQ(err.s_error_msg, "station error");
    EXPECT_STREQ(ch.dt_seLastChange, "2024/03/01 10:00:00");
    // The entry was added without a send job, so there is no change to report for one.
    EXPECT_STREQ(ch.dt_skLastChange, "");
    ASSERT_EQ(rpdsql("DELETE FROM FS WHERE SID = 'NEIGHB'", nullptr), 0);
    ASSERT_EQ(zynGetNextSendErrCh(0, &e, &err, &ch), 0);
    EXPECT_EQ(err.i_error, 5);
    EXPECT_EQ(err.i_errorno, 6);
    EXPECT_STREQ(err.s_error_msg, "cmd error");
    ASSERT_EQ(zynGetNextSendErrCh(200, &e, &err, &ch), 0);
    EXPECT_EQ(e.cn_se, 210);
    // Entry 210 has no error row. The 0 also shows that error 5 of the previous call was not left
    // in the caller's record.
    EXPECT_EQ(err.i_error, 0);
    EXPECT_EQ(zynGetNextSendErrCh(210, &e, &err, &ch), ZYNCAL_END_FETCH);
  });
}

// Of each state only the first letter is kept. The recipient and the send entry both stand at "qn"
// and give 'q', and the send job stands at "in" and gives 'i'.
TEST_F(CalSend, JobStatesComeFromTheRecipientAndTheCommands) {
  in_child([] {
    ASSERT_EQ(zyncalInit(), 0);
    add_entry(200, "alice", "L1", 300, 0, 0);
    char st[3] = {0, 0, 0};
    ASSERT_EQ(calsnd_job_states(0, 200, 300, st), 0);
    EXPECT_EQ(st[0], 'q');
    EXPECT_EQ(st[1], 'q');
    EXPECT_EQ(st[2], 'i');
    EXPECT_NE(calsnd_job_states(0, 200, 999, st), 0);
  });
}

}  // namespace

namespace {

using namespace zyn::caltest;

// What SEND needs besides the tables: its parameters, the local station and
// a partner.
void send_setup() {
  add_send_parms();
  add_station("LOCAL1", "OLOCAL1", "R");
  add_station("PART1", "OPART1", "P");
  // Y is a known station on purpose. If "SID=Y" or "SIDORIG=Y" broke out of a value, it would name
  // an existing station and not be turned down merely as unknown.
  add_station("Y", "OY", "P");
}

class CalSendLive : public CalTest {};

TEST_F(CalSendLive, ASendEntryIsCreatedListedHeldReleasedAndDeleted) {
  // The file really exists, quote and blank included, because SEND refuses a name it cannot find.
  const std::string file = tmp_.file("a\"b c.dat");
  write_file(file, std::string(3000, 'x'));
  in_child([&] {
    start_as_administrator();
    send_setup();
    char msg[512] = "";
    // On success the return value is the number of the new command, which the following reads use
    // as their key.
    const int32_t cn = zynCreateSendEntryCmd2(const_cast<char *>(file.c_str()), nullptr, nullptr, nullptr, nullptr,
                                              nullptr, T("X SIDORIG=Y"), nullptr, 0, nullptr, T("PART1"),
                                              T("AB.DAT"), nullptr, msg);
    ASSERT_GT(cn, 0) << msg;
    EXPECT_EQ(count_rows("SE"), 1);
    EXPECT_EQ(count_rows("KT", "CMDTYPE = 'SE'"), 1);
    SEelem se{};
    ASSERT_EQ(getSEelemByCn(cn, &se), 0);
    EXPECT_STREQ(se.SEUSRLABEL, "X SIDORIG=Y");
    EXPECT_STREQ(se.SIDSENDER, "LOCAL1");  // no originator came out of the label
    VDelem vd{};
    ASSERT_EQ(getVDelemByCn(cn, &vd), 0);
    EXPECT_STREQ(vd.DSNLOCAL, file.c_str());
    ETelem et{};
    ASSERT_EQ(getETelemByCnse(cn, &et), 0);
    EXPECT_STREQ(et.SIDDEST, "PART1");
    // The list of recipients ends after PART1, so the entry has a single destination.
    EXPECT_EQ(et.next, nullptr);
    EXPECT_EQ(count_col("ET", "SIDDEST"), 1);

    ZynCalSendEntry e{};
    ASSERT_EQ(zynGetNextSend(0, &e), 0);
    EXPECT_EQ(e.cn_se, cn);
    EXPECT_STREQ(e.label, "X SIDORIG=Y");
    EXPECT_STREQ(e.dsn_local, file.c_str());
    EXPECT_EQ(zynGetNextSend(cn, &e), ZYNCAL_END_FETCH);

    char reply[512] = "";
    ASSERT_EQ(zynSetSendEntry(cn, 1, 0, reply), 0) << reply;
    ASSERT_EQ(zynGetSendEntry(cn, &e), 0);
    EXPECT_EQ(e.status_se[0], 'h');
    ASSERT_EQ(zynSetSendEntry(cn, 2, 0, reply), 0) << reply;
    ASSERT_EQ(zynGetSendEntry(cn, &e), 0);
    EXPECT_EQ(e.status_se[0], 'q');
    ASSERT_EQ(zynSetSendEntry(cn, 3, 0, reply), 0) << reply;
    // Deleting does not remove the entry at once, so the test looks at the command's state and at
    // the EC row, not for missing rows.
    ZYNCMD state{};
    ASSERT_EQ(zynlistcmd(cn, &state), 0);
    EXPECT_EQ(state.status, 'p');  // the end is requested; the monitor deletes it
    EXPECT_EQ(count_rows("EC", "CNCMD = " + std::to_string(cn)), 1);
  });
}

TEST_F(CalSendLive, ValuesThatLookLikeKeywordsOrGroupsAreRefusedCleanlyOrTakenWhole) {
  in_child([this] {
    start_as_administrator();
    send_setup();
    char msg[512] = "";
    // A destination that tries to open a second recipient group.
    const std::string f = tmp_.file("plain.dat");
    write_file(f, "data\n");
    // PART1 and Y both exist, so an unquoted value would have created an entry with two
    // recipients. Quoted, it is one station name that nobody has, and the send fails.
    const int32_t cn = zynCreateSendEntryCmd(const_cast<char *>(f.c_str()), nullptr, nullptr, nullptr, nullptr,
                                             nullptr, nullptr, nullptr, T("PART1) (SID=Y"), nullptr, nullptr, msg);
    EXPECT_EQ(cn, ZYNCAL_ERROR_CREATESEND);
    // The refusal must leave nothing behind, neither the entry nor a recipient.
    EXPECT_EQ(count_rows("SE"), 0);
    EXPECT_EQ(count_col("ET", "SIDDEST"), 0);
    // A file name that does not exist is the command's refusal, not a crash.
    EXPECT_EQ(zynCreateSendEntryCmd(T("/no/such \"file"), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, T("PART1"), nullptr, nullptr, msg),
              ZYNCAL_ERROR_CREATESEND);
    EXPECT_EQ(count_rows("SE"), 0);
  });
}

}  // namespace
