// The copy action of the command dialog (rpbcpy).
//
// Copy back: the picked line of a selection list goes into its caller's
// field.  Detail: the mask pushed over a list reads the line's hidden keys
// from the caller's extra values and fills its fields from the tables; a
// field whose row is missing is left as it is.  The send and receive
// details show the line's own recipient row (the one of its transfer or
// station, of its receiver user), so that a send to two receivers shows
// the job of the line picked.
#include "console/zyndia/rpbcpy.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "console/lpbmask.h"
#include "console/zyndia/libaut.h"
#include "console/zyndia/lpbsfl.h"
#include "console/zyndia/rpbcpy_rows.h"
#include "console/zyndia/rpbcpy_text.h"
#include "console/zyndia/rpbq.h"
#include "core/cmd/zyncmd.h"
#include "core/tables/btav.h"
#include "core/tables/ie.h"
#include "core/tables/iz.h"
#include "core/tables/js.h"
#include "core/tables/kt.h"
#include "core/tables/re.h"
#include "core/tables/se.h"
#include "core/tables/sk.h"
#include "core/tables/station.h"
#include "core/tables/vd.h"

namespace {

using zyn::dia::get_number;
using zyn::dia::get_value;
using zyn::dia::inconsistent;
using zyn::dia::kActionFail;
using zyn::dia::put_date_time;
using zyn::dia::put_message;
using zyn::dia::put_now;
using zyn::dia::put_number;
using zyn::dia::put_value;
using zyn::dia::state_of;

constexpr int kFail = kActionFail;

bool is(const char *a, const char *b) { return std::strcmp(a, b) == 0; }
bool one_of(const char *name, std::initializer_list<const char *> names) {
  for (const char *n : names)
    if (is(name, n)) return true;
  return false;
}

std::string upper(std::string s) {
  // The cast to unsigned char is needed because toupper is undefined for a negative char other
  // than EOF, which a byte above 127 is where char is signed.
  for (char &c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string station_name(const std::string &sid) {
  // Starts empty because rpb_station_name writes to it only when the station is found. The buffer
  // must be at least as large as STelem's STATNAME, since that size, not the size of this array,
  // bounds the write.
  char name[31] = "";
  (void)rpb_station_name(name, sid.c_str());  // an unknown station shows no name
  return name;
}

// The array reference lets N be deduced from the target field, so a text that is too long is cut
// to N - 1 characters and still terminated. A plain pointer would not match this template.
template <size_t N>
void copy(char (&out)[N], const std::string &text) {
  std::snprintf(out, N, "%s", text.c_str());
}

// ---- copy back -----------------------------------------------------------

// SNDDL line s into the receiver mask SNDL.
int receiver_back(LPBVS *list, LPBVS *sndl, int s) {
  // A list line has seven fields, so b is the offset of line s: for s = 2 it is 7, and the values
  // come from fields 10, 11, 12 and 15.
  const int b = 7 * (s - 1);
  std::string sid, dsnnew, codeout, tstamp;
  // The four reads come before the first write, so a failed read leaves the receiver mask
  // untouched.
  if (!get_value(list, b + 3, sid) || !get_value(list, b + 4, dsnnew) || !get_value(list, b + 5, codeout) ||
      !get_value(list, b + 8, tstamp))
    return kFail;
  // The code table is not part of the list line; it comes from the send values, and field 6 is
  // emptied when there are none.
  const SNDVALS *v = rpbq_sndvals();
  const bool ok = put_value(sndl, 2, sid) && put_value(sndl, 3, "") && put_value(sndl, 4, dsnnew) &&
                  put_value(sndl, 5, codeout) && put_value(sndl, 9, tstamp) &&
                  put_value(sndl, 6, v != nullptr ? v->codetable : "");
  return ok ? 0 : kFail;
}

// A value of line s into caller field f, when the caller is one of those
// named for f.
int value_back(LPBVS *list, int from, const char *caller, LPBVS *caller_vs,
               std::initializer_list<std::pair<std::initializer_list<const char *>, int>> targets, bool to_upper) {
  for (const auto &[callers, field] : targets) {
    if (!one_of(caller, callers)) continue;
    std::string v;
    if (!get_value(list, from, v)) return kFail;
    return put_value(caller_vs, field, to_upper ? upper(v) : v) ? 0 : kFail;
  }
  return 0;  // another caller takes nothing
}

// CDSE1 over DELSR: the caller's station upper-cased, its first three fields.
int delete_request_back(LPBVS *vs, LPBVS *caller_vs) {
  std::string v;
  // The upper-cased station is stored in the caller first. The loop below reads field 1 again, so
  // the request mask gets the same upper-cased text; with the steps the other way round the two
  // would differ.
  if (!get_value(caller_vs, 1, v) || !put_value(caller_vs, 1, upper(v))) return kFail;
  for (int f = 1; f <= 3; ++f)
    if (!get_value(caller_vs, f, v) || !put_value(vs, f, v)) return kFail;
  return 0;
}

// SNDAP: the fields of SND into the send values.
int send_values_back(LPBVS *caller_vs) {
  SNDVALS *v = rpbq_sndvals();
  if (v == nullptr) return kFail;
  // Eleven entries with index 0 unused, so that f[i] holds field i of the mask.
  std::string f[11];
  // The ten fields are read before the first copy, so that a failed read cannot leave the send
  // values half old and half new.
  for (int i = 1; i <= 10; ++i)
    if (!get_value(caller_vs, i, f[i])) return kFail;
  copy(v->sid, f[1]);
  copy(v->uid, f[2]);
  copy(v->dsn, f[3]);
  copy(v->disp, f[4]);
  copy(v->account, f[5]);
  copy(v->inittime, f[6]);
  copy(v->serial, f[7]);
  copy(v->label, f[8]);
  copy(v->dsnnew, f[9]);
  copy(v->tstamp, f[10]);
  return 0;
}

// ---- detail masks --------------------------------------------------------

// DSPT over DDT1: the send entry of line s and the transfer of its
// recipient row.
int send_detail(LPBVS *vs, LPBVS *list, int s) {
  long cn = 0, listed_sk = 0;
  std::string station, vdsn;
  const int b = 6 * (s - 1);
  if (!get_number(list, -(2 * s - 1), cn) || !get_number(list, -2 * s, listed_sk) ||
      !get_value(list, b + 7, station) || !get_value(list, b + 6, vdsn))
    return kFail;
  if (!put_number(vs, 1, cn) || !put_now(vs, 2) || !put_value(vs, 7, station) || !put_value(vs, 9, "") ||
      !put_value(vs, 8, station_name(station)))
    return kFail;
  const int32_t key = static_cast<int32_t>(cn);
  SEelem se{};
  // A missing row is no error: the && stops before the puts. The function fails here only when the
  // row was found and a value could not be written.
  if (getSEelemByCn(key, &se) == 0 &&
      (!put_value(vs, 5, se.UIDSENDER) || !put_value(vs, 6, se.ACCTSENDER) || !put_date_time(vs, 14, se.DTSCHEDUSR)))
    return kFail;
  VDelem vd{};
  if (getVDelemByCn(key, &vd) == 0) {
    // Selects the text of DSN_DISP: K gives 0, D gives 1, anything else, an empty field included,
    // gives 2.
    const int disp = vd.DISP[0] == 'D' ? 1 : vd.DISP[0] == 'K' ? 0 : 2;
    if (!put_value(vs, 10, vd.DSNLOCAL) || !put_value(vs, 11, vd.RECFM) || !put_number(vs, 24, vd.MAXRECL) ||
        !put_message(vs, 27, "DSN_DISP", static_cast<int32_t>(disp)))
      return kFail;
  }
  KTelem kt{};
  // Without a command row the first state is that of an empty status, so the status message below
  // still has a value to show.
  int32_t first = state_of("");
  if (getKTelemByCn(key, &kt) == 0) {
    first = state_of(kt.STATUS);
    if (!put_date_time(vs, 12, kt.DTCREATED)) return kFail;
  }
  // The line's own recipient row: that of its transfer, else of its
  // station, else the first of the send entry.
  const auto rows = zyn::dia::recipients_of("cnse", key);
  // The test for listed_sk > 0 matters because 0 stands for no transfer yet. If two recipients at
  // stations A and B both have cnsk 0, comparing the zeros would pick the first row for either
  // line; skipping the test lets the station decide, so the line for B gets the row of B.
  auto row = zyn::dia::first_of(rows, [&](const auto &r) { return listed_sk > 0 && r.cnsk == listed_sk; });
  if (!row) row = zyn::dia::first_of(rows, [&](const auto &r) { return r.siddest == station; });
  if (!row) row = zyn::dia::first_of(rows, [](const auto &) { return true; });
  const int32_t cnsk = row ? row->cnsk : 0;
  const int32_t second = state_of(row ? row->statuset.c_str() : "");
  // Three cases stay apart for SEND_STATUS: no transfer keeps kNoTransfer, a transfer without a
  // command row gets the state of an empty status, and one with a row gets the state of that row.
  int32_t third = zyn::dia::kNoTransfer;
  long attempts = 0, records = 0;
  long long bytes = 0;
  if (cnsk > 0) {
    // The number found is also written back into the hidden key of the list line. A line listed
    // before its transfer existed then finds its row by the transfer number the next time it is
    // picked.
    if (!put_number(list, -2 * s, cnsk) || !put_number(vs, 4, cnsk)) return kFail;
    SKelem sk{};
    if (getSKelemByCn(cnsk, &sk) == 0) {
      if (!put_date_time(vs, 18, sk.DTBEGSEND) || !put_date_time(vs, 20, sk.DTENDSEND)) return kFail;
      attempts = sk.CNTSENDATT;
      records = sk.CNTRECORD;
      bytes = sk.CNTBYTE;
    }
    KTelem job{};
    third = state_of("");
    if (getKTelemByCn(cnsk, &job) == 0) {
      third = state_of(job.STATUS);
      if (!put_date_time(vs, 16, job.DTSCHEDULE)) return kFail;
    }
  }
  if (!put_number(vs, 25, attempts)) return kFail;
  // Formats beginning with F or V are counted in records, others in bytes; vd starts zeroed, so a
  // missing VD row counts as bytes. With RECFM "FB", 200 records and 16000 bytes, the mask shows
  // 200 with unit 1. The number and the unit must follow the same test.
  const bool structured = vd.RECFM[0] == 'F' || vd.RECFM[0] == 'V';
  if (!put_number(vs, 23, structured ? records : bytes) ||
      !put_message(vs, 22, "UNIT", static_cast<int32_t>(structured ? 1 : 0)) ||
      !put_message(vs, 26, "SEND_STATUS", first, second, third) ||
      !put_message(vs, 28, "VIRTUAL_DSN", vdsn.c_str()))
    return kFail;
  return 0;
}

// DSPR over DDTR: the incoming file of line s and the delivery of its
// receiver.
int receive_detail(LPBVS *vs, LPBVS *list, int s) {
  long cnie = 0;
  std::string uid, station, vdsn;
  const int b = 6 * (s - 1);
  if (!get_number(list, -(3 * s - 2), cnie) || !get_value(list, -3 * s, uid) || !get_value(list, b + 7, station) ||
      !get_value(list, b + 6, vdsn))
    return kFail;
  if (!put_number(vs, 1, cnie) || !put_now(vs, 2) || !put_value(vs, 9, uid) || !put_value(vs, 10, station) ||
      !put_value(vs, 11, station_name(station)) || !put_value(vs, 12, ""))
    return kFail;
  const int32_t key = static_cast<int32_t>(cnie);
  IEelem ie{};
  // The result is kept because ie is used again further down. Without an IE row it stays zeroed,
  // so the counts are 0, the VDSN is empty and the forwarding step is skipped.
  const bool has_ie = getIEelemByCn(key, &ie) == 0;
  if (has_ie && (!put_number(vs, 26, ie.CNTSENDATT) || !put_date_time(vs, 15, ie.DTAVAIL) ||
                 !put_date_time(vs, 19, ie.DTRECEIVED)))
    return kFail;
  // A forwarded file is described by the send entry of its transfer.
  int32_t described = key;
  if (has_ie && ie.CNSK != 0) {
    SKelem sk{};
    // Unlike the optional rows, a transfer that IE names must exist: without it there is no send
    // entry to look up the file description by, so the detail ends as inconsistent.
    if (getSKelemByCn(ie.CNSK, &sk) != 0) {
      inconsistent("SK", "IE", ie.CNSK);
      return kFail;
    }
    described = sk.CNSE;
  }
  VDelem vd{};
  if (getVDelemByCn(described, &vd) == 0) {
    // T and U show bytes with unit 0; any other format shows records with unit 1. The test is the
    // reverse of the one in send_detail, so a format outside F, V, T and U counts as records here
    // and as bytes there.
    const bool plain = vd.RECFM[0] == 'T' || vd.RECFM[0] == 'U';
    if (!put_value(vs, 14, vd.RECFM) || !put_number(vs, 25, vd.MAXRECL) ||
        !put_number(vs, 24, plain ? static_cast<long long>(ie.CNTBYTE) : ie.CNTRECORD) ||
        !put_message(vs, 23, "UNIT", static_cast<int32_t>(plain ? 0 : 1)))
      return kFail;
  }
  KTelem kt{};
  if (getKTelemByCn(key, &kt) == 0 && !put_date_time(vs, 17, kt.DTCREATED)) return kFail;
  const auto rows = zyn::dia::recipients_of("cnie", key);
  // The recipient's user picks the row, since one received file may have several; the first row is
  // the fallback. With no row at all the function fails, where send_detail carries on without one.
  auto row = zyn::dia::first_of(rows, [&](const auto &r) { return r.uid == uid; });
  if (!row) row = zyn::dia::first_of(rows, [](const auto &) { return true; });
  if (!row) {
    inconsistent("ET", "IE", cnie);
    return kFail;
  }
  const int32_t cniz = row->cniz;
  // Stays zero without a delivery or its command row, so that DSPR_MSGSTAT gets 0 below; only a
  // status beginning with 'e' gives 1.
  char letter = '\0';
  if (cniz > 0) {
    // As in send_detail, the current number goes back into the hidden key of the line, here the
    // second of its three.
    if (!put_number(list, -(3 * s - 1), cniz) || !put_number(vs, 4, cniz)) return kFail;
    IZelem iz{};
    if (getIZelemByCn(cniz, &iz) == 0) {
      if (!put_value(vs, 13, iz.DSNLOCAL) || !put_value(vs, 8, iz.BATCHJOBID)) return kFail;
      // A positive CNRE names the receive entry that the delivery used. Its number is shown even
      // when the entry itself is gone; account and creator need the row.
      if (iz.CNRE > 0) {
        if (!put_number(vs, 5, iz.CNRE)) return kFail;
        REelem re{};
        if (getREelemByCn(iz.CNRE, &re) == 0 && (!put_value(vs, 6, re.ACCTRECVR) || !put_value(vs, 7, re.UIDCREATOR)))
          return kFail;
      }
    }
    KTelem done{};
    if (getKTelemByCn(cniz, &done) == 0) {
      letter = done.STATUS[0];
      if (!put_date_time(vs, 21, done.DTDONE)) return kFail;
    }
    // Gives 1 when the local name is exactly this marker. Without an IZ row the name is empty and
    // the result is 0.
    if (!put_message(vs, 29, "DSPR_MSGDISP", static_cast<int32_t>(std::strcmp(iz.DSNLOCAL, ">>IGNORED<<") == 0)))
      return kFail;
  }
  if (!put_message(vs, 27, "DSPR_MSGSTAT", static_cast<int32_t>(letter == 'e')) ||
      !put_message(vs, 28, "DSPR_MSGVDSN", ie.VDSN, vdsn.c_str()))
    return kFail;
  return 0;
}

// CDREC: the receiver of a send entry, keyed as the send list keys it.
int receiver_detail(LPBVS *vs, LPBVS *list, int s) {
  long cn = 0;
  std::string station, vdsn;
  const int b = 6 * (s - 1);
  if (!get_number(list, -(2 * s - 1), cn) || !get_value(list, b + 6, vdsn) || !get_value(list, b + 7, station))
    return kFail;
  if (!put_now(vs, 1) || !put_value(vs, 4, vdsn) || !put_value(vs, 5, station) ||
      !put_value(vs, 6, station_name(station)) || !put_value(vs, 7, ""))
    return kFail;
  VDelem vd{};
  // The VD row and the KT row below are both required here, whereas send_detail treats the same
  // two as optional.
  if (getVDelemByCn(static_cast<int32_t>(cn), &vd) != 0) {
    inconsistent("VD", "SE", cn);
    return kFail;
  }
  KTelem kt{};
  if (getKTelemByCn(static_cast<int32_t>(cn), &kt) != 0) {
    inconsistent("KT", "SE", cn);
    return kFail;
  }
  return put_value(vs, 3, vd.DSNLOCAL) && put_date_time(vs, 8, kt.DTCREATED) ? 0 : kFail;
}

// A last-used date-time text, empty unless it begins with a digit.
std::string last_used(const char *text) { return zyn::dia::is_digit(text[0]) ? text : ""; }

// CDRE, RE1, REU: the receive entry of REL's line s.
int receive_entry_detail(const char *mask, LPBVS *vs, LPBVS *list, int s) {
  long cn = 0;
  if (!get_number(list, -s, cn)) return kFail;
  REelem re{};
  KTelem kt{};
  // An entry that is gone is reported to the user through aut_error and a message, not as a failed
  // copy: the return value is 0 and the mask stays unfilled. A caller has to look at aut_error to
  // tell this from success.
  if (getREelemByCn(static_cast<int32_t>(cn), &re) != 0 || getKTelemByCn(static_cast<int32_t>(cn), &kt) != 0) {
    aut_error = 1;
    zyn::dia::tell("RE_NOT_PENDING");
    return 0;
  }
  if (!put_number(list, -s, cn)) return kFail;
  const char *stamp = re.FLAGTSTAMP != 0 ? "Y" : "N";
  const std::string name = station_name(re.SIDSENDER), used = last_used(re.DTLASTUSED);
  // Both halves of the created and last-used pairs: empty when not a date.
  auto pair = [&](int f, const std::string &date) {
    // Fills two neighbouring fields: pair(10, ...) covers 10 and 11. An empty date clears both, so
    // no text from an earlier entry remains there.
    return date.empty() ? put_value(vs, f, "") && put_value(vs, f + 1, "") : put_date_time(vs, f, date.c_str());
  };
  bool ok = true;
  // The three masks show much the same entry but number their fields differently, so a new field
  // in one mask shifts the numbers in its own branch alone. A chain stops at the first failed put,
  // and what was written before it stays.
  if (is(mask, "CDRE")) {
    ok = put_now(vs, 1) && put_value(vs, 3, re.SIDSENDER) && put_value(vs, 4, name) &&
         put_value(vs, 5, re.UIDSENDER) && put_value(vs, 6, re.UIDLOCAL) && put_value(vs, 7, re.VDSN) &&
         put_value(vs, 8, re.COMMENTRE) && put_value(vs, 9, re.UIDCREATOR) && pair(10, kt.DTCREATED) &&
         pair(12, used);
  } else if (is(mask, "RE1")) {
    ok = put_now(vs, 1) && put_number(vs, 3, cn) && put_value(vs, 4, re.SIDSENDER) && put_value(vs, 5, name) &&
         put_value(vs, 6, re.UIDSENDER) && put_value(vs, 7, re.UIDLOCAL) && put_value(vs, 8, re.VDSN) &&
         put_value(vs, 9, re.DSNLOCAL) && put_value(vs, 10, stamp) && put_value(vs, 11, re.DISP) &&
         put_value(vs, 12, re.REPLACE) && put_value(vs, 13, re.BATCHJOB) && put_value(vs, 14, re.ACCTRECVR) &&
         put_value(vs, 15, re.COMMENTRE) && put_value(vs, 16, re.CODETABLE) && put_value(vs, 17, re.UIDCREATOR) &&
         pair(18, kt.DTCREATED) && pair(20, used);
  } else {  // REU
    ok = put_value(vs, 1, re.SIDSENDER) && put_value(vs, 2, re.UIDSENDER) && put_value(vs, 3, re.UIDLOCAL) &&
         put_value(vs, 4, re.VDSN) && put_value(vs, 5, re.DSNLOCAL) && put_value(vs, 6, re.ACCTRECVR) &&
         put_value(vs, 7, stamp) && put_value(vs, 8, re.DISP) && put_value(vs, 9, re.REPLACE) &&
         put_value(vs, 10, re.BATCHJOB) && put_value(vs, 11, re.CODETABLE) && put_value(vs, 12, re.COMMENTRE);
  }
  return ok ? 0 : kFail;
}

const char *privilege_text(const char *priv) {
  switch (priv[0]) {
    case 'A':
      return "Admin";
    case 'O':
      return "Operator";
    default:
      return "User";
  }
}

// The language of a code; unknown gives other.
const char *language_text(char code, const char *other) {
  switch (code) {
    case 'E':
      return "English";
    case 'D':
      return "Deutsch";
    case 'S':
      return "Españoles";
    case 'P':
      return "Português";
    case 'I':
      return "Italiano";
    case 'F':
      return "Français";
    default:
      return other;
  }
}

// SUSR, UUSR, DUSR: the user of USRL's line s.
int user_detail(const char *mask, LPBVS *vs, LPBVS *list, int s) {
  std::string uid;
  if (!get_value(list, 5 * (s - 1) + 4, uid)) return kFail;
  const bool codes = is(mask, "UUSR");
  // The || belongs to the second arm of the conditional: UUSR needs just the user in field 1, the
  // other two masks need the date and time and the user in field 3.
  if (codes ? !put_value(vs, 1, uid) : !put_now(vs, 1) || !put_value(vs, 3, uid)) return kFail;
  BTelem bt{};
  // For an unknown user the mask keeps the user id written above and the copy counts as done.
  if (getBTelemByUid(uid.c_str(), &bt) != 0) return 0;
  bool ok = true;
  if (codes) {
    // UUSR gets the stored privilege and language codes; the other masks get them as words.
    ok = put_value(vs, 2, bt.NAMEUSR) && put_value(vs, 3, bt.PRIVUSR) && put_value(vs, 4, bt.LANGUAGE);
  } else {
    const char code = bt.LANGUAGE[0];
    const char upper_code = static_cast<char>(std::toupper(static_cast<unsigned char>(code)));
    // SUSR ignores the case of the code and names an unknown one; DUSR compares it as stored. For
    // 'X' the first shows "undefined", the second "English".
    const char *language =
        is(mask, "SUSR") ? language_text(upper_code, "undefined") : language_text(code, "English");
    ok = put_value(vs, 4, bt.NAMEUSR) && put_value(vs, 5, privilege_text(bt.PRIVUSR)) && put_value(vs, 6, language);
  }
  return ok ? 0 : kFail;
}

// The dialog's language letter, upper-cased.
char language_letter() {
  const char *l = lpb_language();
  // The language of the masks comes first; when it is missing or does not begin with a letter,
  // that of the command layer is used, and 'E' when that is missing or empty too.
  if (l == nullptr || !std::isalpha(static_cast<unsigned char>(l[0]))) l = zyncmd_language();
  if (l == nullptr || l[0] == '\0') return 'E';
  return static_cast<char>(std::toupper(static_cast<unsigned char>(l[0])));
}

// When a job start runs, in the dialog's language.
std::string start_text(int32_t attempts) {
  const char letter = language_letter();
  char text[120];
  // Zero attempts means the job follows a successful transmission; any other count is the number
  // of failed attempts it waits for. For 3 and letter D the text is "Job wird nach 3 erfolglosen
  // Uebertragungsversuchen gestartet". Letters other than E and D get the English text with "L? "
  // in front.
  if (attempts == 0) {
    std::snprintf(text, sizeof text, "%s",
                  letter == 'E'   ? "Job will be started in case of successfull transmission"
                  : letter == 'D' ? "Job wird nach erfolgreicher Uebertragung gestartet"
                                  : "L? Job will be started in case of successfull transmission");
  } else if (letter == 'E') {
    std::snprintf(text, sizeof text, "Job will be started after %d failed sendattempts", static_cast<int>(attempts));
  } else if (letter == 'D') {
    std::snprintf(text, sizeof text, "Job wird nach %d erfolglosen Uebertragungsversuchen gestartet",
                  static_cast<int>(attempts));
  } else {
    std::snprintf(text, sizeof text, "L? Job will be started after %d failed sendattempts", static_cast<int>(attempts));
  }
  return text;
}

// SJSS, UJSS, DJSS: the job start of JSSL's line s.
int job_start_detail(const char *mask, LPBVS *vs, LPBVS *list, int s) {
  long cn = 0;
  if (!get_number(list, -s, cn)) return kFail;
  const bool change = is(mask, "UJSS");
  if (!change && (!put_now(vs, 1) || !put_number(vs, 3, cn))) return kFail;
  JSelem js{};
  // Without the row the copy still returns 0; SJSS and DJSS then show the date, time and number
  // already written, UJSS nothing new.
  if (getJSelemByCn(static_cast<int32_t>(cn), &js) != 0) return 0;
  const std::string attempts = std::to_string(js.CNTSENDATT);
  if (change)
    return put_value(vs, 1, js.SIDRCV) && put_value(vs, 2, js.UIDSENDER) && put_value(vs, 3, js.VDSN) &&
                   put_value(vs, 4, attempts) && put_value(vs, 5, js.BATCHJOB) && put_value(vs, 6, js.COMMENTJS)
               ? 0
               : kFail;
  // SJSS shows the attempts as a sentence, the other two masks as a plain number.
  if (is(mask, "SJSS"))
    return put_value(vs, 4, js.SIDRCV) && put_value(vs, 5, js.UIDSENDER) && put_value(vs, 6, js.VDSN) &&
                   put_value(vs, 7, js.BATCHJOB) && put_value(vs, 8, start_text(js.CNTSENDATT)) &&
                   put_value(vs, 9, js.COMMENTJS) && put_value(vs, 10, js.DTLASTUSED) &&
                   put_value(vs, 11, js.UIDCREATOR)
               ? 0
               : kFail;
  // Only DJSS reaches this point. It shows the creation time, which is in KT and not in JS, so a
  // missing command row is an inconsistency here and does not matter to the other two.
  KTelem kt{};
  if (getKTelemByCn(js.CN, &kt) != 0) {
    inconsistent("KT", "JS", cn);
    return kFail;
  }
  return put_value(vs, 3, js.SIDRCV) && put_value(vs, 4, station_name(js.SIDRCV)) && put_value(vs, 5, js.UIDSENDER) &&
                 put_value(vs, 6, js.VDSN) && put_value(vs, 7, attempts) && put_value(vs, 8, js.BATCHJOB) &&
                 put_value(vs, 9, js.COMMENTJS) && put_value(vs, 10, js.UIDCREATOR) &&
                 put_value(vs, 11, kt.DTCREATED) && put_value(vs, 12, js.DTLASTUSED)
             ? 0
             : kFail;
}

// The detail mask and the caller it needs ("" any).
struct Detail {
  const char *mask;
  const char *caller;
};
constexpr Detail kDetails[] = {{"DSPT", "DDT1"}, {"DSPR", "DDTR"}, {"CDREC", ""}, {"CDRE", ""},  {"RE1", ""},
                               {"REU", ""},      {"SUSR", "USRL"}, {"UUSR", "USRL"}, {"DUSR", "USRL"},
                               {"SJSS", "JSSL"}, {"UJSS", "JSSL"}, {"DJSS", "JSSL"}};

int detail(const char *mask, LPBVS *vs, const char *caller, LPBVS *list, int s) {
  for (const Detail &d : kDetails) {
    if (!is(mask, d.mask)) continue;
    // The list is tested here for all details, since the functions below use it without a test of
    // their own. A mask over the wrong caller is refused because its line layout and hidden keys
    // would be those of another list.
    if ((d.caller[0] != '\0' && !is(caller, d.caller)) || list == nullptr) return kFail;
    if (is(mask, "DSPT")) return send_detail(vs, list, s);
    if (is(mask, "DSPR")) return receive_detail(vs, list, s);
    if (is(mask, "CDREC")) return receiver_detail(vs, list, s);
    if (one_of(mask, {"CDRE", "RE1", "REU"})) return receive_entry_detail(mask, vs, list, s);
    if (one_of(mask, {"SUSR", "UUSR", "DUSR"})) return user_detail(mask, vs, list, s);
    // Takes whatever is left of kDetails, now the three job start masks. A mask added to the table
    // without a branch above would end up here.
    return job_start_detail(mask, vs, list, s);
  }
  std::printf("rpbcpy: type <%s> not supported\n", mask);
  return kFail;
}

}  // namespace

extern "C" int rpb_station_name(char *out, const char *sid) {
  STelem st{};
  // The result of the lookup is passed on, and out may be null for a caller that just wants to
  // know whether the station exists. On failure out is not written, so the caller must have set it
  // beforehand.
  const int rc = getSTelemBySid(sid != nullptr ? sid : "", &st);
  if (rc == 0 && out != nullptr) std::snprintf(out, sizeof st.STATNAME, "%s", st.STATNAME);
  return rc;
}

extern "C" int rpbcpy(const char *mask, LPBVS *vs, const char *caller, LPBVS *caller_vs) {
  const char *m = mask != nullptr ? mask : "";
  const char *c = caller != nullptr ? caller : "";
  const int s = dia_selected_row;
  // After the swap vs is the list and caller_vs the receiver mask, whichever of the two was on
  // top, so one branch below serves both directions.
  if (is(m, "SNDL") && is(c, "SNDDL")) {  // the copy always goes from the list into SNDL
    std::swap(m, c);
    std::swap(vs, caller_vs);
  }
  // This branch and the next come before the row test because they copy whole masks and need no
  // picked line.
  if (is(m, "SNDAP")) return caller_vs != nullptr ? send_values_back(caller_vs) : kFail;
  if (is(m, "CDSE1")) return is(c, "DELSR") && caller_vs != nullptr ? delete_request_back(vs, caller_vs) : kFail;
  if (s < 1) return kFail;  // every other copy takes the line picked
  if (is(m, "SNDDL")) return is(c, "SNDL") && caller_vs != nullptr ? receiver_back(vs, caller_vs, s) : kFail;
  if (is(m, "SIDL"))
    return value_back(vs, 3 * (s - 1) + 2, c, caller_vs,
                      {{{"SND", "CRRE", "CJSS", "DELSR", "RE", "REU"}, 1}, {{"DDT0", "SNDL"}, 2}}, true);
  if (is(m, "DSNL")) return value_back(vs, 2 * s, c, caller_vs, {{{"DDT0"}, 5}, {{"DELSR", "RE"}, 3}}, false);
  if (is(m, "DRNL")) return value_back(vs, 2 * s, c, caller_vs, {{{"DDT0"}, 5}}, false);
  return detail(m, vs, c, caller_vs, s);
}
