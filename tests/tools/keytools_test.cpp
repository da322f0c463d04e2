// The key tools on a real installation with keys made by the security
// library: zynkeylst's listing, zynkeydel's deletion and its listing as a
// shell script, zynkeyreq's request for a key of the local station (the
// choice among several keys asked again after a bad answer), zynkeyimp's
// import of key files and certificates, zynkeydst's send entries, and the
// privilege test of every tool.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "core/cmd/zyncal.h"
#include "core/db/rpdsql.h"
#include "core/tables/et.h"
#include "tests/support/case_name.h"
#include "tests/support/files.h"
#include "tests/support/online_keys.h"
#include "tests/support/site.h"
#include "tests/tools/tool_run.h"

namespace zyn::test {
namespace {

using tools::count_of;
using tools::run_tool;
using tools::ToolRun;

// The text that failed checks stream out, so that a failure shows the exit code and both output
// streams at once. No line end is added after the standard output, so "err:" follows it directly
// when the tool left its last line open.
std::string shown(const ToolRun& r) { return "exit " + std::to_string(r.code) + "\nout:\n" + r.out + "err:\n" + r.err; }

// The output of a shell command line.
std::string shell(const std::string& line, int* status = nullptr) {
  std::string out;
  // popen hands the line to a shell, and the redirection added at its end merges standard error
  // into the text read here, so that an error message of openssl or of the script appears in the
  // failure output.
  FILE* p = ::popen((line + " 2>&1").c_str(), "r");
  // When no process can be started, *status keeps the caller's value. Callers therefore start it
  // at -1, so that this case cannot pass for an exit code of 0.
  if (p == nullptr) return out;
  char buf[512];
  size_t n = 0;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // pclose waits for the child, and it comes after the loop has read to the end of the pipe: a
  // child still writing is neither cut off nor left behind.
  const int rc = ::pclose(p);
  // A wait status is not an exit code and has to be unpacked. A child ended by a signal gives -1,
  // which no exit code from 0 to 255 can equal.
  if (status != nullptr) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return out;
}

// The names in directory dir.
std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names = dir_entries(dir);
  // Directory order is not defined, so the names are sorted to let the tests compare whole vectors
  // with ==.
  std::sort(names.begin(), names.end());
  return names;
}

// The fixture of the key tests. googletest builds a new one for each test, so every test begins
// with its own installation and an empty key directory. put_key and put_pair fill the keys in, run
// starts a tool, and key_rows and send_destinations read the result back from the database and not
// from what the tool printed.
class KeyTools : public ::testing::Test {
 protected:
  // keydir_ is built from site_, which works because site_ is declared before it; members are
  // initialised in the order of their declaration.
  KeyTools() : keydir_(site_.dir() + "/keys") {
    ::mkdir(keydir_.c_str(), 0770);
    // The tools learn the key directory from this line of the environment file, so it has to be
    // there before the first run.
    site_.add_env("KEYDIR = '" + keydir_ + "'\n");
  }

  // A key of station sid with key id id: the public or private file of the
  // key pair made for pair, copied into the key directory, and its row.
  std::string put_key(int32_t id, const std::string& sid, const std::string& pair, bool is_public) {
    const std::string from = is_public ? keys_.public_file(pair) : keys_.private_file(pair);
    EXPECT_FALSE(from.empty()) << "no key pair for " << pair;
    // The name comes from the key id: key 7 gives 7.pub and 7.pri. The rows expected by the
    // deletion tests spell out these names.
    const std::string file = keydir_ + "/" + std::to_string(id) + (is_public ? ".pub" : ".pri");
    write_file(file, read_file(from));
    // The ASSERT stands in a lambda because it returns without a value, which put_key, returning a
    // string, could not do. It leaves the lambda only; put_key goes on and the test is marked as
    // failed.
    site_.in_db([&] { ASSERT_EQ(OnlineKeys::add_file_row(id, sid, file, is_public), 0); });
    return file;
  }
  // Gives two rows with the same id and station that differ in type and file. This is why a key id
  // alone does not name one key for zynkeydel.
  void put_pair(int32_t id, const std::string& sid, const std::string& pair) {
    put_key(id, sid, pair, true);
    put_key(id, sid, pair, false);
  }

