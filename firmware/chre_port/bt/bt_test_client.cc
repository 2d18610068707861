#define PW_LOG_MODULE_NAME "BT"

#include "chre/bt/bt_test_client.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>

#include "chre/bt/hci_utils.h"
#include "pw_log/log.h"
#include "pw_thread/sleep.h"
#include "pw_thread/yield.h"
#include "vek/chrono/steady_clock.h"

namespace chre {
namespace {

using vek::chrono::SteadyClock;

constexpr uint8_t kHciReset[] = {0x01, 0x03, 0x0C, 0x00};
constexpr uint8_t kReadLocalVersionCommand[] = {0x01, 0x01, 0x10, 0x00};
constexpr uint8_t kLoopbackModeLocal[] = {0x01, 0x02, 0x18, 0x01, 0x01};
constexpr uint8_t kBaudRateComplete[] = {0x0E, 0x04, 0x01, 0x18, 0xFC, 0x00};
constexpr size_t kResetResponseSize = 6;
constexpr size_t kAclHeaderSize = 4;    // handle, ACL length
constexpr size_t kL2capHeaderSize = 4;  // PDU length, channel id
constexpr size_t kLoopbackOverhead = 1 + kAclHeaderSize + kL2capHeaderSize;

uint16_t Get16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | (at[1] << 8)); }
void Put16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

float Seconds(SteadyClock::duration duration) {
  return static_cast<float>(duration.count()) / static_cast<float>(SteadyClock::period::den);
}

}  // namespace

BtChreTestClient::BtChreTestClient(BtArbiter& arbiter, PlatformBtUartDriver& uartDriver)
    : mArbiter(arbiter), mUartDriver(uartDriver) {
  mArbiter.registerBtHciClient(BtClientType::CHRE_TEST_CLIENT, this);
}

pw::Result<size_t> BtChreTestClient::Command(const uint8_t* command, uint32_t length,
                                             uint8_t* response, size_t responseSize) {
  size_t received = 0;
  mDone.try_acquire();
  {
    std::lock_guard lock(mResponseMutex);
    mHciResponseCallback = [&](const uint8_t* event, uint32_t eventLength) {
      received = std::min<size_t>(eventLength, responseSize);
      std::memcpy(response, event, received);
      received = eventLength;
      mDone.release();
    };
  }
  const BtArbiter::HciStatus status = mArbiter.sendHciPacketToController(
      command, length, true, BtClientType::CHRE_TEST_CLIENT, false);
  const bool answered =
      status != BtArbiter::HciStatus::FAILED && mDone.try_acquire_for(kCommandTimeout);
  std::lock_guard lock(mResponseMutex);
  if (!answered) {
    mHciResponseCallback = nullptr;
    return status == BtArbiter::HciStatus::FAILED ? pw::Status::Unavailable()
                                                  : pw::Status::DeadlineExceeded();
  }
  return received;
}

pw::Status BtChreTestClient::HciReset() {
  uint8_t response[kResetResponseSize + 8] = {};
  const pw::Result<size_t> size = Command(kHciReset, sizeof(kHciReset), response, sizeof(response));
  if (!size.ok()) {
    if (size.status().IsDeadlineExceeded()) PW_LOG_ERROR("ResetCommand timed out!");
    return size.status();
  }
  if (size.value() != kResetResponseSize) {
    PW_LOG_ERROR("ResetCommand received unexpected response size. Got %u, expected %u",
                 static_cast<unsigned>(size.value()), static_cast<unsigned>(kResetResponseSize));
    return pw::Status::OutOfRange();
  }
  if (response[5] != 0) {
    PW_LOG_ERROR("ResetCommand received unexpected response status. Got %u, expected %u",
                 static_cast<unsigned>(response[5]), 0u);
    return pw::Status::Internal();
  }
  return pw::OkStatus();
}

