#pragma once

// The Bluetooth offload's framework service on "service_queue": makes sure
// the context hub's offload runs and opens the offload link at set-up, and
// serves the manufacturing tests, the pin-state dump and a test quality
// report. None of its messages is answered; results go to the log.

#include <array>
#include <cstdint>

#include "pw_result/result.h"
#include "pw_status/status.h"

#include "vek/mf_services/bt_offload/data_link_client.h"
#include "vek/mf_services/bt_offload/offload_port.h"
#include "vek/msgframework/message_types.h"
#include "vek/msgframework/service.h"

namespace vek::mf_services::bt_offload {

// The controller tests of manufacturing.
class MfgValidation {
 public:
  using TestCommand = uint8_t;
  // Pass (true) of each test, by test number: BtRegoff, UartTxRx, UartRTS,
  // HostWake, DevWake, MotionGate.
  using TestResults = std::array<bool, 6>;
  virtual ~MfgValidation() = default;
  virtual pw::Status EnableHWInterface() = 0;
  virtual pw::Status DisableHWInterface() = 0;
  virtual pw::Status HandleMfgTest(TestCommand test) = 0;
  virtual pw::Result<TestResults> HandleMfgTestAll() = 0;
};

class BtOffloadService : public msgframework::Service {
 public:
  static constexpr ServiceId kServiceId = kBtOffloadService;
  static constexpr MessageType kEnableHwInterface = messages::bt_offload::kEnableHwInterface;
  static constexpr MessageType kDisableHwInterface = messages::bt_offload::kDisableHwInterface;
  static constexpr MessageType kMfgTest = messages::bt_offload::kMfgTest;
  static constexpr MessageType kMfgTestAll = messages::bt_offload::kMfgTestAll;
  static constexpr MessageType kLogPinStates = messages::bt_offload::kLogPinStates;
  static constexpr MessageType kTestQualityReport = messages::bt_offload::kTestQualityReport;

  struct Config {
    MfgValidation* mfg_validation = nullptr;
    DataLinkClient* data_link_client = nullptr;
  };

  // `start_offload` brings the context hub's offload up (idempotent); it
  // runs at set-up before the link opens.
  BtOffloadService(OffloadPort& port, void (*start_offload)(), const Config& config)
      : Service(kServiceId, "BtOffload"),
        port_(port),
        start_offload_(start_offload),
        config_(config) {}

  void Dispatch(const msgframework::Message* message) override;
  void Setup() override;
  void Teardown() override {}

 private:
  OffloadPort& port_;
  void (*const start_offload_)();
  Config config_;
};

}  // namespace vek::mf_services::bt_offload
