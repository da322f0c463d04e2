// The command dialog's field logic (lpbsfl).
//
// Every mask of the dialog has one handler that knows its keys.  Before the
// handlers: a set fatal flag ends the input at once; Escape and F3 give F3;
// F1 gives F1 with the field of a list row reduced to the first row's.  A
// handler either stores the dialog key and returns 0 (the input ends), or
// puts a catalogue message into the message line and returns 99 (the
// operator stays).  A key a mask does not take gets INV_ACTION.
//
// Row selection over a list mask first checks every option letter, so that
// a wrong letter changes nothing; then the first row with a letter and data
// is chosen (its letter removed), letters in front of rows without data are
// removed, and the letters of further chosen rows stay for the next calls.
#include "console/zyndia/lpbsfl.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "console/lpbmsg.h"
#include "console/zyndia/libaut.h"
#include "core/base/lpdsn.h"
#include "core/base/lpstr.h"
#include "core/cmd/zyncmd.h"

int16_t dia_selected_row = 0;

namespace {

constexpr int16_t kReturn = 13, kEsc = 27, kF1 = 315, kF2 = 316, kF3 = 317, kF4 = 318, kF5 = 319, kF7 = 321,
                  kF8 = 322, kPgUp = 329, kPgDn = 337;
constexpr int kStay = 99;

dia_priv_fn g_priv = nullptr;

struct Layout {
  const char *mask;
  int h, w;
  const char *letters;  // "" : no selection
};
constexpr Layout kLayouts[] = {
    {"SIDL", 0, 3, "S"},      {"DSNL", 0, 2, "S"},      {"DRNL", 0, 2, "S"},
    {"SNDDL", 1, 7, "SD"},    {"REL", 2, 4, "SDU"},     {"USRL", 2, 5, "SDU"},
    {"JSSL", 2, 4, "SDU"},    {"DDT1", 4, 6, "SDHRILC"}, {"DDTR", 4, 6, "SILHRD"},
    {"CDSE", 5, 3, ""},
};

const Layout *layout_of(std::string_view name) {
  for (const Layout &l : kLayouts)
    if (name == l.mask) return &l;
  return nullptr;
}

// The operator's privilege letter.
char user_priv() {
  char priv[2] = "U";
  (void)(g_priv != nullptr ? g_priv(priv) : zyncmd_user_priv(priv));  // "U" when the row cannot be read
  return priv[0];
}

// One call of the hook: the stream, the current field and the results.
class Call {
 public:
  Call(LPBVS *vs, int16_t *field) : vs_(vs), field_(field) {}

  int16_t key = 0;  // the key that ended the field

  // 0 ends the input with dialog key k.
  int give(int16_t k) {
    aut_key = k;
    return 0;
  }

  // The value of field i ("" on a failure, which is remembered).
  std::string get(int i) {
    char v[LPBVS_BUFSIZE] = "";
    int16_t st = 0;
    if (lpbgvs(&st, vs_, static_cast<int16_t>(i), v) != 0) fail("lpbgvs(ADDR(i_error), p_stream, (" + std::to_string(i) + "), Ms_buffer)");
    return v;
  }
  void put(int i, const std::string &text) {
    int16_t st = 0;
    if (lpbpvs(&st, text.c_str(), static_cast<int16_t>(i), vs_) != 0)
      fail("lpbpvs(ADDR(i_error), Ms_buffer, (" + std::to_string(i) + "), p_stream)");
  }
  int count() {
    int16_t n = 0, st = 0;
    if (lpbgva(&st, &n, vs_) != 0) fail("lpbgva(ADDR(i_error), ADDR(i_count), p_stream)");
    return n;
  }
  bool failed() const { return !failure_.empty(); }

