// The graphical programs' record of one user of table BT, and whether the
// person running the program is a user of the system.  Lists, reads,
// creates, changes and deletes users through its own call-interface
// binding.  User-interface thread only.
#ifndef ZYN_GUI_SHARED_USER_H
#define ZYN_GUI_SHARED_USER_H

#include <string>

#include "gui/common/zyndll.h"

namespace zyn::gui {

class CUser {
 public:
  // Privilege "U", language "E", every other text empty.
  CUser();
  // Copies every field; the copy binds the call interface itself.
  CUser(const CUser& other);
  // Copies the fields and keeps this object's binding.
  CUser& operator=(const CUser& other);
  virtual ~CUser() = default;

  // Setters: 0, or 110 for a value that is not printable or too long (the
  // old value stays).
  std::string GetUID() const { return uid_; }
  int SetUID(const std::string& v);
  std::string GetPrivUsr() const { return priv_; }
  int SetPrivUsr(const std::string& v);
  std::string GetProfSess() const { return prof_sess_; }
  int SetProfSess(const std::string& v);
  std::string GetLanguage() const { return language_; }
  int SetLanguage(const std::string& v);
  std::string GetNameUsr() const { return name_; }
  int SetNameUsr(const std::string& v);
  std::string GetPassword() const { return password_; }
  int SetPassword(const std::string& v);
  std::string GetUserSID() const { return user_sid_; }
  int SetUserSID(const std::string& v);

  // Database operations: 0, or the code (101 no library, 102 no function,
  // else the call interface's), each failure with an error-list entry.
  // The user id after this record's UID (empty: the first, read afresh)
  // into *next; -1 after the last.
  int GetNextUser(std::string* next);
  // Reads the user of this record's UID; a failed read changes nothing.
  int GetUserDB();
  int CreateUserDB();
  int UpdateUserDB();
  // Only the UID matters.
  int DeleteUserDB();

  // Whether the effective user of this process, by its lower-cased account
  // name, is a user of table BT with privilege A, O or U; the record then
  // holds that user.  The login variables (USER, LOGNAME) are not consulted.
  bool IsUserAuthorized();

 private:
  int Write(int mode, const char* function);

  char uid_[21] = "";
  char priv_[2] = "U";
  char prof_sess_[2] = "";
  char language_[2] = "E";
  char name_[31] = "";
  char password_[17] = "";
  char user_sid_[21] = "";
  Czyndll zyndll_;
};

// The name of the account this process runs as (its effective uid), lower
// case; empty when it has none.
std::string EffectiveUserName();

}  // namespace zyn::gui

#endif
