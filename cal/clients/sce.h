// zynsce: one send entry from command-line options, or the state of an
// existing one, through the version adapter.
#ifndef ZYN_CAL_CLIENTS_SCE_H
#define ZYN_CAL_CLIENTS_SCE_H

#include <string>

namespace zyn::cal {

// text with &, <, > and the double quote written as XML entities.
std::string xml_escape(const std::string& text);

// The whole program: argc/argv of main; the code it ends with.
int run_sce(int argc, char** argv);

}  // namespace zyn::cal

#endif
