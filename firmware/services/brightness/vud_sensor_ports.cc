// Adapts the sensor framework's clients to the service's port interfaces. Init only stores the
// callback; the first Start binds the client to the default worker and then starts it, and later
// starts reuse that binding. For each batch the client's handler walks to the last sample and
// passes on that one alone. Both ports follow this path through the shared helpers below, while
// the tilt-to-wake control and the lux override forward to objects they hold by reference.
#define PW_LOG_MODULE_NAME "BRIGHT"

#include "vek/mf_services/brightness/vud_sensor_ports.h"

#include "pw_log/log.h"
#include "vud/vud_sensor.h"
#include "vud/vud_time.h"
#include "vud/vud_work.h"

namespace vek::mf_services::brightness {
namespace {

// Either failure is logged and returns false, which leaves the caller's bound_ unset. The local
// reference keeps the worker alive while client.Init runs.
bool InitOnDefaultWorker(sensors::ClientCore& client, const char* what) {
  refcount::reffed_ptr<vud::VudWorker> worker;
  if (const vud::VudErr err = vud::VudWorkMgr::GetDefaultWorker(&worker);
      err != vud::VudErr::kErrNone) {
    PW_LOG_ERROR("GetDefaultWorker failed: VudErr=%d", static_cast<int>(err));
    return false;
  }
  if (const vud::VudErr err = client.Init(worker.get()); err != vud::VudErr::kErrNone) {
    PW_LOG_ERROR("Failed to init %s client: VudErr=%d", what, static_cast<int>(err));
    return false;
  }
  return true;
}

// Both sensors report on change: the framework refuses a client without a
// reporting mode.
bool StartClient(sensors::ClientCore& client, uint64_t period_ns, uint64_t latency_ns,
                 const char* what) {
  sensors::ClientDefaultConfig config;
  config.sampling_period_ns = static_cast<int64_t>(period_ns);
  config.max_latency_ns = static_cast<int64_t>(latency_ns);
  config.passive = false;
  config.unused = true;
  config.android_time = false;
  config.src = true;
  config.reporting_mode = vud::kVudReportingModeOnChange;
  config.transform_level = 3;
  if (const vud::VudErr err = client.Start(config); err != vud::VudErr::kErrNone) {
    PW_LOG_ERROR("Failed to start %s client: VudErr=%d", what, static_cast<int>(err));
    return false;
  }
  return true;
}

bool StopClient(sensors::ClientCore& client, const char* what) {
  // Stopping an idle client counts as success, so callers may stop without tracking the state.
  if (!client.started()) return true;
  if (const vud::VudErr err = client.Stop(); err != vud::VudErr::kErrNone) {
    PW_LOG_ERROR("Failed to stop %s client: VudErr=%d", what, static_cast<int>(err));
    return false;
  }
  return true;
}

}  // namespace

// Earlier samples of a batch are dropped: lux 10, 20, 30 delivers only 30, and an empty batch
// calls nothing. callback_ is declared before client_, so it is still there while client_ is being
// destroyed.
VudLightSensorPort::VudLightSensorPort()
    : client_([this](sensors::als::AlsClient::Iterator* samples) {
        const sensors::als::ClientSample* last = nullptr;
        while (const sensors::als::ClientSample* sample = samples->GetNext()) last = sample;
        if (last != nullptr && callback_) callback_(LightSample{last->time, last->values[0]});
      }) {}

// Cannot fail here; a binding failure shows up at Start. Call it before Start, since the worker
// reads callback_ without a lock.
bool VudLightSensorPort::Init(SampleCallback&& callback) {
  callback_ = std::move(callback);
  return true;
}

bool VudLightSensorPort::Start(uint64_t period_ns, uint64_t latency_ns) {
  // bound_ stays false after a failed bind, so StartClient is skipped and the next Start tries the
  // bind again.
  if (!bound_) bound_ = InitOnDefaultWorker(client_, "ALS");
  return bound_ && StartClient(client_, period_ns, latency_ns, "ALS");
}

bool VudLightSensorPort::Stop() { return StopClient(client_, "ALS"); }

void VudLightSensorPort::SendDisplayInfo(uint8_t status, uint8_t percentage, uint8_t third) {
  client_.SendDisplayInfoMsg(status, percentage, third);
}

uint64_t VudLightSensorPort::NowNs() const { return vud::VudGetCurrentTimeNs(); }

VudTiltSensorPort::VudTiltSensorPort()
    : client_([this](sensors::ttw::TtwClient::Iterator* samples) {
        const sensors::ttw::ClientResult* last = nullptr;
        while (const sensors::ttw::ClientResult* sample = samples->GetNext()) last = sample;
        if (last != nullptr && callback_) {
          callback_(TiltSample{last->timestamp, static_cast<int32_t>(last->result)});
        }
      }) {}

bool VudTiltSensorPort::Init(SampleCallback&& callback) {
  callback_ = std::move(callback);
  return true;
}

bool VudTiltSensorPort::Start(uint64_t period_ns, uint64_t latency_ns) {
  if (!bound_) bound_ = InitOnDefaultWorker(client_, "TTW");
  return bound_ && StartClient(client_, period_ns, latency_ns, "TTW");
}

bool VudTiltSensorPort::Stop() { return StopClient(client_, "TTW"); }

void VudTiltSensorPort::SendDisplayStatus(uint8_t status) {
  client_.SendDisplayStatus(static_cast<vud::VudMsgDisplayStatus>(status));
}

SynchronizerLuxOverride::SynchronizerLuxOverride()
    : synchronizer_(auto_brightness::AutoBrightnessSynchronizer::Instance()) {}

float SynchronizerLuxOverride::OverwrittenLux(float lux) {
  return synchronizer_.GetOverwrittenLux(lux);
}

void TiltToWakeAlgorithmControl::SimulateTtwEvent(bool tilt, uint64_t timestamp_ns) {
  algorithm_.SimulateTtwEvent(
      tilt ? sensors::ttw::TiltToWakeResult::kOnGaze : sensors::ttw::TiltToWakeResult::kOffGaze,
      timestamp_ns);
}

void TiltToWakeAlgorithmControl::SetNotificationGazeCallback(GazeCallback&& callback) {
  // Stored before the algorithm gets its handler, so a result arriving at once already finds it.
  // With an empty callback, results are dropped.
  gaze_callback_ = std::move(callback);
  // The handler captures this, so the object has to outlive the algorithm's use of it. Any result
  // other than kOnGaze is passed on as false.
  algorithm_.SetNotificationGazeCallback([this](const sensors::ttw::Result& result) {
    if (gaze_callback_) gaze_callback_(result.result == sensors::ttw::TiltToWakeResult::kOnGaze);
  });
}

}  // namespace vek::mf_services::brightness
