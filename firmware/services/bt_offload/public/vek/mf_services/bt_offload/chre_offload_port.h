#pragma once

// The firmware's offload port: the context hub's Bluetooth offload manager
// singleton. Using it before the offload has been built is fatal. While the
// manufacturing validator holds the controller, the requests that would
// power, configure or talk to it are refused (logged, packets not sent).

#include <atomic>

#include "vek/mf_services/bt_offload/mfg_validation.h"
#include "vek/mf_services/bt_offload/offload_port.h"

namespace vek::mf_services::bt_offload {

class ChreOffloadPort final : public OffloadPort, public ControllerHandover {
 public:
  // Stops the firmware when the offload has not been built yet (the
  // start-up task builds it before the services run).
  static void RequireStarted();

  void EnableHwInterface(bool enable, PacketSink* sink) override;
  void SetPowerState(bool on, bool control_regulator) override;
  void SetBaudRate(uint32_t speed, uint8_t stop_bits) override;
  void EnableLpm(bool on, uint8_t idle_time) override;
  bool SendHciMessage(const uint8_t* h4_packet, uint32_t length, bool is_command) override;
  void SetSniffMode(bool enable) override;
  void TriggerDebugInfoDump() override;
  void SetSnoopLogEnabled(bool enable) override;
  void ReportQualityError(uint8_t code, const char* text) override;
  void LogPinStates() override;
  pw::Status HciReset() override;
  pw::Result<std::array<uint8_t, kReadLocalVersionSize>> ReadLocalVersion() override;
  pw::Status ChangeBaudRate(uint32_t baud) override;
  pw::Result<std::pair<float, float>> LatencyProbe(uint32_t count) override;
  pw::Result<std::pair<uint32_t, uint32_t>> LoopbackThroughput(uint32_t count,
                                                               uint32_t payload_size) override;
  pw::bluetooth::Snoop& SnoopLog() override;
  pw::Status EnqueueWork(WorkFunction* function, void* data) override;

  void TakeController() override;
  void ReturnController() override;

 private:
  // True (and logged) while the validator holds the controller.
  bool Refused(const char* what) const;

  std::atomic<bool> taken_{false};
};

}  // namespace vek::mf_services::bt_offload
