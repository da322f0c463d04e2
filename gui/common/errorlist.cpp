// The error list and the texts of the GUI return codes.
//
// The history is a fixed ring of 20 entries kept oldest first: a 21st entry
// moves entries 1 to 19 down and becomes entry 19.  The text table lists
// every code once with its English and German text, in a fixed order; a
// lookup takes the first row of the code, else row 0 ("not known").  The
// database programs' table lacks the registry code 181.  Codes of the form
// 700000 plus a system error are never in the table.
#include "gui/common/errorlist.h"

#include <cstdio>
#include <ctime>

#include "gui/common/msgbox.h"

namespace zyn::gui {
namespace {

// Failures are logged into a small in-memory history, and return codes are turned into text in the
// chosen language. AddError is the one writer of the history; the getters and FormatLine read it
// by position, while GetText and ShowError work from the code alone and leave the history
// untouched. Logging and showing a failure are therefore two separate calls. ErrorList() hands out
// one shared object, so a language set through it holds for its later users too. Nothing here
// locks, so calls must stay on one thread.
struct CodeText {
  int code;
  const char* english;
  const char* german;
};

// Row 0 must stay first, since GetText falls back to it by position. The rest is searched from top
// to bottom and need not be sorted, but a second row with a code already listed would never be
// reached. Both texts must be non-null, because GetText builds a std::string from them; an empty
// text is allowed and comes back as an empty string, as for 182, not as the fallback.
constexpr CodeText kTexts[] = {
    {0, "ERROR description is not known.", "Zu diesem FEHLER gibt es keine Beschreibung."},
    {99, "Not further specified error occured.", "Ein nicht näher bezeichneter Fehler ist aufgetreten."},
    {101, "Can't load a DLL.", "Eine Bibliothek kann nicht geladen werden."},
    {102, "The address of a function within a DLL can't be assigned.",
     "Die Adresse einer Funktion in einer Bibliothek kann nicht ermittelt werden."},
    {110, "There is an invalid parameter value.", "Ein Parameterwert ist ungültig."},
    {111, "There is an invalid parameter value within the ST-table.", "Ein Parameterwert der ST-Tabelle ist ungültig."},
    {112, "There is an invalid parameter value within the RT-table.", "Ein Parameterwert der RT-Tabelle ist ungültig."},
    {113, "There is an invalid parameter value within the OP-table.", "Ein Parameterwert der OP-Tabelle ist ungültig."},
    {114, "There is an invalid parameter value within the NK-table.", "Ein Parameterwert der NK-Tabelle ist ungültig."},
    {115, "There is an invalid parameter value within the LU-table.", "Ein Parameterwert der LU-Tabelle ist ungültig."},
    {116, "There is an invalid parameter value within the XP-table.", "Ein Parameterwert der XP-Tabelle ist ungültig."},
    {118, "There is an invalid parameter value within the TC-table.", "Ein Parameterwert der TC-Tabelle ist ungültig."},
    {119, "The stations-ID of the neighbor node is invalid.", "Die Stations-ID des Nachbarknotens ist ungültig."},
    {120, "invalid protocol value.", "ungültiger Protokollwert."},
    {121, "invalid ISDN address.", "ungültige ISDN-Adresse."},
    {122, "invalid X.25 address.", "ungültige X.25-Adresse."},
    {150, "There is no database entry.", "Es gibt keinen Eintrag in der Datenbank."},
    {170, "Error occured while create an event.", "Fehler beim Anlegen eines Ereignisses."},
    {171, "Pipe is pending.", "Die Pipe ist beschäftigt."},
    {172, "Error occured while creating the pipe.", "Fehler beim Anlegen der Pipe."},
    {173, "Error occured while reading the pipe.", "Fehler beim Lesen der Pipe."},
    {174, "Error occured while opening the pipe.", "Fehler beim Öffnen der Pipe."},
    {175, "Error occured while writing the pipe.", "Fehler beim Schreiben der Pipe."},
    {176, "No further data.", "Keine weiteren Daten."},
    {177, "Timeout occured.", "Zeitüberschreitung."},
    {178, "Pipe is empty.", "Die Pipe ist leer."},
    {179, "Error occured while opening the file.", "Fehler beim Öffnen der Datei."},
    {180, "Error occured while creating a thread.", "Fehler beim Anlegen eines Threads."},
    {-1, "There is no further entry in the database.", "Es gibt keinen weiteren Eintrag in der Datenbank."},
    {-2, "Error occured while trying to close a database table.", "Fehler beim Schließen einer Datenbanktabelle."},
    {-3, "Error occured while trying to open a database table.", "Fehler beim Öffnen einer Datenbanktabelle."},
    {-5, "A parameter is incorrect.", "Ein Parameter ist falsch."},
    {-7, "Access denied on database.", "Der Zugriff auf die Datenbank wurde verweigert."},
    {12, "There is an invalid parameter name.", "Ein Parametername ist ungültig."},
    {13, "There is an invalid stations-ID name.", "Eine Stations-ID ist ungültig."},
    {14, "The jobstart entry can't be found.", "Der Jobstart-Eintrag wurde nicht gefunden."},
    {15, "There is neither a X.25 nor a ISDN-address in the XP-parameter list.",
     "Die XP-Parameter enthalten weder eine X.25- noch eine ISDN-Adresse."},
    {16, "The dataset name is invalid.", "Der Dateiname ist ungültig."},
    {17, "The job doesn't exist.", "Der Auftrag existiert nicht."},
    {18, "There are no privileges for the user to access the job.",
     "Der Benutzer hat keine Berechtigung für diesen Auftrag."},
    {19, "This entry already exists.", "Dieser Eintrag existiert bereits."},
    {20, "There is an invalid user ID.", "Die Benutzer-ID ist ungültig."},
    {21, "The user can't change his own privileges.", "Der Benutzer kann seine eigenen Rechte nicht ändern."},
    {22, "This user doesn't exist or wants to delete himself.",
     "Dieser Benutzer existiert nicht oder will sich selbst löschen."},
    {23, "This user already exists.", "Dieser Benutzer existiert bereits."},
    {24, "There are routing entries for this station.", "Für diese Station gibt es Routing-Einträge."},
    {25, "Error occured while waking the monitor.", "Fehler beim Wecken des Monitors."},
    {26, "Error occured while writing to a pipe.", "Fehler beim Schreiben in eine Pipe."},
    {27, "The dataset name doesn't exist.", "Der Dateiname existiert nicht."},
    {28, "The environment file doesn't exist.", "Die Umgebungsdatei existiert nicht."},
    {29, "This jobstart entry already exists.", "Dieser Jobstart-Eintrag existiert bereits."},
    {30, "The jobstart entry can't be found.", "Der Jobstart-Eintrag wurde nicht gefunden."},
    {123, "There is an invalid value for parameter link within the XP-table.",
     "Der Wert des Parameters LINK der XP-Tabelle ist ungültig."},
    {34, "zyn is still running.", "zyn läuft noch."},
    {181, "Error occured while updating a registry entry.", "Fehler beim Ändern eines Registry-Eintrags."},
    {182, "", ""},
};

// Holds the time of day without a date, so entries from different days can't be told apart by it.
// The eight characters and the terminator fit the buffer with room to spare.
std::string local_time_text() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
  return text;
}

}  // namespace