  // Formats a catalogue message into the buffer and shows it in the message
  // line; the current field becomes at (when given).  99.
  template <typename... A>
  int stay(int at, const char *group, const char *name, A... args) {
    LPMSGTEXT *m = lpbmsg_buffer();
    if (m == nullptr) {
      fail("lpbmsg_buffer()");
      return kStay;
    }
    if (const int rc = lpbmsg(m, group, name, static_cast<short>(sizeof...(A)), args..., 0);
        rc != 0 && rc != LPMSG_RC_CUT) {
      fail(std::string("lpbmsg(Ms_msg, \"") + group + "\", \"" + name + "\") ");
      return kStay;
    }
    if (at > 0) *field_ = static_cast<int16_t>(at);
    put(count(), m->text);
    return kStay;
  }
  int inv_action(int at = 0) { return stay(at, "UDIF", "INV_ACTION"); }

  // The result of the call: an internal failure overrides what the handler
  // decided.
  int result(int rc) {
    if (failure_.empty()) return rc;
    LPMSGTEXT *m = lpbmsg_buffer();
    if (m == nullptr) return kStay;
    std::strcpy(m->msgclass, "S");
    std::snprintf(m->text, static_cast<size_t>(m->capacity) + 1, "S: error in %s == RC_OK", failure_.c_str());
    m->length = static_cast<int16_t>(std::strlen(m->text));
    return kStay;
  }

  int16_t field() const { return *field_; }

  // The shared rules; each returns 0 when the field passes, else 99.
  void make_upper(int i) {
    std::string v = get(i);
    for (char &c : v) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    put(i, v);
  }
  int own_user(int i) {
    const std::string v = get(i);
    char *user = nullptr;
    (void)lp_nt_user(&user);  // always 0; "NT-USER" when the name cannot be read
    const char priv = user_priv();
    if (v == user || priv == 'A' || priv == 'O') return 0;
    if (v.empty()) put(i, user);
    return stay(i, "UDIF", "INSUFF_PRIV", static_cast<const char *>(user));
  }
  int file_name(int i) {
    const std::string v = get(i);
    char *full = nullptr;
    if (lpdsn(DSN_FULL, v.c_str(), &full) != 0 || full == nullptr) return stay(i, "UTILS", "DATASET_NOT_EXIST", v.c_str());
    const std::string path = full;
    // A path longer than the field is tested but not stored, so that the
    // field keeps what was typed rather than a cut path.
    if (path.size() <= LPBVS_MAXLEN) put(i, path);
    if (lpdsn(DSN_EXIST, path.c_str()) != 0) return stay(i, "UTILS", "DATASET_NOT_EXIST", path.c_str());
    return 0;
  }
  int full_path(int i) {
    const std::string v = get(i);
    char *full = nullptr;
    if (!v.empty() && lpdsn(DSN_FULL, v.c_str(), &full) == 0 && full != nullptr && std::strlen(full) <= LPBVS_MAXLEN)
      put(i, full);
    return 0;
  }
  int not_empty(int i) {
    if (!get(i).empty()) return 0;
    return stay(i, "UDIF", "NO_VALUE");
  }

  // Row selection: the chosen row's letter, ' ' (NO_SELECT) when no row
  // was chosen, 0 (BAD_CHOICE) for a letter the mask does not take.
  char select(const Layout &l) {
    const int n = count();
    const int rows = (n - l.h - 1) / l.w;
    auto option = [&](int r) { return (r - 1) * l.w + l.h + 1; };
    for (int r = 1; r <= rows; ++r) {
      const std::string v = get(option(r));
      if (v.empty()) continue;
      const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(v[0])));
      if (std::strchr(l.letters, c) == nullptr) {
        (void)stay(option(r), "UDIF", "BAD_CHOICE");
        return 0;
      }
    }
    char chosen = ' ';
    for (int r = 1; r <= rows; ++r) {
      const std::string v = get(option(r));
      if (v.empty()) continue;
      bool data = false;
      for (int f = option(r) + 1; f < option(r) + l.w && !data; ++f) data = !get(f).empty();
      if (!data) {
        put(option(r), "");
      } else if (chosen == ' ') {
        chosen = static_cast<char>(std::toupper(static_cast<unsigned char>(v[0])));
        dia_selected_row = static_cast<int16_t>(r);
        put(option(r), "");
      }
    }
    if (chosen == ' ') (void)stay(rows > 0 ? option(1) : 0, "UDIF", "NO_SELECT");
    return chosen;
  }

  // The paging keys of a list mask: true when key is one (the dialog key is
  // then stored).
  bool paging() {
    if (key == kF7 || key == kPgUp) return give(kPgUp) == 0;
    if (key == kF8 || key == kPgDn) return give(kPgDn) == 0;
    return false;
  }

 private:
  void fail(const std::string &call) {
    if (failure_.empty()) failure_ = call;
  }
  LPBVS *vs_;
  int16_t *field_;
  std::string failure_;
};

