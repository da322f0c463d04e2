// What the files of the installation fixtures share.
#ifndef ZYN_TESTS_SUPPORT_INSTALLATION_INT_H
#define ZYN_TESTS_SUPPORT_INSTALLATION_INT_H

#include <string>

namespace zyn::test {

// The directory of the shipped message catalogues.
std::string shipped_messages();

}  // namespace zyn::test

#endif
