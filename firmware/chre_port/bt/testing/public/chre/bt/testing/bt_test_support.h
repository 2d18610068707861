#pragma once

// Test helpers of the Bluetooth offload: the steady clock on virtual time,
// a work enqueuer that runs its items when the test says so, and byte-list
// shorthands.

#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "chre/target_platform/work_enqueuer.h"

namespace chre::bt_test {

using Bytes = std::vector<uint8_t>;

// Powers the simulated MCU on and starts the steady clock at 0.
void StartSteadyClock();
// Moves the steady clock (32768 ticks per second); due timers fire.
void AdvanceTicks(uint64_t ticks);

// Runs queued work on RunPending (on the test's thread); refuses items
// beyond `capacity` like the firmware's queue.
class ManualWorkEnqueuer final : public WorkEnqueuer {
 public:
  explicit ManualWorkEnqueuer(size_t capacity = 50) : mCapacity(capacity) {}

  using WorkEnqueuer::checkAndEnqueueWork;
  size_t getMaxWorkDataSize() const override { return kPayload; }
  void clear() override;
  pw::Status enqueueWork(WorkFunction* function, const void* data, size_t dataSize) override;
  pw::Status enqueueWork(WorkFunction* function, void* data) override;
  void checkAndEnqueueWork(WorkFunction* function, const void* data, size_t dataSize) override;
  void checkAndEnqueueWork(WorkFunction* function, void* data) override;

  // Runs items (also those queued while running) until none is left.
  size_t RunPending();
  size_t size();
  void setCapacity(size_t capacity) { mCapacity = capacity; }

 private:
  static constexpr size_t kPayload = 16;
  struct Item {
    WorkFunction* function;
    void* pointer;
    alignas(std::max_align_t) uint8_t payload[kPayload];
    bool copied;
  };
  std::mutex mMutex;
  std::deque<Item> mItems;
  size_t mCapacity;
};

}  // namespace chre::bt_test
