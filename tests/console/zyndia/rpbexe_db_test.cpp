// The command builder against a database: the lines it builds run through
// the command language in the dialog's process.  A user created from the
// mask's values leaves its row; a refused command sets the error flag with
// the reply in the message buffer; a receive entry whose DSN changes is
// created anew and the old one deleted, and the list line below gets the
// new entry's number.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "console/lpbmsg.h"
#include "console/zyndia/libaut.h"
#include "console/zyndia/lpbsfl.h"
#include "console/zyndia/rpbexe.h"
#include "core/cmd/zyncmd.h"
#include "core/tables/re.h"
#include "tests/console/zyndia/stream.h"
#include "tests/core/cmd/cmd_fixture.h"

namespace {

using namespace zyn::cmdtest;
using zyn::test::Stream;

class BuilderDb : public CmdTest {};

TEST_F(BuilderDb, UserCreateLeavesTheUserRow) {
  as_user("A", [] {
    aut_error = 0;
    Stream cur(4, {{1, "carl"}, {2, "Carl Cole"}, {3, "O"}, {4, "E"}});
    ASSERT_EQ(rpbexe("USER/C", cur.vs, nullptr), 0) << lpbmsg_buffer()->text;
    EXPECT_EQ(aut_error, 0) << lpbmsg_buffer()->text;
    BTelem bt{};
    ASSERT_EQ(getBTelemByUid("carl", &bt), 0);
    EXPECT_STREQ(bt.PRIVUSR, "O");
    EXPECT_STREQ(bt.NAMEUSR, "Carl Cole");
  });
}

TEST_F(BuilderDb, AUserWithoutPrivilegeIsRefusedWithTheReply) {
  as_user("U", [] {
    aut_error = 0;
    Stream cur(4, {{1, "dave"}, {3, "A"}});
    ASSERT_EQ(rpbexe("USER/C", cur.vs, nullptr), 0);
    EXPECT_EQ(aut_error, 1);
    EXPECT_NE(std::string(lpbmsg_buffer()->text).find("USER"), std::string::npos) << lpbmsg_buffer()->text;
    BTelem bt{};
    EXPECT_NE(getBTelemByUid("dave", &bt), 0);
    aut_error = 0;
  });
}

TEST_F(BuilderDb, ResentrUpdateOfTheDsnCreatesAnewAndDeletesTheOld) {
  as_user("A", [] {
    ASSERT_EQ(createREtable() | createSTtable(), 0);
    STelem st{};
    std::strcpy(st.SID, "P1");
    std::strcpy(st.NETID, "net");
    std::strcpy(st.STATNAME, "partner");
    ASSERT_EQ(insSTelem(&st), 0);
    aut_error = 0;
    Stream re(12, {{1, "P1"}, {2, "bob"}, {4, "old.data"}, {12, "first"}});
    ASSERT_EQ(rpbexe("RESENTR/C", re.vs, nullptr), 0);
    ASSERT_EQ(aut_error, 0) << lpbmsg_buffer()->text;
    const int32_t old_cn = zyncmd_last_cn;

    // The REL page below with the entry on line 1.
    Stream rel(60, {{4, "OLD.DATA"}, {5, "P1"}});
    int16_t s = 0;
    ASSERT_EQ(lpbevs(&s, rel.vs, 12), 0);
    ASSERT_EQ(lpbpvs(&s, std::to_string(old_cn).c_str(), -1, rel.vs), 0);
    dia_selected_row = 1;
    Stream changed(12, {{1, "P1"}, {2, "bob"}, {4, "new.data"}, {12, "first"}});
    ASSERT_EQ(rpbexe("RESENTR/U", changed.vs, rel.vs), 0);
    // The old entry had no LUID: its deletion names the empty LUID.
    ASSERT_EQ(aut_error, 0) << lpbmsg_buffer()->text << " | " << rpbexe_line();
    EXPECT_EQ(std::string(rpbexe_line()), "RESENTR/D DSN=\"OLD.DATA\" SID=P1 UID=\"bob\" LUID=\"\"");
    const int32_t new_cn = static_cast<int32_t>(std::stol(rel.get(-1)));
    EXPECT_NE(new_cn, old_cn);
    REelem now{};
    ASSERT_EQ(getREelemByCn(new_cn, &now), 0);
    EXPECT_STREQ(now.VDSN, "NEW.DATA");
    KTelem kt{};
    ASSERT_EQ(getKTStatusByCn(old_cn, &kt), 0);
    EXPECT_STREQ(kt.STATUS, "dn");
    EXPECT_EQ(rel.get(4), "new.data");
    EXPECT_EQ(rel.get(6), "changed (0)");
  });
}

// The entry of the line was deleted meanwhile, its row is still there: the
// creation of the new entry runs, the deletion of the old one is refused,
// and the bracket takes the creation back.
TEST_F(BuilderDb, AFailedDeletionLeavesNoNewEntry) {
  as_user("A", [] {
    ASSERT_EQ(createREtable() | createSTtable(), 0);
    STelem st{};
    std::strcpy(st.SID, "P1");
    std::strcpy(st.NETID, "net");
    std::strcpy(st.STATNAME, "partner");
    ASSERT_EQ(insSTelem(&st), 0);
    aut_error = 0;
    Stream re(12, {{1, "P1"}, {2, "bob"}, {4, "old.data"}});
    ASSERT_EQ(rpbexe("RESENTR/C", re.vs, nullptr), 0);
    ASSERT_EQ(aut_error, 0) << lpbmsg_buffer()->text;
    const int32_t old_cn = zyncmd_last_cn;
    Stream del(8, {{3, "P1"}, {5, "bob"}, {7, "old.data"}});
    ASSERT_EQ(rpbexe("RESENTR/D", del.vs, nullptr), 0);
    ASSERT_EQ(aut_error, 0) << lpbmsg_buffer()->text;
    REelem gone{};
    if (getREelemByCn(old_cn, &gone) != 0) GTEST_SKIP() << "a deleted entry's row is not kept";

    Stream rel(60, {{4, "OLD.DATA"}, {5, "P1"}});
    int16_t s = 0;
    ASSERT_EQ(lpbevs(&s, rel.vs, 12), 0);
    ASSERT_EQ(lpbpvs(&s, std::to_string(old_cn).c_str(), -1, rel.vs), 0);
    dia_selected_row = 1;
    Stream changed(12, {{1, "P1"}, {2, "bob"}, {4, "new.data"}});
    ASSERT_EQ(rpbexe("RESENTR/U", changed.vs, rel.vs), 0);
    EXPECT_EQ(aut_error, 1);
    EXPECT_NE(std::string(lpbmsg_buffer()->text).find("in force"), std::string::npos) << lpbmsg_buffer()->text;
    EXPECT_EQ(rel.get(-1), std::to_string(old_cn));
    EXPECT_EQ(rel.get(4), "OLD.DATA");
    // Nothing of the new entry is left in force.
    Stream again(8, {{3, "P1"}, {5, "bob"}, {7, "new.data"}});
    aut_error = 0;
    ASSERT_EQ(rpbexe("RESENTR/D", again.vs, nullptr), 0);
    EXPECT_EQ(aut_error, 1) << lpbmsg_buffer()->text;
    aut_error = 0;
  });
}

}  // namespace
