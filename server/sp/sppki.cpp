// The key choice of the encryption worker and the test worker.
//
// zynpki.dat is a configuration file with one section "PKI": the directory
// server and OCSP settings of a certificate look-up and the own private
// keys, "PrivateKey" and the numbered "PrivateKey.01", "PrivateKey.02", ...
// (numbered without gaps: the first missing number ends the list).  The key
// choice reads each candidate's key information (key pair id and validity)
// with libkoComSec; decryption wants the key pair the crypted file names,
// encryption the key valid now that stays valid longest.
//
// Invariants:
//  1. DirectoryServerPw never reaches a trace line; a configuration record
//     is cleared by its owner when done.
//  2. The key information record holds the private key's blob: it lives on
//     the stack of one call and is cleared before that call returns.
//  3. The certificate look-up in a directory server is not part of this
//     system: LDAPGetPubKeyCert always fails, so PKI mode ends every job
//     with a failure text and the worker's code, and no encryption or
//     decryption runs in PKI mode.
#include "server/sp/sppki.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "core/base/lpdiag.h"
#include "security/kocomsec/kcsx509.h"
#include "server/sp/spcodes.h"
#include "util/kox_cnffile.h"
#include "util/kox_dattim.h"
#include "util/kox_fileio.h"

namespace {

constexpr const char* kWord = "zynsp";
constexpr const char* kPrivateKey = "PrivateKey";
constexpr const char* kNotFound = "Err: empty";

struct CnfCloser {
  void operator()(CnfFile* h) const { (void)kox_CloseCnfFile(h, 0); }  // read only: nothing to flush
};
using CnfHandle = std::unique_ptr<CnfFile, CnfCloser>;

// Copies text into out (size bytes); false, with out empty, when it does not fit.
bool copy_text(char* out, size_t size, std::string_view text) {
  if (size == 0) return false;
  if (text.size() >= size) {
    out[0] = '\0';
    return false;
  }
  std::memcpy(out, text.data(), text.size());
  out[text.size()] = '\0';
  return true;
}

// One value of section PKI into out (SP_PKI_VALUE_SIZE bytes).  The reader
// reads lines of at most 511 characters, so a value read from the file fits
// the buffer; a longer one counts as missing.
int read_value(CnfFile* h, const char* key, char (&out)[SP_PKI_VALUE_SIZE]) {
  char value[1024] = {};
  if (int rc = kox_ReadStringValue(h, SP_PKI_SECTION, key, value); rc != 0) return rc;
  const int rc = copy_text(out, sizeof out, value) ? 0 : KOX_CNF_ERR_NOPARAM;
  ::explicit_bzero(value, sizeof value);  // it may be the password
  return rc;
}

// The key information of one candidate key file; the blob it carries is
// cleared at once, only id and validity are kept.
struct KeyWindow {
  uint32_t id = 0;
  int32_t begin = 0;
  int32_t end = 0;
};

int read_window(const char* path, KeyWindow* w) {
  KocsKeyFileInfo info{};
  const int rc = kocsGetFullInfoFromKeyfile(path, &info);
  if (rc == 0) {
    w->id = info.keyPairId;
    w->begin = static_cast<int32_t>(info.notBefore);
    w->end = static_cast<int32_t>(info.notAfter);
  }
  ::explicit_bzero(&info, sizeof info);
  return rc;
}

// "PrivateKey.%02d".
std::string numbered(int n) {
  char name[32];
  std::snprintf(name, sizeof name, "%s.%02d", kPrivateKey, n);
  return name;
}

// Reads the key file name of the parameter into out; traces a missing one
// with the text given (level 8).
bool candidate(CnfFile* h, const char* param, const char* conf, const char* missing_fmt,
               char (&out)[SP_PKI_VALUE_SIZE]) {
  const int rc = read_value(h, param, out);
  if (rc != 0) LPDIAG(kWord, "p", 8, missing_fmt, param, conf, rc);
  return rc == 0;
}

// Decryption: the first candidate whose key pair id is the wanted one.
bool choose_by_id(CnfFile* h, const char* conf, SpCryptParams* p) {
  LPDIAG(kWord, "p", 8, "GetPrivKeyFilename(): Seek for private key ID %lu.",
         static_cast<unsigned long>(p->ulWantedKeyId));
  const char* missing = "GetPrivKeyFilename(): Couldn't read parameter '%s' from file '%s', err %d.";
  const int32_t now = kox_time(nullptr);
  char file[SP_PKI_VALUE_SIZE];
  for (int n = 0;; ++n) {
    const std::string param = n == 0 ? std::string(kPrivateKey) : numbered(n);
    if (!candidate(h, param.c_str(), conf, missing, file)) {
      if (n == 0) continue;  // the unnumbered key is optional
      return false;
    }
    KeyWindow w;
    if (int rc = read_window(file, &w); rc != 0) {
      LPDIAG(kWord, "p", 1, "GetPrivKeyFilename(): Couldn't read key file '%s', err %d.", file, rc);
      continue;
    }
    LPDIAG(kWord, "p", 8, "GetPrivKeyFilename(): Read key file '%s': b %ld e %ld now %ld ID %lu.", file,
           static_cast<long>(w.begin), static_cast<long>(w.end), static_cast<long>(now),
           static_cast<unsigned long>(w.id));
    if (w.id == p->ulWantedKeyId) {
      LPDIAG(kWord, "p", 1, "GetPrivKeyFilename(): Is useable key file '%s': b %ld e %ld now %ld ID %lu.", file,
             static_cast<long>(w.begin), static_cast<long>(w.end), static_cast<long>(now),
             static_cast<unsigned long>(w.id));
      return copy_text(p->szPrivKeyFile, sizeof p->szPrivKeyFile, file);
    }
    if (n > 0)
      LPDIAG(kWord, "p", 1, "GetPrivKeyFilename(): Not useable key file '%s': b %ld e %ld now %ld ID %lu.", file,
             static_cast<long>(w.begin), static_cast<long>(w.end), static_cast<long>(now),
             static_cast<unsigned long>(w.id));
  }
}

// Encryption: "PrivateKey" as it stands, else the numbered key valid now
// whose validity ends last (the first of equal ends).
bool choose_by_validity(CnfFile* h, const char* conf, SpCryptParams* p) {
  char file[SP_PKI_VALUE_SIZE];
  if (read_value(h, kPrivateKey, file) == 0) {
    LPDIAG(kWord, "p", 8, "GetPrivKeyFilename(): Have read parameter '%s' from file '%s' the send key is '%s'.",
           kPrivateKey, conf, file);
    return copy_text(p->szPrivKeyFile, sizeof p->szPrivKeyFile, file);
  }
  LPDIAG(kWord, "p", 8,
         "GetPrivKeyFilename(): Couldn't read parameter '%s' from file '%s', err %d, can possibly be tolerated.",
         kPrivateKey, conf, KOX_CNF_ERR_NOPARAM);
  const char* missing = "GetPrivKeyFilename(): Couldn't read parameter '%s' from file '%s', err %d.";
  const int32_t now = kox_time(nullptr);
  std::string chosen;
  KeyWindow best;
  for (int n = 1; candidate(h, numbered(n).c_str(), conf, missing, file); ++n) {
    KeyWindow w;
    if (int rc = read_window(file, &w); rc != 0) {
      LPDIAG(kWord, "p", 1, "GetPrivKeyFilename(): Couldn't read key file '%s', err %d.", file, rc);
      continue;
    }
    const long b = static_cast<long>(w.begin), e = static_cast<long>(w.end), t = static_cast<long>(now);
    const unsigned long id = static_cast<unsigned long>(w.id);
    LPDIAG(kWord, "p", 8, "GetPrivKeyFilename(): Read key file '%s': b %ld e %ld now %ld ID %lu.", file, b, e, t, id);
    if (kox_time_cmp(now, w.begin) < 0 || kox_time_cmp(now, w.end) >= 0) {
      LPDIAG(kWord, "p", 1, "GetPrivKeyFilename(): Not useable key file '%s': b %ld e %ld now %ld ID %lu.", file, b,
             e, t, id);
      continue;
    }
    LPDIAG(kWord, "p", 1, "GetPrivKeyFilename(): Is useable key file '%s': b %ld e %ld now %ld ID %lu.", file, b, e,
           t, id);
    if (chosen.empty()) {
      LPDIAG(kWord, "p", 8, "GetPrivKeyFilename(): Is first useable key file '%s': b %ld e %ld now %ld ID %lu.", file,
             b, e, t, id);
    } else if (kox_time_cmp(w.end, best.end) > 0) {
      LPDIAG(kWord, "p", 8, "GetPrivKeyFilename(): Is better: '%s': b %ld e %ld now %ld ID %lu.", file, b, e, t, id);
    } else {
      LPDIAG(kWord, "p", 8, "GetPrivKeyFilename(): Is not better: '%s': b %ld e %ld now %ld ID %lu.", file, b, e, t,
             id);
      continue;
    }
    chosen = file;
    best = w;
  }
  return !chosen.empty() && copy_text(p->szPrivKeyFile, sizeof p->szPrivKeyFile, chosen);
}

// "<filesDir>/<job number>_y<pid><ext>": the job number is the job file's
// name without ".job" (the ten digits of the dispatcher's names).  Without
// a files directory there is no name (never one in the root directory).
bool stage_name(const SpOptions* o, const char* jobPath, const char* ext, char* out, size_t size) {
  if (o->filesDir[0] == '\0') return false;
  std::string_view number = kox_basename(jobPath != nullptr ? jobPath : "");
  if (number.size() > 4 && number.substr(number.size() - 4) == ".job") number.remove_suffix(4);
  char name[SP_KEYFILE_SIZE];
  const int n = std::snprintf(name, sizeof name, "%s%s%.*s_y%d%s", o->filesDir, "/", static_cast<int>(number.size()),
                              number.data(), static_cast<int>(::getpid()), ext);
  return n > 0 && static_cast<size_t>(n) < sizeof name && copy_text(out, size, name);
}

void set_text(char* out, size_t size, const char* text) {
  if (out != nullptr && size > 0) std::snprintf(out, size, "%s", text);
}

}  // namespace

