// The OFTP engine driven through whole dialogues over an in-memory line: a
// scripted initiator and a scripted responder, each to its final state,
// the edges the table decides (refusals, stop requests, the connection
// check, change of direction), what the table does not foresee (ESID 02),
// and actions that this build does not have.  The actions here are the
// test's own small scripted ones, installed through the engine's action
// table; commands travel through the real exchange and line layer.
#include "comm/oftp/rpo.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "comm/oftp/rpoauto.h"
#include "comm/oftp/rpobuf.h"
#include "comm/oftp/rpoevent.h"
#include "tests/support/case_name.h"
#include "tests/support/mem_line.h"

namespace {

using zyn::test::MemLine;

// Commands of the partner, byte for byte.
std::string ssid(char role, char special = 'N') {
  // The string must come to 61 bytes, with the role at index 40 (2 + 25 + 8 + 5 bytes before it)
  // and the special-logic flag at index 43. Both scripted connects check that length and read
  // these positions, so a field of another width breaks them.
  std::string s = "X2";
  s += "PARTNER-ODETTE-ID        ";  // SSIDCODE, 25
  s += "SECRET  ";                   // SSIDPSWD, 8
  s += "04096";                      // SSIDSDEB
  s += role;                         // SSIDSR
  s += "NN";                         // SSIDCMPR, SSIDREST
  s += special;                      // SSIDSPEC
  s += "008";                        // SSIDCRED
  s += "     ";                      // SSIDRSV1
  s += "        ";                   // SSIDUSER
  s += "\r";
  return s;
}
std::string sfid(const std::string &vds) {
  std::string s = "H";
  // Padding first and cutting afterwards gives exactly 26 bytes whatever the name's length:
  // PAYROLL becomes 7 letters and 19 blanks.
  s += (vds + std::string(26, ' ')).substr(0, 26);
  s += std::string(9, ' ');
  s += "261219";  // SFIDDATE
  s += "134500";  // SFIDTIME
  s += std::string(8, ' ');
  s += ("LOCAL-ODETTE-ID" + std::string(25, ' ')).substr(0, 25);
  s += ("PARTNER-ODETTE-ID" + std::string(25, ' ')).substr(0, 25);
  s += "U00000";           // SFIDFMT, SFIDLRECL
  s += "0000001";          // SFIDFSIZ
  s += "000000000";        // SFIDREST
  // The fields add up to 1 + 26 + 9 + 6 + 6 + 8 + 25 + 25 + 6 + 7 + 9 = 128 bytes, the only length
  // t_startfile_ind accepts.
  return s;
}
std::string eerp(const std::string &vds) {
  std::string s = "E";
  s += (vds + std::string(26, ' ')).substr(0, 26);
  s += std::string(9, ' ');
  s += "261219134500";
  s += std::string(8, ' ');
  s += ("LOCAL-ODETTE-ID" + std::string(25, ' ')).substr(0, 25);
  s += ("PARTNER-ODETTE-ID" + std::string(25, ' ')).substr(0, 25);
  // Here the sum is 1 + 26 + 9 + 12 + 8 + 25 + 25 = 106 bytes, which t_endtoend_ind checks.
  return s;
}

// The scripted actions record what they were asked to do.
struct Script {
  std::vector<std::string> calls;
  std::string data;       // bytes of the DATA buffers indicated
  int connect_rc = 0;     // what the connect answers
  int senddata_rc = 0;    // what a data send answers
  int abort_reason = -1;  // reason given to the abort indication
};
// The actions are plain functions with no context argument, so they reach the running test's
// record through this pointer. The fixture sets it before each test body and clears it afterwards.
Script *g_script = nullptr;

int send(const std::string &cmd, const char *text) {
  // The fourth argument is 1 for commands and 0 for data in t_senddata, in line with the answer
  // flag that the first dialogue reads back for a DATA buffer.
  return ConvertAndSend(rpo_session()->line_target, cmd.data(), static_cast<int32_t>(cmd.size()), 1, text);
}
int receive(std::string *cmd, const char *text) {
  char buf[4096];
  // The length goes in as the capacity of the buffer and comes back as the number of bytes
  // received.
  int32_t len = sizeof buf;
  const int rc = ReceiveAndConvert(rpo_session()->line_target, buf, &len, text);
  // On failure the caller's string keeps its old content, so the return code has to be tested
  // before the string is looked at.
  if (rc == 0) *cmd = std::string(buf, static_cast<size_t>(len));
  return rc;
}
void note(const char *what) { g_script->calls.push_back(what); }

int t_connect(SessionConnectParms *c) {
  note("connect");
  // A scripted failure leaves before any line traffic and before the session is marked connected.
  if (g_script->connect_rc != 0) return g_script->connect_rc;
  // The target has to be in place before the first receive, because both helpers address the line
  // through it.
  std::snprintf(rpo_session()->line_target, RPO_SID_SIZE, "%s", c->sid_neighb);
  std::snprintf(rpo_session()->partner_sid, RPO_SID_SIZE, "%s", c->sid_neighb);
  std::string answer;
  // Seventeen characters are compared, which leaves the trailing blank and carriage return of the
  // greeting out of the check.
  if (receive(&answer, "CONNECT") != 0 || answer.compare(0, 17, "IODETTE FTP READY") != 0) return 99;
  if (send(ssid(c->c_mode), "CONNECT") != 0) return 99;
  if (receive(&answer, "CONNECT: SSID") != 0 || answer.size() != 61) return 99;
  // This is set only after both SSIDs have crossed, because they travel plain while later commands
  // are framed when the flag is 'Y'. Setting it earlier would frame our own SSID.
  rpo_session()->special_logic = answer[43] == 'Y' ? 'Y' : 'N';
  rpo_session()->buffer_size = 4096;
  rpoSetConnected(1);
  return 0;
}
int t_startfile(SessionStartFileParms *sf) {
  note("startfile");
  std::string answer;
  if (int rc = send(sfid(sf->vds), "StartFile"); rc != 0) return rc;
  if (receive(&answer, "StartFile") != 0) return 12;
  // A refusal is not a failure of the action: it returns 0 and hands the reason over in j_cause,
  // so "306N" gives 6. The engine then decides from the reason whether the session goes on.
  if (answer[0] == '3') sf->j_cause = static_cast<int16_t>(std::stoi(answer.substr(1, 2)));
  return answer[0] == '2' || answer[0] == '3' ? 0 : 99;
}
int t_senddata(SessionDataParms *d, int16_t z) {
  note(z ? "zrec" : "senddata");
  if (g_script->senddata_rc != 0) return g_script->senddata_rc;
  std::string buf(1, z ? 'Z' : 'D');
  // The second byte is the subrecord header: the high bit ends the record and the low six bits
  // carry the length, so cnt may not exceed 63. Five bytes of HELLO give 0x85.
  buf += static_cast<char>(0x80 | d->cnt);
  buf.append(d->p_data, static_cast<size_t>(d->cnt));
  return ConvertAndSend(rpo_session()->line_target, buf.data(), static_cast<int32_t>(buf.size()), 0, "DATA");
}
int t_flush() { return 0; }
int t_closefile(SessionCloseFileParms *cf) {
  note("closefile");
  std::string answer;
  // The counters are constants and do not follow the data really sent; the scripted partners look
  // only at the leading letter.
  if (int rc = send("T000000002000000000012", "CloseFile"); rc != 0) return rc;
  if (receive(&answer, "CloseFile") != 0 || answer.size() != 2 || answer[0] != '4') return 99;
  // 'N' means that the partner does not ask for the turn, so this side stays speaker.
  cf->flg_speaker = answer[1] == 'N' ? 1 : 0;
  return 0;
}
int t_endtoend(SessionEerpParms *ep) {
  note("endtoend");
  std::string answer;
  if (int rc = send(eerp(ep->vds), "EERP"); rc != 0) return rc;
  return receive(&answer, "RTR") == 0 && answer == "P" ? 0 : 99;
}
int t_release(SessionReleaseParms *r) {
  note("release");
  return SendESID(r->j_reason);
}
int t_changedirect(SessionCdParms *cd, char **buf, int32_t *event, int32_t *len) {
  note("changedirect");
  if (int rc = send("R", "ChangeDirection"); rc != 0) return rc;
  // The reader comes from the installed table, where scripted() has left the build's own entry.
  // Buffer, event and length go back to the engine, which handles the partner's first command from
  // them.
  RPO_ACTIONS built{};
  rpo_get_actions(&built);
  const int rc = built.rpogetbuf(buf, event, len);
  if (rc != 0) return rc;
  // This only marks the partner's ESID; the engine settles the final status, as the dialogue
  // answered by ESID 00 shows.
  if ((*buf)[0] == 'F') cd->j_status = 1;  // the partner ended the session
  return 0;
}
int t_connect_ind(SessionConnectParms *c, long) {
  note("connect_ind");
  // The responder speaks first on a new connection, so the greeting goes out before anything is
  // read.
  if (send("IODETTE FTP READY \r", "Connect (SSRM)") != 0) return 99;
  std::string got;
  // An SSID of the wrong length is reported as 2, a result for which the automaton has its own row
  // in state 18: it disconnects and returns to idle.
  if (receive(&got, "Connect (SSID)") != 0 || got.size() != 61) return 2;
  std::snprintf(rpo_session()->line_target, RPO_SID_SIZE, "%s", "PARTNER");
  std::snprintf(rpo_session()->partner_sid, RPO_SID_SIZE, "%s", "PARTNER");
  std::snprintf(c->sid_neighb, RPO_SID_SIZE, "%s", "PARTNER");
  // Roles are mirrored: a partner that only sends makes this side a receiver and the reverse,
  // while any other letter gives 'B'.
  rpo_session()->own_role = got[40] == 'S' ? 'R' : got[40] == 'R' ? 'S' : 'B';
  rpo_session()->buffer_size = 4096;
  rpoSetConnected(1);
  // Sending the SSID comes last because the scripted partners queue their commands from inside
  // this send; by then the session fields are filled in.
  return send(ssid(rpo_session()->own_role), "Connect (SSID)");
}
int t_flushrecord() { return 0; }
int t_startfile_ind(const char *cmd, int32_t len) {
  note("startfile_ind");
  if (len != 128 || cmd[0] != 'H') return 99;
  // The nine zeros after the 2 accept the file from its beginning, with no restart position.
  return send("2000000000", "StartFile (SFPA)");
}
int t_recvdata_ind(const char *buf, int32_t len, int16_t) {
  note("recvdata_ind");
  // The command letter and one subrecord header are skipped, so a buffer may hold just one
  // subrecord and len must be at least 2.
  g_script->data.append(buf + 2, static_cast<size_t>(len - 2));
  return 0;
}
int t_closefile_ind(const char *, int32_t) {
  note("closefile_ind");
  // The answer asks for no change of speaker, which leaves the partner free to go on with an EERP
  // or another file.
  return send("4N", "CloseFile (EFPA)");
}
int t_endtoend_ind(const char *cmd, int32_t len) {
  note("endtoend_ind");
  return len == 106 && cmd[0] == 'E' ? send("P", "RTR") : 99;
}
int t_changedirect_ind() {
  note("changedirect_ind");
  // Nothing goes back over the line here; the result 0 alone lets the automaton move from state 25
  // to speaker.
  return 0;
}
int t_abort_ind(int32_t reason) {
  note("abort_ind");
  g_script->abort_reason = reason;
  return 0;
}

// The scripted actions over the ones this build has (the reader of the
// partner's next command among them).
RPO_ACTIONS scripted() {
  // Going back to the build's own table first makes the copy below start from known entries, even
  // if a test has installed another table before.
  rpo_set_actions(nullptr);
  RPO_ACTIONS a{};
  rpo_get_actions(&a);
  a.rpoCONNECT = t_connect;
  a.rposSTARTFILE = t_startfile;
  a.rposCLOSEFILE = t_closefile;
  a.rposENDTOEND = t_endtoend;
  a.rposRELEASE = t_release;
  a.rposCHANGEDIRECT = t_changedirect;
  a.rposSENDDATA = t_senddata;
  a.FlushBuffer = t_flush;
  a.Connect_IND = t_connect_ind;
  a.StartFile_IND = t_startfile_ind;
  a.CloseFile_IND = t_closefile_ind;
  a.RecvData_IND = t_recvdata_ind;
  a.EndToEnd_IND = t_endtoend_ind;
  a.ChangeDirect_IND = t_changedirect_ind;
  a.Abort_IND = t_abort_ind;
  a.Disconnect_IND = rposDISCONNECT;
  a.FlushRecord = t_flushrecord;
  return a;
}

class Engine : public ::testing::Test {
 protected:
  void SetUp() override {
    // Session, automaton state and action table are shared by the whole process, so they are reset
    // on both sides of a test to keep one dialogue from leaking into the next.
    rpo_session_reset();
    rpoautoSetState(RPO_ST_IDLE);
    g_script = &script_;
    rpo_set_actions(nullptr);
  }
  void TearDown() override {
    rpo_set_actions(nullptr);
    rpoautoSetState(RPO_ST_IDLE);
    rpo_session_reset();
    // The pointer is cleared last, once the scripted actions that depend on it are no longer
    // installed.
    g_script = nullptr;
  }
  void install() {
    const RPO_ACTIONS a = scripted();
    rpo_set_actions(&a);
  }
  // The letters of the commands this side sent.
  std::string letters() const {
    std::string s;
    // This reads the first byte of each buffer and therefore suits plain dialogues only; under
    // special logic that byte is the 0x02 of the frame.
    for (const auto &b : line_.sent()) s += b.bytes[0];
    return s;
  }
  // Connects as initiator to a partner that answers SSRM and SSID.
  void connect_as_initiator() {
    // Both answers are queued in advance because t_connect reads the greeting before it sends
    // anything, so a send handler could not supply it in time.
    line_.push("IODETTE FTP READY \r");
    line_.push(ssid('B'));
    SessionConnectParms c{};
    std::snprintf(c.sid_neighb, sizeof c.sid_neighb, "%s", "PARTNER");
    c.c_mode = 'B';
    ASSERT_EQ(rpo(CONNECT_RQ, &c, 0), 0);
    ASSERT_EQ(rpoautoGetState(), RPO_ST_SPEAKER);
  }
  int start_file(SessionStartFileParms *sf) {
    std::snprintf(sf->vds, sizeof sf->vds, "%s", "PAYROLL");
    sf->s_recf = 'U';
    return rpo(STARTFILE_RQ, sf, 0);
  }

