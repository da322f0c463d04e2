// The key configuration of libkoComSec.  The register is a configuration
// file with one section per key, named by the key pair id ("0x%.8lx") and the
// kind (".1" public, ".0" private), holding PID, FILENAME, BEGIN and END.
// Lists are built from it in memory on every call; lookups choose among the
// keys valid now the one that ends first.
//
// Invariants:
//  1. Import, deletion and generation hold KeyConfigLock from before the
//     open of the key configuration file to after its save (generation
//     over both of its imports, not over the making of the keys): the
//     read-modify-write of one process never overwrites another's change.
//  2. Readers take no lock: the file is replaced whole by each save, so a
//     reader sees it before or after a change, never in part.
//  3. A key file copied into KEYIMPORTDIR replaces its target whole, with
//     mode 0600, through a temporary file of that directory.
#include "security/kocomsec/kcskeys.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "security/kocomsec/kcsconfig.h"
#include "security/kocomsec/kcsdiag.h"
#include "security/kocomsec/kcserror.h"
#include "security/kocomsec/kcs_int.h"
#include "security/zyncs/zkeyfile.h"
#include "security/zyncs/zsecunit.h"
#include "util/kox_cnffile.h"
#include "util/kox_dattim.h"
#include "util/kox_fileio.h"

namespace zyn::kcs {
namespace {

// The keys of one section. build_list skips a section that lacks one of them, and import_into
// takes a readable PID as the sign that the key is already registered.
constexpr const char *kPid = "PID";
constexpr const char *kFileName = "FILENAME";
constexpr const char *kBegin = "BEGIN";
constexpr const char *kEnd = "END";

// The configuration reader copies whole values of lines of at most 511
// characters: buffers of this size hold any of them.
constexpr size_t kValueSize = 1024;

// The id 0x1a2b gives "0x00001a2b.1" for the public key and "0x00001a2b.0" for the private one.
// The suffix is two characters long, which build_list relies on when it cuts the key id out of the
// name.
std::string section_name(uint32_t id, int publicFlag) {
  char name[32];
  std::snprintf(name, sizeof name, "0x%.8lx.%d", static_cast<unsigned long>(id), publicFlag != 0 ? 1 : 0);
  return name;
}

// Copies text into a fixed field, cut to its size.
template <size_t N>
void put(char (&field)[N], const char *text) {
  // The text is passed as an argument and not as the format, so a percent sign in it is copied as
  // it stands. At most N - 1 characters are kept, and the field ends with a NUL.
  std::snprintf(field, N, "%s", text);
}

// The reader is not told the size of out, so the parameter type insists on a buffer of kValueSize.
// out is emptied first, so that it does not start with an old value.
bool read_value(CnfFile *cnf, const std::string &section, const char *key, char (&out)[kValueSize]) {
  out[0] = '\0';
  return kox_ReadStringValue(cnf, section.c_str(), key, out) == 0;
}

// begin <= now < end, as unsigned time values.
bool valid_now(int32_t begin, int32_t end) {
  // One reading of the clock serves both comparisons. A key whose end equals now is already out of
  // use.
  const int32_t now = kox_time(nullptr);
  return kox_time_cmp(begin, now) <= 0 && kox_time_cmp(now, end) < 0;
}

// A text that cannot be converted counts as 0. As an end time this makes the key invalid, because
// no unsigned time lies before 0.
int32_t time_of(const char *text) {
  int32_t value = 0;
  return dattim2long(text, &value) == 0 ? value : 0;
}

// Each entry hangs in two chains, its partner's and that of the whole list. Entries are freed
// through the list's chain alone; freeing them through the partners too would delete them twice. A
// null list is accepted.
void free_list(KocsKeyList *list) {
  if (list == nullptr) return;
  for (KocsPartnerNode *p = list->firstPartner; p != nullptr;) {
    // The link has to be read before the node that holds it is deleted.
    KocsPartnerNode *next = p->next;
    delete p;
    p = next;
  }
  for (KocsKeyEntry *e = list->first; e != nullptr;) {
    KocsKeyEntry *next = e->next;
    delete e;
    e = next;
  }
  delete list;
}

// Lets each early return of build_list and its callers free the list, even a half-built one.
struct ListDeleter {
  void operator()(KocsKeyList *list) const { free_list(list); }
};
using ListPtr = std::unique_ptr<KocsKeyList, ListDeleter>;

// Inserts an entry into its partner's chain and the whole list: 0,
// 24714000 without memory, or 24715000 for a second entry of the same key id
// and kind (the entry is freed on failure).
int insert(KocsKeyList *list, std::unique_ptr<KocsKeyEntry> entry) {
  // pp points at the link and not at the node, so inserting at the front, in the middle or at the
  // end is the same step. The partners stay sorted by id without regard to case.
  KocsPartnerNode **pp = &list->firstPartner;
  while (*pp != nullptr && kox_stricmp((*pp)->partnerId, entry->partnerId) < 0) pp = &(*pp)->next;
  if (*pp == nullptr || kox_stricmp((*pp)->partnerId, entry->partnerId) != 0) {
    // The node is linked before the search for duplicates, so after a failure it can remain
    // without entries. build_list then drops the whole list, so no caller sees such a node.
    std::unique_ptr<KocsPartnerNode> node(new (std::nothrow) KocsPartnerNode{});
    if (node == nullptr) {
      koCSDiagOutput(0, "koCSGetKeyList (): alloc of partner node failed.");
      return KOCS_NO_MEMORY;
    }
    put(node->partnerId, entry->partnerId);
    node->next = *pp;
    *pp = node.release();
  }
  KocsPartnerNode *partner = *pp;
  // The public and the private key of a pair share a key id and may both be present; only the same
  // id with the same kind counts as a duplicate. Case is ignored, so "0x0000ab12" equals
  // "0x0000AB12".
  auto duplicate = [&](const KocsKeyEntry *e) {
    return kox_stricmp(e->keyId, entry->keyId) == 0 && (e->publicFlag != 0) == (entry->publicFlag != 0);
  };
  for (const KocsKeyEntry *e = partner->first; e != nullptr; e = e->nextOfPartner)
    if (duplicate(e)) return KOCS_DUPLICATE_KEY_ID;
  // The search goes over all partners as well, since a key id and kind may occur once in the whole
  // register and not once per partner.
  for (const KocsKeyEntry *e = list->first; e != nullptr; e = e->next)
    if (duplicate(e)) return KOCS_DUPLICATE_KEY_ID;
  // In front of the first entry whose key id is not smaller: an entry read
  // later stands before an earlier one of the same key id.
  KocsKeyEntry **in_partner = &partner->first;
  while (*in_partner != nullptr && kox_stricmp((*in_partner)->keyId, entry->keyId) < 0)
    in_partner = &(*in_partner)->nextOfPartner;
  KocsKeyEntry **in_list = &list->first;
  while (*in_list != nullptr && kox_stricmp((*in_list)->keyId, entry->keyId) < 0) in_list = &(*in_list)->next;
  // Ownership passes to the list here, after the last step that can fail. Before this point the
  // unique_ptr frees the entry on return.
  KocsKeyEntry *e = entry.release();
  e->nextOfPartner = *in_partner;
  *in_partner = e;
  e->next = *in_list;
  *in_list = e;
  return KOCS_OK;
}

// The whole key configuration as a list.
int build_list(ListPtr *out) {
  // Reads the register from scratch and sets *out only after the last section, so a caller gets
  // the complete list or an error.
  std::string name;
  if (int rc = key_config_name(&name); rc != 0) return rc;
  CnfHandle cnf;
  if (int rc = cnf.open(name.c_str()); rc != 0) {
    // Level 1 does not replace the last error message; lcsGetKeyFileName adds a level-0 message of
    // its own when this fails.
    koCSDiagOutput(1, "koCSGetKeyList (): couldn't open key-config file '%s', error %d.", name.c_str(), rc);
    return KOCS_CONFIG_OPEN;
  }
  ListPtr list(new (std::nothrow) KocsKeyList{});
  if (list == nullptr) {
    koCSDiagOutput(0, "koCSGetKeyList (): alloc of listhead failed.");
    return KOCS_NO_MEMORY;
  }
  char section[kValueSize] = {};
  bool first = true;
  // section is both the name to continue from and the place for the next name; null asks for the
  // first one. first must be cleared before the continue below, or a skipped first section would
  // be fetched again and again.
  while (kox_GetNextSection(cnf.get(), first ? nullptr : section, section) == 0) {
    first = false;
    char pid[kValueSize], file[kValueSize], begin[kValueSize], end[kValueSize];
    // The chain stops at the first value that cannot be read and keeps its name for the message.
    // The buffers after it are then not filled, and the continue below keeps them from being used.
    const char *missing = !read_value(cnf.get(), section, kPid, pid)         ? kPid
                          : !read_value(cnf.get(), section, kFileName, file) ? kFileName
                          : !read_value(cnf.get(), section, kBegin, begin)   ? kBegin
                          : !read_value(cnf.get(), section, kEnd, end)       ? kEnd
                                                                             : nullptr;
    // An incomplete section costs only that key, while a duplicate key further down makes the
    // whole list fail.
    if (missing != nullptr) {
      koCSDiagOutput(1, "koCSGetKeyList (): couldn't get '%s', ignore this section (%s).", missing, section);
      continue;
    }
    std::unique_ptr<KocsKeyEntry> entry(new (std::nothrow) KocsKeyEntry{});
    if (entry == nullptr) {
      koCSDiagOutput(0, "koCSGetKeyList (): alloc of entry failed.");
      return KOCS_NO_MEMORY;
    }
    const size_t len = std::strlen(section);
    // strtoul accepts the 0x prefix and stops at the dot, so "0x00001a2b.1" becomes 6699.
    entry->keyPairId = static_cast<uint32_t>(std::strtoul(section, nullptr, 16));
    // Cuts the suffix of two characters: "0x00001a2b.0" leaves "0x00001a2b". A name shorter than
    // two characters gives an empty key id instead of a negative precision.
    std::snprintf(entry->keyId, sizeof entry->keyId, "%.*s", static_cast<int>(len >= 2 ? len - 2 : 0), section);
    put(entry->partnerId, pid);
    put(entry->fileName, file);
    put(entry->beginText, begin);
    put(entry->endText, end);
    entry->begin = time_of(begin);
    entry->end = time_of(end);
    // Only a final 0 marks a private key; any other ending counts as public.
    entry->publicFlag = len > 0 && section[len - 1] == '0' ? 0 : 1;
    // insert takes the entry over whether it succeeds or not, so entry must not be used after this
    // call.
    if (int rc = insert(list.get(), std::move(entry)); rc != 0) {
      if (rc == KOCS_DUPLICATE_KEY_ID) koCSDiagOutput(0, "koCSGetKeyList (): duplicate key id (%s).", section);
      return rc;
    }
  }
  *out = std::move(list);
  return KOCS_OK;
}

// The valid key file of a partner and kind that ends first.
int lcsGetKeyFileName(std::string *out, const char *partner, int publicFlag) {
  ListPtr list;
  if (int rc = build_list(&list); rc != 0) {
    koCSDiagOutput(0, "lcsGetKeyFileName (): koCSGetPidListEntry failed PartnerId '%s', error %d.", partner, rc);
    return rc;
  }
  // The partner id is compared without regard to case. An unknown partner leaves node null, and
  // the loop below then has nothing to visit.
  const KocsPartnerNode *node = list->firstPartner;
  while (node != nullptr && kox_stricmp(node->partnerId, partner) != 0) node = node->next;
  const KocsKeyEntry *best = nullptr;
  for (const KocsKeyEntry *e = node != nullptr ? node->first : nullptr; e != nullptr; e = e->nextOfPartner) {
    // Both flags are reduced to zero or not zero, so a caller may pass any nonzero value for
    // public.
    if ((e->publicFlag != 0) != (publicFlag != 0) || !valid_now(e->begin, e->end)) continue;
    // With two valid keys ending at 200 and 300, the one ending at 200 is used until its time is
    // over, then the other. The comparison is strict, so of two keys with the same end the earlier
    // one in the chain stays, which is the one with the smaller key id.
    if (best == nullptr || kox_time_cmp(e->end, best->end) < 0) best = e;
  }
  // An unknown partner, a partner without a key of this kind and one whose keys are all outside
  // their time end here with the same code.
  if (best == nullptr) {
    koCSDiagOutput(0,
                   "lcsGetKeyFileName (): no matching Enty found for PartnerId '%s', type '%d' (1 means public, 0 "
                   "means private).",
                   partner, publicFlag);
    return KOCS_NO_MATCH;
  }
  *out = best->fileName;
  return KOCS_OK;
}

// out must hold KOCS_PATH_SIZE bytes. A path that leaves no room for the NUL is refused, because a
// shortened path would name another file.
int copy_out(const std::string &path, char *out) {
  if (path.size() >= KOCS_PATH_SIZE) return KOCS_WRONG_PARAMETER;
  std::memcpy(out, path.c_str(), path.size() + 1);
  return KOCS_OK;
}

// The common way of the three lookups by partner. out is written in the last step, so it keeps its
// content after any failure.
int lookup(char *out, const char *partner, int publicFlag) {
  if (out == nullptr || partner == nullptr) return KOCS_WRONG_PARAMETER;
  std::string path;
  if (int rc = lcsGetKeyFileName(&path, partner, publicFlag); rc != 0) return rc;
  return copy_out(path, out);
}

// Opens the key configuration file for a change, creating it when it is
// missing and create is set.  The caller holds KeyConfigLock.
int open_for_change(CnfHandle *cnf, const std::string &name, bool create, const char *caller) {
  // A file that could not be opened is reported as KOX_CNF_ERR_OPEN plus the errno, which is how
  // the test below recognises ENOENT. caller only names the public function in the messages.
  const int rc = cnf->open(name.c_str());
  if (rc == 0) return KOCS_OK;
  koCSDiagOutput(0, "%s (): couldn't open key-config file '%s', error %d.", caller, name.c_str(), rc);
  // Only a file that is not there is made anew: any other failure leaves the
  // register as it is.
  if (!create || rc != KOX_CNF_ERR_OPEN + ENOENT) return KOCS_CONFIG_OPEN;
  // These messages have level 0, so this one remains the last error message even when the creation
  // succeeds.
  koCSDiagOutput(0, "%s (): try to create key-config file '%s'.", caller, name.c_str());
  if (int c = cnf->create(name.c_str()); c != 0) {
    koCSDiagOutput(0, "%s (): couldn't create key-config file '%s', error %d.", caller, name.c_str(), c);
    return KOCS_CONFIG_OPEN;
  }
  return KOCS_OK;
}

// Where the key file is registered: the source itself, or its copy in
// KEYIMPORTDIR.
int import_target(const char *path, std::string *target) {
  std::string dir;
  // Only a key that is not there means "no import directory": a library
  // configuration that cannot be read is an error, never a reason to
  // register the key where it lies.
  if (int rc = GetParamFromKocsConfigFile(KOCS_KEY_IMPORT_DIR, &dir); rc != 0 && rc != KOCS_CONFIG_PARAM) return rc;
  // A missing key and an empty value mean the same: the file is registered under the path the
  // caller gave. That path is stored as it is, so a relative one stays relative.
  if (dir.empty()) {
    *target = path;
    return KOCS_OK;
  }
  KOX_STAT st{};
  if (kox_stat(dir.c_str(), &st) != 0 && kox_mkdir(dir.c_str()) != 0) {
    // errno goes into the result as the detail: 13 gives 24734013. The remainder keeps it below
    // 1000, so that the code still leads to the text of KOCS_MKDIR_FAILED.
    const int err = errno;
    koCSDiagOutput(0, "koCSKeyImport (): mkdir failed for %s'errno: %d'.", dir.c_str(), err);
    return KOCS_MKDIR_FAILED + err % 1000;
  }
  *target = dir + "/" + kox_basename(path);
  // The source may already lie in the import directory. The plain comparison catches the same
  // spelling; same_file catches another spelling or a link, and is false when the target does not
  // exist yet.
  if (*target == path || same_file(*target, path)) return KOCS_OK;
  if (copy_file(path, *target, 0600) != 0) {
    const int err = errno;
    koCSDiagOutput(0, "koCSKeyImport (): kox_cpfile (src: %s, dest: %s)  failed '%d(0x%x)'.", path, target->c_str(),
                   err, static_cast<unsigned>(err));
    return KOCS_COPY_FAILED;
  }
  return KOCS_OK;
}

// The steps of an import between the open and the save of the key
// configuration file.
int import_into(CnfHandle *cnf, const char *path, const char *partner, int publicFlag) {
  // The key id and the validity times come from the key file itself; the caller supplies the
  // partner and the expected kind. Everything up to the existence test leaves the configuration
  // unchanged.
  CsKeyInfo info{};
  const CsError e = readKeyFileInfo(path, &info);
  if (failed(e)) {
    // Remembered before the return, so that the text for KOCS_CSAPI_FAILED can name this failure.
    remember_kit_error(e);
    koCSDiagOutput(0, "koCSKeyImport (): readKeyFileInfo (%s) failed (%s).", path, createErrorMessage(e));
    return KOCS_CSAPI_FAILED;
  }
  // The two mismatches have codes of their own. The test comes before the section name is built,
  // because the name takes its suffix from the caller's flag.
  if (publicFlag != 0 && info.publicFlag == 0) return KOCS_PUBLIC_IS_PRIVATE;
  if (publicFlag == 0 && info.publicFlag != 0) return KOCS_PRIVATE_IS_PUBLIC;
  const std::string section = section_name(info.keyPairId, publicFlag);
  char value[kValueSize];
  // The section name does not contain the partner, so a key registered for one partner cannot be
  // imported a second time for another.
  if (read_value(cnf->get(), section, kPid, value)) {
    koCSDiagOutput(0, "koCSKeyImport (): key id %s already exists.", section.c_str());
    return KOCS_KEY_EXISTS;
  }
  // From here on a failure leaves a section behind, since the caller saves in any case. Until its
  // four values are written, build_list skips that section and the other keys stay usable.
  if (kox_CreateSection(cnf->address(), section.c_str()) != 0) return KOCS_CREATE_SECTION;
  char begin[20] = {}, end[20] = {};
  // The times are stored as text, which time_of converts back when the list is built.
  if (long2dattim(info.notBefore, begin) != 0 || long2dattim(info.notAfter, end) != 0) return KOCS_WRONG_TIME;
  std::string target;
  if (int rc = import_target(path, &target); rc != 0) return rc;
  char pid[KOCS_PARTNER_ID_MAX + 1];
  put(pid, partner);
  // The register holds partner ids in upper case, whatever the caller wrote: "bank01" is stored as
  // "BANK01". Lookups ignore case, so they find it under either spelling.
  kox_strtoupper(pid);
  if (kox_WriteStringValue(cnf->address(), section.c_str(), kPid, pid) != 0 ||
      kox_WriteStringValue(cnf->address(), section.c_str(), kFileName, target.c_str()) != 0 ||
      kox_WriteStringValue(cnf->address(), section.c_str(), kBegin, begin) != 0 ||
      kox_WriteStringValue(cnf->address(), section.c_str(), kEnd, end) != 0)
    return KOCS_WRITE_PARAM;
  return KOCS_OK;
}

// koCSKeyImport.  REQUIRES: the caller holds KeyConfigLock over name.
int key_import_locked(const std::string &name, const char *path, const char *partner, int publicFlag, int flags) {
  // The lock is left to the caller because generate runs this twice under one hold. The file is
  // opened and saved within each run.
  CnfHandle cnf;
  if (int rc = open_for_change(&cnf, name, (flags & KOCS_IMPORT_CREATE) != 0, "koCSKeyImport"); rc != 0) return rc;
  const int rc = import_into(&cnf, path, partner, publicFlag);
  // The file is saved after a failure too, with what was done so far.
  const int saved = cnf.save();
  if (saved != 0) koCSDiagOutput(0, "koCSKeyImport (): couldn't save key-config file '%s', error %d.", name.c_str(), saved);
  // The failure of the import counts before that of the save: an existing key gives
  // KOCS_KEY_EXISTS even when the save fails too.
  return rc != 0 ? rc : saved != 0 ? KOCS_WRITE_PARAM : KOCS_OK;
}

// The upper limit ensures that import_into stores the id uncut; a shortened id could coincide with
// that of another partner.
bool bad_partner(const char *partner) {
  if (partner == nullptr) return true;
  const size_t n = std::strlen(partner);
  return n == 0 || n > KOCS_PARTNER_ID_MAX;
}

int koCSKeyImport(const char *path, const char *partner, int publicFlag, int flags) {
  if (path == nullptr || bad_partner(partner)) return KOCS_WRONG_PARAMETER;
  std::string name;
  if (int rc = key_config_name(&name); rc != 0) return rc;
  // A named object, so the lock is held until the function returns, after the save in
  // key_import_locked. The result has to be tested, since the constructor cannot return a failure.
  KeyConfigLock lock(name);
  if (lock.result() != 0) return lock.result();
  return key_import_locked(name, path, partner, publicFlag, flags);
}

// Automatic names in KEYIMPORTDIR: "LOC<seconds>.pri" and ".pub", the number
// counted on until neither file exists.
int auto_names(KocsKeyPairParams *req) {
  std::string dir;
  if (int rc = GetParamFromKocsConfigFile(KOCS_KEY_IMPORT_DIR, &dir); rc != 0 && rc != KOCS_CONFIG_PARAM) return rc;
  // An import can do without the directory and register the file where it lies; automatic names
  // cannot, as they have no other place to go.
  if (dir.empty()) return KOCS_NO_KEY_DIR;
  // Both names carry the same number, so the files of a pair can be recognised as such. If
  // LOC1000.pub exists, both move on to 1001 even when LOC1000.pri is free.
  for (long t = kox_time(nullptr);; ++t) {
    const int a = std::snprintf(req->privateKeyPath, sizeof req->privateKeyPath, "%s%cLOC%ld.pri", dir.c_str(), '/', t);
    const int b = std::snprintf(req->publicKeyPath, sizeof req->publicKeyPath, "%s%cLOC%ld.pub", dir.c_str(), '/', t);
    if (a < 0 || b < 0 || static_cast<size_t>(a) >= sizeof req->privateKeyPath ||
        static_cast<size_t>(b) >= sizeof req->publicKeyPath) {
      req->privateKeyPath[0] = req->publicKeyPath[0] = '\0';  // refused below as an empty name
      return KOCS_OK;
    }
    if (kox_access(req->privateKeyPath, F_OK) != 0 && kox_access(req->publicKeyPath, F_OK) != 0) return KOCS_OK;
  }
}

// Runs before any key is made, so a refused request leaves no files behind. It also catches the
// names that auto_names emptied because they did not fit.
int check_request(const KocsKeyPairParams *req) {
  if (req->privateKeyPath[0] == '\0') {
    koCSDiagOutput(0, "koCSGenKeyPair (): invalid private keyfilename (%s).", req->privateKeyPath);
    return KOCS_KEYGEN_PRIVATE_NAME;
  }
  if (req->publicKeyPath[0] == '\0') {
    koCSDiagOutput(0, "koCSGenKeyPair (): invalid public keyfilename (%s).", req->publicKeyPath);
    return KOCS_KEYGEN_PUBLIC_NAME;
  }
  if (kox_time_cmp(req->begin, req->end) > 0) {
    koCSDiagOutput(0, "koCSGenKeyPair (): lDtBegin > lDtEnd.");
    return KOCS_WRONG_TIME;
  }
  // Both limits are allowed. Together with the test below, 768, 1024 and 2048 pass, while 1001
  // lies in the range but is refused because it is not a multiple of 8.
  if (req->keyLength < 768 || req->keyLength > 2048) {
    koCSDiagOutput(0, "koCSGenKeyPair (): invalid keylength (%d).", req->keyLength);
    return KOCS_KEY_LENGTH;
  }
  if (req->keyLength % 8 != 0) {
    koCSDiagOutput(0, "koCSGenKeyPair (): keylength (%d) is not a multiple of 8.", req->keyLength);
    return KOCS_KEY_LENGTH;
  }
  return KOCS_OK;
}

// Generation and registration of both keys under one hold of the lock.
int generate(KocsKeyPairParams *req, int flags) {
  // Has to come before check_request, which refuses empty names. The names are written into the
  // request, where the caller finds them afterwards.
  if ((flags & KOCS_GEN_AUTO_NAMES) != 0)
    if (int rc = auto_names(req); rc != 0) return rc;
  if (int rc = check_request(req); rc != 0) return rc;
  // The defaults are written into the caller's request too, so it shows what the key was made
  // with.
  if (req->owner[0] == '\0') put(req->owner, "unknown");
  if (req->createdBy[0] == '\0') put(req->createdBy, "unknown");
  CsError e = initSecurity();
  if (!failed(e))
    e = generateKeyPairT(req->privateKeyPath, req->publicKeyPath, req->begin, req->end, req->owner, req->createdBy,
                         1, 1, req->keyLength);
  // Called after a failed start or generation too. Its own error counts only when everything
  // before it succeeded, so it does not hide the first cause.
  const CsError fin = finalizeSecurity();
  if (!failed(e)) e = fin;
  // The three result fields are filled after success as well as after failure. The early returns
  // above leave them as the caller set them.
  req->resultClass = e.errClass;
  req->resultCode = e.errCode;
  put(req->resultText, createErrorMessage(e));
  if (failed(e)) {
    remember_kit_error(e);
    koCSDiagOutput(0, "koCSGenKeyPair (): csApi call failed (%s).", createErrorMessage(e));
    return KOCS_CSAPI_FAILED;
  }
  // The private key is restricted to its owner before it is registered. On failure neither key
  // gets into the register, though both files remain.
  if (int rc = kox_setfilepermissions(req->privateKeyPath, "600"); rc != 0) {
    koCSDiagOutput(0, "koCSGenKeyPair (): kox_setfilepermissions (PRI) failed (%d).", rc);
    return KOCS_PERMISSIONS;
  }
  // The flags of generation and import are separate sets, so the wish to create the register is
  // translated and not passed through.
  const int create = (flags & KOCS_GEN_CREATE) != 0 ? KOCS_IMPORT_CREATE : 0;
  std::string name;
  if (int rc = key_config_name(&name); rc != 0) return rc;
  // koCSKeyImport takes the lock by itself, so the two imports below call key_import_locked
  // directly under this one.
  KeyConfigLock lock(name);
  if (lock.result() != 0) return lock.result();
  if (int rc = key_import_locked(name, req->privateKeyPath, KOCS_LOCAL_ID, 0, create); rc != 0) {
    koCSDiagOutput(0, "koCSGenKeyPair (): koCSKeyImport (PRI) failed (%d).", rc);
    return rc;
  }
  // This run opens the file again and sees what the first one saved. If it fails, the private key
  // stays registered.
  if (int rc = key_import_locked(name, req->publicKeyPath, KOCS_LOCAL_ID, 1, create); rc != 0) {
    koCSDiagOutput(0, "koCSGenKeyPair (): koCSKeyImport (PUB) failed (%d).", rc);
    return rc;
  }
  return KOCS_OK;
}

}  // namespace

// Reads the one section directly instead of building the list, so faulty or duplicate sections
// elsewhere do not matter. Without a partner neither the owner nor the validity is tested, and an
// expired key is still found.
int key_file_by_id(uint32_t keyPairId, int publicFlag, const char *partner, std::string *out) {
  std::string name;
  if (int rc = key_config_name(&name); rc != 0) return rc;
  CnfHandle cnf;
  if (int rc = cnf.open(name.c_str()); rc != 0) {
    koCSDiagOutput(0, "koCSGetKeyFileByKeyId (): couldn't open key-config file '%s', error %d.", name.c_str(), rc);
    return KOCS_CONFIG_OPEN;
  }
  const std::string section = section_name(keyPairId, publicFlag);
  char file[kValueSize];
  if (!read_value(cnf.get(), section, kFileName, file)) {
    koCSDiagOutput(0, "koCSGetKeyFileByKeyId (): couldn't read keyfilename from section %s.", section.c_str());
    return KOCS_NO_MATCH;
  }
  if (partner != nullptr && partner[0] != '\0') {
    char pid[kValueSize], begin[kValueSize], end[kValueSize];
    // The comparison runs only after PID was read; a section without PID counts as belonging to
    // nobody.
    if (!read_value(cnf.get(), section, kPid, pid) || kox_stricmp(pid, partner) != 0) {
      koCSDiagOutput(0, "koCSGetKeyFileByKeyId (): key %s is not registered for partner '%s'.", section.c_str(),
                     partner);
      return KOCS_NO_MATCH;
    }
    // The times are tested on the raw section, by the same rule that the lookup by partner uses.
    if (!read_value(cnf.get(), section, kBegin, begin) || !read_value(cnf.get(), section, kEnd, end) ||
        !valid_now(time_of(begin), time_of(end))) {
      koCSDiagOutput(0, "koCSGetKeyFileByKeyId (): key %s of partner '%s' is not valid now.", section.c_str(),
                     partner);
      return KOCS_NO_MATCH;
    }
  }
  *out = file;
  return KOCS_OK;
}

}  // namespace zyn::kcs

