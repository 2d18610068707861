/*
 * Tests the clock against a fake source whose time is set by hand. The tests cover reads without a
 * source, before and after synchronisation, and the path of callbacks registered before and after
 * SetSource.
 */
#include "vek/chrono/android_elapsed_realtime.h"

#include <vector>

#include "gtest/gtest.h"

namespace vek::chrono {
namespace {

// Runs a callback at once if ns is set, otherwise just records it; setting ns later does not run
// the recorded ones.
class FakeSource final : public AndroidTimeSource {
 public:
  uint64_t AndroidTimeNs() override { return ns; }
  void RegisterClockSyncedCallback(ClockSyncedCallback& callback) override {
    if (ns != 0) {
      callback();
    } else {
      registered.push_back(&callback);
    }
  }

  uint64_t ns = 0;
  std::vector<ClockSyncedCallback*> registered;
};

class AndroidElapsedRealtimeTest : public ::testing::Test {
 protected:
  // The installed source is global state while each FakeSource is local to its test, so the
  // pointer must not carry over to the next one.
  void TearDown() override { AndroidElapsedRealtime::SetSource(nullptr); }
};

TEST_F(AndroidElapsedRealtimeTest, EmptyUntilSynchronised) {
  EXPECT_FALSE(AndroidElapsedRealtime::now().has_value());  // no source
  FakeSource source;
  AndroidElapsedRealtime::SetSource(&source);
  EXPECT_FALSE(AndroidElapsedRealtime::now().has_value());  // time still 0
  source.ns = 123456789;
  ASSERT_TRUE(AndroidElapsedRealtime::now().has_value());
  EXPECT_EQ(AndroidElapsedRealtime::now()->time_since_epoch().count(), 123456789);
}

TEST_F(AndroidElapsedRealtimeTest, CallbacksReachTheSourceInOrder) {
  std::vector<int> calls;
  ClockSyncedCallback first([&] { calls.push_back(1); });
  ClockSyncedCallback second([&] { calls.push_back(2); });
  ClockSyncedCallback third([&] { calls.push_back(3); });
  AndroidElapsedRealtime::RegisterClockSyncedCallback(first);
  AndroidElapsedRealtime::RegisterClockSyncedCallback(second);

  FakeSource source;
  AndroidElapsedRealtime::SetSource(&source);
  AndroidElapsedRealtime::RegisterClockSyncedCallback(third);
  // The first two waited in the pending list; the third went directly to the source.
  EXPECT_EQ(source.registered, (std::vector<ClockSyncedCallback*>{&first, &second, &third}));
  EXPECT_TRUE(calls.empty());

  // Once synchronised, a new registration is called at once.
  source.ns = 1;
  ClockSyncedCallback late([&] { calls.push_back(4); });
  AndroidElapsedRealtime::RegisterClockSyncedCallback(late);
  EXPECT_EQ(calls, std::vector<int>{4});
}

}  // namespace
}  // namespace vek::chrono
