// Protocol trace: the ring of items, when and how it reaches the trace file.
#include "core/base/prottrace.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/base/prmget.h"
#include "tests/support/child.h"
#include "tests/support/files.h"
#include "tests/support/installation.h"
#include "tests/support/params.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace zyn::test;

// The item number of a trace line "I'         n' ...".
int item_of(const std::string& line) { return std::stoi(line.substr(2, 12)); }

// The trace calls take no handle: the ring and its settings belong to the process. Each test
// therefore works in a child, which starts with a trace not yet initialised, and the environment
// file sends the output to the test's own directory.
class ProtTrace : public zyn::test::EnvTest {
 protected:
  void SetUp() override {
    EnvTest::SetUp();
    write_env("TRACEDIR = '" + tmp_.path() + "'\n");
  }

  // Works out the expected name apart from the code under test. It uses the calling process's id,
  // so it must be called in the child that traces.
  std::string trace_file() const {
    char name[32];
    std::snprintf(name, sizeof name, "trace%06lu.log", static_cast<unsigned long>(::getpid()) % 1000000UL);
    return tmp_.file(name);
  }
  bool trace_exists() const { return ::access(trace_file().c_str(), F_OK) == 0; }
};

TEST_F(ProtTrace, RingOfThreeIsWrittenInSlotOrderOnError) {
  in_child([&] {
    // Parameters are set before rptraceinit, which sizes the ring by them.
    zyn::test::set_params({{"TRACEMAXITEM", 3}});
    ASSERT_EQ(rptraceinit(), 0);
    rptraceSetConnInfo(TRACE_DRIVER_TCPIP, TRACE_DIR_SEND, "10.1.2.3:3305", nullptr);
    // Item n lands in slot (n - 1) % 3: items 4 and 5 overwrite 1 and 2, and item 3 stays in the
    // last slot. The file follows the slots, not the age of the items, hence 4, 5, 3.
    for (int i = 1; i <= 5; ++i) rptraceFlow(TRACE_KEY_FLOW, "step", i * 10, 0);
    // Ending without an error writes nothing but keeps the items, for the second rptracefinit
    // still finds them once the error is marked.
    EXPECT_EQ(rptracefinit(), 0);
    EXPECT_FALSE(trace_exists()) << "no error, not always: nothing written";
    EXPECT_EQ(rptraceseterr(), 0);
    EXPECT_EQ(rptracefinit(), 0);
    const auto lines = lines_of(read_file(trace_file()));
    // One header line and the three items left in the ring.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0],
              "Trace for driver 'TCPIP' direction = 'send' remote Adress = '10.1.2.3:3305' local adress = 'unknown'");
    EXPECT_EQ(item_of(lines[1]), 4);  // slot 0
    EXPECT_EQ(item_of(lines[2]), 5);  // slot 1
    EXPECT_EQ(item_of(lines[3]), 3);  // slot 2
    EXPECT_NE(lines[1].find("K' 24' W'step                          ' T'40'"), std::string::npos) << lines[1];
  });
}

TEST_F(ProtTrace, TraceOffWritesNothing) {
  in_child([&] {
    // TRACEOFF wins over TRACEALWAYSTOFILE: the ring gets no slots, and even a marked error and an
    // explicit dump produce no file.
    zyn::test::set_params({{"TRACEOFF", 1}, {"TRACEALWAYSTOFILE", 1}, {"TRACEMAXITEM", 2}});
    ASSERT_EQ(rptraceinit(), 0);
    EXPECT_EQ(zyn::prottrace::ring_state().slots, 0);
    for (int i = 0; i < 10; ++i) rptraceFlow(TRACE_KEY_FLOW, "x", i, 0);
    const int v = 7;
    rptraceData(TRACE_KEY_DATA, "d", TRACE_DATA_NUMBER, 4, &v);
    rptraceseterr();
    rptraceDump();
    rptracefinit();
    EXPECT_FALSE(trace_exists());
  });
}

TEST_F(ProtTrace, AlwaysToFileWritesEachItemOnceInOrder) {
  in_child([&] {
    zyn::test::set_params({{"TRACEALWAYSTOFILE", 1}, {"TRACEMAXITEM", 3}});
    ASSERT_EQ(rptraceinit(), 0);
    // The full ring goes to the file before its slots are used again, so items 1 to 3 are not
    // lost; rptracefinit adds the rest.
    for (int i = 1; i <= 5; ++i) rptraceFlow(TRACE_KEY_FLOW2, "f", i, 0);
    EXPECT_TRUE(trace_exists()) << "the full ring was written";
    rptracefinit();
    const auto lines = lines_of(read_file(trace_file()));
    ASSERT_EQ(lines.size(), 6u);
    // No connection info was set, so the header shows its placeholders. Only the start of the line
    // is compared.
    EXPECT_EQ(lines[0].rfind("Trace for driver 'unknown' direction = 'unknown'", 0), 0u) << lines[0];
    for (int i = 1; i <= 5; ++i) EXPECT_EQ(item_of(lines[static_cast<size_t>(i)]), i);
    // A second session of the process: no second header line.
    rptracereinit();
    rptraceFlow(TRACE_KEY_FLOW, "again", 1, 0);
    rptraceDump();
    const auto more = lines_of(read_file(trace_file()));
    // The six lines from before and one new item, whose number starts again at 1.
    ASSERT_EQ(more.size(), 7u);
    EXPECT_EQ(item_of(more[6]), 1);
  });
}