using namespace zyn::kcs;

extern "C" {

int koCSPublicKeyImport(const char *path, const char *partnerId, int flags) {
  return koCSKeyImport(path, partnerId, 1, flags);
}

int koCSPrivateKeyImport(const char *path, const char *partnerId, int flags) {
  return koCSKeyImport(path, partnerId, 0, flags);
}

// keyId is the id without the suffix, as a list entry holds it: "0x00001a2b". The public and the
// private key of the pair are removed together.
int koCSKeyDelete(const char *keyId, void *) {
  if (keyId == nullptr || keyId[0] == '\0') return KOCS_WRONG_PARAMETER;
  std::string name;
  if (int rc = key_config_name(&name); rc != 0) return rc;
  KeyConfigLock lock(name);
  if (lock.result() != 0) return lock.result();
  CnfHandle cnf;
  if (int rc = cnf.open(name.c_str()); rc != 0) {
    koCSDiagOutput(0, "koCSKeyDelete (): couldn't open key-config file '%s', error %d.", name.c_str(), rc);
    return KOCS_CONFIG_OPEN;
  }
  int removed = 0;
  for (const char *suffix : {".0", ".1"}) {
    const std::string section = std::string(keyId) + suffix;
    char file[kValueSize];
    // A file that cannot be removed is reported at level 1 and does not keep its section in the
    // register. Without an import directory, FILENAME is the path given at the import, so that
    // very file is deleted.
    if (read_value(cnf.get(), section, kFileName, file) && kox_unlink(file) != 0)
      koCSDiagOutput(1, "koCSKeyDelete (): couldn't remove key file '%s', errno %d.", file, errno);
    // Tried even when FILENAME was not readable, so incomplete sections can be deleted as well.
    if (kox_RmSection(cnf.get(), section.c_str()) == 0) ++removed;
  }
  if (int rc = cnf.save(); rc != 0) {
    koCSDiagOutput(0, "koCSKeyDelete (): couldn't save key-config file '%s', error %d.", name.c_str(), rc);
    return KOCS_WRITE_PARAM;
  }
  // One removed section is enough for success, since a partner's key often has only its public
  // half here.
  return removed > 0 ? KOCS_OK : KOCS_NO_MATCH;
}

// The list is a copy in memory: later imports and deletions do not show in it. The caller owns it
// and gives it back through koCSFreeKeyList.
int koCSGetKeyList(KocsKeyList **out, void *) {
  if (out == nullptr) return KOCS_WRONG_PARAMETER;
  ListPtr list;
  if (int rc = build_list(&list); rc != 0) return rc;
  *out = list.release();
  return KOCS_OK;
}

int koCSFreeKeyList(KocsKeyList *list, void *) {
  free_list(list);
  return 0;
}

// Hands out the first entry at once, so the first koCSGetNextKeyEntry yields the second. An empty
// register is an error and creates no handle, so an opened handle has a current entry.
int koCSOpenKeyList(KocsKeyListHandle **handle, KocsKeyEntry **first) {
  if (handle == nullptr || first == nullptr) return KOCS_WRONG_PARAMETER;
  ListPtr list;
  if (int rc = build_list(&list); rc != 0) return rc;
  if (list->first == nullptr) {
    koCSDiagOutput(1, "kocsOpenKeyList (): list is empty.");
    return KOCS_LIST_EMPTY;
  }
  auto *h = new (std::nothrow) KocsKeyListHandle{};
  if (h == nullptr) {
    koCSDiagOutput(0, "kocsOpenKeyList (): alloc failed");
    return KOCS_NO_MEMORY;
  }
  // The list is released only after the handle exists; before that, ListPtr frees it on each
  // return.
  h->list = list.release();
  h->current = h->list->first;
  *handle = h;
  *first = h->current;
  return KOCS_OK;
}

int koCSGetNextKeyEntry(KocsKeyListHandle *handle, KocsKeyEntry **entry) {
  if (handle == nullptr || entry == nullptr || handle->current == nullptr) return KOCS_WRONG_PARAMETER;
  // The position stays on the last entry, so further calls give the same answer and *entry keeps
  // its value.
  if (handle->current->next == nullptr) return KOCS_END_OF_LIST;
  handle->current = handle->current->next;
  *entry = handle->current;
  return KOCS_OK;
}

// Frees the list together with the handle, so entries obtained through it must not be used
// afterwards.
int koCSCloseKeyList(KocsKeyListHandle *handle) {
  if (handle == nullptr) return 0;
  free_list(handle->list);
  delete handle;
  return 0;
}

// Own keys are ordinary entries under the reserved partner id, so the rules of validity and
// earliest end apply to them too.
int koCSGetOwnPrivateKeyFile(char *out, void *) { return lookup(out, KOCS_LOCAL_ID, 0); }

int koCSGetOwnPublicKeyFile(char *out, void *) { return lookup(out, KOCS_LOCAL_ID, 1); }

int koCSGetPartnerPublicKeyFile(char *out, const char *partnerId, void *) { return lookup(out, partnerId, 1); }

// Passing null for the partner switches off the tests of owner and time, so files made with a key
// that has since expired can still be matched to it.
int koCSGetKeyFileByKeyId(char *out, uint32_t keyPairId, int publicFlag, void *) {
  if (out == nullptr) return KOCS_WRONG_PARAMETER;
  std::string path;
  if (int rc = key_file_by_id(keyPairId, publicFlag, nullptr, &path); rc != 0) return rc;
  return copy_out(path, out);
}

int koCSExportOwnPublicKeyFile(const char *destination, void *) {
  if (destination == nullptr || destination[0] == '\0') return KOCS_WRONG_PARAMETER;
  std::string source;
  // The same choice as in koCSGetOwnPublicKeyFile: the valid public key that ends first is the one
  // exported.
  if (int rc = lcsGetKeyFileName(&source, KOCS_LOCAL_ID, 1); rc != 0) return rc;
  if (int rc = kox_cpfile(source.c_str(), destination); rc != 0) {
    koCSDiagOutput(0, "koCSExportOwnPublicKeyFile (): kox_cpfile (src: %s, dest: %s)  failed '%d(0x%x)'.",
                   source.c_str(), destination, rc, static_cast<unsigned>(rc));
    return KOCS_COPY_FAILED;
  }
  return KOCS_OK;
}

int koCSGenKeyPair(KocsKeyPairParams *request, int flags) {
  if (request == nullptr) return KOCS_WRONG_PARAMETER;
  return generate(request, flags);
}

// Takes the ids from the file header alone, without needing a key. Both outputs are written only
// after the header was read, and the header length is not passed on.
int koCSGetKeyIdFromCryptedFile(const char *path, uint32_t *encKeyId, uint32_t *signKeyId) {
  if (path == nullptr || path[0] == '\0' || encKeyId == nullptr || signKeyId == nullptr) return KOCS_WRONG_PARAMETER;
  CsFileHeaderInfo info{};
  uint16_t length = 0;
  const CsError e = readFileHeader(path, &info, &length);
  if (failed(e)) {
    remember_kit_error(e);
    koCSDiagOutput(0, "koCSGetKeyIdFromCryptedFile (): csapi readFileHeader (file: %s, error: %s)  failed ", path,
                   createErrorMessage(e));
    return KOCS_CSAPI_FAILED;
  }
  *encKeyId = info.encKeyId;
  *signKeyId = info.signKeyId;
  return KOCS_OK;
}

}  // extern "C"
