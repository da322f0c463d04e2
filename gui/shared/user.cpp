// The user record.
//
// The fields are fixed-size texts; every text enters through
// CopyPrintableString.  Texts are UTF-8 on both sides, so the code-page
// conversion of the id and the full name is the identity here.  The user
// station is held with 20 characters but the call interface takes 16: a
// longer one is refused before the call with the interface's own -5.  The
// person running the program is the account of the effective uid, looked up
// in the password database: the login variables can name anyone and are not
// consulted.
#include "gui/shared/user.h"
#include "gui/shared/recordfields.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <vector>

#include "gui/common/errorlist.h"

namespace zyn::gui {

namespace {

constexpr int kUserIdMax = 20;
constexpr size_t kCalUserSidMax = sizeof(ZynCalUserEntry::USERSID) - 1;

}  // namespace

std::string EffectiveUserName() {
  struct passwd pw {};
  struct passwd* found = nullptr;
  std::vector<char> scratch(4096);
  while (getpwuid_r(geteuid(), &pw, scratch.data(), scratch.size(), &found) == ERANGE && scratch.size() < 65536)
    scratch.resize(scratch.size() * 2);
  if (found == nullptr || found->pw_name == nullptr) return "";
  std::string name = found->pw_name;
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return name;
}

CUser::CUser() = default;

CUser::CUser(const CUser& other) { *this = other; }

CUser& CUser::operator=(const CUser& o) {
  if (this == &o) return *this;
  std::memcpy(uid_, o.uid_, sizeof uid_);
  std::memcpy(priv_, o.priv_, sizeof priv_);
  std::memcpy(prof_sess_, o.prof_sess_, sizeof prof_sess_);
  std::memcpy(language_, o.language_, sizeof language_);
  std::memcpy(name_, o.name_, sizeof name_);
  std::memcpy(password_, o.password_, sizeof password_);
  std::memcpy(user_sid_, o.user_sid_, sizeof user_sid_);
  return *this;
}

int CUser::SetUID(const std::string& v) { return SetRecordField(uid_, v); }
int CUser::SetPrivUsr(const std::string& v) { return SetRecordField(priv_, v); }
int CUser::SetProfSess(const std::string& v) { return SetRecordField(prof_sess_, v); }
int CUser::SetLanguage(const std::string& v) { return SetRecordField(language_, v); }
int CUser::SetNameUsr(const std::string& v) { return SetRecordField(name_, v); }
int CUser::SetPassword(const std::string& v) { return SetRecordField(password_, v); }
int CUser::SetUserSID(const std::string& v) { return SetRecordField(user_sid_, v); }

int CUser::GetNextUser(std::string* next) {
  char buffer[21] = "";
  const int rc = ZYN_CAL_CALL(zyndll_, m_pzynGetNextUser, "CUser::GetNextUser", uid_, buffer);
  if (rc == 0) {
    buffer[sizeof buffer - 1] = '\0';
    *next = buffer;
  }
  return rc;
}

int CUser::GetUserDB() {
  ZynCalUserEntry e{};
  const int rc = ZYN_CAL_CALL(zyndll_, m_pzynGetUser, "CUser::GetUserDB", uid_, &e);
  if (rc != 0) return rc;
  CopyRecordText(uid_, e.UID);
  OemToCharA(uid_, uid_);
  CopyRecordText(priv_, e.PRIVUSR);
  CopyRecordText(prof_sess_, e.PROFSESS);
  CopyRecordText(language_, e.LANGUAGE);
  CopyRecordText(name_, e.NAMEUSR);
  OemToCharA(name_, name_);
  CopyRecordText(password_, e.PASSWORD);
  CopyRecordText(user_sid_, e.USERSID);
  return 0;
}

int CUser::Write(int mode, const char* function) {
  if (std::strlen(user_sid_) > kCalUserSidMax) {
    // The interface's answer to a station id it cannot hold, without the call.
    (void)CalReport(function, "m_pzynUser", -5);
    return -5;
  }
  ZynCalUserEntry e{};
  CopyRecordText(e.UID, uid_);
  CharToOemA(e.UID, e.UID);
  if (mode != 2) {
    CopyRecordText(e.PRIVUSR, priv_);
    CopyRecordText(e.PROFSESS, prof_sess_);
    CopyRecordText(e.LANGUAGE, language_);
    CopyRecordText(e.NAMEUSR, name_);
    CharToOemA(e.NAMEUSR, e.NAMEUSR);
    CopyRecordText(e.PASSWORD, password_);
    CopyRecordText(e.USERSID, user_sid_);
  }
  return ZYN_CAL_CALL(zyndll_, m_pzynUser, function, mode, &e);
}

int CUser::CreateUserDB() { return Write(3, "CUser::CreateUserDB"); }
int CUser::UpdateUserDB() { return Write(1, "CUser::UpdateUserDB"); }
int CUser::DeleteUserDB() { return Write(2, "CUser::DeleteUserDB"); }

bool CUser::IsUserAuthorized() {
  const std::string name = EffectiveUserName();
  if (name.empty() || name.size() > static_cast<size_t>(kUserIdMax)) {
    // No account name, or one the user table cannot hold.
    ErrorList().AddError("CUser::IsUserAuthorized", "GetUserName", kGuiSystemBase + (name.empty() ? 1332 : 122));
    return false;
  }
  if (const int rc = SetUID(name); rc != 0) {
    ErrorList().AddError("CUser::IsUserAuthorized", "SetUID", rc);
    return false;
  }
  if (const int rc = GetUserDB(); rc != 0) {
    ErrorList().AddError("CUser::IsUserAuthorized", "GetUserDB", rc);
    return false;
  }
  return std::strpbrk(priv_, "AUO") != nullptr;
}

}  // namespace zyn::gui
