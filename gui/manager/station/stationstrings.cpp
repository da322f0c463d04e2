/*
 * Holds the wording of the station dialogs in two languages and hands it to the common string
 * store. After AddStationStrings has run, Str can look the texts up by their ids, so code that
 * needs one calls it first, even inside a base-class initialiser.
 */
#include "gui/manager/station/stationstrings.h"

#include "gui/common/strings.h"

namespace zyn::gui::manager {
namespace {

// A row is id, English text, German text. Both texts take the same arguments, so their
// placeholders must agree in type and order: kStrNumberRange needs %s, %d, %d. The bar in
// kStrXotLabels must stay, as the XOT page splits there.
constexpr StringRow kStationTexts[] = {
    {kStrStationCaption, "Properties for Station %s", "Eigenschaften der Station %s"},
    {kStrLocalStation, "Local Station", "Lokale Station"},
    {kStrRemoteStation, "Remote Station", "Partnerstation"},
    {kStrSelftestVia, "Selftest via:", "Selbsttest über:"},
    {kStrConnection, "Connection:", "Verbindung:"},
    {kStrRouting, "Routing", "Routing"},
    {kStrReceiverInUse, "Can't delete receiver. It's already used by station %s.",
     "Empfänger kann nicht gelöscht werden. Er wird von Station %s benutzt."},
    {kStrNumberRange, "%s must be a number from %d to %d.", "%s muss eine Zahl von %d bis %d sein."},
    {kStrStationExists, "Stationname already exists.", "Stationsname existiert bereits."},
    {kStrOdetteIdExists, "Odette ID already exists.", "Odette-ID existiert bereits."},
    {kStrCreateFailed, "Error %d occured while crerating station %s",
     "Fehler %d beim Anlegen der Station %s"},
    {kStrUpdateFailed, "Error %d occured while updating parameters for station %s",
     "Fehler %d beim Ändern der Parameter der Station %s"},
    {kStrOdetteCaption, "Odette Parameters", "Odette-Parameter"},
    {kStrConnPropCaption, "Connection Properties", "Verbindungseigenschaften"},
    {kStrIsdnAdvCaption, "ISDN (Advanced)", "ISDN (Erweitert)"},
    {kStrX25AdvCaption, "X.25 (Advanced)", "X.25 (Erweitert)"},
    {kStrXotAdvCaption, "XOT (Advanced)", "XOT (Erweitert)"},
    {kStrLuAdvCaption, "SNA LU6.2", "SNA LU6.2"},
    {kStrNoLimit, "No Limit", "Unbegrenzt"},
    {kStrActiveSetup, "Active Connection Setup:", "Aktiver Verbindungsaufbau:"},
    {kStrXotLabels, "Local IP Address:|X.25 Address:", "Lokale IP-Adresse:|X.25-Adresse:"},
};

}  // namespace

void AddStationStrings() {
  // The local static runs AddStrings on the first call; later calls find it initialised and add
  // nothing.
  static const bool added = (AddStrings(kStationTexts), true);
  (void)added;
}

}  // namespace zyn::gui::manager
