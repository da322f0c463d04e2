/* Dump lines: rows of database tables as command-language statements
   (table word, then COLUMN="value" pairs), the quoting of values, the dump
   header and the reader that assembles logical lines.  No shared state; a
   reader or line object belongs to one thread at a time. */
#ifndef ZYN_CORE_ADMIN_DUMPFMT_H
#define ZYN_CORE_ADMIN_DUMPFMT_H

#ifdef __cplusplus
extern "C" {
#endif

/* A value as it stands between the double quotes of a dump line: value
   itself when it holds no double quote, else a new text (malloc) with every
   double quote doubled, which the caller frees once the line is written.
   Null for a null value or when no memory is left. */
char *dump_quote(char *value);

#ifdef __cplusplus
}

#include <cstdint>
#include <cstdio>
#include <string>

namespace zyn::adm {

/* Length of a physical line that the '+' rule continues. */
inline constexpr size_t kDumpContLine = 80;
/* Longest logical line the reader assembles; a longer one is an error, never
   split into two. */
inline constexpr size_t kDumpLineMax = 16u * 1024u * 1024u;

/* Results of DumpReader::next besides 0 (a line). */
inline constexpr int kDumpEof = 1;              /* no further line */
inline constexpr int kDumpTooLong = 22100000;   /* a logical line over kDumpLineMax */
inline constexpr int kDumpReadError = 22200000; /* the file cannot be read */

/* Builds one dump line: the table word, then per column a separator (one
   blank unless told otherwise), the column name, '=', and the value in
   double quotes.  Values are never cut or padded. */
class DumpLine {
 public:
  explicit DumpLine(const char *table) : text_(table) {}

  /* A text column; its double quotes are doubled. */
  DumpLine &text(const char *col, const char *value, int blanks = 1);
  DumpLine &i32(const char *col, int32_t value, int blanks = 1);
  DumpLine &i16(const char *col, int16_t value, int blanks = 1);
  /* A 16-bit column written unsigned (0 to 65535), as the TCP port. */
  DumpLine &u16(const char *col, int16_t value, int blanks = 1);
  DumpLine &i64(const char *col, int64_t value, int blanks = 1);
  /* A time value as the 19-character local date text; no time (0) gives the
     empty value.  Values are read as unsigned seconds. */
  DumpLine &time(const char *col, int32_t value, int blanks = 1);
  /* A flag written as one of two words. */
  DumpLine &word(const char *col, bool flag, const char *yes, const char *no, int blanks = 1);
  /* Blanks before the line end. */
  DumpLine &trailing(int blanks);

  /* The line without its line end. */
  const std::string &str() const { return text_; }
  /* Writes the line and its line end: 0, or -1 when the stream fails. */
  int write(FILE *fp) const;

 private:
  DumpLine &pair(const char *col, const std::string &value, int blanks);
  std::string text_;
};

/* The header of a database dump: "* Dump of ZYN database <db>: at <date> "
   and an empty line; date is the 19-character text of the dump's time. */
std::string dump_header(const char *db_dir, const char *date);

/* Reads a dump file as logical lines:
   - a physical line whose first character is '*', met while no logical line
     is being continued, is a comment and is skipped together with the lines
     that continue it by the '+' rule;
   - the line end ("\n" or "\r\n") is removed;
   - a physical line of exactly 80 characters ending in '+' goes on in the
     next one, without the '+'; a line that continues is never a comment;
   - a line that ends while a value in single or double quotes is open goes
     on in the next one, the line end becoming one newline in the value (a
     quote closes only with the character that opened it);
   - an empty physical line is an empty logical line;
   - at the end of the file there is no further line, and a logical line
     still being continued is dropped.
   A logical line is never split: one longer than kDumpLineMax is an error. */
class DumpReader {
 public:
  DumpReader() = default;
  ~DumpReader();
  DumpReader(const DumpReader &) = delete;
  DumpReader &operator=(const DumpReader &) = delete;

  /* Opens path for reading: 0, or errno of the failed open. */
  int open(const char *path);
  /* Reads from a stream the caller keeps open (and closes). */
  void attach(FILE *fp);
  void close();

  /* 0 and the next logical line in line; kDumpEof; kDumpTooLong (the rest
     of the file is not read); kDumpReadError. */
  int next(std::string &line);
  /* Physical lines read so far. */
  long physical_lines() const { return physical_; }
  /* The number of the physical line on which the last logical line that
     next() returned (or was reading) began; 0 before the first. */
  long line_number() const { return start_; }

 private:
  int read_physical(std::string &out);
  FILE *fp_ = nullptr;
  bool own_ = false;
  bool stopped_ = false;
  long physical_ = 0;
  long start_ = 0;
};

}  // namespace zyn::adm
#endif
#endif
