// Job submission: follow-up jobs built from templates and started as
// /bin/sh scripts.
//
// A template names job variables as ?NAME?.  The values (file names,
// station ids ... that come from partners and users) never become script
// text: the batch file gets a reference to the environment variable
// ZYNJOB_NAME in their place, quoted for the spot where it stands, and the
// job is started with those variables in its environment.  The shell never
// parses a value, so a value holding ; $(...) & or quotes is only a value.
// The job is "/bin/sh <batch file> <job parameters...>", each parameter its
// own argument, started without a command string.
//
// A job is started through a short-lived intermediate child, so that the job
// belongs to init once the intermediate has ended: the caller (the monitor)
// gets the job's process id and never has to reap it.
//
// Invariants:
//   1. Every value reaches the job only through its environment or as a
//      separate argument.
//   2. Nothing but the standard descriptors passes to a job; its stdin is
//      /dev/null; it runs in a session of its own.
//
// Uses: the hash tables (variables), util/kox_fileio (template and batch
// file), trace points; the operating system's process calls.
#include "core/base/jobsubmit.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/lpdiag.h"
#include "platform/proc/proc.h"
#include "util/kox_fileio.h"

extern char** environ;

namespace {

#define JSTRACE(level, ...) LPDIAG("zynLib", "m", (level), __VA_ARGS__)

constexpr const char* kShell = "/bin/sh";

std::string g_parm_text;              // the job parameters as set
std::vector<std::string> g_parm_words;  // their arguments
bool g_parms_set = false;

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool letters_only(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!is_letter(c)) return false;
  return true;
}

bool lookup(LPHT* vars, const std::string& name, std::string* value) {
  void* data = nullptr;
  long size = 0;
  if (vars == nullptr || lphtge(vars, name.c_str(), &data, &size) != LP_OK) return false;
  if (value != nullptr) {
    const char* p = static_cast<const char*>(data);
    *value = p != nullptr ? std::string(p, strnlen(p, static_cast<size_t>(size))) : std::string();
  }
  return true;
}

// Quoting state of the shell text written so far.
enum class Quote { kNone, kSingle, kDouble, kComment };

struct ShellState {
  Quote q = Quote::kNone;
  bool escaped = false;     // the previous character was an escaping backslash
  bool word_start = true;   // the next character starts a word (for '#')

  void feed(char c) {
    if (q == Quote::kComment) {
      if (c == '\n') {
        q = Quote::kNone;
        word_start = true;
      }
      return;
    }
    if (escaped) {
      escaped = false;
      word_start = false;
      return;
    }
    switch (q) {
      case Quote::kNone:
        if (c == '\\') escaped = true;
        else if (c == '\'') q = Quote::kSingle;
        else if (c == '"') q = Quote::kDouble;
        else if (c == '#' && word_start) q = Quote::kComment;
        word_start = std::strchr(" \t\n;&|()", c) != nullptr;
        break;
      case Quote::kSingle:
        if (c == '\'') q = Quote::kNone;
        word_start = false;
        break;
      case Quote::kDouble:
        if (c == '\\') escaped = true;
        else if (c == '"') q = Quote::kNone;
        word_start = false;
        break;
      case Quote::kComment:
        break;
    }
  }
};

// The reference to a variable, quoted for the state it is written in.
std::string reference(const std::string& name, const ShellState& st) {
  const std::string ref = "${" RPXSUB_ENV_PREFIX + name + "}";
  switch (st.q) {
    case Quote::kDouble:
    case Quote::kComment:
      return ref;
    case Quote::kSingle:
      return "'\"" + ref + "\"'";
    case Quote::kNone:
      break;
  }
  return "\"" + ref + "\"";
}

