#include <android/log_capture.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "android-base/properties.h"
#include "hostsim/clock.h"
#include "mcu_supervisord/power/power_control.h"
#include "pw_chrono_stl/time_source.h"
#include "pw_protobuf/encoder.h"
#include "pw_protobuf/stream_decoder.h"
#include "supervisor_test_root.h"

namespace mcu_supervisord {
namespace {

using namespace std::chrono_literals;
using ::aidl::android::hardware::health::BatteryStatus;
using ::aidl::android::hardware::health::BnHealth;
using ::aidl::android::hardware::health::HealthInfo;
using ::aidl::android::hardware::health::IHealthInfoCallback;

// A bounded real-time wait for something another thread does.
template <typename Predicate>
bool WaitUntil(Predicate predicate) {
  for (int i = 0; i < 1000; ++i) {
    if (predicate()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return predicate();
}

Json::Value Event(const char* name) {
  Json::Value json(Json::objectValue);
  json["type"] = "event";
  if (name != nullptr) json["name"] = name;
  return json;
}

// The MCU's wake-lock service: records the states asked for.
struct WakeLockMcu {
  std::optional<UnaryAnswer> Answer(pw::ConstByteSpan request) {
    pw::protobuf::StreamDecoder decoder(request);
    uint32_t state = 0;
    while (decoder.Next().ok()) state = decoder.ReadUint32().value_or(99);
    std::lock_guard lock(mutex);
    states.push_back(state);
    if (!up) return std::nullopt;
    std::byte buffer[8];
    pw::protobuf::MemoryEncoder encoder(buffer);
    encoder.WriteUint32(1, result);
    return UnaryAnswer{pw::OkStatus(), {buffer, buffer + encoder.size()}};
  }
  size_t Count() {
    std::lock_guard lock(mutex);
    return states.size();
  }
  std::mutex mutex;
  std::vector<uint32_t> states;
  bool up = true;
  uint32_t result = 0;
};

class DeepSleepTest : public ::testing::Test {
 protected:
  DeepSleepController Make() {
    return DeepSleepController([this](pw::ConstByteSpan r) { return mcu_.Answer(r); },
                               [this](int status) { exit_status_ = status; });
  }
  testing::TestRoot root_;
  vek::android_log::ScopedCapture log_;
  WakeLockMcu mcu_;
  std::atomic<int> exit_status_{1000};
};

TEST_F(DeepSleepTest, UnsetPropertyEnablesDeepSleep) {
  DeepSleepController controller = Make();
  controller.configureDeepSleepInBackground();
  controller.JoinForTest();
  EXPECT_EQ(mcu_.states, (std::vector<uint32_t>{0}));
  EXPECT_TRUE(log_.Contains("Successfully configured deep sleep."));

  // After an MCU restart the property is read again.
  android::base::SetProperty(kDeepSleepProperty, "false");
  controller.handle("", Event("PostSchedulerInit"));
  controller.handle("", Event("Other"));
  controller.handle("", Event(nullptr));
  EXPECT_EQ(mcu_.states, (std::vector<uint32_t>{0, 1}));
  EXPECT_TRUE(log_.Contains("Ignoring MCU event without a 'name' field"));
}

TEST_F(DeepSleepTest, NodeServesWhenTheRpcFails) {
  root_.Write(kPellakWakeLockNode, "");
  mcu_.up = false;
  android::base::SetProperty(kDeepSleepProperty, "false");
  DeepSleepController controller = Make();
  controller.configureDeepSleepInBackground();
  controller.JoinForTest();
  EXPECT_EQ(root_.Read(kPellakWakeLockNode), "1");
  EXPECT_TRUE(log_.Contains("Falling back to pellak Deep Sleep Controller"));
  EXPECT_EQ(exit_status_, 1000);

  // A refusal by the MCU also falls back.
  mcu_.up = true;
  mcu_.result = 1;
  EXPECT_FALSE(controller.setDeepSleepRpc(true));
  EXPECT_TRUE(log_.Contains("Received WakeLockSet RPC FAILURE"));
}

TEST_F(DeepSleepTest, GivesUpAfterTenAttemptsWithGrowingPauses) {
  pw::chrono::stl::ScopedVirtualClock clock;
  mcu_.up = false;  // and no node
  DeepSleepController controller = Make();
  controller.configureDeepSleepInBackground();
  const std::vector<int> pauses = {1, 2, 4, 5, 5, 5, 5, 5, 5, 5};
  for (size_t i = 0; i < pauses.size(); ++i) {
    ASSERT_TRUE(WaitUntil([&] { return mcu_.Count() == i + 1; }));
    ASSERT_TRUE(pw::chrono::stl::WaitForVirtualWaiters(1));
    // Ignored while the start-up configuration runs.
    controller.handle("", Event("PostSchedulerInit"));
    EXPECT_EQ(mcu_.Count(), i + 1);
    hostsim::VirtualClock::Get().AdvanceBy(pauses[i] * hostsim::kTicksPerSecond - 1);
    EXPECT_EQ(exit_status_, 1000);
    hostsim::VirtualClock::Get().AdvanceBy(1);
  }
  controller.JoinForTest();
  EXPECT_EQ(exit_status_, -1);
  EXPECT_TRUE(log_.Contains("Failed to configure deep sleep. Giving up after 10 retries."));
}

class FakeHealth final : public BnHealth {
 public:
  ndk::ScopedAStatus registerCallback(const std::shared_ptr<IHealthInfoCallback>& cb) override {
    callback = cb;
    registered = true;
    HealthInfo info;
    info.batteryStatus = BatteryStatus::DISCHARGING;
    return cb->healthInfoChanged(info);
  }
  std::shared_ptr<IHealthInfoCallback> callback;
  std::atomic<bool> registered{false};
};

class ChargerTest : public ::testing::Test {
 protected:
  ChargerTest() : health_(ndk::SharedRefBase::make<FakeHealth>()) {}
  ChargerMonitor::Hooks Hooks() {
    return {[this] { return health_; },
            [this](const char* path, const char* key, const char* value) {
              std::lock_guard lock(mutex_);
              writes_.push_back(std::string(path) + "/" + key + "=" + value);
              return true;
            },
            [this](int status) { exit_status_ = status; }};
  }
  // The writes once `count` have come (bounded real-time wait).
  std::vector<std::string> Writes(size_t count) {
    for (int i = 0; i < 500; ++i) {
      {
        std::lock_guard lock(mutex_);
        if (writes_.size() >= count) return writes_;
      }
      std::this_thread::sleep_for(10ms);
    }
    std::lock_guard lock(mutex_);
    return writes_;
  }
  static HealthInfo Info(bool ac, bool dock, BatteryStatus status = BatteryStatus::CHARGING) {
    HealthInfo info;
    info.chargerAcOnline = ac;
    info.chargerDockOnline = dock;
    info.batteryStatus = status;
    return info;
  }

  vek::android_log::ScopedCapture log_;
  std::shared_ptr<FakeHealth> health_;
  std::mutex mutex_;
  std::vector<std::string> writes_;
  std::atomic<int> exit_status_{1000};
};

TEST_F(ChargerTest, StateChangesAreWrittenOncePerChange) {
  ChargerMonitor monitor(Hooks());
  monitor.Start();
  ASSERT_TRUE(Writes(0).empty());
  ASSERT_TRUE(WaitUntil([&] { return health_->registered.load(); }));
  // AC online twice: one write.
  health_->callback->healthInfoChanged(Info(true, false));
  health_->callback->healthInfoChanged(Info(true, false));
  EXPECT_EQ(Writes(1), (std::vector<std::string>{"/settings/charger_online=1"}));
  // Nothing online: offline; an unknown status changes nothing; the dock
  // alone is online.
  health_->callback->healthInfoChanged(Info(false, false));
  ASSERT_EQ(Writes(2).size(), 2u);
  health_->callback->healthInfoChanged(Info(true, true, BatteryStatus::UNKNOWN));
  health_->callback->healthInfoChanged(Info(false, true));
  ASSERT_EQ(Writes(3).size(), 3u);
  // The MCU restarted: the state is written again.
  monitor.handle("", Event("PostSchedulerInit"));
  EXPECT_EQ(Writes(4),
            (std::vector<std::string>{"/settings/charger_online=1", "/settings/charger_online=0",
                                      "/settings/charger_online=1", "/settings/charger_online=1"}));
  monitor.serviceDied();
  EXPECT_EQ(exit_status_, 1);
}

TEST_F(ChargerTest, GivesUpWithoutTheHealthService) {
  pw::chrono::stl::ScopedVirtualClock clock;
  auto hooks = Hooks();
  std::atomic<size_t> lookups{0};
  hooks.get_health = [&lookups] {
    ++lookups;
    return nullptr;
  };
  ChargerMonitor monitor(hooks);
  monitor.Start();
  const std::vector<int> pauses = {1,  2,  4,  8,  10, 10, 10, 10, 10, 10,
                                   10, 10, 10, 10, 10, 10, 10, 10, 10, 10};
  for (size_t i = 0; i < pauses.size(); ++i) {
    const int pause = pauses[i];
    ASSERT_TRUE(WaitUntil([&] { return lookups == i + 1; }));
    ASSERT_TRUE(pw::chrono::stl::WaitForVirtualWaiters(1));
    EXPECT_EQ(exit_status_, 1000);
    hostsim::VirtualClock::Get().AdvanceBy(pause * hostsim::kTicksPerSecond);
  }
  EXPECT_TRUE(WaitUntil([&] { return exit_status_ == 0; }));
  EXPECT_EQ(lookups, 20u);
  EXPECT_TRUE(log_.Contains("Failed to setup charger monitor after 20 retries. Giving up."));
}

}  // namespace
}  // namespace mcu_supervisord
