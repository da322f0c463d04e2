/* The mask compiler: turns the text source of one mask into the bytes of its
   mask file (the format the loader reads).

   Source, one statement a line; blank lines and lines starting with '#' are
   skipped:
     mask NAME X Y WIDTH HEIGHT   first statement: name, screen column and
                                  row of the top-left corner (1-based), size
     |TEXT                        one screen line: the rest of the line,
                                  padded with blanks to WIDTH; at most
                                  HEIGHT of them (missing lines are blank)
     field COL ROW LENGTH TYPE PROTECTION [init=VALUE] [min=N max=N]
                                  a field at COL, ROW of the mask (1-based);
                                  TYPE text, int16 or int32; PROTECTION
                                  input or protected; VALUE a word or a text
                                  in double quotes (\" and \\ inside);
                                  min and max only for the integer types
   The fields are numbered in the order of their statements. */
#ifndef ZYN_CONSOLE_MASKCOMP_H
#define ZYN_CONSOLE_MASKCOMP_H

#include <string>

namespace zyn::console {

struct CompiledMask {
  std::string name;   // as the source names it
  std::string bytes;  // the mask file
};

// Compiles source: true with out filled, else false with "line N: what" in
// error.
bool compile_mask(const std::string &source, CompiledMask *out, std::string *error);

// The mask file name of a mask in a language: "rm" + letter + the first five
// characters of the name + ".mas".
std::string mask_file_name(char language, const std::string &name);

}  // namespace zyn::console

#endif