// The batch text of a template.
std::string expand(std::string_view tmpl, LPHT* vars) {
  std::string out;
  ShellState st;
  const size_t n = tmpl.size();
  for (size_t i = 0; i < n; ++i) {
    const char c = tmpl[i];
    if (c == '?' && !st.escaped) {
      size_t j = i + 1;
      while (j < n && is_letter(tmpl[j])) ++j;
      if (j > i + 1 && j < n && tmpl[j] == '?') {
        const std::string name(tmpl.substr(i + 1, j - i - 1));
        if (lookup(vars, name, nullptr)) {
          out += reference(name, st);
          st.word_start = false;
        } else {
          out.append(tmpl.substr(i, j - i + 1));  // unknown: the token as it stands
          for (size_t k = i; k <= j; ++k) st.feed(tmpl[k]);
        }
        i = j;
        continue;
      }
    }
    out += c;
    st.feed(c);
  }
  return out;
}

// The environment of a job: this process's, without ZYNJOB_ entries, plus
// the variables.
std::vector<std::string> job_environment(LPHT* vars) {
  std::vector<std::string> env;
  const size_t plen = std::strlen(RPXSUB_ENV_PREFIX);
  for (char** e = environ; e != nullptr && *e != nullptr; ++e)
    if (std::strncmp(*e, RPXSUB_ENV_PREFIX, plen) != 0) env.emplace_back(*e);
  if (vars == nullptr) return env;
  LPHTCURSOR* cur = nullptr;
  char* key = nullptr;
  while (lpht_next(vars, &cur, &key, nullptr, nullptr) == LP_OK) {
    std::string value;
    if (letters_only(key) && lookup(vars, key, &value))
      env.push_back(std::string(RPXSUB_ENV_PREFIX) + key + "=" + value);
  }
  return env;
}

std::vector<char*> pointers(std::vector<std::string>& v) {
  std::vector<char*> p;
  p.reserve(v.size() + 1);
  for (auto& s : v) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

std::string command_text(const std::string& batch, const std::vector<std::string>& words) {
  std::string cmd = std::string(kShell) + " " + batch;
  for (const auto& w : words) cmd += " " + w;
  return cmd;
}

}  // namespace

namespace zyn::jobsubmit {

void set_job_words(std::vector<std::string> words, std::string text) {
  g_parm_words = std::move(words);
  g_parm_text = std::move(text);
  g_parms_set = true;
}

const std::vector<std::string>& job_words() { return g_parm_words; }

int run_script(const std::string& script, const std::vector<std::string>& args, int* exit_code) {
  if (script.empty() || script[0] != '/') return RPXSUB_ERR_START + EINVAL;
  KOX_STAT st;
  if (kox_stat(script.c_str(), &st) != 0) return RPXSUB_ERR_START + (errno != 0 ? errno : ENOENT);
  if (!S_ISREG(st.st_mode)) return RPXSUB_ERR_START + EINVAL;
  std::vector<std::string> av{kShell, script};
  av.insert(av.end(), args.begin(), args.end());
  auto argv = pointers(av);
  zyn::proc::SpawnSetup setup(false);
  if (!setup.ok()) return RPXSUB_ERR_START + ENOMEM;
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, kShell, setup.actions(), setup.attr(), argv.data(), environ);
  if (rc != 0) return RPXSUB_ERR_START + rc;
  int status = 0;
  pid_t w;
  do w = ::waitpid(pid, &status, 0);
  while (w < 0 && errno == EINTR);
  if (w < 0) return RPXSUB_ERR_START + errno;
  if (exit_code != nullptr)
    *exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  return 0;
}

}  // namespace zyn::jobsubmit

