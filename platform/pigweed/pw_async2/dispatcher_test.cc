// Tasks run when posted and again when their waker is woken.

#include "pw_async2/dispatcher.h"

#include "gtest/gtest.h"

namespace pw::async2 {
namespace {

class CountingTask : public Task {
 public:
  int runs = 0;
  int finish_after = 1000;
  Waker waker;

 private:
  Poll<> DoPend(Context& cx) override {
    ++runs;
    if (runs >= finish_after) return Ready();
    PW_ASYNC_STORE_WAKER(cx, waker, "counting");
    return Pending();
  }
};

TEST(DispatcherTest, WakersRunTasksAgainOnce) {
  Dispatcher dispatcher;
  CountingTask a;
  CountingTask b;
  dispatcher.Post(a);
  dispatcher.Post(b);
  EXPECT_TRUE(dispatcher.RunUntilStalled().IsPending());
  EXPECT_EQ(a.runs, 1);
  EXPECT_EQ(b.runs, 1);
  EXPECT_TRUE(dispatcher.RunUntilStalled().IsPending());
  EXPECT_EQ(a.runs, 1);  // nothing woke it

  std::move(a.waker).Wake();
  EXPECT_TRUE(a.waker.IsEmpty());
  std::move(a.waker).Wake();  // an empty waker does nothing
  dispatcher.RunUntilStalled();
  EXPECT_EQ(a.runs, 2);
  EXPECT_EQ(b.runs, 1);

  a.finish_after = 3;
  b.finish_after = 2;
  std::move(a.waker).Wake();
  std::move(b.waker).Wake();
  EXPECT_TRUE(dispatcher.RunUntilStalled().IsReady());
  EXPECT_FALSE(a.IsRegistered());
}

}  // namespace
}  // namespace pw::async2
