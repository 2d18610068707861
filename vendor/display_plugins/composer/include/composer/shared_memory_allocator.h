#pragma once

// The composer's tdmx::BufferAllocator in this stand-in: each buffer is a
// shared-memory region (ASharedMemory_create) of the requested size. Its
// memory handle names it for the other virtual machine: this process's id
// in the high word, the region's descriptor in the low word (the file server
// stand-in maps it through /proc). Requests of size 0 or of more than one
// buffer are refused with -22; a failed region with -12. Thread safe.

#include <atomic>

#include "tdmx/buffer_allocator.h"

namespace composer {

class SharedMemoryAllocator final : public tdmx::BufferAllocator {
 public:
  int AllocateBuffer(tdmx::BufferInfo* info) override;
  int FreeBuffer(tdmx::BufferInfo* info) override;

  // Buffers allocated and freed so far.
  int allocations() const { return allocations_; }
  int frees() const { return frees_; }

 private:
  std::atomic<int> allocations_{0};
  std::atomic<int> frees_{0};
};

}  // namespace composer
