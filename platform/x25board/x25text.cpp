// The code tables of the X.25 kit (see x25text.h): one sorted table of
// code and text per kind of code, searched by code.
#include "platform/x25board/x25text.h"

#include <algorithm>
#include <iterator>

namespace {

// Maps numeric codes to fixed texts: each exported function hands its own table and its own
// fallback text to one shared binary search. The tables must stay sorted by ascending code, since
// nothing checks the order when the program runs. The same number means different things in
// different tables, so a code must go to the function of its kind: 33 is a missing DTE as a cause
// but an unidentifiable packet as a diagnostic.
struct CodeText {
  int code;
  const char* text;
};

// Codes have gaps, and a new row belongs at its place in the order. If 24 were appended after 94,
// the search for it would stop at 25 and report an unknown error. The board layer gives some codes
// a sense of its own, listed in x25board.h: 8, for example, also stands for an address with a
// half-byte above 9.
const CodeText kCauses[] = {
    {0, "Command execution OK."},
    {1, "Unconfigured driver"},
    {2, "Channel number greater than available"},
    {3, "Qualified message transmission (bit Q) can not be archieved because there is a message being "
        "transmitted. Try latter."},
    {4, "CL does not belong to user."},
    {5, "Level 2 was not connected."},
    {6, "Level 2 is not connected."},
    {7, "Level 2 reset."},
    {8, "Invalid number."},
    {9, "Unavailable logic channel."},
    {10, "Invalid operation in this state."},
    {11, "Non-exist CVP."},
    {12, "Unavailable CVP."},
    {13, "Incompatible state."},
    {14, "Level 2 is not activated."},
    {15, "Overflow of pending tx or rx's."},
    {16, "Reset timeout disconnection."},
    {17, "Message size bigger than available bouffer."},
    {18, "Message with bit Q turned on."},
    {19, "Channel closed by remote."},
    {20, "Connection was not accepted by remote."},
    {21, "Remote is busy."},
    {22, "Disconnect by remote."},
    {23, "Invalid facility."},
    {25, "Network congestion."},
    {29, "DTE not operational."},
    {31, "Access blocked."},
    {33, "DTE does not exist."},
    {37, "Remote procedur error."},
    {39, "Local procedure error."},
    {41, "RPOA in wrong order."},
    {45, "Unsubscribed reverse billing."},
    {53, "Incompatible destination."},
    {61, "Unsubscribed fast-select."},
    {70, "Reset by remote DTE (user)."},
    {73, "Reset by error in remote procedure."},
    {75, "Reset by local procedure error."},
    {77, "Network congestion error."},
    {79, "Operational DTE reset."},
    {85, "Operation network reset."},
    {87, "Incompatible destination DTE."},
    {90, "Connection TIME-OUT. DCE does not answer."},
    {91, "DCE sent a restart request packet."},
    {92, "Reset TIME-OUT. DCE does not answer."},
    {93, "No space available for input compression dictionary."},
    {94, "No space available for output compression dictionary."},
};

// These codes are numbered apart from the causes: 10 is a cleared call here but an invalid
// operation among the causes.
const CodeText kErrors[] = {
    {0, "OK"},
    {1, "Invalid buffer length."},
    {2, ""},
    {3, "Invalid command."},
    {5, "Command timeout."},
    {6, "Incomplete message."},
    {8, "Invalid local session number."},
    {9, "No circuit available."},
    {10, "Call cleared."},
    {11, "Command canceled."},
    {13, "PU name exist."},
    {14, "PU name table full."},
    {17, "Session table full."},
    {18, "Unsuccessful call."},
    {20, "Protocol name not found."},
    {22, "Circuit in use."},
    {23, "PU name not found."},
    {24, "Session reset."},
    {25, "Trace not started."},
    {26, "Insufficient memory."},
    {34, "To many outstanding commands."},
    {35, "Bad port number."},
    {37, "No number to dial."},
    {64, "No dial tone."},
    {80, "Modem test failed."},
    {144, "Modem not ready."},
    {145, "Modem not ready (no DSR)."},
    {146, "Modem not ready (no CTS)."},
    {147, "Modem not ready (no clock)."},
    {148, "Remote line busy."},
    {149, "Remote not answering."},
    {150, "No line available."},
    {153, "Modem in use."},
    {158, "Bad phone number syntax."},
    {159, "Modem initialized."},
    {160, "link level not ready."},
    {176, "Packet level not ready."},
    {178, "Restart indication received."},
    {192, "Transport connection cleared remotely."},
    {193, "Transport connection cleared locally."},
    {194, "Timeout occured an CR or DR."},
    {195, "X.25 network connection cleared."},
    {196, "X.25 network reset."},
    {197, "Transport connection refused by remote."},
    {198, "CR sent by remote site not acceptable."},
    {207, "Not enough memory to start transport layer."},
    {248, "Submit request adain."},
    {249, "EiconCard snapshot."},
    {250, "EiconCard snarked."},
    {251, "EiconCard not loaded."},
    {252, "EiconCard error."},
    {253, "EiconCard halted."},
    {254, "EiconCard driver not installed."},
    {255, "Command not completed"},
};

// Diagnostics accompany a cause in a clear or reset and refine it, so 0 means that nothing more is
// known, not that the operation succeeded.
const CodeText kDiags[] = {
    {0, "No additional information."},
    {1, "Invalid P(S)."},
    {2, "Invalid P(R)."},
    {16, "Packet type invalid."},
    {32, "Packet not allowed."},
    {33, "Unidentifiable packet."},
    {38, "Packet too short."},
    {39, "Packet too long."},
    {48, "Timer expired."},
    {49, "Timer expired for incoming call."},
    {50, "Timer expired for clear indication."},
    {51, "Timer expired for reset indication."},
    {52, "Timer expired for restart indication."},
    {64, "Call set-up, call clearing or registration problem."},
    {65, "Facility/registration code not allowed."},
    {66, "Facility parameter not allowed."},
    {67, "Invalid called DTE address."},
    {68, "Invalid calling DTE address."},
    {112, "International problem."},
};

// The array is taken by reference so that N, and with it the end of the search, follows the table
// when rows are added. The result points to a string literal or to the caller's fallback; it stays
// valid while the program runs and must not be freed.
template <size_t N>
const char* lookup(const CodeText (&table)[N], int code, const char* unknown) {
  // Finds the first row whose code is not below the one sought. For cause 22 that is the row of 22
  // itself; for cause 24, which has no row, it is the row of 25.
  const auto it = std::lower_bound(std::begin(table), std::end(table), code,
                                   [](const CodeText& e, int c) { return e.code < c; });
  // The end test must come first: a code above the last row, such as cause 95, leaves it past the
  // table, where there is no row to read. The comparison then turns a near miss into the fallback,
  // and a negative code, which stops at row 0, ends the same way.
  return it != std::end(table) && it->code == code ? it->text : unknown;
}

}  // namespace

// Takes the reply block's cause byte as a plain number; 0 has a row of its own, so success gets a
// text too.
extern "C" const char* x25b_cause_text(int cause) { return lookup(kCauses, cause, "Unknown error."); }

// The fallback is marked with asterisks, unlike those of the other two functions, so callers
// cannot compare against one common text.
extern "C" const char* ex25_error_text(int code) { return lookup(kErrors, code, "* unknown code *"); }

// Takes the diagnostic alone; the cause it came with needs a separate x25b_cause_text call.
extern "C" const char* ex25_diag_text(int diag) { return lookup(kDiags, diag, "Unknown diagnostic."); }
