// The result table of zynsp: 103 rows of code, text, fatal and auto-retry
// class, and the suffixes of the job-step kinds.
//
// A code is a multiple of 100 that may carry a detail in its last two
// digits.  The fatal and auto-retry look-ups cut the code toward zero to a
// multiple of 100 before they search; the text look-up takes the code as it
// stands, so a code with a detail has no text of its own.  Codes are unique;
// the rows are kept in ascending order so that a binary search finds them.
// Unknown codes count as neither fatal nor retryable and are traced.
#include "server/sp/spcodes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "core/base/lpdiag.h"

namespace {

// One row ties a result code to its text and to two independent yes/no classes, and find_row is
// the one search that the three code look-ups share. GetExitText hands it the code unchanged,
// while IsFatalError and IsAutoRetryPossibleError first pass the code through cut. The table is
// constant and nothing here keeps state between calls, so the functions can be called in any
// order.
struct ResultRow {
  // Search key, a multiple of 100. A row with another value could not be reached by the two class
  // look-ups, since cut never yields such a number.
  int code;
  const char* text;
  // 1 or 0, handed out unchanged by IsFatalError.
  int fatal;
  // 1 or 0, independent of fatal: 24007500 is retryable but not fatal, 24009700 is both.
  int auto_retry;
};

// A new row goes at its numeric place, not at the end. Each text must stay below SP_EXIT_TEXT_SIZE
// characters, or GetExitText cuts it.
constexpr ResultRow kRows[] = {
    {0, "SP: Ready", 0, 0},
    {24000000, "SP: Missing job directory", 1, 0},
    {24000100, "SP: None valid job directory", 1, 0},
    {24000200, "SP: None valid job requested", 1, 0},
    {24000300, "SP: Couldn't open directory", 1, 0},
    {24000400, "SP: Couldn't compile regular expression", 1, 0},
    {24000500, "SP: Couldn't compare with regular expression", 1, 0},
    {24000600, "SP: Error,  None valid action requested", 1, 0},
    {24000700, "SP: Couldn't create own directory", 1, 0},
    {24000800, "SP: Couldn't remove own directory", 1, 0},
    {24000900, "SP: Move of a job to the process directory failed", 1, 0},
    {24001000, "SP: Missing test job file", 1, 0},
    {24001100, "SP: Missing job file", 1, 0},
    {24001200, "SP: Job file couldn't be opened", 1, 0},
    {24001300, "SP: Missing output directory", 1, 0},
    {24001400, "SP: Signal handler couldn't be installed", 1, 0},
    {24001500, "SP: Couldn't fork", 1, 0},
    {24001600, "SP: Couldn't fork to create worker process", 1, 0},
    {24001700, "SP: job file couldn't be renamed, see diag traces, please inform zyn support", 0, 0},
    {24001800, "SP: Couldn't execute worker process", 1, 0},
    {24001900, "SP: Couldn't determine worker process", 1, 0},
    {24002000, "SP: Couldn't create working directory", 1, 0},
    {24002100, "SP: Couldn't move job to working directory", 1, 0},
    {24002200, "SP: Couldn't open job (conversion)", 1, 0},
    {24002300, "SP: Couldn't write result to job (conversion)", 1, 0},
    {24002400, "Couldn't flush and close job (conversion)", 1, 0},
    {24002500, "Couldn't determine worker job parent directory.", 1, 0},
    {24002600, "Couldn't remove worker job directory.", 1, 0},
    {24002700, "SP: Couldn't open job (compression)", 1, 0},
    {24002800, "Couldn't write result to job (compression)", 1, 0},
    {24002900, "Couldn't flush and close job (conversion)", 1, 0},
    {24003000, "SP: Couldn't open job (encryption)", 1, 0},
    {24003100, "SP: Couldn't write result to job (encryption)", 1, 0},
    {24003200, "Couldn't flush and close job (encryption)", 1, 0},
    {24003300, "SP: Couldn't open job (delivery)", 1, 0},
    {24003400, "SP: Couldn't write result to job (delivery)", 1, 0},
    {24003500, "Couldn't flush and close job (delivery)", 1, 0},
    {24003600, "Couldn't read todo parameter in job (compression)", 1, 0},
    {24003700, "Couldn't read output file parameter in job (compression)", 1, 0},
    {24003800, "Couldn't read input file parameter in job (compression)", 1, 0},
    {24003900, "SP: Missing temporary directory", 1, 0},
    {24004000, "SP: None valid output directory", 1, 0},
    {24004100, "SP: None valid temporary directory", 1, 0},
    {24004200, "Couldn't create output name, none worker launched.", 1, 0},
    {24004300, "Couldn't write to job, none worker launched.", 1, 0},
    {24004400, "Couldn't read input filename in job (compression)", 1, 0},
    {24004500, "Couldn't read input file parameter in job (encryption)", 1, 0},
    {24004600, "Couldn't read input filename in job (encryption)", 1, 0},
    {24004700, "Couldn't read input file parameter in job (conversion)", 1, 0},
    {24004800, "SP: Internal conversion parameter error, please inform zyn support", 0, 0},
    {24004900, "Couldn't determine direction in job (conversion)", 1, 0},
    {24005000, "Couldn't write result to job (conversion)", 1, 0},
    {24005100, "Couldn't determine VFTyp (conversion)", 1, 0},
    {24005200, "Couldn't allocate memory for pid list.", 1, 0},
    {24005300, "SP: internal id list is corrupt (l), please inform zyn support", 0, 0},
    {24005400, "SP: internal id list is corrupt (i), please inform zyn support", 0, 0},
    {24005500, "SP: internal id list is corrupt (r), please inform zyn support", 0, 0},
    {24005600, "SP: internal id list is corrupt (e), please inform zyn support", 0, 0},
    {24005700, "Couldn't determine MaxRecl (conversion)", 1, 0},
    {24005800, "Couldn't determine local format type (conversion)", 1, 0},
    {24005900, "Couldn't read input file parameter in job (delivery)", 1, 0},
    {24006000, "Couldn't read input filename in job (delivery)", 1, 0},
    {24006100, "SP: Missing job parameter(s) (delivery)", 1, 0},
    {24006200, "SP: Missing job parameter(s) (conversion)", 1, 0},
    {24006300, "SP: Missing job parameter(s) (compression)", 1, 0},
    {24006400, "SP: Missing job parameter(s) (encryption)", 1, 0},
    {24006500, "SP: could not create timestamp", 1, 0},
    {24006600, "SP: could not create unique filename", 1, 0},
    {24006700, "Couldn't determine input file format in job (delivery)", 1, 0},
    {24006800, "Couldn't determine VFTyp in job (delivery)", 1, 0},
    {24006900, "Could not open file in order to append text", 1, 0},
    {24007000, "Could not write to file in order to append text", 1, 0},
    {24007100, "Could not close file in order to append text", 1, 0},
    {24007200, "Copying of received file failed", 1, 0},
    {24007300, "SP: Setting file permissions for received file failed", 1, 0},
    {24007400, "SP: Signal handler couldn't be installed (worker)", 1, 0},
    {24007500, "SP: limit of number of child processes reached", 0, 1},
    {24007600, "SP: internal task control error, see diag traces, please inform zyn support", 0, 0},
    {24007700, "SP warning: internal list is unexpectedly empty, please inform zyn support", 0, 0},
    {24007800, "SP: internal file moving problem, please inform zyn support", 0, 0},
    {24007900, "SP couldn't move job file, please inform zyn support", 0, 0},
    {24008000, "SP: Wrong PKI configuration", 1, 0},
    {24008100, "SP: LDAP access failed", 1, 0},
    {24008200, "SP: Couldn't convert certificate to public key", 1, 0},
    {24008300, "SP: Error in http handling, please inform zyn support", 0, 0},
    {24008400, "SP: Error in tcp handling, please inform zyn support", 0, 0},
    {24008500, "SP: Couldn't process public key certificate", 1, 0},
    {24008600, "SP: Couldn't create OCSP request", 1, 0},
    {24008700, "SP: OCSP access failed", 1, 0},
    {24008800, "SP: Couldn't process OCSP response", 1, 0},
    {24008900, "SP: Couldn't get issuer's certificate", 1, 0},
    {24009000, "SP: Certificate is unknown at OCSP server", 1, 0},
    {24009100, "SP: Certificate is revoked", 1, 0},
    {24009200, "SP: Couldn't write OCSP response file", 1, 0},
    {24009300, "SP: crypted file is corrupt, see diag trace, please inform zyn support", 0, 0},
    {24009400, "SP: private key configuration wrong", 1, 0},
    {24009500, "SP: Couldn't initialize LDAP access", 1, 0},
    {24009600, "SP: Couldn't set LDAP options", 1, 0},
    {24009700, "SP: Couldn't connect to LDAP server", 1, 1},
    {24009800, "SP: Couldn't find appropriate LDAP entry", 1, 0},
    {24009900, "SP: Couldn't find any certificate contained in the LDAP entry", 1, 0},
    {24010000, "SP: Couldn't find any useable certificate contained in the LDAP entry", 1, 0},
    {24010100, "SP: VFTYPE not supported by external feature, use zynut2fv instead of", 1, 0},
};

// Adding or removing a row breaks the build here until the number is adjusted; the count given in
// spcodes.h has to follow by hand.
static_assert(std::size(kRows) == 103);
// The binary search in find_row relies on this order, so a misplaced row stops the build instead
// of making look-ups miss. Equal neighbours still count as sorted, so uniqueness has to be kept by
// hand: of two rows with the same code only the first would ever be found.
static_assert(std::is_sorted(std::begin(kRows), std::end(kRows),
                             [](const ResultRow& a, const ResultRow& b) { return a.code < b.code; }));

// Indexed directly by the SPACTION codes of spcodes.h, so order matters: SPACTION_CFCONV (4) gives
// "c", SPACTION_CRYPT (9) gives "y". A new action needs its entry at the same position. Entry 2
// (SPACTION_LONGUSAGE) has the same text that SpActionSuffix returns for a code out of range.
constexpr const char* kSuffixes[] = {"unkn", "prus", "any", "dsp", "c", "test", "p", "glb", "l", "y"};

// Exact match only, null when no row has the code. The pointer leads into the static table, so it
// stays valid and must not be freed.
const ResultRow* find_row(int code) {
  const auto* end = std::end(kRows);
  // Yields the first row whose code is not less than the one sought, which need not be equal to
  // it: 24007512 lands on the row 24007600.
  const auto* it = std::lower_bound(std::begin(kRows), end, code,
                                    [](const ResultRow& row, int value) { return row.code < value; });
  // The test against end must come first, because a code above 24010100 leaves no row to read. The
  // comparison then rejects a mere neighbour.
  return it != end && it->code == code ? it : nullptr;
}

// Cuts toward zero to a multiple of 100 (C division truncates).
int cut(int code) { return code / 100 * 100; }

}  // namespace

