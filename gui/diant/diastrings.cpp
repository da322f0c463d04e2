/*
 * Supplies the dialog's own texts in English and German, keyed by resource id. One call hands the
 * table to the shared string store, from which Str later fetches a text by id.
 */
#include "gui/diant/diastrings.h"

#include <iterator>

#include "gui/common/strings.h"

namespace zyn::gui::diant {
namespace {

// Each row is id, English, German, with the bytes beyond ASCII written as UTF-8. Where a "b"
// follows such an escape the literal is split, because b is a hex digit and would be read into
// \x9C. The %d in both languages takes the error code.
const StringRow kRows[] = {
    {kStrHeld, "held", "angehalten"},
    {kStrPending, "pending", "wartend"},
    {kStrForwarding, "forwarding", "weiterleitend"},
    {kStrQueued, "queued", "eingereiht"},
    {kStrActive, "activ", "aktiv"},
    {kStrInTransit, "in transit", "in \xC3\x9C" "bertragung"},
    {kStrDeleted, "deleted", "gel\xC3\xB6scht"},
    {kStrEnded, "ended", "beendet"},
    {kStrBlank, " ", " "},
    {kStrDispDelete, "dataset will be deleted after successful transmission",
     "Datei wird nach erfolgreicher \xC3\x9C" "bertragung gel\xC3\xB6scht"},
    {kStrDispKeep, "dataset won't be deleted after successful transmission",
     "Datei wird nach erfolgreicher \xC3\x9C" "bertragung nicht gel\xC3\xB6scht"},
    {kStrWaiting, "waiting", "wartet"},
    {kStrSuspended, "suspended", "ausgesetzt"},
    {kStrSendListFailed, "Send entries couldn't be retrieved (error %d).",
     "Sendeauftr\xC3\xA4ge konnten nicht gelesen werden (Fehler %d)."},
    {kStrRcvListFailed, "Receive entries couldn't be retrieved (error %d).",
     "Empfangsauftr\xC3\xA4ge konnten nicht gelesen werden (Fehler %d)."},
    {kStrConversion, "convers.", "Konvert."},
    {kStrChooseSendFile, "Choose file to be send", "Zu sendende Datei w\xC3\xA4hlen"},
    {kStrChooseCodeTable, "Choose codetable", "Codetabelle w\xC3\xA4hlen"},
    {61488, "User is not authorized to execute this function",
     "Benutzer ist nicht berechtigt, diese Funktion auszuf\xC3\xBChren"},
};

}  // namespace

// The span refers to kRows without copying it; the static table lasts until the program ends.
void AddDiaStrings() { AddStrings(std::span<const StringRow>(kRows, std::size(kRows))); }

}  // namespace zyn::gui::diant
