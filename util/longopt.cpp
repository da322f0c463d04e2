// Long-option parser of libkoxutil.
//
// Parses short options ("-a", clusters "-abc", arguments "-ofile" or
// "-o file") and long options ("--name", "--name=value", "--name value")
// one call at a time.  The state lives in this file: the current index into
// the vector, the position inside a cluster of short options, the current
// argument and a restart flag.  A parse starts afresh at the first call and
// after it ended at the end of the vector or at a non-option argument; after
// "--" it goes on where it stopped.  Arguments are never reordered and the
// environment is not consulted.
//
// Invariants: the current index never passes the argument count, so no call
// reads beyond the vector; the cluster position is 0 outside a cluster.
//
// Error messages go to the library's standard error (kox_stderr).
#include "util/kox_fileio.h"
#include "util/kox_longopt.h"

#include <cstring>

namespace {

constexpr int kError = '?';

struct ParserState {
  bool restart = true;
  int index = -1;      // current index into the vector
  int cluster = 0;     // position inside argv[index] of the next short option; 0: none
  char* arg = nullptr; // argument of the option just returned
};

ParserState state;

const char* program(int argc, char* const* argv) {
  return argc > 0 && argv[0] != nullptr ? argv[0] : "";
}

// Ends the parse at the end of the vector.
int at_end(int argc) {
  state.index = argc;
  state.cluster = 0;
  state.restart = true;
  return -1;
}

int long_option(int argc, char* const* argv, const struct kox_option* longopts, int* longindex) {
  char* text = argv[state.index] + 2;
  const char* eq = std::strchr(text, '=');
  size_t name_len = eq != nullptr ? static_cast<size_t>(eq - text) : std::strlen(text);

  int found = -1;
  for (int i = 0; longopts != nullptr && longopts[i].name != nullptr; ++i) {
    if (std::strlen(longopts[i].name) == name_len &&
        std::strncmp(longopts[i].name, text, name_len) == 0) {
      found = i;
      break;
    }
  }
  const char* prog = program(argc, argv);
  if (found < 0) {
    kox_fprintf(kox_stderr(), "%s: unrecognized option `--%s'\n", prog, text);
    return kError;
  }
  const struct kox_option& opt = longopts[found];
  int name_width = static_cast<int>(name_len);
  if (opt.has_arg == kox_required_argument || opt.has_arg == kox_optional_argument) {
    if (eq != nullptr) {
      state.arg = const_cast<char*>(eq + 1);
    } else if (state.index + 1 < argc && argv[state.index + 1] != nullptr &&
               (argv[state.index + 1][0] != '-' || opt.has_arg == kox_required_argument)) {
      ++state.index;
      state.arg = argv[state.index];
    } else if (opt.has_arg == kox_required_argument) {
      kox_fprintf(kox_stderr(), "%s: option `--%.*s' requires an argument\n", prog, name_width,
                  text);
      return kError;
    }
  } else if (eq != nullptr) {
    kox_fprintf(kox_stderr(), "%s: option `--%.*s' doesn't allow an argument\n", prog, name_width,
                text);
    return kError;
  }
  if (longindex != nullptr) *longindex = found;
  if (opt.flag != nullptr) {
    *opt.flag = opt.val;
    return 0;
  }
  return opt.val;
}

int short_option(int argc, char* const* argv, const char* shortopts) {
  const char* word = argv[state.index];
  char c = word[state.cluster++];
  bool more = word[state.cluster] != '\0';
  const char* spec = c != ':' && shortopts != nullptr ? std::strchr(shortopts, c) : nullptr;
  if (spec == nullptr) {
    kox_fprintf(kox_stderr(), "%s: invalid option -- %c\n", program(argc, argv), c);
    if (!more) state.cluster = 0;
    return kError;
  }
  if (spec[1] == ':') {
    int rest = state.cluster;
    state.cluster = 0;  // the option's argument ends the cluster in every case
    if (more) {
      state.arg = argv[state.index] + rest;
      return c;
    }
    if (state.index + 1 < argc && argv[state.index + 1] != nullptr) {
      ++state.index;
      state.arg = argv[state.index];
      return c;
    }
    kox_fprintf(kox_stderr(), "%s: option requires an argument -- %c\n", program(argc, argv), c);
    return kError;
  }
  if (!more) state.cluster = 0;
  return c;
}

}  // namespace

extern "C" {

int kox_optopt = 0;

int kox_getopt_long(int argc, char* const* argv, const char* shortopts,
                    const struct kox_option* longopts, int* longindex) {
  if (state.restart) {
    state.index = 0;
    state.cluster = 0;
    state.restart = false;
  }
  state.arg = nullptr;
  if (argv == nullptr) return at_end(argc < 0 ? 0 : argc);
  if (state.cluster != 0 && (state.index >= argc || argv[state.index] == nullptr))
    state.cluster = 0;  // the vector changed under an open cluster

  if (state.cluster == 0) {
    int next = state.index + 1;
    while (next < argc && argv[next] != nullptr && argv[next][0] == '\0') ++next;
    if (next >= argc || argv[next] == nullptr) return at_end(argc < 0 ? 0 : argc);
    state.index = next;
    const char* word = argv[next];
    if (word[0] != '-' || word[1] == '\0') {
      state.restart = true;  // a non-option argument ends the parse
      return -1;
    }
    if (word[1] == '-' && word[2] == '\0') {
      ++state.index;  // past "--"
      return -1;
    }
    if (word[1] == '-') return long_option(argc, argv, longopts, longindex);
    state.cluster = 1;
  }
  return short_option(argc, argv, shortopts);
}

char* kox_get_curr_optarg(void) { return state.arg; }

int kox_get_curr_optind(void) { return state.index; }

}  // extern "C"