extern "C" {

int lpcosu(const char* batch_path, const char* template_path, LPHT* variables) {
  if (template_path == nullptr) return LPCOSU_ERR_TEMPLATE;
  FILE* in = kox_fopen(template_path, "r");
  if (in == nullptr) return LPCOSU_ERR_TEMPLATE;
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = kox_fread(buf, 1, sizeof buf, in)) > 0) text.append(buf, n);
  const bool read_error = std::ferror(in) != 0;
  (void)kox_fclose(in);  // read-only: nothing to lose
  if (read_error) return LPCOSU_ERR_TEMPLATE;
  if (batch_path == nullptr) return LPCOSU_ERR_BATCH;
  FILE* out = kox_fopen(batch_path, "w");
  if (out == nullptr) return LPCOSU_ERR_BATCH;
  const std::string batch = expand(text, variables);
  const bool written = batch.empty() || kox_fwrite(batch.data(), 1, batch.size(), out) == batch.size();
  const bool closed = kox_fclose(out) == 0;
  if (!written || !closed) {
    (void)kox_unlink(batch_path);  // never leave half a job behind
    return LPCOSU_ERR_BATCH;
  }
  return 0;
}

int rpxsubSetJobParms(const char* text) {
  if (text == nullptr) return 99;
  std::vector<std::string> words;
  std::string cur;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == ' ' || *p == '\t') {
      if (!cur.empty()) words.push_back(cur);
      cur.clear();
    } else {
      cur += *p;
    }
  }
  if (!cur.empty()) words.push_back(cur);
  zyn::jobsubmit::set_job_words(std::move(words), text);
  return 0;
}

int rpxsubResetJobParms(void) {
  g_parm_words.clear();
  g_parm_text.clear();
  g_parms_set = false;
  return 0;
}

int rpxsub(char* jobid, const char* template_path, const char* batch_path, LPHT* variables) {
  JSTRACE(11, " rpxsub() entered. dsn_jcl='%s', dsn_temp='%s'.", batch_path != nullptr ? batch_path : "null",
          template_path != nullptr ? template_path : "null");
  if (jobid != nullptr) jobid[0] = '\0';
  if (batch_path == nullptr || batch_path[0] != '/') {
    JSTRACE(1, " rpxsub() - batch file '%s' is not an absolute path.", batch_path != nullptr ? batch_path : "NULL");
    return RPXSUB_ERR_START + EINVAL;
  }
  const bool built = template_path != nullptr && variables != nullptr;
  if (built) {
    const int rc = lpcosu(batch_path, template_path, variables);
    if (rc != 0) {
      JSTRACE(1, " rpxsub() lpcosu ( '%s' '%s' ) failed with %d.", batch_path, template_path, rc);
      return RPXSUB_ERR_BUILD + rc;
    }
  } else {
    KOX_STAT st;
    if (kox_stat(batch_path, &st) != 0 || !S_ISREG(st.st_mode)) {
      const int err = errno != 0 ? errno : ENOENT;
      JSTRACE(1, " rpxsub() - the start of %s failed, rc=%d.", command_text(batch_path, g_parm_words).c_str(),
              err);
      return RPXSUB_ERR_START + err;
    }
  }
  std::vector<std::string> args{batch_path};
  if (g_parms_set) args.insert(args.end(), g_parm_words.begin(), g_parm_words.end());
  const std::vector<std::string> env = job_environment(variables);
  const std::string cmd = command_text(batch_path, g_parms_set ? g_parm_words : std::vector<std::string>{});
  pid_t pid = -1;
  const int err = zyn::proc::spawn_detached(kShell, args, &env, &pid);
  if (err != 0) {
    if (err == ENOMEM) JSTRACE(1, " rpxsub() malloc failed.");
    JSTRACE(1, " rpxsub() - the start of %s failed, rc=%d.", cmd.c_str(), err);
    if (built) (void)kox_unlink(batch_path);
    return err == ENOMEM ? RPXSUB_ERR_NOMEM : RPXSUB_ERR_START + err;
  }
  char id[RPXSUB_JOBID_SIZE];
  std::snprintf(id, sizeof id, "%ld", static_cast<long>(pid));
  if (jobid != nullptr) std::memcpy(jobid, id, std::strlen(id) + 1);
  JSTRACE(11, " rpxsub() done successfuly. s_jobid='%s'.", id);
  return 0;
}

}  // extern "C"
