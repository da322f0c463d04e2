// The parameter dialog's check of a new value: the built-in table of
// ranges and value patterns by parameter name, the limits by PT type of a
// parameter the table does not hold, and the value rules.  Plain functions.
#ifndef ZYN_GUI_MANAGER_PARMCHECK_H
#define ZYN_GUI_MANAGER_PARMCHECK_H
#include <cstdint>
#include <span>
#include <string>
namespace zyn::gui::manager {
// One row: for a numeric parameter (empty pattern) minimum and maximum
// bound the number (maximum -1: no upper bound, and "NOLIMIT" passes); for
// the others they bound the length.  Patterns: "$date" (dd/dd/dd
// dd:dd:dd), "$alnum", "$all", words separated by ';', or the characters
// allowed.
struct ParmRule {
  const char* name;
  int32_t minimum;
  int32_t maximum;
  const char* pattern;
};
// The table, in name order.
std::span<const ParmRule> ParmRules();
// The rule of name (case ignored), else the limits of PT type: 1 text
// (0..32, "$all"), 4 32-bit number (0, no bound), 8 16-bit number
// (0..32767), anything else as text.
ParmRule RuleOf(const std::string& name, int type);
// Whether value (blanks around it ignored) passes rule.
bool ValueAccepted(const ParmRule& rule, const std::string& value);
// The value as it is written: blanks around it removed (as the check
// ignores them), upper-cased where
// the pattern is compared in upper case (numbers, word lists and character
// sets); "$alnum", "$all" and "$date" values keep their case.
std::string ValueToStore(const ParmRule& rule, const std::string& value);
}  // namespace zyn::gui::manager
#endif
