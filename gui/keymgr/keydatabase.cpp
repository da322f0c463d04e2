// The key manager's core over the call interface and the security library.
#include "gui/keymgr/keydatabase.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>

#include "core/cmd/zyncal.h"
#include "security/zyncs/zkeyfile.h"
#include "security/zyncs/zsecunit.h"
#include "security/zyncs/zyncs.h"
#include "util/kox_dattim.h"

namespace zyn::keymgr {
namespace {

// One list serves all KeyDatabase objects, because the security library is given a plain function
// as callback. It holds borrowed pointers and has no removal, so a registered listener must stay
// alive as long as key pairs may be generated.
std::vector<ProgressListener*>& listeners() {
  static std::vector<ProgressListener*> list;
  return list;
}

// Only the low halves of both counters are passed on.
int progress_callback(int32_t doneLow, int32_t /*doneHigh*/, int32_t totalLow, int32_t /*totalHigh*/) {
  for (ProgressListener* l : listeners()) l->onProgress(doneLow, totalLow);
  return 0;
}

std::string trimmed(const std::string& s) {
  const char* ws = " \t\r\n";
  const size_t b = s.find_first_not_of(ws);
  // Text of blanks alone has no first character to keep, so it becomes empty.
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

// The part of path after its last separator, a drive prefix skipped.
std::string file_name(const std::string& path) {
  const size_t sep = path.find_last_of("/\\");
  std::string name = sep == std::string::npos ? path : path.substr(sep + 1);
  // A drive prefix without a separator is cut as well: "C:key.pub" gives "key.pub".
  if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0])) != 0) name.erase(0, 2);
  return name;
}

// Device and inode together identify a file whatever path leads to it.
bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Copies from to a new file to (mode 0600, made exclusively): true, with
// *made the new file's identity; a partial copy is removed.
bool copy_new(const std::string& from, const std::string& to, struct stat* made) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  // With O_EXCL the open fails if the name exists, so nothing is overwritten. That failure returns
  // without unlink, since the file found there is not ours.
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) {
    ::close(in);
    return false;
  }
  // The identity is taken from the open descriptor, not the path, so it is surely that of the file
  // created here.
  bool ok = ::fstat(out, made) == 0;
  char buf[8192];
  while (ok) {
    const ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A read of 0 bytes is the regular end of the source; a negative result is a failure.
      ok = n == 0;
      break;
    }
    // A write may take only part of the data: if 5000 of 8192 bytes went out, the next turn writes
    // the remaining 3192.
    for (ssize_t done = 0; ok && done < n;) {
      const ssize_t w = ::write(out, buf + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      ok = w > 0;
      if (ok) done += w;
    }
  }
  ::close(in);
  // Some file systems report a write error only at close, so a failing close also counts as a
  // failed copy.
  if (::close(out) != 0) ok = false;
  if (!ok) ::unlink(to.c_str());
  return ok;
}

// The texts are copied into strings, so the record does not depend on the entry afterwards.
KeyRecord record_of(const KeyEntry& e) {
  KeyRecord r;
  r.sid = e.szSid;
  r.beginText = e.szDtBegin;
  r.endText = e.szDtEnd;
  r.begin = e.lDtBegin;
  r.end = e.lDtEnd;
  r.keyFile = e.szKeyFile;
  r.keyId = e.iKeyId;
  r.isPublic = e.fPublic != 0;
  return r;
}

}  // namespace

// Both ends belong to the validity.
bool KeyRecord::validNow() const {
  const int32_t now = kox_time(nullptr);
  return begin <= now && now <= end;
}

// Returns 0 on success and otherwise the library's error class, or 1 for an empty path or one over
// 1024 characters, which is not passed to the library. The fields are filled in either case, so
// callers must check the result before using them.
int KeyFileInfo::read(const std::string& path) {
  *this = KeyFileInfo();
  CsKeyInfo info{};
  int rc = 1;
  if (!path.empty() && path.size() <= 1024) rc = readKeyFileInfo(path.c_str(), &info).errClass;
  keyPairId = info.keyPairId;
  owner = info.owner;
  createdBy = info.createdBy;
  version = info.version;
  serialNumber = info.serialNumber;
  mode = info.mode;
  isPublic = info.publicFlag;
  created = info.created;
  return rc;
}

