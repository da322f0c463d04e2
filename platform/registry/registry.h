// The registry layer: keys with typed values (string or integer) kept as
// plain files.  A key path like "SOFTWARE\morvel\zyn" (components split at
// '\' or '/') is a directory below the hive's root; its values live in the
// file "values" of that directory, one line per value.  Machine keys lie
// below "/etc/zyn/registry" (the environment variable ZYNREGISTRY names
// another directory), user keys below "$XDG_CONFIG_HOME/zyn/registry"
// ("$HOME/.config/zyn/registry" without it).  Names compare with regard to
// case.  Every change is written to a temporary file and renamed into place,
// so a reader sees the old values or the new ones, never half of them.
#ifndef ZYN_PLATFORM_REGISTRY_REGISTRY_H
#define ZYN_PLATFORM_REGISTRY_REGISTRY_H

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zyn::registry {

inline constexpr int kRegOk = 0;
inline constexpr int kRegNotFound = 2;     // no such key or value
inline constexpr int kRegBadName = 87;     // an empty, ".", ".." or control-character name
inline constexpr int kRegWrongType = 13;   // the value holds the other type
inline constexpr int kRegFailed = -1;      // a system call failed (errno kept)

enum class Hive { kMachine, kUser };

// The directory that holds the hive's keys.
std::string hive_root(Hive hive);

// Creates the key and its parents (directories as the umask allows); kRegOk
// when it exists.
int create_key(Hive hive, std::string_view path);
bool key_exists(Hive hive, std::string_view path);
// The names of the key's subkeys, sorted; kRegNotFound without the key.
int subkeys(Hive hive, std::string_view path, std::vector<std::string> &out);

// Values.  A set creates the key when missing.  Values are texts without
// line ends; names also without '='.
int get_string(Hive hive, std::string_view path, std::string_view name, std::string &out);
int get_int(Hive hive, std::string_view path, std::string_view name, std::int64_t &out);
int set_string(Hive hive, std::string_view path, std::string_view name, std::string_view value);
int set_int(Hive hive, std::string_view path, std::string_view name, std::int64_t value);
int delete_value(Hive hive, std::string_view path, std::string_view name);

// Deletes the key with all its subkeys and values (symbolic links are
// removed, never followed); kRegNotFound without the key.
int delete_tree(Hive hive, std::string_view path);

}  // namespace zyn::registry

#endif
