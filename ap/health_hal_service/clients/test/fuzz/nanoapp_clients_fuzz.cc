// Nanoapp responses into every per-nanoapp client (see
// nanoapp_clients_fuzz_target.h for the input). The workouts and always-on
// tracking are started first, so that the data handlers are live; nothing is
// connected, so every request the clients try to send is refused.

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "chre_host/host_protocol_host.h"
#include "nanoapp_clients_fuzz_target.h"
#include "pathroot/pathroot.h"
#include "virtual_timers.h"

namespace {

using namespace vek::health_fuzz;
using impl::SensorDataType;

// Gives the clients a valid callback to report to and discards whatever they deliver.
class NullCallback : public impl::SensorClientCallback {
 public:
  void OnSensorEvent(impl::SensorEventType, const std::vector<impl::SensorEvent>&) override {}
  void OnFlushCompleted(const std::vector<SensorDataType>&) override {}
  void OnAvailabilityUpdate(const std::vector<impl::Availability>&) override {}
  void OnLargeDataUpdate(
      std::vector<::aidl::vendor::norvale_hathwick::healthservices::LargeDataUpdate>&&) override {}
};

// Owns one client of each kind and what they depend on. Members are built in declaration order, so
// the lock exists before the calibration manager receives it, and the timers, lock and callback
// before any client does.
struct Clients {
  Clients() : calibrations(lock, "/nonexistent/calibration.data") {
    impl::TrajectoryClient::Options trajectory;
    trajectory.timers = &timers;
    trajectory.log_fixes = false;
    // Conversions are answered from the test's table, near the origin.
    trajectory.altitude.provider = [](std::chrono::milliseconds) {
      return std::make_shared<impl::TableAltitudeService>(
          std::vector<impl::TableAltitudeService::Entry>{{0.0, 0.0, 30.0}});
    };
    // Order matters in this list: an input byte selects a client by position, and Reset casts the
    // first entry to ActivityRecognitionClient. Moving an entry also changes which client an
    // existing input reaches.
    all.push_back(std::make_unique<impl::ActivityRecognitionClient>(&callback, lock, calibrations));
    all.push_back(std::make_unique<impl::AutoPauseClient>(&callback, lock));
    all.push_back(std::make_unique<impl::HeartRateConfigurationClient>(&callback, lock));
    // The list owns this client; the raw pointer is kept beside it because Reset needs the
    // concrete type to set the goal.
    body = new impl::BodyResponseClient(&callback, lock, calibrations);
    all.emplace_back(body);
    all.push_back(std::make_unique<impl::TarvixSiteDataClient>(&callback, lock));
    all.push_back(
        std::make_unique<impl::HeartRateNotificationClient>(&callback, lock, calibrations));
    all.push_back(std::make_unique<impl::SleepClient>(&callback, lock));
    all.push_back(std::make_unique<impl::NighttimeSpo2Client>(&callback, lock));
    all.push_back(std::make_unique<impl::SkinTempClient>(&callback, lock));
    all.push_back(std::make_unique<impl::UdpaClient>(&callback, lock));
    all.push_back(std::make_unique<impl::TrajectoryClient>(&callback, lock, std::move(trajectory)));
    all.push_back(std::make_unique<impl::OffloadingClient>(&callback, lock));
    all.push_back(std::make_unique<impl::WaterDetectionClient>(&callback, lock));
    impl::SensorTrackingConfig config;
    config.max_report_latency_ms = 1000;
    config.hal_exercise_type = 2;
    for (auto& client : all) {
      std::vector<SensorDataType> workout = client->GetSupportedWorkoutDataTypes();
      std::vector<SensorDataType> always_on = client->GetSupportedAlwaysOnDataTypes();
      // A client may support only one of the two modes, so each start is made only when its type
      // list is not empty.
      if (!workout.empty()) client->StartWorkoutTracking(config, workout, 0, 0, false);
      if (!always_on.empty()) client->StartAlwaysOnTracking(config, always_on);
    }
    impl::GoalConfig goal;
    // One default threshold keeps the goal's list from being empty. The goal is stored so that
    // Reset can apply the same one before each input.
    goal.thresholds.push_back({});
    goal_ = goal;
  }
  // Each input starts with a body-response goal and an auto-start enabled.
  void Reset() {
    body->SetBodyResponseNotification(goal_);
    // The downcast is unchecked and holds only while the activity-recognition client is the first
    // entry.
    static_cast<impl::ActivityRecognitionClient*>(all[0].get())
        ->ConfigAutoStartDetection({{2, 1000, false}});
  }

  impl::VirtualTimers timers;
  impl::GlobalLock lock;
  NullCallback callback;
  impl::CalibrationManager calibrations;
  std::vector<std::unique_ptr<impl::NanoappSensorClient>> all;
  impl::BodyResponseClient* body = nullptr;
  impl::GoalConfig goal_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The clients live for the whole run; their folder is removed at its end.
  static vek::pathroot::TempRoot root("health_clients_fuzz_");
  // Built on the first input, after the temporary root above, so the folder is in place when the
  // client constructors run. Later inputs reuse the same clients.
  static Clients* clients = new Clients();
  clients->Reset();
  size_t at = 0;
  // Each record has a four-byte header: client selector, message type, and a little-endian 16-bit
  // length. One to three bytes left at the end are too short for a header and are ignored.
  while (at + 4 <= size) {
    // The modulo turns any byte into a valid position, provided the list holds at least kCount
    // clients.
    size_t index = data[at] % static_cast<size_t>(FuzzClient::kCount);
    ::chre::fbs::NanoappMessageT message;
    message.message_type = data[at + 1];
    size_t length = data[at + 2] | (static_cast<size_t>(data[at + 3]) << 8);
    at += 4;
    // A length beyond the input is cut to what remains: a header asking for 5 bytes with 2 left
    // gives a 2-byte payload. The subtraction cannot wrap, since the loop condition keeps the
    // position within the size.
    if (length > size - at) length = size - at;
    impl::NanoappSensorClient& client = *clients->all[index];
    // The app id comes from the chosen client, so the message always bears the id that client
    // serves.
    message.app_id = client.app_id();
    message.message.assign(data + at, data + at + length);
    at += length;
    client.OnSensorData(&message);
  }
  return 0;
}
