#pragma once

// A byte ring. Not synchronised; owners lock.

#include <cstdint>

#include "vud/vud_err.h"
#include "vud/vud_mem.h"

namespace vud {

class VudCircularBuffer : public VudBase {
 public:
  VudCircularBuffer() = default;
  VudCircularBuffer(const VudCircularBuffer&) = delete;
  VudCircularBuffer& operator=(const VudCircularBuffer&) = delete;
  virtual ~VudCircularBuffer();

  // Allocates a buffer object on `heap` with `capacity` bytes of storage;
  // *out is null on failure.
  static VudErr Create(uint32_t capacity, VudHeapEnum heap, VudCircularBuffer** out);

  VudErr SetCapacity(uint32_t capacity, VudHeapEnum heap);
  VudErr Write(uint32_t len, const uint8_t* src);
  VudErr PeekAt(uint32_t len, uint32_t offset, uint8_t* dst) const;
  VudErr Peek(uint32_t len, uint8_t* dst) const { return PeekAt(len, 0, dst); }
  VudErr Advance(uint32_t len);
  VudErr Read(uint32_t len, uint8_t* dst);

  uint32_t capacity() const { return capacity_; }
  uint32_t used() const { return used_; }
  uint32_t free_space() const { return capacity_ - used_; }

 private:
  uint8_t* storage_ = nullptr;
  uint32_t capacity_ = 0;
  uint32_t used_ = 0;
  uint32_t read_ = 0;
  uint32_t write_ = 0;
};

}  // namespace vud
