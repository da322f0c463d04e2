// Names of X.25 clearing causes and diagnostic codes for the XOT line log.
#include "comm/drivers/xot/rplxxottrc.h"

namespace {

// Turns numeric X.25 clearing causes and diagnostic codes into readable text by searching constant
// tables. A cause is looked up in one table. A diagnostic is looked up in the extended table
// first, unless the caller asks for standard codes only, and then in the standard one. A code that
// the searched tables lack gets one common text, so neither lookup returns null. The results point
// to string literals: they stay valid for the whole run and must not be changed or freed. There is
// no mutable state, so the lookups can be called in any order.
struct Name {
  int code;
  const char *text;
};

// Stands in for a code without a row. The number itself is not part of the text, so a caller who
// wants it in the log has to print it alongside.
constexpr const char *kUnknown = "* unknown code *";

// Rows are matched on the exact value, with no bits masked off: cause 128 gets the unknown text
// although 0 has a row. The gaps between the codes are therefore real gaps, and cause 2 is unknown
// too.
constexpr Name kCauses[] = {
    {0, "DTE Clearing"},
    {1, "Number busy"},
    {3, "Invalid call (invalid facility request)"},
    {5, "Network congestion"},
    {9, "Out of order"},
    {11, "Access barred"},
    {13, "Not obtainable"},
    {17, "Remote procedure error"},
    {19, "Local procedure error"},
    {21, "RPOA out of order (Recognized Private Operation Authority"},
    {25, "Reverse charging not subscribed to"},
    {33, "DTE incompatible call"},
    {41, "Fast select not subscribed to"},
    {57, "Ship absent"},
};

// The diagnostic codes of the X.25 recommendation and the network's own.
constexpr Name kStandard[] = {
    {0, "No additional information"},
    {1, "Invalid P(S) (Packet Send sequence number)"},
    {2, "Invalid P(R) (Packet Receive sequence number)"},
    {16, "Packet type invalid"},
    {17, "Packet type invalid for state r1"},
    {18, "Packet type invalid for state r2"},
    {19, "Packet type invalid for state r3"},
    {20, "Packet type invalid for state p1"},
    {21, "Packet type invalid for state p2"},
    {22, "Packet type invalid for state p3"},
    {23, "Packet type invalid for state p4"},
    {24, "Packet type invalid for state p5"},
    {25, "Packet type invalid for state p6"},
    {26, "Packet type invalid for state p7"},
    {27, "Packet type invalid for state d1"},
    {28, "Packet type invalid for state d2"},
    {29, "Packet type invalid for state d3"},
    {32, "Packet not allowed"},
    {33, "Unidentifiable packet"},
    {34, "Call on one-way logical channel"},
    {35, "Invalid packet type on a permanent virtual circuit"},
    {36, "Packet on unassigned logical channel"},
    {37, "Reject not subscribed to"},
    {38, "Packet too short"},
    {39, "Packet too long"},
    {40, "Invalid general format identifier"},
    {41, "Restart or registration packet with nonzero bits"},
    {42, "Packet type not compatible with facility"},
    {43, "Unauthorized interrupt confirmation"},
    {44, "Unauthorized interrupt"},
    {45, "Unauthorized reject"},
    {48, "Timer Expired"},
    {49, "Timer expired for incoming call"},
    {50, "Timer expired for clear indication"},
    {51, "Timer expired for reset indication"},
    {52, "Timer expired for restart indication"},
    {64, "Call set-up, call clearing or registration problem"},
    {65, "Facility/registration code not allowed"},
    {66, "Facility parameter not allowed"},
    {67, "Invalid called DTE address"},
    {68, "Invalid calling DTE address"},
    {69, "Invalid facility/registration length"},
    {70, "Incoming call barred"},
    {71, "No logical channel available"},
    {72, "Call collision"},
    {73, "Duplicate facility requested"},
    {74, "Non zero address length"},
    {75, "Non zero facility length"},
    {76, "Facility not provided when expected"},
    {77, "Invalid DTE facility"},
    {80, "Miscellaneous"},
    {81, "Improper cause code from DTE"},
    {82, "Not aligned octet"},
    {112, "International problem"},
    {113, "Remote network problem"},
    {114, "International protocol problem"},
    {115, "International link out of order"},
    {116, "International link busy"},
    {117, "Transit network facility problem"},
    {118, "Remote network facility problem"},
    {119, "International routing problem"},
    {120, "Temporary routing problem"},
    {121, "Unknown called DNIC"},
    {122, "Maintenance action"},
    {128, "Fehlerhaftes Q-Bit"},
    {129, "Fehlerhaftes D-Bit"},
    {130, "Fehlerhaftes M-Bit"},
    {131, "Fehlerhafte Paketlaenge"},
    {133, "Ausloesung durch das Netz"},
    {134, "Ausloesung durch die Gegenstelle"},
    {135, "Ausloesung durch Operator"},
    {136, "Ueberlast im Netz"},
    {137, "Verbindung nicht verfuegbar"},
    {138, "Anschluss gesperrt"},
    {140, "Zeitueberwachung abgelaufen"},
    {141, "Zeitueberwachung fuer den Zustand D2 abgelaufen"},
    {142, "Zeitueberwachung fuer den Zustand D3 abgelaufen"},
    {143, "Zeitueberwachung fuer den Zustand P1 abgelaufen"},
    {144, "Zeitueberwachung fuer den Zustand P6 abgelaufen"},
    {148, "Interner Fehler im Netzknoten"},
    {149, "Speicherengpass im Netzknoten"},
    {150, "Leitungsstoerung"},
    {151, "Wartungsarbeiten im Netz"},
};

// The extended diagnostic codes (link, QLLC and PSH conditions): the codes
// the X.25 recommendation names carry its names; the rest of each block
// carries the block's name and the code.
constexpr Name kExtended[] = {
    {0, "Normal initialisation or termination"},
    {12, "Invalid LLC type"},
    {16, "Packet type invalid"},
    {17, "Packet type invalid for state r1"},
    {18, "Packet type invalid for state r2"},
    {19, "Packet type invalid for state r3"},
    {20, "Packet type invalid for state p1"},
    {21, "Packet type invalid for state p2"},
    {22, "Packet type invalid for state p3"},
    {23, "Packet type invalid for state p4"},
    {24, "Packet type invalid for state p5"},
    {25, "Packet type invalid for state p6"},
    {26, "Packet type invalid for state p7"},
    {27, "Packet type invalid for state d1"},
    {28, "Packet type invalid for state d2"},
    {29, "Packet type invalid for state d3"},
    {32, "DCE timer expired (general)"},
    {33, "Unidentifiable packet"},
    {34, "Call on one-way logical channel"},
    {35, "Invalid packet type on a permanent virtual circuit"},
    {36, "Packet on unassigned logical channel"},
    {48, "Timer Expired"},
    {49, "DTE timer Expired (Call request)"},
    {50, "DTE timer expired (Clear request)"},
    {51, "DTE timer expired (Reset request)"},
    {52, "DTE timer expired (Restart request)"},
    {80, "QLLC error (general)"},
    {81, "QLLC error (code 81)"},
    {82, "QLLC error (code 82)"},
    {83, "QLLC error (code 83)"},
    {84, "QLLC error (code 84)"},
    {85, "QLLC error (code 85)"},
    {86, "QLLC error (code 86)"},
    {87, "QLLC error (code 87)"},
    {88, "QLLC error (code 88)"},
    {89, "QLLC error (code 89)"},
    {92, "QLLC error (code 92)"},
    {96, "PSH error (general)"},
    {97, "PSH error (code 97)"},
    {98, "PSH error (code 98)"},
    {99, "PSH error (code 99)"},
    {100, "PSH error (code 100)"},
    {101, "PSH error (code 101)"},
    {102, "PSH error (code 102)"},
    {105, "PSH error (code 105)"},
    {122, "Maintenance action"},
    {160, "DTE-specific error (code 160)"},
    {161, "Invalid M-bit packet sequence"},
    {162, "DTE-specific error (code 162)"},
    {163, "DTE-specific error (code 163)"},
    {164, "DTE-specific error (code 164)"},
    {165, "DTE-specific error (code 165)"},
    {166, "DTE-specific error (code 166)"},
    {167, "DTE-specific error (code 167)"},
    {168, "DTE-specific error (code 168)"},
    {169, "DTE-specific error (code 169)"},
    {170, "DTE-specific error (code 170)"},
    {171, "DTE-specific error (code 171)"},
    {172, "DTE-specific error (code 172)"},
    {173, "DTE-specific error (code 173)"},
    {174, "DTE-specific error (code 174)"},
    {177, "DTE-specific error (code 177)"},
    {178, "DTE-specific error (code 178)"},
    {179, "DTE-specific error (code 179)"},
    {192, "Link or network error (code 192)"},
    {193, "Link or network error (code 193)"},
    {194, "Link or network error (code 194)"},
    {195, "Link or network error (code 195)"},
    {196, "Link or network error (code 196)"},
    {197, "Link or network error (code 197)"},
    {200, "Link or network error (code 200)"},
    {208, "Link or network error (code 208)"},
    {209, "Link or network error (code 209)"},
    {210, "Link or network error (code 210)"},
    {224, "Local procedure error (general)"},
    {225, "Local procedure error (code 225)"},
    {226, "Local procedure error (code 226)"},
    {227, "Local procedure error (code 227)"},
    {228, "Local procedure error (code 228)"},
    {229, "Local procedure error (code 229)"},
    {230, "Local procedure error (code 230)"},
    {231, "Local procedure error (code 231)"},
    {232, "Local procedure error (code 232)"},
    {233, "Local procedure error (code 233)"},
    {234, "Local procedure error (code 234)"},
    {235, "Local procedure error (code 235)"},
    {236, "Local procedure error (code 236)"},
    {240, "Remote procedure error (general)"},
};

// Searches a table from the top and returns the text of the first row with this code. The row
// count N is deduced from the array, so a new row needs no count adjusted elsewhere, but a table
// passed as a plain pointer would not compile. The search does not rely on the ascending order of
// the rows; if a code were entered twice, the later row would never be found.
template <size_t N>
const char *find(const Name (&rows)[N], int code) {
  for (const Name &r : rows)
    if (r.code == code) return r.text;
  // Null, not the unknown text, marks a miss, because x25_diag_name has to tell a miss from a hit
  // before it tries its second table. Code 1, for instance, is missing from the extended table and
  // is found only through that second search.
  return nullptr;
}

}  // namespace

