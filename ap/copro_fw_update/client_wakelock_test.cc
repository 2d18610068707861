// The counted wake lock over the platform's wake-lock files under a test
// root: nested holders take and let go of the kernel lock once, and other
// programs' names in the files are kept.
#include <android/log_capture.h>
#include <gtest/gtest.h>
#include <hardware_legacy/power.h>

#include <fstream>
#include <sstream>
#include <string>

#include "copro_fw_update/client_wakelock.h"
#include "pathroot/pathroot.h"

namespace {

std::string Names(const char* path) {
  std::ifstream in(vek::pathroot::Resolve(path));
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(ClientWakelockTest, NestedHoldersTakeAndReleaseTheKernelLockOnce) {
  vek::pathroot::TempRoot root("copro_wakelock_");
  ASSERT_GT(acquire_wake_lock(PARTIAL_WAKE_LOCK, "other_program"), 0);
  client_wakelock& lock = client_wakelock::get_instance();

  lock.get_n_locks(1);
  EXPECT_EQ(Names("/sys/power/wake_lock"), "other_program\nTOLVEKDAEMON_WAKEUP\n");
  // The second holder leaves the files alone: a release of another program's
  // name in between shows that no write happened.
  ASSERT_GT(release_wake_lock("other_program"), 0);
  lock.get_n_locks(1);
  EXPECT_EQ(Names("/sys/power/wake_lock"), "TOLVEKDAEMON_WAKEUP\n");
  ASSERT_GT(acquire_wake_lock(PARTIAL_WAKE_LOCK, "other_program"), 0);

  lock.put_n_locks(1);
  EXPECT_TRUE(lock.held());
  EXPECT_EQ(Names("/sys/power/wake_unlock"), "");
  lock.put_n_locks(1);
  EXPECT_FALSE(lock.held());
  EXPECT_EQ(lock.count(), 0u);
  EXPECT_EQ(Names("/sys/power/wake_lock"), "other_program\n");
  EXPECT_EQ(Names("/sys/power/wake_unlock"), "TOLVEKDAEMON_WAKEUP\n");
}

TEST(ClientWakelockTest, ReleasingMoreThanHeldLogsAndKeepsTheCount) {
  vek::pathroot::TempRoot root("copro_wakelock_");
  vek::android_log::ScopedCapture log;
  client_wakelock& lock = client_wakelock::get_instance();
  lock.get_n_locks(2);
  lock.put_n_locks(3);
  EXPECT_TRUE(log.Contains("_in_count 3 is larger than _accu_count 2"));
  EXPECT_EQ(lock.count(), 2u);
  EXPECT_TRUE(lock.held());
  // An overflowing take changes nothing either.
  lock.get_n_locks(0xFFFFFFFFu);
  EXPECT_TRUE(log.Contains("will overflow max of _accu_count 2"));
  EXPECT_EQ(lock.count(), 2u);
  lock.put_n_locks(2);
  EXPECT_FALSE(lock.held());
  EXPECT_EQ(Names("/sys/power/wake_lock"), "");
}

}  // namespace
