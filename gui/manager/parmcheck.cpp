/*
 * Decides whether a typed parameter value may be stored, and in which form. RuleOf picks a rule
 * from the table by name, or builds one from the type when the name is not there. ValueAccepted
 * trims the value and sends it to the check its pattern calls for: number, date, word list or
 * character set. ValueToStore must be given the same rule, so that the text written is the one the
 * check compared. Nothing here keeps state between calls.
 */
#include "gui/manager/parmcheck.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace zyn::gui::manager {
namespace {

// clang-format off
constexpr ParmRule kRules[] = {
  {"ACTPCOUNT", 1, 100, ""},
  {"AECCHECK", 1, 1, "01"},
  {"BACKUPINT", 0, 99999, ""},
  {"BBCREATE", 1, 1, "01"},
  {"BBPRIO", 1, 100, ""},
  {"BRICKOFTPTI", 20, 600, ""},
  {"CDWAIT", 0, 5, ""},
  {"CMDDELETE", 1, 1, "01"},
  {"CMDTRACE", 0, 99, "$alnum"},
  {"CNSMSGS", 1, 11, "ABEIRWSOLT+"},
  {"DTCONN01", 17, 17, "$date"},
  {"DTCONN02", 17, 17, "$date"},
  {"DTCONN03", 17, 17, "$date"},
  {"DTCONN05", 17, 17, "$date"},
  {"DTCONN07", 17, 17, "$date"},
  {"DTCONN10", 17, 17, "$date"},
  {"DTCONN15", 17, 17, "$date"},
  {"DTCONN20", 17, 17, "$date"},
  {"DTCOPY", 17, 17, "$date"},
  {"EFIDGAPTIMEOUT", 17, 17, "$date"},
  {"FORCEDEND", 1, 1, "01"},
  {"HEAVYDUTY", 17, 17, "$date"},
  {"IECLEANTIME", 17, 17, "$date"},
  {"IEPRIO", 1, 100, ""},
  {"INITCMDS", 1, 1, "01"},
  {"IZPRIO", 1, 100, ""},
  {"KEEPDAYS", 0, 365, ""},
  {"LANGUAGE", 1, 1, "DE"},
  {"LDSNPRIO", 1, 100, ""},
  {"LID", 1, 16, "$alnum"},
  {"LITRACELVL", 1, 1, "01234567"},
  {"LMPRIO", 1, 100, ""},
  {"MASKRCV", 1, 1, "01"},
  {"MASKSND", 1, 1, "01"},
  {"MAXCMD", 1, 9999, ""},
  {"MAXRECL", 0, 99999, ""},
  {"MAXSENDERS", 0, 99, ""},
  {"MAXX25RCV", 0, 99, ""},
  {"MSGPRIO", 1, 20, ""},
  {"NUMRLOGS", 1, -1, ""},
  {"NUMRLSTATS", 1, -1, ""},
  {"OCREVAL", 1, 9999, ""},
  {"ODTRACELVL", 1, 1, "01234567"},
  {"OEXBUF", 128, 65536, ""},
  {"OKPRIO", 1, 100, ""},
  {"ORETRY", 20, 20, "01"},
  {"OTIMEOUT", 0, 99999, ""},
  {"QEPRIO", 1, 100, ""},
  {"QSPRIO", 1, 100, ""},
  {"RECVBLOCKS", -1, -1, ""},
  {"RLCOMAXSIZE", 1, -1, ""},
  {"RLDB", 0, 99, "$alnum"},
  {"RLDBMAXSIZE", 1, -1, ""},
  {"RLOGMAXSIZE", 1, -1, ""},
  {"RLSTATMAXSIZE", 1, -1, ""},
  {"ROUTING", 1, 5, "B;BOTH;N;NEVER;I;IN;O;OUT"},
  {"SDSNMAX", 1, 99999, ""},
  {"SDSNPRIO", 1, 100, ""},
  {"SENDBLOCKS", -1, -1, ""},
  {"SEPRIO", 1, 100, ""},
  {"SIDTRACE", 0, 16, "$alnum"},
  {"SLEEP", 1, 9999, ""},
  {"SNARCV", 1, 1, "01"},
  {"SSCREATE", 1, 1, "01"},
  {"STATCHECKINT", 17, 17, "$date"},
  {"STATISTICS", 1, 1, "012345678"},
  {"TCPIPRCV", 0, 99, ""},
  {"TIMESTAMP", 1, 1, "01234"},
  {"TMAXCON", 0, 9999, ""},
  {"VDSNCHAR", 3, 8, "ALL;OFTPUNIX;UNIX;ODETTE;CHECK_RE;"},
  {"VFTYP", 1, 1, "TVS"},
  {"XMCREATE", 1, 1, "01"},
};
// clang-format on

std::string Trim(const std::string& s) {
  // Only blanks are removed, not tabs; a value of nothing but blanks becomes empty.
  const std::size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A maximum of -1 means no upper bound and also admits NOLIMIT in any case. A minimum of -1 lets
// the number -1 through, as for RECVBLOCKS; KEEPDAYS takes 0 to 365 and refuses 366.
bool NumericAccepted(const ParmRule& rule, const std::string& v) {
  if (rule.maximum == -1 && strcasecmp(v.c_str(), "NOLIMIT") == 0) return true;
  if (v.empty()) return false;
  const std::size_t start = v[0] == '-' ? 1 : 0;
  // A lone minus sign has no digits and is refused.
  if (start == v.size()) return false;
  for (std::size_t i = start; i < v.size(); ++i) {
    if (!IsDigit(v[i])) return false;
  }
  if (v.size() - start > 10) return false;  // beyond any 32-bit bound
  // At most ten digits are left here, so the conversion cannot overflow.
  const long long n = std::strtoll(v.c_str(), nullptr, 10);
  if (n < rule.minimum) return false;
  return rule.maximum == -1 || n <= rule.maximum;
}

// Reads two digits as a number: "31/12/99 23:59:59" gives 12 at position 3. The caller must have
// checked that both characters are digits.
int Field(const std::string& v, std::size_t at) { return (v[at] - '0') * 10 + (v[at + 1] - '0'); }

bool DateAccepted(const std::string& v) {
  if (v.size() != 17) return false;
  for (std::size_t i = 0; i < v.size(); ++i) {
    // Builds the expected layout position by position, with '0' standing for any digit. It has to
    // pass before Field may read the numbers.
    const char want = i == 2 || i == 5 ? '/' : i == 8 ? ' ' : i == 11 || i == 14 ? ':' : '0';
    if (want == '0' ? !IsDigit(v[i]) : v[i] != want) return false;
  }
  return Field(v, 0) < 32 && Field(v, 3) <= 12 && Field(v, 9) <= 23 && Field(v, 12) < 60 && Field(v, 15) < 60;
}

// Compares whole words: for ROUTING, BOTH and B pass but BO does not. The value must already be in
// upper case.
bool WordAccepted(const std::string& pattern, const std::string& upper) {
  std::size_t from = 0;
  while (from <= pattern.size()) {
    const std::size_t end = pattern.find(';', from);
    const std::string word = pattern.substr(from, end == std::string::npos ? std::string::npos : end - from);
    // A ';' at the end of a list, as in VDSNCHAR, yields an empty last word, which must not match.
    if (!word.empty() && word == upper) return true;
    if (end == std::string::npos) break;
    from = end + 1;
  }
  return false;
}

// Patterns whose values are compared, and so written, in upper case (a
// number is digits or NOLIMIT, upper-cased alike).
bool UpperPattern(const char* pattern) { return pattern[0] != '$'; }

}  // namespace

std::span<const ParmRule> ParmRules() { return kRules; }

ParmRule RuleOf(const std::string& name, int type) {
  // The table comes first, so a known name ignores the type: KEEPDAYS is held to 365 even if its
  // type would allow 32767.
  for (const ParmRule& r : kRules) {
    if (strcasecmp(r.name, name.c_str()) == 0) return r;
  }
  switch (type) {
    case 4: return {"", 0, -1, ""};
    case 8: return {"", 0, 32767, ""};
    default: return {"", 0, 32, "$all"};
  }
}

bool ValueAccepted(const ParmRule& rule, const std::string& value) {
  const std::string v = Trim(value);
  const std::string pattern = rule.pattern;
  if (pattern.empty()) return NumericAccepted(rule, v);
  const long long len = static_cast<long long>(v.size());
  // From here on the limits count characters. A minimum of 0, as for CMDTRACE, lets an empty value
  // pass, while LID needs at least one character.
  if (len < rule.minimum || len > rule.maximum) return false;
  if (pattern == "$date") return DateAccepted(v);
  if (pattern == "$all") return true;
  if (pattern == "$alnum") {
    for (char c : v) {
      if (!std::isalnum(static_cast<unsigned char>(c))) return false;
    }
    return true;
  }
  const std::string upper = Upper(v);
  if (pattern.find(';') != std::string::npos) return WordAccepted(pattern, upper);
  // Each character is looked up by itself, so order and repetition are free: "abe" and "AAB" both
  // pass for CNSMSGS.
  for (char c : upper) {
    if (pattern.find(c) == std::string::npos) return false;
  }
  return true;
}

std::string ValueToStore(const ParmRule& rule, const std::string& value) {
  const std::string v = Trim(value);
  // "nolimit" is stored as NOLIMIT and "both" as BOTH, while a LID value keeps its case.
  return UpperPattern(rule.pattern) ? Upper(v) : v;
}

}  // namespace zyn::gui::manager