pw::Result<std::array<uint8_t, BtChreTestClient::kReadLocalVersionSize>>
BtChreTestClient::ReadLocalVersion() {
  std::array<uint8_t, kReadLocalVersionSize> response{};
  const pw::Result<size_t> size = Command(
      kReadLocalVersionCommand, sizeof(kReadLocalVersionCommand), response.data(), response.size());
  if (!size.ok()) {
    if (size.status().IsDeadlineExceeded()) PW_LOG_ERROR("ReadLocalVersion timed out!");
    return size.status();
  }
  if (size.value() != kReadLocalVersionSize) return pw::Status::OutOfRange();
  return response;
}

pw::Status BtChreTestClient::ChangeBaudRate(uint32_t baud) {
  uint8_t command[4 + 6] = {0x01, 0x18, 0xFC, 0x06, 0x00, 0x00};
  for (int i = 0; i < 4; ++i) command[6 + i] = static_cast<uint8_t>(baud >> (8 * i));
  uint8_t response[sizeof(kBaudRateComplete) + 8] = {};
  const pw::Result<size_t> size = Command(command, sizeof(command), response, sizeof(response));
  if (!size.ok()) {
    if (size.status().IsDeadlineExceeded()) PW_LOG_ERROR("ChangeBaudRateCommand timed out!");
    return size.status();
  }
  if (size.value() != sizeof(kBaudRateComplete)) {
    PW_LOG_ERROR("ChangeBaudRateCommand received unexpected response size. Got %u, expected %u",
                 static_cast<unsigned>(size.value()),
                 static_cast<unsigned>(sizeof(kBaudRateComplete)));
    return pw::Status::DataLoss();
  }
  if (std::memcmp(response, kBaudRateComplete, sizeof(kBaudRateComplete)) != 0) {
    PW_LOG_ERROR("ChangeBaudRateCommand received unexpected response!");
    return pw::Status::DataLoss();
  }
  mUartDriver.setBaudRate(static_cast<int>(baud), 1);
  return pw::OkStatus();
}

pw::Status BtChreTestClient::LoopbackModeStart() {
  uint8_t response[16] = {};
  const pw::Result<size_t> size =
      Command(kLoopbackModeLocal, sizeof(kLoopbackModeLocal), response, sizeof(response));
  if (!size.ok()) {
    if (size.status().IsDeadlineExceeded()) PW_LOG_ERROR("LoopbackModeStart timed out!");
    return size.status();
  }
  uint8_t eventCode = 0;
  if (!getHciEventCode(response, size.value(), &eventCode)) {
    PW_LOG_ERROR("Buffer does not contain an event code");
    return pw::Status::DataLoss();
  }
  if (eventCode != hci_event::kCommandComplete) {
    PW_LOG_ERROR("Loopback Mode Started got unexpected HCI event %x",
                 static_cast<unsigned>(eventCode));
    return pw::Status::DataLoss();
  }
  PW_LOG_INFO("Loopback Mode Started");
  return pw::OkStatus();
}

pw::Result<std::pair<float, float>> BtChreTestClient::LatencyProbe(uint32_t count) {
  if (count < kMinLatencyCount) {
    PW_LOG_ERROR("packet count must be at least %u, got %u",
                 static_cast<unsigned>(kMinLatencyCount), static_cast<unsigned>(count));
    return pw::Status::InvalidArgument();
  }
  double mean = 0;
  double squares = 0;
  for (uint32_t i = 1; i <= count; ++i) {
    const SteadyClock::time_point start = SteadyClock::now();
    const auto version = ReadLocalVersion();
    const float seconds = Seconds(SteadyClock::now() - start);
    if (!version.ok()) {
      PW_LOG_ERROR("ReadLocalVersion error: %s", version.status().str());
      return version.status();
    }
    PW_LOG_DEBUG("ReadLocalVersion response duration: %.5f sec", static_cast<double>(seconds));
    const double delta = seconds - mean;
    mean += delta / i;
    squares += delta * (seconds - mean);
    pw::this_thread::sleep_for(kLatencyProbeGap);
  }
  const double deviation = std::sqrt(squares / count);
  PW_LOG_INFO("HCI Command Latency: avg=%.5f sec stddev=%.5f sec", mean, deviation);
  return std::make_pair(static_cast<float>(mean), static_cast<float>(deviation));
}