using Handler = int (*)(Call &);

// Selection on a list mask, the letter returned as the dialog key; no row
// gives no_row (0: the mask stays).
int list_select(Call &c, const char *mask, int16_t no_row) {
  const char letter = c.select(*layout_of(mask));
  if (letter == 0) return kStay;
  if (letter == ' ') return no_row != 0 ? c.give(no_row) : kStay;
  return c.give(static_cast<int16_t>(letter));
}

// SND's field 3: empty, or a file that must exist (then DSNNEW upper case).
int snd_file(Call &c) {
  if (c.get(3).empty()) return c.not_empty(3);
  if (c.file_name(3) != 0) return kStay;
  c.make_upper(9);
  return 0;
}

int h_help(Call &c) { return c.paging() ? 0 : c.inv_action(); }

int h_ini(Call &c) {
  if (c.key != kReturn) return c.inv_action();
  const std::string v = c.get(1);
  const char ch = v.empty() ? '\0' : v[0];
  if (ch >= '1' && ch <= '5') return c.give(ch);
  if (ch == '6') {
    if (user_priv() == 'A' || user_priv() == 'O') return c.give('6');
    char *user = nullptr;
    (void)lp_nt_user(&user);  // always 0
    return c.stay(1, "UDIF", "INSUFF_PRIV", static_cast<const char *>(user));
  }
  if (ch == 'I' || ch == 'i') return c.give('I');
  return c.inv_action(1);
}

int h_snd(Call &c) {
  if (c.key == kReturn) {
    if (c.get(1).empty()) return c.give(AUT_KEY_SIDL);
    c.make_upper(1);
    c.make_upper(11);
    const std::string add = c.get(11);
    if (add != "N" && add != "Y") return c.inv_action(11);
    if (snd_file(c) != 0) return kStay;
    return c.give(add[0]);
  }
  if (c.key == kF2) {
    if (c.get(1).empty()) return c.give(AUT_KEY_SIDL);
    c.make_upper(1);
    if (snd_file(c) != 0) return kStay;
    return c.give(kF2);
  }
  if (c.key == kF4 && c.field() == 1) return c.give(AUT_KEY_SIDL);
  return c.inv_action();
}

int h_sndap(Call &c) { return c.key == kReturn ? c.give(kReturn) : c.inv_action(); }

int h_sndl(Call &c) {
  if (c.key == kReturn) {
    if (c.get(2).empty()) return c.give(AUT_KEY_SIDL);
    c.make_upper(2);
    c.make_upper(4);
    return c.give(kReturn);
  }
  if (c.key == kF2) return c.give(kF2);
  if (c.key == kF4 && c.field() == 2) return c.give(AUT_KEY_SIDL);
  return c.inv_action();
}

int h_snddl(Call &c) {
  if (c.key == kReturn) return list_select(c, "SNDDL", kReturn);
  if (c.key == kF2) return c.give(kF2);
  return c.paging() ? 0 : c.inv_action();
}

template <const char *Mask>
int h_pick(Call &c) {
  if (c.key == kReturn) return list_select(c, Mask, 0);
  return c.paging() ? 0 : c.inv_action();
}
constexpr char kSidl[] = "SIDL", kDsnl[] = "DSNL", kDrnl[] = "DRNL";