// Local time in the form "2031/04/09 07:05:00", or empty if the conversion fails. addKey stores it
// beside the numeric time.
std::string formatDbDate(int32_t t) {
  const time_t tt = t;
  struct tm tm {};
  if (::localtime_r(&tt, &tm) == nullptr) return "";
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d/%02d/%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

KeyDatabase::KeyDatabase()
    : errorTexts_{{KEY_ENTRY_NOT_FOUND, "requested key entry not found"},
                  {KEY_ALLOC_FAILED, "memory allocation failed"},
                  {KEY_NO_VALID_LIST, "corrupted zyn environment"},
                  {KEY_WRONG_DATE_FORMAT, "wrong date format"},
                  {KEY_INVALID_SID, "the SID don't exist"},
                  {KEY_INSERT_DB_FAILED, "could't insert key entry in the database"},
                  {KEY_DELETE_DB_FAILED, "could't delete key entry in the database"},
                  {KEY_DUP_KEYID, "the key ID exist in the database"},
                  {KEY_DATE_OVERLAPPED, "another valid key entry in the database"},
                  {KEY_KEYFILE_NOT_EXIST, "the keyfile not exist"},
                  {kDuplicateFileName, "duplicate file name"},
                  {kCopyFailed, "could't copy key file to keydir"},
                  {kCannotReadKeyFile, "can't read keyfile"}} {}

// Only checks that what ZYNENV names exists; readEnvironmentValue opens it as a text file.
bool KeyDatabase::checkEnvironment() const {
  const char* env = std::getenv("ZYNENV");
  if (env == nullptr || *env == '\0') return false;
  std::printf("ZYNENV: %s\n", env);
  std::fflush(stdout);
  struct stat st {};
  return ::stat(env, &st) == 0;
}

int KeyDatabase::initCallInterface() { return zyncalInit(); }

int KeyDatabase::loadStations() {
  PTelem parm{};
  if (const int rc = zynGetParm("LID", &parm); rc != 0) return rc;
  localSid_ = parm.VAL;
  // previous is the cursor of the walk: the empty name asks for the first station, and each name
  // found is copied back to get the one after it. A nonzero result ends the walk.
  char previous[20] = "";
  char next[20] = "";
  while (zynGetNextStation(previous, next) == 0) {
    ZynCalStationEntry entry{};
    if (const int rc = zynGetStation(next, &entry); rc != 0) return rc;
    // The SID is taken over before the entry's contents are freed.
    stations_.push_back(std::make_unique<StationRecord>(StationRecord{entry.sid}));
    zynFreeStationEntries(&entry);
    std::memcpy(previous, next, sizeof previous);
  }
  return 0;
}

// The old records go first, so pointers obtained from key() end here, and a failure leaves the
// list empty. The interface's own list is only read.
int KeyDatabase::loadKeys() {
  keys_.clear();
  ZynCalKeyListHead* head = nullptr;
  if (const int rc = zynGetKeyListHead(&head); rc != 0) return rc;
  for (const ZynCalKeyListElem* e = head->first; e != nullptr; e = e->next)
    keys_.push_back(std::make_unique<KeyRecord>(record_of(e->entry)));
  return 0;
}

std::string KeyDatabase::stationSid(int i) const {
  const StationRecord* s = station(i);
  return s == nullptr ? std::string() : s->sid;
}

const StationRecord* KeyDatabase::station(int i) const {
  return i < 0 || i >= stationCount() ? nullptr : stations_[static_cast<size_t>(i)].get();
}

// An index out of range gives null. The pointer stays good until that key is deleted or the keys
// are loaded again, even when others are added.
const KeyRecord* KeyDatabase::key(int i) const {
  return i < 0 || i >= keyCount() ? nullptr : keys_[static_cast<size_t>(i)].get();
}

// Compares text, not files: another spelling of the same path does not match.
bool KeyDatabase::hasKeyFile(const std::string& path) const {
  for (const auto& k : keys_)
    if (k->keyFile == path) return true;
  return false;
}

// Returns the new key's index, or an error code with its sign turned. The file is read first, then
// copied into the key directory unless it is already there, then entered in the database; the
// record in memory is added only when all that succeeded.
int KeyDatabase::addKey(const std::string& path, const StationRecord* station) {
  if (station == nullptr || path.empty()) return -KEY_NO_VALID_LIST;
  CsKeyInfo info{};
  if (readKeyFileInfo(path.c_str(), &info).errClass != 0) return -kCannotReadKeyFile;
  KeyEntry entry{};
  entry.iKeyId = static_cast<int32_t>(info.keyPairId);
  std::snprintf(entry.szSid, sizeof entry.szSid, "%.16s", station->sid.c_str());
  std::snprintf(entry.szDtBegin, sizeof entry.szDtBegin, "%s", formatDbDate(info.notBefore).c_str());
  std::snprintf(entry.szDtEnd, sizeof entry.szDtEnd, "%s", formatDbDate(info.notAfter).c_str());
  entry.lDtBegin = info.notBefore;
  entry.lDtEnd = info.notAfter;
  entry.fPublic = static_cast<int16_t>(info.publicFlag != 0 ? 1 : 0);

  std::string keyDir = readEnvironmentValue("KEYDIR");
  if (keyDir.empty()) return -KEY_NO_VALID_LIST;
  struct stat st {};
  // A failed mkdir is not reported here; the copy below then fails and returns the error.
  if (::stat(keyDir.c_str(), &st) != 0) (void)::mkdir(keyDir.c_str(), 0700);
  while (keyDir.size() > 1 && keyDir.back() == '/') keyDir.pop_back();
  const std::string name = file_name(path);
  // A path ending in a separator leaves no name.
  if (name.empty()) return -kCannotReadKeyFile;
  // Trailing slashes are gone by now, so "/keys//" and "a.pub" give "/keys/a.pub"; the root
  // directory gives "/a.pub".
  const std::string target = (keyDir == "/" ? "" : keyDir) + "/" + name;

  struct stat source {}, existing {};
  const bool targetExists = ::stat(target.c_str(), &existing) == 0;
  if (targetExists && hasKeyFile(target)) return -kDuplicateFileName;
  if (::stat(path.c_str(), &source) != 0) return -kCannotReadKeyFile;
  // The entry's file field holds 254 characters: a longer target is refused
  // before anything is copied.
  if (target.size() >= sizeof entry.szKeyFile) return -kCopyFailed;
  bool copied = false;
  struct stat made {};
  // If the chosen file is itself the target, it is used in place. copied then stays false, so a
  // failing database call cannot remove the user's own file.
  if (targetExists) {
    // Another file of that name is never replaced.
    if (!same_file(source, existing)) return -kDuplicateFileName;
  } else {
    if (!copy_new(path, target, &made)) return -kCopyFailed;
    copied = true;
  }
  std::snprintf(entry.szKeyFile, sizeof entry.szKeyFile, "%s", target.c_str());
  if (const int rc = AddKeyEntry(&entry); rc != 0) {
    // Only the copy made here goes, and only while it still is that copy.
    struct stat now {};
    if (copied && ::stat(target.c_str(), &now) == 0 && same_file(now, made)) ::unlink(target.c_str());
    return -rc;
  }
  keys_.push_back(std::make_unique<KeyRecord>(record_of(entry)));
  return keyCount() - 1;
}

// The id alone is not enough, since a private and a public entry may carry the same one. The
// database goes first; if it refuses, the record stays. The key file itself is left on disk.
int KeyDatabase::deleteKey(int32_t keyId, bool isPublic) {
  if (const int rc = DeleteKeyEntryByKeyId(keyId, static_cast<int16_t>(isPublic ? 1 : 0)); rc != 0) return rc;
  for (auto it = keys_.begin(); it != keys_.end(); ++it)
    if ((*it)->keyId == keyId && (*it)->isPublic == isPublic) {
      keys_.erase(it);
      return 0;
    }
  // The database entry is gone, but no record in memory matched it.
  return -1;
}

int KeyDatabase::createKeyPair(const std::string& privateFile, const std::string& publicFile, int32_t notBefore,
                               int32_t notAfter, const std::string& owner, const std::string& creator, int bits) {
  (void)initSecurity();
  (void)setSecurityCallback(progress_callback);
  // The library must be initialised and the callback set before this call, so that listeners see
  // the progress. It is finalised after a failure too.
  const CsError err = generateKeyPairT(privateFile.c_str(), publicFile.c_str(), notBefore, notAfter, owner.c_str(),
                                       creator.c_str(), 1, 1, bits);
  (void)finalizeSecurity();
  // Class and code are packed into one number: class 3 with code 5 gives 773, which errorText
  // splits again. Success gives 0 if both are 0.
  return err.errClass * 256 + err.errCode;
}

std::string KeyDatabase::errorText(int code) const {
  // Codes below 10000 are packed library errors as createKeyPair returns them; the others are
  // looked up in the table, and an unknown one gives an empty text. The sign of an addKey error
  // must be turned back first.
  if (code < 10000) {
    CsError err{};
    err.errClass = static_cast<uint8_t>(code / 256);
    err.errCode = static_cast<uint8_t>(code % 256);
    err.sysError = 0;
    const char* text = createErrorMessage(err);
    return text == nullptr ? std::string() : std::string(text);
  }
  const auto it = errorTexts_.find(code);
  return it == errorTexts_.end() ? std::string() : it->second;
}

// Reads the file anew at each call and returns the first match, or an empty string if the file or
// the name is not found. Names are raised to upper case before the comparison, so key must be
// given in upper case.
std::string KeyDatabase::readEnvironmentValue(const std::string& key) {
  const char* env = std::getenv("ZYNENV");
  if (env == nullptr || *env == '\0') return "";
  std::ifstream in(env);
  if (!in) return "";
  std::string line;
  while (std::getline(in, line)) {
    // In "KEYDIR = '/keys' x" the sign is at 7, so the name is the first 6 characters, "KEYDIR",
    // and the value becomes "/keys".
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    // The writer puts one blank before the "=": that character is no part
    // of the name, whatever it is.
    std::string name = trimmed(line.substr(0, eq == 0 ? 0 : eq - 1));
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (name != key) continue;
    std::string value = trimmed(line.substr(eq + 1));
    // Blanks inside the quotes survive, as trimming came first. Text after the closing quote is
    // dropped; without one the rest of the line is the value.
    if (!value.empty() && value[0] == '\'') {
      value.erase(0, 1);
      const size_t close = value.find('\'');
      if (close != std::string::npos) value.erase(close);
    }
    return value;
  }
  return "";
}

// A listener registered twice is called twice for each step.
void KeyDatabase::registerProgressListener(ProgressListener* listener) { listeners().push_back(listener); }

}  // namespace zyn::keymgr
