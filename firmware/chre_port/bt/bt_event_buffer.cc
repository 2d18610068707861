// Stores HCI events back to back in a byte ring and sends them on later in order. A reader takes
// the next event with getNextBtEvent(), uses it, then calls removeNextBtEvent(). The manager
// writes into a primary ring, moves its whole content to a secondary one when an event does not
// fit, and flushes the secondary first because it holds the older events.
#define PW_LOG_MODULE_NAME "BT"

#include "chre/bt/bt_event_buffer.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "pw_assert/check.h"
#include "pw_log/log.h"

namespace chre {

bool BtEventBuffer::addEventToBuffer(const uint8_t* event, size_t size) {
  PW_CHECK(size >= kMinEventSize, "size >= pbe::EventHeader::IntrinsicSizeInBytes()");
  // Any accepted event must fit mWrapAroundEvent, where getNextBtEvent() rebuilds one that is
  // split across the end of the ring.
  PW_CHECK(size <= sizeof(mWrapAroundEvent), "size <= sizeof(mWrapAroundEvent)");
  std::lock_guard lock(mMutex);
  return addLocked(event, size);
}

// The caller holds mMutex. An event is stored whole or not at all.
bool BtEventBuffer::addLocked(const uint8_t* event, size_t size) {
  if (size > freeSpaceLocked()) {
    PW_LOG_WARN("Event exceeds available buffer capacity");
    return false;
  }
  // With capacity 400, write index 200 and 257 bytes, 200 go to the end, 57 to the start, and the
  // index becomes 57.
  const size_t first = std::min(size, kBufferCapacity - mWriteIndex);
  std::memcpy(mBuffer + mWriteIndex, event, first);
  std::memcpy(mBuffer, event + first, size - first);
  mWriteIndex = (mWriteIndex + size) % kBufferCapacity;
  mUsed += size;
  return true;
}

// The pointer leads into the ring or into the shared wrap buffer, so it must be used before the
// event is removed or the next one fetched.
const uint8_t* BtEventBuffer::getNextBtEvent(size_t* size) {
  std::lock_guard lock(mMutex);
  if (mUsed < kMinEventSize) {
    *size = 0;
    return nullptr;
  }
  const size_t eventSize = nextEventSizeLocked();
  *size = eventSize;
  const size_t firstSize = std::min(eventSize, kBufferCapacity - mReadIndex);
  if (firstSize == eventSize) return mBuffer + mReadIndex;
  const size_t secondSize = eventSize - firstSize;
  PW_CHECK(firstSize + secondSize <= sizeof(mWrapAroundEvent),
           "firstSize + secondSize <= sizeof(mWrapAroundEvent)");
  std::memcpy(mWrapAroundEvent, mBuffer + mReadIndex, firstSize);
  std::memcpy(mWrapAroundEvent + firstSize, mBuffer, secondSize);
  return mWrapAroundEvent;
}

void BtEventBuffer::removeNextBtEvent() {
  std::lock_guard lock(mMutex);
  if (mUsed < kMinEventSize) return;
  // Never takes away more than is stored, which would make the unsigned mUsed wrap around.
  const size_t eventSize = std::min(nextEventSizeLocked(), mUsed);
  mReadIndex = (mReadIndex + eventSize) % kBufferCapacity;
  mUsed -= eventSize;
}

size_t BtEventBuffer::getBufferSize() {
  std::lock_guard lock(mMutex);
  return mUsed;
}

bool BtEventBuffer::eventWouldCauseOverflow(size_t size) {
  std::lock_guard lock(mMutex);
  return size > freeSpaceLocked();
}

// Moves everything or nothing. The other ring is locked before this one, so two rings must not
// transfer to each other at the same time.
bool BtEventBuffer::transferTo(BtEventBuffer& other) {
  PW_CHECK(other.kBufferCapacity >= kBufferCapacity,
           "otherBuffer.kBufferCapacity >= kBufferCapacity");
  std::lock_guard otherLock(other.mMutex);
  std::lock_guard lock(mMutex);
  if (mUsed > other.freeSpaceLocked()) return false;
  // The stored bytes form up to two runs: with capacity 20, read index 15 and 20 bytes used, 5 and
  // then 15.
  const size_t first = std::min(mUsed, kBufferCapacity - mReadIndex);
  // Both parts go through the other's ring copy, which handles its wrap.
  uint8_t* const start = mBuffer + mReadIndex;
  const size_t second = mUsed - first;
  const size_t otherFirst = std::min(first, other.kBufferCapacity - other.mWriteIndex);
  std::memcpy(other.mBuffer + other.mWriteIndex, start, otherFirst);
  std::memcpy(other.mBuffer, start + otherFirst, first - otherFirst);
  // The index has to advance before the second run is copied, or that run would overwrite the
  // first.
  other.mWriteIndex = (other.mWriteIndex + first) % other.kBufferCapacity;
  other.mUsed += first;
  if (second != 0) {
    const size_t otherFirst2 = std::min(second, other.kBufferCapacity - other.mWriteIndex);
    std::memcpy(other.mBuffer + other.mWriteIndex, mBuffer, otherFirst2);
    std::memcpy(other.mBuffer, mBuffer + otherFirst2, second - otherFirst2);
    other.mWriteIndex = (other.mWriteIndex + second) % other.kBufferCapacity;
    other.mUsed += second;
  }
  mUsed = 0;
  mReadIndex = 0;
  mWriteIndex = 0;
  return true;
}

BtEventBufferManager::BtEventBufferManager(BtEventBuffer& primary, BtEventBuffer& secondary,
                                           SendToHost&& send)
    : mPrimary(primary), mSecondary(secondary), mSend(std::move(send)) {}

bool BtEventBufferManager::bufferOverflowGuard(size_t size) {
  if (!mPrimary.eventWouldCauseOverflow(size)) return true;
  std::lock_guard lock(mMutex);
  // After a successful move the primary is empty. On failure both rings stay unchanged and the new
  // event is refused.
  return mPrimary.transferTo(mSecondary);
}

bool BtEventBufferManager::addEventToBuffer(const uint8_t* event, size_t size) {
  if (!bufferOverflowGuard(size)) return false;
  // Can still return false after a move, when the event is larger than the whole primary.
  return mPrimary.addEventToBuffer(event, size);
}

void BtEventBufferManager::sendAll(BtEventBuffer& buffer) {
  size_t size = 0;
  while (const uint8_t* event = buffer.getNextBtEvent(&size)) {
    if (mSend != nullptr) mSend(event, size);
    // Removed only after sending, because the event pointer may lead straight into the ring.
    // Without a send function the events are dropped.
    buffer.removeNextBtEvent();
  }
}

// Holds mMutex throughout, so no overflow move can slip in between the steps. mSend therefore runs
// with that lock held.
void BtEventBufferManager::flushEvents() {
  std::lock_guard lock(mMutex);
  if (mPrimary.getBufferSize() == 0 && mSecondary.getBufferSize() == 0) return;
  sendAll(mSecondary);
  // The secondary has just been drained and is at least as large as the primary, so the newer
  // events fit and follow in order.
  mPrimary.transferTo(mSecondary);
  sendAll(mSecondary);
}

}  // namespace chre
