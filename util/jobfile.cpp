// Job files of the post-processing service: the job record and its file form.
//
// A job file is a configuration file (cnffile.cpp) of up to five sections:
// Global, "Character and File Format Conversion", Compression, Encryption and
// Delivery.  The record's codes are written as the words of the file
// ("send", "T2V", "DeCompress", "DES3", "Yes" ...) and read back into codes.
// The sections are written in processing order: on sending conversion before
// compression before encryption before delivery, on receiving encryption
// before compression before conversion.
//
// Invariants:
//   1. Every copy into a fixed-size field of JobInfo is bounded: a text that
//      does not fit is refused with KOX_JOB_ERR_TOOLONG and the part is left
//      as it was; texts of a caller's record are read up to their field size
//      even without a NUL.
//   2. A section reader sets its part only when every required key was found
//      (the delivery reader resets its part instead).
//   3. writeJobFile leaves either the complete file or none: a section that
//      cannot be built, or a failed write, removes the file created for it.
//   4. readJobFile: a missing section other than Global is no error; the
//      first other error is the result.
//
// Uses: util/kox_cnffile (the configuration files and their internal value
// lookup), util/kox_fileio (kox_unlink).
#include "util/kox_jobfile.h"

#include <cstring>
#include <string>
#include <string_view>

#include "util/cnffile_int.h"
#include "util/kox_fileio.h"

namespace {

constexpr const char* kGlobal = "Global";
constexpr const char* kConversion = "Character and File Format Conversion";
constexpr const char* kCompression = "Compression";
constexpr const char* kEncryption = "Encryption";
constexpr const char* kDelivery = "Delivery";

// The text of a field of a caller's record, never read past the field.
template <size_t N>
std::string field(const char (&f)[N]) {
  return std::string(f, strnlen(f, N));
}

template <size_t N>
bool fits(const char (&)[N], const char* text) {
  return text == nullptr || std::strlen(text) < N;
}

template <size_t N>
void put(char (&f)[N], std::string_view text) {  // REQUIRES: text.size() < N
  std::memcpy(f, text.data(), text.size());
  f[text.size()] = '\0';
}

template <size_t N>
void put(char (&f)[N], const char* text) {
  put(f, std::string_view(text != nullptr ? text : ""));
}

bool is_missing(int rc) { return rc == KOX_CNF_ERR_NOPARAM || rc == KOX_CNF_ERR_NOPARAMS; }

// The words of one key and the codes they stand for; a table serves both
// the writer (word_of) and the reader (code_of).
struct Word {
  const char* word;
  int32_t code;
};

constexpr Word kDirections[] = {{"send", JOB_SEND}, {"receive", JOB_RECEIVE}};
constexpr Word kCharConvs[] = {{"T", JOB_CONV_TABLE}, {"U", JOB_CONV_UNICODE}};
constexpr Word kFormatConvs[] = {{"T2V", JOB_FMT_T2V}, {"T2F", JOB_FMT_T2F}, {"U2V", JOB_FMT_U2V},
                                 {"U2F", JOB_FMT_U2F}, {"V2T", JOB_FMT_V2T}, {"V2U", JOB_FMT_V2U},
                                 {"F2T", JOB_FMT_F2T}, {"F2U", JOB_FMT_F2U}};
constexpr Word kCompressions[] = {{"Compress", JOB_COMPRESS}, {"DeCompress", JOB_DECOMPRESS}};
constexpr Word kCryptions[] = {{"Encrypt", JOB_ENCRYPT}, {"Decrypt", JOB_DECRYPT}};
constexpr Word kCryptMethods[] = {{"DES", JOB_DES}, {"DES3", JOB_DES3}, {"RSA", JOB_RSA}, {"IDEA", JOB_IDEA}};
constexpr Word kSuffixes[] = {
    {"3dc", JOB_SUFFIX_3DC}, {"6dc", JOB_SUFFIX_6DC}, {"Date", JOB_SUFFIX_DATE}, {"Time", JOB_SUFFIX_TIME}};
constexpr Word kDeliveryConvs[] = {
    {"E2A", JOB_DLV_E2A}, {"A2E", JOB_DLV_A2E}, {"Table", JOB_DLV_TABLE}, {"None", JOB_DLV_NONE}};

// The word of code in table, other for a code it does not have.
template <size_t N>
const char* word_of(const Word (&table)[N], int32_t code, const char* other) {
  for (const Word& e : table)
    if (e.code == code) return e.word;
  return other;
}

// The code of word w in table, other for a word it does not have.
template <size_t N>
int32_t code_of(const Word (&table)[N], std::string_view w, int32_t other) {
  for (const Word& e : table)
    if (w == e.word) return e.code;
  return other;
}

// Reads the keys of one section of a handle.
class SectionReader {
 public:
  SectionReader(CnfFile* h, const char* section) : h_(h), section_(section) {}