// The time is taken here, at logging, not when the entry is shown. Any code is accepted, including
// 0 and codes without a text.
void CErrorList::AddError(const std::string& function, const std::string& explanation, int code) {
  if (count_ == kHistory) {
    // With 20 entries held, entry 1 moves to 0 and so on up to 19 to 18, and count_ falls to 19,
    // so the new entry lands in slot 19. An index taken before this then names the next newer
    // entry. Going upward matters: each slot is moved out before it is overwritten.
    for (int i = 1; i < kHistory; ++i) history_[i - 1] = std::move(history_[i]);
    --count_;
  }
  // Replaces the whole slot, including strings left in an unspecified state by the move above.
  history_[count_] = Entry{function, explanation, code, local_time_text()};
  ++count_;
}

// A result of 0 can also mean that the newest entry was logged with code 0; GetCount() tells that
// from an empty history.
int CErrorList::GetLastCode() const { return count_ == 0 ? 0 : history_[count_ - 1].code; }

// The text is returned as a copy, so a later language change doesn't alter it. Code 0 matches row
// 0 and so also yields the "not known" text.
std::string CErrorList::GetText(int code) const {
  const bool german = German();
  for (const CodeText& row : kTexts) {
    if (row.code != code) continue;
    // Leaves the loop for the fallback below, so 181 reads as "not known" with this table although
    // the row exists.
    if (code == kGuiRegistry && table_ == Table::kDatabasePrograms) break;
    return german ? row.german : row.english;
  }
  return german ? kTexts[0].german : kTexts[0].english;
}

// A system failure such as 700126 (700000 plus 126) shows the prefix over the "not known" text, so
// the prefix has to carry the detail.
int CErrorList::ShowError(const std::string& prefix, int code) const {
  return MessageBox(prefix + "\n" + GetText(code), BoxIcon::kExclamation, BoxButtons::kOk);
}

// The index is not checked. A slot not yet filled holds code 0 and empty strings and still gives a
// line, so callers that want real entries have to test the code or the count first.
std::string CErrorList::FormatLine(int index) const {
  const Entry& e = history_[index];
  char line[512];
  // snprintf cuts a very long function name to fit the buffer and still terminates the line. The
  // explanation is left out and has to be fetched with GetExplanation.
  std::snprintf(line, sizeof line, "Error %d occured at %s in function '%s'.", e.code, e.time.c_str(),
                e.function.c_str());
  return line;
}

CErrorList& ErrorList() {
  // Built at the first call with the full table; a program needing the database table has to make
  // its own CErrorList.
  static CErrorList list;
  return list;
}

}  // namespace zyn::gui
