// String tables of the graphical programs: every text by its resource id in
// English and German; the language in force picks the text.  A program adds
// its table at start (AddStrings); gui/common's own texts are always there.
// User-interface thread only.
#ifndef ZYN_GUI_COMMON_STRINGS_H
#define ZYN_GUI_COMMON_STRINGS_H

#include <span>
#include <string>

namespace zyn::gui {

enum class Language { kEnglish, kGerman };

struct StringRow {
  int id;
  const char* english;
  const char* german;  // null: the English text
};

// The language of every later lookup (the thread locale of the programs).
void SetLanguage(Language language);
Language CurrentLanguage();
// "D" (the user table's LANGUAGE) is German, anything else English.
Language LanguageOfUser(const std::string& language_column);

// Adds rows (kept by reference: a static table); a later row of the same id
// replaces an earlier one.
void AddStrings(std::span<const StringRow> rows);
// The text of id in the current language; empty for an unknown id.
std::string Str(int id);
// Str(id) with printf-style arguments.
std::string StrF(int id, ...);

// gui/common's own texts.
enum CommonString : int {
  kStrValueTooLong = 61001,     // "%s" label, %d limit
  kStrValueNotNumeric = 61002,  // "%s" label
  kStrValueRequired = 61003,    // "%s" label
  kStrValueNotListed = 61004,   // "%s" label
  kStrErrorListCaption = 61010,
  kStrClose = 61011,
  kStrOk = 61012,
  kStrCancel = 61013,
  kStrExplanation = 61014,
  kStrHelpCaption = 61020,
  kStrHelpMissing = 61021,      // "%s" page
};

}  // namespace zyn::gui

#endif
