// Posting from threads: every message arrives on the loop's thread, in the
// order posted.
#include "gui/common/post.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "tests/gui/support/gui_driver.h"

namespace zyn::gui {
namespace {

// Checks that a post queue carries work from a worker thread to the thread that runs the loop. The
// receiver records each value with the thread that handled it and raises a flag once the expected
// number is in; the test runs the loop until then and compares order and thread ids.
class Receiver : public FXObject {
  FXDECLARE(Receiver)
 public:
  enum { ID_VALUE = 1524 };
  long onValue(FXObject*, FXSelector, void* ptr) {
    values.push_back(reinterpret_cast<intptr_t>(ptr));
    threads.push_back(std::this_thread::get_id());
    // The push comes first, so the size is at least 1 here and an expected count of 0 never sets
    // the flag.
    if (values.size() == expected) done = 1;
    return 1;
  }
  std::vector<intptr_t> values;
  std::vector<std::thread::id> threads;
  size_t expected = 0;
  FXuint done = 0;
};

FXDEFMAP(Receiver) kReceiverMap[] = {FXMAPFUNC(SEL_COMMAND, Receiver::ID_VALUE, Receiver::onValue)};
FXIMPLEMENT(Receiver, FXObject, kReceiverMap, ARRAYNUMBER(kReceiverMap))

class PostQueue : public zyn::test::gui::GuiTest {};

TEST_F(PostQueue, ThreadsPostAndTheLoopDeliversInOrder) {
  CPostQueue queue(app());
  Receiver receiver;
  receiver.expected = 500;  // more than one pipe read's worth
  std::thread worker([&] {
    for (intptr_t i = 0; i < 500; ++i) EXPECT_TRUE(queue.Post(&receiver, Receiver::ID_VALUE, i));
  });
  EXPECT_TRUE(RunUntil([&] { return receiver.done != 0; }));
  worker.join();
  ASSERT_EQ(receiver.values.size(), 500u);
  for (intptr_t i = 0; i < 500; ++i) EXPECT_EQ(receiver.values[static_cast<size_t>(i)], i);
  for (const auto& id : receiver.threads) EXPECT_EQ(id, std::this_thread::get_id());
}

TEST_F(PostQueue, CallsRunOnTheLoopAndMayPostAgain) {
  CPostQueue queue(app());
  FXuint done = 0;
  std::vector<int> order;
  std::thread worker([&] {
    queue.PostCall([&] {
      order.push_back(1);
      queue.PostCall([&] {
        order.push_back(2);
        done = 1;
      });
    });
  });
  // Joined before the loop is run, so the first call waits in the queue; it then posts the second
  // from inside its own run.
  worker.join();
  EXPECT_TRUE(RunUntil([&] { return done != 0; }));
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

}  // namespace
}  // namespace zyn::gui