  MemLine line_;
  Script script_;
};

TEST_F(Engine, ScriptedInitiatorSendsAFileAndAnEerpAndReleases) {
  install();
  // The partner answers each command as it arrives.
  line_.on_send([this](const std::string &b) {
    if (b[0] == 'H') line_.push("2000000000");
    if (b[0] == 'T') line_.push("4N");
    if (b[0] == 'E') line_.push("P");
  });
  connect_as_initiator();
  SessionStartFileParms sf{};
  ASSERT_EQ(start_file(&sf), 0);
  EXPECT_EQ(rpoautoGetState(), RPO_ST_FILE_OPEN);
  EXPECT_EQ(sf.j_cause, 0);
  for (const char *rec : {"first record", "second"}) {
    // The abort reason starts at 7 so that the 0 expected below proves the engine cleared it.
    SessionDataParms d{static_cast<int32_t>(std::strlen(rec)), rec, 7};
    ASSERT_EQ(rpo(SENDDATA_RQ, &d, 0), 0);
    EXPECT_EQ(d.j_abort_reason, 0);
    EXPECT_EQ(rpoautoGetState(), RPO_ST_FILE_OPEN);
  }
  SessionCloseFileParms cf{};
  ASSERT_EQ(rpo(CLOSEFILE_RQ, &cf, 0), 0);
  EXPECT_EQ(cf.flg_speaker, 1);
  EXPECT_EQ(rpoautoGetState(), RPO_ST_SPEAKER);
  SessionEerpParms ep{};
  std::snprintf(ep.vds, sizeof ep.vds, "%s", "INVOICES");
  ASSERT_EQ(rpo(ENDTOEND_RQ, &ep, 0), 0);
  EXPECT_EQ(rpoautoGetState(), RPO_ST_SPEAKER);
  SessionReleaseParms rel{0};
  ASSERT_EQ(rpo(RELEASE_RQ, &rel, 0), 0);
  EXPECT_EQ(rpoautoGetState(), RPO_ST_IDLE);
  // In order: SSID, SFID, two DATA buffers, EFID, EERP and ESID. Index 2 below is thus the first
  // DATA buffer.
  EXPECT_EQ(letters(), "XHDDTEF");
  EXPECT_EQ(line_.last_sent(), "F00\r");
  EXPECT_EQ(line_.sent()[2].answer, 0) << "DATA inside the credit window expects no answer";
  EXPECT_EQ(rpoGetConnected(), 0);
  EXPECT_EQ(line_.pending(), 0u);
}

// The partner's side of special logic: its own sequence numbers, framed by
// the same rules (the engine's send counter is kept aside meanwhile).
class PartnerFrames {
 public:
  std::string frame(const std::string &cmd) {
    RPO_SESSION *s = rpo_session();
    // Engine and partner share one session record, and this runs in the middle of an engine send.
    // Lending the counter out and putting it back keeps our own numbering unbroken.
    const char ours = s->send_seq;
    s->send_seq = seq_;
    std::vector<char> out(RPO_SPECIAL_MAX_FRAME);
    int32_t n = 0;
    EXPECT_EQ(ConvertToSpecialLogic(cmd.data(), out.data(), static_cast<int32_t>(cmd.size()), &n), 0);
    seq_ = s->send_seq;
    s->send_seq = ours;
    return std::string(out.data(), static_cast<size_t>(n));
  }

