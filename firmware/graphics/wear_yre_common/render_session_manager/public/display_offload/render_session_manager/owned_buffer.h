#pragma once

// A byte buffer taken from an allocator and given back to it when the owner
// lets go: the copies of session-message headers and payload pieces.

#include <cstddef>
#include <cstring>
#include <utility>

#include "pw_allocator/allocator.h"
#include "pw_bytes/span.h"
#include "pw_result/result.h"

namespace display_offload::render_session_manager {

class OwnedBuffer {
 public:
  OwnedBuffer() = default;
  ~OwnedBuffer() { Reset(); }
  OwnedBuffer(OwnedBuffer&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        allocator_(std::exchange(other.allocator_, nullptr)) {}
  OwnedBuffer& operator=(OwnedBuffer&& other) noexcept {
    if (this != &other) {
      Reset();
      data_ = std::exchange(other.data_, nullptr);
      size_ = std::exchange(other.size_, 0);
      allocator_ = std::exchange(other.allocator_, nullptr);
    }
    return *this;
  }
  OwnedBuffer(const OwnedBuffer&) = delete;
  OwnedBuffer& operator=(const OwnedBuffer&) = delete;

  // `size` bytes from `allocator` (uninitialised); RESOURCE_EXHAUSTED when
  // the allocator has no room. A size of 0 gives an empty buffer.
  static pw::Result<OwnedBuffer> Allocate(pw::Allocator& allocator, size_t size) {
    OwnedBuffer buffer;
    if (size == 0) return buffer;
    void* data = allocator.Allocate(pw::allocator::Layout(size, 1));
    if (data == nullptr) return pw::Status::ResourceExhausted();
    buffer.data_ = static_cast<std::byte*>(data);
    buffer.size_ = size;
    buffer.allocator_ = &allocator;
    return buffer;
  }

  // A copy of `bytes` in a buffer from `allocator`.
  static pw::Result<OwnedBuffer> CopyOf(pw::Allocator& allocator, pw::ConstByteSpan bytes) {
    pw::Result<OwnedBuffer> buffer = Allocate(allocator, bytes.size());
    if (buffer.ok() && !bytes.empty()) std::memcpy(buffer->data(), bytes.data(), bytes.size());
    return buffer;
  }

  std::byte* data() { return data_; }
  const std::byte* data() const { return data_; }
  size_t size() const { return size_; }
  bool empty() const { return data_ == nullptr; }
  pw::ByteSpan span() { return pw::ByteSpan(data_, size_); }
  pw::ConstByteSpan span() const { return pw::ConstByteSpan(data_, size_); }

  // Gives up the bytes without freeing them: their new owner frees them.
  std::byte* Release() {
    std::byte* data = std::exchange(data_, nullptr);
    size_ = 0;
    allocator_ = nullptr;
    return data;
  }
  // Takes `size` bytes at `data` that `allocator` frees.
  static OwnedBuffer Adopt(std::byte* data, size_t size, pw::Allocator& allocator) {
    OwnedBuffer buffer;
    buffer.data_ = data;
    buffer.size_ = data != nullptr ? size : 0;
    buffer.allocator_ = data != nullptr ? &allocator : nullptr;
    return buffer;
  }
  const pw::Allocator* allocator() const { return allocator_; }

  void Reset() {
    if (allocator_ != nullptr) allocator_->Deallocate(data_);
    data_ = nullptr;
    size_ = 0;
    allocator_ = nullptr;
  }

 private:
  std::byte* data_ = nullptr;
  size_t size_ = 0;
  pw::Allocator* allocator_ = nullptr;
};

}  // namespace display_offload::render_session_manager
