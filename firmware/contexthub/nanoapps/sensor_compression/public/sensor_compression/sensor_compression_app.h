#pragma once

// The sensor compression nanoapp ("SensorCompressionApp") and its
// accelerometer input (continuous, 40 ms, 200 ms latency: the algorithm's
// 25 Hz; readings of a faster-running accelerometer are thinned to 25 Hz).

#include "chre/target_platform/static_nanoapp.h"
#include "sensor_compression/app_manager.h"
#include "tarvix/algorithms/sample_utils.h"
#include "vek/shared/nanoapp_ids.h"

namespace chre::sensor_compression {

inline constexpr uint64_t kAppId = vek::nanoapp_ids::kSensorCompression;
inline constexpr uint64_t kAccelIntervalNs = 40'000'000;
inline constexpr uint64_t kAccelLatencyNs = 200'000'000;

class AccelHandler final : public InputSensorInterface {
 public:
  // A missing accelerometer is fatal.
  pw::Status SetHandle() override;
  pw::Status Subscribe() override;
  pw::Status Unsubscribe() override;
  void HandleEventData(const void* event_data) override;
  void SetAlgorithm(algo::CompressionAlgorithmPort* algorithm) override { algorithm_ = algorithm; }

 private:
  uint32_t handle_ = 0;
  algo::CompressionAlgorithmPort* algorithm_ = nullptr;
  ::tarvix::algorithms::Downsampler downsampler_{kInputRateHz};
};

class SensorCompressionApp : public vek::chre::StaticNanoapp {
 public:
  explicit SensorCompressionApp(const Dependencies& dependencies);
  bool DoStart() override;
  void DoHandleEvent(uint32_t sender, uint16_t type, const void* data) override;
  // The manager of the running nanoapp (null before the start).
  static AppManager* manager();

 private:
  Dependencies dependencies_;
};

}  // namespace chre::sensor_compression
