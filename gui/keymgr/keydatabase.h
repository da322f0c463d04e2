// The key manager's non-visual core: the start-up checks, its own reader of
// the environment file, the station and key lists read through the call
// interface, the import and deletion of key entries, key-pair generation by
// the security library with progress listeners, and the texts of codes.
// One object per process, used on the user-interface thread only.
#ifndef ZYN_GUI_KEYMGR_KEYDATABASE_H
#define ZYN_GUI_KEYMGR_KEYDATABASE_H

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zyn::keymgr {

// The key manager's own codes, returned negated by addKey.
constexpr int kDuplicateFileName = 24300201;
constexpr int kCopyFailed = 24300202;
constexpr int kCannotReadKeyFile = 24300203;

struct StationRecord {
  std::string sid;
};

struct KeyRecord {
  std::string sid;
  std::string beginText, endText;
  std::string keyFile;
  int32_t keyId = 0;
  bool isPublic = false;
  int32_t begin = 0, end = 0;
  // begin <= now <= end, now from the utility library's clock.
  bool validNow() const;
};

// The information part of one text key file.
struct KeyFileInfo {
  std::string createdBy, owner;
  int32_t created = 0;
  int serialNumber = 0, mode = 0, version = 0;
  uint32_t keyPairId = 0;
  int isPublic = 0;
  // Clears the record and reads path: 0 on success, 1 for an empty path,
  // else the security library's class byte.
  int read(const std::string& path);
};

class ProgressListener {
 public:
  virtual ~ProgressListener() = default;
  virtual void onProgress(int32_t value, int32_t total) = 0;
};

// "%04d/%02d/%02d %02d:%02d:%02d" of t in local time.
std::string formatDbDate(int32_t t);

class KeyDatabase {
 public:
  KeyDatabase();
  virtual ~KeyDatabase() = default;
  KeyDatabase(const KeyDatabase&) = delete;
  KeyDatabase& operator=(const KeyDatabase&) = delete;

  // ZYNENV set and naming an existing file or directory; writes
  // "ZYNENV: <value>" on standard output when it is set.
  bool checkEnvironment() const;
  // zyncalInit's result (virtual: the one seam a test replaces, since the
  // core's open does not fail).
  virtual int initCallInterface();

  int loadStations();
  int loadKeys();
  void clearStations() { stations_.clear(); }
  void clearKeys() { keys_.clear(); }
  int stationCount() const { return static_cast<int>(stations_.size()); }
  int keyCount() const { return static_cast<int>(keys_.size()); }
  std::string stationSid(int i) const;
  const StationRecord* station(int i) const;
  const KeyRecord* key(int i) const;
  const std::string& localStationSid() const { return localSid_; }

  // Imports the key file path for station: the index of the new record, or
  // a negated code.  The file is copied into the key directory (mode 0600)
  // unless it already is the file there; another file of that name is never
  // replaced, and only a copy made here is removed again.
  int addKey(const std::string& path, const StationRecord* station);
  // 0, -1 when the list holds no such record, or the call interface's code.
  int deleteKey(int32_t keyId, bool isPublic);
  bool hasKeyFile(const std::string& path) const;
  // 0 or class * 256 + code of the security library's result.
  int createKeyPair(const std::string& privateFile, const std::string& publicFile, int32_t notBefore,
                    int32_t notAfter, const std::string& owner, const std::string& creator, int bits);
  // The security library's text for a code below 10000, else the table's
  // (empty when it has none).
  std::string errorText(int code) const;
  // The value of key in the environment file named by ZYNENV, read by the
  // key manager's own rules; empty when not found.
  static std::string readEnvironmentValue(const std::string& key);
  // The process-wide listeners of a generation's progress (not owned).
  static void registerProgressListener(ProgressListener* listener);

 private:
  std::vector<std::unique_ptr<StationRecord>> stations_;
  std::vector<std::unique_ptr<KeyRecord>> keys_;
  std::map<int, std::string> errorTexts_;
  std::string localSid_;
};

}  // namespace zyn::keymgr

#endif
