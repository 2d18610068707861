// The health service in a process of its own, on a sensor clients manager
// double, for the cross-process tests: one heart-rate nanoapp announces
// itself at start, so the capability builder registers the service 2 s later
// under its instance name. setOemCustomConfiguration with type 0x7E57 and
// one byte n asks the double to play n heart-rate samples back through the
// conversions into the service's data-update batch. The debug-log data file
// parser watches "/data/vendor/log/mcu/" under the root and hands what the
// MCU supervisor stores there to the service. Ends when its standard input
// closes (or after two minutes).

#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "fake_sensor_clients_manager.h"
#include "health_service/debug_log_file_parser.h"
#include "health_service/health_services.h"
#include "health_service/sensor_event.h"
#include "hmo_msg.pb.h"
#include "pathroot/pathroot.h"

namespace impl = ::vendor::norvale_hathwick::healthservices::implementation;

namespace {

constexpr int32_t kPlaybackConfiguration = 0x7E57;
constexpr int32_t kPpgFoundationCanonicalType = 908;

class PlaybackManager : public impl::FakeSensorClientsManager {
 public:
  PlaybackManager(impl::HealthServices& service, std::function<void()> registration)
      : service_(service), builder_(impl::PosixTimers(), impl::CapabilityFlagsForDeviceType(2)) {
    builder_.SetHsvqBindingCallback(std::move(registration));
    builder_.SetBuildClientsCallback([](auto) { return true; });
    hmo::msg::CanonicalTypeCapabilities announcement;
    announcement.set_canonical_type(hmo::msg::CANONICAL_TYPE_HEART_RATE);
    announcement.add_exercise_types(static_cast<hmo::msg::ExerciseType>(1));
    announcement.add_exercise_types(static_cast<hmo::msg::ExerciseType>(2));
    std::string bytes = announcement.SerializeAsString();
    builder_.OnNanoappMessage(0x476f6f676c650001u, 4, {bytes.begin(), bytes.end()});
    // As the manager's start does on a device with PPG-foundation data: the
    // debug-log data file parser, on the MCU log folder under the root.
    if (impl::CapabilityFlagsForDeviceType(2).ppg_foundation_enabled_) {
      impl::DebugLogServiceFileParser::Options options;
      options.directory = vek::pathroot::Resolve(impl::kMcuLogDirectory);
      impl::StartDebugLogServiceFileParser(kPpgFoundationCanonicalType, service, options);
    }
  }

  std::vector<impl::SensorDataType> BuildSupportedDataTypesForDevice() override {
    return {impl::SensorDataType::kHeartRate, impl::SensorDataType::kHeartRateStats};
  }
  std::vector<impl::hs::MetricsMapping> GetMetricsMapping() override {
    return builder_.GetMetricsMapping();
  }
  bool SetOemCustomConfiguration(int32_t type, const std::vector<uint8_t>& bytes) override {
    if (type != kPlaybackConfiguration || bytes.size() != 1) return false;
    std::vector<impl::SensorEvent> events;
    for (uint8_t i = 0; i < bytes[0]; ++i) {
      impl::SensorEvent event;
      event.sensor_data_type = impl::SensorDataType::kHeartRate;
      event.time_stamp_ns = impl::GetElapsedRealtimeNano();
      event.accuracy = 3;
      event.value = 60.0f + i;
      events.push_back(event);
    }
    service_.batch().OnDataUpdate(impl::MapSensorEventsToMetricsAndStatsDataUpdates(events));
    return true;
  }

 private:
  impl::HealthServices& service_;
  impl::CapabilityBuilder builder_;
};

}  // namespace

int main() {
  ::alarm(120);
  ABinderProcess_setThreadPoolMaxThreadCount(1);
  impl::HealthServices::Options options;
  options.atoms = [](const auto&) { return true; };
  options.flags = impl::CapabilityFlagsForDeviceType(2);
  auto service = ndk::SharedRefBase::make<impl::HealthServices>(options);
  bool ok = service->Initialize(impl::MakeRegistrationAction(service),
                                [](impl::HealthServices& s, std::function<void()> registration) {
                                  return std::unique_ptr<impl::SensorClientsManager>(
                                      new PlaybackManager(s, std::move(registration)));
                                });
  if (!ok) return 1;
  std::thread([] {
    char byte;
    while (::read(STDIN_FILENO, &byte, 1) > 0) {
    }
    std::_Exit(0);
  }).detach();
  ABinderProcess_startThreadPool();
  ABinderProcess_joinThreadPool();
}
