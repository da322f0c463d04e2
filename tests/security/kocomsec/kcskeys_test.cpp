// The key configuration: lookups of own and partner keys by validity, by key
// pair id, imports (kinds, duplicates, partner ids, the import directory,
// creation of the register), key lists and their order, deletion,
// generation of key pairs, and two processes importing at once.
#include "security/kocomsec/kcskeys.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "tests/security/kocomsec/kcs_support.h"
#include "util/kox_dattim.h"
#include "tests/support/case_name.h"
#include "tests/support/child.h"
#include "tests/support/faultfs.h"

namespace zyn::test {
namespace {

// Runs the key configuration through its public calls against an installation made anew in each
// test. A key file is written first, then imported into the register, a text file with one section
// per key id and kind (".1" public, ".0" private), and afterwards looked up, listed, exported or
// deleted. Small helpers turn lookups, section names and list entries into values that compare in
// one step. Results are checked both through the library and in the register itself, and the later
// tests add key generation, failing file operations and two importing processes.
std::string own_private() {
  char path[KOCS_PATH_SIZE] = {};
  const int rc = koCSGetOwnPrivateKeyFile(path, nullptr);
  return rc == 0 ? std::string(path) : "error " + std::to_string(rc);
}

// Folds path and failure into one string, so that a single comparison covers both and a wrong
// result code appears in the test output. The partner id is passed on unchanged, which leaves any
// folding of case to the library.
std::string partner_public(const char* partner) {
  char path[KOCS_PATH_SIZE] = {};
  const int rc = koCSGetPartnerPublicKeyFile(path, partner, nullptr);
  return rc == 0 ? std::string(path) : "error " + std::to_string(rc);
}

// Section names of the key configuration file, in file order.
std::vector<std::string> sections(const std::string& key_config) {
  std::vector<std::string> out;
  for (const std::string& line : lines_of(read_file(key_config))) {
    std::string l = line;
    // The library ends its lines with CR LF while registers written by the tests use LF alone;
    // dropping the CR lets both kinds compare alike.
    if (!l.empty() && l.back() == '\r') l.pop_back();
    // Cuts "[0x00000005.1]" to "0x00000005.1". The length check leaves out an empty pair of
    // brackets.
    if (l.size() > 2 && l.front() == '[' && l.back() == ']') out.push_back(l.substr(1, l.size() - 2));
  }
  return out;
}

// Holds copies as strings, so the entries can still be read after the list they came from has been
// closed.
struct Entry {
  std::string key_id;
  std::string partner;
  int is_public;
};

std::vector<Entry> list_entries() {
  std::vector<Entry> out;
  KocsKeyListHandle* h = nullptr;
  KocsKeyEntry* e = nullptr;
  int rc = koCSOpenKeyList(&h, &e);
  // A list that cannot be opened, or is empty, yields no entries and no test failure here, so
  // callers check the number of entries themselves.
  if (rc != 0) return out;
  while (rc == 0) {
    // Opening already delivers the first entry, therefore it is stored before the next one is
    // fetched.
    out.push_back({e->keyId, e->partnerId, e->publicFlag});
    rc = koCSGetNextKeyEntry(h, &e);
  }
  // The loop ends on whatever code is not 0; this check tells the regular end of the list from a
  // failure halfway.
  EXPECT_EQ(rc, KOCS_END_OF_LIST);
  EXPECT_EQ(koCSCloseKeyList(h), 0);
  return out;
}

TEST(KcsKeys, TheValidOwnKeyThatEndsFirstIsChosenInEitherOrderOfImport) {
  for (bool later_first : {false, true}) {
    KcsInstall site;
    const std::string one_year = site.valid_key("year.pri", 0x11, false, 365);
    const std::string two_years = site.valid_key("two.pri", 0x22, false, 730);
    // This key has the earliest end of the three but ended a day ago, so a lookup that compared
    // end times without looking at validity would pick it.
    const std::string expired = site.key_file("old.pri", 0x33, false, now_value() - 10 * kDay, now_value() - kDay);
    // The import order is turned around with the expired key kept in the middle, so neither the
    // first nor the last section can win by position alone.
    for (const std::string& k : later_first ? std::vector{two_years, expired, one_year}
                                            : std::vector{one_year, expired, two_years})
      ASSERT_EQ(koCSPrivateKeyImport(k.c_str(), KOCS_LOCAL_ID, KOCS_IMPORT_CREATE), 0) << k;
    EXPECT_EQ(own_private(), one_year) << later_first;
    // The public kind is looked up on its own: none is registered.
    char path[KOCS_PATH_SIZE] = {};
    // Private keys are registered under the same local id, yet they do not satisfy a lookup for
    // the public kind.
    EXPECT_EQ(koCSGetOwnPublicKeyFile(path, nullptr), KOCS_NO_MATCH);
  }
}

TEST(KcsKeys, AFutureBeginIsSkippedByThePartnerLookupButFoundById) {
  KcsInstall site;
  // Valid only from tomorrow on: the partner lookup checks the time and finds nothing, while the
  // lookup by key pair id returns the file regardless.
  const std::string future = site.key_file("f.pub", 0xabc, true, now_value() + kDay, now_value() + 9 * kDay);
  ASSERT_EQ(koCSPublicKeyImport(future.c_str(), "PARTNER", KOCS_IMPORT_CREATE), 0);
  EXPECT_EQ(partner_public("PARTNER"), "error " + std::to_string(KOCS_NO_MATCH));
  char path[KOCS_PATH_SIZE] = {};
  ASSERT_EQ(koCSGetKeyFileByKeyId(path, 0xabc, 1, nullptr), 0);
  EXPECT_EQ(std::string(path), future);
  // The flag 0 asks for the private kind. Id and kind must both match, as the next check with the
  // neighbouring id 0xabd shows.
  EXPECT_EQ(koCSGetKeyFileByKeyId(path, 0xabc, 0, nullptr), KOCS_NO_MATCH);  // no private key of that pair
  EXPECT_EQ(koCSGetKeyFileByKeyId(path, 0xabd, 1, nullptr), KOCS_NO_MATCH);
  EXPECT_EQ(koCSGetKeyFileByKeyId(nullptr, 0xabc, 1, nullptr), KOCS_WRONG_PARAMETER);
}

TEST(KcsKeys, ImportWritesTheSectionOfTheKeyWithUpperCasePartnerAndLocalTimes) {
  KcsInstall site;
  const int32_t begin = now_value() - kDay, end = now_value() + 5 * kDay;
  const std::string key = site.key_file("p.pub", 0x1234abcd, true, begin, end);
  ASSERT_EQ(koCSPublicKeyImport(key.c_str(), "partner1", KOCS_IMPORT_CREATE), 0);
  char b[20], e[20];
  ASSERT_EQ(long2dattim(begin, b), 0);
  ASSERT_EQ(long2dattim(end, e), 0);
  const std::string text = read_file(site.key_config());
  // Compares the register byte by byte: an empty line before the section, eight hexadecimal digits
  // with ".1" for the public kind, the partner id in upper case, and CR LF after each line. The
  // times are expected as long2dattim writes them.
  EXPECT_EQ(text, "\r\n[0x1234abcd.1]\r\nPID=PARTNER1\r\nFILENAME=" + key + "\r\nBEGIN=" + b + "\r\nEND=" + e + "\r\n");
  // Found again whatever the case of the partner id.
  EXPECT_EQ(partner_public("partner1"), key);
  EXPECT_EQ(partner_public("Partner1"), key);
  EXPECT_EQ(partner_public("PARTNER2"), "error " + std::to_string(KOCS_NO_MATCH));
}

TEST(KcsKeys, ASecondImportOfAKeyIsRefusedAndThePrivateKeyOfItsPairIsAnother) {
  KcsInstall site;
  const std::string pub = site.valid_key("k.pub", 0x77, true);
  const std::string pri = site.valid_key("k.pri", 0x77, false);
  ASSERT_EQ(koCSPublicKeyImport(pub.c_str(), "A", KOCS_IMPORT_CREATE), 0);
  // The second import names partner B and is refused all the same, because a key is identified by
  // its id and kind, not by the partner it belongs to.
  EXPECT_EQ(koCSPublicKeyImport(pub.c_str(), "B", 0), KOCS_KEY_EXISTS);
  EXPECT_EQ(koCSPrivateKeyImport(pri.c_str(), KOCS_LOCAL_ID, 0), 0);
  // The new section is appended, so the order in the register is the order of import: public
  // first, then private.
  EXPECT_EQ(sections(site.key_config()), (std::vector<std::string>{"0x00000077.1", "0x00000077.0"}));
}

struct ImportCase {
  const char* name;
  const char* key;      // "pub", "pri", "none" (a missing file) or "text" (not a key file)
  bool as_public;
  const char* partner;  // null for none
  // The exact code expected from the import, so a row also tells apart the reasons for a refusal.
  int rc;
};

class KcsImport : public ::testing::TestWithParam<ImportCase> {};

TEST_P(KcsImport, RefusesWhatCannotBeRegisteredAndLeavesTheRegisterAsItWas) {
  const ImportCase& c = GetParam();
  KcsInstall site;
  const std::string kept = site.valid_key("kept.pub", 0x5, true);
  // Puts one key into the register first; with an empty or missing register, "unchanged" would
  // prove little.
  ASSERT_EQ(koCSPublicKeyImport(kept.c_str(), "KEPT", KOCS_IMPORT_CREATE), 0);
  const std::string before = read_file(site.key_config());
  // No file exists under this name. The "none" rows use it as it is, the "text" rows write their
  // content to it, and the key rows replace the path.
  std::string path = site.dir.file("missing.pub");
  if (std::strcmp(c.key, "pub") == 0) path = site.valid_key("x.pub", 0x9, true);
  if (std::strcmp(c.key, "pri") == 0) path = site.valid_key("x.pri", 0x9, false);
  if (std::strcmp(c.key, "text") == 0) write_file(path, "not a key\n");
  const int rc = c.as_public ? koCSPublicKeyImport(path.c_str(), c.partner, 0)
                             : koCSPrivateKeyImport(path.c_str(), c.partner, 0);
  EXPECT_EQ(rc, c.rc);
  // Section names are compared for every row, whatever its result; the comparison of the whole
  // content below applies when the import is refused.
  EXPECT_EQ(sections(site.key_config()), (std::vector<std::string>{"0x00000005.1"}));
  if (c.rc != KOCS_OK) {
    EXPECT_EQ(read_file(site.key_config()), before);
  }
}

// The id of 17 characters is one above the limit, as the next test takes 16. A key of the wrong
// kind gets a code of its own, while a missing or unreadable key file is reported as a libzyncs
// failure.
INSTANTIATE_TEST_SUITE_P(
    Cases, KcsImport,
    ::testing::Values(ImportCase{"partner of 17 characters", "pub", true, "ABCDEFGHIJKLMNOPQ", KOCS_WRONG_PARAMETER},
                      ImportCase{"empty partner", "pub", true, "", KOCS_WRONG_PARAMETER},
                      ImportCase{"no partner", "pub", true, nullptr, KOCS_WRONG_PARAMETER},
                      ImportCase{"public import of a private key", "pri", true, "P", KOCS_PUBLIC_IS_PRIVATE},
                      ImportCase{"private import of a public key", "pub", false, "P", KOCS_PRIVATE_IS_PUBLIC},
                      ImportCase{"missing key file", "none", true, "P", KOCS_CSAPI_FAILED},
                      ImportCase{"not a key file", "text", true, "P", KOCS_CSAPI_FAILED}),
    NamedCase());

TEST(KcsKeys, APartnerIdOfSixteenCharactersIsTaken) {
  KcsInstall site;
  const std::string key = site.valid_key("x.pub", 0x9, true);
  ASSERT_EQ(koCSPublicKeyImport(key.c_str(), "ABCDEFGHIJKLMNOP", KOCS_IMPORT_CREATE), 0);
  // Sixteen characters are the longest id accepted, and the lookup in lower case must still match
  // all of them.
  EXPECT_EQ(partner_public("abcdefghijklmnop"), key);
}

TEST(KcsKeys, AMissingKeyConfigurationIsCreatedOnlyWhenAsked) {
  KcsInstall site;
  const std::string key = site.valid_key("x.pub", 0x9, true);
  // Without the create flag a missing register is an error, and the attempt must not leave an
  // empty one behind, which the next line checks.
  EXPECT_EQ(koCSPublicKeyImport(key.c_str(), "P", 0), KOCS_CONFIG_OPEN);
  EXPECT_FALSE(file_exists(site.key_config()));
  EXPECT_EQ(koCSPublicKeyImport(key.c_str(), "P", KOCS_IMPORT_CREATE), 0);
  EXPECT_EQ(sections(site.key_config()), (std::vector<std::string>{"0x00000009.1"}));
}

TEST(KcsKeys, WithoutAConfigurationNameEveryKeyOperationSaysSo) {
  KcsInstall site;
  const std::string key = site.valid_key("x.pub", 0x9, true);
  (void)koCSSetConfigurationFileName(nullptr);  // always 0
  ::unsetenv(KOCS_CONFIG_ENV);
  char path[KOCS_PATH_SIZE];
  KocsKeyList* list = nullptr;
  // The create flag does not help here: without the main configuration there is no name for the
  // register that could be created.
  EXPECT_EQ(koCSPublicKeyImport(key.c_str(), "P", KOCS_IMPORT_CREATE), KOCS_NO_CONFIG_NAME);
  EXPECT_EQ(koCSGetKeyList(&list, nullptr), KOCS_NO_CONFIG_NAME);
  EXPECT_EQ(koCSGetOwnPrivateKeyFile(path, nullptr), KOCS_NO_CONFIG_NAME);
  EXPECT_EQ(koCSGetKeyFileByKeyId(path, 9, 1, nullptr), KOCS_NO_CONFIG_NAME);
  EXPECT_EQ(koCSKeyDelete("0x00000009", nullptr), KOCS_NO_CONFIG_NAME);
  // The environment names the file while no name is set, read at every use.
  ::setenv(KOCS_CONFIG_ENV, site.config().c_str(), 1);
  // The same import that failed above now succeeds, with only the environment variable changed in
  // between.
  EXPECT_EQ(koCSPublicKeyImport(key.c_str(), "P", KOCS_IMPORT_CREATE), 0);
  ::setenv(KOCS_CONFIG_ENV, site.dir.file("none.cnf").c_str(), 1);
  // A main configuration file that does not exist gives the same code as no name at all. It also
  // shows that the variable is read again, since the previous value would have found key 9.
  EXPECT_EQ(koCSGetKeyFileByKeyId(path, 9, 1, nullptr), KOCS_NO_CONFIG_NAME);
  ::unsetenv(KOCS_CONFIG_ENV);
  // A name that does not fit the library's buffer is not half taken.
  (void)koCSSetConfigurationFileName(std::string(600, 'x').c_str());  // always 0
  // The environment variable was removed before, so nothing could replace the refused name; a
  // shortened name or one kept from earlier would give another code.
  EXPECT_EQ(koCSGetKeyFileByKeyId(path, 9, 1, nullptr), KOCS_NO_CONFIG_NAME);
}

TEST(KcsKeys, TheImportDirectoryIsMadeAndHoldsPrivateCopiesOfTheKeyFiles) {
  KcsInstall site(true);
  const std::string key = site.valid_key("partner.pub", 0x42, true);
  ASSERT_EQ(koCSPublicKeyImport(key.c_str(), "P", KOCS_IMPORT_CREATE), 0);
  const std::string copy = site.import_dir() + "/partner.pub";
  // With an import directory configured, the register points at the copy and not at the file
  // handed to the import.
  EXPECT_EQ(partner_public("P"), copy);
  EXPECT_EQ(read_file(copy), read_file(key));
  struct stat st{};
  ASSERT_EQ(::stat(copy.c_str(), &st), 0);
  // The copy is readable and writable by its owner only, even though this is a public key.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // A key file already in the directory is registered where it is.
  const std::string inside = site.import_dir() + "/own.pri";
  // Moves the new key into the directory, so that no second file of it exists elsewhere when it is
  // imported.
  ASSERT_EQ(::rename(site.valid_key("own.pri", 0x43, false).c_str(), inside.c_str()), 0);
  ASSERT_EQ(koCSPrivateKeyImport(inside.c_str(), KOCS_LOCAL_ID, 0), 0);
  EXPECT_EQ(own_private(), inside);
  // Lists the whole directory: neither a second copy of own.pri nor a temporary file may be there.
  EXPECT_EQ(dir_entries(site.import_dir()), (std::vector<std::string>{"own.pri", "partner.pub"}));
}

TEST(KcsKeys, AnImportDirectoryThatCannotBeMadeGivesTheMkdirCode) {
  KcsInstall site;
  write_file(site.dir.file("plain"), "a file, not a directory\n");
  // Replaces the main configuration by one whose import directory lies below a regular file, so
  // that creating it fails with ENOTDIR whoever runs the test.
  write_file(site.config(), "[CONFIGURATION]\nKEYCNFFILE=" + site.key_config() + "\nKEYIMPORTDIR=" +
                                site.dir.file("plain/sub") + "\n");
  const std::string key = site.valid_key("x.pub", 0x9, true);
  // The system's error number is added to the base code as detail: 24734000 plus 20 gives
  // 24734020, which the text below takes apart again.
  EXPECT_EQ(koCSPublicKeyImport(key.c_str(), "P", KOCS_IMPORT_CREATE), KOCS_MKDIR_FAILED + ENOTDIR);
  char text[256];
  EXPECT_STREQ(koCSGetErrorMessage(KOCS_MKDIR_FAILED + ENOTDIR, text, sizeof text), "mkdir failed. (24734000/0x1796930/20)()");
}

TEST(KcsKeys, KeyListsOrderPartnersAndKeyIdsAndPutTheLaterReadKindFirst) {
  KcsInstall site;
  const int32_t b = now_value() - kDay, e = now_value() + kDay;
  char bt[20], et[20];
  ASSERT_EQ(long2dattim(b, bt), 0);
  ASSERT_EQ(long2dattim(e, et), 0);
  // Builds a register section by hand; the file name repeats the section name, so that an entry in
  // the list can be traced to its section.
  auto section = [&](const char* name, const char* pid) {
    return std::string("[") + name + "]\nPID=" + pid + "\nFILENAME=/k/" + name + "\nBEGIN=" + bt + "\nEND=" + et + "\n";
  };
  // Partners and key ids are written out of order, with the private section of id 2 before the
  // public one. The last section has no END and must be left out without failing the list.
  write_file(site.key_config(), section("0x00000003.1", "ZED") + section("0x00000002.0", "LOCALID") +
                                    section("0x00000002.1", "LOCALID") + section("0x00000001.1", "ALPHA") +
                                    "[0x00000009.1]\nPID=BROKEN\nFILENAME=/k/x\nBEGIN=" + bt + "\n");
  // Captures diagnostics at level 1, so that the message about the skipped section can be checked.
  KcsDiag diag(1);
  KocsKeyList* list = nullptr;
  ASSERT_EQ(koCSGetKeyList(&list, nullptr), 0);
  EXPECT_TRUE(DiagCapture::has("koCSGetKeyList (): couldn't get 'END', ignore this section (0x00000009.1)."));
  std::vector<std::string> partners;
  // The partner nodes form one chain, and each has its own chain through nextOfPartner; the same
  // entries are linked a second time through next, which the loop further down follows.
  for (KocsPartnerNode* p = list->firstPartner; p != nullptr; p = p->next) {
    std::string ids;
    for (KocsKeyEntry* k = p->first; k != nullptr; k = k->nextOfPartner) ids += std::string(k->keyId) + " ";
    partners.push_back(std::string(p->partnerId) + ": " + ids);
  }
  EXPECT_EQ(partners, (std::vector<std::string>{"ALPHA: 0x00000001 ", "LOCALID: 0x00000002 0x00000002 ",
                                                "ZED: 0x00000003 "}));
  std::vector<std::string> all;
  for (KocsKeyEntry* k = list->first; k != nullptr; k = k->next)
    all.push_back(std::string(k->keyId) + "." + std::to_string(k->publicFlag) + " " + k->fileName);
  // Sorted by key id across all partners. For the equal id 2, the public section was read after
  // the private one and therefore stands before it.
  EXPECT_EQ(all, (std::vector<std::string>{"0x00000001.1 /k/0x00000001.1", "0x00000002.1 /k/0x00000002.1",
                                           "0x00000002.0 /k/0x00000002.0", "0x00000003.1 /k/0x00000003.1"}));
  // The numeric id is taken from the section name, and the checks below show that the times are
  // available both as text and as numbers.
  EXPECT_EQ(list->first->keyPairId, 1u);
  EXPECT_STREQ(list->first->beginText, bt);
  EXPECT_EQ(list->first->begin, b);
  EXPECT_EQ(list->first->end, e);
  EXPECT_EQ(koCSFreeKeyList(list, nullptr), 0);
  // Freeing a null list is accepted and reported as success.
  EXPECT_EQ(koCSFreeKeyList(nullptr, nullptr), 0);
  // The handle walks the whole list.
  const std::vector<Entry> walked = list_entries();
  ASSERT_EQ(walked.size(), 4u);
  // Index 2 is the private key of id 2, in the same place as in the chain above, so handle and
  // list agree on the order.
  EXPECT_EQ(walked[2].key_id, "0x00000002");
  EXPECT_EQ(walked[2].is_public, 0);
}

TEST(KcsKeys, TwoSectionsOfOneKeyIdAndKindFailTheList) {
  KcsInstall site;
  // The two names differ only in the case of the hexadecimal letters, so comparing them as plain
  // text would miss that they mean the same key.
  write_file(site.key_config(), "[0x0000abcd.1]\nPID=A\nFILENAME=/a\nBEGIN=\nEND=\n"
                                "[0x0000ABCD.1]\nPID=B\nFILENAME=/b\nBEGIN=\nEND=\n");
  KocsKeyList* list = nullptr;
  EXPECT_EQ(koCSGetKeyList(&list, nullptr), KOCS_DUPLICATE_KEY_ID);
  // On failure the caller gets no partly filled list and has nothing to free.
  EXPECT_EQ(list, nullptr);
  char path[KOCS_PATH_SIZE];
  // Only one section names partner A, but the lookup fails too: a duplicate anywhere spoils the
  // register for lookups and not just for lists.
  EXPECT_EQ(koCSGetPartnerPublicKeyFile(path, "A", nullptr), KOCS_DUPLICATE_KEY_ID);
}

TEST(KcsKeys, EmptyAndMissingListsAndBadArguments) {
  KcsInstall site;
  KocsKeyListHandle* h = nullptr;
  KocsKeyEntry* e = nullptr;
  KocsKeyList* list = nullptr;
  EXPECT_EQ(koCSOpenKeyList(&h, &e), KOCS_CONFIG_OPEN);  // no key configuration file yet
  write_file(site.key_config(), "");
  // An existing but empty register is told apart from a missing one. Opening a handle on it is an
  // error, since there is no first entry to deliver.
  EXPECT_EQ(koCSOpenKeyList(&h, &e), KOCS_LIST_EMPTY);
  // The plain list call takes the same empty register as success and returns a list without
  // entries, which still has to be freed.
  EXPECT_EQ(koCSGetKeyList(&list, nullptr), 0);
  EXPECT_EQ(list->first, nullptr);
  EXPECT_EQ(koCSFreeKeyList(list, nullptr), 0);
  EXPECT_EQ(koCSGetNextKeyEntry(nullptr, &e), KOCS_WRONG_PARAMETER);
  EXPECT_EQ(koCSGetKeyList(nullptr, nullptr), KOCS_WRONG_PARAMETER);
  // Closing a null handle is accepted, in contrast to fetching the next entry from it two lines
  // above.
  EXPECT_EQ(koCSCloseKeyList(nullptr), 0);
  char path[KOCS_PATH_SIZE];
  EXPECT_EQ(koCSGetOwnPrivateKeyFile(nullptr, nullptr), KOCS_WRONG_PARAMETER);
  EXPECT_EQ(koCSGetPartnerPublicKeyFile(path, nullptr, nullptr), KOCS_WRONG_PARAMETER);
  // Just large enough for the seven characters of the local id and the terminator.
  char local[8];
  EXPECT_EQ(koCSGetLocalPartnerId(local), 0);
  EXPECT_STREQ(local, "LOCALID");
}

TEST(KcsKeys, DeletionRemovesTheKeyFilesAndBothSections) {
  KcsInstall site;
  const std::string pub = site.valid_key("k.pub", 0xbeef, true);
  const std::string pri = site.valid_key("k.pri", 0xbeef, false);
  const std::string other = site.valid_key("o.pub", 0xcafe, true);
  ASSERT_EQ(koCSPublicKeyImport(pub.c_str(), KOCS_LOCAL_ID, KOCS_IMPORT_CREATE), 0);
  ASSERT_EQ(koCSPrivateKeyImport(pri.c_str(), KOCS_LOCAL_ID, 0), 0);
  ASSERT_EQ(koCSPublicKeyImport(other.c_str(), "P", 0), 0);
  // The id is given without the kind suffix, so one call covers the public and the private
  // section. No import directory is configured here, hence the files deleted are the very ones
  // that were imported.
  EXPECT_EQ(koCSKeyDelete("0x0000beef", nullptr), 0);
  EXPECT_FALSE(file_exists(pub));
  EXPECT_FALSE(file_exists(pri));
  EXPECT_TRUE(file_exists(other));
  EXPECT_EQ(sections(site.key_config()), (std::vector<std::string>{"0x0000cafe.1"}));
  // Repeating the deletion finds nothing and says so, instead of reporting success.
  EXPECT_EQ(koCSKeyDelete("0x0000beef", nullptr), KOCS_NO_MATCH);
  EXPECT_EQ(koCSKeyDelete(nullptr, nullptr), KOCS_WRONG_PARAMETER);
}

TEST(KcsKeys, TheOwnPublicKeyIsExportedByCopy) {
  KcsInstall site;
  const std::string pub = site.valid_key("own.pub", 0x1, true);
  char path[KOCS_PATH_SIZE];
  const std::string dest = site.dir.file("exported.pub");
  // There is no register yet, so the export fails while looking up the key, before there is
  // anything to copy.
  EXPECT_EQ(koCSExportOwnPublicKeyFile(dest.c_str(), nullptr), KOCS_CONFIG_OPEN);
  ASSERT_EQ(koCSPublicKeyImport(pub.c_str(), KOCS_LOCAL_ID, KOCS_IMPORT_CREATE), 0);
  EXPECT_EQ(koCSExportOwnPublicKeyFile("", nullptr), KOCS_WRONG_PARAMETER);
  ASSERT_EQ(koCSExportOwnPublicKeyFile(dest.c_str(), nullptr), 0);
  EXPECT_EQ(read_file(dest), read_file(pub));
  // The target's directory does not exist. The copy error comes back as the bare code, without an
  // error number added.
  EXPECT_EQ(koCSExportOwnPublicKeyFile(site.dir.file("no/such/dir").c_str(), nullptr), KOCS_COPY_FAILED);
  ASSERT_EQ(koCSGetOwnPublicKeyFile(path, nullptr), 0);
  // The register still names the original file; an export does not move the key.
  EXPECT_EQ(std::string(path), pub);
}

TEST(KcsKeys, KeyIdsOfAFileWithoutHeaderAreAKitError) {
  KcsInstall site;
  write_file(site.dir.file("plain"), "no header here, just text of some length\n");
  uint32_t enc = 7, sign = 7;
  // Text without a header is reported as a libzyncs failure, and the class and code of that
  // failure stay available for the call below.
  EXPECT_EQ(koCSGetKeyIdFromCryptedFile(site.dir.file("plain").c_str(), &enc, &sign), KOCS_CSAPI_FAILED);
  uint8_t last[KOCS_LAST_CSAPI_ERROR_SIZE];
  EXPECT_EQ(kocsGetLastCSAPIError(last), 0);
  EXPECT_EQ(last[0], CS_CLASS_FORMAT);
  EXPECT_EQ(last[1], CS_FORMAT_NO_EYECATCHER);
  // An empty name or a null result pointer is the caller's mistake and gets the parameter code,
  // not the libzyncs one.
  EXPECT_EQ(koCSGetKeyIdFromCryptedFile("", &enc, &sign), KOCS_WRONG_PARAMETER);
  EXPECT_EQ(koCSGetKeyIdFromCryptedFile(site.dir.file("plain").c_str(), nullptr, &sign), KOCS_WRONG_PARAMETER);
}

// ---- Generation ------------------------------------------------------------

struct GenCase {
  const char* name;
  int bits;
  // Leaves the private key path empty in the request; the next field does the same for the public
  // one.
  bool no_private;
  bool no_public;
  bool end_first;
  int rc;
};

class KcsGenerate : public ::testing::TestWithParam<GenCase> {};

TEST_P(KcsGenerate, ChecksTheRequestBeforeAnyKeyIsMade) {
  const GenCase& c = GetParam();
  KcsInstall site;
  // Zeroed first, so a path that is not filled in below is an empty string.
  KocsKeyPairParams req{};
  if (!c.no_private) std::snprintf(req.privateKeyPath, sizeof req.privateKeyPath, "%s", site.dir.file("g.pri").c_str());
  if (!c.no_public) std::snprintf(req.publicKeyPath, sizeof req.publicKeyPath, "%s", site.dir.file("g.pub").c_str());
  req.keyLength = c.bits;
  req.begin = now_value() - kDay;
  // With end_first the end lies just one unit before the begin, the smallest step that makes the
  // period invalid.
  req.end = c.end_first ? req.begin - 1 : now_value() + 30 * kDay;
  KcsDiag diag(0);
  // The create flag is set, so the missing register checked below shows that the refusal came
  // before any file was made, not that creation was not allowed.
  EXPECT_EQ(koCSGenKeyPair(&req, KOCS_GEN_CREATE), c.rc);
  EXPECT_FALSE(file_exists(site.dir.file("g.pri")));
  EXPECT_FALSE(file_exists(site.key_config()));
  // Each refusal gives exactly one message at level 0, and the next line checks that the same text
  // is kept as the last error message.
  EXPECT_EQ(DiagCapture::lines().size(), 1u);
  EXPECT_STREQ(koCSGetLastErrorDiagMessage(), DiagCapture::texts().back().c_str());
}

// 760 and 2056 lie 8 bits outside the lengths 768 and 2048 that the next test generates; 1004 lies
// between them but is no multiple of 8.
INSTANTIATE_TEST_SUITE_P(Cases, KcsGenerate,
                         ::testing::Values(GenCase{"1004 bits", 1004, false, false, false, KOCS_KEY_LENGTH},
                                           GenCase{"2056 bits", 2056, false, false, false, KOCS_KEY_LENGTH},
                                           GenCase{"760 bits", 760, false, false, false, KOCS_KEY_LENGTH},
                                           GenCase{"no private path", 1024, true, false, false, KOCS_KEYGEN_PRIVATE_NAME},
                                           GenCase{"no public path", 1024, false, true, false, KOCS_KEYGEN_PUBLIC_NAME},
                                           GenCase{"end before begin", 1024, false, false, true, KOCS_WRONG_TIME}),
                         NamedCase());

TEST(KcsKeys, GenerationMakesAndRegistersTheOwnPairAtTheLengthsAllowed) {
  // The smallest and the largest of the lengths used here, each in an installation of its own so
  // that the second pair does not meet the first.
  for (int bits : {768, 2048}) {
    KcsInstall site;
    KocsKeyPairParams req{};
    std::snprintf(req.privateKeyPath, sizeof req.privateKeyPath, "%s", site.dir.file("g.pri").c_str());
    std::snprintf(req.publicKeyPath, sizeof req.publicKeyPath, "%s", site.dir.file("g.pub").c_str());
    req.keyLength = bits;
    req.begin = now_value() - kDay;
    req.end = now_value() + 30 * kDay;
    ASSERT_EQ(koCSGenKeyPair(&req, KOCS_GEN_CREATE), 0) << bits << " " << req.resultText;
    EXPECT_EQ(req.resultClass, 0);
    // The request left the owner empty; the library fills in this word and writes it back to the
    // caller.
    EXPECT_STREQ(req.owner, "unknown");
    // Found by the ordinary lookup without a separate import, so generation has registered the
    // pair under the local id.
    EXPECT_EQ(own_private(), site.dir.file("g.pri"));
    char path[KOCS_PATH_SIZE];
    ASSERT_EQ(koCSGetOwnPublicKeyFile(path, nullptr), 0);
    EXPECT_EQ(std::string(path), site.dir.file("g.pub"));
    struct stat st{};
    ASSERT_EQ(::stat(req.privateKeyPath, &st), 0);
    EXPECT_EQ(st.st_mode & 0077, 0u) << "the private key file is the owner's alone";
    CsKeyInfo info{};
    // The key pair id is chosen during generation, so it is read from the new public key file in
    // order to predict the section names.
    ASSERT_EQ(readKeyFileInfo(req.publicKeyPath, &info).errClass, 0);
    const std::vector<std::string> s = sections(site.key_config());
    char id[16];
    // Same form as in the register: eight digits padded with zeros, so an id of 0xbeef would
    // become 0x0000beef.
    std::snprintf(id, sizeof id, "0x%.8x", info.keyPairId);
    EXPECT_EQ(s, (std::vector<std::string>{std::string(id) + ".0", std::string(id) + ".1"}));
  }
}

TEST(KcsKeys, AutomaticNamesLieInTheImportDirectory) {
  KcsInstall bare;
  KocsKeyPairParams req{};
  req.keyLength = 1024;
  req.end = now_value() + kDay;
  // Automatic names need a directory to lie in, and this installation has none configured.
  EXPECT_EQ(koCSGenKeyPair(&req, KOCS_GEN_AUTO_NAMES | KOCS_GEN_CREATE), KOCS_NO_KEY_DIR);

  KcsInstall site(true);
  ASSERT_EQ(::mkdir(site.import_dir().c_str(), 0700), 0);
  // Starts from an empty request again, because the library writes names and results back into the
  // structure.
  req = KocsKeyPairParams{};
  req.keyLength = 1024;
  req.begin = now_value() - kDay;
  req.end = now_value() + kDay;
  std::snprintf(req.owner, sizeof req.owner, "%s", "Owner O");
  ASSERT_EQ(koCSGenKeyPair(&req, KOCS_GEN_AUTO_NAMES | KOCS_GEN_CREATE), 0) << req.resultText;
  const std::string pri = req.privateKeyPath;
  // A search that may only match at position 0 is a test for the prefix; the rest of the name is
  // left open.
  ASSERT_EQ(pri.rfind(site.import_dir() + "/LOC", 0), 0u) << pri;
  EXPECT_EQ(pri.substr(pri.size() - 4), ".pri");
  // Both names share everything up to the extension, so a pair can be recognised by its file
  // names.
  EXPECT_EQ(std::string(req.publicKeyPath), pri.substr(0, pri.size() - 4) + ".pub");
  EXPECT_EQ(own_private(), pri);
  // Exactly the two key files, with no temporary file left from generation.
  EXPECT_EQ(dir_entries(site.import_dir()).size(), 2u);
}

// ---- Faults ---------------------------------------------------------------

struct FaultCase {
  const char* name;
  // The kind of file operation made to fail; the other kinds work normally during that run.
  FsOp op;
};

class KcsImportFaults : public ::testing::TestWithParam<FaultCase> {};

// Each call of a kind fails in turn, with every later one of that kind,
// until the import goes through: after
// every failure the register still holds the key it had and either lacks the
// new one or holds it with a complete copy; no temporary file stays behind.
TEST_P(KcsImportFaults, AFailedImportLosesNothing) {
  KcsInstall site(true);
  const std::string kept = site.valid_key("kept.pub", 0x5, true);
  ASSERT_EQ(koCSPublicKeyImport(kept.c_str(), "KEPT", KOCS_IMPORT_CREATE), 0);
  const std::string key = site.valid_key("new.pub", 0x6, true);
  const std::string copy = site.import_dir() + "/new.pub";
  (void)kox_set_lock_limit(200);  // a failed lock is not waited for long
  // Any value but 0 lets the loop start; it then holds the result of the latest attempt.
  int rc = -1;
  long n = 1;
  // Repeats with the failing call moved one further each time, until the import no longer reaches
  // it. The bound of 60 ends the loop if the import never succeeds.
  for (; n <= 60 && rc != 0; ++n) {
    {
      // Lives only in this inner block, so that the checks below read the register and the
      // directory without injected failures.
      FaultFs fs;
      fs.fail(GetParam().op, n, EIO, true);
      rc = koCSPublicKeyImport(key.c_str(), "NEW", 0);
    }
    KocsKeyList* list = nullptr;
    ASSERT_EQ(koCSGetKeyList(&list, nullptr), 0) << "n=" << n;
    std::set<std::string> files;
    for (KocsKeyEntry* e = list->first; e != nullptr; e = e->next) files.insert(e->fileName);
    EXPECT_EQ(koCSFreeKeyList(list, nullptr), 0);
    EXPECT_EQ(files.count(site.import_dir() + "/kept.pub"), 1u) << "n=" << n;
    // A failed import may still have registered the key if the failure came late. In that case the
    // copy has to be complete, since the register already leads to it.
    if (rc == 0 || files.count(copy) != 0) {
      EXPECT_EQ(read_file(copy), read_file(key)) << "n=" << n;
    }
    if (rc == 0) {
      EXPECT_EQ(files.count(copy), 1u);
    }
    for (const std::string& name : dir_entries(site.import_dir())) {
      EXPECT_TRUE(name == "kept.pub" || name == "new.pub") << name << " n=" << n;
    }
  }
  (void)kox_set_lock_limit(0);
  EXPECT_EQ(rc, 0);
  // The counter is raised once more after the successful attempt. If the very first one succeeded,
  // n would be 2, which means that the chosen kind of call was not hit at all.
  EXPECT_GT(n, 2) << "at least one call of the kind failed the import";
}

INSTANTIATE_TEST_SUITE_P(Kinds, KcsImportFaults,
                         ::testing::Values(FaultCase{"open", FsOp::kOpen}, FaultCase{"read", FsOp::kRead},
                                           FaultCase{"write", FsOp::kWrite}, FaultCase{"fsync", FsOp::kFsync},
                                           FaultCase{"lock", FsOp::kLock}, FaultCase{"rename", FsOp::kRename},
                                           FaultCase{"close", FsOp::kClose}),
                         NamedCase());

// ---- Two processes ---------------------------------------------------------

TEST(KcsKeys, TwoProcessesImportingFiftyKeysEachLeaveAllHundredSections) {
  KcsInstall site;
  std::vector<std::string> keys;
  // Ids run from 0x1000 to 0x1063, all different, so no import can be refused as a duplicate.
  for (uint32_t i = 0; i < 100; ++i) keys.push_back(site.valid_key("k" + std::to_string(i) + ".pub", 0x1000 + i, true));
  // The register must exist beforehand, because both processes import without the create flag and
  // would otherwise fail at once.
  write_file(site.key_config(), "");
  auto importer = [&](int first, const char* partner) {
    return spawn([&keys, first, partner] {
      (void)::prctl(PR_SET_PDEATHSIG, SIGKILL);  // ends with the test program
      for (int i = first; i < first + 50; ++i)
        if (koCSPublicKeyImport(keys[static_cast<size_t>(i)].c_str(), partner, 0) != 0) return 1;
      return 0;
    });
  };
  const pid_t a = importer(0, "A");
  // Started before the first process is waited for, so that the two can run at the same time and
  // compete for the register.
  const pid_t b = importer(50, "B");
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  EXPECT_EQ(wait_for(a, 120000), 0);
  EXPECT_EQ(wait_for(b, 120000), 0);
  const std::vector<std::string> s = sections(site.key_config());
  // If one process wrote back a register it had read before the other's change, sections would be
  // lost and fewer than 100 remain. The set on the next line rules out that repeated names make up
  // the number.
  EXPECT_EQ(s.size(), 100u);
  EXPECT_EQ(std::set<std::string>(s.begin(), s.end()).size(), 100u);
  const std::vector<Entry> all = list_entries();
  ASSERT_EQ(all.size(), 100u);
  int of_a = 0;
  for (const Entry& e : all) of_a += e.partner == "A" ? 1 : 0;
  // Half of the entries belong to each partner, so both processes' sections kept their own partner
  // id.
  EXPECT_EQ(of_a, 50);
}

}  // namespace
}  // namespace zyn::test
