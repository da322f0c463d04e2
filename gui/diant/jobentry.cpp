/*
 * Turns records of the call interface into lines of the job list. Send and receive entries share
 * one record type, and a flag picks which side, dates and state letters count; history rows take a
 * separate path with a fixed ended state. Fixed-size fields pass through small helpers that bound
 * the read and replace an empty letter. The state text is worked out last, from the letters
 * already stored in the entry.
 */
#include "gui/diant/jobentry.h"

#include <cstring>

#include "gui/common/strings.h"
#include "gui/diant/diastrings.h"

namespace zyn::gui::diant {
namespace {

// A record's text field up to its terminator or its end.
template <size_t N>
std::string Text(const char (&field)[N]) {
  // strnlen stops at N, so a field filled to its last byte without a terminator is not read past
  // its end.
  return std::string(field, strnlen(field, N));
}

template <size_t N>
char Letter(const char (&field)[N]) {
  return field[0] == '\0' ? '?' : field[0];
}

std::string YesNo(int flag) { return flag != 0 ? "YES" : "NO"; }

}  // namespace

// The job command's letter decides for a send entry, the delivery command's for a received file.
// Just '-' goes on to the fallback below; another unlisted letter, '?' included, gives the blank
// text at once. So sk '-' with se 'h' reads as held, but sk '?' with se 'h' as blank.
std::string CJobEntry::StateText(char sk, char et, char se, char iz, bool receive) {
  const char deciding = receive ? iz : sk;
  switch (deciding) {
    case 'a': return Str(kStrActive);
    case 'c': return Str(kStrConversion);
    case 'd': return Str(kStrDeleted);
    case 'e': return Str(kStrEnded);
    case 'f': return Str(kStrForwarding);
    case 'h': return Str(kStrHeld);
    case 'i': return Str(kStrInTransit);
    case 'p': return Str(kStrPending);
    case 'q': return Str(kStrQueued);
    case 's': return Str(kStrSuspended);
    case 'w': return Str(kStrWaiting);
    case '-': break;
    default: return Str(kStrBlank);
  }
  // No such command yet: the send entry command decides, then the recipient.
  if (se == 'h') return Str(kStrHeld);
  // The send entry's letter goes before the recipient's: se 'q' with et 'd' gives queued, not
  // deleted.
  if (se == 'q') return Str(kStrQueued);
  if (se == 'd') return Str(kStrDeleted);
  if (et == 'd') return Str(kStrDeleted);
  return Str(kStrBlank);
}

CJobEntry CJobEntry::FromSendRecord(const ZynCalSendEntry& r, bool receive) {
  CJobEntry e;
  e.m_cnSE = r.cn_se;
  e.m_cnSK = r.cn_sk;
  e.m_cnIZ = r.cn_iz;
  e.m_cnIE = r.cn_ie;
  e.m_cnRE = r.cn_re;
  e.m_sendAtt = r.cnt_sendatt;
  e.m_size = r.cnt_byte;
  e.m_maxRecl = r.maxrecl;
  // The list leaves the letter of a command not made yet empty: '-'.
  e.m_stSK = r.status_sk[0] == '\0' ? '-' : Letter(r.status_sk);
  e.m_stET = Letter(r.status_et);
  e.m_stSE = Letter(r.status_se);
  e.m_stIE = Letter(r.status_ie);
  // On a send entry an empty letter becomes '?' here, which does no harm because StateText reads
  // iz for received files alone.
  e.m_stIZ = receive && r.status_iz[0] == '\0' ? '-' : Letter(r.status_iz);
  // The middle letter is the recipient's in both cases. A new send entry with se 'q' and the other
  // two fields empty gives "q?-", and its state text is queued.
  if (receive)
    e.m_stateLetters = std::string{e.m_stIE, e.m_stET, e.m_stIZ};
  else
    e.m_stateLetters = std::string{e.m_stSE, e.m_stET, e.m_stSK};
  // The partner is the other station: the sender of a received file, the destination of a sent
  // one.
  e.m_partner = receive ? Text(r.sid_sender) : Text(r.sid_dest);
  e.m_partnerDetail = e.m_partner;
  e.m_route = Text(r.sid_sender) + "->" + Text(r.sid_dest);
  e.m_dsnLocal = Text(r.dsn_local);
  e.m_vdsn = Text(r.s_vdsn);
  // A received file's record carries its receipt time in dt_begsend.
  e.m_listDate = receive ? Text(r.dt_avail) : Text(r.dt_created);
  e.m_schedule = Text(r.dt_schedule);
  e.m_begin = receive ? Text(r.dt_avail) : Text(r.dt_begsend);
  e.m_end = receive ? Text(r.dt_begsend) : Text(r.dt_endsend);
  e.m_done = Text(r.dt_done);
  e.m_recfm = Text(r.recfm);
  e.m_codeIn = Text(r.code);
  e.m_codeOut = Text(r.code_et);
  e.m_codeTable = Text(r.codetable);
  e.m_tstamp = r.flg_tstamp;
  e.m_compression = YesNo(r.flg_comp);
  e.m_encryption = YesNo(r.flg_cryp);
  e.m_label = Text(r.label);
  e.m_serial = YesNo(r.flg_serial);
  // With any other disposition letter the text stays empty and m_keep keeps its default of 1.
  if (r.disp[0] == 'D') {
    e.m_disposition = Str(kStrDispDelete);
    e.m_keep = 0;
  } else if (r.disp[0] == 'K') {
    e.m_disposition = Str(kStrDispKeep);
  }
  e.m_stateText = StateText(e.m_stSK, e.m_stET, e.m_stSE, e.m_stIZ, receive);
  return e;
}

// Any direction but 'R' counts as sent. A received row with cn 12 and cnsk 34 gives m_cnSE and
// m_cnIE 12, m_cnSK and m_cnIZ 34; a sent one leaves m_cnIE and m_cnIZ 0.
CJobEntry CJobEntry::FromHistory(const ZynCalStatisticEntry& s) {
  const bool received = s.direction[0] == 'R';
  CJobEntry e;
  e.m_cnSE = s.cn;
  e.m_cnSK = s.cnsk;
  e.m_cnIZ = received ? s.cnsk : 0;
  e.m_cnIE = received ? s.cn : 0;
  e.m_sendAtt = s.sendatt;
  e.m_size = s.zynsize;
  e.m_stateLetters = "eee";
  e.m_partner = received ? Text(s.sidorig) : Text(s.siddest);
  e.m_partnerDetail = e.m_partner;
  e.m_route = Text(s.sidorig) + "->" + Text(s.siddest);
  e.m_dsnLocal = Text(s.dsn);
  e.m_vdsn = Text(s.vdsn);
  e.m_listDate = Text(s.dtcreat);
  e.m_schedule = "?";
  e.m_begin = "?";
  e.m_end = Text(s.dtend);
  e.m_done = "?";
  e.m_recfm = Text(s.format);
  e.m_fileType = "?";
  e.m_codeIn = e.m_codeOut = e.m_codeTable = "?";
  e.m_compression = e.m_encryption = "?";
  e.m_label = Text(s.label);
  e.m_serial = "?";
  e.m_disposition = "(SS Info)";
  // Set directly, because the single state letters keep their '?' here and StateText would return
  // the blank text.
  e.m_stateText = Str(kStrEnded);
  return e;
}

}  // namespace zyn::gui::diant
