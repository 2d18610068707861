#pragma once

// Channel 3 of the DSP link: offers seven MCU sensors to the DSP's own
// sensor framework. The DSP subscribes and unsubscribes; the proxy
// subscribes to the firmware's sensor framework and forwards every batch of
// samples as compact messages, and motion changes from a pair of one-shot
// motion detectors. Nothing is answered to the DSP: it learns of success
// from arriving samples.
//
// Every message starts with a 24-byte little-endian header: u16 version (5),
// u8 type, u8 0, u16 sensor id, u16 instance id, u64 time (ns), u16 values
// per sample, u16 samples, u32 0. Sample data then carries each sample as a
// u64 time stamp and its values as floats, padded to a multiple of 8 bytes,
// as many as fit a 255-byte link payload.
//
// Requests arrive on the DSP link thread, samples on the framework's
// callback thread (the "Sensor Proxy" worker); `mutex_` guards the sampling
// ids, `motion_mutex_` the motion state. Sending blocks for at most
// 10 x 2 ms per message.

#include <array>
#include <cstdint>

#include "pw_result/result.h"
#include "pw_status/status.h"
#include "pw_sync/mutex.h"
#include "vek/hardware/adsp/log_rate_limiter.h"
#include "vek/hardware/adsp/transport.h"

namespace vud {
class VudSensorSampleReport;
}  // namespace vud

namespace vek::hardware::adsp {

inline constexpr uint16_t kSensorProxyVersion = 5;
inline constexpr size_t kSensorProxyHeaderBytes = 24;
inline constexpr uint16_t kSampleInstanceId = 17;
inline constexpr size_t kSensorIdCount = 7;

enum class SensorProxyMessageType : uint8_t {
  kSensorRequest = 0,
  kSampleData = 1,
  kSyncRequest = 2,
  kAdspStart = 3,
};

enum SensorProxyId : uint16_t {
  kSensorIdAccel = 0,
  kSensorIdGyro = 1,
  kSensorIdMag = 2,
  kSensorIdTiltToWake = 3,
  kSensorIdMotion = 4,
  kSensorIdPressure = 5,
  kSensorIdImuTemperature = 6,
};

// Framework sensor types behind the ids.
inline constexpr uint32_t kInstantMotionType = 32;
inline constexpr uint32_t kStationaryType = 33;
inline constexpr std::array<uint32_t, kSensorIdCount> kSensorIdMap = {1, 2, 6, 43, 32, 4, 8};
inline constexpr std::array<uint8_t, kSensorIdCount> kSensorCalibrationMap = {0, 0, 1, 0, 0, 0, 0};
// DSP sample mode -> framework reporting mode (3 = remove).
inline constexpr std::array<uint8_t, 3> kSamplingModeMap = {1, 3, 2};
inline constexpr uint8_t kSampleModeRemove = 3;
inline constexpr uint8_t kMotionSubscribe = 2;
inline constexpr uint8_t kMotionUnsubscribe = 3;

// Samples of `values` floats per message.
constexpr size_t SensorProxySampleBytes(size_t values) { return (8 + 4 * values + 7) / 8 * 8; }
constexpr size_t SensorProxySamplesPerMessage(size_t values) {
  return (kMaxPacketSizeBytes - kSensorProxyHeaderBytes) / SensorProxySampleBytes(values);
}

// The firmware's sensor framework as the proxy uses it.
class SensorFramework {
 public:
  struct Sensor {
    uint32_t handle = 0;
    const char* name = "";
  };
  struct SubscriptionConfig {
    uint8_t reporting_mode = 1;
    bool batching = false;
    int64_t latency_ns = 0;
    int64_t period_ns = 0;
    uint8_t calibration = 0;
  };

  virtual ~SensorFramework() = default;
  // The sensor of a framework type: NOT_FOUND when there is none, another
  // error when the list cannot be read.
  virtual pw::Result<Sensor> FindSensor(uint32_t type) = 0;
  // Whether the client has an active subscription with this sampling id.
  virtual bool HasActiveSubscription(uint32_t handle, uint32_t sampling_id) = 0;
  virtual void RemoveSubscription(uint32_t handle, uint32_t sampling_id) = 0;
  // Stops and reconfigures the subscription `sampling_id` (0: a new one) and
  // starts it. UNAVAILABLE when no subscription could be made, another
  // error when starting failed; otherwise its sampling id.
  virtual pw::Result<uint32_t> Subscribe(uint32_t handle, uint32_t sampling_id,
                                         const SubscriptionConfig& config) = 0;
  // The framework's clock.
  virtual uint64_t NowNs() = 0;
};

class SensorProxy final : public Connection {
 public:
  explicit SensorProxy(AdspTransport& transport);

  // Connects to the framework (null: none yet) and asks the DSP to resync.
  void Init(SensorFramework* framework);
  // Installs the framework (null: none) without asking the DSP to resync.
  void SetFramework(SensorFramework* framework);
  void Sync();

  // The framework's sample callback (framework types 32 and 33 go to the
  // motion path).
  void OnSampleReport(const vud::VudSensorSampleReport& report);

  uint32_t sampling_id(uint16_t sensor_id) const;

 protected:
  void OnMessage(const uint8_t* data, uint32_t length) override;

 private:
  struct SensorRequest {
    uint16_t sensor_id;
    uint16_t instance_id;
    uint8_t sample_mode;
    float sample_rate_hz;
    uint32_t batch_us;
    uint32_t flush_us;
    uint8_t flush_only;
  };

  void HandleSensorRequest(const SensorRequest& request);
  void HandleAdspStartRequest();
  void HandleAmdRequest(uint8_t mode);
  void SubscribeMotion();  // motion_mutex_ held
  void OnVudSampleReport(const vud::VudSensorSampleReport& report);
  void OnAmdSampleReport(const vud::VudSensorSampleReport& report);
  bool SendSamples(uint8_t* message, size_t length);

  mutable pw::sync::Mutex mutex_;
  SensorFramework* framework_ = nullptr;
  std::array<uint32_t, kSensorIdCount> sampling_ids_{};

  pw::sync::Mutex motion_mutex_;
  uint32_t motion_handle_ = 0;
  uint32_t motion_sampling_id_ = 0;  // 0: no motion subscription
  uint8_t last_motion_received_ = 0;
  uint8_t last_motion_sent_ = 0;

  LogRateLimiter send_limiter_{std::chrono::milliseconds(3000), 5};
};

}  // namespace vek::hardware::adsp
