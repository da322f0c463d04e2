// Command texts as they may be shown: the values of secret keywords
// (PASSWORD, PSW ...) replaced by "***".  Stateless; thread-safe.
#ifndef ZYN_CORE_CMD_CMDTEXT_H
#define ZYN_CORE_CMD_CMDTEXT_H

#include <string>

// A copy of text in which the value of every keyword whose name holds
// "PASSWORD" or "PSW" (any case) is "***".  Null gives "".
std::string cmdtext_masked(const char *text);

#endif
