// The live heart rate and step count for the JVM face host, from the
// watch's health service (IHealthServices over the simulated watch's
// binder), as a watch face reads them on the application processor:
// natives of `ApHealth`.
//
//   static native void start()
//       on a thread of its own: waits for the service and until it offers
//       the heart rate and the all-day step count (the health nanoapps have
//       announced them), becomes its data listener and tracks both all day
//       (no exercise, reported at most 1 s late); prints "health: tracking"
//       once it does, or what the service refused
//   static native int heartRate()
//       the latest heart rate in beats a minute (rounded), -1 before the
//       first reading
//   static native long steps()
//       the latest all-day step count, -1 before the first reading
#include <jni.h>

#include <android/binder_manager.h>
#include <android/binder_process.h>

#include <aidl/vendor/norvale_hathwick/healthservices/BnHealthServicesCallback.h>
#include <aidl/vendor/norvale_hathwick/healthservices/IHealthServices.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace hs = ::aidl::vendor::norvale_hathwick::healthservices;
using Tag = hs::DataUpdate::Tag;

std::atomic<int> g_heart_rate{-1};
std::atomic<long long> g_steps{-1};
std::atomic<bool> g_started{false};

double Number(const hs::MetricValue& value) {
  switch (value.getTag()) {
    case hs::MetricValue::Tag::intValue:
      return static_cast<double>(value.get<hs::MetricValue::Tag::intValue>());
    case hs::MetricValue::Tag::floatValue:
      return value.get<hs::MetricValue::Tag::floatValue>();
    case hs::MetricValue::Tag::byteValue:
      break;
  }
  return NAN;
}

class Listener : public hs::BnHealthServicesCallback {
 public:
  ndk::ScopedAStatus onAvailabilityUpdates(const std::vector<hs::AvailabilityUpdate>&) override {
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus onDataUpdates(const std::vector<hs::DataUpdate>& updates) override {
    for (const hs::DataUpdate& update : updates) {
      if (update.getTag() != Tag::metricData) continue;
      const hs::MetricData& metric = update.get<Tag::metricData>();
      const double value = Number(metric.value);
      if (std::isnan(value) || value < 0) continue;
      if (metric.dataType == hs::DataType::HEART_RATE_BPM && value < 1000) {
        g_heart_rate.store(static_cast<int>(std::lround(value)));
      } else if (metric.dataType == hs::DataType::PASSIVE_STEP_COUNT && value < 1e12) {
        g_steps.store(static_cast<long long>(value));
      }
    }
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus onFlushCompleted(int32_t) override { return ndk::ScopedAStatus::ok(); }
  ndk::ScopedAStatus onGoalsAchieved(const std::vector<hs::AchievedGoal>&) override {
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus onAggregationsStarted(
      const std::vector<hs::AggregationConfigWithStartInfo>&) override {
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus onLargeDataUpdates(const std::vector<hs::LargeDataUpdate>&) override {
    return ndk::ScopedAStatus::ok();
  }
};

const std::vector<hs::DataType> kTracked = {hs::DataType::HEART_RATE_BPM,
                                            hs::DataType::PASSIVE_STEP_COUNT};

bool Offered(const std::shared_ptr<hs::IHealthServices>& service) {
  std::vector<hs::DataType> supported;
  if (!service->getSupportedMetrics(&supported).isOk()) return false;
  return std::all_of(kTracked.begin(), kTracked.end(), [&](hs::DataType type) {
    return std::find(supported.begin(), supported.end(), type) != supported.end();
  });
}

void Track() {
  ABinderProcess_startThreadPool();  // the listener's calls arrive here
  const std::string name = std::string(hs::IHealthServices::descriptor) + "/default";
  std::shared_ptr<hs::IHealthServices> service;
  // The service registers once the health nanoapps have announced
  // themselves; they offer the metrics once they run.
  for (;;) {
    if (service == nullptr) {
      service = hs::IHealthServices::fromBinder(
          ndk::SpAIBinder(AServiceManager_checkService(name.c_str())));
    }
    if (service != nullptr && Offered(service)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  static std::shared_ptr<Listener> listener = ndk::SharedRefBase::make<Listener>();
  if (!service->setDataListener(listener).isOk()) {
    std::printf("health: the service refused the listener\n");
    std::fflush(stdout);
    return;
  }
  hs::TrackingConfig config;
  config.exerciseType = hs::ExerciseType::NONE;
  config.maxReportLatencyMs = 1000;
  const ndk::ScopedAStatus started = service->startTracking(config, kTracked, {}, false);
  std::printf(started.isOk() ? "health: tracking\n" : "health: tracking refused\n");
  std::fflush(stdout);
}

}  // namespace

extern "C" {

JNIEXPORT void JNICALL Java_ApHealth_start(JNIEnv*, jclass) {
  if (g_started.exchange(true)) return;
  std::thread(Track).detach();
}

JNIEXPORT jint JNICALL Java_ApHealth_heartRate(JNIEnv*, jclass) { return g_heart_rate.load(); }

JNIEXPORT jlong JNICALL Java_ApHealth_steps(JNIEnv*, jclass) {
  return static_cast<jlong>(g_steps.load());
}

}  // extern "C"
