#pragma once

// Deferred work for one worker thread: small payloads are copied into the
// item, so work can be queued from interrupts, timers and receive paths.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "pw_assert/check.h"
#include "pw_status/status.h"
#include "pw_work_queue/work_queue.h"

namespace chre {

class WorkEnqueuer {
 public:
  using WorkFunction = void(void* data);

  virtual ~WorkEnqueuer() = default;
  virtual size_t getMaxWorkDataSize() const = 0;
  // Drops every queued item.
  virtual void clear() = 0;
  // Copies `dataSize` bytes (1..getMaxWorkDataSize()) into the item;
  // INVALID_ARGUMENT for other sizes; otherwise the queue's push status.
  virtual pw::Status enqueueWork(WorkFunction* function, const void* data, size_t dataSize) = 0;
  // Passes `data` by pointer; the queue's push status.
  virtual pw::Status enqueueWork(WorkFunction* function, void* data) = 0;
  // The same, but a full queue or an oversized payload is fatal.
  virtual void checkAndEnqueueWork(WorkFunction* function, const void* data, size_t dataSize) = 0;
  virtual void checkAndEnqueueWork(WorkFunction* function, void* data) = 0;

  // Runs a copy of `callable` (at most getMaxWorkDataSize() bytes) on the
  // worker; a full queue is fatal.
  template <typename Callable>
  void checkAndEnqueueWork(Callable&& callable) {
    using Stored = std::decay_t<Callable>;
    static_assert(std::is_trivially_copyable_v<Stored> && std::is_trivially_destructible_v<Stored>,
                  "closures are copied byte-wise into the work item");
    auto trampoline = [](void* storage) { (*static_cast<Stored*>(storage))(); };
    Stored copy(std::forward<Callable>(callable));
    checkAndEnqueueWork(trampoline, static_cast<const void*>(&copy), sizeof(Stored));
  }
};

template <size_t kMaxItems>
class PwWorkEnqueuer final : public WorkEnqueuer {
 public:
  static constexpr size_t kMaxPayloadSize = 16;

  PwWorkEnqueuer() : mQueue([](WorkItem& item) { runItem(item); }) {}

  using WorkEnqueuer::checkAndEnqueueWork;

  size_t getMaxWorkDataSize() const override { return kMaxPayloadSize; }
  void clear() override { mQueue.Clear(); }

  pw::Status enqueueWork(WorkFunction* function, const void* data, size_t dataSize) override {
    if (dataSize == 0 || dataSize > kMaxPayloadSize) return pw::Status::InvalidArgument();
    return mQueue.PushWork(copiedItem(function, data, dataSize));
  }

  pw::Status enqueueWork(WorkFunction* function, void* data) override {
    return mQueue.PushWork(pointerItem(function, data));
  }

  void checkAndEnqueueWork(WorkFunction* function, const void* data, size_t dataSize) override {
    WorkItem item;
    PW_CHECK(dataSize <= item.payload.size());
    mQueue.CheckPushWork(copiedItem(function, data, dataSize));
  }

  void checkAndEnqueueWork(WorkFunction* function, void* data) override {
    mQueue.CheckPushWork(pointerItem(function, data));
  }

  // The worker thread's body (the thread is started by the queue's user).
  void run() { mQueue.Run(); }
  void requestStop() { mQueue.RequestStop(); }

 private:
  enum : uint8_t { kDataByPointer = 0, kDataCopied = 1 };

  struct Payload {
    alignas(std::max_align_t) uint8_t bytes[kMaxPayloadSize];
    static constexpr size_t size() { return kMaxPayloadSize; }
  };

  struct WorkItem {
    WorkFunction* function = nullptr;
    uint8_t kind = kDataByPointer;
    void* data = nullptr;
    Payload payload{};
  };

  static WorkItem pointerItem(WorkFunction* function, void* data) {
    WorkItem item;
    item.function = function;
    item.kind = kDataByPointer;
    item.data = data;
    return item;
  }

  static WorkItem copiedItem(WorkFunction* function, const void* data, size_t dataSize) {
    WorkItem item;
    item.function = function;
    item.kind = kDataCopied;
    std::memcpy(item.payload.bytes, data, dataSize);
    return item;
  }

  static void runItem(WorkItem& item) {
    switch (item.kind) {
      case kDataByPointer:
        item.function(item.data);
        break;
      case kDataCopied:
        item.function(item.payload.bytes);
        break;
      default:
        PW_CRASH("Invalid WorkItemType: %d", item.kind);
    }
  }

  pw::work_queue::CustomWorkQueueWithBuffer<kMaxItems, WorkItem> mQueue;
};

}  // namespace chre
