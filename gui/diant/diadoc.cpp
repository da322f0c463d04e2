/*
 * Holds the job list of the dialog and carries out the commands on its entries. ReadEntries asks
 * the call interface for one entry after the other, each time passing the number of the last one,
 * and keeps in jobs_ what MatchFilter lets through under the current mode and criteria. The
 * commands hand a reply buffer to the interface, return 1 or 0 and show a failed call's reply
 * through Report. They leave jobs_ as it is, so a changed state shows only after another
 * ReadEntries.
 */
#include "gui/diant/diadoc.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "gui/common/msgbox.h"
#include "gui/common/strings.h"
#include "gui/common/waitcursor.h"
#include "gui/diant/diastrings.h"

namespace zyn::gui::diant {
namespace {

// The reply buffers: the call interface writes up to 512 bytes into the
// send and receive commands' replies, up to 1024 into the EERP commands'.
constexpr size_t kReplySize = 512;
constexpr size_t kEerpReplySize = 1024;

bool IsSendMode(int mode) { return mode == kModeSend || mode == kModeSent; }

// A text slot of the creation request: null when not given.
char* Slot(std::string& value) { return value.empty() ? nullptr : value.data(); }

}  // namespace

std::string SelectionSection(const std::string& user) {
  // User "op1" gives "Selection_op1"; an empty user shares one fixed section.
  return user.empty() ? "selection_of_unknown_user" : "Selection_" + user;
}

CDiaDoc::CDiaDoc() { AddDiaStrings(); }

CDiaDoc::~CDiaDoc() = default;

bool CDiaDoc::OnNewDocument(const std::string& argument, const std::string& user, const ProfileReader& profile) {
  DeleteContents();
  mode_ = kModeSend;
  state_codes_[0] = 2;
  state_codes_[1] = 5;
  state_codes_[2] = 5;
  // A file-name argument wins over the stored VDSN, while SID and STATUS come from the profile
  // alone; without a reader these reads give empty criteria.
  vdsn_ = argument;
  const std::string section = SelectionSection(user);
  auto read = [&](const char* key) { return profile ? profile(section, key) : std::string(); };
  if (vdsn_.empty()) vdsn_ = read("VDSN");
  sid_ = read("SID");
  status_ = read("STATUS");
  return true;
}

void CDiaDoc::DeleteContents() { jobs_.clear(); }

void CDiaDoc::Report(const std::string& text) const {
  if (report_)
    report_(text);
  else
    MessageBox(text, BoxIcon::kExclamation, BoxButtons::kOk);
}

int CDiaDoc::ReadEntries() {
  CWaitCursor wait;
  DeleteContents();
  const bool send = IsSendMode(mode_);
  ZynCalSendEntry record{};
  record.cn_se = record.cn_sk = record.cn_ie = record.cn_iz = record.cn_re = -1;
  int32_t previous = 0;
  for (;;) {
    // The list's regular end (-1) is no failure: no error-list entry for it.
    const int rc = send ? dll_.GetNextSend("CDiaDoc::ReadEntries", previous, &record)
                        : dll_.GetNextRcvEntry("CDiaDoc::ReadEntries", previous, &record);
    // A failure is reported, then ends the loop like the regular end; what was read up to then
    // stays in the list.
    if (rc != 0 && rc != -1) Report(StrF(send ? kStrSendListFailed : kStrRcvListFailed, rc));
    const int32_t number = send ? record.cn_se : record.cn_ie;
    if (rc != 0 || number < 1) break;
    auto entry = std::make_unique<CJobEntry>(CJobEntry::FromSendRecord(record, !send));
    if (MatchFilter(*entry) != 0) jobs_[number] = std::move(entry);
    // Moves on for entries the filter dropped as well, or the next call would deliver the same
    // entry again.
    previous = number;
  }
  if (mode_ == kModeSent || mode_ == kModeReceived) {
    const char direction = mode_ == kModeSent ? 'S' : 'R';
    ZynCalStatisticEntry row{};
    previous = 0;
    while (dll_.GetNextSS("CDiaDoc::ReadEntries", previous, nullptr, &row) == 0) {
      // Set before the skips below, which would otherwise ask for the same row without end.
      previous = row.cn;
      if (std::strncmp(row.action, "DEL", sizeof row.action) == 0 || row.direction[0] != direction) continue;
      // An entry already read from the live list has priority over the history row with the same
      // number.
      if (jobs_.count(row.cn) != 0) continue;
      auto entry = std::make_unique<CJobEntry>(CJobEntry::FromHistory(row));
      if (MatchFilter(*entry) != 0) jobs_[row.cn] = std::move(entry);
    }
  }
  return 1;
}

int CDiaDoc::MatchFilter(const CJobEntry& entry) const {
  if (!sid_.empty() && MatchPattern(entry.m_partner, sid_) == 0) return 0;
  if (!vdsn_.empty() && MatchPattern(entry.m_vdsn, vdsn_) == 0) return 0;
  if (!status_.empty() && MatchPattern(entry.m_stateLetters, status_) == 0) return 0;
  // State eee is hidden in these two modes only; the lists for sent and received entries still
  // show it.
  if ((mode_ == kModeSend || mode_ == kModeReceive) && entry.m_stateLetters == "eee") return 0;
  return 1;
}

// The whole text has to match. With "ABCBD" and "A*BD" the star first stands for nothing and B
// fits, but C is not D; the star then takes B, then BC, after which B and D fit and the result is
// 1.
int CDiaDoc::MatchPattern(const std::string& text, const std::string& pattern) {
  // Iterative walk with one back-track point per '*': the last star takes
  // one more character on every mismatch, which tries every later position.
  size_t t = 0, p = 0;
  size_t star = std::string::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (star != std::string::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return 0;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size() ? 1 : 0;
}

std::string CDiaDoc::FormatLine(int mode, const CJobEntry& entry) {
  const int number = IsSendMode(mode) ? entry.m_cnSE : entry.m_cnIZ;
  const char* format = "%7d  %-27s  %-16s  %-15s  %s";
  // The first call only measures; the buffer gets one more byte for the terminator. Widths are
  // minimums, so a longer name pushes the columns to its right instead of being cut.
  const int n = std::snprintf(nullptr, 0, format, number, entry.m_vdsn.c_str(), entry.m_route.c_str(),
                              entry.m_listDate.c_str(), entry.m_stateText.c_str());
  if (n < 0) return "";
  std::vector<char> line(static_cast<size_t>(n) + 1);
  std::snprintf(line.data(), line.size(), format, number, entry.m_vdsn.c_str(), entry.m_route.c_str(),
                entry.m_listDate.c_str(), entry.m_stateText.c_str());
  return std::string(line.data(), static_cast<size_t>(n));
}

int CDiaDoc::SetSendEntry(int32_t cn, const std::string& /*sid*/, int mode) {
  // The question mark is what Report shows when the call fails without writing a reply, for
  // instance because no adapter is loaded.
  char reply[kReplySize] = "?";
  if (dll_.SetSendEntry("CDiaDoc::SetSendEntry", cn, mode, reply) == 0) return 1;
  Report(reply);
  return 0;
}

int CDiaDoc::SetRcvEntry(int32_t cn, int mode) {
  char reply[kReplySize] = "?";
  if (dll_.SetRcvEntry("CDiaDoc::SetRcvEntry", cn, mode, reply) == 0) return 1;
  Report(reply);
  return 0;
}

// The texts are taken by value because Slot passes writable pointers into them; the copies live
// until this method returns, which covers the call.
int CDiaDoc::CreateSendEntry(std::string dsn, std::string disp, std::string format, std::string codein,
                             std::string inittime, std::string serial, std::string label, std::string vftyp,
                             int32_t maxrecl, std::string tstamp, std::string compression,
                             std::string encryption, std::string sid, std::string dsnnew, std::string codeout,
                             std::string codetable) {
  char reply[kReplySize] = "?";
  ZynCalSendEntryParms parms{};
  parms.dsn = Slot(dsn);
  parms.disp = Slot(disp);
  parms.format = Slot(format);
  parms.codein = Slot(codein);
  parms.inittime = Slot(inittime);
  parms.serial = Slot(serial);
  parms.label = Slot(label);
  parms.szVFTyp = Slot(vftyp);
  parms.lMaxRecl = maxrecl;
  parms.tstamp = Slot(tstamp);
  parms.comp = Slot(compression);
  parms.cryp = Slot(encryption);
  parms.sid = Slot(sid);
  parms.dsnnew = Slot(dsnnew);
  parms.codeout = Slot(codeout);
  parms.s_codetable = Slot(codetable);
  parms.s_msg = reply;
  if (dll_.CreateSendEntryS("CDiaDoc::CreateSendEntry", &parms) == 0) return 1;
  reply[kReplySize - 1] = '\0';
  Report(reply);
  return 0;
}

int CDiaDoc::Eerp(int32_t cn_ie, bool release) {
  ZynCalQsInfo info{};
  // The response has its own number, i_qsid, which has to be looked up from cn_ie first. If that
  // fails there is no reply text, so 0 goes back without a box.
  if (dll_.GetQsInfo(release ? "CDiaDoc::ReleaseEerp" : "CDiaDoc::DeleteEerp", cn_ie, &info) != 0) return 0;
  char reply[kEerpReplySize] = "?";
  const int rc = release ? dll_.QsRelease("CDiaDoc::ReleaseEerp", info.i_qsid, reply)
                         : dll_.QsDelete("CDiaDoc::DeleteEerp", info.i_qsid, reply);
  if (rc == 0) return 1;
  Report(reply);
  return 0;
}

int CDiaDoc::ReleaseEerp(int32_t cn_ie) { return Eerp(cn_ie, true); }
int CDiaDoc::DeleteEerp(int32_t cn_ie) { return Eerp(cn_ie, false); }

}  // namespace zyn::gui::diant