extern "C" char* GetPKIConfName(const char* path, char* buffer, size_t size) {
  const std::string p = path != nullptr ? path : "";
  if (p.empty()) {  // no directory named: no file, never one of the root directory
    if (size > 0) buffer[0] = '\0';
    return buffer;
  }
  std::string dir(p.size() + 1, '\0');
  (void)kox_dirname(p.c_str(), dir.data());  // returns its output
  dir.resize(std::strlen(dir.c_str()));
  if (!copy_text(buffer, size, dir + "/" + SP_PKI_CONF_FILE) && size > 0) buffer[0] = '\0';
  return buffer;
}

extern "C" void SpClearPKIConf(SpPkiConf* conf) {
  if (conf != nullptr) ::explicit_bzero(conf, sizeof *conf);
}

extern "C" int GetPKIConf(const SpCryptParams* params, SpPkiConf* conf) {
  char name[SP_PATH_SIZE + 16];
  (void)GetPKIConfName(params->szPkiPath, name, sizeof name);  // returns its buffer
  CnfFile* raw = nullptr;
  if (int rc = kox_OpenCnfFile(name, &raw); rc != 0) {
    LPDIAG(kWord, "p", 1, "GetPKIConf(): Couldn't open cnf file '%s', err %d.", name, rc);
    return -1;
  }
  CnfHandle h(raw);
  struct Text {
    const char* key;
    char (&field)[SP_PKI_VALUE_SIZE];
  };
  const Text texts[] = {{"DirectoryServer", conf->directoryServer},
                        {"DirectoryServerUser", conf->directoryServerUser},
                        {"DirectoryServerPw", conf->directoryServerPw},
                        {"OCSPServerURL", conf->ocspServerUrl},
                        {"PKIStr1", conf->pkiStr1},
                        {"PKIStr2", conf->pkiStr2},
                        {"LDAPSearchBase", conf->ldapSearchBase},
                        {"LDAPFilterPart1", conf->ldapFilterPart1}};
  int result = 0;
  for (const Text& t : texts) {
    if (int rc = read_value(h.get(), t.key, t.field); rc != 0) {
      LPDIAG(kWord, "p", 1, "GetPKIConf(): Couldn't get parameter '%s' from file '%s', err %d.", t.key, name, rc);
      result = -1;
    }
  }
  struct Number {
    const char* key;
    int32_t* field;
  };
  for (const Number& n : {Number{"Options", &conf->options}, Number{"TestMode", &conf->testMode}}) {
    if (int rc = kox_ReadIntValue(h.get(), SP_PKI_SECTION, n.key, n.field); rc != 0) {
      LPDIAG(kWord, "p", 8, "GetPKIConf(): Couldn't get parameter '%s' from file '%s', err %d, assume default.", n.key,
             name, rc);
      *n.field = 0;
    }
  }
  if (result == 0) {
    for (const Text& t : texts) {
      if (std::strcmp(t.key, "DirectoryServerPw") == 0) continue;  // a secret: never traced
      LPDIAG(kWord, "p", 8, "GetPKIConf(): Parameter '%s' is  '%s'", t.key, t.field);
    }
    LPDIAG(kWord, "p", 8, "GetPKIConf(): Parameter '%s' is  %d", "Options", conf->options);
    LPDIAG(kWord, "p", 8, "GetPKIConf(): Parameter '%s' is  %d", "TestMode", conf->testMode);
  }
  return result;
}

