#pragma once

// The Codec2 types this tree uses: status values, rectangles, fences and
// block pools.
//
// Block pools hand out memory as file descriptors of sealed-size memfd
// files (the host has no ION or DMA-BUF heaps). A fence here is either
// absent (a buffer without fence carries a null fence) or made signalled or
// pending by its creator; `wait` returns C2_OK once it has signalled and
// C2_TIMED_OUT when the time runs out first.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

typedef int32_t c2_status_t;
enum : int32_t {
  C2_OK = 0,
  C2_BAD_VALUE = -22,   // EINVAL
  C2_NOT_FOUND = -2,    // ENOENT
  C2_NO_MEMORY = -12,   // ENOMEM
  C2_OMITTED = -38,     // ENOSYS
  C2_TIMED_OUT = -110,  // ETIMEDOUT
  C2_CORRUPTED = -2147483647 - 1,
};

typedef int64_t c2_nsecs_t;

struct C2Rect {
  C2Rect() = default;
  C2Rect(uint32_t w, uint32_t h) : width(w), height(h) {}
  C2Rect(uint32_t w, uint32_t h, uint32_t l, uint32_t t) : width(w), height(h), left(l), top(t) {}
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t left = 0;
  uint32_t top = 0;
};

class C2Fence {
 public:
  // A fence without state: not valid, ready at once.
  C2Fence() = default;
  // A valid fence; `Signal` of the returned state (or of a copy) releases it.
  static C2Fence CreatePending();
  static C2Fence CreateSignalled();

  c2_status_t wait(c2_nsecs_t timeout_ns) const;
  bool valid() const { return static_cast<bool>(state_); }
  bool ready() const;
  // No file descriptor behind host fences.
  int fd() const { return -1; }
  void Signal() const;

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable cv;
    bool signalled = false;
  };
  std::shared_ptr<State> state_;
};

struct C2Component;

namespace android {

// A basic block pool: id 0 linear, id 1 graphic.
class C2BlockPool {
 public:
  typedef uint64_t local_id_t;
  enum : local_id_t { BASIC_LINEAR = 0, BASIC_GRAPHIC = 1 };

  explicit C2BlockPool(local_id_t id) : id_(id) {}
  local_id_t getLocalId() const { return id_; }
  // Memory of `capacity` bytes, zero-filled, as a new descriptor in *fd.
  c2_status_t allocateMemory(uint32_t capacity, int* fd) const;

 private:
  local_id_t id_;
};

// C2_OK and the pool for ids 0 and 1; C2_NOT_FOUND otherwise.
c2_status_t GetCodec2BlockPool(C2BlockPool::local_id_t id,
                               std::shared_ptr<const C2Component> component,
                               std::shared_ptr<C2BlockPool>* pool);

}  // namespace android
