// The logic of zyntpset, the setup of the transaction program that lets an
// LU 6.2 partner start a receiving communication process: the dialog's
// texts and presets, the split of the command line, the program check, the
// registration of the TP in the registry layer's machine keys where the
// TP starter reads it, and the event that tells a running starter.  The
// dialog (zyntpset.cpp) only shows what this model decides, so the model is
// tested without a display.
#ifndef ZYN_TOOLS_ZYNTPSET_TPSET_H
#define ZYN_TOOLS_ZYNTPSET_TPSET_H

#include <functional>
#include <string>

namespace zyn::tpset {

// Ids of the program's string table.
inline constexpr int kInstallErrorCaption = 16;
inline constexpr int kUnknownError = 17;
inline constexpr int kSetValueFailed = 21;
inline constexpr int kOpenKeyFailed = 22;
inline constexpr int kNoTpName = 25;
inline constexpr int kNoticeCaption = 28;
inline constexpr int kMissingText = 29;
inline constexpr int kInstallationComplete = 30;
inline constexpr int kBaseKeyServer = 35;
inline constexpr int kExistsCaption = 36;
inline constexpr int kExistsQuestion = 37;
inline constexpr int kBaseKeyClient = 38;
inline constexpr int kNoProgram = 40;
inline constexpr int kAccessDenied = 41;

// The text of a string id; null for an id without text.
const char *string_of(int id);
// The text of an error id for its box: its own text, else message 17 with
// the id.
std::string error_text(int id);
// The same for an information id: its own text, else message 29.
std::string notice_text(int id);

// Control ids and limits of the dialog "MainDlg".
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdCommandLine = 507;
inline constexpr int kIdTpName = 508;
inline constexpr int kIdLuAlias = 524;
inline constexpr int kTpNameMax = 128;
inline constexpr int kCommandLineMax = 256;
inline constexpr int kLuAliasMax = 8;
inline constexpr const char *kDefaultTpName = "ZYNRCV";
inline constexpr const char *kNewTpEvent = "SNABASE_NEWTP_EVENT";

// The window title: the version banner up to its version number, then
// " TP Setup"; "zynNT TP Setup" when the banner has no version number.
std::string title(const char *banner);

// The environment file of the program: the rest of its command line after
// the program's name and the blanks behind it when that names an existing
// file, else ZYNENV of the process (empty when unset).
std::string environment_file(const std::string &rest);

// The preset command line: the program directory of the environment file
// (key PGM, which defaults to SYSTEM) and "/zyncom", after the file was
// made the process's environment file; only "zyncom" when there is none or
// it cannot be used.
std::string preset_command_line(const std::string &envfile);

// Whether a typed character may enter the LU alias field: letters, digits,
// backspace, '#', '$', '%' and '@'.
bool lu_alias_accepts(int c);

// Splits the command line into the program and its parameters: after
// ".exe" (exact case) the first blank ends the program; without ".exe" the
// first blank does.  Without such a blank the whole line is the program.
void split_command_line(const std::string &line, std::string *path, std::string *params);

// The program check: 0 when the file exists and can be run, kNoProgram when
// it does not exist, kAccessDenied when it cannot be reached.
int check_program(const std::string &path);

// The base key of the TP definitions: kBaseKeyClient's text when the
// machine value "ClientType" of "Software\Microsoft\SNA Server\CurrentVersion"
// is "Windows 95" (any case), else kBaseKeyServer's.
std::string base_key();

// What the dialog's OK asks of the model.
struct Request {
  std::string tp_name;
  std::string command_line;
  std::string lu_alias;
};

// The outcome of OK: the message to show (0 none), whether it is an error
// (warning box with caption 16) or a notice (caption 28), and whether the
// dialog closes (with result 1).
struct Outcome {
  int message = 0;
  bool error = false;
  bool close = false;
};

// Asked once per run when the TP's key already exists: true to overwrite.
using AskOverwrite = std::function<bool()>;

// OK: checks the request, registers the TP (SNAServiceType 6,
// ConversationSecurity "no", AlreadyVerified "no", Timeout -1, Parameters,
// PathName, LocalLU only when an alias is given) under base key + TP name +
// "\Parameters", and sets the new-TP event of the installation's runtime
// directory (db_dir) when a TP starter holds it.  A Cancel of the overwrite
// question writes nothing and keeps the dialog open without a message.
Outcome on_ok(const Request &request, const std::string &db_dir, const AskOverwrite &ask);

}  // namespace zyn::tpset

#endif
