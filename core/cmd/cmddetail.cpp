// Detail lines of the user-command replies.
//
// A parse failure is explained from the fault the command-language parser
// recorded (core/base/cmdlang: the result, the place, the token) and from
// the command's definition text, which lists its keywords before and inside
// the parentheses.  A refused value is explained by the rule of its keyword,
// one row per keyword (and command where the same keyword means another
// thing); the texts of the rules are the cases of UTILS/PARM_RULE.
//
// Invariant: a detail only adds a line below the reply a handler or zyncmd
// wrote; the first line and the result stay as they are.
#include "core/cmd/cmddetail.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/base/cmdlang.h"
#include "core/cmd/zyncmd.h"

namespace {

// The cases of UTILS/PARM_RULE.
enum Rule : int32_t {
  kStationId = 0,   // 1 to 16 characters
  kUserId = 1,      // up to 20 characters
  kVirtualName = 2, // 1 to 26 characters of the virtual-name set
  kFileName = 3,    // up to 254 characters with the directory
  kText20 = 4,      // up to 20 characters
  kYesNo = 5,       // Y or N
  kInitTime = 6,    // N, H or a date
  kCommandNo = 7,   // a command number
};

struct RuleRow {
  const char *cmd;  // null: every command
  const char *keyword;
  Rule rule;
};

// Rows with a command come before the rows for every command.  A keyword
// whose refusal can have another cause than its value's form (a code table
// that does not exist, a partner's security that cannot be read) has no row.
constexpr RuleRow kRules[] = {
    {"SEND", "DSN", kFileName},
    {"SEND", "DSNNEW", kVirtualName},
    {"RESENTR", "DSN", kVirtualName},
    {"RESENTR", "DSNNEW", kFileName},
    {"MODST", "DSN", kFileName},
    {nullptr, "VDSN", kVirtualName},
    {nullptr, "SID", kStationId},
    {nullptr, "SIDSENDER", kStationId},
    {nullptr, "SIDORIG", kStationId},
    {nullptr, "UID", kUserId},
    {nullptr, "LUID", kUserId},
    {nullptr, "ACCOUNT", kText20},
    {nullptr, "LABEL", kText20},
    {nullptr, "USEUSERSID", kYesNo},
    {nullptr, "SERIAL", kYesNo},
    {nullptr, "COMPRESSION", kYesNo},
    {nullptr, "TSTAMP", kYesNo},
    {nullptr, "FLAGCOMP", kYesNo},
    {nullptr, "FLAGCRYP", kYesNo},
    {nullptr, "INITTIME", kInitTime},
    {nullptr, "CMDID", kCommandNo},
};

// The keywords of a definition text ("NAME: min-max KEY ... (RKEY ...)"):
// those before the parentheses and those inside, each blank-separated.
struct Keywords {
  std::string plain, group;
  int min = 0, max = 0;
};

Keywords keywords_of(const char *definition) {
  Keywords k;
  const char *p = std::strchr(definition, ':');
  if (p == nullptr) return k;
  ++p;
  bool in_group = false, counts = true;
  std::string word;
  auto flush = [&] {
    if (word.empty()) return;
    if (counts && (word[0] >= '0' && word[0] <= '9')) {
      const size_t dash = word.find('-');
      k.min = std::atoi(word.c_str());
      k.max = dash == std::string::npos ? k.min : std::atoi(word.c_str() + dash + 1);
    } else {
      std::string &list = in_group ? k.group : k.plain;
      if (!list.empty()) list += ' ';
      list += word;
    }
    counts = false;
    word.clear();
  };
  for (; *p != '\0'; ++p) {
    if (*p == ' ' || *p == '(' || *p == ')') {
      flush();
      if (*p == '(') in_group = true;
      if (*p == ')') in_group = false;
    } else {
      word += *p;
    }
  }
  flush();
  return k;
}

bool listed(const std::string &list, const std::string &word) {
  size_t at = 0;
  while ((at = list.find(word, at)) != std::string::npos) {
    const size_t end = at + word.size();
    if ((at == 0 || list[at - 1] == ' ') && (end == list.size() || list[end] == ' ')) return true;
    at = end;
  }
  return false;
}

// The keyword name of a keyword token ("SID=" or "sid =" gives "SID").
std::string keyword_name(const std::string &token) {
  std::string out;
  for (char c : token) {
    if (c == '=' || c == ' ' || c == '\t') break;
    out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return out;
}

std::string command_word(const char *definition) {
  return definition != nullptr ? std::string(definition, std::strcspn(definition, ":")) : std::string();
}

}  // namespace

extern "C" {

int zyncmd_parm_rule(LPMSGTEXT *reply, const char *cmd, const char *keyword) {
  if (reply == nullptr || keyword == nullptr) return 0;
  const std::string c = cmd != nullptr ? cmd : "";
  for (const RuleRow &r : kRules) {
    if (std::strcmp(r.keyword, keyword) != 0 || (r.cmd != nullptr && c != r.cmd)) continue;
    (void)zyncmd_msg_line(reply, "PARM_RULE", 2, keyword, static_cast<int32_t>(r.rule), 0);  // a detail only
    return 0;
  }
  return 0;
}

int zyncmd_option_detail(LPMSGTEXT *reply, const char *cmd, const char *opt) {
  if (reply == nullptr || opt == nullptr || opt[0] == '/' || opt[0] == '\0') return 0;
  const char *eq = std::strchr(opt, '=');
  if (eq == nullptr) {
    (void)zyncmd_msg_line(reply, "OPTION_NO_SLASH", 1, opt, 0);  // a detail only
    return 0;
  }
  const std::string key(opt, eq);
  const char *definition = cmd != nullptr ? zyncmd_definition(cmd) : nullptr;
  const Keywords k = definition != nullptr ? keywords_of(definition) : Keywords{};
  if (listed(k.group, key)) {
    (void)zyncmd_msg_line(reply, "OPTION_GROUP_KEYWORD", 3, opt, key.c_str(), cmd, 0);
  } else {
    (void)zyncmd_msg_line(reply, "OPTION_BAD_KEYWORD", 3, cmd != nullptr ? cmd : "", key.c_str(), k.plain.c_str(), 0);
    if (!k.group.empty()) (void)zyncmd_msg_line(reply, "CMD_GROUP_KEYWORDS", 2, cmd, k.group.c_str(), 0);
  }
  return 0;
}

}  // extern "C"

int zyncmd_parse_detail(LPMSGTEXT *reply, int rc, const RpxciFault &f, const char *definition,
                        const char *commands) {
  if (reply == nullptr || f.code == 0 || f.code != rc) return 0;
  const auto at = static_cast<int32_t>(f.offset + 1);  // characters counted from 1
  const std::string cmd = command_word(definition);
  const Keywords k = definition != nullptr ? keywords_of(definition) : Keywords{};
  // Each detail is a line below the reply; one that cannot be formatted
  // leaves the reply as it is.
  switch (f.code) {
    case CI_UNKNOWN:
      (void)zyncmd_msg_line(reply, "CMD_UNKNOWN", 2, f.token.c_str(), commands != nullptr ? commands : "", 0);
      break;
    case CI_BADKEY: {
      const std::string key = keyword_name(f.token);
      if (listed(k.group, key)) {
        (void)zyncmd_msg_line(reply, "CMD_KEY_IN_GROUP", 3, key.c_str(), at, cmd.c_str(), 0);
        break;
      }
      (void)zyncmd_msg_line(reply, "CMD_BAD_KEYWORD", 4, cmd.c_str(), key.c_str(), at, k.plain.c_str(), 0);
      if (!k.group.empty()) (void)zyncmd_msg_line(reply, "CMD_GROUP_KEYWORDS", 2, cmd.c_str(), k.group.c_str(), 0);
      break;
    }
    case CI_TWICE:
      (void)zyncmd_msg_line(reply, "CMD_KEY_TWICE", 2, keyword_name(f.token).c_str(), at, 0);
      break;
    case CI_TOOMANY:
      (void)zyncmd_msg_line(reply, "CMD_TOO_MANY", 4, cmd.c_str(), static_cast<int32_t>(k.max), f.token.c_str(), at,
                            0);
      break;
    case CI_TOOFEW:
      (void)zyncmd_msg_line(reply, "CMD_TOO_FEW", 2, cmd.c_str(), static_cast<int32_t>(k.min), 0);
      break;
    case CI_SYNTAX:
      if (f.open_group)
        (void)zyncmd_msg_line(reply, "CMD_GROUP_OPEN", 1, at, 0);
      else if (f.after_keyword)
        (void)zyncmd_msg_line(reply, "CMD_LATE_POSITIONAL", 2, f.token.c_str(), at, 0);
      else if (!f.token.empty() && f.token.back() == '=')
        (void)zyncmd_msg_line(reply, "CMD_NO_VALUE", 2, keyword_name(f.token).c_str(), at, 0);
      else if (f.token.empty())
        (void)zyncmd_msg_line(reply, "CMD_SYNTAX_END", 0, 0);
      else
        (void)zyncmd_msg_line(reply, "CMD_SYNTAX_AT", 2, at, f.token.c_str(), 0);
      break;
    default:
      break;
  }
  return 0;
}
