// Keeps a bounded history of timestamped Bluetooth records and hands it to the receiver as vendor
// events when asked. The record methods pack their data into a few bytes and go through push(),
// which stores them only while the state is COLLECTING. A dump runs as queued work: it pauses
// collecting, drains the history into events and stops. An error report pauses too but leaves the
// history in place, so a later dump can still deliver it. mMutex guards mLogs, and the receiver
// must be set before an event is sent.
#define PW_LOG_MODULE_NAME "BT"

#include "chre/bt/bt_debug_collector.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "chre/bt/bt_time.h"
#include "chre/util/fixed_size_vector.h"
#include "pw_assert/check.h"
#include "pw_log/log.h"

namespace chre {
namespace {

// Must equal the offset of content inside btChreLog, because dumps copy each record as raw memory
// from its first byte.
constexpr size_t kRecordHeaderSize = 5;   // time and log type
constexpr size_t kPacketRecordFixed = 3;  // H4 length and type
constexpr size_t kPacketRecordBytes = 7;  // HCI bytes kept

}  // namespace

// Does not clear mLogs, so records kept through a pause stay in front of the new ones.
void BtDebugCollector::start() { mState = static_cast<uint32_t>(State::COLLECTING); }
void BtDebugCollector::pause() { mState = static_cast<uint32_t>(State::PAUSED); }

// State and history change under one lock. push() checks the state under the same lock, so it
// cannot add a record after the clear.
void BtDebugCollector::stop() {
  std::lock_guard lock(mMutex);
  mState = static_cast<uint32_t>(State::STOPPED);
  mLogs.clear();
}

size_t BtDebugCollector::recordCount() {
  std::lock_guard lock(mMutex);
  return mLogs.size();
}

void BtDebugCollector::push(uint8_t logType, const uint8_t* content, size_t contentSize) {
  std::lock_guard lock(mMutex);
  if (state() != State::COLLECTING) return;
  btChreLog record{};
  record.timeMs = btTimeMs();
  record.logType = logType;
  std::memcpy(record.content, content, std::min(contentSize, sizeof(record.content)));
  record.size = static_cast<uint8_t>(kRecordHeaderSize + contentSize);
  // When the history is full, the oldest record gives way to the new one.
  mLogs.kick_push(record);
}

void BtDebugCollector::recordHciPacketInfo(Role from, Role to, uint16_t hciLength,
                                           H4PacketType type, const uint8_t* bytes, bool resent) {
  PW_CHECK(from != to, "from != to");
  const uint16_t h4Length = static_cast<uint16_t>(hciLength + 1);
  const uint8_t fromIndex = static_cast<uint8_t>(from);
  const uint8_t toIndex = static_cast<uint8_t>(to);
  // A resent packet gets one fixed type, so its path is not kept. Otherwise the high part comes
  // from the sender and the low four bits from the receiver: indexes 0 and 14 give 0 + 15 + 16 =
  // 0x1F.
  const uint8_t logType =
      resent ? kLogResent : static_cast<uint8_t>((fromIndex * 16) + ((toIndex + 1) & 15) + 16);
  uint8_t content[10] = {static_cast<uint8_t>(h4Length & 0xFF), static_cast<uint8_t>(h4Length >> 8),
                         static_cast<uint8_t>(type)};
  const size_t kept = std::min<size_t>(hciLength, kPacketRecordBytes);
  // Without bytes the kept positions stay zero, yet they still count towards the record size.
  if (bytes != nullptr) std::memcpy(content + kPacketRecordFixed, bytes, kept);
  push(logType, content, kPacketRecordFixed + kept);
}

// The first H4 byte is the packet type, so it is split off and the length drops by one;
// recordHciPacketInfo() adds it back for the record.
void BtDebugCollector::recordH4PacketInfo(Role from, Role to, uint16_t h4Length,
                                          const uint8_t* h4Bytes, bool resent) {
  PW_CHECK(h4Length >= 1, "h4Len >= 1");
  recordHciPacketInfo(from, to, static_cast<uint16_t>(h4Length - 1),
                      static_cast<H4PacketType>(h4Bytes[0]), h4Bytes + 1, resent);
}

void BtDebugCollector::recordBtChipPowerEnableInfo(uint8_t action) {
  push(kLogChipPower, &action, 1);
}

// Stored low byte first: 115200 is 0x0001C200 and becomes 00 C2 01 00.
void BtDebugCollector::recordBtConfigBaudRateInfo(int baud) {
  const auto value = static_cast<uint32_t>(baud);
  const uint8_t content[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  push(kLogBaudRate, content, sizeof(content));
}

void BtDebugCollector::recordBtLpmInfo(DebugLpmPowerState newState, DebugLpmPowerState oldState) {
  // The old state comes first in the record, the reverse of the parameter order.
  const uint8_t content[2] = {static_cast<uint8_t>(oldState), static_cast<uint8_t>(newState)};
  push(kLogLpm, content, sizeof(content));
}

void BtDebugCollector::recordBtUartInfo(uint8_t rts, uint8_t buffer, uint8_t controller) {
  const uint8_t content[3] = {rts, buffer, controller};
  push(kLogUart, content, sizeof(content));
}

// Only queues the dump. The raw pointer to this collector must still be valid when the work runs.
void BtDebugCollector::triggerDebugInfoDump() {
  mWorkEnqueuer.checkAndEnqueueWork(
      [](void* collector) { static_cast<BtDebugCollector*>(collector)->dumpDebugInfo(); }, this);
}

// Builds one event per round under the lock, then releases it before calling the receiver. An
// empty history sends nothing but still ends in STOPPED.
void BtDebugCollector::dumpDebugInfo() {
  pause();
  while (true) {
    FixedSizeVector<uint8_t, kMaxDumpEventSize> event;
    {
      std::lock_guard lock(mMutex);
      if (mLogs.empty()) break;
      for (uint8_t byte :
           {uint8_t{0xFF}, uint8_t{0}, uint8_t{0x58}, kDumpReportId, uint8_t{0}, uint8_t{0}}) {
        event.push_back(byte);
      }
      // The limit is tested before a record is added, so it has to leave room for one whole
      // record.
      while (!mLogs.empty() && event.size() <= kDumpEventFillLimit) {
        const btChreLog& record = mLogs.front();
        const auto* bytes = reinterpret_cast<const uint8_t*>(&record);
        const size_t size = std::min<size_t>(record.size, sizeof(btChreLog));
        for (size_t i = 0; i < size; ++i) event.push_back(bytes[i]);
        mLogs.pop();
      }
      // The length byte leaves out the event code and itself: a 39-byte event carries 37.
      event.data()[1] = static_cast<uint8_t>(event.size() - 2);
      if (mLogs.empty()) event.data()[4] = kLastDumpEventMarker;
    }
    PW_CHECK_PTR_NE(mReceiver, nullptr);
    mReceiver->onHciPacketReceivedFromController(H4PacketType::kEvent, event.data(),
                                                 static_cast<uint32_t>(event.size()));
  }
  stop();
}

// Reports once per collecting phase: the pause below makes further calls return early until
// start() is called again.
void BtDebugCollector::reportBqrError(ArbitratorErrorCode code, const char* message) {
  if (state() != State::COLLECTING) return;
  const auto value = static_cast<uint8_t>(code);
  PW_LOG_ERROR("%s: error code: %u (0x%x), message: %s", "reportBqrError",
               static_cast<unsigned>(value), static_cast<unsigned>(value),
               message != nullptr ? message : "");
  pause();
  uint8_t event[] = {0xFF, 0x04, 0x58, 0x05, 0x00, value};
  ++mReports;
  PW_CHECK_PTR_NE(mReceiver, nullptr);
  mReceiver->onHciPacketReceivedFromController(H4PacketType::kEvent, event, sizeof(event));
}

}  // namespace chre
