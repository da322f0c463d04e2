/*
 * Holds the manager's English and German texts and its command table, and hands both to the main
 * window. One table mixes messages, menu texts under MenuTextId(id) and prompts under the plain
 * command id, a prompt being a status text and a tool tip divided by a line break.
 * AddManagerStrings registers that table and then, for the commands, extra rows under
 * StatusTextId(id) with the status part alone, which is the id the command table refers to. It has
 * to run before the main window is constructed, because the constructor looks up title, menus and
 * prompts through Str.
 */
#include "gui/manager/mgrstrings.h"

#include <deque>
#include <vector>

#include "gui/common/strings.h"

namespace zyn::gui::manager {
namespace {

// clang-format off
const StringRow kTexts[] = {
  {kStrMissingDb, "Missing zyn database. Create now?", "Die zyn-Datenbank fehlt. Jetzt anlegen?"},
  {kStrUserRead, "Error %d reading data base user table.\n", "Fehler %d beim Lesen der Benutzertabelle.\n"},
  {kStrExecFailed, "Execution of '%s' failed (error 0x%lx).", "Ausführung von '%s' fehlgeschlagen (Fehler 0x%lx)."},
  {kStrFatal, "Fatal error %d/0x%lx, perhaps lack on windows resources.",
   "Schwerer Fehler %d/0x%lx, eventuell fehlen Systemressourcen."},
  {kStrCalInit, "Error %d on zyncal.dll initialization, possible database problem.",
   "Fehler %d bei der Initialisierung von zyncal.dll, möglicherweise ein Datenbankproblem."},
  {kStrNotAuthorized,
   "User '%s' is not authorized to execute Zyntra Administrator\nPlease contact your Zyntra Systemadministrator(s)\n",
   "Benutzer '%s' ist nicht berechtigt, den Zyntra Administrator auszuführen\nBitte wenden Sie sich an Ihre(n) "
   "Zyntra-Systemadministrator(en)\n"},
  {kStrEnvRead, "Error occured while reading Zyntra environment.\n", "Fehler beim Lesen der Zyntra-Umgebung.\n"},
  {kStrLoadStation, "Error %d occured while loading station: %s.", "Fehler %d beim Laden der Station %s."},
  {kStrLoadStationTable, "Error %d occured while loading Stationtable\n", "Fehler %d beim Laden der Stationstabelle\n"},
  {kStrLoadUserTable, "Error %d occured while loading Usertable\n", "Fehler %d beim Laden der Benutzertabelle\n"},
  {kStrLoadResEntry, "Error %d occured while loading RE - table\nCommand number of RE: %ld",
   "Fehler %d beim Laden der RE-Tabelle\nKommandonummer des RE: %ld"},
  {kStrLoadResTable, "Error %d occured while loading RE-table\n", "Fehler %d beim Laden der RE-Tabelle\n"},
  {kStrLoadJobStart, "Error %d occured while loading JobStart - table\nCommand number of JS: %ld",
   "Fehler %d beim Laden der JobStart-Tabelle\nKommandonummer des JS: %ld"},
  {kStrLoadJobStartTable, "Error %d occured while loading JobStart-Table\n", "Fehler %d beim Laden der JobStart-Tabelle\n"},
  {kStrLoadUser, "Error %d occured while loading user: %s", "Fehler %d beim Laden des Benutzers %s"},
  {kStrParmRestart, "Parameter changes does not take affect until a restart of zyn-monitor.",
   "Parameteränderungen werden erst nach einem Neustart des zyn-Monitors wirksam."},
  {kStrParmStoreFailed, "Error %d occured while storing parameters %s.", "Fehler %d beim Speichern des Parameters %s."},
  {kStrParmCaption, "zyn - Parameter", "zyn - Parameter"},
  {kStrParmListLabel, "Parameter:", "Parameter:"},
  {kStrParmApply, "&Apply", "&Übernehmen"},
  {kStrParmHelp, "&Help", "&Hilfe"},
  {kStrOperCmdCaption, "zyn Operator Command", "zyn Operatorkommando"},
  {kStrOperCmdLabel, "Co&mmand:", "Ko&mmando:"},
  {kStrOperCmdRefused,
   "The command was not stored: it is longer than 254 characters or holds a control character.",
   "Das Kommando wurde nicht gespeichert: es ist länger als 254 Zeichen oder enthält ein Steuerzeichen."},
  {kStrOperCmdFailed, "Error %d occured while storing the operator command.",
   "Fehler %d beim Speichern des Operatorkommandos."},
  {kStrOptCaption, "Properties of Zyntra Administrator", "Eigenschaften des Zyntra Administrators"},
  {kStrOptPageLog, "MonitorLog", "MonitorLog"},
  {kStrOptPageStations, "Station Table", "Stationstabelle"},
  {kStrOptMessages, "Messages:", "Meldungen:"},
  {kStrOptActions, "&Actions", "&Aktionen"},
  {kStrOptSecurity, "&Security", "&Sicherheit"},
  {kStrOptErrors, "&Errors", "&Fehler"},
  {kStrOptInformations, "&Informations", "&Informationen"},
  {kStrOptReports, "&Reports", "&Berichte"},
  {kStrOptCritical, "&Critical errors", "&Kritische Fehler"},
  {kStrOptWarnings, "&Warnings", "&Warnungen"},
  {kStrOptSortOrder, "Sortorder:", "Sortierung:"},
  {kStrOptSortId, "&Station ID", "&Stations-ID"},
  {kStrOptSortName, "&Name", "&Name"},
  {kStrOptSortOdette, "&Odette ID", "&Odette-ID"},
  {kStrOptSortPhone, "&Phone", "&Telefon"},
  {kStrOptSortDate, "&Date", "&Datum"},
  {kStrMonitorNotActive, "zyn Monitor must be active !\n\nYou must start it first",
   "Der zyn Monitor muss aktiv sein!\n\nStarten Sie ihn zuerst"},
  {kStrSelectStationFile, "Select file with station definitions", "Datei mit Stationsdefinitionen auswählen"},
  {kStrLanguage, "Fehler beim Initialisieren der Sprache aufgetreten!", "Fehler beim Initialisieren der Sprache aufgetreten!"},
  {kStrTreeTitle, "Zyntra Tree", "Zyntra Baum"},
  {kStrAppTitle, "Zyntra - Administrator", "Zyntra - Administrator"},
  {kStrIdle, "Press F1, to get help; F5 for refresh", "Hilfe mit F1; F5 aktualisiert"},
  {kStrAboutVersion, "Zyntra Administrator Version %s", "Zyntra Administrator Version %s"},
  {kStrAboutCopyright, "Copyright (C) %s morvel", "Copyright (C) %s morvel"},
  {kStrSplashNotice, "Zyntra Administrator is starting ...", "Zyntra Administrator wird gestartet ..."},
  {kStrCaptionLog, "Monitor Log", nullptr},
  {kStrCaptionStationtable, "Stationtable", nullptr},
  {kStrCaptionStatistics, "Statistics", nullptr},
  {kStrCaptionUser, "User", nullptr},
  {kStrCaptionResident, "Resident Receive Entries", nullptr},
  {kStrCaptionJobstart, "Jobstart after Send Attempt", nullptr},
  {kStrCaptionActivePanel, "Active Panel", nullptr},
  {kStrMenuFile, "&File", "&Datei"},
  {kStrMenuEdit, "&Edit", "&Bearbeiten"},
  {kStrMenuView, "&View", "&Ansicht"},
  {kStrMenuJobStart, "&JobStart", "&ProgrammStart"},
  {kStrMenuMonitor, "&Monitor", "&Monitor"},
  {kStrMenuDatabase, "&Database", "Datenban&k"},
  {kStrMenuWindow, "&Window", "&Fenster"},
  {kStrMenuHelp, "&?", "&?"},

  // Menu texts.
  {MenuTextId(kCmdNew), "&New\tStrg+N", "&Neu\tStrg+N"},
  {MenuTextId(kCmdOpen), "&Open...\tStrg+O", "Ö&ffnen...\tStrg+O"},
  {MenuTextId(kCmdPrint), "&Print...\tStrg+P", "&Drucken...\tStrg+P"},
  {MenuTextId(kCmdPreview), "Pre&view", "Sei&tenansicht"},
  {MenuTextId(kCmdPrintSetup), "Printer&Setup", "Drucker&einrichtung"},
  {MenuTextId(kCmdExit), "E&xit", "&Beenden"},
  {MenuTextId(kCmdSearch), "&Search", "&Suchen\tStrg+F"},
  {MenuTextId(kCmdEdit), "&Edit", "&Bearbeiten"},
  {MenuTextId(kCmdRemove), "&Remove \tDel", "&Löschen \tEntf"},
  {MenuTextId(kCmdAdd), "&Add \tIns", "&Hinzufügen \tEinf"},
  {MenuTextId(kCmdCopy), "&Copy", "&Kopieren"},
  {MenuTextId(kCmdRename), "Re&name", "Umbe&nennen"},
  {MenuTextId(kCmdActivate), "A&ctivate", "&Aktivieren"},
  {MenuTextId(kCmdEnable), "En&able", "&Freigeben"},
  {MenuTextId(kCmdDisable), "&Disable", "&Sperren"},
  {MenuTextId(kCmdExportStations), "E&xport StationTable", "Stationen &exportieren"},
  {MenuTextId(kCmdImportStations), "&Import StationTable", "Stationen &importieren"},
  {MenuTextId(kCmdFilter), "&Filter", "&Filter"},
  {MenuTextId(kCmdProgress), "&Progress bar", "F&ortschrittsanzeige"},
  {MenuTextId(kCmdOperatorCommand), "Operator&Command \tRet", "Operator&kommando \tRet"},
  {MenuTextId(kCmdEnvironment), "En&vironment", "&Umgebungsdatei"},
  {MenuTextId(kCmdToolbar), "&Toolbar", "&Symbolleiste"},
  {MenuTextId(kCmdStatusbar), "&Statusbar", "S&tatusleiste"},
  {MenuTextId(kCmdMonitorLog), "Monitor &Log", "Monitor &Log"},
  {MenuTextId(kCmdStatistics), "Statisti&cs", "Statisti&k"},
  {MenuTextId(kCmdStations), "Stat&ions", "Stat&ionen"},
  {MenuTextId(kCmdUser), "&User", "&Benutzer"},
  {MenuTextId(kCmdReceive), "&Receive", "&Empfang"},
  {MenuTextId(kCmdSend), "&Send", "&Senden"},
  {MenuTextId(kCmdActivePanel), "&Active Panel", "&Aktive Leitungen"},
  {MenuTextId(kCmdParameter), "Para&meter", "Para&meter"},
  {MenuTextId(kCmdOptions), "&Options ...", "&Optionen ..."},
  {MenuTextId(kCmdMonitorStart), "&Start", "&Starten"},
  {MenuTextId(kCmdMonitorStop), "Sto&p", "Sto&ppen"},
  {MenuTextId(kCmdExportDb), "&Export", "&Exportieren"},
  {MenuTextId(kCmdImportDb), "&Import", "&Importieren"},
  {MenuTextId(kCmdExportJsUser), "Export of Jobstart Entries and User", "Exportieren von Jobstart-Einträgen und Benutzer"},
  {MenuTextId(kCmdImportJsUser), "Import of Jobstart Entries and User", "Importieren von Jobstart-Einträgen und Benutzer"},
  {MenuTextId(kCmdCascade), "&Cascade", "Über&lappend"},
  {MenuTextId(kCmdTileHorz), "Tile &Horizontally", "&Untereinander"},
  {MenuTextId(kCmdTileVert), "&Tile Vertically", "&Nebeneinander"},
  {MenuTextId(kCmdArrange), "&Arrange", "&Symbole anordnen"},
  {MenuTextId(kCmdUpdate), "&Update", "&Aktualisieren"},
  {MenuTextId(kCmdHelpContents), "&Contents", "&Hilfethemen"},
  {MenuTextId(kCmdAbout), "&About Zyntra Administrator...", "Inf&o über Zyntra Administrator..."},
  {MenuTextId(kCmdErrorList), "&Error list", "&Fehlerliste"},
  {MenuTextId(kCmdHelp), "&Help", "&Hilfe"},
  {MenuTextId(kCmdContextHelp), "Context &help", "&Direkthilfe"},
  {MenuTextId(kCmdNextPane), "Ne&xt pane", "&Nächster Bereich"},
  {MenuTextId(kCmdPrevPane), "Pre&vious pane", "&Voriger Bereich"},

  // The record views and their dialogs.
  {kStrColStation, "Station", "Station"},
  {kStrColVdsn, "Virtual Dataset Name", "virtueller Dateiname"},
  {kStrColLanguage, "Language", "Sprache"},
  {kStrColSender, "Sending station", "Sendestation"},
  {kStrColTarget, "Target station", "Zielstation"},
  {kStrColUser, "User", "Benutzer"},
  {kStrColComment, "Comment", "Kommentar"},
  {kStrColFullName, "full Name", "vollständiger Name"},
  {kStrColAuthorization, "Authorization", "Berechtigung"},
  {kStrColLastUsed, "last used", "zuletzt benutzt"},
  {kStrColProgram, "Program", "Programm"},
  {kStrJsCreateFailed,
   "Error %d occured while creating jobstart entry after send request for station %s and virtual dataset name %s.",
   "Fehler %d beim Anlegen des Programmstarts nach Sendeauftrag für Station %s und virtuellen Dateinamen %s."},
  {kStrJsNoneSelected, "No jobstart entry selected.", "Kein Programmstart ausgewählt."},
  {kStrJsAskDelete, "Do you really want to delete jobstart entry %d ?", "Wollen Sie den Programmstart %d wirklich löschen?"},
  {kStrJsDeleteFailed, "Error %d occured while deleting jobstart entry for station %s and virtual dataset name %s",
   "Fehler %d beim Löschen des Programmstarts für Station %s und virtuellen Dateinamen %s"},
  {kStrJsUpdateFailed, "Error %d occured while updating jobstart entry for station %s and virtual dataset name %s.",
   "Fehler %d beim Ändern des Programmstarts für Station %s und virtuellen Dateinamen %s."},
  {kStrReCreateFailed, "Error %d occured while creating RE for station %s and VDSN %s",
   "Fehler %d beim Anlegen des RE für Station %s und VDSN %s"},
  {kStrReNoneSelected, "No resident receive entry selected !", "Kein residenter Empfangseintrag ausgewählt!"},
  {kStrReAskDelete, "Do you really want to delete resident receive entry for station %s and virtual dataset name %s ?",
   "Wollen Sie den residenten Empfangseintrag für Station %s und virtuellen Dateinamen %s wirklich löschen?"},
  {kStrReDeleteFailed, "Error %d occured while deleting RE for station %s and VDSN %s",
   "Fehler %d beim Löschen des RE für Station %s und VDSN %s"},
  {kStrReUpdateFailed, "Error %d occured while changing RE for station %s and VDSN %s",
   "Fehler %d beim Ändern des RE für Station %s und VDSN %s"},
  {kStrUserCreateFailed, "Error %d occured while creating user %s", "Fehler %d beim Anlegen des Benutzers %s"},
  {kStrUserDeleteFailed, "Error %d occured while deleting user %s !", "Fehler %d beim Löschen des Benutzers %s!"},
  {kStrUserUpdateFailed, "Error %d occured while changing parameters for user %s",
   "Fehler %d beim Ändern der Angaben des Benutzers %s"},
  {kStrUserAskDelete, "Do you really want to delete user %s ?", "Wollen Sie den Benutzer %s wirklich löschen?"},
  {kStrUserNoneSelected, "No user selected !", "Kein Benutzer ausgewählt!"},
  {kStrFileNoAccess, "You are not authorized to acces file %s.\nPlease contact your system administrator.",
   "Sie sind nicht berechtigt, auf die Datei %s zuzugreifen.\nBitte wenden Sie sich an Ihren Systemadministrator."},
  {kStrFileOpenError, "Error %d occured while opening file %s in modeRead.\nPlease contact your system administrator.",
   "Fehler %d beim Öffnen der Datei %s zum Lesen.\nBitte wenden Sie sich an Ihren Systemadministrator."},
  {kStrInvalidDsnLocal, "Invalid value '%s' in the field 'New data set name'.",
   "Ungültiger Wert '%s' im Feld 'Neuer Dateiname'."},
  {kStrJobSelection, "zyn - Job selection", "zyn - Programm auswählen"},
  {kStrProgramKind, "The program has to be a command procedure and mustn't be of the type '.exe' or '.com'.",
   "Das Programm muss eine Kommandoprozedur sein und darf nicht vom Typ '.exe' oder '.com' sein."},
  {kStrSelectCodeTable, "Select Code-Table", "Codetabelle auswählen"},
  {kStrSelectFile, "Select File", "Datei auswählen"},
  {kStrVfSinix, "SINIX", "SINIX"},
  {kStrVfStandard, "Standard", "Standard"},
  {kStrVfText, "Text", "Text"},
  {MenuTextId(kCtxUserRemove), "&Remove", "&Löschen"},
  {MenuTextId(kCtxUserEdit), "&Edit", "&Bearbeiten"},
  {MenuTextId(kCtxReEdit), "&Edit", "&Bearbeiten"},
  {MenuTextId(kCtxReRemove), "&Remove", "&Löschen"},
  {MenuTextId(kCtxJsEdit), "&Edit", "&Bearbeiten"},
  {MenuTextId(kCtxJsRemove), "&Remove", "&Löschen"},
  {MenuTextId(kCtxUserAdd), "Add", "Hinzufügen"},
  {MenuTextId(kCtxUserOperCmd), "Operatorcommand", "Operatorkommando"},
  {MenuTextId(kCtxReAdd), "Add", "Hinzufügen"},
  {MenuTextId(kCtxReOperCmd), "Operatorcommand", "Operatorkommando"},
  {MenuTextId(kCtxJsAdd), "Add", "Hinzufügen"},
  {MenuTextId(kCtxJsOperCmd), "Operatorcommand", "Operatorkommando"},

  // Prompts: the status line before the line break, the tool tip after it.
  {kCmdMonitorLog, "Monitor log view\nMonitorLog view", "Ansicht des Monitorprotokolls\nMonitorprotokoll"},
  {kCmdStatistics, "list of statistics file\nstatistics file list", "Liste der Statistikdatei\nStatistikliste"},
  {kCmdStations, "View Station Table\n", "Stationstabelle anzeigen\n"},
  {kCmdUser, "View User Table", "Benutzertabelle anzeigen"},
  {kCmdReceive, "View resident receive entries\n", "Residente Empfangseinträge anzeigen\n"},
  {kCmdSend, "View Jobstart after Sendattempt entries\n", "Programmstarts nach Sendeversuch anzeigen\n"},
  {kCmdActivePanel, "list of active lines \n active panel list", "Liste der aktiven Leitungen \n Aktive Leitungen"},
  {kCmdOptions, "Options\n", "Optionen\n"},
  {kCmdMonitorStart, "Start zyn monitor\n", "zyn-Monitor starten\n"},
  {kCmdMonitorStop, "Stop zyn monitor\n", "zyn-Monitor stoppen\n"},
  {kCmdExportDb, "Dump zyn database\n", "zyn-Datenbank exportieren\n"},
  {kCmdImportDb, "Restore database from an existing dump\n", "Datenbank aus einem vorhandenen Export wiederherstellen\n"},
  {kCmdExportJsUser, "Dump Jobstart Entries and User\n", "Programmstarts und Benutzer exportieren\n"},
  {kCmdImportJsUser, "Restore Jobstart Entries and User\n", "Programmstarts und Benutzer wiederherstellen\n"},
  {kCmdEnvironment, "Edit zyn environment\n", "zyn-Umgebungsdatei bearbeiten\n"},
  {kCmdOperatorCommand, "Input zyn Operatorcommand\n", "zyn-Operatorkommando eingeben\n"},
  {kCmdParameter, "View zyn Parameter List\n", "zyn-Parameterliste anzeigen\n"},
  {kCmdUpdate, "Update window\n", "Fenster aktualisieren\n"},
  {kCmdSearch, "Search for string\n", "Nach Text suchen\n"},
  {kCmdNew, "Create a new document\nNew", "Neues Dokument anlegen\nNeu"},
  {kCmdOpen, "Open an existing document\nOpen", "Vorhandenes Dokument öffnen\nÖffnen"},
  {kCmdPrint, "Print the active document\nPrint", "Aktives Dokument drucken\nDrucken"},
  {kCmdPreview, "Display full pages\nPreview", "Ganze Seiten anzeigen\nSeitenansicht"},
  {kCmdPrintSetup, "Change the printer and printing options\nPrinter setup",
   "Drucker und Druckoptionen ändern\nDruckereinrichtung"},
  {kCmdExit, "Quit the application\nExit", "Anwendung beenden\nBeenden"},
  {kCmdEdit, "Edit the selected entry\nEdit", "Gewählten Eintrag bearbeiten\nBearbeiten"},
  {kCmdRemove, "Remove the selected entry\nRemove", "Gewählten Eintrag löschen\nLöschen"},
  {kCmdAdd, "Add an entry\nAdd", "Eintrag hinzufügen\nHinzufügen"},
  {kCmdCopy, "Copy the selected station\nCopy", "Gewählte Station kopieren\nKopieren"},
  {kCmdRename, "Rename the selected station\nRename", "Gewählte Station umbenennen\nUmbenennen"},
  {kCmdActivate, "Activate the selected station\nActivate", "Gewählte Station aktivieren\nAktivieren"},
  {kCmdEnable, "Enable the selected station\nEnable", "Gewählte Station freigeben\nFreigeben"},
  {kCmdDisable, "Disable the selected station\nDisable", "Gewählte Station sperren\nSperren"},
  {kCmdExportStations, "Export the station table\n", "Stationstabelle exportieren\n"},
  {kCmdImportStations, "Import a station table\n", "Stationstabelle importieren\n"},
  {kCmdFilter, "Filter the list\nFilter", "Liste filtern\nFilter"},
  {kCmdProgress, "Show the progress of the transfers\nProgress bar", "Fortschritt der Übertragungen anzeigen\nFortschritt"},
  {kCmdToolbar, "Show or hide the toolbar\nToggle ToolBar", "Symbolleiste ein- oder ausblenden\nSymbolleiste"},
  {kCmdStatusbar, "Show or hide the status bar\nToggle StatusBar", "Statusleiste ein- oder ausblenden\nStatusleiste"},
  {kCmdCascade, "Arrange windows so they overlap\nCascade Windows", "Fenster überlappend anordnen\nÜberlappend"},
  {kCmdTileHorz, "Arrange windows as non-overlapping tiles\nTile Horizontally",
   "Fenster untereinander anordnen\nUntereinander"},
  {kCmdTileVert, "Arrange windows side by side\nTile Vertically", "Fenster nebeneinander anordnen\nNebeneinander"},
  {kCmdArrange, "Arrange icons at the bottom of the window\nArrange Icons", "Symbole unten anordnen\nSymbole anordnen"},
  {kCmdHelpContents, "List help topics\nHelp Topics", "Hilfethemen auflisten\nHilfethemen"},
  {kCmdAbout, "Display program information, version number and copyright\nAbout",
   "Programminformation, Version und Copyright anzeigen\nInfo"},
  {kCmdErrorList, "Show the list of the last errors\nError list", "Liste der letzten Fehler anzeigen\nFehlerliste"},
  {kCmdHelp, "Display help for the current task or command\nHelp", "Hilfe zur aktuellen Aufgabe anzeigen\nHilfe"},
  {kCmdContextHelp, "Display help for clicked on buttons, menus and windows\nHelp",
   "Hilfe zu Schaltflächen, Menüs und Fenstern anzeigen\nDirekthilfe"},
  {kCmdNextPane, "Switch to the next window pane\nNext Pane", "Zum nächsten Fensterbereich wechseln\nNächster Bereich"},
  {kCmdPrevPane, "Switch back to the previous window pane\nPrevious Pane",
   "Zum vorigen Fensterbereich wechseln\nVoriger Bereich"},
};

// Every command of the manager: id, menu text, accelerator, prompt.
#define ROW(id, accel) {id, MenuTextId(id), accel, StatusTextId(id)}
// A new command needs a row here and a prompt in kTexts under its plain id: AddManagerStrings
// makes the StatusTextId(id) text, which ROW names as the prompt, only for ids found in both
// tables. A null accelerator means that the row names no key. The key given here appears in a menu
// only when the menu text has no tab of its own: kCmdSearch shows Ctrl+F with the English
// "&Search", but Strg+F with the German "&Suchen\tStrg+F".
const CommandRow kCommands[] = {
  ROW(kCmdNew, nullptr), ROW(kCmdOpen, nullptr), ROW(kCmdPrintSetup, nullptr), ROW(kCmdPrint, "Ctrl+P"),
  ROW(kCmdPreview, nullptr), ROW(kCmdCopy, nullptr), ROW(kCmdArrange, nullptr), ROW(kCmdCascade, nullptr),
  ROW(kCmdTileHorz, nullptr), ROW(kCmdTileVert, nullptr), ROW(kCmdAbout, nullptr), ROW(kCmdExit, nullptr),
  ROW(kCmdHelpContents, nullptr), ROW(kCmdContextHelp, "Shift+F1"), ROW(kCmdHelp, "F1"),
  ROW(kCmdNextPane, "F6"), ROW(kCmdPrevPane, "Shift+F6"), ROW(kCmdToolbar, nullptr), ROW(kCmdStatusbar, nullptr),
  ROW(kCmdSearch, "Ctrl+F"), ROW(kCmdMonitorLog, nullptr), ROW(kCmdStatistics, nullptr), ROW(kCmdStations, nullptr),
  ROW(kCmdEdit, nullptr), ROW(kCmdRemove, nullptr), ROW(kCmdAdd, nullptr), ROW(kCmdUser, nullptr),
  ROW(kCmdReceive, nullptr), ROW(kCmdOptions, nullptr), ROW(kCmdMonitorStart, nullptr),
  ROW(kCmdMonitorStop, nullptr), ROW(kCmdExportDb, nullptr), ROW(kCmdImportDb, nullptr),
  ROW(kCmdExportJsUser, nullptr), ROW(kCmdActivate, nullptr), ROW(kCmdUpdate, nullptr),
  ROW(kCmdExportStations, nullptr), ROW(kCmdImportStations, nullptr), ROW(kCmdImportJsUser, nullptr),
  ROW(kCmdEnvironment, nullptr), ROW(kCmdDisable, nullptr), ROW(kCmdEnable, nullptr),
  ROW(kCmdOperatorCommand, nullptr), ROW(kCmdSend, nullptr), ROW(kCmdErrorList, "Ctrl+E"),
  ROW(kCmdParameter, nullptr), ROW(kCmdActivePanel, nullptr), ROW(kCmdFilter, nullptr), ROW(kCmdProgress, nullptr),
  ROW(kCmdRename, nullptr),
};
#undef ROW
// clang-format on

std::string Before(const char* s) {
  // A null pointer counts as an empty text, since building a std::string from null is undefined
  // behaviour. The copy also frees the result from the lifetime of s, which may point into a
  // temporary, as it can when PromptStatus calls.
  const std::string text = s != nullptr ? s : "";
  // The first line break ends the status part. Without one, find gives npos and substr returns the
  // whole text, so "View User Table" is unchanged, while "Stop zyn monitor\n" loses just its
  // break. Blanks are kept: "list of active lines \n active panel list" gives "list of active
  // lines " with the blank at its end.
  return text.substr(0, text.find('\n'));
}

}  // namespace

// Works in two steps: kTexts is registered as it stands, then a second set of rows is derived from
// the prompts of the commands in kCommands. A further call does nothing, so callers need not know
// whether the texts have already been added.
void AddManagerStrings() {
  // The initialiser of a function-local static runs at the first call only, and C++ makes another
  // thread arriving meanwhile wait until it has finished. This is what keeps the rows from being
  // registered twice and the derived texts from being built again. The value itself carries no
  // information, hence the cast to void at the end.
  static const bool added = [] {
    // kTexts is a constant at namespace scope and its texts are string literals, so the rows and
    // what they point to last as long as the process. Rows with a null German text, such as the
    // view captions, go in with the null.
    AddStrings(kTexts);
    // The status-line parts of the prompts, kept for the process.
    static std::deque<std::string> parts;
    // Static like the strings it points into, so that rows and texts both outlive this call. The
    // vector is filled completely before it is handed over, and nothing is added later that could
    // move its elements.
    static std::vector<StringRow> rows;
    // Prompts are recognised by id alone, as rows whose id is that of a command. For kCmdPrint the
    // row "Print the active document\nPrint" with its German "Aktives Dokument drucken\nDrucken"
    // leads to a new row under StatusTextId(kCmdPrint) that holds "Print the active document" and
    // "Aktives Dokument drucken". The order of rows in kTexts does not matter.
    for (const StringRow& r : kTexts) {
      // Rows from 200000 up are passed over before the command table is searched. A command whose
      // id lay in that range would therefore get no status row, even with a prompt in kTexts, so
      // command ids have to stay below this limit.
      if (r.id >= 200000) continue;
      bool command = false;
      // Once set, the flag stays set for the rest of the table, so a later command that differs
      // cannot clear it. An id listed twice in kCommands would still produce a single status row,
      // because only the fact of a match is kept, not the number of matches.
      for (const CommandRow& c : kCommands) command = command || c.id == r.id;
      // Rows that belong to no command end here. Their line breaks are part of the message, as in
      // the text that asks for the monitor to be started, and must not be taken for the border
      // between status text and tool tip.
      if (!command) continue;
      // The row keeps a bare pointer into the string just stored, so that string must never move.
      // A deque leaves its existing elements in place when emplace_back adds another; a vector
      // would move them as it grew, and the pointer to a short text held inside the string object
      // itself would then dangle.
      const char* en = parts.emplace_back(Before(r.english)).c_str();
      // The null is passed on instead of being given to Before, which would turn it into an empty
      // string. A derived row thus lacks its German text exactly when its source row does, and an
      // absent translation stays distinct from an empty one.
      const char* de = r.german != nullptr ? parts.emplace_back(Before(r.german)).c_str() : nullptr;
      // This is the id that ROW writes into the command's prompt field, so the table and the
      // derived texts meet here. The full prompt stays registered under r.id, where PromptStatus
      // and PromptTip read it; the derived row is an addition and replaces nothing.
      rows.push_back({StatusTextId(r.id), en, de});
    }
    // Registered after the loop and in one go: during the loop push_back may still move the rows
    // to new storage, whereas from here on the vector no longer changes.
    AddStrings(rows);
    // The lambda has to yield a value for the static to hold; nothing reads it afterwards.
    return true;
  }();
  (void)added;
}

// The span points at the constant table itself, so it stays valid for the whole run and the caller
// has nothing to free. The rows carry string ids and not texts, so handing out the table needs no
// registered strings; looking up those ids does.
std::span<const CommandRow> ManagerCommands() { return kCommands; }

// Cuts the full prompt anew at each call instead of reading the row under StatusTextId(id). Both
// go through Before, so the two ways cut a prompt at the same place, and this one also works for
// an id that is not in kCommands. The pointer stays good for long enough, because what Str returns
// lives until the end of the whole expression and Before has made its copy by then.
std::string PromptStatus(int id) { return Before(Str(id).c_str()); }

// The counterpart of PromptStatus: everything after the first line break. The result is empty both
// when there is no break and when nothing follows it, and BuildToolBar takes an empty tip as the
// sign to show the status text instead. "Print the active document\nPrint" gives "Print", "View
// User Table" gives nothing.
std::string PromptTip(int id) {
  // One copy serves both the search and the cut, so the position found is certain to belong to the
  // text it is applied to.
  const std::string text = Str(id);
  const auto nl = text.find('\n');
  // The test for npos is needed because npos + 1 wraps round to 0, which would return the whole
  // prompt as the tip. A break at the very end is no special case: "ab\n" has size 3 and its break
  // at 2, and substr(3), starting exactly at the size, gives an empty string without throwing. A
  // blank after the break is kept, so the Active Panel's tip begins with one.
  return nl == std::string::npos ? std::string() : text.substr(nl + 1);
}

}  // namespace zyn::gui::manager