int h_ddt0(Call &c) {
  c.make_upper(1);
  const std::string dir = c.get(1);
  if (dir != "R" && dir != "S") return c.inv_action(1);
  const int16_t list = dir == "S" ? AUT_KEY_DSNL : AUT_KEY_DRNL;
  if (c.key == kReturn) {
    aut_key = dir[0];
    if (c.get(2).empty()) return c.give(AUT_KEY_SIDL);
    c.make_upper(2);
    if (c.get(5).empty()) aut_key = list;
    if (c.own_user(4) != 0) return kStay;
    return 0;
  }
  if (c.key == kF4 && c.field() == 2) return c.give(AUT_KEY_SIDL);
  if (c.key == kF4 && c.field() == 5) return c.give(list);
  return c.inv_action();
}

template <const char *Mask>
int h_ddt(Call &c) {
  if (c.key == kReturn || c.key == kF5) return list_select(c, Mask, kF5);
  if (c.key == kF2 && std::strcmp(Mask, "DDT1") == 0) return c.give(kF2);
  return c.paging() ? 0 : c.inv_action();
}
constexpr char kDdt1[] = "DDT1", kDdtr[] = "DDTR";

int h_dsp(Call &c) { return c.key == kReturn || c.key == kF5 ? c.give(kF5) : c.inv_action(); }
int h_f5(Call &c) { return c.key == kF5 ? c.give(kF5) : c.inv_action(); }
int h_cdse(Call &c) {
  if (c.key == kF5) return c.give(kF5);
  return c.paging() ? 0 : c.inv_action();
}

int h_delsr(Call &c) {
  if (c.key == kReturn) {
    if (c.get(1).empty()) return c.give(AUT_KEY_SIDL);
    c.make_upper(1);
    const std::string dsn = c.get(3);
    if (dsn.empty() || dsn.find_first_of("*?") != std::string::npos) return c.give(AUT_KEY_DSNL);
    return c.give(kReturn);
  }
  if (c.key == kF2) return c.give(kF2);
  if (c.key == kF4 && c.field() == 1) return c.give(AUT_KEY_SIDL);
  if (c.key == kF4 && c.field() == 3) return c.give(AUT_KEY_DSNL);
  return c.inv_action();
}

int h_crre(Call &c) {
  if (c.key == kReturn) {
    if (c.get(1).empty()) return c.give(AUT_KEY_SIDL);
    c.make_upper(1);
    aut_key = kReturn;
    if (c.own_user(3) != 0) return kStay;
    if (c.not_empty(4) != 0) return kStay;
    c.make_upper(4);
    (void)c.full_path(5);  // no existence test: the file comes with the transfer
    if (!c.get(10).empty() && c.file_name(10) != 0) return kStay;
    return c.give(kReturn);
  }
  if (c.key == kF4 && c.field() == 1) return c.give(AUT_KEY_SIDL);
  return c.inv_action();
}

// RE and JS: the station, then the own-user rule on user_field.
template <int UserField>
int h_station_user(Call &c) {
  if (c.key == kReturn) {
    if (c.get(1).empty()) return c.give(AUT_KEY_SIDL);
    c.make_upper(1);
    if (c.own_user(UserField) != 0) return kStay;
    return c.give(kReturn);
  }
  if (c.key == kF4 && c.field() == 1) return c.give(AUT_KEY_SIDL);
  return c.inv_action();
}

int h_rel(Call &c) {
  if (c.key == kReturn) return list_select(c, "REL", 0);
  if (c.key == kF2) return c.give(kF2);
  return c.paging() ? 0 : c.inv_action();
}

int h_none(Call &c) { return c.inv_action(); }

int h_info(Call &c) {
  if (c.key != kReturn) return c.inv_action();
  const std::string v = c.get(1);
  if (!v.empty() && v[0] >= '1' && v[0] <= '4') return c.give(v[0]);
  return c.inv_action(1);
}

