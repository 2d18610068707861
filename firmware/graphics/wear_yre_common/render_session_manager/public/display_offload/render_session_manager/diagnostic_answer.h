#pragma once

// How a renderer's diagnostics handler answers: it writes its own encoded
// Response (ostel or testing package) into a GrowableMemoryStream, and
// RendererAnswer wraps those bytes in the common Response (status 1, the
// bytes in field 3). A handler that has nothing to answer gives the common
// Response with status 3 alone (RenderSessionManagerDiagnostics::
// StatusResponse).
//
// Render thread only, like the diagnostics that call it.

#include <cstddef>
#include <cstdint>

#include "display_offload/render_session_manager/owned_buffer.h"
#include "pw_allocator/allocator.h"
#include "pw_bytes/span.h"
#include "pw_protobuf/encoder.h"
#include "pw_result/result.h"
#include "pw_status/status.h"

namespace display_offload::render_session_manager::diagnostics {

// A byte sink that takes its memory from an allocator: `initial` bytes at
// the first write, then whole steps of `step` bytes as the writes need them.
// A failed allocation empties the stream and every later write fails with
// RESOURCE_EXHAUSTED.
class GrowableMemoryStream {
 public:
  GrowableMemoryStream(pw::Allocator& allocator, uint32_t initial, uint32_t step)
      : allocator_(allocator), initial_(initial), step_(step) {}
  ~GrowableMemoryStream() { allocator_.Deallocate(buffer_); }
  GrowableMemoryStream(const GrowableMemoryStream&) = delete;
  GrowableMemoryStream& operator=(const GrowableMemoryStream&) = delete;

  pw::Status Write(pw::ConstByteSpan bytes);
  // The key and length of a length-delimited field of `size` bytes, whose
  // body the caller writes next.
  pw::Status WriteDelimitedKey(uint32_t field, size_t size);
  // The bytes of one field written by `write` through an encoder over a
  // buffer of `capacity` bytes on the stack (`capacity` at most 64).
  template <typename Encode>
  pw::Status WriteEncoded(size_t capacity, Encode&& encode) {
    std::byte scratch[kMaxScratch];
    if (capacity > kMaxScratch) return pw::Status::InvalidArgument();
    pw::protobuf::MemoryEncoder e(pw::ByteSpan(scratch, capacity));
    encode(e);
    if (!e.status().ok()) return e.status();
    return Write(e.data());
  }

  // Hands over exactly the written bytes (the block shrunk to them when the
  // allocator can) and leaves the stream empty.
  OwnedBuffer TakePayload();

  pw::Status status() const { return status_; }
  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  pw::ConstByteSpan bytes() const { return pw::ConstByteSpan(buffer_, size_); }

 private:
  static constexpr size_t kMaxScratch = 64;
  static constexpr size_t kAlignment = 8;

  pw::Allocator& allocator_;
  uint32_t initial_;
  uint32_t step_;
  size_t size_ = 0;
  size_t capacity_ = 0;
  std::byte* buffer_ = nullptr;
  pw::Status status_;
};

// Stream sizes of a renderer's answer.
inline constexpr uint32_t kRendererAnswerInitial = 128;
inline constexpr uint32_t kRendererAnswerStep = 16;

// The common Response with status 1 and `renderer_response` in field 3.
pw::Result<OwnedBuffer> RendererAnswer(pw::Allocator& allocator,
                                       pw::ConstByteSpan renderer_response);

}  // namespace display_offload::render_session_manager::diagnostics
