// Reads H4 packets from the Bluetooth controller over a UART and writes packets to it.
// TryReadPacketType takes a free buffer and asks for one type byte; each finished read then leads
// through onDataReady to the header, the payload and the next packet. Finished packets pass
// through mUsedPackets to a dispatcher task, which delivers them and returns their buffers through
// mFreePackets. Host wake and power changes set a pending flag and wake their own tasks, which
// start or stop the reader under mLock. Sends block their caller, and a failed write drops later
// ones until the next power-on.
#define PW_LOG_MODULE_NAME "BT"

#include "chre/bt/platform_bt_uart_driver.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "chre/bt/hci_utils.h"
#include "pw_assert/check.h"
#include "pw_log/log.h"

namespace chre {
namespace {

using vek::chrono::SteadyClock;
using WakeState = vek::hardware::uart::UartBtSynaptics::BtControllerWakeState;
using IdleFlag = BtBoard::IdleFlag;

// UART states recorded with the debug collector (RTS, buffer, controller).
constexpr uint8_t kRtsAsserted = 0;
constexpr uint8_t kRtsHeldForSleep = 1;
constexpr uint8_t kBufferNone = 0;
constexpr uint8_t kBufferAvailable = 2;
constexpr uint8_t kControllerAsleep = 0;
constexpr uint8_t kControllerAwake = 1;
constexpr uint8_t kControllerWaiting = 2;

}  // namespace

const char* readingStateName(ReadingState state) {
  switch (state) {
    case ReadingState::kReadingType:
      return "ReadingType";
    case ReadingState::kReadingHeader:
      return "ReadingHeader";
    case ReadingState::kReadingPayload:
      return "ReadingPayload";
    case ReadingState::kWaitingForAvailableBuffers:
      return "WaitingForAvailableBuffers";
    case ReadingState::kIdle:
      return "Idle";
  }
  PW_CRASH("Invalid ReadingState enum: %d", static_cast<int>(state));
}

// Waking uses mWaker up, so several wakes before the next poll can end in one run. The handlers
// allow for that: they drain a queue or take a pending flag.
void PlatformBtUartDriver::WokenTask::wake() {
  std::lock_guard lock(mLock);
  std::move(mWaker).Wake();
}

// The waker is stored before the handler runs, so an event that comes in meanwhile polls the task
// again instead of being lost. The lock is free by then because a handler may wake its own task,
// and wake() takes it too. Pending as the only result keeps the task from completing.
pw::async2::Poll<> PlatformBtUartDriver::WokenTask::DoPend(pw::async2::Context& cx) {
  {
    std::lock_guard lock(mLock);
    PW_ASYNC_STORE_WAKER(cx, mWaker, "bt uart driver event");
  }
  (mDriver.*mRun)();
  return pw::async2::Pending();
}

PlatformBtUartDriver::PlatformBtUartDriver(BtBoard& board, BtControllerReceiver& receiver,
                                           WorkEnqueuer& workEnqueuer,
                                           BtDebugCollector& debugCollector,
                                           pw::async2::Dispatcher& dispatcher)
    : mBoard(board),
      mUart(board.uart()),
      mReceiver(&receiver),
      mWorkEnqueuer(workEnqueuer),
      mDebugCollector(debugCollector),
      mDispatcher(dispatcher),
      mReadTimer([this](SteadyClock::time_point) { onReadTimer(); }),
      mWaitForBufferTimer([this](SteadyClock::time_point) { onWaitForBufferTimer(); }),
      mPowerControl(board, workEnqueuer, debugCollector, *this) {
  // A buffer is in one place at a time: the free queue, mCurrentPacket, the used queue or the
  // hands of processUartData. All start out free.
  for (auto& buffer : mBuffers) {
    buffer.fill(kBufferFill);
    mFreePackets.producer().push(pw::span<uint8_t>(buffer));
  }
  mDispatcher.Post(mUartDataTask);
  mDispatcher.Post(mHostWakeTask);
  mDispatcher.Post(mPowerChangeTask);
}

// Timer and UART callbacks use this, so both are stopped before the members go away.
PlatformBtUartDriver::~PlatformBtUartDriver() {
  mReadTimer.Cancel();
  mWaitForBufferTimer.Cancel();
  if (mUart.IsEnabled()) {
    mUart.CancelRead();
    mUart.CancelWrite();
    mUart.Disable().IgnoreError();
  }
}

void PlatformBtUartDriver::enableHWInterface(bool enable) {
  if (enable) {
    const pw::Status status = mBoard.EnableBtInterface();
    PW_CHECK_OK(status, "EnableBtInterface failed!");
  } else {
    const pw::Status status = mBoard.DisableBtInterface();
    PW_CHECK_OK(status, "DisableBtInterface failed!");
  }
}

void PlatformBtUartDriver::enableLowPowerMode(bool on, uint8_t idleTime) {
  mPowerControl.enableLowPowerMode(on, idleTime);
}

int PlatformBtUartDriver::getBaudRate() { return static_cast<int>(mUart.GetBaudRate()); }

// Null is allowed: processUartData then still records each packet and returns its buffer, but
// delivers nothing.
void PlatformBtUartDriver::SetBtControllerReceiver(BtControllerReceiver* receiver) {
  mReceiver.store(receiver);
}

void PlatformBtUartDriver::SetSniffMode(bool enable) {
  PW_LOG_INFO("%s: %s", "SetSniffMode", enable ? "enable" : "disable");
  if (!enable) PW_LOG_INFO("Sniff Offload cannot be disabled");
  BtLinkActivityMonitor* monitor = mLinkMonitor.load();
  if (enable && monitor != nullptr) monitor->enableSniffOffload();
}

// mRecentError is an int so that -1 can mean no error while codes take 0 to 255; 0xFC is held as
// 252.
std::optional<uint8_t> PlatformBtUartDriver::recentError() {
  const int error = mRecentError.load();
  if (error < 0) return std::nullopt;
  return static_cast<uint8_t>(error);
}

// Keeps the code for triggerDebugInfoDump instead of sending it. The time is stored first, so a
// reader that sees the new code does not pair it with the older time.
void PlatformBtUartDriver::setRecentError(ArbitratorErrorCode code) {
  mRecentErrorTicks.store(SteadyClock::now().time_since_epoch().count());
  mRecentError.store(static_cast<uint8_t>(code));
}

// The collector is called from the worker, not in the caller's context, which may be a timer or
// UART callback. The lambda captures nothing, so it gets its collector and code from the Report
// bytes.
void PlatformBtUartDriver::reportError(ArbitratorErrorCode code) {
  struct Report {
    BtDebugCollector* collector;
    ArbitratorErrorCode code;
  };
  const Report report{&mDebugCollector, code};
  const pw::Status queued = mWorkEnqueuer.enqueueWork(
      [](void* data) {
        const auto* r = static_cast<const Report*>(data);
        r->collector->reportBqrError(r->code, nullptr);
      },
      &report, sizeof(report));
  // Debug history and reports are best effort: a full worker queue drops
  // them rather than stopping the firmware.
  if (!queued.ok())
    PW_LOG_WARN("Bluetooth error report 0x%x dropped: worker busy", static_cast<unsigned>(code));
}

void PlatformBtUartDriver::recordUart(uint8_t rts, uint8_t buffer, uint8_t controller) {
  struct Record {
    BtDebugCollector* collector;
    uint8_t rts;
    uint8_t buffer;
    uint8_t controller;
  };
  const Record record{&mDebugCollector, rts, buffer, controller};
  const pw::Status queued = mWorkEnqueuer.enqueueWork(
      [](void* data) {
        const auto* r = static_cast<const Record*>(data);
        r->collector->recordBtUartInfo(r->rts, r->buffer, r->controller);
      },
      &record, sizeof(record));
  if (!queued.ok()) PW_LOG_DEBUG("Bluetooth debug record dropped: worker busy");
}

void PlatformBtUartDriver::triggerDebugInfoDump() {
  const std::optional<uint8_t> error = recentError();
  if (!error.has_value()) return;
  const int64_t age = SteadyClock::now().time_since_epoch().count() - mRecentErrorTicks.load();
  // An age equal to the lifetime is already too old: with 60 s, an error is sent at 59 s and
  // skipped at 60 s.
  if (age >= SteadyClock::for_at_least(kRecentErrorLifetime).count()) return;
  PW_LOG_INFO("Sending recent error to host: %d", static_cast<int>(*error));
  reportError(static_cast<ArbitratorErrorCode>(*error));
}

// --- Reading ---------------------------------------------------------------

void PlatformBtUartDriver::TryReadPacketType() {
  // Ends in one of three states: waiting for want of a buffer, idle under a silent, sleeping
  // controller, or reading a type byte. Callers other than the read callbacks hold mLock.
  mCurrentType = 0;
  const ReadingState previous = mReadingState.load();
  // A buffer left over from a cancelled read is used again; taking another one here would lose it.
  if (!mCurrentPacket.has_value()) {
    if (mFreePackets.size() == 0) {
      // Only the first failed try arms the timer, so further ones do not push the time-out back.
      if (previous != ReadingState::kWaitingForAvailableBuffers) {
        mReadingState = ReadingState::kWaitingForAvailableBuffers;
        mWaitForBufferTimer.InvokeAfter(SteadyClock::for_at_least(kWaitForBufferTimeout));
        recordUart(kRtsAsserted, kBufferNone, kControllerWaiting);
      }
      return;
    }
    pw::span<uint8_t>& buffer = mFreePackets.consumer().front();
    mCurrentPacket = buffer;
    mFreePackets.consumer().pop();
    PW_CHECK_PTR_NE(mCurrentPacket.value().data(), nullptr);
  }
  if (previous == ReadingState::kWaitingForAvailableBuffers) {
    mWaitForBufferTimer.Cancel();
    recordUart(kRtsAsserted, kBufferAvailable, kControllerWaiting);
  }
  // Nothing waiting marks the receive side idle until onDataReady sees a valid type byte. If the
  // controller sleeps as well, no read starts, and processHostWakeEvent resumes from kIdle.
  if (mUart.ConservativeReadAvailable() == 0) {
    mBoard.setIdle(IdleFlag::kRx, true);
    if (mControllerActive.load() == 0) {
      mReadingState = ReadingState::kIdle;
      return;
    }
  }
  mReadingState = ReadingState::kReadingType;
  Receive(&mCurrentType, 1);
}

// Callers set the reading state first, as it picks the time-out. The timer is armed before the
// read because a read that ends inside Read() runs onReadDone, which has to find the timer it
// cancels.
void PlatformBtUartDriver::Receive(uint8_t* buffer, size_t length) {
  switch (mReadingState.load()) {
    case ReadingState::kReadingHeader:
    case ReadingState::kReadingPayload:
      mReadTimer.InvokeAfter(SteadyClock::for_at_least(kHeaderPayloadTimeout));
      break;
    case ReadingState::kReadingType:
      // Without low power mode a quiet controller is normal, so a type read may wait without
      // limit.
      if (mPowerControl.lpmState() != LpmPowerState::Disabled) {
        mReadTimer.InvokeAfter(SteadyClock::for_at_least(kTypeTimeout));
      }
      break;
    default:
      PW_CRASH("Invalid ReadingState to start UART read: %d",
               static_cast<int>(mReadingState.load()));
  }
  const pw::Status status = mUart.Read(pw::as_writable_bytes(pw::span(buffer, length)),
                                       [this](pw::Status result) { onReadDone(result); });
  if (!status.ok()) {
    PW_LOG_ERROR("UART read could not start: %s", status.str());
  }
}

void PlatformBtUartDriver::onReadDone(pw::Status status) {
  if (status.ok()) {
    mReadTimer.Cancel();
    onDataReady();
    return;
  }
  // The driver cancels reads itself for sleep, a baud change and power-off, so this is no error.
  if (status.IsCancelled()) return;
  PW_LOG_ERROR("Unexpected UART read status %s", status.str());
  reportError(ArbitratorErrorCode::kUnexpectedUartReadStatus);
  LogUartState();
}

// onReadDone has already cancelled the timer, so no time-out report follows this one. Power-off
// sets kIdle, from which the next power-on reads again.
void PlatformBtUartDriver::stopReading(const char* why) {
  PW_LOG_ERROR("%s: reading stops until the controller restarts", why);
  // No read is started: the reader waits as if for a type byte.
  mReadingState = ReadingState::kReadingType;
  reportError(ArbitratorErrorCode::kUnknownPacketType);
}

void PlatformBtUartDriver::ReadPacketHeader() {
  mReadingState = ReadingState::kReadingHeader;
  PW_CHECK_INT_GT(static_cast<int>(mHeaderSize), 0);
  Receive(mCurrentPacket.value().data(), mHeaderSize);
}

void PlatformBtUartDriver::ReadPacketPayload() {
  mReadingState = ReadingState::kReadingPayload;
  PW_CHECK(mCurrentPacket.has_value());
  if (mPayloadSize == 0) {
    PW_LOG_INFO("Requested payload read with size 0 for packet type %u",
                static_cast<unsigned>(mCurrentType));
    completePacket();
    return;
  }
  // Were kMaxUartReadSize 1000, a payload of 2765 bytes would take reads of 1000, 1000 and 765.
  const size_t part = std::min(kMaxUartReadSize, mPayloadSize - mPayloadRead);
  uint8_t* at = mCurrentPacket.value().data() + mHeaderSize + mPayloadRead;
  // Counts requested bytes and must grow before Receive: if the read ends inside that call,
  // onDataReady already compares it with mPayloadSize.
  mPayloadRead += part;
  Receive(at, part);
}

void PlatformBtUartDriver::completePacket() {
  // The push comes first because TryReadPacketType clears mCurrentType. mCurrentPacket must be
  // empty by then, or the reader would write over a packet still waiting in the used queue.
  mUsedPackets.producer().push(
      UsedPacket{static_cast<H4PacketType>(mCurrentType), mCurrentPacket.value()});
  mCurrentPacket.reset();
  mUartDataTask.wake();
  TryReadPacketType();
}

void PlatformBtUartDriver::onDataReady() {
  switch (mReadingState.load()) {
    case ReadingState::kReadingType: {
      PW_CHECK(mCurrentPacket.has_value());
      const pw::Result<size_t> header =
          BtHciUtils::getHciHeaderSize(static_cast<H4PacketType>(mCurrentType));
      // An unknown type has no known length, so the start of the next packet cannot be found. No
      // further read is started.
      if (!header.ok()) {
        PW_LOG_ERROR("Unknown H4 packet type 0x%x", static_cast<unsigned>(mCurrentType));
        reportError(ArbitratorErrorCode::kUnknownPacketType);
        return;
      }
      mBoard.setIdle(IdleFlag::kRx, false);
      mHeaderSize = header.value();
      ReadPacketHeader();
      return;
    }
    case ReadingState::kReadingHeader: {
      const pw::Result<size_t> payload = BtHciUtils::getHciPayloadSize(
          static_cast<H4PacketType>(mCurrentType),
          pw::span<const uint8_t>(mCurrentPacket.value().data(), mHeaderSize));
      PW_CHECK_OK(payload.status());
      // For the ACL header 40 00 FF 0F the payload is 0x0FFF = 4095 bytes, and 4 + 4095 = 4099
      // exceeds the 2769-byte buffer. With CD 0A it is 2765, and 4 + 2765 = 2769 just fits.
      if (mHeaderSize + payload.value() > kPacketBufferSize) {
        // Never read past the buffer: the stream cannot be trusted after
        // such a header.
        PW_LOG_ERROR("H4 packet of type %u announces %u bytes, more than %u",
                     static_cast<unsigned>(mCurrentType),
                     static_cast<unsigned>(mHeaderSize + payload.value()),
                     static_cast<unsigned>(kPacketBufferSize));
        stopReading("Oversized H4 packet");
        return;
      }
      mPayloadSize = payload.value();
      mPayloadRead = 0;
      ReadPacketPayload();
      return;
    }
    case ReadingState::kReadingPayload:
      PW_CHECK(mCurrentPacket.has_value());
      if (mPayloadRead < mPayloadSize) {
        ReadPacketPayload();
      } else {
        completePacket();
      }
      return;
    case ReadingState::kWaitingForAvailableBuffers:
      PW_CRASH("onDataReadyCb in kWaitingForAvailableBuffers reading state");
    case ReadingState::kIdle:
      PW_LOG_INFO("onDataReadyCb ignoring data ready callback when not reading");
      return;
  }
}

void PlatformBtUartDriver::snoopPacket(bool tx, H4PacketType type, const uint8_t* bytes,
                                       size_t length) {
  // The bytes passed in exclude the type, which goes in front here. The copy on the stack has a
  // fixed size, so longer packets are cut to kSnoopPacketSize.
  std::array<std::byte, 1 + kSnoopPacketSize> h4;
  h4[0] = static_cast<std::byte>(type);
  const size_t kept = std::min(length, kSnoopPacketSize);
  std::memcpy(h4.data() + 1, bytes, kept);
  const pw::ConstByteSpan packet(h4.data(), 1 + kept);
  if (tx) {
    mSnoopBuffer.AddTx(packet);
  } else {
    mSnoopBuffer.AddRx(packet);
  }
}

void PlatformBtUartDriver::processUartData() {
  while (mUsedPackets.size() > 0) {
    UsedPacket packet = mUsedPackets.consumer().front();
    mUsedPackets.consumer().pop();
    PW_CHECK(!packet.buffer.empty());
    const pw::Result<size_t> header = BtHciUtils::getHciHeaderSize(packet.type);
    PW_CHECK_OK(header.status());
    const pw::Result<size_t> payload =
        BtHciUtils::getHciPayloadSize(packet.type, packet.buffer.first(header.value()));
    PW_CHECK_OK(payload.status());
    // The event 0E 04 01 03 0C 00 has a 2-byte header that announces 4 bytes, so size is 6; the
    // type byte is not in the buffer.
    const size_t size = header.value() + payload.value();
    mDebugCollector.recordHciPacketInfo(Role::BT_CONTROLLER, Role::ARBITER,
                                        static_cast<uint16_t>(size), packet.type,
                                        packet.buffer.data());
    snoopPacket(false, packet.type, packet.buffer.data(), size);
    BtControllerReceiver* receiver = mReceiver.load();
    if (receiver != nullptr) {
      BtLinkActivityMonitor* monitor = mLinkMonitor.load();
      if (monitor != nullptr) {
        monitor->MonitorRxActivity(packet.type, packet.buffer.data(), static_cast<uint32_t>(size));
      }
      receiver->onHciPacketReceivedFromController(packet.type, packet.buffer.data(),
                                                  static_cast<uint32_t>(size));
    }
    // The reader wrote no further than size, so this restores the whole fill. The receiver has
    // returned by now and must not keep the pointer, as the buffer is about to be used again.
    std::memset(packet.buffer.data(), kBufferFill, size);
    mFreePackets.producer().push(packet.buffer);
    if (mReadingState.load() == ReadingState::kWaitingForAvailableBuffers) {
      std::lock_guard lock(mLock);
      TryReadPacketType();
    }
  }
}

// --- Timers ------------------------------------------------------------------

void PlatformBtUartDriver::onReadTimer() {
  PW_LOG_WARN("Uart Read Timer Expired");
  LogUartState();
  switch (mReadingState.load()) {
    case ReadingState::kReadingHeader:
    case ReadingState::kReadingPayload:
      reportError(ArbitratorErrorCode::kPacketNotCompleteInTime);
      return;
    // A missing type byte may only mean that nothing was sent, so it is kept for a later dump; a
    // packet cut off midway is reported at once.
    case ReadingState::kReadingType:
      setRecentError(ArbitratorErrorCode::kNoPacketTypeInTime);
      return;
    default:
      PW_CRASH("Invalid UART reading state during UartReadTimerCallback: %s",
               readingStateName(mReadingState.load()));
  }
}

void PlatformBtUartDriver::onWaitForBufferTimer() {
  PW_LOG_WARN("Waiting For Buffer Timer Expired");
  setRecentError(ArbitratorErrorCode::kNoFreeBuffer);
}

// --- Transmit ------------------------------------------------------------------

void PlatformBtUartDriver::sendH4HciPacketToController(const uint8_t* h4, uint32_t length) {
  if (!mUart.IsEnabled()) {
    PW_LOG_WARN("sendH4HciPacketToController: UART not enabled");
    return;
  }
  if (h4 == nullptr || length == 0) return;
  BtLinkActivityMonitor* monitor = mLinkMonitor.load();
  if (monitor != nullptr) monitor->MonitorTxActivity(h4, length);
  // Held for the whole packet so that parts of two packets cannot mix. A sender that waited here
  // during a failed send then sees mTxBlocked.
  std::lock_guard txLock(mTxMutex);
  if (mTxBlocked.load() != 0) {
    PW_LOG_WARN("Drop data since Tx was blocked. num bytes: %d", static_cast<int>(length));
    return;
  }
  // Both outcomes below reach onTxEnd, so do not return between the two calls.
  mPowerControl.onTx();
  snoopPacket(true, static_cast<H4PacketType>(h4[0]), h4 + 1, length - 1);

  uint32_t sent = 0;
  bool timedOut = false;
  pw::Status status;
  while (sent < length) {
    const size_t part = std::min<size_t>(kMaxUartWriteSize, length - sent);
    const int hostWakeBefore = mBoard.hostWake().IsStateActive().value_or(false) ? 1 : 0;
    const int devWakeBefore = mPowerControl.lpmState() != LpmPowerState::Disabled ? 1 : 0;
    const int ctsBefore = mUart.GetCtsState() ? 1 : 0;
    // A write that timed out may release late; left in place, that release would end the wait
    // below before the new write is done.
    mWriteNotification.try_acquire();  // clear a stale release
    const pw::Status started =
        mUart.Write(pw::as_bytes(pw::span(h4 + sent, part)), [this](pw::Status result) {
          mWriteStatus.store(static_cast<int>(result.code()));
          mWriteNotification.release();
        });
    if (!started.ok()) {
      status = started;
      break;
    }
    if (!mWriteNotification.try_acquire_for(kWriteTimeout)) {
      timedOut = true;
      PW_LOG_ERROR("UART send timed out! %d of %d bytes sent", static_cast<int>(sent),
                   static_cast<int>(length));
      PW_LOG_ERROR("MCU Pin States: before uart.tx(): host_wake: %d, dev_wake: %d, cts: %d",
                   hostWakeBefore, devWakeBefore, ctsBefore);
      PW_LOG_ERROR("MCU Pin States: after uart.tx(): host_wake: %d, dev_wake: %d, cts: %d",
                   mBoard.hostWake().IsStateActive().value_or(false) ? 1 : 0, devWakeBefore,
                   mUart.GetCtsState() ? 1 : 0);
      mUart.DumpRegisterStatus();
      break;
    }
    sent += static_cast<uint32_t>(part);
    status = pw::Status(static_cast<pw::Status::Code>(mWriteStatus.load()));
    // Cancelled alone does not end the loop. Power-off cancels the write and disables the UART, so
    // that case becomes an error here and the rest is not sent.
    if (!mUart.IsEnabled()) status = pw::Status::Unavailable();
    if (!status.ok() && !status.IsCancelled()) break;
  }
  if (timedOut || (!status.ok() && !status.IsCancelled())) {
    if (!timedOut) PW_LOG_ERROR("UART send finished with error: %s", status.str());
    // A write still pending would go on using h4, which belongs to the caller. The block keeps
    // later packets from following a half-sent one.
    mUart.CancelWrite();
    mTxBlocked.store(1);
    reportError(ArbitratorErrorCode::kUartWriteFailed);
  } else {
    mDebugCollector.recordH4PacketInfo(Role::ARBITER, Role::BT_CONTROLLER,
                                       static_cast<uint16_t>(length), h4);
  }
  mPowerControl.onTxEnd();
}

// --- Baud rate, sleep and power ---------------------------------------------------

void PlatformBtUartDriver::setBaudRate(int baud, uint8_t stopBits) {
  if (!mUart.IsEnabled()) {
    PW_LOG_WARN("setBaudRate: UART not enabled");
    return;
  }
  PW_LOG_INFO("Changing baud: %d. Stop bits: %u", baud, static_cast<unsigned>(stopBits));
  {
    std::lock_guard lock(mLock);
    // A half-read packet is given up before the rate changes; its buffer stays in mCurrentPacket
    // for the type read started below.
    mReadTimer.Cancel();
    mUart.CancelRead();
    mUart.CancelWrite();
    mUart.SetBaudRate(static_cast<uint32_t>(baud)).IgnoreError();
    mReadingState = ReadingState::kIdle;
    TryReadPacketType();
  }
  mDebugCollector.recordBtConfigBaudRateInfo(baud);
}

// Leaves the reader to processHostWakeEvent, without taking mLock, as the log text below speaks of
// an interrupt. Sleep is passed to the UART at once; waking waits until the task has seen to the
// reader.
void PlatformBtUartDriver::PrepareForPowerModeChange(bool toSleep) {
  mControllerActive = toSleep ? 0 : 1;
  if (mUart.IsEnabled()) {
    if (toSleep) {
      mUart.SetBtControllerWakeState(WakeState::kAsleep);
      recordUart(kRtsHeldForSleep, kBufferAvailable, kControllerAsleep);
      if (mReadingState.load() == ReadingState::kReadingHeader) {
        PW_LOG_INFO("Reading packet header when BT controller went to sleep");
      } else if (mReadingState.load() == ReadingState::kReadingPayload) {
        PW_LOG_INFO("Reading packet payload when BT controller went to sleep");
      }
    }
    mHostWakePending = 1;
    mHostWakeTask.wake();
    return;
  }
  PW_LOG_ERROR("UART disabled during host wake ISR! LPM state: %s Reading state: %s RTS: %d",
               lpmPowerStateName(mPowerControl.lpmState()), readingStateName(mReadingState.load()),
               mUart.GetRtsState() ? 1 : 0);
  reportError(ArbitratorErrorCode::kHostWakeWithUartDisabled);
}

void PlatformBtUartDriver::processHostWakeEvent() {
  // Taking the flag in one step means a change that comes later sets it again and gets its own
  // run.
  if (mHostWakePending.exchange(0) == 0) return;
  std::lock_guard lock(mLock);
  if (mControllerActive.load() != 0) {
    if (mReadingState.load() == ReadingState::kIdle) {
      TryReadPacketType();
      PW_CHECK_INT_EQ(static_cast<int>(mReadingState.load()),
                      static_cast<int>(ReadingState::kReadingType));
    }
    // The type read comes first, so that it is pending when the controller may send.
    mUart.SetBtControllerWakeState(WakeState::kAwake);
    recordUart(kRtsAsserted, kBufferAvailable, kControllerAwake);
    return;
  }
  // A type read with a byte waiting goes on, as do header and payload reads, so no packet is cut
  // in half.
  if (mReadingState.load() == ReadingState::kReadingType &&
      mUart.ConservativeReadAvailable() == 0) {
    mReadTimer.Cancel();
    mUart.CancelRead();
    mReadingState = ReadingState::kIdle;
  }
}

// Waits for processPowerChangeEvent, so a call from a dispatcher task would hold up the very task
// it waits for. The first try_acquire drops a release left by a change that timed out.
void PlatformBtUartDriver::onChipPowerChange(bool on, bool controlRegulator) {
  mPowerChangeNotification.try_acquire();
  if (on) {
    mChipPowered = 1;
    mDebugCollector.start();
    mDebugCollector.recordBtChipPowerEnableInfo(0);
    mPowerControl.onChipPowerChange(true, controlRegulator);
    mBoard.sleepFor(kPowerOnSettle);
    mPowerChangePending = 1;
    mPowerChangeTask.wake();
    if (!mPowerChangeNotification.try_acquire_for(kPowerChangeTimeout)) {
      PW_LOG_ERROR("BT controller did not power on");
    }
    mRecentError.store(-1);
    mRecentErrorTicks.store(0);
    mTxBlocked.store(0);
    return;
  }
  mChipPowered = 0;
  // Sends are refused first, then the reader stops, and only then is the power control told.
  mTxBlocked.store(1);
  mPowerChangePending = 1;
  mPowerChangeTask.wake();
  if (!mPowerChangeNotification.try_acquire_for(kPowerChangeTimeout)) {
    PW_LOG_ERROR("BT controller did not power off");
  }
  mPowerControl.onChipPowerChange(false, controlRegulator);
  mBoard.sleepFor(kPowerOffSettle);
  mDebugCollector.stop();
}

void PlatformBtUartDriver::processPowerChangeEvent() {
  if (mPowerChangePending.exchange(0) == 0) return;
  {
    std::lock_guard lock(mLock);
    if (mChipPowered.load() == 0) {
      mReadTimer.Cancel();
      mWaitForBufferTimer.Cancel();
      if (mUart.IsEnabled()) {
        mUart.CancelRead();
        mUart.CancelWrite();
      }
      mUart.Disable().IgnoreError();
      mReadingState = ReadingState::kIdle;
      mCurrentType = 0;
      mHostWakePending = 0;
      // With 0 and no data, TryReadPacketType would settle in kIdle, and power-on would start no
      // read.
      mControllerActive = 1;
      // Undelivered packets are dropped, but their buffers must return or the next power-on would
      // run short.
      while (mUsedPackets.size() > 0) {
        const UsedPacket packet = mUsedPackets.consumer().front();
        mUsedPackets.consumer().pop();
        PW_CHECK(!packet.buffer.empty());
        std::memset(packet.buffer.data(), kBufferFill, packet.buffer.size());
        mFreePackets.producer().push(packet.buffer);
      }
      mBoard.setIdle(IdleFlag::kRx, true);
    } else {
      mUart.Enable().IgnoreError();
      PW_CHECK_INT_EQ(static_cast<int>(mReadingState.load()),
                      static_cast<int>(ReadingState::kIdle));
      TryReadPacketType();
      mUart.SetBtControllerWakeState(WakeState::kAwake);
    }
  }
  mPowerChangeNotification.release();
}

// The fields are read without mLock, so the logged values may not fit together exactly.
void PlatformBtUartDriver::LogUartState() {
  PW_LOG_INFO("LogUartState: rts: %d, controller active: %d", mUart.GetRtsState() ? 1 : 0,
              static_cast<int>(mControllerActive.load()));
  PW_LOG_INFO(
      "LogUartState: reading state: %s, packet type: %d, header size: %d, payload size: %d, "
      "payload size read: %d",
      readingStateName(mReadingState.load()), static_cast<int>(mCurrentType),
      static_cast<int>(mHeaderSize), static_cast<int>(mPayloadSize),
      static_cast<int>(mPayloadRead));
  PW_LOG_INFO("LogUartState: unused packet queue size: %d, used packet queue size: %d",
              static_cast<int>(mFreePackets.size()), static_cast<int>(mUsedPackets.size()));
  if (mCurrentPacket.has_value()) {
    PW_LOG_INFO("mCurrentPacket: type: %d, size: %u", static_cast<int>(mCurrentType),
                static_cast<unsigned>(mCurrentPacket->size()));
  }
}

}  // namespace chre