extern "C" int GetPrivKeyFilename(SpCryptParams* params) {
  char name[SP_PATH_SIZE + 16];
  (void)GetPKIConfName(params->szPkiPath, name, sizeof name);  // returns its buffer
  CnfFile* raw = nullptr;
  if (int rc = kox_OpenCnfFile(name, &raw); rc != 0) {
    LPDIAG(kWord, "p", 1, "GetPrivKeyFilename(): Couldn't open cnf file '%s', err %d.", name, rc);
    return -1;
  }
  CnfHandle h(raw);
  const bool found = params->iFlagCrypt == 51 ? choose_by_id(h.get(), name, params)
                                              : choose_by_validity(h.get(), name, params);
  if (!found) {
    LPDIAG(kWord, "p", 1, "GetPrivKeyFilename(): Couldn't find a useable private key");
    return -1;
  }
  LPDIAG(kWord, "p", 8, "GetPrivKeyFilename(): Found a useable private key '%s'", params->szPrivKeyFile);
  return 0;
}

extern "C" int LDAPGetPubKeyCert(const SpOptions* /*options*/, SpCryptParams* /*params*/, const SpPkiConf* /*conf*/,
                                 char* failText, size_t size) {
  LPDIAG(kWord, "p", 1, "LDAPGetPubKeyCert(): ldap not yet supported.");
  char text[SP_EXIT_TEXT_SIZE];
  set_text(failText, size, GetExitText(SP_ERR_LDAP, text));
  return SP_ERR_LDAP;
}