  int word(const char* key, std::string_view* out) const {
    return zyn::util::cnf_find_value(h_, section_, key, out);
  }

  template <size_t N>
  int text(const char* key, char (&f)[N]) const {
    std::string_view v;
    if (int rc = word(key, &v); rc != 0) return rc;
    if (v.size() >= N) return KOX_JOB_ERR_TOOLONG;
    put(f, v);
    return 0;
  }

  // The code of a required key's word (code_of).
  template <size_t N>
  int code(const char* key, const Word (&table)[N], int32_t other, int32_t* out) const {
    std::string_view v;
    if (int rc = word(key, &v); rc != 0) return rc;
    *out = code_of(table, v, other);
    return 0;
  }

  int integer(const char* key, int32_t* out) const {
    return kox_ReadIntValue(h_, section_, key, out);
  }

  int character(const char* key, char* out) const {
    return kox_ReadCharValue(h_, section_, key, out);
  }

  // The optional "Result" (result, missing 0) and the required "Output".
  template <size_t N>
  int outcome(int32_t* result, char (&output)[N]) const {
    if (int rc = this->result(0, result); rc != 0) return rc;
    return text("Output", output);
  }

  // An optional "Result": absent gives if_missing, "OK" 0, any other text -1.
  int result(int32_t if_missing, int32_t* out) const {
    std::string_view v;
    int rc = word("Result", &v);
    if (is_missing(rc)) {
      *out = if_missing;
      return 0;
    }
    if (rc != 0) return rc;
    *out = v == "OK" ? 0 : -1;
    return 0;
  }

 private:
  CnfFile* h_;
  const char* section_;
};

// Writes one section into a handle: the section is created first, and the
// first failure sticks (later writes do nothing; rc() is the result).
class SectionWriter {
 public:
  SectionWriter(CnfFile** h, const char* section) : h_(h), section_(section), rc_(kox_CreateSection(h, section)) {}

  void text(const char* key, const std::string& value) { text(key, value.c_str()); }
  void text(const char* key, const char* value) {
    if (rc_ == 0) rc_ = kox_WriteStringValue(h_, section_, key, value);
  }
  void integer(const char* key, int32_t value) {
    if (rc_ == 0) rc_ = kox_WriteIntValue(h_, section_, key, value);
  }
  void character(const char* key, char value) {
    if (rc_ == 0) rc_ = kox_WriteCharValue(h_, section_, key, value);
  }
  int rc() const { return rc_; }

