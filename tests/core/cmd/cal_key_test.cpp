// Call interface: the key list (selection by station and date, the private
// key of the local station, checks of new keys, key files confined to the
// key directory, deletion with the key file, other processes' changes, the
// privilege check, the catalogue texts).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/cmd/cal_fixture.h"
#include "core/cmd/zyncal.h"
#include "core/db/rpdsql.h"

namespace {

using namespace zyn::caltest;

class CalKey : public CalTest {
 protected:
  // A key file in the key directory and its SV row.
  std::string key_file(const std::string &name) {
    const std::string path = keydir_ + "/" + name;
    write_file(path, "key\n");
    return path;
  }
};

// The record starts as zeros and strncpy copies at most one byte less than the field, so the
// station and the file name stay terminated even when they are cut.
KeyEntry key(int32_t id, const char *sid, const std::string &file, const char *begin, const char *end,
             int16_t pub) {
  KeyEntry k{};
  k.iKeyId = id;
  std::strncpy(k.szSid, sid, sizeof k.szSid - 1);
  std::strncpy(k.szKeyFile, file.c_str(), sizeof k.szKeyFile - 1);
  std::snprintf(k.szDtBegin, sizeof k.szDtBegin, "%s", begin);
  std::snprintf(k.szDtEnd, sizeof k.szDtEnd, "%s", end);
  k.fPublic = pub;
  return k;
}

// On 2025/01/01 keys 1 and 2 are both valid and key 2 is taken, because it ends in 2025 and key 1
// in 2026. On 2026/06/01 only key 1 is left, and in 2023 neither has begun.
TEST_F(CalKey, TheKeyThatEndsFirstIsChosenAndPrivateKeysFallBackToTheLocalStation) {
  const std::string f1 = key_file("a.pub"), f2 = key_file("b.pub"), f3 = key_file("l.pri");
  in_child([&] {
    ASSERT_EQ(zyncalInit(), 0);
    set_user("A");
    ASSERT_EQ(zynInitKeyList(), 0);
    KeyEntry a = key(1, "PARTNER", f1, "2024/01/01 00:00:00", "2026/12/31 00:00:00", 1);
    KeyEntry b = key(2, "PARTNER", f2, "2024/06/01 00:00:00", "2025/12/31 00:00:00", 1);
    KeyEntry l = key(3, "LOCAL1", f3, "2024/01/01 00:00:00", "2030/01/01 00:00:00", 0);
    // The keys are added in the order 2, 3, 1, so that a list starting with 1 and ending with 3
    // shows that the place is found by sorting and not by the order of the calls.
    ASSERT_EQ(AddKeyEntry(&b), 0);
    ASSERT_EQ(AddKeyEntry(&l), 0);
    ASSERT_EQ(AddKeyEntry(&a), 0);  // inserted before key 2
    // key() leaves this field zero; the call works it out from the date text and writes it into
    // the caller's record.
    EXPECT_NE(a.lDtBegin, 0);
    ZynCalKeyListHead *head = nullptr;
    ASSERT_EQ(zynGetKeyListHead(&head), 0);
    ASSERT_NE(head->first, nullptr);
    EXPECT_EQ(head->first->entry.iKeyId, 1);
    EXPECT_EQ(head->last->entry.iKeyId, 3);

    KeyEntry got{};
    // The search accepts the station in lower case, while a new key with a lower-case station is
    // refused.
    ASSERT_EQ(GetKeyEntryBySid("partner", "2025/01/01 00:00:00", 1, &got), 0);
    EXPECT_EQ(got.iKeyId, 2);
    ASSERT_EQ(GetKeyEntryBySid("PARTNER", "2026/06/01 00:00:00", 1, &got), 0);
    EXPECT_EQ(got.iKeyId, 1);
    EXPECT_EQ(GetKeyEntryBySid("PARTNER", "2023/01/01 00:00:00", 1, &got), KEY_ENTRY_NOT_FOUND);
    // PARTNER has no private key, so the search goes on with the local station and hands back its
    // name, not the one asked for.
    ASSERT_EQ(GetKeyEntryBySid("PARTNER", "2025/01/01 00:00:00", 0, &got), 0);  // the local station's
    EXPECT_EQ(got.iKeyId, 3);
    EXPECT_STREQ(got.szSid, "LOCAL1");
    EXPECT_EQ(GetKeyEntryBySid("PARTNER", "not a date", 1, &got), KEY_WRONG_DATE_FORMAT);
    EXPECT_EQ(DeleteKeyEntryBySid("PARTNER", "not a date", 1), KEY_WRONG_DATE_FORMAT);
    ASSERT_EQ(GetKeyEntryByKeyId(3, 0, &got), 0);
    EXPECT_STREQ(got.szKeyFile, f3.c_str());
    // A key is identified by its number together with the public flag, so key 3 is not found as a
    // public key.
    EXPECT_EQ(GetKeyEntryByKeyId(3, 1, &got), KEY_ENTRY_NOT_FOUND);
  });
}

TEST_F(CalKey, NewKeysAreChecked) {
  const std::string f = key_file("k.pub");
  const std::string outside = tmp_.file("outside.pub");
  write_file(outside, "key\n");
  in_child([&] {
    ASSERT_EQ(zyncalInit(), 0);
    set_user("A");
    KeyEntry k = key(5, "PARTNER", f, "2024/01/01 00:00:00", "2025/01/01 00:00:00", 1);
    ASSERT_EQ(AddKeyEntry(&k), 0);
    KeyEntry other = key(5, "PARTNER", f, "2024/01/01 00:00:00", "2025/01/01 00:00:00", 0);
    EXPECT_EQ(IsKeyImportable(&other), 0);  // the same number with the other flag
    KeyEntry dup = key(5, "PARTNER", f, "2024/01/01 00:00:00", "2025/01/01 00:00:00", 1);
    EXPECT_EQ(IsKeyImportable(&dup), KEY_DUP_KEYID);
    // This entry is wrong twice, a duplicate number and a missing file. The code for the file is
    // expected, so the file is checked before the number.
    KeyEntry dup_missing = key(5, "PARTNER", keydir_ + "/none.pub", "2024/01/01 00:00:00", "2025/01/01 00:00:00", 1);
    EXPECT_EQ(IsKeyImportable(&dup_missing), KEY_KEYFILE_NOT_EXIST);
    // Both dates are well formed, but the end lies before the beginning, which gives the same code
    // as an unreadable date.
    KeyEntry backwards = key(6, "PARTNER", f, "2025/01/01 00:00:00", "2024/01/01 00:00:00", 1);
    EXPECT_EQ(IsKeyImportable(&backwards), KEY_WRONG_DATE_FORMAT);
    KeyEntry bad_sid = key(6, "partner", f, "2024/01/01 00:00:00", "2025/01/01 00:00:00", 1);
    EXPECT_EQ(IsKeyImportable(&bad_sid), KEY_INVALID_SID);
    // The file exists, so the refusal comes from its place outside the key directory, although the
    // code is the one for a missing file.
    KeyEntry away = key(6, "PARTNER", outside, "2024/01/01 00:00:00", "2025/01/01 00:00:00", 1);
    EXPECT_EQ(AddKeyEntry(&away), KEY_KEYFILE_NOT_EXIST);
    // The path begins with the key directory and then leaves it, so comparing the leading text
    // alone would let it through.
    KeyEntry climbing = key(6, "PARTNER", keydir_ + "/../outside.pub", "2024/01/01 00:00:00", "2025/01/01 00:00:00", 1);
    EXPECT_EQ(AddKeyEntry(&climbing), KEY_KEYFILE_NOT_EXIST);
    KeyEntry relative = key(7, "PARTNER", "k.pub", "2024/01/01 00:00:00", "2025/01/01 00:00:00", 0);
    EXPECT_EQ(AddKeyEntry(&relative), 0);  // a name relative to the key directory
    // Keys 5 and 7 are stored; the refused ones left no row, and IsKeyImportable only checks and
    // adds nothing.
    EXPECT_EQ(count_col("SV", "SID"), 2);
  });
}

TEST_F(CalKey, SymbolicLinksOutOfTheKeyDirectoryAreRefused) {
  const std::string outside = tmp_.file("target.pub");
  write_file(outside, "key\n");
  // The link itself lies in the key directory and its target exists, so the key can be refused
  // only if the link is followed before the place is judged.
  ASSERT_EQ(::symlink(outside.c_str(), (keydir_ + "/link.pub").c_str()), 0);
  in_child([&] {
    ASSERT_EQ(zyncalInit(), 0);
    set_user("A");
    KeyEntry k = key(8, "PARTNER", keydir_ + "/link.pub", "2024/01/01 00:00:00", "2025/01/01 00:00:00", 1);
    EXPECT_EQ(AddKeyEntry(&k), KEY_KEYFILE_NOT_EXIST);
  });
}

TEST_F(CalKey, DeletingAKeyRemovesItsFileButNeverOneOutsideTheKeyDirectory) {
  const std::string f = key_file("d.pub");
  const std::string outside = tmp_.file("keep.pub");
  write_file(outside, "key\n");
  in_child([&] {
    ASSERT_EQ(zyncalInit(), 0);
    set_user("A");
    KeyEntry k = key(9, "PARTNER", f, "2024/01/01 00:00:00", "2025/01/01 00:00:00", 1);
    ASSERT_EQ(AddKeyEntry(&k), 0);
    // The date only has to fall within the key's period. The row and the key file both go, and the
    // following search by number finds nothing.
    EXPECT_EQ(DeleteKeyEntryBySid("PARTNER", "2024/06/01 00:00:00", 1), 0);
    EXPECT_NE(::access(f.c_str(), F_OK), 0);
    EXPECT_EQ(count_col("SV", "SID"), 0);
    EXPECT_EQ(DeleteKeyEntryByKeyId(9, 1), KEY_ENTRY_NOT_FOUND);

    // A row that names a file elsewhere (written by another program).
    const std::string text = "INSERT INTO SV (KEYID, SID, KEYNAME, DTBEGIN, DTEND, FLAGPUBLIC) VALUES(10, 'PARTNER', '" +
                             outside + "', 1704067200, 1735689600, 1)";
    // The row goes straight into the table, so the key list in this process learns of it only by
    // reading the table again. The two numbers are 2024/01/01 and 2025/01/01 00:00:00 UTC in
    // seconds.
    ASSERT_EQ(rpdsql(text.c_str(), nullptr), 0);
    EXPECT_EQ(DeleteKeyEntryByKeyId(10, 1), 0);  // the other process's row is seen
    EXPECT_EQ(count_col("SV", "SID"), 0);
    // The row is deleted but the file stays, since a path from the table is no proof that the file
    // belongs to the key directory.
    EXPECT_EQ(::access(outside.c_str(), F_OK), 0);
  });
}

// Key 11 is added with the privilege first, so that the deletions have a target. Key 12 would be
// acceptable in itself, which leaves the privilege as the reason for its refusal.
TEST_F(CalKey, AUserWithoutPrivilegeNeitherAddsNorDeletes) {
  const std::string f = key_file("u.pub");
  in_child([&] {
    ASSERT_EQ(zyncalInit(), 0);
    set_user("A");
    KeyEntry k = key(11, "PARTNER", f, "2024/01/01 00:00:00", "2025/01/01 00:00:00", 1);
    ASSERT_EQ(AddKeyEntry(&k), 0);
    set_user("U");
    KeyEntry n = key(12, "PARTNER", f, "2024/01/01 00:00:00", "2025/01/01 00:00:00", 0);
    EXPECT_EQ(AddKeyEntry(&n), ZYNCAL_NOT_PRIVILEGED);
    EXPECT_EQ(DeleteKeyEntryByKeyId(11, 1), ZYNCAL_NOT_PRIVILEGED);
    EXPECT_EQ(DeleteKeyEntryBySid("PARTNER", "2024/06/01 00:00:00", 1), ZYNCAL_NOT_PRIVILEGED);
    EXPECT_EQ(count_col("SV", "SID"), 1);
    // The file must survive as well as the row, so the privilege has to be checked before anything
    // is removed.
    EXPECT_EQ(::access(f.c_str(), F_OK), 0);
    KeyEntry got{};
    EXPECT_EQ(GetKeyEntryByKeyId(11, 1, &got), 0);  // reading stays open to everybody
  });
}

TEST_F(CalKey, CodesHaveTheirCatalogueTextsAndTheListIsTraced) {
  in_child([this] {
    ASSERT_EQ(zyncalInit(), 0);
    EXPECT_STREQ(zynKeyGetErrString(KEY_DUP_KEYID), "A key with this number and kind exists already.");
    // A number without a text of its own still gives a readable string, so callers can print the
    // result without testing it.
    EXPECT_STREQ(zynKeyGetErrString(5), "Unknown key error.");
    EXPECT_STREQ(zynKeyGetErrString(KEY_KEYFILE_NOT_EXIST), "The key file does not exist in the key directory.");
    EXPECT_EQ(DumpKeyList(), 0);
    EXPECT_EQ(trace_count("dump keys, list is empty."), 2);  // once by the load, once by the dump
    // The test asks for one dump; the other trace comes from loading the list, which dumps it as
    // well.
    EXPECT_EQ(trace_count("DumpKeyList(), begin."), 2);
    EXPECT_EQ(zynInitKeyList(), 0);
    EXPECT_EQ(zynFreeKeyList(), 0);
    // Freeing a list that is already freed succeeds, so callers need not keep track of whether it
    // was loaded.
    EXPECT_EQ(zynFreeKeyList(), 0);
  });
}

}  // namespace
