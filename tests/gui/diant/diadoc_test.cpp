// The send-entry dialog's job list: patterns, list lines and state texts of
// the entries, and the list of every mode, the start-up criteria and the
// changes on a real installation through the build's version adapter.
#include "gui/diant/diadoc.h"

#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/cmd/cmd_reply.h"
#include "core/tables/et.h"
#include "core/tables/ie.h"
#include "core/tables/iz.h"
#include "core/tables/kt.h"
#include "core/tables/qsqe.h"
#include "core/tables/ss.h"
#include "gui/common/strings.h"
#include "gui/diant/diastrings.h"
#include "tests/core/cmd/cal_fixture.h"
#include "tests/gui/shared/records_fixture.h"
#include "tests/gui/diant/seeded_fixture.h"
#include "tests/support/case_name.h"

namespace zyn::gui::diant {
namespace {

using zyn::gui::diant::test::DiaDocDb;

// Checks the job list behind the send-entry dialog: how entries are filtered, shown and changed.
// Wildcards, list lines and state texts are tested alone; the other cases work on a seeded
// installation. There a Doc binds the adapter with the dialog's table and collects failure texts,
// and modes and criteria set on the document show their effect after the next ReadEntries. The
// final cases bind to a path without a library and check how the failure reaches the document's
// reports and the error list.
struct PatternCase {
  const char* name;
  const char* text;
  const char* pattern;
  // 1 for a match of the whole text, 0 otherwise; a pattern that fits only the beginning is no
  // match.
  int match;
};

class MatchPatternTable : public ::testing::TestWithParam<PatternCase> {};

TEST_P(MatchPatternTable, MatchesAsTheWildcardsSay) {
  const PatternCase& c = GetParam();
  EXPECT_EQ(CDiaDoc::MatchPattern(c.text, c.pattern), c.match) << c.text << " ~ " << c.pattern;
}

// A star may have to give way and try again: for "A.TXT.TXT" and "*.TXT" it first covers "A",
// finds text left over, and must grow to "A.TXT". With "*A*B" and "XBYAZ" the only A stands behind
// the B, so no choice of the stars helps.
INSTANTIATE_TEST_SUITE_P(
    Cases, MatchPatternTable,
    ::testing::Values(PatternCase{"StarMatchesEmpty", "", "*", 1},
                      PatternCase{"PrefixStar", "ALPHA", "A*", 1},
                      PatternCase{"PrefixStarOther", "BETA", "A*", 0},
                      PatternCase{"CaseCounts", "ALPHA", "a*", 0},
                      PatternCase{"QuestionThenLetter", "PB", "?B", 1},
                      PatternCase{"QuestionNeedsOneChar", "B", "?B", 0},
                      PatternCase{"QuestionLongerText", "PBB", "?B", 0},
                      PatternCase{"QuestionFailsAtEnd", "", "?", 0},
                      PatternCase{"ExactEqual", "ORDERS", "ORDERS", 1},
                      PatternCase{"TextLongerThanPattern", "ORDERS1", "ORDERS", 0},
                      PatternCase{"StarInMiddle", "ORDERS.TXT", "OR*.TXT", 1},
                      PatternCase{"StarBacktracks", "A.TXT.TXT", "*.TXT", 1},
                      PatternCase{"StarThenQuestion", "ABC", "*?C", 1},
                      PatternCase{"TwoStars", "XAYBZ", "*A*B*", 1},
                      PatternCase{"TwoStarsOrderMatters", "XBYAZ", "*A*B", 0},
                      PatternCase{"StateLetters", "qnq", "*h", 0},
                      PatternCase{"StateLettersHeld", "hnh", "*h", 1},
                      PatternCase{"EmptyPatternEmptyText", "", "", 1},
                      PatternCase{"EmptyPatternText", "A", "", 0}),
    zyn::test::NamedCase());

TEST(CDiaDocLine, ColumnsArePaddedAndNeverCut) {
  CJobEntry e;
  e.m_cnSE = 12;
  e.m_cnIZ = 77;
  e.m_vdsn = "ABC";
  e.m_route = "LOCAL1->PART1";
  e.m_listDate = "2026/12/28 07:00:00";
  e.m_stateText = "queued";
  // The number is set to the right in seven columns, followed by two blanks. The name fills 27
  // columns, here 3 letters and 24 blanks, and two blanks separate it from the route.
  EXPECT_EQ(CDiaDoc::FormatLine(kModeSend, e),
            "     12  ABC" + std::string(24, ' ') + "  LOCAL1->PART1     2026/12/28 07:00:00  queued");
  EXPECT_EQ(CDiaDoc::FormatLine(kModeSent, e).substr(0, 7), "     12");
  // The receive modes show the delivery.
  EXPECT_EQ(CDiaDoc::FormatLine(kModeReceive, e).substr(0, 7), "     77");
  EXPECT_EQ(CDiaDoc::FormatLine(kModeReceived, e).substr(0, 7), "     77");
  // A longer name pushes the later columns to the right.
  e.m_vdsn = std::string(30, 'V');
  // Thirty letters are three more than the column holds. The two blanks behind the name remain,
  // and all later columns move by three.
  EXPECT_EQ(CDiaDoc::FormatLine(kModeSend, e), "     12  " + std::string(30, 'V') +
                                                   "  LOCAL1->PART1     2026/12/28 07:00:00  queued");
}

struct StateCase {
  const char* name;
  // State letters of up to four records behind an entry. The rows use '-' for a record that does
  // not exist; the send rows pass '?' as the last one, which must not influence their text.
  char sk, et, se, iz;
  bool receive;
  // A single blank, not an empty string, when no letter gives a text.
  const char* text;
};

class StateTextTable : public ::testing::TestWithParam<StateCase> {};

TEST_P(StateTextTable, DecidingLetterGivesTheText) {
  // The texts must be registered and the language set before StateText looks one up.
  AddDiaStrings();
  SetLanguage(Language::kEnglish);
  const StateCase& c = GetParam();
  EXPECT_EQ(CJobEntry::StateText(c.sk, c.et, c.se, c.iz, c.receive), c.text);
}

// For sending, the first letter decides unless it is '-'. Then a deleted recipient or the send
// entry's own letter is used: '-', 'q', 'h' gives "held". For receiving, the delivery's letter
// comes first, so 'w' gives "waiting" although the first letter is 'q'; with '-' there, 'h' of the
// send entry decides.
INSTANTIATE_TEST_SUITE_P(
    Cases, StateTextTable,
    ::testing::Values(StateCase{"SendActive", 'a', 'q', 'e', '?', false, "activ"},
                      StateCase{"SendConversion", 'c', 'q', 'e', '?', false, "convers."},
                      StateCase{"SendEnded", 'e', 'e', 'e', '?', false, "ended"},
                      StateCase{"SendForwarding", 'f', 'q', 'e', '?', false, "forwarding"},
                      StateCase{"SendHeld", 'h', 'q', 'e', '?', false, "held"},
                      StateCase{"SendInTransit", 'i', 'q', 'e', '?', false, "in transit"},
                      StateCase{"SendPending", 'p', 'q', 'e', '?', false, "pending"},
                      StateCase{"SendQueued", 'q', 'q', 'e', '?', false, "queued"},
                      StateCase{"SendSuspended", 's', 'q', 'e', '?', false, "suspended"},
                      StateCase{"SendWaiting", 'w', 'q', 'e', '?', false, "waiting"},
                      StateCase{"SendDeleted", 'd', 'q', 'e', '?', false, "deleted"},
                      StateCase{"SendOther", 'x', 'q', 'e', '?', false, " "},
                      StateCase{"NoJobEntryHeld", '-', 'q', 'h', '?', false, "held"},
                      StateCase{"NoJobEntryQueued", '-', 'q', 'q', '?', false, "queued"},
                      StateCase{"NoJobEntryDeleted", '-', 'q', 'd', '?', false, "deleted"},
                      StateCase{"NoJobRecipientDeleted", '-', 'd', 'e', '?', false, "deleted"},
                      StateCase{"NoJobNothing", '-', 'q', 'e', '?', false, " "},
                      StateCase{"ReceiveUsesDelivery", 'q', 'e', 'e', 'w', true, "waiting"},
                      StateCase{"ReceiveNoDeliveryHeld", 'q', 'e', 'h', '-', true, "held"}),
    zyn::test::NamedCase());

// A document whose failure texts are collected instead of shown.
struct Doc {
  Doc() {
    SetLanguage(Language::kEnglish);
    // The reporter keeps a pointer to this Doc, so a Doc must stay where it was built and not be
    // copied or moved.
    doc.SetReporter([this](const std::string& text) { reports.push_back(text); });
  }
  // The send-entry dialog's table is bound before the document's binding.
  static int Bound() {
    Czyndll::SetProgramTable(CalTable::kSendEntry);
    return 0;
  }
  // The listed entry of a virtual file name; an empty one (and a failure)
  // when there is none.
  const CJobEntry& Entry(const std::string& vdsn) const {
    // Static, so that the reference returned after a failed search stays valid in the caller.
    static const CJobEntry none;
    for (const auto& [cn, entry] : doc.Jobs())
      if (entry->m_vdsn == vdsn) return *entry;
    // Records a failure without leaving the test; the checks that follow then run on the empty
    // entry.
    ADD_FAILURE() << vdsn << " is not listed";
    return none;
  }
  size_t Count(const std::string& vdsn) const {
    // Entry gives the first hit only; this tells whether a name is listed more than once.
    size_t n = 0;
    for (const auto& [cn, entry] : doc.Jobs()) n += entry->m_vdsn == vdsn ? 1 : 0;
    return n;
  }
  std::set<std::string> Names() const {
    // A set, so the order of the list does not matter and entries with the same name fall
    // together.
    std::set<std::string> out;
    for (const auto& [cn, entry] : doc.Jobs()) out.insert(entry->m_vdsn);
    return out;
  }
  // Members are initialised in the order of their declaration. This one has to stay in front of
  // doc, because its initialiser chooses the table that doc's binding reads when it is built.
  int bound = Bound();
  CDiaDoc doc;
  std::vector<std::string> reports;
};

using Names = std::set<std::string>;

TEST_F(DiaDocDb, EveryModeListsItsEntries) {
  in_gui([] {
    Doc d;
    // No mode has been set: a new document starts with the open send entries.
    ASSERT_EQ(d.doc.ReadEntries(), 1);
    // The ended send entry is left out of the open list.
    EXPECT_EQ(d.Names(), (Names{"ORDERS.TXT"}));
    const CJobEntry& orders = d.Entry("ORDERS.TXT");
    EXPECT_EQ(orders.m_stateText, "queued");
    // There is no job entry for this file, so "queued" above comes from the 'q' of the send entry.
    EXPECT_EQ(orders.m_stSK, '-');
    EXPECT_EQ(orders.m_stateLetters.substr(0, 2), "qq");
    EXPECT_EQ(orders.m_partner, "PART1");
    EXPECT_EQ(orders.m_route, "LOCAL1->PART1");
    // In the send modes the list is keyed by the send entry's number.
    EXPECT_EQ(d.doc.Jobs().begin()->first, orders.m_cnSE);

    d.doc.SetMode(kModeSent);
    ASSERT_EQ(d.doc.ReadEntries(), 1);
    // The history adds its sent rows only, and PAYROLL's once (the live one).
    EXPECT_EQ(d.Names(), (Names{"ORDERS.TXT", "PAYROLL", "HIST.SENT"}));
    const CJobEntry& hist = d.Entry("HIST.SENT");
    EXPECT_EQ(hist.m_stateLetters, "eee");
    EXPECT_EQ(hist.m_stateText, "ended");
    EXPECT_EQ(hist.m_disposition, "(SS Info)");
    EXPECT_EQ(hist.m_route, "LOCAL1->PART1");
    // A history row has no receive entry behind it on the sending side, so the number stays 0.
    EXPECT_EQ(hist.m_cnIE, 0);
    EXPECT_EQ(d.Entry("PAYROLL").m_stateLetters, "eee");

    d.doc.SetMode(kModeReceive);
    ASSERT_EQ(d.doc.ReadEntries(), 1);
    EXPECT_EQ(d.Names(), (Names{"INVOICE"}));
    const CJobEntry& invoice = d.Entry("INVOICE");
    // In the receive modes the key is a different number from the one shown: 5000 is the key,
    // while the line shows the delivery 6000.
    EXPECT_EQ(d.doc.Jobs().begin()->first, 5000);
    EXPECT_EQ(invoice.m_cnIZ, 6000);
    EXPECT_EQ(invoice.m_stateLetters, "eew");
    EXPECT_EQ(invoice.m_stateText, "waiting");
    EXPECT_EQ(invoice.m_partner, "PART1");
    EXPECT_EQ(CDiaDoc::FormatLine(kModeReceive, invoice).substr(0, 7), "   6000");

    d.doc.SetMode(kModeReceived);
    ASSERT_EQ(d.doc.ReadEntries(), 1);
    EXPECT_EQ(d.Names(), (Names{"INVOICE", "DONE", "HIST.RCVD"}));
    const CJobEntry& rcvd = d.Entry("HIST.RCVD");
    EXPECT_EQ(rcvd.m_cnIE, 9001);
    // The delivery number of this seeded history row lies 100 above its entry number.
    EXPECT_EQ(rcvd.m_cnIZ, 9001 + 100);
    EXPECT_EQ(rcvd.m_partner, "PART1");
    // Covers all four lists read above: none of them produced a failure text.
    EXPECT_TRUE(d.reports.empty());
  });
}

TEST_F(DiaDocDb, CriteriaFilterTheList) {
  in_gui([] {
    Doc d;
    d.doc.SetMode(kModeSent);
    // Compared with the three state letters of an entry. ORDERS.TXT begins with "qq" and drops
    // out, while the live PAYROLL and the history row both have "eee".
    d.doc.SetStatusCriterion("eee");
    ASSERT_EQ(d.doc.ReadEntries(), 1);
    EXPECT_EQ(d.Names(), (Names{"PAYROLL", "HIST.SENT"}));
    // An empty criterion lets everything through.
    d.doc.SetStatusCriterion("");
    d.doc.SetSIDCriterion("P*");
    // All criteria must hold together: the partner PART1 fits "P*" for the entries listed, but
    // only one name ends in ".TXT".
    d.doc.SetVDSNCriterion("*.TXT");
    ASSERT_EQ(d.doc.ReadEntries(), 1);
    EXPECT_EQ(d.Names(), (Names{"ORDERS.TXT"}));
    d.doc.SetSIDCriterion("p*");  // with case
    ASSERT_EQ(d.doc.ReadEntries(), 1);
    EXPECT_TRUE(d.doc.Jobs().empty());
  });
}

TEST_F(DiaDocDb, StartUpCriteriaComeFromArgumentThenProfile) {
  in_gui([] {
    // Stands in for the user's profile: one section named after the user and one for when no user
    // is known, which sets nothing but SID.
    std::map<std::pair<std::string, std::string>, std::string> profile = {
        {{"Selection_alice", "VDSN"}, "PAY*"},
        {{"Selection_alice", "SID"}, "PART?"},
        {{"Selection_alice", "STATUS"}, "q*"},
        {{"selection_of_unknown_user", "SID"}, "NOBODY"}};
    auto reader = [&](const std::string& section, const std::string& key) {
      const auto it = profile.find({section, key});
      // A missing key gives an empty string, which the document takes as no criterion.
      return it == profile.end() ? std::string() : it->second;
    };
    Doc d;
    // Mode and state code are set to other values first, to show that OnNewDocument puts them
    // back.
    d.doc.SetMode(kModeReceive);
    d.doc.SetStateCode(0, 9);
    ASSERT_TRUE(d.doc.OnNewDocument("ORDERS*", "alice", reader));
    EXPECT_EQ(d.doc.GetMode(), kModeSend);
    EXPECT_EQ(d.doc.GetStateCode(0), 2);
    EXPECT_EQ(d.doc.GetStateCode(1), 5);
    EXPECT_EQ(d.doc.GetStateCode(2), 5);
    // The argument wins over the "PAY*" that alice's section holds for the same criterion; the
    // other two still come from the profile.
    EXPECT_EQ(d.doc.GetVDSNCriterion(), "ORDERS*");
    EXPECT_EQ(d.doc.GetSIDCriterion(), "PART?");
    EXPECT_EQ(d.doc.GetStatusCriterion(), "q*");
    ASSERT_EQ(d.doc.ReadEntries(), 1);
    EXPECT_EQ(d.Names(), (Names{"ORDERS.TXT"}));

    ASSERT_TRUE(d.doc.OnNewDocument("", "alice", reader));
    // With an empty argument the profile's value is used.
    EXPECT_EQ(d.doc.GetVDSNCriterion(), "PAY*");
    ASSERT_TRUE(d.doc.OnNewDocument("", "", reader));
    EXPECT_EQ(d.doc.GetSIDCriterion(), "NOBODY");
    // Empty again, although the call before had set "PAY*": a criterion missing from the section
    // is cleared and not kept from the earlier call.
    EXPECT_EQ(d.doc.GetVDSNCriterion(), "");
    EXPECT_EQ(d.doc.GetStatusCriterion(), "");
  });
}

TEST_F(DiaDocDb, HoldReleaseDeleteAndCreate) {
  const std::string orders = orders_;
  in_gui([&] {
    Doc d;
    ASSERT_EQ(d.doc.ReadEntries(), 1);
    // The number is kept for the later calls, because the entry is changed several times and the
    // list is rebuilt at each read.
    const int32_t cn = d.Entry("ORDERS.TXT").m_cnSE;
    // The last argument chooses the action: 1 holds the entry, 2 releases it and 3 deletes it. The
    // change is visible only after the next ReadEntries.
    ASSERT_EQ(d.doc.SetSendEntry(cn, "PART1", 1), 1);
    ASSERT_EQ(d.doc.ReadEntries(), 1);
    EXPECT_EQ(d.Entry("ORDERS.TXT").m_stSE, 'h');
    EXPECT_EQ(d.Entry("ORDERS.TXT").m_stateText, "held");
    ASSERT_EQ(d.doc.SetSendEntry(cn, "PART1", 2), 1);
    ASSERT_EQ(d.doc.ReadEntries(), 1);
    EXPECT_EQ(d.Entry("ORDERS.TXT").m_stSE, 'q');

    // A label with a blank and a quote arrives as it was given.
    ASSERT_EQ(d.doc.CreateSendEntry(orders, "K", "U", "A", "", "N", "IT'S MINE", "T", 0, "N", "N", "N", "PART1",
                                    "NEW.TXT", "A", ""),
              1);
    ASSERT_EQ(d.doc.ReadEntries(), 1);
    // Exactly one new entry must exist before its fields are compared through Entry.
    ASSERT_EQ(d.Count("NEW.TXT"), 1u);
    EXPECT_EQ(d.Entry("NEW.TXT").m_label, "IT'S MINE");
    EXPECT_EQ(d.Entry("NEW.TXT").m_disposition, "dataset won't be deleted after successful transmission");
    EXPECT_TRUE(d.reports.empty());

    // A refused creation shows the reply and creates nothing.
    const size_t before = d.doc.Jobs().size();
    // The same call as above with a partner that does not exist; the result 0 goes with a text for
    // the user.
    EXPECT_EQ(d.doc.CreateSendEntry(orders, "K", "U", "A", "", "N", "", "T", 0, "N", "N", "N", "NOSUCH", "X.TXT",
                                    "A", ""),
              0);
    ASSERT_EQ(d.reports.size(), 1u);
    EXPECT_NE(d.reports[0], "?");
    ASSERT_EQ(d.doc.ReadEntries(), 1);
    // Read again before counting, so this compares the installation and not the old list.
    EXPECT_EQ(d.doc.Jobs().size(), before);

    ASSERT_EQ(d.doc.SetSendEntry(cn, "PART1", 3), 1);
    ASSERT_EQ(d.doc.ReadEntries(), 1);
    // The delete is the monitor's to carry out: the command waits for it.
    EXPECT_EQ(d.Entry("ORDERS.TXT").m_stSE, 'p');
    // An action the call interface does not know is refused with its reply.
    EXPECT_EQ(d.doc.SetRcvEntry(6000, 1), 0);
    // One text from the refused creation and one from the refused receive entry.
    EXPECT_EQ(d.reports.size(), 2u);
  });
}

TEST_F(DiaDocDb, EndToEndResponses) {
  in_gui([] {
    Doc d;
    // No response owed for the finished file: refused without a message.
    EXPECT_EQ(d.doc.DeleteEerp(5100), 0);
    EXPECT_TRUE(d.reports.empty());
    // Answers 1 for success. Should it fail, the first collected text is printed, since it holds
    // the reason.
    EXPECT_EQ(d.doc.ReleaseEerp(5000), 1) << (d.reports.empty() ? "" : d.reports[0]);
  });
  // Reads the record itself after the release, because the document's answer alone does not prove
  // that the stored state has changed.
  in_db([] {
    KTelem kt{};
    ASSERT_EQ(getKTelemByCn(8000, &kt), 0);
    // Only the held state is excluded, since the released record may already have moved on to
    // another one.
    EXPECT_NE(kt.STATUS[0], 'h');
  });
}

TEST(CDiaDocUnbound, ListFailureIsShownWithItsCode) {
  const std::string adapter = Czyndll::LibraryPath();
  Czyndll::SetLibraryPath("/nonexistent/libzyncal.so");
  Doc d;
  // The binding was made when d was built, so the path can be put back at once. This also keeps
  // the wrong path from reaching later tests if an assertion below ends this one.
  Czyndll::SetLibraryPath(adapter);
  // The result is 1 even though nothing could be read; the failure shows in the empty list and in
  // the report.
  EXPECT_EQ(d.doc.ReadEntries(), 1);
  EXPECT_TRUE(d.doc.Jobs().empty());
  ASSERT_EQ(d.reports.size(), 1u);
  EXPECT_EQ(d.reports[0], "Send entries couldn't be retrieved (error 101).");
  d.doc.SetMode(kModeReceived);
  EXPECT_EQ(d.doc.ReadEntries(), 1);
  ASSERT_EQ(d.reports.size(), 2u);
  // The text follows the mode, while the code is the same 101 for a missing library.
  EXPECT_EQ(d.reports[1], "Receive entries couldn't be retrieved (error 101).");
  EXPECT_EQ(d.doc.ReleaseEerp(5000), 0);
  // The refused release answers 0 but adds no text, so the count stays at two.
  EXPECT_EQ(d.reports.size(), 2u);
}

// Without the adapter every call of the binding gives 101 and one
// error-list entry in its caller's name; the binding is not complete.
TEST(CDiaDllUnbound, EveryCallGives101InItsCallersName) {
  const std::string adapter = Czyndll::LibraryPath();
  Czyndll::SetLibraryPath("/nonexistent/libzyncal.so");
  // Bound while the path points nowhere; the real path is restored right behind it.
  CDiaDll dll;
  Czyndll::SetLibraryPath(adapter);
  EXPECT_FALSE(dll.Complete());
  ZynCalSendEntry record{};
  ZynCalStatisticEntry row{};
  ZynCalQsInfo info{};
  ZynCalSendEntryParms parms{};
  char reply[1024] = "";
  // Taken after dll was built, as the failed load has already made an entry. The history holds at
  // most 20, so no more than 11 may be in it here for nine new ones to be seen.
  const int before = ErrorList().GetCount();
  EXPECT_EQ(dll.GetNextSend("who.send", 0, &record), 101);
  EXPECT_EQ(dll.GetNextRcvEntry("who.rcv", 0, &record), 101);
  EXPECT_EQ(dll.GetNextSS("who.ss", 0, nullptr, &row), 101);
  EXPECT_EQ(dll.GetQsInfo("who.qs", 1, &info), 101);
  EXPECT_EQ(dll.SetSendEntry("who.set", 1, 1, reply), 101);
  EXPECT_EQ(dll.SetRcvEntry("who.setrcv", 1, 1, reply), 101);
  EXPECT_EQ(dll.CreateSendEntryS("who.create", &parms), 101);
  EXPECT_EQ(dll.QsRelease("who.release", 1, reply), 101);
  EXPECT_EQ(dll.QsDelete("who.delete", 1, reply), 101);
  // Nine calls, nine entries: none is skipped or entered twice.
  ASSERT_EQ(ErrorList().GetCount() - before, 9);
  const int last = ErrorList().GetCount() - 1;
  // The newest entry belongs to the last call and carries the name passed to it as first argument.
  EXPECT_EQ(ErrorList().GetFunction(last), "who.delete");
  EXPECT_EQ(ErrorList().GetExplanation(last), "m_hzyncal == 0");
}

}  // namespace
}  // namespace zyn::gui::diant