 private:
  CnfFile** h_;
  const char* section_;
  int rc_;
};

const char* yes_no(int32_t flag) { return flag != 0 ? "Yes" : "No"; }

JobDeliveryInfo default_delivery() {
  JobDeliveryInfo d{};
  d.nameSuffix = JOB_SUFFIX_TIME;
  d.charConv = JOB_DLV_NONE;
  return d;
}

// Reads the delivery keys into d; 0 or the first error.
int read_delivery(const SectionReader& r, JobDeliveryInfo* d) {
  std::string_view w;
  if (int rc = r.text("Output", d->output); rc != 0) return rc;
  if (int rc = r.word("Timestamp", &w); rc != 0) return rc;
  d->timestamp = w == "No" ? 0 : 1;
  if (int rc = r.text("Permissions", d->permissions); rc != 0) return rc;
  if (int rc = r.word("Replace", &w); rc != 0) return rc;
  d->replace = w == "No" ? 0 : 1;
  if (int rc = r.code("NameSuffix", kSuffixes, JOB_SUFFIX_TIME, &d->nameSuffix); rc != 0) return rc;
  if (int rc = r.code("CharacterConversion", kDeliveryConvs, JOB_DLV_NONE, &d->charConv); rc != 0) return rc;
  if (d->charConv == JOB_DLV_TABLE) {
    if (int rc = r.text("Table", d->table); rc != 0) return rc;
  }
  if (int rc = r.result(-1, &d->result); rc != 0) return rc;
  d->toDo = 1;
  return 0;
}

// The reader of one part: the part read from section of handle by read
// into a copy, which replaces *part when read gives 0.
template <class Part>
int read_part(CnfFile* handle, const char* section, Part* part, int (*read)(const SectionReader&, Part&)) {
  const SectionReader r(handle, section);
  Part copy = *part;
  const int rc = read(r, copy);
  if (rc == 0) *part = copy;
  return rc;
}

int read_conversion(const SectionReader& r, JobConversionInfo& c) {
  std::string_view w;
  if (int rc = r.code("CharacterConversion", kCharConvs, 0, &c.charConv); rc != 0) return rc;
  if (c.charConv == JOB_CONV_TABLE) {
    if (int rc = r.text("Table", c.table); rc != 0) return rc;
  }
  int rc = r.word("FormatConversion", &w);
  if (is_missing(rc)) {
    c.formatConv = JOB_FMT_NOT_GIVEN;
  } else if (rc != 0) {
    return rc;
  } else {
    c.formatConv = code_of(kFormatConvs, w, 0);
    if (c.formatConv >= JOB_FMT_T2V && c.formatConv <= JOB_FMT_U2F) {
      if (int r2 = r.integer("RecordLength", &c.recordLength); r2 != 0) return r2;
    }
  }
  return r.outcome(&c.result, c.output);
}

int read_compression(const SectionReader& r, JobCompressionInfo& c) {
  if (int rc = r.code("ToDo", kCompressions, 0, &c.toDo); rc != 0) return rc;
  if (c.toDo != 0) {
    // The method's text is not interpreted: the only method is ZIP.
    std::string_view method;
    if (int rc = r.word("Method", &method); rc != 0) return rc;
    c.method = JOB_ZIP;
  }
  return r.outcome(&c.result, c.output);
}

int read_crypt(const SectionReader& r, JobCryptInfo& c) {
  if (int rc = r.code("ToDo", kCryptions, 0, &c.toDo); rc != 0) return rc;
  if (c.toDo != 0) {
    if (int rc = r.code("Method", kCryptMethods, JOB_IDEA, &c.method); rc != 0) return rc;
    if (int rc = r.text("OwnPrivKey", c.ownPrivKey); rc != 0) return rc;
    if (int rc = r.text("PartnerPublicKey", c.partnerPublicKey); rc != 0) return rc;
  } else {
    c.method = JOB_ZIP;
  }
  // Unlike the other parts, an encryption without "Result" counts as failed.
  if (int rc = r.result(-1, &c.result); rc != 0) return rc;
  std::string_view w;
  int rc = r.word("AutoRetryPossible", &w);
  if (rc == 0) {
    c.autoRetry = w == "Yes" ? 1 : 0;
  } else if (!is_missing(rc)) {
    return rc;
  }
  if (int r2 = r.text("Output", c.output); r2 != 0) return r2;
  if (int r2 = r.text("PKI", c.pki); r2 != 0) return r2;
  return r.text("OdetteID", c.odetteId);
}

}  // namespace