pw::Result<std::pair<uint32_t, uint32_t>> BtChreTestClient::LoopbackThroughput(
    uint32_t count, uint32_t payloadSize) {
  if (count == 0) {
    PW_LOG_ERROR("Packet count must be greater than %u, got %u", 0u, static_cast<unsigned>(count));
    return pw::Status::InvalidArgument();
  }
  if (count > kMaxLoopbackCount) {
    PW_LOG_ERROR("Packet count must be less than %u, got %u",
                 static_cast<unsigned>(kMaxLoopbackCount), static_cast<unsigned>(count));
    return pw::Status::InvalidArgument();
  }
  if (payloadSize > kMaxLoopbackPayload) {
    PW_LOG_ERROR("Payload size must be less than %u, got %u",
                 static_cast<unsigned>(kMaxLoopbackPayload), static_cast<unsigned>(payloadSize));
    return pw::Status::InvalidArgument();
  }
  PW_TRY(LoopbackModeStart());

  // Checks each looped-back packet; the last one completes the run.
  struct Run {
    uint32_t count;
    uint32_t payloadSize;
    uint16_t expected = 1;
    std::optional<SteadyClock::time_point> rxStart;
    SteadyClock::time_point rxEnd;
    pw::Status rxStatus;
    bool rxDone = false;
  } run{count, payloadSize};
  mDone.try_acquire();
  {
    std::lock_guard lock(mPacketMutex);
    mHciPacketCallback = [this, &run](H4PacketType type, const uint8_t* bytes, uint32_t length) {
      if (run.rxDone || type == H4PacketType::kEvent) return;
      pw::Status status;
      const uint32_t payload = run.payloadSize;
      if (type != H4PacketType::kAcl) {
        PW_LOG_ERROR("Expected loopback packet type %u got %u",
                     static_cast<unsigned>(H4PacketType::kAcl), static_cast<unsigned>(type));
        status = pw::Status::NotFound();
      } else if (length != payload + kAclHeaderSize + kL2capHeaderSize) {
        PW_LOG_ERROR("Expected loopback packet size %u got %u", static_cast<unsigned>(payload + 8),
                     static_cast<unsigned>(length));
        status = pw::Status::OutOfRange();
      } else if ((Get16(bytes) & 0x0FFF) != kLoopbackHandle) {
        PW_LOG_ERROR("Expected loopback connection handle %u got %u",
                     static_cast<unsigned>(kLoopbackHandle),
                     static_cast<unsigned>(Get16(bytes) & 0x0FFF));
        status = pw::Status::DataLoss();
      } else if (Get16(bytes + 2) != payload + kL2capHeaderSize) {
        PW_LOG_ERROR("Expected loopback l2cap packet size %u got %u",
                     static_cast<unsigned>(payload + kL2capHeaderSize),
                     static_cast<unsigned>(Get16(bytes + 2)));
        status = pw::Status::DataLoss();
      } else if (Get16(bytes + 4) != payload) {
        PW_LOG_ERROR("Expected loopback l2cap pdu size %u got %u", static_cast<unsigned>(payload),
                     static_cast<unsigned>(Get16(bytes + 4)));
        status = pw::Status::DataLoss();
      } else if (Get16(bytes + 6) != run.expected) {
        PW_LOG_ERROR("Expected loopback cid %u got %u", static_cast<unsigned>(run.expected),
                     static_cast<unsigned>(Get16(bytes + 6)));
        status = pw::Status::DataLoss();
      } else {
        PW_LOG_DEBUG("Received loopback packet number %u", static_cast<unsigned>(run.expected));
        if (run.expected == 1) run.rxStart = SteadyClock::now();
        if (run.expected == run.count) {
          run.rxEnd = SteadyClock::now();
          run.rxDone = true;
          mDone.release();
        } else {
          ++run.expected;
        }
        return;
      }
      run.rxStatus = status;
      run.rxDone = true;
      mDone.release();
    };
  }
  PW_LOG_INFO("Set UART BtControllerReceiver to BtChreTestCLient");
  mUartDriver.SetBtControllerReceiver(this);

  static std::array<uint8_t, kLoopbackOverhead + kMaxLoopbackPayload> packet;
  packet[0] = static_cast<uint8_t>(H4PacketType::kAcl);
  Put16(&packet[1], kLoopbackHandle);
  Put16(&packet[3], static_cast<uint16_t>(payloadSize + kL2capHeaderSize));
  Put16(&packet[5], static_cast<uint16_t>(payloadSize));
  for (uint32_t i = 0; i < payloadSize; ++i)
    packet[kLoopbackOverhead + i] = static_cast<uint8_t>(i);
  const uint32_t packetSize = static_cast<uint32_t>(kLoopbackOverhead + payloadSize);

  const SteadyClock::time_point txStart = SteadyClock::now();
  for (uint32_t i = 1; i <= count; ++i) {
    Put16(&packet[7], static_cast<uint16_t>(i));
    mArbiter.sendHciPacketToController(packet.data(), packetSize, false, BtClientType::HOST, false);
    pw::this_thread::yield();
  }
  const float txSeconds = std::max(Seconds(SteadyClock::now() - txStart), 1e-6f);
  const uint32_t txBytes = count * payloadSize;
  const auto txThroughput = static_cast<uint32_t>(static_cast<float>(txBytes) / txSeconds);
  PW_LOG_INFO("Loopback sent %u bytes in %.5f sec for TX throughput %u B/s",
              static_cast<unsigned>(txBytes), static_cast<double>(txSeconds),
              static_cast<unsigned>(txThroughput));

  const float baud = static_cast<float>(std::max(mUartDriver.getBaudRate(), 1));
  const auto timeoutSeconds = static_cast<long long>(
      std::round(2.0f * static_cast<float>(packetSize) * static_cast<float>(count) / baud + 0.5f) +
      1);
  PW_LOG_INFO("Setting loopback timeout: %lld s", timeoutSeconds);
  const bool received = mDone.try_acquire_for(std::chrono::seconds(timeoutSeconds));

  mUartDriver.SetBtControllerReceiver(&mArbiter);
  PW_LOG_INFO("Reset UART BtControllerReceiver to Arbiter");
  {
    std::lock_guard lock(mPacketMutex);
    mHciPacketCallback = nullptr;
  }
  const pw::Status reset = HciReset();
  if (!received) {
    PW_LOG_ERROR("Loopback throughput data timed out!");
    return pw::Status::DeadlineExceeded();
  }
  if (!run.rxStatus.ok()) {
    PW_LOG_ERROR("Loopback throughput error: %s!", run.rxStatus.str());
    return run.rxStatus;
  }
  PW_TRY(reset);
  const float rxSeconds = std::max(Seconds(run.rxEnd - run.rxStart.value_or(run.rxEnd)), 1e-6f);
  const auto rxThroughput = static_cast<uint32_t>(static_cast<float>(txBytes) / rxSeconds);
  PW_LOG_INFO("Loopback received %u bytes in %.5f sec for RX throughput %u B/s",
              static_cast<unsigned>(txBytes), static_cast<double>(rxSeconds),
              static_cast<unsigned>(rxThroughput));
  return std::make_pair(txThroughput, rxThroughput);
}

void BtChreTestClient::handleHciCommandResponse(uint8_t* event, uint32_t length) {
  // Called under the mutex: a caller that gave up clears the callback under
  // it before its stack goes.
  std::lock_guard lock(mResponseMutex);
  if (mHciResponseCallback == nullptr) {
    PW_LOG_WARN("mHciResponseCallback not set or already called");
    return;
  }
  ResponseCallback callback = std::move(mHciResponseCallback);
  mHciResponseCallback = nullptr;
  callback(event, length);
}

void BtChreTestClient::onHciPacketReceivedFromController(H4PacketType type, uint8_t* bytes,
                                                         uint32_t length) {
  std::lock_guard lock(mPacketMutex);
  if (mHciPacketCallback == nullptr) {
    PW_LOG_WARN("mHciPacketCallback not set");
    return;
  }
  mHciPacketCallback(type, bytes, length);
}

}  // namespace chre
