// health_hmo_firmware_client: the health service's nanoapp side against the
// firmware's test nanoapp, through the context-hub daemon stand-in
// (vek_chre_daemon, relaying to "ChreMsg"). It connects the connections
// manager to "chre", keeps a heart-rate HmoClient for the test nanoapp,
// waits for the nanoapp's capability announcement, starts always-on and
// workout tracking of the heart rate (streaming) and prints every event it
// decodes until workout statistics whose maximum is the program's argument
// arrive (the statistics grow with each heart rate). Exit status 0 then.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <variant>
#include <vector>

#include "health_service/hmo_client.h"
#include "hmo_test_nanoapp.h"

namespace impl = ::vendor::norvale_hathwick::healthservices::implementation;
using namespace std::chrono_literals;

namespace {

// The callback writes stats_ and main reads it in WaitForStats, both under mutex_, so events may
// arrive on another thread. The three empty overrides ignore what this program does not wait for.
class Listener : public impl::SensorClientCallback {
 public:
  void OnSensorEvent(impl::SensorEventType type,
                     const std::vector<impl::SensorEvent>& events) override {
    std::lock_guard lock(mutex_);
    for (const impl::SensorEvent& e : events) {
      // A value that holds neither a float nor float statistics is skipped without a line.
      if (const auto* f = std::get_if<float>(&e.value)) {
        std::printf("event %s value %g\n", impl::SensorDataTypeName(e.sensor_data_type).c_str(),
                    *f);
      } else if (const auto* s = std::get_if<impl::Stats<float>>(&e.value)) {
        std::printf("event %s min %g max %g average %g\n",
                    impl::SensorDataTypeName(e.sensor_data_type).c_str(), s->minimum, s->maximum,
                    s->average);
        // The comparison is exact and the flag is never cleared. With the argument 80, statistics
        // whose maximum is 60 are printed but leave it false; the first with maximum 80 sets it,
        // and later ones cannot undo it.
        if (s->maximum == wanted_max_) stats_ = true;
      }
    }
    std::fflush(stdout);
    cv_.notify_all();
  }
  void OnFlushCompleted(const std::vector<impl::SensorDataType>&) override {}
  void OnAvailabilityUpdate(const std::vector<impl::Availability>&) override {}
  void OnLargeDataUpdate(
      std::vector<::aidl::vendor::norvale_hathwick::healthservices::LargeDataUpdate>&&) override {}
  explicit Listener(float wanted_max) : wanted_max_(wanted_max) {}
  // Returns at once if the match came before the call, since the predicate is checked before
  // sleeping. After 20 seconds it returns the flag as it then stands, so false means no match.
  bool WaitForStats() {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, 20s, [&] { return stats_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  const float wanted_max_;
  bool stats_ = false;
};

// Polls up to 2000 times with 10 ms sleeps, about 20 seconds plus the time spent in done. The
// closing call checks once more after the last sleep, so done runs again even after a success and
// must be repeatable.
template <typename F>
bool Eventually(F done) {
  for (int i = 0; i < 2000 && !done(); ++i) std::this_thread::sleep_for(10ms);
  return done();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::printf("usage: %s <maximum heart rate of the statistics to wait for>\n", argv[0]);
    return 2;
  }
  impl::CapabilityBuilder builder(impl::PosixTimers(), impl::CapabilityFlagsForDeviceType(2));
  auto manager = impl::NanoappConnectionsManager::MakeInstance(builder);
  impl::GlobalLock lock;
  // Declared before heart_rate, which is given its address, so it is destroyed after the client.
  // An argument that is not a number becomes 0.
  Listener listener(std::strtof(argv[1], nullptr));
  impl::HmoClient heart_rate(
      "HEART_RATE", hmo::msg::CANONICAL_TYPE_HEART_RATE,
      {hmo::msg::DATA_TYPE_DERIVATION_INSTANTANEOUS, hmo::msg::DATA_TYPE_DERIVATION_WORKOUT_AVERAGE,
       hmo::msg::DATA_TYPE_DERIVATION_SEGMENT_AVERAGE},
      &listener, hmo_e2e::kTestNanoappAppId, lock);
  manager->Register(&heart_rate);
  // Stays 1 through each failing branch below; they all fall through to the clean-up instead of
  // returning early.
  int status = 1;
  if (!impl::NanoappConnectionsManager::ConnectToChre()) {
    std::printf("cannot connect\n");
  } else if (!Eventually([&] { return heart_rate.connected(); })) {
    std::printf("the nanoapp was not listed\n");
  } else if (!Eventually([&] { return !builder.nanoapps().empty(); })) {
    std::printf("no capabilities\n");
  } else {
    for (const auto& n : builder.nanoapps()) {
      std::printf("capabilities: canonical type %d from 0x%llx\n", n.canonical_type,
                  static_cast<unsigned long long>(n.nanoapp_id));
    }
    impl::SensorTrackingConfig running{1, false, 0, hmo::msg::EXERCISE_TYPE_RUNNING, 0, false};
    const bool always_on =
        heart_rate.StartAlwaysOnTracking(running, {impl::SensorDataType::kHeartRate});
    const bool workout =
        heart_rate.StartWorkoutTracking(running, {impl::SensorDataType::kHeartRateStats},
                                        impl::GetElapsedRealtimeMilli(), 0, false);
    std::printf("tracking started: always-on %d workout %d\n", always_on, workout);
    std::fflush(stdout);
    // A refused start short-circuits the wait, so the program then ends without spending the 20
    // seconds.
    status = always_on && workout && listener.WaitForStats() ? 0 : 1;
    if (status != 0) std::printf("no workout statistics\n");
  }
  // The client lives on main's stack, so it is taken out of the manager before main returns, and
  // before the instance is destroyed.
  manager->Unregister(&heart_rate);
  impl::NanoappConnectionsManager::DestroyInstance();
  return status;
}
