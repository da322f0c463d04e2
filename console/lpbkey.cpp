// Keyboard, key-name table and keystroke scripts.
#include "console/lpbkey.h"

#include <curses.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/lpbtty.h"

namespace {

// One table serves both directions: replay_key looks up the name, record_key the code. Names have
// at most four characters, the most replay_key can read before the closing bracket.
struct KeyName {
  const char *name;
  int16_t code;
  bool line_end;  // recorded with a line end, replayed with a pause
};

// Searched in this order.
constexpr KeyName kNames[] = {
    {"CR", LPBKEY_CR, true},       {"ESC", LPBKEY_ESC, true},    {"BACK", LPBKEY_BACK, false},
    {"TAB", LPBKEY_TAB, false},    {"STAB", LPBKEY_STAB, true},  {"ENTF", LPBKEY_ENTF, false},
    {"POS1", LPBKEY_POS1, false},  {"END", LPBKEY_END, false},   {"L", LPBKEY_LEFT, false},
    {"R", LPBKEY_RIGHT, false},    {"U", LPBKEY_UP, true},       {"D", LPBKEY_DOWN, false},
    {"PGUP", LPBKEY_PGUP, true},   {"PGDN", LPBKEY_PGDN, true},  {"F1", 315, true},
    {"F2", 316, true},             {"F3", 317, true},            {"F4", 318, true},
    {"F5", 319, true},             {"F6", 320, true},            {"F7", 321, true},
    {"F8", 322, true},             {"F9", 323, true},            {"F10", 324, true},
    {"AF10", LPBKEY_AF10, true},   {"EOF", LPBKEY_EOF, true},
};

// The ncurses keys that have a code; every other key above 255 is dropped.
struct CursesKey {
  int key;
  int16_t code;
};
// Searched before the range test in lpbkey_map, so 127 becomes the backspace key and is not passed
// on as a character.
const CursesKey kCursesKeys[] = {
    {KEY_BTAB, LPBKEY_STAB},  {KEY_F(1), 315},           {KEY_F(2), 316},          {KEY_F(3), 317},
    {KEY_F(4), 318},          {KEY_F(5), 319},           {KEY_F(6), 320},          {KEY_F(7), 321},
    {KEY_F(8), 322},          {KEY_F(9), 323},           {KEY_F(10), 324},         {KEY_HOME, LPBKEY_POS1},
    {KEY_UP, LPBKEY_UP},      {KEY_PPAGE, LPBKEY_PGUP},  {KEY_LEFT, LPBKEY_LEFT},  {KEY_RIGHT, LPBKEY_RIGHT},
    {KEY_END, LPBKEY_END},    {KEY_DOWN, LPBKEY_DOWN},   {KEY_NPAGE, LPBKEY_PGDN}, {KEY_DC, LPBKEY_ENTF},
    {KEY_BACKSPACE, LPBKEY_BACK}, {KEY_ENTER, LPBKEY_CR}, {127, LPBKEY_BACK},
};

// Not null while a script is replayed. The script is closed here when it ends; the recording is
// never closed here.
FILE *g_replay = nullptr;
FILE *g_record = nullptr;
lpbkey_source_fn g_source = nullptr;
lpbkey_pause_fn g_pause = nullptr;

// The replay's pause; ZYNKEYPAUSE (milliseconds) shortens it for tests.
void pause_seconds(unsigned s) {
  if (g_pause != nullptr) {
    g_pause(s);
    return;
  }
  // The value must be all digits and at most 60000. It then replaces the whole pause whatever s
  // is; otherwise the full seconds are slept.
  const char *ms = std::getenv("ZYNKEYPAUSE");
  if (ms != nullptr && *ms >= '0' && *ms <= '9') {
    char *end = nullptr;
    const unsigned long v = std::strtoul(ms, &end, 10);
    if (*end == '\0' && v <= 60000) {
      (void)::usleep(static_cast<useconds_t>(v * 1000));
      return;
    }
  }
  (void)::sleep(s);
}

// Shows why the replay stopped and closes the script. With g_replay null, lpbkey goes on with the
// keyboard.
void end_replay(const char *message) {
  lpbtty_message(message);
  if (g_replay != nullptr) (void)std::fclose(g_replay);
  g_replay = nullptr;
}

const KeyName *by_name(const std::string &name) {
  for (const KeyName &k : kNames)
    if (name == k.name) return &k;
  return nullptr;
}

const KeyName *by_code(int code) {
  for (const KeyName &k : kNames)
    if (k.code == code) return &k;
  return nullptr;
}

// The next key of the replay script; false when the replay ended.
bool replay_key(int16_t *key) {
  // Characters that are neither printable nor the start of a name are skipped, such as the line
  // ends that record_key adds.
  for (;;) {
    int c = std::fgetc(g_replay);
    if (c == EOF) {
      end_replay("I: EOF found; stop keybd.simul.\n");
      return false;
    }
    if (c == '<') {
      std::string name;
      bool closed = false;
      // Five reads cover four letters and the closing bracket, as in "<PGUP>". A longer name ends
      // the replay.
      for (int i = 0; i < 5; ++i) {
        int t = std::fgetc(g_replay);
        if (t == '>') {
          closed = true;
          break;
        }
        if (t == EOF) break;
        name.push_back(static_cast<char>(t));
      }
      if (!closed) {
        end_replay("S: TOK_END not found; stop keybd.simul.\n");
        return false;
      }
      const KeyName *k = by_name(name);
      if (k == nullptr) {
        std::string msg = "S: could not translate name = |" + name + "|\n";
        end_replay(msg.c_str());
        return false;
      }
      // The name EOF ends the script without a message and is not handed on as a key.
      if (k->code == LPBKEY_EOF) {
        if (g_replay != nullptr) (void)std::fclose(g_replay);
        g_replay = nullptr;
        return false;
      }
      // The wait comes before the key is returned, so the screen stays visible before a key that
      // completes an input.
      if (k->line_end) pause_seconds(3);
      *key = k->code;
      return true;
    }
    if (c >= 32 && c <= 126) {
      *key = static_cast<int16_t>(c);
      return true;
    }
  }
}

// Printable characters are written as they are, named keys in brackets: CR gives "<CR>" and a line
// end, TAB only "<TAB>". A key without a name is reported and left out. The flush after each key
// keeps the recording complete if the program breaks off.
void record_key(int16_t key) {
  if (key < 256 && key >= 32 && key <= 126) {
    (void)std::fputc(key, g_record);
  } else if (const KeyName *k = by_code(key); k != nullptr) {
    (void)std::fprintf(g_record, "<%s>%s", k->name, k->line_end ? "\n" : "");
  } else {
    char msg[64];
    (void)std::snprintf(msg, sizeof msg, "S: could not translate key = %d\n", key);
    lpbtty_message(msg);
    return;
  }
  (void)std::fflush(g_record);
}

int16_t keyboard_key() {
  for (;;) {
    // ERR must be tested before the mapping, which gives 0 for it and would keep this loop waiting
    // for a keyboard that is gone.
    int c = g_source != nullptr ? g_source() : lpbtty_getkey();
    // A keyboard that is gone (end of input) leaves like Escape.
    if (c == ERR) return LPBKEY_ESC;
    int16_t key = lpbkey_map(c);
    if (key != 0) return key;
  }
}

}  // namespace

