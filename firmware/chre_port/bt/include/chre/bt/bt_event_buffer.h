#pragma once

// A store of whole HCI events (event code, parameter length, parameters) in
// a caller's byte ring, for holding back events meant for the host; and a
// manager of a primary and a larger-or-equal secondary ring that moves the
// primary into the secondary when it would overflow and flushes both to the
// host in order. Each ring has its own mutex.

#include <cstddef>
#include <cstdint>

#include "pw_function/function.h"
#include "pw_sync/mutex.h"

namespace chre {

class BtEventBuffer {
 public:
  static constexpr size_t kMaxEventSize = 257;  // the largest HCI event
  static constexpr size_t kMinEventSize = 2;

  BtEventBuffer(uint8_t* storage, size_t capacity) : mBuffer(storage), kBufferCapacity(capacity) {}

  // Sizes 2..257 (fatal otherwise); false when it does not fit.
  bool addEventToBuffer(const uint8_t* event, size_t size);
  // The oldest event or null; an event that wraps is assembled in scratch.
  const uint8_t* getNextBtEvent(size_t* size);
  void removeNextBtEvent();
  size_t getBufferSize();
  bool eventWouldCauseOverflow(size_t size);
  // Moves everything into `other` when it fits there; whether it moved.
  bool transferTo(BtEventBuffer& other);

 private:
  size_t freeSpaceLocked() const { return kBufferCapacity - mUsed; }
  uint8_t byteAt(size_t index) const { return mBuffer[index % kBufferCapacity]; }
  bool addLocked(const uint8_t* event, size_t size);
  size_t nextEventSizeLocked() const { return 2 + byteAt(mReadIndex + 1); }

  uint8_t* mBuffer;
  const size_t kBufferCapacity;
  size_t mUsed = 0;
  size_t mReadIndex = 0;
  size_t mWriteIndex = 0;
  uint8_t mWrapAroundEvent[kMaxEventSize];
  pw::sync::Mutex mMutex;

  friend class BtEventBufferManager;
};

class BtEventBufferManager {
 public:
  using SendToHost = pw::Function<void(const uint8_t* event, size_t size)>;

  BtEventBufferManager(BtEventBuffer& primary, BtEventBuffer& secondary, SendToHost&& send);

  // False when the event had to be dropped (no room even after moving the
  // primary into the secondary).
  bool addEventToBuffer(const uint8_t* event, size_t size);
  void flushEvents();

 private:
  bool bufferOverflowGuard(size_t size);
  void sendAll(BtEventBuffer& buffer);

  BtEventBuffer& mPrimary;
  BtEventBuffer& mSecondary;
  pw::sync::Mutex mMutex;
  SendToHost mSend;
};

}  // namespace chre
