// Collects encoded bytes in one allocator block that grows on demand, and wraps a finished answer
// in the outer Response. A failure inside Write is kept in status_, so later writes return it at
// once and a caller may check only at the end. TakePayload passes the block on and clears that
// status, which makes the stream usable again.
#define PW_LOG_MODULE_NAME "RSM"

#include "display_offload/render_session_manager/diagnostic_answer.h"

#include <cstring>
#include <utility>

#include "display_offload/render_session_manager/render_session_manager_diagnostics.h"
#include "pw_log/log.h"

namespace display_offload::render_session_manager::diagnostics {

pw::Status GrowableMemoryStream::Write(pw::ConstByteSpan bytes) {
  if (!status_.ok()) return status_;
  if (bytes.empty()) return pw::OkStatus();
  if (buffer_ == nullptr) {
    if (initial_ == 0) return status_ = pw::Status::ResourceExhausted();
    buffer_ =
        static_cast<std::byte*>(allocator_.Allocate(pw::allocator::Layout(initial_, kAlignment)));
    if (buffer_ == nullptr) return status_ = pw::Status::ResourceExhausted();
    capacity_ = initial_;
  }
  if (size_ + bytes.size() > capacity_) {
    if (step_ == 0) return status_ = pw::Status::ResourceExhausted();
    // Rounds the shortfall up to whole steps. With capacity 128, step 16 and 120 bytes held, a
    // write of 30 is 22 short, takes 2 steps and grows the block to 160.
    const size_t missing = size_ + bytes.size() - capacity_;
    const size_t steps = (missing + step_ - 1) / step_;
    const size_t grown = capacity_ + steps * step_;
    void* moved = allocator_.Reallocate(buffer_, pw::allocator::Layout(grown, kAlignment));
    if (moved == nullptr) {
      // A failed Reallocate leaves the old block allocated, so it is freed here; the null pointer
      // then keeps the destructor from freeing it again.
      allocator_.Deallocate(buffer_);
      buffer_ = nullptr;
      size_ = capacity_ = 0;
      return status_ = pw::Status::ResourceExhausted();
    }
    buffer_ = static_cast<std::byte*>(moved);
    capacity_ = grown;
  }
  std::memcpy(buffer_ + size_, bytes.data(), bytes.size());
  size_ += bytes.size();
  return pw::OkStatus();
}

pw::Status GrowableMemoryStream::WriteDelimitedKey(uint32_t field, size_t size) {
  std::byte key[20];  // two varints of at most 10 bytes
  // Key first, then length directly behind it: field 3 with size 300 gives 1A AC 02, three bytes.
  size_t at = pw::protobuf::EncodeVarint(
      pw::protobuf::MakeKey(field, pw::protobuf::WireType::kDelimited), key);
  at += pw::protobuf::EncodeVarint(size, pw::ByteSpan(key).subspan(at));
  return Write(pw::ConstByteSpan(key, at));
}

OwnedBuffer GrowableMemoryStream::TakePayload() {
  if (buffer_ != nullptr && size_ < capacity_ && !allocator_.Resize(buffer_, size_)) {
    PW_LOG_WARN("Could not resize allocation down when taking pointer, continuing anyway");
  }
  // Ownership moves with the pointer. If the shrink failed, the payload still reports size_, and
  // the spare tail stays part of the block until it is freed.
  OwnedBuffer payload = OwnedBuffer::Adopt(std::exchange(buffer_, nullptr), size_, allocator_);
  size_ = capacity_ = 0;
  status_ = pw::OkStatus();
  return payload;
}

pw::Result<OwnedBuffer> RendererAnswer(pw::Allocator& allocator,
                                       pw::ConstByteSpan renderer_response) {
  constexpr uint32_t kStatusField = 1;
  constexpr uint32_t kRendererField = 3;
  // The exact encoded size, as the encoder cannot grow its span: a 10-byte answer needs 2 bytes
  // for the status and 12 for field 3, 14 in all.
  const size_t size = pw::protobuf::TagSizeBytes(kStatusField) + 1 +
                      pw::protobuf::SizeOfDelimitedField(kRendererField, renderer_response.size());
  pw::Result<OwnedBuffer> buffer = OwnedBuffer::Allocate(allocator, size);
  if (!buffer.ok()) return buffer.status();
  pw::protobuf::MemoryEncoder e(buffer->span());
  e.WriteUint32(kStatusField, static_cast<uint32_t>(DiagnosticStatus::kSuccess));
  e.WriteBytes(kRendererField, renderer_response);
  if (!e.status().ok()) return e.status();
  return buffer;
}

}  // namespace display_offload::render_session_manager::diagnostics
