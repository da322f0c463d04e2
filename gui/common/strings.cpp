// String tables.  Rows are kept as spans of the programs' static tables; a
// lookup walks them newest first, so that a program's own row replaces a
// common one of the same id.
#include "gui/common/strings.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace zyn::gui {
namespace {

// Both texts of a row must take the same placeholders in the same order, because StrF passes one
// argument list to whichever language is in force.
constexpr StringRow kCommon[] = {
    {kStrValueTooLong, "The value of \"%s\" is too long: at most %d characters are allowed.",
     "Der Wert von \"%s\" ist zu lang: höchstens %d Zeichen sind erlaubt."},
    {kStrValueNotNumeric, "The value of \"%s\" must consist of digits only.",
     "Der Wert von \"%s\" darf nur aus Ziffern bestehen."},
    {kStrValueRequired, "Please enter a value for \"%s\".", "Bitte geben Sie einen Wert für \"%s\" ein."},
    {kStrValueNotListed, "The value of \"%s\" is not one of the list.",
     "Der Wert von \"%s\" ist keiner aus der Liste."},
    {kStrErrorListCaption, "zyn - ErrorList", "zyn - Fehlerliste"},
    {kStrClose, "&Close", "&Schließen"},
    {kStrOk, "OK", "OK"},
    {kStrCancel, "Cancel", "Abbrechen"},
    {kStrExplanation, "Explanation: ", "Erklärung: "},
    {kStrHelpCaption, "Help", "Hilfe"},
    {kStrHelpMissing, "There is no help page \"%s\".", "Es gibt keine Hilfeseite \"%s\"."},
};

struct Tables {
  Language language = Language::kEnglish;
  // The common table is the first span, so the backward search in Str reaches it last and any
  // added table can override it.
  std::vector<std::span<const StringRow>> spans{std::span<const StringRow>(kCommon)};
};

Tables& tables() {
  // Built on first use, so a call made during another file's static initialization still finds the
  // common table in place.
  static Tables t;
  return t;
}

}  // namespace

void SetLanguage(Language language) { tables().language = language; }
Language CurrentLanguage() { return tables().language; }
// The match is exact: a lower-case "d" gives English.
Language LanguageOfUser(const std::string& column) { return column == "D" ? Language::kGerman : Language::kEnglish; }

void AddStrings(std::span<const StringRow> rows) { tables().spans.push_back(rows); }

std::string Str(int id) {
  const Tables& t = tables();
  for (auto span = t.spans.rbegin(); span != t.spans.rend(); ++span) {
    for (const StringRow& row : *span) {
      // The first match ends the search, so within a single table the earlier of two rows with the
      // same id wins, while between tables the one added later does.
      if (row.id != id) continue;
      if (t.language == Language::kGerman && row.german != nullptr) return row.german;
      return row.english;
    }
  }
  return "";
}

// The arguments must fit the placeholders of the text in type and order; a std::string has to be
// passed as its c_str().
std::string StrF(int id, ...) {
  const std::string format = Str(id);
  va_list args;
  va_start(args, id);
  va_list again;
  // The measuring pass uses up args, so the writing pass needs its own copy, taken beforehand.
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, format.c_str(), args);
  va_end(args);
  // n leaves out the terminator: kStrHelpMissing in English with "a" measures 26, and the second
  // pass may write 27 bytes, the last being the string's own terminator. An unknown id or a
  // formatting error gives an empty result.
  std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(out.data(), out.size() + 1, format.c_str(), again);
  va_end(again);
  return out;
}

}  // namespace zyn::gui