extern "C" {

// Gives the text for a clearing cause: 13 yields "Not obtainable", while 2 has no row and yields
// the unknown text. Negative values and values above 57 end the same way, since no row holds them.
const char *x25_cause_name(int cause) {
  const char *text = find(kCauses, cause);
  return text != nullptr ? text : kUnknown;
}

// Gives the text for a diagnostic code, which can differ with standard_only. Code 49 is "DTE timer
// Expired (Call request)" when the flag is 0 and "Timer expired for incoming call" otherwise. Code
// 67 has no extended row, so both modes give "Invalid called DTE address". Code 160 exists only in
// the extended table and is therefore unknown when the flag is set.
const char *x25_diag_name(int code, int standard_only) {
  // With the flag set, text starts as null, so the next step goes straight to the standard table
  // as if the extended search had missed.
  const char *text = standard_only ? nullptr : find(kExtended, code);
  // The extended table has to come first, because many codes stand in both with different texts:
  // 80 is "QLLC error (general)" there and "Miscellaneous" here. Searching in the reverse order
  // would hide those extended texts. The fallback also means that a standard text can appear in
  // extended mode, as for 129.
  if (text == nullptr) text = find(kStandard, code);
  // Reached with null only when no searched table has the code; 255, for example, is in neither.
  return text != nullptr ? text : kUnknown;
}

}  // extern "C"
