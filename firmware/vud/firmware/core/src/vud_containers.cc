// Implements the storage side of three containers that report failure as a VudErr: an untyped
// vector base, a string and a byte ring buffer. The vector code works on raw bytes and an element
// size, and leaves moving, building and destroying elements to MoveElem, ConstructElem and
// DestroyElem. The string grows through reserve, which assign and appendf share. The ring buffer
// gets its storage once and then copies data in and out in up to two pieces.
#define PW_LOG_MODULE_NAME "VUD"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "pw_log/log.h"
#include "vud/vud_circular_buffer.h"
#include "vud/vud_string.h"
#include "vud/vud_vector.h"

namespace vud {

// --- Vector ---

VudErr VudVectorBase::ReserveStorage(uint32_t n, uint32_t elem_size, VudHeapEnum heap) {
  if (n < size_) {
    PW_LOG_ERROR("Shrinking storage space in reserve() is not supported.");
    return kErrNotSupported;
  }
  // Computed in 64 bits so that an oversized request is caught: 0x10000 elements of 0x10000 bytes
  // would wrap to 0 in 32 bits. For a request of zero bytes a null storage is not an error.
  const uint64_t bytes = static_cast<uint64_t>(n) * elem_size;
  void* storage = bytes <= UINT32_MAX ? VudAlloc(heap, static_cast<uint32_t>(bytes)) : nullptr;
  if (storage == nullptr && bytes != 0) {
    PW_LOG_ERROR("Failed to allocate VUD vector data storage of size %zu.",
                 static_cast<size_t>(bytes));
    return kErrNoMem;
  }
  auto* from = static_cast<uint8_t*>(data_);
  auto* to = static_cast<uint8_t*>(storage);
  // Each index is below n, so i * elem_size stays within the checked byte count. The old elements
  // get no DestroyElem here, so MoveElem must leave nothing in them to destroy.
  for (uint32_t i = 0; i < size_; ++i) MoveElem(from + i * elem_size, to + i * elem_size);
  VudFree(data_);
  data_ = storage;
  capacity_ = n;
  return kErrNone;
}

// Growth past the capacity reserves exactly n, with no spare room, and shrinking keeps the
// capacity. From size 5 to 2, elements 2, 3 and 4 are destroyed; from 2 to 5 the same three are
// constructed. If the reserve fails, size and elements stay as they were.
VudErr VudVectorBase::ResizeStorage(uint32_t n, uint32_t elem_size, VudHeapEnum heap) {
  if (n > capacity_) {
    const VudErr err = ReserveStorage(n, elem_size, heap);
    if (err != kErrNone) return err;
  }
  auto* elements = static_cast<uint8_t*>(data_);
  for (uint32_t i = n; i < size_; ++i) DestroyElem(elements + i * elem_size);
  for (uint32_t i = size_; i < n; ++i) ConstructElem(elements + i * elem_size);
  size_ = n;
  return kErrNone;
}

void VudVectorBase::ReleaseStorage(uint32_t elem_size) {
  auto* elements = static_cast<uint8_t*>(data_);
  for (uint32_t i = 0; i < size_; ++i) DestroyElem(elements + i * elem_size);
  VudFree(data_);
  data_ = nullptr;
  size_ = capacity_ = 0;
}

// --- String ---

VudString::VudString(VudString&& other) noexcept
    : buffer_(other.buffer_), capacity_(other.capacity_), length_(other.length_) {
  other.buffer_ = nullptr;
  other.capacity_ = other.length_ = 0;
}

VudString& VudString::operator=(VudString&& other) noexcept {
  // Without this test a move onto itself would free the buffer and lose the text.
  if (this != &other) {
    clear();
    buffer_ = other.buffer_;
    capacity_ = other.capacity_;
    length_ = other.length_;
    other.buffer_ = nullptr;
    other.capacity_ = other.length_ = 0;
  }
  return *this;
}

VudString::~VudString() { clear(); }

void VudString::clear() {
  VudFree(buffer_);
  buffer_ = nullptr;
  capacity_ = length_ = 0;
}

VudErr VudString::reserve(uint32_t n) {
  // n leaves out the terminator while capacity_ counts it, so for UINT32_MAX the added byte would
  // wrap to 0.
  if (n == UINT32_MAX) return kErrNoSpace;
  const uint32_t needed = n + 1;
  if (capacity_ >= needed) return kErrNone;
  char* buffer = static_cast<char*>(VudAlloc(kVudHeapMain, needed));
  if (buffer == nullptr) {
    PW_LOG_ERROR("Failed to allocate %zu bytes for string buffer.", static_cast<size_t>(needed));
    return kErrNoMem;
  }
  if (buffer_ != nullptr) {
    std::memcpy(buffer, buffer_, length_ + 1);
  } else {
    buffer[0] = '\0';
  }
  VudFree(buffer_);
  buffer_ = buffer;
  capacity_ = needed;
  return kErrNone;
}

VudErr VudString::assign(const char* s) { return assign(s, static_cast<uint32_t>(std::strlen(s))); }

VudErr VudString::assign(const char* s, uint32_t len) {
  // `s` may point into this string's own buffer: copy it into a fresh
  // buffer before the old one goes.
  VudString fresh;
  const VudErr err = fresh.reserve(len);
  // The old text is still in place on this return, as nothing in this string has changed yet.
  if (err != kErrNone) return err;
  std::memcpy(fresh.buffer_, s, len);
  fresh.buffer_[len] = '\0';
  fresh.length_ = len;
  *this = std::move(fresh);
  return kErrNone;
}

VudErr VudString::appendf(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  va_list retry;
  // The first formatting uses up args, so a second one after growing needs its own copy.
  va_copy(retry, args);
  // Counts the terminator's byte, so a result of this length does not fit. With capacity 8 and
  // length 5 there are 3 bytes: "ab" fits, but for "abc" wanted is 8, reserve raises the capacity
  // to 9 and the second pass has 4 bytes.
  const uint32_t free_space = capacity_ > length_ ? capacity_ - length_ : 0;
  int n = std::vsnprintf(buffer_ != nullptr ? buffer_ + length_ : nullptr, free_space, fmt, args);
  va_end(args);
  VudErr result = kErrNone;
  if (n < 0) {
    result = kErrInvalidArg;
  } else if (static_cast<uint32_t>(n) >= free_space) {
    const size_t wanted = static_cast<size_t>(length_) + static_cast<size_t>(n);
    result = wanted < UINT32_MAX ? reserve(static_cast<uint32_t>(wanted)) : kErrNoSpace;
    if (result == kErrNone) {
      const uint32_t space = capacity_ - length_;
      n = std::vsnprintf(buffer_ + length_, space, fmt, retry);
      if (n < 0 || static_cast<uint32_t>(n) >= space) {
        PW_LOG_ERROR("Failed to append string with new string size %zu >= %zu.",
                     static_cast<size_t>(n < 0 ? 0 : n), static_cast<size_t>(space));
        buffer_[length_] = '\0';
        result = kErrNoSpace;
      }
    }
  }
  va_end(retry);
  if (result == kErrNone) length_ += static_cast<uint32_t>(n);
  return result;
}

bool VudString::StartsWith(const char* s, const char* prefix) {
  return std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

// --- Circular buffer ---

VudCircularBuffer::~VudCircularBuffer() { VudFree(storage_); }

VudErr VudCircularBuffer::Create(uint32_t capacity, VudHeapEnum heap, VudCircularBuffer** out) {
  *out = nullptr;
  VudCircularBuffer* buffer = new (heap) VudCircularBuffer();
  if (buffer == nullptr) {
    PW_LOG_ERROR("Failed to create VUD Circular Buffer.");
    return kErrNoMem;
  }
  const VudErr err = buffer->SetCapacity(capacity, heap);
  if (err != kErrNone) {
    delete buffer;
    return err;
  }
  *out = buffer;
  return kErrNone;
}

VudErr VudCircularBuffer::SetCapacity(uint32_t capacity, VudHeapEnum heap) {
  if (storage_ != nullptr) {
    PW_LOG_ERROR("VUD Circular Buffer already exists.");
    return kErrAlreadyExists;
  }
  storage_ = static_cast<uint8_t*>(VudAlloc(heap, capacity));
  if (storage_ == nullptr) {
    PW_LOG_ERROR("Failed to set VUD Circular Buffer capacity of size %zu.",
                 static_cast<size_t>(capacity));
    return kErrNoMem;
  }
  capacity_ = capacity;
  used_ = read_ = write_ = 0;
  return kErrNone;
}

VudErr VudCircularBuffer::Write(uint32_t len, const uint8_t* src) {
  if (len > capacity_ - used_) return kErrNoSpace;
  if (len == 0) return kErrNone;
  // The first piece runs up to the end of the storage and the rest starts again at 0. With
  // capacity 8, write_ 6 and len 5, two bytes go to 6 and 7, three go to 0 through 2, and write_
  // becomes 3.
  const uint32_t first = len < capacity_ - write_ ? len : capacity_ - write_;
  std::memcpy(storage_ + write_, src, first);
  std::memcpy(storage_, src + first, len - first);
  write_ = (write_ + len) % capacity_;
  used_ += len;
  return kErrNone;
}

VudErr VudCircularBuffer::PeekAt(uint32_t len, uint32_t offset, uint8_t* dst) const {
  // Summed in 64 bits, as offset + len could wrap in 32 bits and pass the test.
  if (static_cast<uint64_t>(offset) + len > used_) return kErrNoSpace;
  if (len == 0) return kErrNone;
  const uint32_t start = static_cast<uint32_t>((static_cast<uint64_t>(read_) + offset) % capacity_);
  const uint32_t first = len < capacity_ - start ? len : capacity_ - start;
  std::memcpy(dst, storage_ + start, first);
  std::memcpy(dst + first, storage_, len - first);
  return kErrNone;
}

VudErr VudCircularBuffer::Advance(uint32_t len) {
  if (len > used_) return kErrNoSpace;
  used_ -= len;
  // With a capacity of 0 only a len of 0 gets this far; the test avoids a division by zero and
  // read_ stays unchanged.
  read_ = capacity_ != 0 ? static_cast<uint32_t>((static_cast<uint64_t>(read_) + len) % capacity_)
                         : read_ + len;
  return kErrNone;
}

VudErr VudCircularBuffer::Read(uint32_t len, uint8_t* dst) {
  const VudErr err = Peek(len, dst);
  if (err != kErrNone) return err;
  return Advance(len);
}

}  // namespace vud
