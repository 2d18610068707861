#pragma once

// A byte ring of variable-length log entries in the host's bulk log format,
// and the manager of a primary ring (written) and a secondary ring (waiting
// for the host). When an entry does not fit, the oldest entries are dropped
// and counted.
//
// Entry: metadata u8 (bits 0-3 level, bits 4-5 type), timestamp u32 ms, then
// by type: string (text and NUL, at most 255 bytes), tokenized (size u8,
// bytes), Bluetooth (direction u8, size u8, bytes), nanoapp tokenized
// (instance id u16, size u8, bytes). Little-endian; an entry may wrap.
//
// Each ring has its own mutex; a transfer takes the destination's before
// the source's. Writers call from any thread.

#include <cstddef>
#include <cstdint>

#include "pw_sync/mutex.h"

namespace chre {

enum class LogBufferLogLevel : uint8_t { UNKNOWN = 0, ERROR = 1, WARN = 2, INFO = 3, DEBUG = 4 };
enum class LogBufferLogType : uint8_t {
  STRING = 0,
  TOKENIZED = 1,
  BLUETOOTH = 2,
  NANOAPP_TOKENIZED = 3,
};
enum class BtSnoopDirection : uint8_t {
  INCOMING_FROM_BT_CONTROLLER = 0,
  OUTGOING_TO_ARBITER = 1,
};

class LogBufferCallbackInterface {
 public:
  virtual ~LogBufferCallbackInterface() = default;
  virtual void onLogsReady() = 0;
};

class LogBuffer {
 public:
  enum class LogBufferNotificationSetting : uint8_t { ALWAYS = 0, NEVER = 1, THRESHOLD = 2 };

  static constexpr size_t kLogHeaderSize = 5;       // metadata and timestamp
  static constexpr size_t kLogMaxStringSize = 255;  // text and NUL
  static constexpr size_t kMaxBtPacketSize = 254;

  LogBuffer(LogBufferCallbackInterface* callback, uint8_t* storage, size_t capacity);

  // String, tokenized and nanoapp tokenized entries; a string's `size`
  // counts its text without the NUL (at most 254).
  void copyLogToBuffer(LogBufferLogLevel level, uint32_t timestampMs, const void* data,
                       uint8_t size, LogBufferLogType type, uint16_t instanceId = 0);
  // A Bluetooth entry; above 254 bytes a string entry says it was too large.
  void handleBtLog(BtSnoopDirection direction, uint32_t timestampMs, const uint8_t* packet,
                   size_t length);

  // Copies whole entries, oldest first, into `destination` (all of them when
  // they fit); the copied bytes leave the ring.
  size_t copyLogs(void* destination, size_t size, size_t* numLogsDropped);
  // Moves every entry into `other` (at least as large), emptying this ring.
  void transferTo(LogBuffer& other);
  bool logWouldCauseOverflow(size_t payloadSize);
  void setNotificationSetting(LogBufferNotificationSetting setting, size_t thresholdBytes = 0);

  size_t getBufferSize();
  size_t getNumLogsDropped();

 private:
  size_t copyLogsLocked(void* destination, size_t size, size_t* numLogsDropped);
  void discardExcessOldLogsLocked(size_t size);
  size_t getNextLogIndex(size_t startIndex, size_t* logSize) const;
  void copyToBuffer(size_t size, const void* source);
  void copyFromBuffer(size_t size, void* destination);
  uint8_t byteAt(size_t index) const { return mBufferData[index % mBufferMaxSize]; }
  void resetLocked();
  void dispatch();

  uint8_t* mBufferData;
  size_t mBufferDataHeadIndex = 0;
  size_t mBufferDataTailIndex = 0;
  size_t mBufferDataSize = 0;
  size_t mBufferMaxSize;
  size_t mNumLogsDropped = 0;
  LogBufferCallbackInterface* mCallback;
  LogBufferNotificationSetting mNotificationSetting = LogBufferNotificationSetting::ALWAYS;
  size_t mNotificationThresholdBytes = 0;
  pw::sync::Mutex mLock;
};

// Where the secondary ring goes: told when logs are ready, then it asks for
// them with flushLogsToHost.
class LogBufferHostPath {
 public:
  virtual ~LogBufferHostPath() = default;
  virtual void onLogsReadyForHost() = 0;
};

// The manager is built with its two rings' storage (the secondary at least
// as large) and the path to the host.
class LogBufferManager : public LogBufferCallbackInterface {
 public:
  LogBufferManager(uint8_t* primaryStorage, uint8_t* secondaryStorage, size_t capacity,
                   LogBufferHostPath* hostPath);

  void logBtSnoop(BtSnoopDirection direction, const uint8_t* packet, size_t length);
  // Copies what waits (secondary, then primary) into `destination`; ends a
  // pending transfer. Returns the bytes copied.
  size_t flushLogsToHost(uint8_t* destination, size_t size, size_t* numLogsDropped);
  bool transferPending();

  LogBuffer& primary() { return mPrimaryLogBuffer; }
  LogBuffer& secondary() { return mSecondaryLogBuffer; }

 private:
  void onLogsReady() override;
  void bufferOverflowGuard(size_t size, LogBufferLogType type);

  LogBuffer mPrimaryLogBuffer;
  LogBuffer mSecondaryLogBuffer;
  LogBufferHostPath* mHostPath;
  bool mLogFlushToHostPending = false;
  pw::sync::Mutex mFlushLogsMutex;
};

// The firmware's snoop log: forwards to the manager set with
// setLogBufferManager (nothing without one).
void setLogBufferManager(LogBufferManager* manager);
void chrePlatformBtSnoopLog(uint8_t direction, const uint8_t* packet, size_t length);

}  // namespace chre
