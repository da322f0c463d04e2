// The graphical programs' copy of the environment file (named by ZYNENV):
// its settings and comment lines in file order, the well-known keys as
// members, and the writer that puts it back in the form the server
// programs read.  User-interface thread only.
#ifndef ZYN_GUI_SHARED_ENVFILE_H
#define ZYN_GUI_SHARED_ENVFILE_H

#include <string>
#include <vector>

namespace zyn::gui {

class CEnvFile {
 public:
  // The comment key of an entry that is a comment line.
  static constexpr const char* kCommentKey = "*";
  // The file read when nothing names one.
  static constexpr const char* kDefaultFile = "/var/lib/zyn/zynenv.dat";

  // The file named by ZYNENV (empty when unset), read.
  CEnvFile();
  // That file, read.
  explicit CEnvFile(const std::string& file_name);

  // 1 read; 0 the file cannot be opened (everything stays as it was).
  int Read();
  // 1 written; 0 the file cannot be written (the old file stays whole).
  int Write();

  // The value of the first setting of exactly this key; empty when none.
  std::string GetValue(const std::string& key) const;
  // Replaces the value of the first entry of this key (case ignored) and
  // reloads the members: 0; -1 when there is none (nothing is added).
  int SetValue(const std::string& key, const std::string& value);
  // Appends a setting (the members are not reloaded): 0.
  int AddEntry(const std::string& key, const std::string& value);
  // Appends a comment line: 0.
  int AddComment(const std::string& line);
  // Removes the first entry of this key (case ignored) and reloads the
  // members: 0; -1 when there is none.
  int RemoveEntry(const std::string& key);
  // The settings in file order, comments skipped: 0 with the next one; -1
  // and both outputs empty after the last.  GetFirstEntry starts again.
  int GetFirstEntry(std::string* key, std::string* value);
  int GetNextEntry(std::string* key, std::string* value);

  std::string GetPath() const { return path_; }
  std::string GetDB() const { return db_; }
  std::string GetSystem() const { return system_; }
  std::string GetInitDir() const { return init_; }
  std::string GetTemp() const { return temp_; }
  std::string GetArcDir() const { return arcdir_; }
  std::string GetUsrDat() const { return usrdat_; }
  std::string GetSamples() const { return samples_; }
  std::string GetKeyDir() const { return keydir_; }
  std::string GetSpInDir() const { return spindir_; }
  std::string GetSpOutDir() const { return spoutdir_; }
  std::string GetSpFilesDir() const { return spfilesdir_; }
  // "Deutsch" for a LANGUAGE of "D" or "d", else "English".
  std::string GetLanguage() const { return language_; }
  std::string GetServer() const { return server_; }
  // "2956" without a PORT setting.
  std::string GetPort() const { return port_; }
  // The leading digits of AP_DISPLAY_INTERVAL ("1000" without the key); 0
  // when there are none.
  int GetAPDisplayInterval() const;
  std::string GetDBName() const { return dbname_; }
  std::string GetDBUser() const { return dbuser_; }
  std::string GetDBPsw() const { return dbpsw_; }
  // 1 for a DBLOG of "Y" or "y", else 0.
  int GetDBLog() const { return dblog_; }
  std::string GetFileName() const { return file_name_; }
  void SetFileName(const std::string& name) { file_name_ = name; }

  // The text a setting is written as: the key in 12 columns, " = ", the
  // value in single quotes with each quote inside doubled; no line end.
  static std::string FormatSetting(const std::string& key, const std::string& value);
  // Whether a line of the file is a setting, and its key and value when it
  // is (the reader's rule: a '=' after the first character, no leading '*').
  static bool ParseSetting(const std::string& line, std::string* key, std::string* value);

 private:
  void Reload();
  std::vector<std::string>::size_type FindIgnoringCase(const std::string& key) const;

  std::string path_, db_, system_, init_, temp_, arcdir_, usrdat_, samples_, keydir_, spindir_, spoutdir_,
      spfilesdir_, language_, server_, port_, ap_display_interval_, dbname_, dbuser_, dbpsw_;
  int dblog_ = 0;
  size_t position_ = 0;
  std::vector<std::string> keys_;
  std::vector<std::string> values_;
  std::string file_name_;
};

}  // namespace zyn::gui

#endif
