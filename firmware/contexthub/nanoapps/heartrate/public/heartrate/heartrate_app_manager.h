#pragma once

// The heart-rate nanoapp: while the heart-rate virtual sensor asks for heart
// rate (gating events 0x7010 and 0x7011) it runs PPG and the accelerometer at
// 25 Hz into the heart-rate algorithm, in time order through the
// synchroniser's rings, and publishes every estimate as a reading of sensor
// type 193, which every reader of the heart-rate sensor then receives. It
// asks the front end for the channel category the algorithm's op mode needs
// and reports, each hour, up to ten op-mode residency records (atom 100201).
// Runs on the nanoapp's event loop only; nothing allocates on the sample path.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "chre.h"
#include "heartrate/ppg_data_helper.h"
#include "heartrate/utility_request.h"
#include "nanoapps/common/sensor_stats_util.h"
#include "pw_allocator/allocator.h"
#include "tarvix/research/heart_rate/heartrate_morrowlit_impl.h"
#include "tarvix/research/heart_rate/heartrate_sensor_synchronizer.h"
#include "vek/shared/nanoapp_ids.h"

namespace chre::heartrate {

inline constexpr uint64_t kHeartrateAppId = vek::nanoapp_ids::kHeartrate;
inline constexpr uint32_t kHeartrateAppVersion = 0x2001;
inline constexpr uint64_t kSampleIntervalNs = 40'000'000;
inline constexpr uint64_t kSampleLatencyNs = 200'000'000;
inline constexpr uint32_t kOpModeAtomId = 100201;
inline constexpr size_t kMaxOpModeRecords = 10;

// What the nanoapp reaches outside the runtime's core API.
class HeartratePlatform {
 public:
  virtual ~HeartratePlatform() = default;
  virtual bool RegisterForGatingEvents(bool enable) = 0;
  // One reading of sensor type 193 into the heart-rate sensor.
  virtual bool PublishHeartRate(const chreSensorFloatData& data) = 0;
  // Atom 100201: current operation id, requested operation code, duration.
  virtual void LogOpModeRecord(int32_t operation, int32_t requested, int64_t duration_ns) = 0;
  // The algorithm's atoms (its AtomSink).
  virtual void LogAlgorithmAtom(uint32_t atom, std::span<const int64_t> values) = 0;
};

struct OpModeRecord {
  uint32_t operation;
  uint32_t requested;
  uint64_t duration_ns;
};

class HeartrateAppManager {
 public:
  struct Config {
    uint32_t algorithm_version = 10;
    uint32_t op_mode_switching_type = 0;
    bool allow_workout_mode_4 = true;
    bool preprocessor_option = false;
    bool synchronizer_option = false;
  };
  struct Dependencies {
    PpgSource& ppg;
    HeartratePlatform& platform;
    tarvix::algorithms::extensions::InferenceInterface& inference;
    pw::Allocator& allocator;
    bool debug_commands;
  };

  HeartrateAppManager(const Config& config, const Dependencies& deps);

  bool Initialize();
  void HandleEvent(uint32_t sender, uint16_t type, const void* data);

  bool running() const { return running_; }
  uint8_t workout_mode() const { return workout_mode_; }
  bool ppg_interval_ok() const { return ppg_interval_ok_; }
  bool accel_interval_ok() const { return accel_interval_ok_; }
  size_t dropped_accel() const { return dropped_accel_; }
  size_t dropped_ppg() const { return dropped_ppg_; }
  const UtilityState& utility() const { return utility_; }
  std::span<const OpModeRecord> op_mode_records() const {
    return {op_records_.data(), op_record_count_};
  }
  const PpgDataHelper& ppg() const { return ppg_; }
  tarvix::research::sensor_algorithms::HeartrateMorrowlitImpl& algorithm() { return algorithm_; }

 private:
  void StartSensors();
  void StopSensors();
  void HandleSamplingChange(const chreSensorSamplingStatusEvent& event);
  void HandleAccelerometerData(const chreSensorThreeAxisData& data);
  void HandlePpgData(const void* data);
  void HandlePpgControllerData(const void* data);
  void HandleAfeOpSwitchEvent(const void* data);
  void HandleInferenceResult(const void* data);
  void HandleMessageFromHost(const chreMessageFromHostData& message);
  void HandleWorkoutRequest(pw::ConstByteSpan body);
  void HandleStartWorkout(bool has_mode, uint32_t mode, bool has_new, bool is_new);
  void OnOpModeSwitch(tarvix::research::sensor_algorithms::OpMode mode);
  void OnHeartRateEvent(int64_t ts, float bpm, uint8_t confidence);
  bool SamplesGated() const;
  void DebugDump();

  struct NamedStats {
    const char* name;
    common::SensorStatsUtil stats;
  };
  enum StatsIndex { kAccelStats = 0, kControllerStats = 1, kPpgStats = 2, kOutputStats = 3 };

  Config config_;
  Dependencies deps_;
  tarvix::research::sensor_algorithms::HeartrateMorrowlitImpl algorithm_;
  tarvix::research::sensor_algorithms::HeartrateSensorSynchronizer<208, 50> synchronizer_;
  PpgDataHelper ppg_;
  uint32_t accel_handle_ = 0;
  uint32_t ppg_handle_ = 0;
  bool handles_ = false;
  bool running_ = false;
  bool accel_interval_ok_ = true;
  bool ppg_interval_ok_ = true;
  bool controller_delivered_ = false;
  uint8_t workout_mode_ = 0;
  uint8_t op_mode_ = 0;
  uint8_t op_mode_at_switch_ = 0;
  uint32_t utility_timer_ = CHRE_TIMER_INVALID;
  bool utility_tick_ = false;
  UtilityState utility_;
  std::array<uint64_t, 10> residency_ns_{};
  std::optional<uint16_t> operation_;
  uint64_t operation_since_ns_ = 0;
  std::array<OpModeRecord, kMaxOpModeRecords> op_records_{};
  size_t op_record_count_ = 0;
  uint64_t last_report_ns_ = 0;
  size_t ppg_run_ = 0, accel_run_ = 0, max_ppg_run_ = 0, max_accel_run_ = 0;
  size_t dropped_ppg_ = 0, dropped_accel_ = 0;
  std::array<NamedStats, 4> stats_{
      {{"Accel [in]", {}}, {"Ppg Controller [in]", {}}, {"Ppg [in]", {}}, {"HeartRate [out]", {}}}};
};

}  // namespace chre::heartrate
