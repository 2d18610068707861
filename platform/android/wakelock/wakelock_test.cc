// The wake-lock and property stand-ins under a test root.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <thread>

#include "android-base/properties.h"
#include "hardware_legacy/power.h"
#include "hardware_legacy/power_testing.h"
#include "pathroot/pathroot.h"

namespace {

class StandInTest : public ::testing::Test {
 protected:
  StandInTest()
      : dir_(std::filesystem::temp_directory_path() /
             ("wakelock_test_" + std::to_string(::getpid()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name())),
        root_((std::filesystem::remove_all(dir_), std::filesystem::create_directories(dir_),
               dir_.string())) {}
  ~StandInTest() override { std::filesystem::remove_all(dir_); }

  std::string Contents(const std::string& system_path) {
    std::ifstream in(vek::pathroot::Resolve(system_path));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Must stay declared before root_, whose initializer uses it; members are initialized in
  // declaration order.
  std::filesystem::path dir_;
  vek::pathroot::ScopedRoot root_;
};

TEST_F(StandInTest, WakeLockListsTheHeldNames) {
  // The result is the length of the name: "mcu_supervisord" has 15 characters.
  EXPECT_EQ(acquire_wake_lock(PARTIAL_WAKE_LOCK, "mcu_supervisord"), 15);
  EXPECT_EQ(acquire_wake_lock(PARTIAL_WAKE_LOCK, "other"), 5);
  // Taking a name again succeeds but must not add a second line.
  EXPECT_EQ(acquire_wake_lock(PARTIAL_WAKE_LOCK, "other"), 5);
  EXPECT_EQ(Contents("/sys/power/wake_lock"), "mcu_supervisord\nother\n");
  EXPECT_EQ(release_wake_lock("mcu_supervisord"), 15);
  EXPECT_EQ(Contents("/sys/power/wake_lock"), "other\n");
  EXPECT_EQ(Contents("/sys/power/wake_unlock"), "mcu_supervisord\n");
  // Both refusals come before any file is touched: a full lock by its kind, the next call by its
  // empty name.
  EXPECT_EQ(acquire_wake_lock(FULL_WAKE_LOCK, "full"), -1);
  EXPECT_EQ(acquire_wake_lock(PARTIAL_WAKE_LOCK, ""), -1);
}

TEST_F(StandInTest, PropertiesAreFilesUnderTheRoot) {
  EXPECT_EQ(android::base::GetProperty("vendor.vek.state", "none"), "none");
  EXPECT_TRUE(android::base::SetProperty("vendor.vek.state", "booting"));
  EXPECT_EQ(Contents("/dev/__properties__/vendor.vek.state"), "booting");
  EXPECT_EQ(android::base::GetProperty("vendor.vek.state", ""), "booting");
  // A property set to the empty string reads as unset, so the next line gets the default.
  EXPECT_TRUE(android::base::SetProperty("vendor.vek.state", ""));
  EXPECT_EQ(android::base::GetProperty("vendor.vek.state", "x"), "x");
  // The longest value accepted here is 91 characters.
  EXPECT_FALSE(android::base::SetProperty("vendor.long", std::string(92, 'a')));
  EXPECT_TRUE(android::base::SetProperty("vendor.long", std::string(91, 'a')));
  // A "ro." property can be set once; the second attempt fails and the first value stays.
  EXPECT_TRUE(android::base::SetProperty("ro.debuggable", "1"));
  EXPECT_FALSE(android::base::SetProperty("ro.debuggable", "0"));
  EXPECT_TRUE(android::base::GetBoolProperty("ro.debuggable", false));
  EXPECT_FALSE(android::base::SetProperty("../escape", "1"));
}

TEST_F(StandInTest, TestHookCountsCallsAndCanHoldOneBack) {
  std::atomic<int> acquires{0};
  std::atomic<int> releases{0};
  std::promise<void> entered;
  std::promise<void> let_go;
  std::shared_future<void> gate = let_go.get_future().share();
  // The hook refers to locals of this test, so it has to be removed before they go out of scope.
  vek::wakelock::SetCallHookForTesting([&](const char* call, const char* id) {
    if (std::string(call) == "release_wake_lock") {
      ++releases;
      return;
    }
    // The first acquire passes straight through; the second reports that it has arrived and then
    // waits at the gate.
    if (++acquires == 2) {
      entered.set_value();
      gate.wait();
    }
    EXPECT_STREQ(id, "held");
  });
  EXPECT_EQ(acquire_wake_lock(PARTIAL_WAKE_LOCK, "held"), 4);
  std::thread hung([] { EXPECT_EQ(acquire_wake_lock(PARTIAL_WAKE_LOCK, "held"), 4); });
  // Without this wait the release could run before the second acquire has reached the hook.
  entered.get_future().wait();
  // Another caller is not held back by the hung one.
  EXPECT_EQ(release_wake_lock("held"), 4);
  // The blocked acquire hasn't touched the files yet, so the release leaves no name held.
  EXPECT_EQ(Contents("/sys/power/wake_lock"), "");
  let_go.set_value();
  hung.join();
  // Once let go, the acquire carries on and lists the name again.
  EXPECT_EQ(Contents("/sys/power/wake_lock"), "held\n");
  EXPECT_EQ(acquires.load(), 2);
  EXPECT_EQ(releases.load(), 1);
  // Without a hook the calls are plain again.
  vek::wakelock::SetCallHookForTesting(nullptr);
  EXPECT_EQ(release_wake_lock("held"), 4);
  // Still 1 after a second release, which shows that the hook no longer runs.
  EXPECT_EQ(releases.load(), 1);
}

}  // namespace