// The buffer must be a real one of the full SP_EXIT_TEXT_SIZE bytes, as that size is assumed here
// and not passed in.
extern "C" char* GetExitText(int code, char* buffer) {
  if (const ResultRow* row = find_row(code)) {
    std::snprintf(buffer, SP_EXIT_TEXT_SIZE, "%s", row->text);
  } else {
    // The code is shown in hexadecimal and as unsigned, so 24007512 becomes "Unknown exit code
    // 0x16e5358" and -1 becomes 0xffffffff. To get the text of a code with a detail, the caller
    // has to cut it first.
    std::snprintf(buffer, SP_EXIT_TEXT_SIZE, "Unknown exit code 0x%x", static_cast<unsigned>(code));
  }
  // Returning the caller's own buffer lets the call stand directly as an argument of a print or
  // trace call.
  return buffer;
}

// With 24009703 the cut gives 24009700 and the result is 1. Codes from -99 to 99 are cut to 0,
// match the row "SP: Ready" and so count as not fatal without any trace.
extern "C" int IsFatalError(int code) {
  const int cut_code = cut(code);
  if (const ResultRow* row = find_row(cut_code)) return row->fatal;
  // The trace shows the cut code, so the detail digits are lost: 24010212 appears as 24010200.
  LPDIAG("zynsp", "p", 1, "zynsp IsFatalError(): unknown error code %d - assumed not to be fatal.", cut_code);
  return 0;
}

// Works like IsFatalError on the other column: 24007512 is cut to 24007500 and gives 1. A caller
// that needs both classes has to ask both functions, as neither answer implies the other.
extern "C" int IsAutoRetryPossibleError(int code) {
  const int cut_code = cut(code);
  if (const ResultRow* row = find_row(cut_code)) return row->auto_retry;
  // An unknown code passed to both class look-ups leaves two traces, one from each.
  LPDIAG("zynsp", "p", 1,
         "zynsp IsAutoRetryPossibleError(): unknown error code %d - assumed not to be repeateable.", cut_code);
  return 0;
}

// Returns a string constant, never null, which the caller must not free or change.
extern "C" const char* SpActionSuffix(int action) {
  // Both bounds are checked before indexing, and the upper one follows the array's size, so it
  // needs no change when a suffix is added.
  if (action < 0 || action >= static_cast<int>(std::size(kSuffixes))) return "any";
  return kSuffixes[action];
}

// Taken from the array itself; the row for code 0 is included in the count.
extern "C" size_t SpResultRowCount(void) { return std::size(kRows); }