  // The key list: "<id> <sid> <public|private> <file>" lines in list order.
  std::string key_rows() {
    // The list is turned into text inside the callback, so no pointer into it is used after
    // site_.read has returned.
    return site_.read([] {
      std::string out;
      ZynCalKeyListHead* head = nullptr;
      // A list that cannot be had gives a text of its own. An empty list gives an empty string, so
      // a test that expects no keys fails when the reading fails.
      if (zynGetKeyListHead(&head) != 0) return std::string("no list");
      for (const ZynCalKeyListElem* e = head->first; e != nullptr; e = e->next)
        out += std::to_string(e->entry.iKeyId) + " " + e->entry.szSid + " " +
               (e->entry.fPublic != 0 ? "public " : "private ") + e->entry.szKeyFile + "\n";
      return out;
    });
  }

  // The destinations of the send entries' ET rows, in their order.
  std::string send_destinations() {
    return site_.read([] {
      std::string out;
      // The first element is this local variable and the others are linked behind it, so the loop
      // starts at its address. freeETlist is called whether or not the list was filled.
      ETelem head{};
      if (getETelemList(&head) == 0)
        for (const ETelem* e = &head; e != nullptr; e = e->next) out += std::string(e->SIDDEST) + " " + e->VDSN + "\n";
      (void)freeETlist(&head);
      return out;
    });
  }

  // input is what the tool reads on its standard input; the choice among several keys is answered
  // through it.
  ToolRun run(const std::string& tool, const std::vector<std::string>& args, const std::string& input = "") {
    return run_tool(site_, tool, args, input);
  }

