#pragma once

// "One Handed Gestures" (framework type 80, registry node "/algo/ohg"): an
// on-change sensor that publishes the gestures of the one-handed gesture
// algorithm (double pinch, wrist turn and their palm-up variants) with the
// display's interactivity at the time, [event, 1.0 or 0.0]. The algorithm
// runs on orientation-corrected 100 Hz accelerometer and gyroscope samples
// (and gravity, for the palm-up detector) while the watch is worn, off the
// charger and, with "petc_enabled", while the display is interactive. The
// display state arrives as request 1001 from the brightness service; a
// display turning off keeps the gating for a 500 ms grace period, which a
// wrist turn cancels. Publications closer than 500 ms are dropped. The
// algorithm's debug records go to the debug log under tag 15, a varint of
// their length first, then chunks; a record the debug log refuses is
// dropped and counted.
//
// Everything runs on the sensor's worker; no locks.

#include <cstdint>
#include <optional>

#include "vek/sensors/client_base.h"
#include "vek/sensors/display_info.h"
#include "vek/sensors/imu/clients.h"
#include "vek/sensors/obd/obd_clients.h"
#include "vek/sensors/sensor_base.h"
#include "vek/sensors/wrist_orientation.h"
#include "vud/vud_err.h"
#include "vud/vud_msg.h"
#include "vud/vud_time.h"
#include "zandrel/algorithms/one_handed_gestures/algos/one_handed_gestures_algo_base.h"

namespace vek::mf_services::debug_log {
class DebugLogServiceInterface;
}  // namespace vek::mf_services::debug_log

namespace vek::sensors::ohg {

using zandrel::algorithms::one_handed_gestures::OneHandedGesturesEvent;
using zandrel::algorithms::one_handed_gestures::algos::OneHandedGesturesAlgoBase;

inline constexpr char kOhgSensorName[] = "One Handed Gestures";

// What OhgClient delivers.
struct OhgSample {
  uint64_t timestamp;
  float event;        // a OneHandedGesturesEvent
  float interactive;  // 1.0 when the display was interactive
};

// The typed client of "One Handed Gestures"; the display side also sends it
// the display status (request 1001).
class OhgClient : public ClientBase<DefaultClientTraits<OhgSample>> {
 public:
  explicit OhgClient(SampleCallback callback, uint32_t priority = 0)
      : ClientBase(kOhgSensorName, std::move(callback), priority) {}
  vud::VudErr SendDisplayStatus(vud::VudMsgDisplayStatus status) {
    return SendDisplayInfo(*this, status);
  }
};

// The display status names of this sensor's log ("" beyond "INVALID").
const char* DisplayStatusName(uint8_t status);
// "ON" and "GHBM".
bool IsInteractive(uint8_t status);

// Between the sensor and the algorithm: start and stop, settings, the
// wrist-orientation mirroring of the samples, event forwarding.
class OneHandedGesturesWrapper {
 public:
  using EventCallback = pw::Function<void(OneHandedGesturesEvent)>;

  OneHandedGesturesWrapper(OneHandedGesturesAlgoBase& algo, EventCallback callback);

  void Start();
  void Stop();
  void SetDebugMode(bool debug);
  void SetBypassLowMotion(bool bypass);
  void SetWristOrientation(WristOrientationSettings orientation);
  void ProcessAccelSample(uint64_t timestamp_ns, float x, float y, float z);
  void ProcessGyroSample(uint64_t timestamp_ns, float x, float y, float z);
  void ProcessGravitySample(uint64_t timestamp_ns, float x, float y, float z);
  void OnOneHandedGesturesEventCallback(OneHandedGesturesEvent event);

  bool started() const { return started_; }
  WristOrientationSettings wrist_orientation() const { return wrist_orientation_; }

 private:
  bool started_ = false;
  bool debug_ = false;
  WristOrientationSettings wrist_orientation_ = 0;
  OneHandedGesturesAlgoBase& algo_;
  EventCallback callback_;
  std::optional<OneHandedGesturesEvent> last_forwarded_;
  uint32_t accel_drops_ = 0;
  uint32_t gyro_drops_ = 0;
  uint32_t gravity_drops_ = 0;
};

class OneHandedGesturesSensor : public OnChangeSensorBase {
 public:
  static constexpr vud::VudSensorType kType = 80;
  static constexpr char kVendor[] = "Norvale";
  static constexpr char kRegistryPath[] = "/algo/ohg";
  static constexpr uint64_t kDebounceNs = 500'000'000;
  static constexpr uint64_t kDisplayOffGraceNs = 500'000'000;
  static constexpr uint8_t kInvalidDisplayStatus = 6;

  struct Config {
    mf_services::debug_log::DebugLogServiceInterface* debug_log_service = nullptr;
  };

  OneHandedGesturesSensor(OneHandedGesturesAlgoBase& algo, const Config& config);

  vud::VudErr Init(vud::VudRegistryNode* node) override;
  uint32_t GetDataVectorSize() override { return 2; }
  vud::VudErr StartSampling() override;
  vud::VudErr StopSampling() override;
  vud::VudErr ProcessReq(vud::VudServerReq* req) override;
  bool IsAvailable() const override { return true; }

  // Inputs (public for the tests, which feed them as the clients would).
  void OnLlobDecision(float value);
  void SetDisplayStatus(uint8_t status);
  void OnOneHandedGesturesEventCallback(OneHandedGesturesEvent event);
  void OnOneHandedGesturesDebugCallback(pw::span<const std::byte> bytes);

  OneHandedGesturesWrapper& wrapper() { return wrapper_; }
  bool sampling() const { return enabled_; }
  bool physical_clients_started() const { return physical_clients_started_; }
  bool llob_client_started() const { return llob_client_started_; }
  bool grace_period() const { return grace_period_; }
  uint8_t display_status() const { return display_status_; }
  // Debug records the debug log refused (each dropped whole).
  uint32_t dropped_debug_records() const { return dropped_debug_records_; }

 protected:
  void OnConfigurationChange(const char* path) override;
  void OnSettingsChange(vud::VudRegistryEvent* event) override;

 private:
  vud::VudErr ProcessSetDisplayReq(vud::VudServerReq* req);
  void EvaluateGatingConditions();
  bool ShouldRunAlgo() const;
  vud::VudErr StartPhysicalClients();
  vud::VudErr StopPhysicalClients();
  vud::VudErr StopAllClients();
  void PublishEvent(OneHandedGesturesEvent event);
  void CancelDisplayOffTimer();
  static void OnDelayedDisplayOffTimeout(void* context);

  imu::AccelClient accel_client_;
  imu::GyroClient gyro_client_;
  gravity::GravityClient gravity_client_;
  obd::LowLatencyOffBodyDetectClient llob_client_;
  OneHandedGesturesWrapper wrapper_;
  OneHandedGesturesAlgoBase& algo_;
  Config config_;
  bool enabled_ = false;
  bool debug_mode_ = false;
  bool on_body_ = false;
  bool charger_online_ = false;
  bool bypass_low_motion_ = false;
  bool petc_enabled_ = false;
  uint8_t display_status_ = kInvalidDisplayStatus;
  uint8_t pending_display_status_ = kInvalidDisplayStatus;
  bool grace_period_ = false;
  bool llob_client_started_ = false;
  bool physical_clients_started_ = false;
  bool gravity_needed_ = false;
  std::optional<uint64_t> last_publication_ns_;
  refcount::reffed_ptr<vud::VudTimer> display_off_timer_;
  uint32_t dropped_debug_records_ = 0;
};

}  // namespace vek::sensors::ohg