template <const char *Mask>
int h_userlist(Call &c) {
  if (c.key == kReturn) return list_select(c, Mask, kF5);
  if (c.key == kF2) return c.give(kF2);
  if (c.key == kF5) return c.give(kF5);
  return c.paging() ? 0 : c.inv_action();
}
constexpr char kUsrl[] = "USRL", kJssl[] = "JSSL";

template <int Field>
int h_required(Call &c) {
  if (c.key != kReturn) return c.inv_action();
  if (c.not_empty(Field) != 0) return kStay;
  return c.give(kReturn);
}

int h_cjss(Call &c) {
  if (c.key == kReturn) {
    if (c.get(1).empty()) return c.give(AUT_KEY_SIDL);
    c.make_upper(1);
    aut_key = kReturn;
    if (c.own_user(2) != 0) return kStay;
    if (c.not_empty(3) != 0) return kStay;
    c.make_upper(3);
    if (c.not_empty(5) != 0) return kStay;
    if (c.file_name(5) != 0) return kStay;
    return c.give(kReturn);
  }
  if (c.key == kF4 && c.field() == 1) return c.give(AUT_KEY_SIDL);
  return c.inv_action();
}

struct MaskHandler {
  const char *mask;
  Handler fn;
};
constexpr MaskHandler kHandlers[] = {
    {"HELP", h_help},
    {"INI", h_ini},
    {"SND", h_snd},
    {"SNDAP", h_sndap},
    {"SNDL", h_sndl},
    {"SNDDL", h_snddl},
    {"SIDL", h_pick<kSidl>},
    {"DSNL", h_pick<kDsnl>},
    {"DRNL", h_pick<kDrnl>},
    {"DDT0", h_ddt0},
    {"DDT1", h_ddt<kDdt1>},
    {"DDTR", h_ddt<kDdtr>},
    {"DSPT", h_dsp},
    {"DSPR", h_dsp},
    {"CDREC", h_f5},
    {"CDSE1", h_f5},
    {"CDRE", h_f5},
    {"DUSR", h_f5},
    {"DJSS", h_f5},
    {"CDSE", h_cdse},
    {"DELSR", h_delsr},
    {"CRRE", h_crre},
    {"REU", h_crre},
    {"RE", h_station_user<4>},
    {"REL", h_rel},
    {"RE1", h_none},
    {"SUSR", h_none},
    {"SJSS", h_none},
    {"INFO", h_info},
    {"USRL", h_userlist<kUsrl>},
    {"JSSL", h_userlist<kJssl>},
    {"CUSR", h_required<1>},
    {"UUSR", h_required<1>},
    {"JS", h_station_user<2>},
    {"CJSS", h_cjss},
    {"UJSS", h_required<5>},
};

}  // namespace

extern "C" void dia_set_priv_source(dia_priv_fn fn) { g_priv = fn; }
extern "C" char dia_user_priv(void) { return user_priv(); }

extern "C" int16_t reduce_field_number(const char *name, int16_t field) {
  const Layout *l = layout_of(name != nullptr ? name : "");
  if (l == nullptr || field <= l->h) return field;
  return static_cast<int16_t>(((field - l->h - 1) % l->w) + l->h + 1);
}

extern "C" int lpbsfl(int16_t key, const char *name, LPBVS *vs, int16_t *field) {
  if (aut_fatal != 0) return 0;
  if (key == kEsc || key == kF3) {
    aut_key = kF3;
    return 0;
  }
  int16_t dummy = 0;
  if (field == nullptr) field = &dummy;
  if (key == kF1) {
    aut_key = kF1;
    *field = reduce_field_number(name, *field);
    return 0;
  }
  Call c(vs, field);
  c.key = key;
  const std::string_view mask = name != nullptr ? name : "";
  for (const MaskHandler &h : kHandlers)
    if (mask == h.mask) return c.result(h.fn(c));
  std::printf("lpbsfl: Unknown Mask '%s' \n", name != nullptr ? name : "");
  (void)std::fflush(stdout);
  return c.result(c.inv_action());
}
