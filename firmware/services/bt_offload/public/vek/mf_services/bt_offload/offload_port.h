#pragma once

// What the Bluetooth offload link and its service ask of the context hub's
// Bluetooth offload: the host client's controls, the UART's sniff mode and
// snoop log, quality reports and the offload's work queue. The firmware's
// port (ChreOffloadPort) reaches the offload manager singleton; tests give
// their own.

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "pw_bluetooth/snoop.h"
#include "pw_bytes/span.h"
#include "pw_result/result.h"
#include "pw_status/status.h"

namespace vek::mf_services::bt_offload {

// Takes the controller's packets for the application processor: H4 type and
// the packet without its type byte; OK when written.
class PacketSink {
 public:
  virtual ~PacketSink() = default;
  virtual pw::Status SendPacketToAP(uint8_t type, pw::ConstByteSpan packet) = 0;
};

class OffloadPort {
 public:
  using WorkFunction = void(void* data);

  virtual ~OffloadPort() = default;

  // Enabling with a sink installs it as the path to the host first; null
  // leaves the current path as it is.
  virtual void EnableHwInterface(bool enable, PacketSink* sink) = 0;
  virtual void SetPowerState(bool on, bool control_regulator) = 0;
  virtual void SetBaudRate(uint32_t speed, uint8_t stop_bits) = 0;
  virtual void EnableLpm(bool on, uint8_t idle_time) = 0;
  // False when the packet could neither be sent nor kept for later.
  virtual bool SendHciMessage(const uint8_t* h4_packet, uint32_t length, bool is_command) = 0;
  virtual void SetSniffMode(bool enable) = 0;
  virtual void TriggerDebugInfoDump() = 0;
  virtual void SetSnoopLogEnabled(bool enable) = 0;
  virtual void ReportQualityError(uint8_t code, const char* text) = 0;
  // Logs the controller's lines and the UART's flow-control state.
  virtual void LogPinStates() = 0;

  // The offload's controller tests (each blocks until answered).
  static constexpr size_t kReadLocalVersionSize = 14;
  virtual pw::Status HciReset() = 0;
  // The Command Complete event of Read_Local_Version_Information.
  virtual pw::Result<std::array<uint8_t, kReadLocalVersionSize>> ReadLocalVersion() = 0;
  virtual pw::Status ChangeBaudRate(uint32_t baud) = 0;
  // (mean, standard deviation) in seconds.
  virtual pw::Result<std::pair<float, float>> LatencyProbe(uint32_t count) = 0;
  // (transmit, receive) bytes per second.
  virtual pw::Result<std::pair<uint32_t, uint32_t>> LoopbackThroughput(uint32_t count,
                                                                       uint32_t payload_size) = 0;
  // The snoop log of the controller's UART.
  virtual pw::bluetooth::Snoop& SnoopLog() = 0;

  // The offload's work queue (one item at a time, in order).
  virtual pw::Status EnqueueWork(WorkFunction* function, void* data) = 0;
};

// Quality-report codes used here.
inline constexpr uint8_t kQualityUartWriteFailed = 0xE2;
inline constexpr uint8_t kQualityApLinkMessageUnhandled = 0xFA;

}  // namespace vek::mf_services::bt_offload
