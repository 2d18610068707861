#pragma once

// The "On desk" sensor (framework type 60, registry node "/algo/obd"):
// publishes OnDeskState's decisions (0.0 on a desk, 1.0 off it) with
// accuracy 4. It follows the off-body sensor through its client, the
// front end's operations through a PPG client (an exercise heart-rate
// channel lengthens the timeout), the charger through "/settings" and
// "forced_state" through its node. Runs on the sensor's worker.

#include <cstdint>
#include <optional>

#include "vek/sensors/afe/ppg_client.h"
#include "vek/sensors/obd/obd_clients.h"
#include "vek/sensors/obd/on_desk_state.h"
#include "vek/sensors/sensor_base.h"
#include "vud/vud_time.h"

namespace vek::sensors::obd {

class OnDeskSensor : public OnChangeSensorBase {
 public:
  static constexpr vud::VudSensorType kType = 60;
  static constexpr char kRegistryPath[] = "/algo/obd";
  // The channel usage bit of exercise heart rate.
  static constexpr uint32_t kUsageExerciseHeartRate = 1u << 10;

  explicit OnDeskSensor(const OnDeskState::Config& config);

  vud::VudErr Init(vud::VudRegistryNode* node) override;
  void Deinit() override;
  uint32_t GetDataVectorSize() override { return 1; }
  vud::VudErr StartSampling() override;
  vud::VudErr StopSampling() override;
  bool IsAvailable() const override { return true; }

  const OnDeskState& state() const { return state_; }
  void OnOpModeSwitch(void* context, afe::OperationId op);

 protected:
  void OnConfigurationChange(const char* path) override;
  void OnSettingsChange(vud::VudRegistryEvent* event) override;

 private:
  void StartClients();
  void StopClients();
  void HandleForcedState();
  void SendEvent(int8_t state);
  bool StartTimer(uint64_t seconds);
  void StopTimer();
  static void OnTimer(void* ctx);

  OnDeskState state_;
  LowLatencyOffBodyDetectClient obd_client_;
  afe::PpgClient ppg_client_;
  refcount::reffed_ptr<vud::VudTimer> timer_;
  bool debug_mode_ = false;
  bool sampling_ = false;
  bool clients_started_ = false;
  uint32_t op_switch_handle_ = 0;
  bool op_switch_registered_ = false;
};

}  // namespace vek::sensors::obd
