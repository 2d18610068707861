// The gestures interface, every method, from this process on the echo
// service of round_trip_server (gestures_echo.h) in another. The callback
// is called within setCallback, so its events are in by the time it returns.

#include <aidl/vendor/norvale_hathwick/gestures/BnGestureCallback.h>
#include <aidl/vendor/norvale_hathwick/gestures/IGestures.h>
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "gestures_echo.h"
#include "round_trip_fixture.h"

namespace {

namespace gs = ::aidl::vendor::norvale_hathwick::gestures;

class GestureRecorder : public gs::BnGestureCallback {
 public:
  ndk::ScopedAStatus onGestureDetected(const gs::GestureEvent& event) override {
    std::lock_guard lock(mutex_);
    events_.push_back(event);
    return ndk::ScopedAStatus::ok();
  }
  std::vector<gs::GestureEvent> Events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  std::mutex mutex_;
  std::vector<gs::GestureEvent> events_;
};

TEST_F(RoundTripTest, GesturesEveryMethod) {
  std::shared_ptr<gs::IGestures> gestures =
      gs::IGestures::fromBinder(Service(gs::IGestures::descriptor));
  ASSERT_NE(gestures, nullptr);
  int32_t version = 0;
  ASSERT_TRUE(gestures->getInterfaceVersion(&version).isOk());
  EXPECT_EQ(version, 1);
  std::string hash;
  ASSERT_TRUE(gestures->getInterfaceHash(&hash).isOk());
  EXPECT_EQ(hash, gs::IGestures::hash);

  std::vector<gs::GestureSubscription> subscriptions(3);
  subscriptions[0].gesture = gs::GestureType::DOUBLE_PINCH;
  subscriptions[0].mode = 1;
  subscriptions[1].gesture = gs::GestureType::DOUBLE_PINCH_PALM_UP;
  subscriptions[1].mode = 0;
  subscriptions[2].gesture = gs::GestureType::WRIST_TURN;
  subscriptions[2].mode = -7;
  ASSERT_TRUE(gestures->setEnabledGestures(subscriptions).isOk());

  std::vector<gs::GestureType> supported;
  ASSERT_TRUE(gestures->getSupportedGestures(&supported).isOk());
  EXPECT_EQ(supported, (std::vector<gs::GestureType>{gs::GestureType::DOUBLE_PINCH,
                                                     gs::GestureType::DOUBLE_PINCH_PALM_UP,
                                                     gs::GestureType::WRIST_TURN}));

  auto recorder = ndk::SharedRefBase::make<GestureRecorder>();
  ASSERT_TRUE(gestures->setCallback(recorder).isOk());
  std::vector<gs::GestureEvent> events = recorder->Events();
  ASSERT_EQ(events.size(), 3u);
  const bool screen_on[] = {true, false, false};
  for (size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i].timestampMs, round_trip::kGestureTimestampBase + static_cast<int64_t>(i));
    EXPECT_EQ(events[i].gesture, supported[i]);
    EXPECT_EQ(events[i].screenOn, screen_on[i]);
  }

  ASSERT_TRUE(gestures->setCallback(nullptr).isOk());
  EXPECT_EQ(recorder->Events().size(), 3u);
  ASSERT_TRUE(gestures->setEnabledGestures({}).isOk());
  ASSERT_TRUE(gestures->getSupportedGestures(&supported).isOk());
  EXPECT_TRUE(supported.empty());
}

TEST(GesturesTransactionCodesTest, MethodsKeepTheirFrozenCodes) {
  EXPECT_EQ(gs::IGestures::TRANSACTION_getSupportedGestures, 1u);
  EXPECT_EQ(gs::IGestures::TRANSACTION_setEnabledGestures, 2u);
  EXPECT_EQ(gs::IGestures::TRANSACTION_setCallback, 3u);
  EXPECT_EQ(gs::IGestureCallback::TRANSACTION_onGestureDetected, 1u);
  EXPECT_EQ(std::string(gs::IGestures::descriptor), "vendor.norvale_hathwick.gestures.IGestures");
}

}  // namespace