  OnlineKeys keys_;
  // LOCAL1 is the installation's own station. Keys put under this name count as local for
  // zynkeyreq, those of PARTNER do not.
  Site site_{"LOCAL1"};
  // Must stay declared after site_, from which the constructor derives it.
  std::string keydir_;
};

TEST_F(KeyTools, TheListShowsEveryKeyInKeyIdOrderAndAnEmptyListNothing) {
  ToolRun r = run("zynkeylst", {});
  EXPECT_EQ(r.code, 0) << shown(r);
  EXPECT_EQ(r.out, "") << shown(r);
  EXPECT_EQ(r.err, "") << shown(r);

  // Asking for help is no error: the exit code is 0, and the usage goes to standard error so that
  // standard output stays free for key lines.
  r = run("zynkeylst", {"-?"});
  EXPECT_EQ(r.code, 0) << shown(r);
  EXPECT_EQ(r.out, "") << shown(r);
  EXPECT_NE(r.err.find("ZYNKEYLST_USAGE: usage: zynkeylst"), std::string::npos) << shown(r);

  // The keys go in as 30, 10, 20. Neither this order nor its reverse gives the expected 10, 20,
  // 30, so the listing has to sort by key id to pass.
  const std::string f30 = put_key(30, "PARTNER", "P1", true);
  const std::string f10 = put_key(10, "LOCAL1", "L1", false);
  const std::string f20 = put_key(20, "PARTNER", "P2", true);
  r = run("zynkeylst", {});
  ASSERT_EQ(r.code, 0) << shown(r);
  const std::vector<std::string> lines = lines_of(r.out);
  // Fatal on purpose, because the checks below index lines[0] to lines[2].
  ASSERT_EQ(lines.size(), 3u) << shown(r);
  EXPECT_NE(lines[0].find("SID=LOCAL1 BEGIN="), std::string::npos) << lines[0];
  // The blanks around the searched text mark the ends of the fields, so that a longer path or type
  // name does not match by accident.
  EXPECT_NE(lines[0].find(" FILE=" + f10 + " KEYID=10 TYPE=private "), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find(" FILE=" + f20 + " KEYID=20 TYPE=public "), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find("SID=PARTNER "), std::string::npos) << lines[2];
  EXPECT_NE(lines[2].find(" FILE=" + f30 + " KEYID=30 TYPE=public "), std::string::npos) << lines[2];
}

// One command line for zynkeydel, run against an installation that holds the public and the
// private key 7 of PARTNER, and what it must leave behind.
struct DeleteCase {
  const char* name;
  std::vector<std::string> args;
  // An empty text is found in any string, so rows with "" ask for no particular message.
  const char* message;  // on standard error
  bool usage;           // the usage text follows
  bool listed;          // the keys are listed on standard output
  // The test compares this with "both" and with nothing else; any other text means that the public
  // key alone is left.
  const char* rows;     // the key list afterwards
};

// WithParamInterface is used and not TestWithParam, because KeyTools already derives from
// ::testing::Test and a second Test base would make the class ambiguous.
class KeyDelete : public KeyTools, public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(KeyDelete, DeletesOneKeyOfTheGivenTypeOrRefusesTheCommandLine) {
  const DeleteCase& c = GetParam();
  put_pair(7, "PARTNER", "P1");
  ToolRun r = run("zynkeydel", c.args);
  // Refused command lines end with 0 as well, so the exit code does not tell a deletion from a
  // refusal. The message, the usage text and the key list do.
  EXPECT_EQ(r.code, 0) << shown(r);
  EXPECT_NE(r.err.find(c.message), std::string::npos) << shown(r);
  // Compared in both directions: the usage must appear where the row says so and must be absent
  // otherwise. The same holds for the listing on the next line.
  EXPECT_EQ(r.err.find("ZYNKEYDEL_USAGE: usage: zynkeydel") != std::string::npos, c.usage) << shown(r);
  EXPECT_EQ(r.out.find("# zynkeydel -d 7 -u") != std::string::npos, c.listed) << shown(r);
  EXPECT_EQ(key_rows(), std::string(c.rows) == "both" ? "7 PARTNER public " + keydir_ + "/7.pub\n7 PARTNER private " +
                                                            keydir_ + "/7.pri\n"
                                                      : "7 PARTNER public " + keydir_ + "/7.pub\n");
  // The row and the file go together: 7.pri must be gone exactly when its row is, and must still
  // be there after a refusal.
  EXPECT_EQ(::access((keydir_ + "/7.pri").c_str(), F_OK) == 0, std::string(c.rows) == "both");
}

// PrivateKey is the one row that deletes. ListWins adds -l to a command line that would otherwise
// delete the public key, and both keys must survive it. BothTypes and NoType fail for the same
// reason: exactly one of -u and -r is needed.
const DeleteCase kDeletes[] = {
    {"BothTypes", {"-d", "7", "-u", "-r"}, "ONE_KEYTYPE: ", true, false, "both"},
    {"NoType", {"-d", "7"}, "ONE_KEYTYPE: ", true, false, "both"},
    {"ListWins", {"-l", "-d", "7", "-u"}, "", false, true, "both"},
    {"PrivateKey", {"-d", "7", "-r"}, "DELKEYENTRY_SUCC: ", false, false, "public only"},
    {"NoArgument", {}, "", true, false, "both"},
    {"UnknownOption", {"-z"}, "", true, false, "both"},
};

INSTANTIATE_TEST_SUITE_P(KeyTools, KeyDelete, ::testing::ValuesIn(kDeletes), NamedCase());

TEST_F(KeyTools, AnUnknownKeyIdIsNamedWithTheKeyListsText) {
  put_pair(7, "PARTNER", "P1");
  const ToolRun r = run("zynkeydel", {"-d", "8", "-u"});
  // The tool ends with 255, while the key list's own return code reaches the user in the messages
  // checked below.
  EXPECT_EQ(r.code, 255) << shown(r);
  EXPECT_NE(r.err.find("DELKEYENTRY_FAILED: The key was not deleted: No key matches. (return code " +
                       std::to_string(KEY_ENTRY_NOT_FOUND) + ")"),
            std::string::npos)
      << shown(r);
  EXPECT_NE(r.err.find("exit code " + std::to_string(KEY_ENTRY_NOT_FOUND)), std::string::npos) << shown(r);
  // key_rows writes one line for each key, so two line ends mean that both keys of the pair are
  // still there.
  EXPECT_EQ(count_of(key_rows(), "\n"), 2);
}

TEST_F(KeyTools, TheListingIsAShellScriptThatDeletesTheKeyWhoseLineIsUncommented) {
  put_pair(7, "PARTNER", "P1");
  put_key(9, "PARTNER", "P2", true);
  const ToolRun r = run("zynkeydel", {"-l"});
  ASSERT_EQ(r.code, 0) << shown(r);
  // Three commands for two key ids, since the public and the private key 7 are listed apart.
  EXPECT_EQ(count_of(r.out, "# zynkeydel -d "), 3) << r.out;
  EXPECT_NE(r.out.find("# SID=PARTNER DATEBEGIN="), std::string::npos) << r.out;
  // The text is matched to the byte, with the blank before each line end and the empty line that
  // closes an entry. PUBLICKEY=No goes with -r and PUBLICKEY=Yes with -u, so that each command
  // names the key described above it.
  EXPECT_NE(r.out.find(" KEYID=7 PUBLICKEY=No \n# zynkeydel -d 7 -r \n\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" KEYID=9 PUBLICKEY=Yes \n# zynkeydel -d 9 -u \n\n"), std::string::npos) << r.out;

  std::string script = r.out;
  const std::string line = "# zynkeydel -d 9 -u";
  // Takes away the two characters "# " in front of the command for key 9, as a user would in an
  // editor. The other lines stay comments for the shell.
  script.replace(script.find(line), 2, "");
  const std::string file = site_.file("delete.sh");
  write_file(file, script);
  // The script calls zynkeydel by its bare name, so the directory of the program under test is put
  // first in PATH.
  const std::string bin = Site::program("zynkeydel").substr(0, Site::program("zynkeydel").rfind('/'));
  int status = -1;
  // The script does not start through run_tool, so the command line itself has to name the
  // installation in ZYNENV. The single quotes keep paths with blanks in one piece.
  const std::string out = shell("ZYNENV='" + site_.env_file() + "' PATH='" + bin + "':\"$PATH\" /bin/sh '" + file + "'",
                                &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("DELKEYENTRY_SUCC"), std::string::npos) << out;
  // Only key 9 is gone; a script that ran one of the commented commands would have lost a row of
  // key 7.
  EXPECT_EQ(key_rows(), "7 PARTNER public " + keydir_ + "/7.pub\n7 PARTNER private " + keydir_ + "/7.pri\n");
}

// A request file's subject as openssl shows it, and whether its signature
// verifies.
std::string request_subject(const std::string& file, int* verify) {
  (void)shell("openssl req -verify -noout -in '" + file + "'", verify);
  // With -nameopt oneline openssl puts blanks around the equals sign, as in "CN = zyn test host",
  // which is the form the test searches for.
  return shell("openssl req -noout -subject -nameopt oneline -in '" + file + "'");
}

TEST_F(KeyTools, ARequestForTheOnlyLocalKeyAsksNothingAndVerifies) {
  put_pair(5, "LOCAL1", "L1");
  // PARTNER's key must not count as a candidate. Were it counted, two keys would be on offer and
  // the tool would ask.
  put_pair(6, "PARTNER", "P1");
  const std::string req = site_.file("req.p10"), dump = site_.file("req.txt");
  const ToolRun r = run("zynkeyreq", {"-c", "zyn test host", "-o", "Zyn Org", "-d", dump, req});
  ASSERT_EQ(r.code, 0) << shown(r);
  EXPECT_EQ(r.err.find("CHOICE_KEY"), std::string::npos) << shown(r);
  EXPECT_NE(r.err.find("CREATE_REQUEST: The certificate request for the key 5 of station LOCAL1"), std::string::npos)
      << shown(r);
  // Starts at -1 so that an openssl that could not be run fails the check.
  int verify = -1;
  const std::string subject = request_subject(req, &verify);
  EXPECT_EQ(verify, 0) << subject;
  EXPECT_NE(subject.find("CN = zyn test host"), std::string::npos) << subject;
  EXPECT_NE(subject.find("O = Zyn Org"), std::string::npos) << subject;
  EXPECT_NE(read_file(dump).find("zyn test host"), std::string::npos) << read_file(dump);
}

TEST_F(KeyTools, AmongSeveralKeysABadChoiceAsksAgain) {
  put_pair(11, "LOCAL1", "L1");
  put_pair(12, "LOCAL1", "L2");
  put_pair(13, "LOCAL1", "L3");
  const std::string req = site_.file("req.p10");
  // With three keys the valid answers are 1 to 3. "0" is too low, "4" too high and "x" no number,
  // so each is refused; "2" is then accepted.
  ToolRun r = run("zynkeyreq", {"-c", "host", "-o", "org", req}, "0\n4\nx\n2\n");
  ASSERT_EQ(r.code, 0) << shown(r);
  // The keys are listed once and not again for each question: three lines, although four questions
  // are asked.
  EXPECT_EQ(count_of(r.out, " : SID=LOCAL1 DATEBEGIN="), 3) << shown(r);
  EXPECT_NE(r.out.find("2 : SID=LOCAL1 "), std::string::npos) << shown(r);
  // Three refused answers and the accepted one make three INVALID_CHOICE messages and four
  // questions.
  EXPECT_EQ(count_of(r.err, "INVALID_CHOICE: "), 3) << shown(r);
  EXPECT_EQ(count_of(r.err, "CHOICE_KEY: "), 4) << shown(r);
  // The answer is a position in the list and not a key id: 2 picks the second key, whose id is 12.
  EXPECT_NE(r.err.find("for the key 12 of station LOCAL1"), std::string::npos) << shown(r);
  int verify = -1;
  (void)request_subject(req, &verify);
  EXPECT_EQ(verify, 0);

  const std::string none = site_.file("none.p10");
  // The only answer is out of range and then the input ends. The tool must give up with 1 and not
  // go on asking.
  r = run("zynkeyreq", {"-c", "host", "-o", "org", none}, "7\n");
  EXPECT_EQ(r.code, 1) << shown(r);
  EXPECT_EQ(::access(none.c_str(), F_OK), -1) << "no request without a choice";
}

TEST_F(KeyTools, NoLocalKeyOrAWrongCommandLineMakesNoRequest) {
  // The key list is not empty here, so the refusal shows that the tool looks for keys of the local
  // station and not for any key.
  put_pair(6, "PARTNER", "P1");
  const std::string req = site_.file("req.p10");
  ToolRun r = run("zynkeyreq", {"-c", "host", "-o", "org", req});
  EXPECT_EQ(r.code, 66) << shown(r);
  EXPECT_NE(r.err.find("NO_KEY: The local station LOCAL1 has no public key"), std::string::npos) << shown(r);
  // In turn: no organisation, no common name, no output file, and one argument too many.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"-c", "host", req}, {"-o", "org", req}, {"-c", "host", "-o", "org"}, {"-c", "h", "-o", "o", req, "x"}}) {
    r = run("zynkeyreq", args);
    EXPECT_EQ(r.code, 0) << shown(r);
    // Standard output holds just this marker while the usage text goes to standard error. The exit
    // code is 0, unlike the 66 for a missing key.
    EXPECT_EQ(r.out, "ZYNKEYREQ_USAGE \n") << shown(r);
    EXPECT_NE(r.err.find("ZYNKEYREQ_USAGE: usage: zynkeyreq"), std::string::npos) << shown(r);
  }
  // One check at the end covers all the runs above, because none of them is given another output
  // file.
  EXPECT_EQ(::access(req.c_str(), F_OK), -1);
}

TEST_F(KeyTools, AKeyFileIsImportedOnceForTheUpperCasedStation) {
  const std::string in = site_.file("partner.key");
  write_file(in, read_file(keys_.public_file("P1")));
  // The station is given in lower case, and the row expected below has PARTNER.
  ToolRun r = run("zynkeyimp", {"-i", in, "-s", "partner"});
  ASSERT_EQ(r.code, 0) << shown(r);
  const std::string target = keydir_ + "/partner.key";
  // The id computed from the key is an unsigned 32-bit number, while the row holds it as a signed
  // one. Values above 0x7fffffff are therefore lowered by 2^32: 4294967294 becomes -2.
  const std::string id = std::to_string(keys_.key_pair_id("P1") > 0x7fffffffu
                                            ? static_cast<int64_t>(keys_.key_pair_id("P1")) - 0x100000000LL
                                            : static_cast<int64_t>(keys_.key_pair_id("P1")));
  EXPECT_EQ(key_rows(), id + " PARTNER public " + target + "\n");
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // The mask drops the file type bits. The copy must be open to its owner alone, whatever the mode
  // of the file it was made from.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(read_file(target), read_file(in));

  // The same file again: the target name comes from the input's name, so the copy made above
  // blocks it, and no second row may appear.
  r = run("zynkeyimp", {"-i", in, "-s", "PARTNER"});
  EXPECT_EQ(r.code, 99) << shown(r);
  EXPECT_NE(r.err.find("KEYFILE_EXISTS: The key file " + target + " exists already"), std::string::npos) << shown(r);
  EXPECT_EQ(count_of(key_rows(), "\n"), 1);

  // A missing input counts as a wrong command line, with exit code 1 and the usage, and not as a
  // failed import, which gives 99.
  r = run("zynkeyimp", {"-i", site_.file("missing.key"), "-s", "PARTNER"});
  EXPECT_EQ(r.code, 1) << shown(r);
  EXPECT_NE(r.err.find("KEYFILE_NO_EXIST: "), std::string::npos) << shown(r);
  EXPECT_NE(r.err.find("ZYNKEYIMP_USAGE: usage: zynkeyimp"), std::string::npos) << shown(r);
}

TEST_F(KeyTools, AFailedEntryRemovesTheCopy) {
  const std::string in = site_.file("bad.key");
  write_file(in, read_file(keys_.public_file("P1")));
  // The file is a good public key, so it is the station name that makes adding the row fail.
  const ToolRun r = run("zynkeyimp", {"-i", in, "-s", "NO STATION!"});
  EXPECT_EQ(r.code, 99) << shown(r);
  EXPECT_NE(r.err.find("ADDKEYENTRY_FAILED: "), std::string::npos) << shown(r);
  // A copy left behind would make a later import of the same file end with KEYFILE_EXISTS,
  // although no row refers to it.
  EXPECT_EQ(names_in(keydir_), std::vector<std::string>{});
  EXPECT_EQ(key_rows(), "");
}

TEST_F(KeyTools, ACertificateIsConvertedAndAFileThatIsNoneLeavesNothing) {
  const std::string cert = site_.file("partner.pem");
  int status = -1;
  // Makes a self-signed certificate. -nodes leaves the new private key without a passphrase, so
  // openssl does not stop to ask for one.
  const std::string made = shell("openssl req -x509 -newkey rsa:2048 -nodes -keyout '" + site_.file("k.pem") +
                                     "' -out '" + cert + "' -subj /CN=partner -days 30",
                                 &status);
  ASSERT_EQ(status, 0) << made;
  ToolRun r = run("zynkeyimp", {"-i", cert, "-s", "PARTNER", "-x"});
  ASSERT_EQ(r.code, 0) << shown(r);
  const std::string rows = key_rows();
  // The converted key is named after the whole input name with ".rky" added. The search begins
  // after the key id, which differs from run to run because the key pair is new each time.
  EXPECT_NE(rows.find(" PARTNER public " + keydir_ + "/partner.pem.rky\n"), std::string::npos) << rows;
  EXPECT_EQ(names_in(keydir_), std::vector<std::string>{"partner.pem.rky"});

  const std::string junk = site_.file("junk.pem");
  write_file(junk, "no certificate\n");
  // Taken after junk.pem is written, so that a difference later can only be a file which the
  // failed import left beside its input.
  const std::vector<std::string> before = names_in(site_.dir());
  r = run("zynkeyimp", {"-i", junk, "-s", "PARTNER", "-x"});
  EXPECT_EQ(r.code, 99) << shown(r);
  EXPECT_NE(r.err.find("ZYNKEYIMP_INFILEWR: The certificate " + junk), std::string::npos) << shown(r);
  EXPECT_EQ(names_in(keydir_), std::vector<std::string>{"partner.pem.rky"});
  EXPECT_EQ(names_in(site_.dir()), before);
  EXPECT_EQ(key_rows(), rows);
}

// Adds three partner stations to the fixture, each with a route, as destinations for zynkeydst.
class KeySend : public KeyTools {
 protected:
  KeySend() {
    for (const char* sid : {"A1", "B2", "C3"}) {
      SitePartner p;
      p.sid = sid;
      p.odette_id = std::string("O") + sid;
      site_.add_partner(p);
      site_.in_db([&] {
        // Each station is its own neighbour, so the route leads to it directly. The ASSERT needs
        // the lambda here too, since it cannot return from a constructor.
        ASSERT_EQ(zyn::sql::exec("INSERT INTO RT (SIDDEST, SIDNEIGHB, PRIORITY) VALUES(?, ?, ?)",
                                 zyn::sql::in(std::string(sid), std::string(sid), static_cast<int16_t>(10))),
                  0);
      });
    }
  }
};

TEST_F(KeySend, OneSendEntryPerStationInTheOrderGiven) {
  const std::string pub = keys_.public_file("L1");
  const ToolRun r = run("zynkeydst", {"-f", pub, "-s", "A1", "-s", "b2"});
  ASSERT_EQ(r.code, 0) << shown(r);
  EXPECT_EQ(count_of(r.err, "CREATE_SND_SUCC: "), 2) << shown(r);
  // The full stop after the station closes the name in the message. The two positions then show
  // that the entries were made in the order of the -s options.
  const size_t a = r.err.find(pub + " to A1."), b = r.err.find(pub + " to B2.");
  ASSERT_NE(a, std::string::npos) << shown(r);
  ASSERT_NE(b, std::string::npos) << shown(r);
  EXPECT_LT(a, b);
  const std::string dests = send_destinations();
  EXPECT_EQ(count_of(dests, "\n"), 2) << dests;
  EXPECT_LT(dests.find("A1 "), dests.find("B2 ")) << dests;
}

TEST_F(KeySend, AStationWithoutASendEntryMakesTheExitCodeTellButTheOthersAreSent) {
  const std::string pub = keys_.public_file("L1");
  // The unknown station comes first, so the entry for C3 proves that the tool goes on after a
  // failure.
  const ToolRun r = run("zynkeydst", {"-f", pub, "-s", "UNKNOWN9", "-s", "C3"});
  EXPECT_EQ(r.code, 99) << shown(r);
  EXPECT_NE(r.err.find("CREATE_SND_FAILED: No send entry of " + pub + " to UNKNOWN9: "), std::string::npos) << shown(r);
  EXPECT_NE(r.err.find("CREATE_SND_SUCC: "), std::string::npos) << shown(r);
  const std::string dests = send_destinations();
  EXPECT_EQ(count_of(dests, "\n"), 1) << dests;
  // rfind with position 0 looks at the beginning only, so this asks whether the text starts with
  // "C3 ".
  EXPECT_EQ(dests.rfind("C3 ", 0), 0u) << dests;
}

TEST_F(KeySend, AListWithAnEmptyThirdLineOrAPrivateKeyFileSendsNothing) {
  const std::string pub = keys_.public_file("L1"), list = site_.file("stations.txt");
  // The two lines before the empty one are valid. That they yield no entry either shows that the
  // whole list is checked before the first one is made.
  write_file(list, "A1\nb2\n\nC3\n");
  ToolRun r = run("zynkeydst", {"-f", pub, "-l", list});
  EXPECT_EQ(r.code, 1) << shown(r);
  EXPECT_NE(r.err.find("INVALID_SID: "), std::string::npos) << shown(r);
  EXPECT_NE(r.err.find("ZYNKEYDST_USAGE: usage: zynkeydst"), std::string::npos) << shown(r);
  // The shortened name matches both CREATE_SND_SUCC and CREATE_SND_FAILED, so not even an attempt
  // may be reported.
  EXPECT_EQ(r.err.find("CREATE_SND"), std::string::npos) << shown(r);

  // The command line is well formed, hence 99 and not 1: the file is refused for what it holds,
  // since a private key must not leave its station.
  r = run("zynkeydst", {"-f", keys_.private_file("L1"), "-s", "A1"});
  EXPECT_EQ(r.code, 99) << shown(r);
  EXPECT_NE(r.err.find("PRIVATE_KEYFILE: "), std::string::npos) << shown(r);

  r = run("zynkeydst", {"-f", pub});
  EXPECT_EQ(r.code, 1) << shown(r);
  EXPECT_NE(r.err.find("ZYNKEYDST_USAGE: "), std::string::npos) << shown(r);
  EXPECT_EQ(send_destinations(), "");

  // The same list without its empty line is accepted, and stations from -l and -s add up: A1 and
  // B2 from the list and C3 from the option make three.
  write_file(list, "A1\nb2\n");
  r = run("zynkeydst", {"-l", list, "-f", pub, "-s", "C3"});
  EXPECT_EQ(r.code, 0) << shown(r);
  EXPECT_EQ(count_of(send_destinations(), "\n"), 3);
}

// One tool with a command line for it. "<pub>" and "<out>" in args stand for paths that are not
// known until the fixture exists, so the test puts them in.
struct PrivilegeCase {
  const char* name;
  const char* tool;
  std::vector<std::string> args;
};

class KeyPrivilege : public KeyTools, public ::testing::WithParamInterface<PrivilegeCase> {};

TEST_P(KeyPrivilege, AUserWithoutPrivilegeAIsRefusedBeforeAnyKeyIsTouched) {
  const PrivilegeCase& c = GetParam();
  put_pair(7, "LOCAL1", "L1");
  // The key and this snapshot are made before the privilege is lowered, so the set-up does not
  // depend on it.
  const std::string rows = key_rows();
  tools::set_privilege(site_, "U");
  std::vector<std::string> args;
  for (const std::string& a : c.args)
    args.push_back(a == "<pub>" ? keys_.public_file("L1") : a == "<out>" ? site_.file("req.out") : a);
  const ToolRun r = run(c.tool, args);
  // All five tools share this exit code, and the reason is on standard output, not on standard
  // error.
  EXPECT_EQ(r.code, 89) << shown(r);
  EXPECT_NE(r.out.find("does not hold privilege A"), std::string::npos) << shown(r);
  EXPECT_EQ(key_rows(), rows);
  EXPECT_EQ(::access(site_.file("req.out").c_str(), F_OK), -1);
}

// The command lines are complete and well formed, so that a refusal comes from the privilege and
// not from the usage check.
const PrivilegeCase kPrivileges[] = {
    {"Zynkeylst", "zynkeylst", {}},
    {"Zynkeydel", "zynkeydel", {"-d", "7", "-u"}},
    {"Zynkeyreq", "zynkeyreq", {"-c", "h", "-o", "o", "<out>"}},
    {"Zynkeyimp", "zynkeyimp", {"-i", "<pub>", "-s", "PARTNER"}},
    {"Zynkeydst", "zynkeydst", {"-f", "<pub>", "-s", "LOCAL1"}},
};

INSTANTIATE_TEST_SUITE_P(KeyTools, KeyPrivilege, ::testing::ValuesIn(kPrivileges), NamedCase());

}  // namespace
}  // namespace zyn::test