extern "C" {

int initJobInfo(JobInfo* job) {
  *job = JobInfo{};
  put(job->global.version, "001");
  job->global.headerVersion = 1;
  job->compression.method = JOB_ZIP;
  job->crypt.method = JOB_IDEA;
  job->delivery = default_delivery();
  return 0;
}

int setGlobalInfo(JobInfo* job, const char* version, int32_t direction, const char* valueFile,
                  char format, char vfType, int32_t maxRecl, int32_t headerVersion) {
  JobGlobalInfo& g = job->global;
  if (!fits(g.version, version) || !fits(g.valueFile, valueFile)) return KOX_JOB_ERR_TOOLONG;
  put(g.version, version);
  g.direction = direction;
  put(g.valueFile, valueFile);
  g.format = format;
  g.vfType = vfType;
  g.maxRecl = maxRecl;
  g.headerVersion = headerVersion;
  return 0;
}

int setConversionInfo(JobInfo* job, int32_t charConv, const char* table, int32_t formatConv,
                      int32_t recordLength, int32_t result, const char* output) {
  JobConversionInfo& c = job->conversion;
  if (!fits(c.table, table) || !fits(c.output, output)) return KOX_JOB_ERR_TOOLONG;
  c.charConv = charConv;
  put(c.table, table);
  c.formatConv = formatConv;
  c.recordLength = recordLength;
  c.result = result;
  put(c.output, output);
  return 0;
}

int setCompressionInfo(JobInfo* job, int32_t toDo, int32_t method, int32_t result,
                       const char* output) {
  JobCompressionInfo& c = job->compression;
  if (!fits(c.output, output)) return KOX_JOB_ERR_TOOLONG;
  c.toDo = toDo;
  c.method = method;
  c.result = result;
  put(c.output, output);
  return 0;
}

int setCryptInfo(JobInfo* job, int32_t toDo, int32_t method, const char* ownPrivKey,
                 const char* partnerPublicKey, int32_t result, int32_t autoRetry,
                 const char* output, const char* odetteId, const char* pki) {
  JobCryptInfo& c = job->crypt;
  if (!fits(c.ownPrivKey, ownPrivKey) || !fits(c.partnerPublicKey, partnerPublicKey) ||
      !fits(c.output, output) || !fits(c.odetteId, odetteId) || !fits(c.pki, pki))
    return KOX_JOB_ERR_TOOLONG;
  c.toDo = toDo;
  c.method = method;
  put(c.ownPrivKey, ownPrivKey);
  put(c.partnerPublicKey, partnerPublicKey);
  c.result = result;
  c.autoRetry = autoRetry;
  put(c.output, output);
  put(c.odetteId, odetteId);
  put(c.pki, pki);
  return 0;
}

int setDeliveryInfo(JobInfo* job, int32_t toDo, const char* output, int32_t timestamp,
                    const char* permissions, int32_t replace, int32_t nameSuffix, int32_t charConv,
                    const char* table, int32_t result) {
  JobDeliveryInfo& d = job->delivery;
  if (!fits(d.output, output) || !fits(d.permissions, permissions) || !fits(d.table, table))
    return KOX_JOB_ERR_TOOLONG;
  d.toDo = toDo;
  put(d.output, output);
  d.timestamp = timestamp;
  put(d.permissions, permissions);
  d.replace = replace;
  d.nameSuffix = nameSuffix;
  d.charConv = charConv;
  put(d.table, table);
  d.result = result;
  return 0;
}

int writeJobFile(const char* name, JobInfo job, int32_t direction) {
  CnfFile* h = nullptr;
  if (int rc = kox_CreateCnfFile(name, &h); rc != 0) return rc;

  int rc = writeGlobalSection(&h, job);
  if (direction == JOB_SEND) {
    if (rc == 0 && job.conversion.formatConv != 0) rc = writeConversionSection(&h, job);
    if (rc == 0 && job.compression.toDo != 0) rc = writeCompressionSection(&h, job);
    if (rc == 0 && job.crypt.toDo != 0) rc = writeCryptSection(&h, job);
    if (rc == 0 && job.delivery.toDo != 0) rc = writeDeliverySection(&h, job);
  } else if (direction == JOB_RECEIVE) {
    if (rc == 0 && job.crypt.toDo != 0) rc = writeCryptSection(&h, job);
    if (rc == 0 && job.compression.toDo != 0) rc = writeCompressionSection(&h, job);
    if (rc == 0 && job.conversion.formatConv != 0) rc = writeConversionSection(&h, job);
  }
  if (rc == 0) {
    rc = kox_CloseCnfFile(h, KOX_CNF_FLUSH);
  } else {
    (void)kox_CloseCnfFile(h, 0);  // nothing to write; the section's error is the result
  }
  // A job that was not written whole leaves no file: the one created above is
  // still empty, and an empty job file must not be picked up.
  if (rc != 0) (void)kox_unlink(name);
  return rc;
}

int readJobFile(const char* name, JobInfo* job) {
  (void)initJobInfo(job);
  CnfFile* h = nullptr;
  if (int rc = kox_OpenCnfFile(name, &h); rc != 0) return rc;
  int rc = readGlobalSection(h, job);
  for (int (*reader)(CnfFile*, JobInfo*) :
       {readConversionSection, readCompressionSection, readCryptSection, readDeliverySection}) {
    int r = reader(h, job);
    if (rc == 0 && r != 0 && r != KOX_CNF_ERR_NOSECTION) rc = r;
  }
  (void)kox_CloseCnfFile(h, 0);  // read only: nothing to write
  return rc;
}

int dumpJobInfo(JobInfo job) { return 0; }
int dumpGlobalInfo(JobInfo* job) { return 0; }
int dumpConversionInfo(JobInfo* job) { return 0; }
int dumpCompressionInfo(JobInfo* job) { return 0; }
int dumpCryptInfo(JobInfo* job) { return 0; }
int dumpDeliveryInfo(JobInfo* job) { return 0; }

int writeGlobalSection(CnfFile** handle, JobInfo job) {
  const JobGlobalInfo& g = job.global;
  SectionWriter w(handle, kGlobal);
  w.text("Version", field(g.version));
  w.text("Direction", word_of(kDirections, g.direction, "NONE"));
  w.text("ValueFile", field(g.valueFile));
  w.character("Format", g.format);
  w.character("VFType", g.vfType);
  w.integer("MaxRecl", g.maxRecl);
  w.integer("HeaderVersion", g.headerVersion);
  return w.rc();
}

int writeConversionSection(CnfFile** handle, JobInfo job) {
  const JobConversionInfo& c = job.conversion;
  SectionWriter w(handle, kConversion);
  w.text("CharacterConversion", word_of(kCharConvs, c.charConv, "NONE"));
  w.text("Table", field(c.table));
  w.text("FormatConversion", word_of(kFormatConvs, c.formatConv, c.formatConv == 0 ? "NONE" : ""));
  w.integer("RecordLength", c.recordLength);
  w.text("Output", field(c.output));
  return w.rc();
}

int writeCompressionSection(CnfFile** handle, JobInfo job) {
  const JobCompressionInfo& c = job.compression;
  SectionWriter w(handle, kCompression);
  w.text("ToDo", word_of(kCompressions, c.toDo, "NONE"));
  w.text("Method", "ZIP");
  w.text("Output", field(c.output));
  return w.rc();
}

int writeCryptSection(CnfFile** handle, JobInfo job) {
  const JobCryptInfo& c = job.crypt;
  SectionWriter w(handle, kEncryption);
  w.text("ToDo", word_of(kCryptions, c.toDo, "NONE"));
  w.text("Method", word_of(kCryptMethods, c.method, "IDEA"));
  w.text("OwnPrivKey", field(c.ownPrivKey));
  w.text("PartnerPublicKey", field(c.partnerPublicKey));
  w.text("OdetteID", field(c.odetteId));
  w.text("PKI", field(c.pki));
  w.text("Output", field(c.output));
  return w.rc();
}

int writeDeliverySection(CnfFile** handle, JobInfo job) {
  const JobDeliveryInfo& d = job.delivery;
  SectionWriter w(handle, kDelivery);
  w.text("Output", field(d.output));
  w.text("Timestamp", yes_no(d.timestamp));
  w.text("Permissions", field(d.permissions));
  w.text("Replace", yes_no(d.replace));
  w.text("NameSuffix", word_of(kSuffixes, d.nameSuffix, "Time"));
  w.text("CharacterConversion", word_of(kDeliveryConvs, d.charConv, "None"));
  if (d.charConv == JOB_DLV_TABLE) w.text("Table", field(d.table));
  w.text("FType", "unknown");
  return w.rc();
}

int readGlobalSection(CnfFile* handle, JobInfo* job) {
  SectionReader r(handle, kGlobal);
  JobGlobalInfo g{};
  if (int rc = r.text("Version", g.version); rc != 0) return rc;
  if (int rc = r.code("Direction", kDirections, JOB_NONE, &g.direction); rc != 0) return rc;
  if (int rc = r.text("ValueFile", g.valueFile); rc != 0) return rc;
  if (int rc = r.character("Format", &g.format); rc != 0) return rc;
  if (int rc = r.character("VFType", &g.vfType); rc != 0) return rc;
  if (int rc = r.integer("MaxRecl", &g.maxRecl); rc != 0) return rc;
  if (int rc = r.integer("HeaderVersion", &g.headerVersion); rc != 0) return rc;
  job->global = g;
  return 0;
}

int readConversionSection(CnfFile* handle, JobInfo* job) {
  return read_part(handle, kConversion, &job->conversion, read_conversion);
}

int readCompressionSection(CnfFile* handle, JobInfo* job) {
  return read_part(handle, kCompression, &job->compression, read_compression);
}

int readCryptSection(CnfFile* handle, JobInfo* job) {
  return read_part(handle, kEncryption, &job->crypt, read_crypt);
}

int readDeliverySection(CnfFile* handle, JobInfo* job) {
  SectionReader r(handle, kDelivery);
  JobDeliveryInfo d = default_delivery();
  int rc = read_delivery(r, &d);
  job->delivery = rc == 0 ? d : default_delivery();
  return rc;
}

}  // extern "C"
