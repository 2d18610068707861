#pragma once

// "RaiseToTalk" (type 64: 1.0 when the wearer raises the watch to the mouth,
// 0.0 when the gesture is over) over the one raise-to-talk algorithm, which
// subscribes to the accelerometer and the gyroscope at 50 Hz, feeds the
// early-motion gate and the motion model and follows the tuning keys of
// "/settings"; and "RttStateSensor" (type 85), which republishes the audio
// gesture handler's raise-to-talk state. Samples, settings and callbacks run
// on the sensor's worker; OnRttStateChanged on the gesture handler's thread.

#include <bitset>
#include <cstdint>

#include "morvel/sensors/rtt/rtt_motion.h"
#include "pw_function/function.h"
#include "pw_metric/metric.h"
#include "vek/sensors/imu/clients.h"
#include "vek/sensors/rtt/state.h"
#include "vek/sensors/sensor_base.h"
#include "vud/vud_err.h"
#include "vud/vud_work.h"

namespace vek::sensors::rtt {

inline constexpr char kRaiseToTalkName[] = "RaiseToTalk";
inline constexpr char kRttStateSensorName[] = "RttStateSensor";
inline constexpr char kSettingsPath[] = "/settings";

enum AlgorithmType : uint8_t { kRaiseToTalk = 0, kRaiseToRespond = 1 };

// 0 normal, 1 motion model off, 2 continuous inference (others: 0).
enum class RttkModelMode : uint16_t { kNormal = 0, kMotionOff = 1, kContinuous = 2 };

inline constexpr vud::VudErr kErrDebugThresholdInForce = static_cast<vud::VudErr>(11);
inline constexpr vud::VudErr kErrInvalidSensitivity = static_cast<vud::VudErr>(20);

class RaiseToTalkAlgorithm {
 public:
  using ResultCallback =
      pw::Function<void(const uint64_t& timestamp_ns, const morvel::sensors::RaiseToTalkResult&)>;

  static constexpr int64_t kImuPeriodNs = 20'000'000;

  // The process-wide instance, constructed on the first call.
  static RaiseToTalkAlgorithm& Instance();

  RaiseToTalkAlgorithm();

  // Before the first inference: model 4's blocking inference.
  void SetBlockingInference(vek::ml::BlockingInferenceInterface* inference) {
    model_.SetBlockingInference(inference);
  }

  vud::VudErr Init(vud::VudWorker* worker);
  // Stops the clients; Deinit also releases them (both on the worker, a
  // stop's answer settling in between). Init may run again.
  void StopClients();
  void Deinit();
  vud::VudErr Start(AlgorithmType type);
  vud::VudErr Stop(AlgorithmType type);
  void Reset();
  void SetRaiseToTalkCallback(AlgorithmType type, ResultCallback&& callback);

  void SetWristOrientation(uint8_t orientation);
  vud::VudErr SkipEarlyMotion(bool skip);
  vud::VudErr SetRttMotionMode(RttkModelMode mode);
  vud::VudErr SetRttMotionSensitivity(uint16_t sensitivity);
  vud::VudErr SetRttMotionDebugThreshold(float threshold);

  void SetAccelInput(const imu::ThreeAxesSample& s);
  void SetGyroInput(const imu::ThreeAxesSample& s);
  void OnGate(int64_t t_ns, bool closed);

  morvel::sensors::RttMotionRev1BpfNormCritVecWrapper& model() { return model_; }
  morvel::sensors::RttGating& gate() { return gate_; }
  bool running() const { return running_; }
  uint32_t early_motion_count() const { return early_motion_count_; }

 private:
  ResultCallback callbacks_[2];
  imu::AccelClient accel_client_;
  imu::GyroClient gyro_client_;
  bool running_ = false;
  bool initialized_ = false;
  bool skip_early_motion_ = false;
  RttkModelMode mode_ = RttkModelMode::kNormal;
  uint16_t sensitivity_ = 2;
  std::bitset<2> started_;
  float debug_threshold_ = -1.0f;
  morvel::sensors::RttMotionRev1BpfNormCritVecWrapper model_;
  morvel::sensors::RttGating gate_{morvel::sensors::RttGatingParameters{}};
  uint32_t early_motion_count_ = 0;
  uint32_t log_countdown_ = 0;

  pw::metric::Group metrics_{"rtt"};
  pw::metric::TypedMetric<uint32_t> motion_model_version_{"motion_model_version", 0u, metrics_};
  pw::metric::TypedMetric<uint32_t> early_motion_version_{"early_motion_version", 0u, metrics_};
};

class RaiseSensorBase : public OnChangeSensorBase {
 public:
  RaiseSensorBase(const char* name, vud::VudSensorType type, RaiseToTalkAlgorithm& algorithm);

  vud::VudErr Init(vud::VudRegistryNode* node) override;
  vud::VudErr StartSampling() override;
  vud::VudErr StopSampling() override;
  bool IsAvailable() const override { return true; }
  uint32_t GetDataVectorSize() override { return 1; }
  virtual void OnRaiseToTalkCallback(const uint64_t& timestamp_ns,
                                     const morvel::sensors::RaiseToTalkResult& result);
  // The result of the key's setter (kErrNone for keys without one).
  vud::VudErr ApplySetting(vud::VudRegistryNode* node, const char* key);

  RaiseToTalkAlgorithm& algorithm() const { return algorithm_; }

 protected:
  void OnSettingsChange(vud::VudRegistryEvent* event) override;

 private:
  RaiseToTalkAlgorithm& algorithm_;
  AlgorithmType algorithm_type_;
  bool sampling_ = false;
};

class RaiseToTalk : public RaiseSensorBase {
 public:
  static constexpr vud::VudSensorType kType = 64;
  explicit RaiseToTalk(RaiseToTalkAlgorithm& algorithm)
      : RaiseSensorBase(kRaiseToTalkName, kType, algorithm) {}
};

class RttStateSensor : public RttStateListener, public OnChangeSensorBase {
 public:
  static constexpr vud::VudSensorType kType = 85;
  RttStateSensor();
  vud::VudErr Init(vud::VudRegistryNode* node) override;
  vud::VudErr StartSampling() override;
  vud::VudErr StopSampling() override;
  bool IsAvailable() const override { return true; }
  uint32_t GetDataVectorSize() override { return 1; }
  void OnRttStateChanged(RttState state) override;

 private:
  bool sampling_ = false;
};

}  // namespace vek::sensors::rtt
