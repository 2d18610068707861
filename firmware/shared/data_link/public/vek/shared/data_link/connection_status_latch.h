#pragma once

// Carries a data link's connection status from the link's threads to the
// one thread that acts on it, with at most one notification outstanding.
// The peer decides how fast sessions come and go, so the changes are not
// queued one by one: Record keeps the latest status, whether a session
// opened and how many closed since the owner last looked, and tells its
// caller to notify the owner only when no notification is outstanding. The
// owner calls Take when the notification arrives and acts on what it finds.
//
// Record may run on any threads at once; Take on the owner's thread only.

#include <atomic>
#include <cstdint>

namespace vek::shared::data_link {

class ConnectionStatusLatch {
 public:
  struct Status {
    // The link's status as last recorded.
    bool connected;
    // A session opened since the last Take.
    bool opened;
    // Sessions closed since the last Take.
    uint32_t disconnects;
  };

  // Link threads: records a status change. True when the caller must notify
  // the owner (no notification is outstanding).
  bool Record(bool connected) {
    uint32_t word = word_.load();
    uint32_t next;
    do {
      next = connected ? (word | kConnected | kOpened) : (word & ~kConnected);
      if (!connected && (word >> kDisconnectShift) < kMaxDisconnects) {
        next += uint32_t{1} << kDisconnectShift;
      }
    } while (!word_.compare_exchange_weak(word, next));
    return !notified_.exchange(true);
  }

  // The owner's thread, on a notification: what changed since the last
  // Take. A notification found with nothing new is harmless.
  Status Take() {
    // Cleared first: a change from here on notifies again, and the word read
    // below already holds every change made before.
    notified_.store(false);
    const uint32_t word = word_.fetch_and(kConnected);
    return Status{(word & kConnected) != 0, (word & kOpened) != 0, word >> kDisconnectShift};
  }

 private:
  static constexpr uint32_t kConnected = 1u << 0;
  static constexpr uint32_t kOpened = 1u << 1;
  static constexpr unsigned kDisconnectShift = 2;
  // The count stops here rather than wrapping.
  static constexpr uint32_t kMaxDisconnects = UINT32_MAX >> kDisconnectShift;

  // Bit 0 connected, bit 1 opened, bits 2-31 disconnects.
  std::atomic<uint32_t> word_{0};
  std::atomic<bool> notified_{false};
};

}  // namespace vek::shared::data_link
