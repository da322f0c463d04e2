// The call interface's code map and the layout of its records.
#include <cstddef>

#include "cmd_fixture.h"
#include "core/base/lpdiag.h"
#include "core/cmd/calutil.h"
#include "core/cmd/zyncal.h"
#include "core/db/catalog.h"
#include "core/db/exec.h"
#include "core/db/rpdsql.h"

namespace {

using namespace zyn::cmdtest;

// Pins down two things callers of the interface rely on: the codes that calsnd hands out for
// internal return codes, and the byte layout of the records. The code test needs the fixture,
// since it opens the database in a child and counts trace lines afterwards. The layout tests
// compare sizes and offsets known at compile time and need no installation.
class CalCodes : public CmdTest {};

TEST_F(CalCodes, KnownCodesMapAndOthersBecomeInternalErrorWithOneTraceLine) {
  in_child([] {
    open_db();
    EXPECT_EQ(calsnd(0, "X"), ZYNCAL_OK);
    // 99 also becomes the internal error, but as a known code: it leaves no trace line, as the
    // count of 5 below shows.
    EXPECT_EQ(calsnd(99, "X"), ZYNCAL_INTERNAL_ERROR);
    EXPECT_EQ(calsnd(RPDSQL_NO_ROW, "X"), ZYNCAL_END_FETCH);
    EXPECT_EQ(calsnd(RPDSQL_E_CLOSE, "X"), ZYNCAL_CLOSE_FAILED);
    EXPECT_EQ(calsnd(RPDSQL_E_OPEN, "X"), ZYNCAL_OPEN_FAILED);
    // DBI_W_END_FETCH is not taken for the end of a fetch; only RPDSQL_NO_ROW maps to that.
    for (int code : {DBI_W_END_FETCH, -1, 1, 24200003}) EXPECT_EQ(calsnd(code, "STWORD"), ZYNCAL_INTERNAL_ERROR) << code;
    // The word for the trace line may be null; the line is still written.
    EXPECT_EQ(calsnd(DBI_E_NO_DUP, nullptr), ZYNCAL_INTERNAL_ERROR);
  });
  EXPECT_EQ(trace_count("calsnd: 256180 STWORD"), 1);
  EXPECT_EQ(trace_count("calsnd: -1 STWORD"), 1);
  // Four lines come from the loop and one from the call with the null word. A sixth would mean
  // that a known code had been traced.
  EXPECT_EQ(trace_count("calsnd: "), 5);
}

// The records keep the interface's field order and widths; records without
// pointers keep their byte offsets.
TEST(CalRecords, SendEntryLayout) {
  // The size guards the tail behind the last checked offset, 882. Each offset guards the fields
  // before it: one byte more in s_uid would push s_vdsn from 97 to 98.
  EXPECT_EQ(sizeof(ZynCalSendEntry), 884u);
  EXPECT_EQ(offsetof(ZynCalSendEntry, s_uid), 4u);
  EXPECT_EQ(offsetof(ZynCalSendEntry, s_vdsn), 97u);
  EXPECT_EQ(offsetof(ZynCalSendEntry, dt_done), 224u);
  EXPECT_EQ(offsetof(ZynCalSendEntry, cnt_sendatt), 264u);
  EXPECT_EQ(offsetof(ZynCalSendEntry, cnt_byte), 272u);
  EXPECT_EQ(offsetof(ZynCalSendEntry, maxrecl), 280u);
  EXPECT_EQ(offsetof(ZynCalSendEntry, cnt_size), 284u);
  EXPECT_EQ(offsetof(ZynCalSendEntry, cn_se), 296u);
  EXPECT_EQ(offsetof(ZynCalSendEntry, status_et), 316u);
  EXPECT_EQ(offsetof(ZynCalSendEntry, dsn_local), 331u);
  EXPECT_EQ(offsetof(ZynCalSendEntry, code), 592u);
  EXPECT_EQ(offsetof(ZynCalSendEntry, codetable), 598u);
  EXPECT_EQ(offsetof(ZynCalSendEntry, disp), 853u);
  EXPECT_EQ(offsetof(ZynCalSendEntry, label), 855u);
  EXPECT_EQ(offsetof(ZynCalSendEntry, flg_serial), 876u);
  EXPECT_EQ(offsetof(ZynCalSendEntry, flg_cryp), 882u);
}

TEST(CalRecords, ResidentEntryKeyAndSmallRecords) {
  // 982 is not divisible by 4, so the record cannot hold a member that needs four-byte alignment;
  // adding one would change the size and could shift fields.
  EXPECT_EQ(sizeof(ZynCalResidentEntry), 982u);
  EXPECT_EQ(offsetof(ZynCalResidentEntry, flg_stamp), 346u);
  EXPECT_EQ(offsetof(ZynCalResidentEntry, dsn_batchjob), 350u);
  EXPECT_EQ(offsetof(ZynCalResidentEntry, dt_lastused), 698u);
  EXPECT_EQ(offsetof(ZynCalResidentEntry, codetable), 722u);
  EXPECT_EQ(offsetof(ZynCalResidentEntry, flg_comp), 978u);
  EXPECT_EQ(sizeof(KeyEntry), 328u);
  // 316 is not a multiple of 8: a type with eight-byte alignment would move lDtBegin to 320 and
  // fPublic behind it.
  EXPECT_EQ(offsetof(KeyEntry, lDtBegin), 316u);
  EXPECT_EQ(offsetof(KeyEntry, fPublic), 324u);
  EXPECT_EQ(sizeof(CalErrorInfo), 288u);
  EXPECT_EQ(offsetof(CalErrorInfo, s_error_msg), 32u);
  EXPECT_EQ(sizeof(LastChangeInfo), 100u);
  EXPECT_EQ(offsetof(LastChangeInfo, dt_skLastChange), 80u);
  EXPECT_EQ(sizeof(ZYNCMD), 4u);
  // With 4 bytes in total and errorcode at 2, the code has at most two bytes. ZYNCMD2 leaves it
  // the same room, 22 to 24.
  EXPECT_EQ(offsetof(ZYNCMD, errorcode), 2u);
  EXPECT_EQ(sizeof(ZYNCMD2), 24u);
  EXPECT_EQ(offsetof(ZYNCMD2, errorcode), 22u);
}

TEST(CalRecords, StationRowRecordsKeepTheirFieldOffsets) {
  EXPECT_EQ(offsetof(INFO_ST, sidtyp), 87u);
  EXPECT_EQ(offsetof(INFO_NK, cntpsessions), 12u);
  EXPECT_EQ(offsetof(INFO_RT, pr_rt), 18u);
  EXPECT_EQ(offsetof(INFO_OP, i_sendblocks), 48u);
  EXPECT_EQ(offsetof(INFO_OP, flg_comp), 128u);
  EXPECT_EQ(offsetof(INFO_OP, crypflags), 177u);
  EXPECT_EQ(offsetof(INFO_LU, i_security), 180u);
  EXPECT_EQ(offsetof(INFO_XP, cntn), 164u);
  EXPECT_EQ(offsetof(INFO_XP, flgdbit), 500u);
  EXPECT_EQ(offsetof(INFO_XP, usrdata), 512u);
  EXPECT_EQ(offsetof(INFO_XP, cntsessions), 772u);
  EXPECT_EQ(offsetof(INFO_XP, cntTei), 1264u);
  EXPECT_EQ(offsetof(INFO_TC, i_port), 72u);
  EXPECT_EQ(offsetof(INFO_TC, rcv_n), 88u);
  EXPECT_EQ(offsetof(INFO_LX, lx_val), 16u);
  // Only the alignment is checked, not a fixed number, because the offset may differ with the
  // width of a pointer.
  EXPECT_EQ(offsetof(ZynCalStationEntry, info_st) % alignof(void *), 0u);
  EXPECT_EQ(offsetof(PTelem, VAL), 28u);
}

}  // namespace