extern "C" int PKIGetPubPriKeys(const SpOptions* options, const char* jobPath, char* failText, size_t size,
                                SpCryptParams* params) {
  SpPkiConf conf{};
  int result = 0;
  char text[SP_EXIT_TEXT_SIZE];
  if (GetPKIConf(params, &conf) != 0) {
    LPDIAG(kWord, "p", 1, "PKIGetPubPriKeys (): Wrong PKI configuration");
    result = SP_ERR_PKI_CONF;
  } else if (GetPrivKeyFilename(params) != 0) {
    result = SP_ERR_PRIVKEY_CONF;
  }
  if (result != 0) set_text(failText, size, GetExitText(result, text));
  // The stage names are made in either case: the public key's replaces the
  // section's partner key, so that nothing runs with a key of the job file.
  if (!stage_name(options, jobPath, ".pub", params->szPubKeyFile, sizeof params->szPubKeyFile)) params->szPubKeyFile[0] = '\0';
  if (!stage_name(options, jobPath, ".cer", params->szCertFile, sizeof params->szCertFile)) params->szCertFile[0] = '\0';
  if (!stage_name(options, jobPath, ".oresp", params->szOcspRespFile, sizeof params->szOcspRespFile))
    params->szOcspRespFile[0] = '\0';
  LPDIAG(kWord, "p", 14, "PKIGetPubPriKeys (): use temporary public key filename '%s'.", params->szPubKeyFile);
  LPDIAG(kWord, "p", 14, "PKIGetPubPriKeys(): use temporary certificate filename '%s'.", params->szCertFile);
  LPDIAG(kWord, "p", 14, "PKIGetPubPriKeys(): use temporary OCSP response filename '%s'.", params->szOcspRespFile);
  if (result == 0) {
    result = LDAPGetPubKeyCert(options, params, &conf, failText, size);
    if (result != 0) {
      LPDIAG(kWord, "p", 1, "PKIGetPubPriKeys(): LDAPGetPubKeyCert() failed, %d", result);
      result = SP_ERR_LDAP;
      set_text(failText, size, GetExitText(result, text));
    }
  }
  SpClearPKIConf(&conf);
  return result;
}

extern "C" int DoTest(const SpOptions* options, const char* jobPath) {
  LPDIAG(kWord, "p", 6, "DoTest() entered.");
  const char* job = jobPath != nullptr ? jobPath : "";
  std::printf("DoTest(): Test PKIGetPubPriKeys(), job '%s'\n", job);
  auto params = std::make_unique<SpCryptParams>();
  params->iFlagCrypt = 50;
  (void)copy_text(params->szOdetteID, sizeof params->szOdetteID, options->inputDir);  // a longer id stays empty
  (void)copy_text(params->szPKI, sizeof params->szPKI, "yes");                        // fits
  (void)copy_text(params->szPkiPath, sizeof params->szPkiPath, options->statusDir);    // both SP_PATH_SIZE
  std::printf("DoTest(): ODID '%s'\n", params->szOdetteID);
  char failText[1024] = {};
  const int rc = PKIGetPubPriKeys(options, job, failText, sizeof failText, params.get());
  std::printf("PKIGetPubPriKeys() returned %d, err '%s'\n", rc, failText[0] != '\0' ? failText : kNotFound);
  (void)std::fflush(stdout);  // the lines must be out before the process ends
  return 0;
}
