#pragma once

// The DMA-BUF heap allocator. Heaps known here: "system" and "ostr,system"
// (both plain memory); each allocation is a memfd file of the asked length,
// zero-filled, shareable with other processes by its descriptor.

#include <cstddef>
#include <string>

class BufferAllocator {
 public:
  BufferAllocator() = default;
  ~BufferAllocator() = default;
  BufferAllocator(const BufferAllocator&) = delete;
  BufferAllocator& operator=(const BufferAllocator&) = delete;

  // A new descriptor, or -ENOENT for an unknown heap, -ENOMEM when the
  // memory cannot be had. A length of 0 gives an empty buffer.
  int Alloc(const std::string& heap_name, size_t len, unsigned int heap_flags = 0,
            size_t legacy_align = 0);
};
