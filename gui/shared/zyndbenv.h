// The values of the installation's environment file that the database
// programs need before any database work: the file's name (ZYNENV), the
// language and the directories.  Lines are "KEY = 'value'" as the manager
// writes them; keys compare ignoring case, a doubled quote inside the value
// is one quote, other lines are skipped.
#ifndef ZYN_GUI_SHARED_ZYNDBENV_H
#define ZYN_GUI_SHARED_ZYNDBENV_H

#include <string>

namespace zyn::gui {

// The environment file's name: ZYNENV of the process, empty without it.
std::string EnvFileName();

// The value of key in the file (empty when the file or the key is missing
// or the value is empty).
std::string EnvValue(const std::string& file, const std::string& key);

}  // namespace zyn::gui

#endif
