#pragma once

// The only code that touches the Bluetooth controller's UART. It reads H4
// packets into three fixed buffers of 2769 bytes, hands each complete packet
// to its receiver (the arbiter) on "BtRxTask", writes H4 packets with a
// 2000 ms limit per write, changes the baud rate, records every packet in a
// snoop buffer and follows the controller's sleep and wake.
//
// Reading: ReadingType -> ReadingHeader -> ReadingPayload -> ReadingType,
// one UART read per step (completions run in interrupt context and only
// move the state machine). No free buffer parks the reader in
// WaitingForAvailableBuffers until processUartData returns one (error 0xF8
// after 2 s); a sleeping controller parks it in Idle. An unknown type byte,
// and a header announcing more than a buffer holds, stop reading (error
// 0xE0) until the next power change or sleep-and-wake.
//
// Tasks on the dispatcher ("BtRxTask"): processUartData,
// processHostWakeEvent, processPowerChangeEvent. Error reports and debug
// records from interrupt context go through the worker ("BtWorker").
// Sends run on the caller's thread, one at a time.

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

#include "chre/bt/bt_board.h"
#include "chre/bt/bt_debug_collector.h"
#include "chre/bt/bt_interfaces.h"
#include "chre/bt/platform_bt_power_control.h"
#include "chre/target_platform/work_enqueuer.h"
#include "chre/util/atomic_spsc_queue.h"
#include "pw_async2/dispatcher.h"
#include "pw_bluetooth/snoop.h"
#include "pw_span/span.h"
#include "pw_sync/interrupt_spin_lock.h"
#include "pw_sync/mutex.h"
#include "pw_sync/timed_thread_notification.h"
#include "vek/chrono/steady_timer.h"

namespace chre {

enum class ReadingState : uint8_t {
  kReadingType = 0,
  kReadingHeader = 1,
  kReadingPayload = 2,
  kWaitingForAvailableBuffers = 3,
  kIdle = 4,
};
const char* readingStateName(ReadingState state);

class PlatformBtUartDriverBase : public IBtPowerControlCallback {
 public:
  ~PlatformBtUartDriverBase() override = default;
};

class PlatformBtUartDriver final : public PlatformBtUartDriverBase, public BtControllerSender {
 public:
  static constexpr size_t kNumPacketBuffers = 3;
  static constexpr size_t kPacketBufferSize = 2769;
  static constexpr size_t kMaxUartReadSize = 2784;  // the board UART's receive buffer
  static constexpr size_t kMaxUartWriteSize = 2784;
  static constexpr uint8_t kBufferFill = 0xAA;
  static constexpr auto kHeaderPayloadTimeout = std::chrono::seconds(1);
  static constexpr auto kTypeTimeout = std::chrono::seconds(2);
  static constexpr auto kWaitForBufferTimeout = std::chrono::seconds(2);
  static constexpr auto kWriteTimeout = std::chrono::milliseconds(2000);
  static constexpr auto kPowerChangeTimeout = std::chrono::milliseconds(2000);
  static constexpr auto kPowerOnSettle = std::chrono::milliseconds(20);
  static constexpr auto kPowerOffSettle = std::chrono::milliseconds(10);
  static constexpr auto kRecentErrorLifetime = std::chrono::seconds(60);
  static constexpr size_t kSnoopBufferSize = 4096;
  static constexpr size_t kSnoopPacketSize = 128;

  PlatformBtUartDriver(BtBoard& board, BtControllerReceiver& receiver, WorkEnqueuer& workEnqueuer,
                       BtDebugCollector& debugCollector, pw::async2::Dispatcher& dispatcher);
  ~PlatformBtUartDriver() override;

  void enableHWInterface(bool enable);
  void onChipPowerChange(bool on, bool controlRegulator);
  void enableLowPowerMode(bool on, uint8_t idleTime);
  void setBaudRate(int baud, uint8_t stopBits);
  int getBaudRate();
  void sendH4HciPacketToController(const uint8_t* h4, uint32_t length) override;
  // Enabling hands sniff offload to the link activity monitor (the link
  // manager); it cannot be disabled.
  void SetSniffMode(bool enable);
  void setLinkActivityMonitor(BtLinkActivityMonitor* monitor) { mLinkMonitor.store(monitor); }
  void triggerDebugInfoDump();
  void SetBtControllerReceiver(BtControllerReceiver* receiver);

