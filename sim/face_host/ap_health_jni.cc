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
//       once it does, or what the service refused. The service has one
//       listener and stops all tracking when a listener dies: another
//       client (health_tool) takes the listener, stops a metric or ends,
//       and the face hears nothing more. As an application does then, the
//       host registers again: once kSilence has passed without a call from
//       the service it sets its listener and starts tracking again
//       ("health: registered again ..."), waiting twice as long after each
//       try that brings nothing (at most kLongestSilence), and a service
//       that ended and came back is registered with as at the start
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

using Clock = std::chrono::steady_clock;

// Silence from the service after which the host registers again.
constexpr std::chrono::seconds kSilence{10};
constexpr std::chrono::seconds kLongestSilence{60};

std::atomic<int> g_heart_rate{-1};
std::atomic<long long> g_steps{-1};
std::atomic<bool> g_started{false};
// When the service last called the listener.
std::atomic<Clock::rep> g_heard{0};

void Heard() { g_heard.store(Clock::now().time_since_epoch().count()); }

Clock::time_point LastHeard() { return Clock::time_point(Clock::duration(g_heard.load())); }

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
    Heard();
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus onDataUpdates(const std::vector<hs::DataUpdate>& updates) override {
    Heard();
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

// The service once it offers both metrics (the health nanoapps have
// announced them).
std::shared_ptr<hs::IHealthServices> WaitForOffer() {
  const std::string name = std::string(hs::IHealthServices::descriptor) + "/default";
  std::shared_ptr<hs::IHealthServices> service;
  for (;;) {
    if (service == nullptr || !AIBinder_isAlive(service->asBinder().get())) {
      service = hs::IHealthServices::fromBinder(
          ndk::SpAIBinder(AServiceManager_checkService(name.c_str())));
    }
    if (service != nullptr && Offered(service)) return service;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
}

// Sets the listener and starts tracking both metrics; prints the outcome,
// the first time as "health: tracking", later with `why`.
void Register(hs::IHealthServices& service, const std::string& why) {
  static std::shared_ptr<Listener> listener = ndk::SharedRefBase::make<Listener>();
  const char* again = why.empty() ? "" : "registered again (";
  const std::string end = why.empty() ? "" : why + "): ";
  if (!service.setDataListener(listener).isOk()) {
    std::printf("health: %s%sthe service refused the listener\n", again, end.c_str());
    std::fflush(stdout);
    return;
  }
  hs::TrackingConfig config;
  config.exerciseType = hs::ExerciseType::NONE;
  config.maxReportLatencyMs = 1000;
  const ndk::ScopedAStatus started = service.startTracking(config, kTracked, {}, false);
  if (why.empty()) {
    std::printf(started.isOk() ? "health: tracking\n" : "health: tracking refused\n");
  } else {
    // A refused start while the tracking goes on still has the data come.
    std::printf("health: %s%s%s\n", again, end.c_str(),
                started.isOk() ? "tracking" : "listening, the start refused");
  }
  std::fflush(stdout);
}

void Track() {
  ABinderProcess_startThreadPool();  // the listener's calls arrive here
  std::string why;
  for (;;) {
    std::shared_ptr<hs::IHealthServices> service = WaitForOffer();
    Register(*service, why);
    Clock::time_point registered = Clock::now();
    std::chrono::seconds silence = kSilence;
    while (AIBinder_isAlive(service->asBinder().get())) {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      const Clock::time_point heard = LastHeard();
      if (heard > registered) silence = kSilence;  // the data came after the last try
      if (Clock::now() - std::max(heard, registered) < silence) continue;
      Register(*service, "nothing from the service for " + std::to_string(silence.count()) + " s");
      registered = Clock::now();
      silence = std::min(silence * 2, kLongestSilence);
    }
    why = "the service came back";
  }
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
