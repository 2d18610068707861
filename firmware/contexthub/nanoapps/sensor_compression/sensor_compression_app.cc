// Connects the accelerometer and the nanoapp's lifecycle to one AppManager held in a singleton.
// DoStart builds the manager from the stored dependencies and initializes it, and events then go
// to it unchanged. AccelHandler thins each accelerometer batch and passes it sample by sample to
// the algorithm set beforehand. SetHandle has to find the sensor before Subscribe or Unsubscribe
// can configure it.
#define PW_LOG_MODULE_NAME "SensorCompression"

#include "sensor_compression/sensor_compression_app.h"

#include "chre.h"
#include "chre/util/singleton.h"
#include "pw_assert/check.h"
#include "pw_log/log.h"

namespace chre::sensor_compression {
namespace {
using Manager = ::chre::Singleton<AppManager>;
}  // namespace

pw::Status AccelHandler::SetHandle() {
  // A watch whose accelerometer is missing runs without this nanoapp.
  if (!chreSensorFindDefault(CHRE_SENSOR_TYPE_ACCELEROMETER, &handle_)) {
    PW_LOG_ERROR("Failed to find accel sensor.");
    return pw::Status::NotFound();
  }
  return pw::OkStatus();
}

pw::Status AccelHandler::Subscribe() {
  if (!chreSensorConfigure(handle_, CHRE_SENSOR_CONFIGURE_MODE_CONTINUOUS, kAccelIntervalNs,
                           kAccelLatencyNs)) {
    PW_LOG_ERROR("Failed to configure accel");
    return pw::Status::Internal();
  }
  return pw::OkStatus();
}

pw::Status AccelHandler::Unsubscribe() {
  if (!chreSensorConfigure(handle_, CHRE_SENSOR_CONFIGURE_MODE_DONE, CHRE_SENSOR_INTERVAL_DEFAULT,
                           CHRE_SENSOR_LATENCY_DEFAULT)) {
    PW_LOG_ERROR("Failed to unsubscribe from accel");
    return pw::Status::Internal();
  }
  return pw::OkStatus();
}

void AccelHandler::HandleEventData(const void* event_data) {
  const auto* batch = static_cast<const chreSensorThreeAxisData*>(event_data);
  if (batch == nullptr || algorithm_ == nullptr) return;
  uint64_t time_ns = batch->header.baseTimestamp;
  for (uint16_t i = 0; i < batch->header.readingCount; ++i) {
    // Deltas add up from reading to reading, so this comes before the thinning check: a skipped
    // reading still moves the time of those after it. With base 1000 and deltas 0 and 40,000,000
    // the samples are at 1000 and 40,001,000.
    time_ns += batch->readings[i].timestampDelta;
    if (!downsampler_.ShouldUseSample(time_ns)) continue;
    const float* values = batch->readings[i].values;
    algorithm_->AddAccelerometerSample(time_ns, values[0], values[1], values[2]);
  }
}

SensorCompressionApp::SensorCompressionApp(const Dependencies& dependencies)
    : StaticNanoapp("SensorCompressionApp", kAppId), dependencies_(dependencies) {}

bool SensorCompressionApp::DoStart() {
  // A manager left by an earlier start is destroyed first, so no state carries over into the new
  // one.
  if (Manager::isInitialized()) Manager::deinit();
  Manager::init(dependencies_);
  return Manager::get()->Initialize().ok();
}

void SensorCompressionApp::DoHandleEvent(uint32_t sender, uint16_t type, const void* data) {
  Manager::get()->HandleEvent(sender, type, data);
}

AppManager* SensorCompressionApp::manager() {
  return Manager::isInitialized() ? Manager::get() : nullptr;
}

}  // namespace chre::sensor_compression
