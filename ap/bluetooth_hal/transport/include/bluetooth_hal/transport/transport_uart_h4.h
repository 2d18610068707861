#pragma once

// The built-in transport (type kUartH4): HCI packets in H4 framing over the
// application processor's UART. It power-cycles the controller through
// rfkill, opens and configures the UART, reads the byte stream on a watcher
// thread and frames it, writes each packet with one gather-write, follows
// the HAL state with the UART speed, and runs the controller's low-power
// mode: woken before each write, suspended 500 ms after the last one, with
// the Transport wake source voted while awake.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>

#include "bluetooth_hal/hal_state.h"
#include "bluetooth_hal/hci/hal_packet.h"
#include "bluetooth_hal/transport/hci_packetizer.h"
#include "bluetooth_hal/transport/power_manager.h"
#include "bluetooth_hal/transport/transport_interface.h"
#include "bluetooth_hal/util/fd_watcher.h"
#include "bluetooth_hal/util/timer_manager.h"

namespace bluetooth_hal::uart {

// Bits per second.
using BaudRate = int;

inline constexpr BaudRate kBaudRate115200 = 115200;
inline constexpr BaudRate kBaudRate3000000 = 3000000;
inline constexpr BaudRate kBaudRate4000000 = 4000000;

}  // namespace bluetooth_hal::uart

namespace bluetooth_hal::transport {

// The UART device: one owned descriptor (-1 while closed).
class UartManager {
 public:
  // The node that tells the high-speed UART driver whether it may skip
  // suspend ("8" yes, "9" no).
  static constexpr char kUartCtrlNode[] = "/sys/devices/platform/155d0000.serial/uart_dbg";

  UartManager() = default;
  virtual ~UartManager();
  UartManager(const UartManager&) = delete;
  UartManager& operator=(const UartManager&) = delete;

  // Opens the configured port raw, RTS/CTS, 115200 bit/s. A port that opens
  // but refuses its settings still counts as open (the errors are logged).
  virtual bool Open();
  virtual void Close();
  virtual bool SetUartSkipSuspend(bool enable);
  // 115200, 3000000 and 4000000 only; other rates change nothing.
  virtual void UpdateBaudRate(uart::BaudRate rate) const;
  virtual int GetFd() const { return fd_; }

 private:
  int fd_ = -1;
};

// The receive and send path on the UART descriptor (not owned).
class DataProcessor {
 public:
  static constexpr size_t kReadBufferSize = 65536;

  DataProcessor(int fd, HciPacketizer::PacketCallback callback);
  // Stops the watcher first.
  ~DataProcessor();
  DataProcessor(const DataProcessor&) = delete;
  DataProcessor& operator=(const DataProcessor&) = delete;

  void StartProcessing();
  // One read of up to 64 KiB, framed; on the watcher thread.
  void Recv(int fd);
  // Bytes written (all of them unless the write failed).
  size_t Send(std::span<const uint8_t> bytes);

 private:
  int fd_;
  // The read buffer, used only on the watcher thread.
  std::unique_ptr<uint8_t[]> buffer_ = std::make_unique<uint8_t[]>(kReadBufferSize);
  HciPacketizer packetizer_;
  util::FdWatcher watcher_;
};

class TransportUartH4 : public TransportInstance,
                        public virtual PowerManager,
                        public virtual UartManager,
                        public virtual Subscriber {
 public:
  static constexpr uint32_t kLpmIdleMs = 500;

  TransportUartH4() = default;
  ~TransportUartH4() override;

  bool Initialize(TransportInstanceCallback* callback) override;
  void Cleanup() override;
  bool IsTransportActive() const override;
  bool Send(const hci::HalPacket& packet) override;
  TransportType GetInstanceTransportType() const override { return TransportType::kUartH4; }

  bool ResumeFromLowPowerMode() override;
  bool SuspendToLowPowerMode() override;
  bool IsLowPowerModeSetupCompleted() const override;
  void NotifyHalStateChange(HalState state) override;
  bool SetupLowPowerMode() override;
  void TeardownLowPowerMode() override;

  bool InitializeDataPath();
  void TerminateDataPath();
  void RefreshLpmTimer();
  bool IsTransportWakelockEnabled() const;
  void EnableTransportWakelock(bool enable);

 private:
  TransportInstanceCallback* callback_ = nullptr;
  std::unique_ptr<DataProcessor> data_processor_;
  mutable std::recursive_mutex mutex_;
  util::Timer idle_timer_;
  bool resumed_ = false;
  bool transport_wakelock_enabled_ = true;
};

}  // namespace bluetooth_hal::transport