TEST_F(ProtTrace, LineFormatsOfEveryKey) {
  in_child([&] {
    zyn::test::set_params({});
    ASSERT_EQ(rptraceinit(), 0);
    EXPECT_EQ(zyn::prottrace::ring_state().slots, TRACE_DEFAULT_ITEMS);
    const int32_t seventeen = 17, hex = 255;
    const char bytes[] = "abcdef";
    rptraceFlow(TRACE_KEY_FLOW, "flow", 5, 0);
    rptraceFlow(TRACE_KEY_RESULT, "tcp_send", -1, 104);
    rptraceData(TRACE_KEY_DATA, "len", TRACE_DATA_NUMBER, 4, &seventeen);
    rptraceData(TRACE_KEY_DATA, "flags", TRACE_DATA_HEX, 4, &hex);
    // A data type other than number or hex yields the length and a fixed text; the bytes
    // themselves are not printed.
    rptraceData(TRACE_KEY_DATA, "buffer", 1, 6, bytes);
    rptraceFlow(99, "odd", 0, 0);
    rptraceDump();
    const auto lines = lines_of(read_file(trace_file()));
    ASSERT_EQ(lines.size(), 7u);
    // Cuts off what stands ahead of the key, the item number among it, and leaves the part that
    // can be compared literally.
    auto tail = [](const std::string& l) { return l.substr(l.find(" K'")); };
    EXPECT_EQ(lines[1].substr(0, 16), "I'           1' ");
    EXPECT_EQ(tail(lines[1]), " K' 24' W'flow                          ' T'5'");
    // A result line shows both numbers, as R and E, where a flow line shows only the first, as T.
    EXPECT_EQ(tail(lines[2]), " K' 36' W'tcp_send                      ' R'-1' E'104'");
    EXPECT_EQ(tail(lines[3]), " K' 40' W'len                           ' Di'17'");
    EXPECT_EQ(tail(lines[4]), " K' 40' W'flags                         ' Dix'ff'");
    EXPECT_EQ(tail(lines[5]), " K' 40' W'buffer                        ' L'6' B'To Be Done : trace DATA'");
    // An unknown key still takes up an item, but its line has no item number.
    EXPECT_EQ(lines[6], "unknown key 99");
  });
}

TEST_F(ProtTrace, SizeLimitMakesASmallerRingThatKeepsCycling) {
  in_child([&] {
    zyn::test::set_params({{"TRACEMAXITEM", 10}, {"TRACEMAXSIZE", 1}});  // 1 kilobyte
    ASSERT_EQ(rptraceinit(), 0);
    std::vector<char> data(400, 'd');
    // Two items make 992 bytes, still below 1024; the third brings 1488 and closes the ring at
    // three slots despite TRACEMAXITEM 10. Items 4 to 7 then go round these slots, which leaves 7,
    // 5, 6.
    for (int i = 1; i <= 7; ++i) rptraceData(TRACE_KEY_DATA, "blk", 1, 400, data.data());
    const auto st = zyn::prottrace::ring_state();
    EXPECT_EQ(st.used, 3);  // three items of 496 bytes reach 1024
    // The size of an overwritten item is taken off the total, so it stays at three items after
    // seven calls.
    EXPECT_EQ(st.total, 3 * (TRACE_ITEM_SIZE + 400));
    rptraceseterr();
    rptracefinit();
    const auto lines = lines_of(read_file(trace_file()));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(item_of(lines[1]), 7);
    EXPECT_EQ(item_of(lines[2]), 5);
    EXPECT_EQ(item_of(lines[3]), 6);
    EXPECT_EQ(zyn::prottrace::ring_state().total, 0);  // written items leave the ring
  });
}

TEST_F(ProtTrace, SsidPasswordNeverReachesTheTrace) {
  in_child([&] {
    zyn::test::set_params({});
    ASSERT_EQ(rptraceinit(), 0);
    // SSID: command, level, 25 bytes of ODETTE id, 8 bytes of password ...
    std::string odette = "O0013000000";
    odette.resize(25, ' ');
    std::string ssid = "X5" + odette + "SECRET99";
    ssid += std::string(61 - ssid.size(), ' ');
    // Checks the sample itself: 2 bytes and the 25 of the id put the password at offset 27. A
    // shifted sample would prove nothing.
    ASSERT_EQ(ssid.substr(27, 8), "SECRET99");
    rptraceData(TRACE_KEY_DATA, "SSID", 1, static_cast<int32_t>(ssid.size()), ssid.data());
    rptraceseterr();
    rptracefinit();
    // Looks for the first six letters only, so a password cut short would be found too.
    EXPECT_EQ(read_file(trace_file()).find("SECRET"), std::string::npos);
  });
}

TEST_F(ProtTrace, TraceFileNameTakesSixDigitsOfTheProcessId) {
  in_child([&] {
    // 1234567 % 1000000 is 234567; a shorter id is filled up with zeros.
    EXPECT_EQ(zyn::prottrace::trace_file_name(1234567), tmp_.file("trace234567.log"));
    EXPECT_EQ(zyn::prottrace::trace_file_name(42), tmp_.file("trace000042.log"));
  });
  // A percent sign in the directory must come through as it is and not be taken for a format
  // directive when the name is built.
  const std::string odd = tmp_.file("100%d");
  write_file(env_, "TRACEDIR = '" + odd + "'\n");
  in_child([&] { EXPECT_EQ(zyn::prottrace::trace_file_name(7), odd + "/trace000007.log"); });
}

TEST_F(ProtTrace, NothingHappensBeforeInit) {
  in_child([&] {
    // Without rptraceinit each of these calls reports success and leaves no file, so callers need
    // not know whether tracing was started.
    EXPECT_EQ(rptraceFlow(TRACE_KEY_FLOW, "early", 1, 0), 0);
    EXPECT_EQ(rptraceseterr(), 0);
    EXPECT_EQ(rptracefinit(), 0);
    EXPECT_EQ(rptraceDump(), 0);
    EXPECT_FALSE(trace_exists());
  });
}

}  // namespace
