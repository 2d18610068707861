// heart_rate_watch_client: a client of health_hal_service in the simulated
// watch, as an application on the watch would be. It waits for the service's
// Binder interface and until the service offers the heart rate for a run
// (its metrics mapping names it once the health nanoapps have announced
// themselves), sets itself as the data listener, starts tracking the heart
// rate (a running workout, streamed: each reading as it comes) and then only
// listens: every heart-rate data update it receives is printed as
//   heart rate MetricData{...} at <milliseconds since the client started>
// until it is killed. It never asks anything again, whatever happens to the
// MCU: what reaches it after an MCU restart is the service's doing.
//
//   heart_rate_watch_client          (listens until killed)
//   heart_rate_watch_client --dump   (prints the service's dump and ends)

#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <unistd.h>

#include <aidl/vendor/norvale_hathwick/healthservices/BnHealthServicesCallback.h>
#include <aidl/vendor/norvale_hathwick/healthservices/IHealthServices.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace hs = ::aidl::vendor::norvale_hathwick::healthservices;
using Tag = hs::DataUpdate::Tag;

namespace {

constexpr char kInstance[] = "vendor.norvale_hathwick.healthservices.IHealthServices/default";
const auto g_start = std::chrono::steady_clock::now();

long long SinceStartMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               g_start)
      .count();
}

class Listener : public hs::BnHealthServicesCallback {
 public:
  ndk::ScopedAStatus onAvailabilityUpdates(const std::vector<hs::AvailabilityUpdate>&) override {
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus onDataUpdates(const std::vector<hs::DataUpdate>& updates) override {
    for (const hs::DataUpdate& u : updates) {
      if (u.getTag() != Tag::metricData) continue;
      const auto& metric = u.get<Tag::metricData>();
      if (metric.dataType != hs::DataType::HEART_RATE_BPM) continue;
      std::printf("heart rate %s at %lld\n", metric.toString().c_str(), SinceStartMs());
    }
    std::fflush(stdout);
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

}  // namespace

int main(int argc, char** argv) {
  ABinderProcess_startThreadPool();  // the listener's calls arrive here
  auto service =
      hs::IHealthServices::fromBinder(ndk::SpAIBinder(AServiceManager_waitForService(kInstance)));
  if (service == nullptr) {
    std::printf("no health service\n");
    return 1;
  }
  if (argc > 1 && std::string(argv[1]) == "--dump") {
    std::fflush(stdout);
    return AIBinder_dump(service->asBinder().get(), STDOUT_FILENO, nullptr, 0) == STATUS_OK ? 0 : 1;
  }
  // The service maps the metrics to exercises once the health nanoapps
  // have announced what they measure.
  for (;;) {
    std::vector<hs::MetricsMapping> mapping;
    bool offered = false;
    if (service->getSupportedMetricsMapping(&mapping).isOk()) {
      for (const hs::MetricsMapping& entry : mapping) {
        offered = offered || (std::find(entry.exerciseTypes.begin(), entry.exerciseTypes.end(),
                                        hs::ExerciseType::RUNNING) != entry.exerciseTypes.end() &&
                              std::find(entry.dataTypes.begin(), entry.dataTypes.end(),
                                        hs::DataType::HEART_RATE_BPM) != entry.dataTypes.end());
      }
    }
    if (offered) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  std::printf("heart rate offered at %lld\n", SinceStartMs());
  auto listener = ndk::SharedRefBase::make<Listener>();
  if (!service->setDataListener(listener).isOk()) {
    std::printf("listener refused\n");
    return 1;
  }
  hs::TrackingConfig config;
  config.exerciseType = hs::ExerciseType::RUNNING;
  config.maxReportLatencyMs = 0;  // streaming: each reading as it comes
  const ndk::ScopedAStatus started =
      service->startTracking(config, {hs::DataType::HEART_RATE_BPM}, {}, false);
  std::printf("tracking %s at %lld\n", started.isOk() ? "started" : "refused", SinceStartMs());
  std::fflush(stdout);
  if (!started.isOk()) return 1;
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}
