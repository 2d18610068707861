#pragma once

// A short history (128 records of 16 bytes, oldest overwritten) of what
// crosses the arbiter and the UART, handed to the host's Bluetooth stack as
// vendor quality-report events on request or on an error found by the
// firmware.
//
// Record: time ms u32, log type u8, 10 content bytes, count of meaningful
// bytes (the record is sent cut to it). Recording comes from every
// Bluetooth thread under the collector's mutex and only while collecting;
// dumps and reports run on the offload worker ("BtWorker").

#include <array>
#include <cstdint>

#include "chre/bt/bt_interfaces.h"
#include "chre/bt_offload/board_api.h"
#include "chre/target_platform/work_enqueuer.h"
#include "chre/util/array_queue.h"
#include "pw_sync/mutex.h"

namespace chre {

// Parties named in records: 0-4 as BtClientType, then these.
enum class Role : uint8_t {
  HOST = 0,
  CHRE_LE_SCANNER = 1,
  CHRE_RSSI_READ = 2,
  CHRE_SNIFF_MANAGER = 3,
  CHRE_TEST_CLIENT = 4,
  BT_CONTROLLER = 13,
  ARBITER = 14,
  ARBITER_QUEUE = 15,
};
inline Role roleOf(BtClientType client) { return static_cast<Role>(client); }

enum class DebugLpmPowerState : uint8_t { Disabled = 0, Active = 1, Inactive = 2 };

#pragma pack(push, 1)
struct btChreLog {
  uint32_t timeMs;
  uint8_t logType;
  uint8_t content[10];
  uint8_t size;  // meaningful bytes
};
#pragma pack(pop)
static_assert(sizeof(btChreLog) == 16);

class BtDebugCollector {
 public:
  enum class State : uint32_t { STOPPED = 0, COLLECTING = 1, PAUSED = 2 };
  static constexpr size_t kNumRecords = 128;
  static constexpr size_t kMaxDumpEventSize = 256;
  static constexpr size_t kDumpEventFillLimit = 240;
  static constexpr uint8_t kDumpReportId = 0x14;
  static constexpr uint8_t kLastDumpEventMarker = 0x5A;

  // Log types.
  static constexpr uint8_t kLogChipPower = 0;
  static constexpr uint8_t kLogBaudRate = 2;
  static constexpr uint8_t kLogLpm = 3;
  static constexpr uint8_t kLogUart = 4;
  static constexpr uint8_t kLogResent = 15;

  explicit BtDebugCollector(WorkEnqueuer& workEnqueuer) : mWorkEnqueuer(workEnqueuer) {}

  void setBtControllerReceiver(BtControllerReceiver* receiver) { mReceiver = receiver; }

  void start();
  void pause();
  void stop();
  State state() const { return static_cast<State>(mState); }

  void recordHciPacketInfo(Role from, Role to, uint16_t hciLength, H4PacketType type,
                           const uint8_t* bytes, bool resent = false);
  void recordH4PacketInfo(Role from, Role to, uint16_t h4Length, const uint8_t* h4Bytes,
                          bool resent = false);
  void recordBtChipPowerEnableInfo(uint8_t action);
  void recordBtConfigBaudRateInfo(int baud);
  void recordBtLpmInfo(DebugLpmPowerState newState, DebugLpmPowerState oldState);
  void recordBtUartInfo(uint8_t rts, uint8_t buffer, uint8_t controller);

  // The worker dumps the history to the host.
  void triggerDebugInfoDump();
  void dumpDebugInfo();
  // While collecting: pauses and injects FF 04 58 05 00 <code> from the
  // controller.
  void reportBqrError(ArbitratorErrorCode code, const char* message);

  size_t recordCount();
  // Reports injected since construction (diagnostics).
  size_t reportCount() const { return mReports; }

 private:
  void push(uint8_t logType, const uint8_t* content, size_t contentSize);

  volatile uint32_t mState = static_cast<uint32_t>(State::STOPPED);
  BtControllerReceiver* mReceiver = nullptr;
  ArrayQueue<btChreLog, kNumRecords> mLogs;
  pw::sync::Mutex mMutex;
  WorkEnqueuer& mWorkEnqueuer;
  size_t mReports = 0;
};

}  // namespace chre
