// The manager's string table (English and German by resource id) and its
// command table: every command's menu text, accelerator and status-line
// prompt.  A prompt string holds the status-line text before a line break
// and the tool tip after it.
#ifndef ZYN_GUI_MANAGER_MGRSTRINGS_H
#define ZYN_GUI_MANAGER_MGRSTRINGS_H
#include <span>
#include <string>
#include "gui/common/commands.h"
namespace zyn::gui::manager {
// Command ids.
enum Command : int {
  kCmdNew = 57600,
  kCmdOpen = 57601,
  kCmdPrintSetup = 57606,
  kCmdPrint = 57607,
  kCmdPreview = 57609,
  kCmdCopy = 57634,
  kCmdArrange = 57649,
  kCmdCascade = 57650,
  kCmdTileHorz = 57651,
  kCmdTileVert = 57652,
  kCmdAbout = 57664,
  kCmdExit = 57665,
  kCmdHelpContents = 57667,
  kCmdContextHelp = 57669,
  kCmdHelp = 57670,
  kCmdDefaultHelp = 57671,
  kCmdNextPane = 57680,
  kCmdPrevPane = 57681,
  kCmdToolbar = 59392,
  kCmdStatusbar = 59393,
  kCmdSearch = 32772,
  kCmdMonitorLog = 32773,
  kCmdStatistics = 32774,
  kCmdStations = 32778,
  kCmdEdit = 32782,
  kCmdRemove = 32783,
  kCmdAdd = 32784,
  kCmdUser = 32785,
  kCmdReceive = 32787,
  kCmdOptions = 32788,
  kCmdMonitorStart = 32802,
  kCmdMonitorStop = 32803,
  kCmdExportDb = 32806,
  kCmdImportDb = 32807,
  kCmdExportJsUser = 32808,
  kCmdActivate = 32811,
  kCmdUpdate = 32813,
  kCmdExportStations = 32814,
  kCmdImportStations = 32815,
  kCmdImportJsUser = 32817,
  kCmdEnvironment = 32818,
  kCmdDisable = 32819,
  kCmdEnable = 32820,
  kCmdOperatorCommand = 32821,
  kCmdSend = 32822,
  kCmdErrorList = 32823,
  kCmdParameter = 32828,
  kCmdActivePanel = 32830,
  kCmdFilter = 32832,
  kCmdProgress = 32834,
  kCmdRename = 32893,
};
// Other strings.
enum MgrString : int {
  kStrMissingDb = 130,
  kStrUserRead = 134,
  kStrExecFailed = 136,
  kStrFatal = 138,
  kStrCalInit = 140,
  kStrNotAuthorized = 32378,
  kStrEnvRead = 32380,
  kStrLoadStation = 32382,       // code, station id
  kStrLoadStationTable = 32384,  // code
  kStrLoadUserTable = 32386,     // code
  kStrLoadResEntry = 32388,      // code, command number
  kStrLoadResTable = 32389,      // code
  kStrLoadJobStart = 32510,      // code, command number
  kStrLoadJobStartTable = 32706, // code
  kStrLoadUser = 32767,          // code, user id
  kStrParmRestart = 32377,
  kStrMonitorNotActive = 32614,
  kStrSelectStationFile = 32616,
  kStrOptCaption = 32858,
  kStrOptPageLog = 165,
  kStrOptPageStations = 167,
  kStrOptMessages = 61130,
  kStrOptActions,
  kStrOptSecurity,
  kStrOptErrors,
  kStrOptInformations,
  kStrOptReports,
  kStrOptCritical,
  kStrOptWarnings,
  kStrOptSortOrder,
  kStrOptSortId,
  kStrOptSortName,
  kStrOptSortOdette,
  kStrOptSortPhone,
  kStrOptSortDate,
  kStrOperCmdCaption = 143,
  kStrOperCmdLabel = 61123,
  kStrOperCmdRefused = 61124,
  kStrOperCmdFailed = 61125,     // code
  kStrParmStoreFailed = 32379,   // code, name
  kStrParmCaption = 178,
  kStrParmListLabel = 61120,
  kStrParmApply = 61121,
  kStrParmHelp = 61122,
  kStrLanguage = 32422,
  // Monitor control and the database transfers.
  kStrScmOpenFailed = 32391,      // code, description
  kStrServiceOpenFailed = 32393,  // code, description
  kStrScmAccessFailed = 61200,    // description
  kStrDumpRuTitle = 32399,
  kStrDumpRuFailed = 32401,       // code
  kStrDumpDbTitle = 32403,
  kStrDumpDbFailed = 32405,       // code
  kStrRestoreDbTitle = 32411,
  kStrRestoreDbFailed = 32413,    // code
  kStrRestoreRuTitle = 32415,
  kStrRestoreRuFailed = 32417,    // code
  kStrBackupFile = 32419,         // file
  kStrLocalStationId = 32421,     // id
  kStrBlank = 32424,
  kStrDumpStationsTitle = 32600,
  kStrStationWritten = 32601,     // id
  kStrStationDumpFailed = 32604,  // code, id
  kStrStationTableFailed = 32605, // code
  kStrStationsWritten = 32608,    // count, file
  kStrStationsNotWritten = 32610, // count
  kStrDoneWithErrors = 32612,     // count
  kStrRestoreDbEnded = 32733,     // code
  kStrRestoreStations = 32759,    // file
  kStrSelectBackupFile = 32761,
  kStrProgressDump = 61201,
  kStrProgressRestore = 61202,
  kStrProgressInitialize = 61203,
  kStrProgressDelete = 61204,
  kStrDumpModeCaption = 61205,
  kStrDumpModeQuestion = 61206,
  kStrDumpModeAppend = 61207,
  kStrDumpModeOverwrite = 61208,
  kStrStartStatusDenied = 61209,
  kStrStartStatusInvalid = 61210,
  kStrStartStatusOther = 61211,   // code
  kStrTreeTitle = 32923,
  kStrAppTitle = 57344,
  kStrIdle = 57345,
  kStrAboutVersion = 61100,  // "Version %s"
  kStrAboutCopyright = 61101,  // one %s: the year
  kStrSplashNotice = 61102,
  // Captions of the templates (the first field of their strings).
  kStrCaptionLog = 129,
  kStrCaptionStationtable = 131,
  kStrCaptionStatistics = 133,
  kStrCaptionUser = 135,
  kStrCaptionResident = 137,
  kStrCaptionJobstart = 139,
  kStrCaptionActivePanel = 182,
  // Top-level menus.
  kStrMenuFile = 61110,
  kStrMenuEdit,
  kStrMenuView,
  kStrMenuJobStart,
  kStrMenuMonitor,
  kStrMenuDatabase,
  kStrMenuWindow,
  kStrMenuHelp,
  // The monitor log and statistics views, the search dialog and printing.
  kStrSearchCaption = 142,
  kStrSearchFor = 61880,
  kStrSearchMatchCase = 61881,
  kStrSearchDirection = 61882,
  kStrSearchDown = 61883,
  kStrSearchUp = 61884,
  kStrSearchString = 61885,
  kStrSearchNotFound = 61886,
  kStrNoHelp = 61887,
  kStrMoreInformation = 61888,
  kStrMenuSearchEntry = 61889,
  kStrMenuOperCmdEntry = 61890,
  kStrPrintCaption = 61891,
  kStrPrintFailed = 61892,       // errno value
  kStrPreviewCaption = 61893,
  kStrPreviewPrev = 61894,
  kStrPreviewNext = 61895,
  kStrPreviewClose = 61896,
  kStrPreviewPage = 61897,       // page, page count
  // The record views and their dialogs.
  kStrColStation = 32491,
  kStrColVdsn = 32492,
  kStrColLanguage = 32493,
  kStrColSender = 32495,
  kStrColTarget = 32496,
  kStrColUser = 32621,
  kStrColComment = 32622,
  kStrColFullName = 32624,
  kStrColAuthorization = 32627,
  kStrColLastUsed = 32687,
  kStrColProgram = 32768,
  kStrJsCreateFailed = 32719,  // code, target station, VDSN
  kStrJsNoneSelected = 32720,
  kStrJsAskDelete = 32723,     // command number
  kStrJsDeleteFailed = 32725,  // code, target station, VDSN
  kStrJsUpdateFailed = 32727,  // code, target station, VDSN
  kStrReCreateFailed = 32482,  // code, station, VDSN
  kStrReNoneSelected = 32484,
  kStrReAskDelete = 32486,     // station, VDSN
  kStrReDeleteFailed = 32488,  // code, station, VDSN
  kStrReUpdateFailed = 32490,  // code, station, VDSN
  kStrUserCreateFailed = 32635,  // code, user id
  kStrUserDeleteFailed = 32739,  // code, user id
  kStrUserUpdateFailed = 32741,  // code, user id
  kStrUserAskDelete = 32743,     // user id
  kStrUserNoneSelected = 32745,
  kStrFileNoAccess = 32437,   // path
  kStrFileOpenError = 32439,  // cause, path
  kStrInvalidDsnLocal = 32494,  // the name
  kStrJobSelection = 32594,
  kStrProgramKind = 32857,
  kStrSelectCodeTable = 32879,
  kStrSelectFile = 32880,
  kStrVfSinix = 32881,
  kStrVfStandard = 32882,
  kStrVfText = 32886,
  // The station table view.
  kStrColOdetteId = 32567,
  kStrColPhone = 32569,
  kStrColState = 32571,
  kStrStNoneSelected = 61950,
  kStrStLocalNoDelete,
  kStrStAskDelete,        // station id
  kStrStRemoveFailed,     // code, station id
  kStrStDisableFailed,    // code, station id
  kStrStEnableFailed,     // code, station id
  kStrStMonitorChanging,
  kStrRenameNewName,
  kStrRenameFailed,       // code, old station id
  kStrRenameNotCarried,   // new station id
  kStrRenameCaption = 204,
  // The navigation pane's entries.
  kStrNavUsers = 32896,
  kStrNavJobs = 32897,
  kStrNavReceive = 32898,
  kStrNavSend = 32899,
  kStrNavLogs = 32900,
  kStrNavMonitor = 32901,
  kStrNavStatistics = 32902,
  kStrNavActivePanel = 32903,
  kStrNavDatabase = 32904,
  kStrNavExport = 32905,
  kStrNavImport = 32906,
  kStrNavStations = 32907,
  kStrNavJsUser = 32908,
  kStrNavSettings = 32909,
  kStrNavParameters = 32910,
  kStrNavOptions = 32911,
  kStrNavEnvironment = 32912,
  kStrNavStartProgram = 32913,
  kStrNavDialogProgram = 32914,
  kStrNavKeyProgram = 32915,
  kStrNavTrayProgram = 32916,
};
// The context menus of the record views.
enum ContextCommand : int {
  kCtxUserRemove = 32795,
  kCtxUserEdit = 32796,
  kCtxReEdit = 32798,
  kCtxReRemove = 32799,
  kCtxJsEdit = 32800,
  kCtxJsRemove = 32801,
  kCtxUserAdd = 32841,
  kCtxUserOperCmd = 32842,
  kCtxReAdd = 32843,
  kCtxReOperCmd = 32844,
  kCtxJsAdd = 32845,
  kCtxJsOperCmd = 32846,
  kCtxStDisable = 32790,
  kCtxStEnable = 32791,
  kCtxStActivate = 32792,
  kCtxStEdit = 32793,
  kCtxStRemove = 32794,
  kCtxStAdd = 32837,
  kCtxStExport = 32838,
  kCtxStImport = 32839,
  kCtxStCopy = 32895,
  kCtxStRename = 32894,
};
// The menu text of command id has this string id.
constexpr int MenuTextId(int command) { return 200000 + command; }
// The status-line part of a prompt (before its line break) has this id.
constexpr int StatusTextId(int command) { return 300000 + command; }
// Adds the table to the strings in force (once per process).
void AddManagerStrings();
std::span<const CommandRow> ManagerCommands();
// The status-line part and the tool-tip part of prompt string id.
std::string PromptStatus(int id);
std::string PromptTip(int id);
}  // namespace zyn::gui::manager
#endif
