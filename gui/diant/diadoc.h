// The document of the send-entry dialog: the job list of the current mode
// (send entries, received files, completely sent, completely received),
// filtered by the state, station and file-name criteria, and the changes
// the view and the dialogs make through the call interface.  It owns the
// program's binding.  User-interface thread only.
#ifndef ZYN_GUI_DIANT_DIADOC_H
#define ZYN_GUI_DIANT_DIADOC_H

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "gui/common/mdi.h"
#include "gui/common/zyndll.h"
#include "gui/diant/diadll.h"
#include "gui/diant/jobentry.h"

namespace zyn::gui::diant {

// View modes.
enum DiaMode : int { kModeSend = 1, kModeReceive = 2, kModeSent = 3, kModeReceived = 4 };

// The profile section of the selection criteria for a user name.
std::string SelectionSection(const std::string& user);

class CDiaDoc : public CDocument {
 public:
  using JobList = std::map<int32_t, std::unique_ptr<CJobEntry>>;
  // Reads a profile value (section, key); a missing one reads as empty.
  using ProfileReader = std::function<std::string(const std::string&, const std::string&)>;
  // Shows a failure text (a message box with an OK button by default).
  using Reporter = std::function<void(const std::string&)>;

  CDiaDoc();
  ~CDiaDoc() override;

  // The start-up criteria: mode 1, state codes 2, 5, 5; the file-name
  // criterion from argument, else the profile's "VDSN"; station and state
  // criteria from "SID" and "STATUS" of the section of user.
  bool OnNewDocument(const std::string& argument, const std::string& user, const ProfileReader& profile);
  void DeleteContents();

  // Rebuilds the job list for the current mode and criteria; 1.
  virtual int ReadEntries();
  int MatchFilter(const CJobEntry& entry) const;
  static int MatchPattern(const std::string& text, const std::string& pattern);
  static std::string FormatLine(int mode, const CJobEntry& entry);

  // 1 done, 0 refused (the reply text shown).  mode 1 hold, 2 release, 3 delete.
  int SetSendEntry(int32_t cn, const std::string& sid, int mode);
  int SetRcvEntry(int32_t cn, int mode);
  int CreateSendEntry(std::string dsn, std::string disp, std::string format, std::string codein,
                      std::string inittime, std::string serial, std::string label, std::string vftyp,
                      int32_t maxrecl, std::string tstamp, std::string compression, std::string encryption,
                      std::string sid, std::string dsnnew, std::string codeout, std::string codetable);
  // Of the end-to-end response owed for incoming file cn_ie; 1 or 0.
  int ReleaseEerp(int32_t cn_ie);
  int DeleteEerp(int32_t cn_ie);

  const JobList& Jobs() const { return jobs_; }
  CDiaDll& Binding() { return dll_; }

  int GetMode() const { return mode_; }
  void SetMode(int mode) { mode_ = mode; }
  const std::string& GetStatusCriterion() const { return status_; }
  void SetStatusCriterion(const std::string& v) { status_ = v; }
  const std::string& GetSIDCriterion() const { return sid_; }
  void SetSIDCriterion(const std::string& v) { sid_ = v; }
  const std::string& GetVDSNCriterion() const { return vdsn_; }
  void SetVDSNCriterion(const std::string& v) { vdsn_ = v; }
  int GetStateCode(int which) const { return state_codes_[which]; }
  void SetStateCode(int which, int code) { state_codes_[which] = code; }

  void SetReporter(Reporter reporter) { report_ = std::move(reporter); }

 private:
  int Eerp(int32_t cn_ie, bool release);
  void Report(const std::string& text) const;

  JobList jobs_;
  CDiaDll dll_;
  std::string status_;
  std::string sid_;
  std::string vdsn_;
  int mode_ = kModeSend;
  int state_codes_[3] = {2, 5, 5};
  Reporter report_;
};

}  // namespace zyn::gui::diant

#endif
