/* Mask files and the mask loader.  A mask is a full-screen console form:
   lines of fixed text and fields at given positions, loaded from the mask
   file "rm<language letter><first five characters of the name>.mas" of the
   SYSTEM directory.  One mask is open at a time in a process. */
#ifndef ZYN_CONSOLE_LPBMASK_H
#define ZYN_CONSOLE_LPBMASK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Record types of a mask file. */
#define LPBMASK_END 0x0000
#define LPBMASK_HEAD 0x0100
#define LPBMASK_TEXT 0x0200
#define LPBMASK_ATTR 0x0201
#define LPBMASK_FIELD 0x0300
#define LPBMASK_FTEXT 0x0301
#define LPBMASK_RANGE 0x0302
#define LPBMASK_INIT 0x0304
#define LPBMASK_EXTRA 0x0308

/* Error words of the "Fehler" line. */
#define LPBMASK_E_LOAD (-18030)
#define LPBMASK_E_MAKE (-18006)
#define LPBMASK_E_FREE (-18034)
#define LPBMASK_E_FORMAT (-18109)
#define LPBMASK_E_HEAD (-18110)
#define LPBMASK_E_NOMASK (-18108)
#define LPBMASK_E_MEMORY (-10001)

/* The process-wide language text; its first letter selects the mask files.
   Until a program sets it, the installation's LANGUAGE is taken. */
void lpb_set_language(const char *text);
const char *lpb_language(void);

/* Opens the mask name (first five characters count) and stores its field
   count: 0; 99 when the file name cannot be formed; 1 when the file cannot
   be loaded; 6 when a value buffer cannot be made.  The code is also stored
   in the status word.  An open mask is closed first. */
int lpbmop(int16_t *status, const char *name, int16_t *count);
/* Closes the open mask and clears the screen: 0; 99 without a mask. */
int lpbmcl(int16_t *status, void *unused);

#ifdef __cplusplus
}

#include <string>
#include <vector>

namespace zyn::console {

struct MaskField {
  int16_t col = 0;  // within the mask, 1-based
  int16_t row = 0;
  int16_t length = 0;
  int16_t type = 0;
  int16_t word8 = 0;
  int16_t word12 = 0;
  uint8_t attr[2] = {0, 0};  // attr[0] bit 0: protected
  bool has_text = false;
  std::string text;  // field text (raw bytes unless the type has bit 0x80)
  bool has_range = false;
  std::string range_raw;
  double range_min = 0;  // decoded by type, when the type has a decoding
  double range_max = 0;
  bool has_extra = false;
  std::string extra;
  bool has_value = false;
  std::string value;  // length bytes, NUL padded
  bool is_protected() const { return (attr[0] & 1) != 0; }
};

struct Mask {
  int16_t x = 0;
  int16_t y = 0;
  int16_t width = 0;
  int16_t height = 0;
  std::string text;   // width * height characters, line after line
  std::string attrs;  // one byte per character
  std::vector<MaskField> fields;
  std::string line(int row) const { return text.substr(static_cast<size_t>(row * width), static_cast<size_t>(width)); }
};

// Loads the mask file at path.  0, or the detail of the failure, which is
// already reported ("Fehler" line on standard error); 1 for a file that
// cannot be read at all.
int load_mask(const std::string &path, Mask *mask);

// The open mask and its name (null and "" without one); whether the next
// show draws the whole screen.
const Mask *open_mask();
const std::string &open_mask_name();
bool mask_needs_redraw();
// The open mask for the mask input, which keeps the field values in it
// (null without one), and the end of the first full drawing.
Mask *edit_open_mask();
void clear_redraw_mark();

}  // namespace zyn::console
#endif

#endif
