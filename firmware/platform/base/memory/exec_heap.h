#pragma once

// The executable heap: the PSRAM window that the MPU maps executable
// (dynamically loaded code goes here). A bump allocator: each allocation
// pushes a record {start, length, next, free} (taken from the general heap)
// on a list, newest first, and a freed block is only given back once every
// block allocated after it is freed too. Metrics "num_blocks" (blocks in use)
// and "free" (bytes left).

#include <cstddef>
#include <cstdint>

#include "pw_metric/metric.h"
#include "pw_sync/mutex.h"

namespace vek::memory {

// The firmware's executable heap. `alignment` 0 means 8; a negative
// alignment is fatal; null when the window has no room (or `size` is 0).
void* exec_malloc(size_t size, int alignment);
// Marks the block free and zeroes it; pointers outside the window and
// pointers that are not the start of a block in use are ignored.
void exec_free(void* ptr);

#if !defined(VEK_MCU)
// Host builds: `size` bytes of fresh read-write memory below 4 GiB, where a
// Cortex-M core's default memory map lets code run (0x60000000 up to
// 0xA0000000), so that an emulated core can run loaded code there at the
// host's own addresses; anywhere below 4 GiB when that range is taken.
// Null when no memory below 4 GiB is left.
std::byte* MapLowMemory(size_t size);
#endif

// The allocator behind them, over any window.
class ExecHeap {
 public:
  // With `global_metrics` the metric group joins the global groups (for an
  // object that lives as long as the program).
  ExecHeap(std::byte* window, size_t size, const char* metric_group_name,
           bool global_metrics = false);
  ~ExecHeap();
  ExecHeap(const ExecHeap&) = delete;
  ExecHeap& operator=(const ExecHeap&) = delete;

  void* Allocate(size_t size, int alignment);
  void Free(void* ptr);

  std::byte* window() const { return window_; }
  size_t bytes_left() const { return free_.value(); }
  uint32_t num_blocks() const { return num_blocks_.value(); }
  pw::metric::Group& metric_group() { return group_; }

 private:
  struct Record {
    std::byte* start;
    size_t length;
    Record* next;
    bool free;
  };

  // Pushes a record; false when the general heap has no room for it.
  bool Push(std::byte* start, size_t length, bool free);

  std::byte* const window_;
  const size_t size_;
  pw::sync::Mutex mutex_;
  std::byte* bump_;  // next free byte
  size_t left_;      // bytes from bump_ to the end of the window
  Record* newest_ = nullptr;
  pw::metric::Group group_;
  PW_METRIC(group_, num_blocks_, "num_blocks", 0u);
  PW_METRIC(group_, free_, "free", 0u);
};

// The window of the firmware's executable heap.
inline constexpr size_t kExecHeapSize = 0xD000;

}  // namespace vek::memory
