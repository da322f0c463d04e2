// The call interface as a whole: every exported function refuses a null
// pointer argument with the code its declaration names (-5, or the 99 and -4
// some declarations give for a missing output), and then does nothing.
#include "core/cmd/zyncal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "core/cmd/cal_fixture.h"
#include "tests/support/case_name.h"

namespace {

using namespace zyn::caltest;

// Arguments that are given, for the slots that a case does not leave null.
char g_text[] = "OPCMD CMD='listcmd'";
// sizeof counts the closing null character, so g_len is 20 - 1 = 19 for the text above. g_cap and
// the two sizes repeat the lengths of the arrays in the next line and must change together with
// them.
int32_t g_len = static_cast<int32_t>(sizeof g_text - 1), g_cap = 512, g_cn = 0, g_size = 64, g_size2 = 64;
// Real buffers behind the size variables, so that a call which got past its null check would still
// write into valid memory.
char g_cls = 0, g_reply[512], g_buf[64], g_buf2[64];
// Writable arrays and not literals, as the interface takes plain char pointers. g_sid has to name
// the station that the test adds.
char g_dsn[] = "/f", g_sid[] = "PARTNER", g_dt[] = "2024/01/01 00:00:00";
// This record and those below start zeroed. Most cases need no more than a valid address; the test
// body fills in g_re.
PTelem g_parm{};
CalErrorInfo g_err{};
LastChangeInfo g_change{};
ZynCalSendEntry g_send{};
ZynCalResidentEntry g_re{};
ZynCalStationEntry g_station{};
KeyEntry g_key{};

// A complete send request but for what the case leaves out.
ZynCalSendEntryParms request(char *s_msg) {
  // Fields not set here stay null or zero. The data set name and the station are given, so a null
  // s_msg is the one thing the case takes away.
  ZynCalSendEntryParms p{};
  p.dsn = g_dsn;
  p.sid = g_sid;
  p.lMaxRecl = -1;
  p.s_msg = s_msg;
  return p;
}

// One row per pointer under test. A function with several required pointers has several rows, so
// that each check is exercised by itself.
struct NullCase {
  // Reaches the name generator at the end of the table with the rest of the case; gtest requires
  // the generated names to be unique.
  const char *name;
  // Holds the call without making it: the table is built before any test runs, and the call has to
  // wait until the test body has prepared the interface and its data.
  std::function<int()> call;
  int rc;
};

// TEST_P needs the parameter interface, so the cases get a type of their own, while the last test
// uses plain CalTest.
class CalNull : public CalTest, public ::testing::WithParamInterface<NullCase> {};

TEST_P(CalNull, ANullPointerIsRefusedAndNothingIsDone) {
  const NullCase &c = GetParam();
  in_child([&c] {
    // Comes before everything else, so that a refusal cannot stem from an interface that was never
    // initialised.
    ASSERT_EQ(zyncalInit(), 0);
    // With privilege A and an existing station, the null pointer is left as the reason for the
    // refusal, not a missing right or an unknown partner.
    set_user("A");
    add_station("PARTNER");
    // Makes g_re a usable entry, so that "zynCreateRECmd cn" differs from a proper call only in
    // its null first argument.
    std::strcpy(g_re.vdsn, "FILE");
    std::strcpy(g_re.sid_sender, "PARTNER");
    // Counted after the preparation and right before the call, so that rows made by the set-up do
    // not enter the comparison.
    const int kt = count_col("KT", "CMDTYPE"), re = count_col("RE", "VDSN");
    // The exact code matters, not just any failure, because the functions do not all report a null
    // pointer with the same value.
    EXPECT_EQ(c.call(), c.rc);
    EXPECT_EQ(count_col("KT", "CMDTYPE"), kt) << "no command was made";
    // Checked as well as KT, because a call could leave a receive entry behind without making a
    // command.
    EXPECT_EQ(count_col("RE", "VDSN"), re);
  });
}

// The usual code for a null argument. Rows that expect ZYNCAL_INTERNAL_ERROR or
// ZYNCAL_ERROR_CREATESEND name it themselves, as those functions answer differently for that
// pointer.
const int kCheck = ZYNCAL_PARAMETER_CHECK;

INSTANTIATE_TEST_SUITE_P(
    Functions, CalNull,
    ::testing::Values(
        NullCase{"zyncal text", [] { return zyncal(nullptr, &g_len, &g_cls, g_reply, &g_cap, &g_cn); }, kCheck},
        NullCase{"zyncal length", [] { return zyncal(g_text, nullptr, &g_cls, g_reply, &g_cap, &g_cn); }, kCheck},
        NullCase{"zyncal msgclass", [] { return zyncal(g_text, &g_len, nullptr, g_reply, &g_cap, &g_cn); }, kCheck},
        NullCase{"zyncal reply", [] { return zyncal(g_text, &g_len, &g_cls, nullptr, &g_cap, &g_cn); }, kCheck},
        NullCase{"zyncal reply of capacity 0",
                 [] {
                   // A capacity of 0 leaves no room for a reply, but it does not make the reply
                   // pointer optional: null is still refused. The variable is local so that the
                   // shared g_cap keeps its 512.
                   int32_t none = 0;
                   return zyncal(g_text, &g_len, &g_cls, nullptr, &none, &g_cn);
                 },
                 kCheck},
        NullCase{"zyncal capacity", [] { return zyncal(g_text, &g_len, &g_cls, g_reply, nullptr, &g_cn); }, kCheck},
        NullCase{"zyncal cn", [] { return zyncal(g_text, &g_len, &g_cls, g_reply, &g_cap, nullptr); }, kCheck},
        NullCase{"zynlistcmd", [] { return zynlistcmd(1, nullptr); }, kCheck},
        NullCase{"zynlistcmd2", [] { return zynlistcmd2(1, nullptr); }, kCheck},
        NullCase{"zynStoreOK", [] { return zynStoreOK(nullptr); }, kCheck},
        NullCase{"zynGetErrorInfoCn", [] { return zynGetErrorInfoCn(1, nullptr); }, kCheck},
        NullCase{"zynUserInfoSet key", [] { return zynUserInfoSet(nullptr, "t", &g_len); }, kCheck},
        NullCase{"zynUserInfoSet text", [] { return zynUserInfoSet("k", nullptr, &g_len); }, kCheck},
        NullCase{"zynUserInfoGet key", [] { return zynUserInfoGet(nullptr, g_buf, &g_size); }, kCheck},
        NullCase{"zynUserInfoGet text", [] { return zynUserInfoGet("k", nullptr, &g_size); }, kCheck},
        NullCase{"zynUserInfoGet size", [] { return zynUserInfoGet("k", g_buf, nullptr); }, kCheck},
        NullCase{"zynUserInfoGetNext key", [] { return zynUserInfoGetNext(nullptr, &g_size, g_buf2, &g_size2); },
                 kCheck},
        NullCase{"zynUserInfoGetNext key size", [] { return zynUserInfoGetNext(g_buf, nullptr, g_buf2, &g_size2); },
                 kCheck},
        NullCase{"zynUserInfoGetNext text", [] { return zynUserInfoGetNext(g_buf, &g_size, nullptr, &g_size2); },
                 kCheck},
        NullCase{"zynUserInfoGetNext text size", [] { return zynUserInfoGetNext(g_buf, &g_size, g_buf2, nullptr); },
                 kCheck},
        NullCase{"zynUserInfoDelete", [] { return zynUserInfoDelete(nullptr); }, kCheck},
        NullCase{"zynPut2DllEnvironment", [] { return zynPut2DllEnvironment(nullptr); }, kCheck},
        NullCase{"zynGetParm name", [] { return zynGetParm(nullptr, &g_parm); }, kCheck},
        NullCase{"zynGetParm record", [] { return zynGetParm("OKPRIO", nullptr); }, ZYNCAL_INTERNAL_ERROR},
        NullCase{"zynGetNextParm name", [] { return zynGetNextParm(nullptr, &g_parm); }, kCheck},
        NullCase{"zynGetNextParm record", [] { return zynGetNextParm("", nullptr); }, ZYNCAL_INTERNAL_ERROR},
        NullCase{"zynWriteParm name", [] { return zynWriteParm(nullptr, &g_parm); }, kCheck},
        NullCase{"zynWriteParm record", [] { return zynWriteParm("OKPRIO", nullptr); }, ZYNCAL_INTERNAL_ERROR},
        NullCase{"zynGetConf", [] { return zynGetConf(1, nullptr); }, ZYNCAL_INTERNAL_ERROR},
        NullCase{"zynCreateSendEntryS request", [] { return zynCreateSendEntryS(nullptr); }, kCheck},
        NullCase{"zynCreateSendEntryS s_msg",
                 [] {
                   // The request itself is a valid address here, so the refusal has to come from
                   // looking inside it; the row before passes no request at all.
                   ZynCalSendEntryParms p = request(nullptr);
                   return zynCreateSendEntryS(&p);
                 },
                 kCheck},
        NullCase{"zynCreateSendEntryCmdS request", [] { return zynCreateSendEntryCmdS(nullptr); },
                 ZYNCAL_ERROR_CREATESEND},
        NullCase{"zynCreateSendEntry s_msg",
                 [] {
                   // As in request(), the data set name and the station are given and the other
                   // pointers are null. The row is named after s_msg, the pointer whose absence is
                   // refused.
                   return zynCreateSendEntry(g_dsn, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                             g_sid, nullptr, nullptr, nullptr);
                 },
                 kCheck},
        NullCase{"zynCreateSendEntry2 s_msg",
                 [] {
                   // This form takes two arguments more than the one before, the -1 and the
                   // pointer behind it. The position of g_sid moves with them, so the list cannot
                   // simply be copied from the other row.
                   return zynCreateSendEntry2(g_dsn, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                              -1, nullptr, g_sid, nullptr, nullptr, nullptr);
                 },
                 kCheck},
        NullCase{"zynCreateSendEntryWithOrig s_msg",
                 [] {
                   // The same list as for zynCreateSendEntry2 with one more pointer at the end,
                   // which is null here as well.
                   return zynCreateSendEntryWithOrig(g_dsn, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                     nullptr, -1, nullptr, g_sid, nullptr, nullptr, nullptr, nullptr);
                 },
                 kCheck},
        NullCase{"zynCreateSendEntryCmd2 s_msg",
                 [] {
                   // The arguments equal those of zynCreateSendEntry2, but the expected code is
                   // ZYNCAL_ERROR_CREATESEND, as for zynCreateSendEntryCmdS. Callers of the two
                   // forms therefore have to test for different values.
                   return zynCreateSendEntryCmd2(g_dsn, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                 nullptr, -1, nullptr, g_sid, nullptr, nullptr, nullptr);
                 },
                 ZYNCAL_ERROR_CREATESEND},
        NullCase{"zynSetSendEntry reply", [] { return zynSetSendEntry(5, 3, 0, nullptr); }, ZYNCAL_INTERNAL_ERROR},
        NullCase{"zynGetNextSend", [] { return zynGetNextSend(0, nullptr); }, kCheck},
        NullCase{"zynGetNextSendCmd", [] { return zynGetNextSendCmd(0, nullptr); }, kCheck},
        NullCase{"zynGetSendEntry", [] { return zynGetSendEntry(1, nullptr); }, kCheck},
        NullCase{"zynGetNextSendErrCh entry", [] { return zynGetNextSendErrCh(0, nullptr, &g_err, &g_change); },
                 kCheck},
        NullCase{"zynGetNextSendErrCh error", [] { return zynGetNextSendErrCh(0, &g_send, nullptr, &g_change); },
                 kCheck},
        NullCase{"zynGetNextSendErrCh change", [] { return zynGetNextSendErrCh(0, &g_send, &g_err, nullptr); },
                 kCheck},
        NullCase{"zynGetNextRE", [] { return zynGetNextRE(0, nullptr); }, kCheck},
        NullCase{"zynGetRE", [] { return zynGetRE(1, nullptr); }, kCheck},
        NullCase{"zynResidentReceiveEntry", [] { return zynResidentReceiveEntry(3, nullptr); }, kCheck},
        NullCase{"zynCreateRECmd cn", [] { return zynCreateRECmd(nullptr, &g_re); }, kCheck},
        NullCase{"zynCreateRECmd entry", [] { return zynCreateRECmd(&g_cn, nullptr); }, kCheck},
        NullCase{"zynGetStationListHead", [] { return zynGetStationListHead(nullptr); }, kCheck},
        NullCase{"zynGetStation sid", [] { return zynGetStation(nullptr, &g_station); }, kCheck},
        NullCase{"zynGetStation entry", [] { return zynGetStation(g_sid, nullptr); }, kCheck},
        NullCase{"zynGetNextStation sid", [] { return zynGetNextStation(nullptr, g_buf); }, kCheck},
        NullCase{"zynGetNextStation next", [] { return zynGetNextStation("", nullptr); }, kCheck},
        NullCase{"zynUpdateStation", [] { return zynUpdateStation(nullptr); }, kCheck},
        NullCase{"zynDeleteStation", [] { return zynDeleteStation(nullptr); }, kCheck},
        NullCase{"zynGetKeyListHead", [] { return zynGetKeyListHead(nullptr); }, kCheck},
        NullCase{"GetKeyEntryBySid sid", [] { return GetKeyEntryBySid(nullptr, g_dt, 1, &g_key); }, kCheck},
        NullCase{"GetKeyEntryBySid dt", [] { return GetKeyEntryBySid(g_sid, nullptr, 1, &g_key); }, kCheck},
        NullCase{"GetKeyEntryBySid key", [] { return GetKeyEntryBySid(g_sid, g_dt, 1, nullptr); }, kCheck},
        NullCase{"GetKeyEntryByKeyId", [] { return GetKeyEntryByKeyId(1, 1, nullptr); }, kCheck},
        NullCase{"AddKeyEntry", [] { return AddKeyEntry(nullptr); }, kCheck},
        NullCase{"IsKeyImportable", [] { return IsKeyImportable(nullptr); }, kCheck},
        NullCase{"DeleteKeyEntryBySid sid", [] { return DeleteKeyEntryBySid(nullptr, g_dt, 1); }, kCheck},
        NullCase{"DeleteKeyEntryBySid dt", [] { return DeleteKeyEntryBySid(g_sid, nullptr, 1); }, kCheck}),
    zyn::test::NamedCase());

// The pointers a declaration lets be null.
TEST_F(CalTest, ThePointersThatMayBeNullAreAccepted) {
  in_child([] {
    // These calls have to succeed, so the interface must be ready first, just as in the tests of
    // the refusals.
    ASSERT_EQ(zyncalInit(), 0);
    // Only the third argument may be null; the table above has a null key and a null text refused
    // by the same function.
    EXPECT_EQ(zynUserInfoSet("k", "t", nullptr), 0) << "the length is an optional output";
    // The expected value is 1 and not 0, even with all four pointers null, so this call cannot be
    // checked like its neighbours.
    EXPECT_EQ(zynGetVersion(nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(SetUIDSEList(nullptr), 0) << "null clears the sender filter";
    // This function and the next return a pointer, so a null argument is answered with null and
    // not with an error code.
    EXPECT_EQ(zyngetodid(nullptr), nullptr);
    EXPECT_EQ(zyngetsid(nullptr), nullptr);
    // There is no result to compare: the line passes by returning, which shows that an empty list
    // can be freed like any other.
    zynFreeStationEntries(nullptr);
  });
}

}  // namespace