// Characters from 1 to 255 outside the table keep their value. 0 means no code, and keyboard_key
// then reads on.
extern "C" int16_t lpbkey_map(int curses_key) {
  for (const CursesKey &k : kCursesKeys)
    if (k.key == curses_key) return k.code;
  if (curses_key > 0 && curses_key < 256) return static_cast<int16_t>(curses_key);
  return 0;
}

extern "C" int16_t lpbkey(void) {
  int16_t key = 0;
  // When the script ends during this call, the keyboard supplies the key of the same call, so the
  // caller does not notice the change. Replayed keys are recorded like typed ones.
  if (g_replay == nullptr || !replay_key(&key)) key = keyboard_key();
  if (g_record != nullptr) record_key(key);
  return key;
}

// An earlier script is not closed by this. The new one must not be closed by the caller once the
// replay has ended, since that closes it.
extern "C" void lpbkey_set_replay(FILE *script) { g_replay = script; }
// Null also after a script has come to its end, which tells a caller that the replay is over.
extern "C" FILE *lpbkey_replay(void) { return g_replay; }
extern "C" void lpbkey_set_record(FILE *recording) { g_record = recording; }
extern "C" FILE *lpbkey_record(void) { return g_record; }
// Null brings back the terminal as the source.
extern "C" void lpbkey_set_source(lpbkey_source_fn fn) { g_source = fn; }
extern "C" void lpbkey_set_pause(lpbkey_pause_fn fn) { g_pause = fn; }
