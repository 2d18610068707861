#pragma once

// Vendor transport 101: the controller on the application processor's UART
// with RTS voted by software, so that the UART may sleep between transfers.
// The process-wide RtsHandler owns the votes on its own worker thread: RTS
// goes on before the host writes and while the controller holds host wake,
// and off 500 ms after both have ended (a transmit keeps it on for 500 ms
// after itself). The kernel's Bluetooth sleep driver reports host wake with
// SIGIO to the thread whose id the handler wrote to its "btpid" node; the
// signal's value is 1 (asserted) or 0 (deasserted).
//
// An unvote is scheduled only while RTS is voted on, so that a host wake
// deasserted while RTS is already off cannot leave the next assertion
// without its vote.
//
// The signal handler only writes the value to a pipe (a worker's queue is
// guarded by a mutex the interrupted thread may hold); a thread of the
// handler reads the pipe and posts the task.

#include <signal.h>

#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "bluetooth_hal/transport/transport_uart_h4.h"
#include "bluetooth_hal/util/timer_manager.h"
#include "bluetooth_hal/util/worker.h"

namespace bluetooth_hal::zandrel::watch::transport {

inline constexpr int kSoftwareRtsTransportType = 101;

enum class RtsTask : uint8_t {
  kInitialize = 0,
  kCleanup = 1,
  kUnvoteRts = 2,
  kHostWakeAsserted = 3,
  kHostWakeDeasserted = 4,
  kTxRtsOn = 5,
  kTxDone = 6,
};

class RtsHandler {
 public:
  static constexpr char kRtsControlNode[] = "/sys/class/tty/ttyHS0/device/hs_uart_operation";
  static constexpr char kBtPidNode[] = "/proc/bluetooth/sleep/btpid";
  // The serial driver's clock votes, written as they stand (4 bytes).
  static constexpr char kVoteOn[] = "67ty";
  static constexpr char kVoteOff[] = "81ky";
  static constexpr uint32_t kUnvoteDelayMs = 500;
  static constexpr uint32_t kTxWindowMs = 500;
  static constexpr size_t kQueueCapacity = 10;
  static constexpr int kHostWakeSignal = 29;  // SIGIO

  static RtsHandler& GetHandler();

  RtsHandler();
  ~RtsHandler();
  RtsHandler(const RtsHandler&) = delete;
  RtsHandler& operator=(const RtsHandler&) = delete;

  // kTxRtsOn waits until it has run; every other task is queued.
  void Post(RtsTask task);

  // No task queued or running.
  bool IsIdleForTesting() { return !worker_ || worker_->IsIdleForTesting(); }

 private:
  void TaskHandler(RtsTask task);
  void VoteUartRts(bool on);
  void TryUnvoteRts();
  void HandleTxRtsOn();
  void PostTxRtsOnSequentially();
  bool SetupHostWakeSignalHandler();
  static void HostWakeSignalHandler(int signal, siginfo_t* info, void* context);
  // Reads the values the signal handler wrote and posts their tasks.
  void RunSignalReader();
  void HandleHostWakeValue(int value);

  int rts_fd_ = -1;
  bluetooth_hal::util::Timer unvote_timer_;
  bluetooth_hal::util::Timer tx_timer_;
  // The last vote written (the unvote timer runs only while it is on).
  bool rts_on_ = false;
  uint32_t rx_active_ = 0;
  uint32_t tx_active_ = 0;
  std::mutex promise_mutex_;
  std::shared_ptr<std::promise<void>> tx_promise_;
  int signal_pipe_[2] = {-1, -1};
  std::thread signal_reader_;
  std::unique_ptr<bluetooth_hal::util::Worker<RtsTask>> worker_;
};

class TransportUartH4SoftwareRts : public bluetooth_hal::transport::TransportUartH4 {
 public:
  bool Initialize(bluetooth_hal::transport::TransportInstanceCallback* callback) override;
  void Cleanup() override;
  bool Send(const hci::HalPacket& packet) override;
  bluetooth_hal::transport::TransportType GetInstanceTransportType() const override {
    return static_cast<bluetooth_hal::transport::TransportType>(kSoftwareRtsTransportType);
  }
};

}  // namespace bluetooth_hal::zandrel::watch::transport