  void PrepareForPowerModeChange(bool toSleep) override;

  // For tests and diagnostics.
  ReadingState readingState() const { return mReadingState.load(); }
  std::optional<uint8_t> recentError();
  bool txBlocked() const { return mTxBlocked.load() != 0; }
  pw::bluetooth::Snoop& snoop() { return mSnoopBuffer; }
  PlatformBtPowerControl& powerControl() { return mPowerControl; }
  void LogUartState();

 private:
  struct UsedPacket {
    H4PacketType type;
    pw::span<uint8_t> buffer;
  };

  // A task of the dispatcher that runs `Run` whenever it is woken.
  class WokenTask : public pw::async2::Task {
   public:
    WokenTask(PlatformBtUartDriver& driver, void (PlatformBtUartDriver::*run)())
        : mDriver(driver), mRun(run) {}
    void wake();

   private:
    pw::async2::Poll<> DoPend(pw::async2::Context& cx) override;
    PlatformBtUartDriver& mDriver;
    void (PlatformBtUartDriver::*mRun)();
    pw::sync::InterruptSpinLock mLock;
    pw::async2::Waker mWaker;
  };

  // Reader steps (interrupt context or under mLock).
  void TryReadPacketType();
  void ReadPacketHeader();
  void ReadPacketPayload();
  void Receive(uint8_t* buffer, size_t length);
  void onReadDone(pw::Status status);
  void onDataReady();
  void completePacket();
  void stopReading(const char* why);

  void processUartData();
  void processHostWakeEvent();
  void processPowerChangeEvent();

  void onReadTimer();
  void onWaitForBufferTimer();
  void setRecentError(ArbitratorErrorCode code);
  // The worker reports `code` to the host.
  void reportError(ArbitratorErrorCode code);
  void recordUart(uint8_t rts, uint8_t buffer, uint8_t controller);
  void snoopPacket(bool tx, H4PacketType type, const uint8_t* bytes, size_t length);

  BtBoard& mBoard;
  vek::hardware::uart::UartBtSynaptics& mUart;
  std::atomic<BtControllerReceiver*> mReceiver;
  WorkEnqueuer& mWorkEnqueuer;
  BtDebugCollector& mDebugCollector;
  pw::async2::Dispatcher& mDispatcher;

  alignas(4) std::array<std::array<uint8_t, kPacketBufferSize>, kNumPacketBuffers> mBuffers;
  AtomicSpscQueue<pw::span<uint8_t>, kNumPacketBuffers> mFreePackets;
  AtomicSpscQueue<UsedPacket, kNumPacketBuffers> mUsedPackets;

  std::atomic<ReadingState> mReadingState{ReadingState::kIdle};
  uint8_t mCurrentType = 0;
  std::optional<pw::span<uint8_t>> mCurrentPacket;
  size_t mHeaderSize = 0;
  size_t mPayloadSize = 0;
  size_t mPayloadRead = 0;

  std::atomic<uint8_t> mControllerActive{1};
  std::atomic<uint8_t> mHostWakePending{0};
  std::atomic<uint8_t> mPowerChangePending{0};
  std::atomic<uint8_t> mChipPowered{0};
  std::atomic<uint8_t> mTxBlocked{0};
  std::atomic<int> mRecentError{-1};
  std::atomic<int64_t> mRecentErrorTicks{0};

  vek::chrono::SteadyTimer mReadTimer;
  std::atomic<BtLinkActivityMonitor*> mLinkMonitor{nullptr};
  vek::chrono::SteadyTimer mWaitForBufferTimer;
  WokenTask mUartDataTask{*this, &PlatformBtUartDriver::processUartData};
  WokenTask mHostWakeTask{*this, &PlatformBtUartDriver::processHostWakeEvent};
  WokenTask mPowerChangeTask{*this, &PlatformBtUartDriver::processPowerChangeEvent};
  pw::bluetooth::SnoopBuffer<kSnoopBufferSize, kSnoopPacketSize> mSnoopBuffer;

  pw::sync::InterruptSpinLock mLock;
  pw::sync::TimedThreadNotification mPowerChangeNotification;
  pw::sync::TimedThreadNotification mWriteNotification;
  pw::sync::Mutex mTxMutex;  // one send at a time
  std::atomic<int> mWriteStatus{0};
  PlatformBtPowerControl mPowerControl;
};

}  // namespace chre
