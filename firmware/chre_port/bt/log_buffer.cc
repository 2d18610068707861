#define PW_LOG_MODULE_NAME "CHRE"

#include "chre/bt/log_buffer.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

#include "chre/bt/bt_time.h"
#include "pw_assert/check.h"
#include "pw_log/log.h"

namespace chre {
namespace {

constexpr char kBtLogTooLarge[] = "Bt Snoop log message too large";

// Bytes of an entry's data beyond its payload.
size_t TypeOverhead(LogBufferLogType type) {
  switch (type) {
    case LogBufferLogType::BLUETOOTH:
      return 2;
    case LogBufferLogType::NANOAPP_TOKENIZED:
      return 3;
    default:
      return 1;
  }
}

uint8_t Metadata(LogBufferLogLevel level, LogBufferLogType type) {
  return static_cast<uint8_t>((static_cast<uint8_t>(level) & 0x0F) |
                              ((static_cast<uint8_t>(type) & 0x03) << 4));
}

std::atomic<LogBufferManager*> gManager{nullptr};

}  // namespace

LogBuffer::LogBuffer(LogBufferCallbackInterface* callback, uint8_t* storage, size_t capacity)
    : mBufferData(storage), mBufferMaxSize(capacity), mCallback(callback) {}

void LogBuffer::copyLogToBuffer(LogBufferLogLevel level, uint32_t timestampMs, const void* data,
                                uint8_t size, LogBufferLogType type, uint16_t instanceId) {
  {
    std::lock_guard lock(mLock);
    const size_t payload = type == LogBufferLogType::STRING
                               ? std::min<size_t>(size, kLogMaxStringSize - 1) + 1
                               : size + TypeOverhead(type);
    if (kLogHeaderSize + payload > mBufferMaxSize) return;
    discardExcessOldLogsLocked(payload);
    const uint8_t metadata = Metadata(level, type);
    copyToBuffer(1, &metadata);
    copyToBuffer(sizeof(timestampMs), &timestampMs);
    if (type == LogBufferLogType::NANOAPP_TOKENIZED) copyToBuffer(2, &instanceId);
    if (type == LogBufferLogType::STRING) {
      copyToBuffer(payload - 1, data);
      const uint8_t nul = 0;
      copyToBuffer(1, &nul);
    } else {
      copyToBuffer(1, &size);
      copyToBuffer(size, data);
    }
  }
  dispatch();
}

void LogBuffer::handleBtLog(BtSnoopDirection direction, uint32_t timestampMs, const uint8_t* packet,
                            size_t length) {
  if (length == 0) return;
  if (length > kMaxBtPacketSize) {
    copyLogToBuffer(LogBufferLogLevel::INFO, timestampMs, kBtLogTooLarge,
                    sizeof(kBtLogTooLarge) - 1, LogBufferLogType::STRING);
    return;
  }
  {
    std::lock_guard lock(mLock);
    const size_t payload = length + TypeOverhead(LogBufferLogType::BLUETOOTH);
    if (kLogHeaderSize + payload > mBufferMaxSize) return;
    discardExcessOldLogsLocked(payload);
    const uint8_t metadata = Metadata(LogBufferLogLevel::INFO, LogBufferLogType::BLUETOOTH);
    copyToBuffer(1, &metadata);
    copyToBuffer(sizeof(timestampMs), &timestampMs);
    const uint8_t directionByte = static_cast<uint8_t>(direction);
    const uint8_t size = static_cast<uint8_t>(length);
    copyToBuffer(1, &directionByte);
    copyToBuffer(1, &size);
    copyToBuffer(length, packet);
  }
  dispatch();
}

size_t LogBuffer::copyLogs(void* destination, size_t size, size_t* numLogsDropped) {
  std::lock_guard lock(mLock);
  return copyLogsLocked(destination, size, numLogsDropped);
}

size_t LogBuffer::copyLogsLocked(void* destination, size_t size, size_t* numLogsDropped) {
  size_t copySize = 0;
  if (destination != nullptr && size != 0 && mBufferDataSize != 0) {
    if (size >= mBufferDataSize) {
      copySize = mBufferDataSize;
    } else {
      size_t index = mBufferDataHeadIndex;
      size_t logSize = 0;
      while (true) {
        const size_t next = getNextLogIndex(index, &logSize);
        if (copySize + logSize > size || copySize + logSize > mBufferDataSize) break;
        copySize += logSize;
        index = next;
      }
    }
    copyFromBuffer(copySize, destination);
  }
  if (numLogsDropped != nullptr) *numLogsDropped = mNumLogsDropped;
  return copySize;
}

void LogBuffer::transferTo(LogBuffer& other) {
  std::lock_guard otherLock(other.mLock);
  size_t copied = 0;
  size_t dropped = 0;
  {
    std::lock_guard lock(mLock);
    PW_CHECK(other.mBufferMaxSize >= mBufferMaxSize, "buffer.mBufferMaxSize >= mBufferMaxSize");
    other.resetLocked();
    copied = copyLogsLocked(other.mBufferData, other.mBufferMaxSize, &dropped);
    resetLocked();
  }
  other.mNumLogsDropped = dropped;
  other.mBufferDataTailIndex = copied % other.mBufferMaxSize;
  other.mBufferDataSize = copied;
}

bool LogBuffer::logWouldCauseOverflow(size_t payloadSize) {
  std::lock_guard lock(mLock);
  return mBufferDataSize + payloadSize + kLogHeaderSize > mBufferMaxSize;
}

void LogBuffer::setNotificationSetting(LogBufferNotificationSetting setting,
                                       size_t thresholdBytes) {
  std::lock_guard lock(mLock);
  mNotificationSetting = setting;
  mNotificationThresholdBytes = thresholdBytes;
}

size_t LogBuffer::getBufferSize() {
  std::lock_guard lock(mLock);
  return mBufferDataSize;
}

size_t LogBuffer::getNumLogsDropped() {
  std::lock_guard lock(mLock);
  return mNumLogsDropped;
}

void LogBuffer::discardExcessOldLogsLocked(size_t size) {
  while (mBufferDataSize != 0 && mBufferDataSize + size + kLogHeaderSize > mBufferMaxSize) {
    size_t logSize = 0;
    mBufferDataHeadIndex = getNextLogIndex(mBufferDataHeadIndex, &logSize);
    mBufferDataSize -= std::min(logSize, mBufferDataSize);
    ++mNumLogsDropped;
  }
}

size_t LogBuffer::getNextLogIndex(size_t startIndex, size_t* logSize) const {
  const auto type = static_cast<LogBufferLogType>((byteAt(startIndex) >> 4) & 0x03);
  const size_t dataIndex = startIndex + kLogHeaderSize;
  size_t dataLength = 0;
  switch (type) {
    case LogBufferLogType::STRING:
      while (dataLength < kLogMaxStringSize && dataLength < mBufferDataSize) {
        if (byteAt(dataIndex + dataLength++) == 0) break;
      }
      break;
    case LogBufferLogType::TOKENIZED:
      dataLength = byteAt(dataIndex) + 1;
      break;
    case LogBufferLogType::BLUETOOTH:
      dataLength = byteAt(dataIndex + 1) + 2;
      break;
    case LogBufferLogType::NANOAPP_TOKENIZED:
      dataLength = byteAt(dataIndex + 2) + 3;
      break;
  }
  *logSize = kLogHeaderSize + dataLength;
  return (startIndex + *logSize) % mBufferMaxSize;
}

void LogBuffer::copyToBuffer(size_t size, const void* source) {
  const auto* bytes = static_cast<const uint8_t*>(source);
  const size_t first = std::min(size, mBufferMaxSize - mBufferDataTailIndex);
  std::memcpy(mBufferData + mBufferDataTailIndex, bytes, first);
  std::memcpy(mBufferData, bytes + first, size - first);
  mBufferDataTailIndex = (mBufferDataTailIndex + size) % mBufferMaxSize;
  mBufferDataSize += size;
}

void LogBuffer::copyFromBuffer(size_t size, void* destination) {
  auto* bytes = static_cast<uint8_t*>(destination);
  const size_t first = std::min(size, mBufferMaxSize - mBufferDataHeadIndex);
  std::memcpy(bytes, mBufferData + mBufferDataHeadIndex, first);
  std::memcpy(bytes + first, mBufferData, size - first);
  mBufferDataHeadIndex = (mBufferDataHeadIndex + size) % mBufferMaxSize;
  mBufferDataSize -= size;
}

void LogBuffer::resetLocked() {
  mBufferDataHeadIndex = 0;
  mBufferDataTailIndex = 0;
  mBufferDataSize = 0;
  mNumLogsDropped = 0;
}

void LogBuffer::dispatch() {
  if (mCallback == nullptr) return;
  bool notify = false;
  {
    std::lock_guard lock(mLock);
    switch (mNotificationSetting) {
      case LogBufferNotificationSetting::ALWAYS:
        notify = true;
        break;
      case LogBufferNotificationSetting::THRESHOLD:
        notify = mBufferDataSize > mNotificationThresholdBytes;
        break;
      case LogBufferNotificationSetting::NEVER:
        break;
    }
  }
  if (notify) mCallback->onLogsReady();
}

LogBufferManager::LogBufferManager(uint8_t* primaryStorage, uint8_t* secondaryStorage,
                                   size_t capacity, LogBufferHostPath* hostPath)
    : mPrimaryLogBuffer(this, primaryStorage, capacity),
      mSecondaryLogBuffer(nullptr, secondaryStorage, capacity),
      mHostPath(hostPath) {}

void LogBufferManager::logBtSnoop(BtSnoopDirection direction, const uint8_t* packet,
                                  size_t length) {
  bufferOverflowGuard(length, LogBufferLogType::BLUETOOTH);
  mPrimaryLogBuffer.handleBtLog(direction, btTimeMs(), packet, length);
}

void LogBufferManager::bufferOverflowGuard(size_t size, LogBufferLogType type) {
  if (static_cast<uint8_t>(type) > static_cast<uint8_t>(LogBufferLogType::NANOAPP_TOKENIZED)) {
    PW_LOG_ERROR("Assert: Received unexpected log message type");
    PW_CHECK(false);
  }
  if (!mPrimaryLogBuffer.logWouldCauseOverflow(size + TypeOverhead(type))) return;
  std::lock_guard lock(mFlushLogsMutex);
  if (!mLogFlushToHostPending) {
    mPrimaryLogBuffer.transferTo(mSecondaryLogBuffer);
  }
}

void LogBufferManager::onLogsReady() {
  {
    std::lock_guard lock(mFlushLogsMutex);
    if (mHostPath == nullptr || mLogFlushToHostPending) return;
    mLogFlushToHostPending = true;
  }
  mHostPath->onLogsReadyForHost();
}

size_t LogBufferManager::flushLogsToHost(uint8_t* destination, size_t size,
                                         size_t* numLogsDropped) {
  std::lock_guard lock(mFlushLogsMutex);
  size_t dropped = 0;
  size_t copied = mSecondaryLogBuffer.copyLogs(destination, size, &dropped);
  size_t primaryDropped = 0;
  copied += mPrimaryLogBuffer.copyLogs(destination + copied, size - copied, &primaryDropped);
  if (numLogsDropped != nullptr) *numLogsDropped = dropped + primaryDropped;
  mLogFlushToHostPending = false;
  return copied;
}

bool LogBufferManager::transferPending() {
  std::lock_guard lock(mFlushLogsMutex);
  return mLogFlushToHostPending;
}

void setLogBufferManager(LogBufferManager* manager) { gManager.store(manager); }

void chrePlatformBtSnoopLog(uint8_t direction, const uint8_t* packet, size_t length) {
  LogBufferManager* manager = gManager.load();
  if (manager != nullptr) {
    manager->logBtSnoop(static_cast<BtSnoopDirection>(direction), packet, length);
  }
}

}  // namespace chre
