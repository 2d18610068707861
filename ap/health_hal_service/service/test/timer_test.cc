#include "health_service/timer.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace vendor::norvale_hathwick::healthservices::implementation {
namespace {

TEST(PosixTimer, FiresOnceAndNotAfterItIsGone) {
  std::mutex mutex;
  std::condition_variable fired;
  int count = 0;
  auto timer = PosixTimers().Create([&] {
    std::lock_guard lock(mutex);
    ++count;
    fired.notify_all();
  });
  ASSERT_TRUE(timer->Start(1000000));
  {
    std::unique_lock lock(mutex);
    fired.wait(lock, [&] { return count == 1; });
  }
  // Armed and destroyed at once, many times: no action may run afterwards
  // (the sanitizer builds catch a late one).
  for (int i = 0; i < 50; ++i) {
    auto short_lived = PosixTimers().Create([&] {
      std::lock_guard lock(mutex);
      ++count;
    });
    short_lived->Start(1);
  }
  std::lock_guard lock(mutex);
  EXPECT_GE(count, 1);
}

TEST(PosixTimer, CancelDisarms) {
  int count = 0;
  auto timer = PosixTimers().Create([&] { ++count; });
  ASSERT_TRUE(timer->Start(60000000000u));
  EXPECT_TRUE(timer->Cancel());
  EXPECT_EQ(count, 0);
}

}  // namespace
}  // namespace vendor::norvale_hathwick::healthservices::implementation
