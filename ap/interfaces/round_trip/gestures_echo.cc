#include "gestures_echo.h"

#include <aidl/vendor/norvale_hathwick/gestures/BnGestures.h>

#include <mutex>
#include <vector>

namespace round_trip {
namespace {

namespace gs = ::aidl::vendor::norvale_hathwick::gestures;

class EchoGestures : public gs::BnGestures {
 public:
  ndk::ScopedAStatus getSupportedGestures(std::vector<gs::GestureType>* result) override {
    std::lock_guard lock(mutex_);
    result->clear();
    for (const gs::GestureSubscription& subscription : subscriptions_) {
      result->push_back(subscription.gesture);
    }
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus setEnabledGestures(
      const std::vector<gs::GestureSubscription>& subscriptions) override {
    std::lock_guard lock(mutex_);
    subscriptions_ = subscriptions;
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus setCallback(const std::shared_ptr<gs::IGestureCallback>& callback) override {
    if (callback == nullptr) return ndk::ScopedAStatus::ok();
    std::vector<gs::GestureSubscription> subscriptions;
    {
      std::lock_guard lock(mutex_);
      subscriptions = subscriptions_;
    }
    for (size_t i = 0; i < subscriptions.size(); ++i) {
      gs::GestureEvent event;
      event.timestampMs = kGestureTimestampBase + static_cast<int64_t>(i);
      event.gesture = subscriptions[i].gesture;
      event.screenOn = subscriptions[i].mode == 1;
      ndk::ScopedAStatus status = callback->onGestureDetected(event);
      if (!status.isOk()) return status;
    }
    return ndk::ScopedAStatus::ok();
  }

 private:
  std::mutex mutex_;
  std::vector<gs::GestureSubscription> subscriptions_;
};

}  // namespace

std::shared_ptr<gs::IGestures> MakeGesturesEcho() {
  return ndk::SharedRefBase::make<EchoGestures>();
}

}  // namespace round_trip