 private:
  char seq_ = '0';
};

TEST_F(Engine, ScriptedInitiatorWithSpecialLogicFramesBothWays) {
  install();
  PartnerFrames partner;
  std::vector<std::string> framed;  // what the partner got, as it came
  line_.push("IODETTE FTP READY \r");
  line_.push(ssid('B', 'Y'));
  line_.on_send([&](const std::string &b) {
    if (b[0] != 0x02) return;  // the SSID goes plain
    // Three bytes are enough to check a frame's start: 0x02, the sequence digit and the command
    // letter.
    framed.push_back(b.substr(0, 3));
    if (b[2] == 'H') line_.push(partner.frame("2000000000"));
    if (b[2] == 'T') line_.push(partner.frame("4N"));
  });
  SessionConnectParms c{};
  std::snprintf(c.sid_neighb, sizeof c.sid_neighb, "%s", "PARTNER");
  c.c_mode = 'B';
  ASSERT_EQ(rpo(CONNECT_RQ, &c, 0), 0);
  EXPECT_EQ(rpo_session()->special_logic, 'Y');
  SessionStartFileParms sf{};
  ASSERT_EQ(start_file(&sf), 0);
  SessionDataParms d{5, "HELLO", 0};
  ASSERT_EQ(rpo(SENDDATA_RQ, &d, 0), 0);
  SessionCloseFileParms cf{};
  ASSERT_EQ(rpo(CLOSEFILE_RQ, &cf, 0), 0);
  SessionReleaseParms rel{0};
  ASSERT_EQ(rpo(RELEASE_RQ, &rel, 0), 0);
  EXPECT_EQ(rpoautoGetState(), RPO_ST_IDLE);
  EXPECT_EQ(line_.sent()[0].bytes.size(), 61u) << "the SSID is sent as its 61 plain bytes";
  // The literals are split because a hex escape takes in every hex digit that follows: written in
  // one piece, the 0 or the 1D would become part of the escape.
  const std::vector<std::string> want = {"\x02" "0H", "\x02" "1D", "\x02" "2T", "\x02" "3F"};
  EXPECT_EQ(framed, want);
  // The counter starts from '0' and moves once for the SFPA and once for the EFPA; greeting and
  // SSID came plain and do not count.
  EXPECT_EQ(rpo_session()->recv_seq, '2') << "both framed answers were checked and counted";
}

TEST_F(Engine, ScriptedResponderServesTheWholeTurnInOneCall) {
  install();
  // The partner's SSID can wait in the queue from the start, since t_connect_ind reads it right
  // after the greeting. The commands that follow are held back until our SSID goes out.
  line_.push(ssid('B'));
  line_.on_send([this](const std::string &b) {
    if (b[0] == 'X') {  // the partner, our SSID in hand, sends a file, an EERP and the turn
      line_.push(sfid("PAYROLL"));
      // Header 0x05 announces five bytes and leaves the record open; 0x86 announces six and closes
      // it. Both buffers make one record of eleven bytes.
      line_.push(std::string("D") + static_cast<char>(0x05) + "HELLO");
      line_.push(std::string("D") + static_cast<char>(0x86) + " WORLD");
      line_.push("T000000001000000000011");
      line_.push(eerp("INVOICES"));
      line_.push("R");
    }
  });
  SessionConnectParms c{};
  ASSERT_EQ(rpo(CONNECT_IND, &c, 42), 0);
  EXPECT_EQ(rpoautoGetState(), RPO_ST_SPEAKER) << "the partner handed the turn over";
  // The scripted action never touches c_mode, so the value must have been filled in by the engine.
  EXPECT_EQ(c.c_mode, 'B');
  EXPECT_STREQ(c.sid_neighb, "PARTNER");
  EXPECT_EQ(script_.data, "HELLO WORLD");
  const std::vector<std::string> calls = {"connect_ind",   "startfile_ind", "recvdata_ind", "recvdata_ind",
                                          "closefile_ind", "endtoend_ind",  "changedirect_ind"};
  EXPECT_EQ(script_.calls, calls);
  // Greeting, SSID, SFPA, EFPA and RTR; the two DATA buffers and the change of direction draw no
  // reply.
  EXPECT_EQ(letters(), "IX24P");
  SessionReleaseParms rel{0};
  ASSERT_EQ(rpo(RELEASE_RQ, &rel, 0), 0);
  EXPECT_EQ(rpoautoGetState(), RPO_ST_IDLE);
  EXPECT_EQ(line_.last_sent(), "F00\r");
}

TEST_F(Engine, ResponderPassesAnAbortOnAndEndsTheSession) {
  install();
  line_.push(ssid('S'));
  line_.on_send([this](const std::string &b) {
    if (b[0] == 'X') line_.push("F03\r");
  });
  SessionConnectParms c{};
  // The ESID arrives while the engine listens in state 8. It becomes an abort indication, and its
  // reason reaches both the action and the caller's record.
  EXPECT_EQ(rpo(CONNECT_IND, &c, 0), RPO_RC_ESID);
  EXPECT_EQ(script_.abort_reason, 3);
  EXPECT_EQ(c.j_abort_reason, 3);
  EXPECT_EQ(rpoautoGetState(), RPO_ST_IDLE);
  EXPECT_EQ(letters(), "IX") << "no ESID of our own after the partner's";
}

// One partner reply to an SFID, with the engine's return code, the state and cause it must leave,
// and whether an ESID 02 must be the last thing sent.
struct SfnaRow {
  std::string name;
  std::string answer;
  int result;
  int32_t state;
  int16_t cause;
  bool esid02;
};
// GoogleTest finds this by its name and signature and prints the row's name in place of its raw
// bytes.
void PrintTo(const SfnaRow &r, std::ostream *os) { *os << r.name; }
class EngineSfna : public Engine, public ::testing::WithParamInterface<SfnaRow> {};

TEST_P(EngineSfna, RefusalOfAFile) {
  const SfnaRow &r = GetParam();
  install();
  connect_as_initiator();
  // The greeting and SSID have been consumed by now, so the reply is the next thing t_startfile
  // reads.
  line_.push(r.answer);
  SessionStartFileParms sf{};
  EXPECT_EQ(start_file(&sf), r.result);
  EXPECT_EQ(rpoautoGetState(), r.state);
  EXPECT_EQ(sf.j_cause, r.cause);
  EXPECT_EQ(line_.last_sent() == "F02\r", r.esid02);
}

// Reason 99 must not be mistaken for the general error 99, which would end the session; it returns
// to the speaker like 06. For 07 the cause still reaches the caller although the call fails.
INSTANTIATE_TEST_SUITE_P(
    Table, EngineSfna,
    ::testing::Values(SfnaRow{"reason 06 returns to the speaker", "306N", 0, RPO_ST_SPEAKER, 6, false},
                      SfnaRow{"reason 99 is foreseen", "399N", 0, RPO_ST_SPEAKER, 99, false},
                      // Reason 07 has no row: the session ends with ESID 02.
                      SfnaRow{"reason 07 is not foreseen", "307N", RPO_RC_ERROR, RPO_ST_IDLE, 7, true}),
    zyn::test::NamedCase());

TEST_F(Engine, StopRequestDuringDataDisconnectsAndLeavesStateThirteen) {
  install();
  line_.on_send([this](const std::string &b) {
    if (b[0] == 'H') line_.push("2000000000");
  });
  connect_as_initiator();
  SessionStartFileParms sf{};
  ASSERT_EQ(start_file(&sf), 0);
  // The code is changed only after the file is open, so that the stop hits the data send and
  // nothing before it.
  script_.senddata_rc = RPO_RC_STOP;
  SessionDataParms d{3, "abc", 0};
  EXPECT_EQ(rpo(SENDDATA_RQ, &d, 0), RPO_RC_ESID);
  // Stop results elsewhere, such as in states 2, 5 and 11, lead to idle; the one for a data send
  // leads to 13, while the line is already down.
  EXPECT_EQ(rpoautoGetState(), RPO_ST_RELEASE_FILE);
  EXPECT_EQ(d.j_abort_reason, RPO_RC_ERROR) << "no ESID reason was pending";
  EXPECT_EQ(rpoGetConnected(), 0);
}

TEST_F(Engine, ConnectionCheckThatFailsWaitsInStateTwentyNine) {
  install();
  script_.connect_rc = RPO_RC_ERROR;
  SessionConnectParms c{};
  std::snprintf(c.sid_neighb, sizeof c.sid_neighb, "%s", "PARTNER");
  // The call itself returns 0 although the connect failed: the automaton goes from 28 to 29 and
  // hands control back.
  EXPECT_EQ(rpo(CHECK_CONN_RQ, &c, 0), 0);
  EXPECT_EQ(rpoautoGetState(), RPO_ST_CHECK_RELEASED);
  // The second call only acknowledges state 29 and returns to idle, which is why connect is
  // recorded once.
  EXPECT_EQ(rpo(CHECK_CONN_RQ, &c, 0), 0);
  EXPECT_EQ(rpoautoGetState(), RPO_ST_IDLE);
  EXPECT_EQ(script_.calls, std::vector<std::string>{"connect"});
}

TEST_F(Engine, ConnectionCheckThatSucceedsReleasesAtOnce) {
  install();
  line_.push("IODETTE FTP READY \r");
  line_.push(ssid('B'));
  rpo_session()->esid_reason = 4;  // left from before: the check starts clean
  SessionConnectParms c{};
  std::snprintf(c.sid_neighb, sizeof c.sid_neighb, "%s", "PARTNER");
  c.c_mode = 'B';
  EXPECT_EQ(rpo(CHECK_CONN_RQ, &c, 0), 0);
  EXPECT_EQ(rpoautoGetState(), RPO_ST_IDLE);
  // With a good connect the engine runs the release in the same call, passing through 29 to idle,
  // so no second request is needed.
  EXPECT_EQ((std::vector<std::string>{"connect", "release"}), script_.calls);
  EXPECT_EQ(line_.last_sent(), "F00\r");
}

TEST_F(Engine, ChangeDirectionServesTheListenerUntilTheTurnComesBack) {
  install();
  connect_as_initiator();
  line_.on_send([this](const std::string &b) {
    if (b == "R") {
      line_.push(sfid("ORDERS"));
      // An EFID straight after the SFID makes an empty file, so this path runs without a DATA
      // indication.
      line_.push("T000000000000000000000");
      line_.push("R");
    }
  });
  // Both fields start at 9, a value neither check below expects, so the results must have been
  // written during the call.
  SessionCdParms cd{9, 9};
  EXPECT_EQ(rpo(CHANGEDIRECT_RQ, &cd, 0), 0);
  EXPECT_EQ(cd.j_status, 2);
  EXPECT_EQ(cd.j_abort_reason, 0);
  EXPECT_EQ(rpoautoGetState(), RPO_ST_SPEAKER);
  // Our SSID, the change of direction, then SFPA and EFPA as listener. The SFID that answers the R
  // is first taken by state 7 and then handled again in state 8.
  EXPECT_EQ(letters(), "XR24");
}

TEST_F(Engine, ChangeDirectionAnsweredByEsid00EndsWithStatusZero) {
  install();
  connect_as_initiator();
  line_.on_send([this](const std::string &b) {
    if (b == "R") line_.push("F00\r");
  });
  SessionCdParms cd{9, 9};
  EXPECT_EQ(rpo(CHANGEDIRECT_RQ, &cd, 0), 0);
  // t_changedirect had set the status to 1; the row for an ESID 00 in state 7 disconnects and
  // clears it.
  EXPECT_EQ(cd.j_status, 0) << "the value 1 of the partner's end is cleared";
  EXPECT_EQ(rpoautoGetState(), RPO_ST_IDLE);
  EXPECT_EQ(rpoGetConnected(), 0);
}

TEST_F(Engine, CommandTheTableDoesNotForeseeEndsWithEsid02) {
  install();
  line_.push(ssid('B'));
  line_.on_send([this](const std::string &b) {
    if (b[0] == 'X') {
      line_.push(sfid("PAYROLL"));
      // State 20 has rows for data, the file's end and the session's end, but none for an EERP, so
      // the automaton finds no match.
      line_.push(eerp("INVOICES"));  // an EERP inside an open file
    }
  });
  SessionConnectParms c{};
  EXPECT_EQ(rpo(CONNECT_IND, &c, 0), RPO_RC_ERROR);
  EXPECT_EQ(rpoautoGetState(), RPO_ST_IDLE);
  EXPECT_EQ(line_.last_sent(), "F02\r");
  EXPECT_EQ(rpo_session()->esid_reason, 2);
  EXPECT_EQ(rpoGetConnected(), 0);
}

TEST_F(Engine, RequestOutsideASessionIsRefusedWithoutAnEsid) {
  install();
  SessionDataParms d{3, "abc", 0};
  // The automaton has no row for data in state 1 either, but with no partner connected there is
  // nobody to send an ESID to.
  EXPECT_EQ(rpo(SENDDATA_RQ, &d, 0), RPO_RC_ERROR);
  EXPECT_EQ(rpoautoGetState(), RPO_ST_IDLE);
  EXPECT_TRUE(line_.sent().empty());
}

TEST_F(Engine, ActionThisBuildLacksGivesItsOwnCode) {
  // The build has every action; a table without the two connects lacks
  // them.
  RPO_ACTIONS built{};
  rpo_get_actions(&built);
  EXPECT_NE(built.rpogetbuf, nullptr);
  EXPECT_NE(built.rposSENDDATA, nullptr);
  EXPECT_NE(built.RecvData_IND, nullptr);
  EXPECT_NE(built.rpoCONNECT, nullptr);
  EXPECT_NE(built.Connect_IND, nullptr);
  // The remaining entries stay as built, so the special return code can come only from the two
  // empty ones.
  built.rpoCONNECT = nullptr;
  built.Connect_IND = nullptr;
  rpo_set_actions(&built);
  SessionConnectParms c{};
  std::snprintf(c.sid_neighb, sizeof c.sid_neighb, "%s", "PARTNER");
  EXPECT_EQ(rpo(CONNECT_RQ, &c, 0), RPO_RC_NO_ACTION);
  EXPECT_EQ(rpoautoGetState(), RPO_ST_IDLE);
  // This second request is meaningful only because the first one left the automaton idle rather
  // than in state 2.
  EXPECT_EQ(rpo(CONNECT_IND, &c, 0), RPO_RC_NO_ACTION);
  EXPECT_EQ(rpoautoGetState(), RPO_ST_IDLE);
  EXPECT_TRUE(line_.sent().empty());
}

TEST_F(Engine, EventWithoutItsRecordIsAnError) {
  install();
  // The refusal comes before any action runs, so t_connect never sees the null record.
  EXPECT_EQ(rpo(CONNECT_RQ, nullptr, 0), RPO_RC_ERROR);
  EXPECT_EQ(rpoautoGetState(), RPO_ST_IDLE);
  EXPECT_TRUE(script_.calls.empty());
}

}  // namespace
