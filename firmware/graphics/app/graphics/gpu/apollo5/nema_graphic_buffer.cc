/*
 * Holds at most one kit buffer: a null base_virt marks the empty state, Allocate fills it, and
 * destruction gives the buffer back.
 */
#include "vek/graphics/apollo5/nema_graphic_buffer.h"

#include <cstdint>

namespace vek::graphics::apollo5 {

NemaGraphicBuffer::~NemaGraphicBuffer() {
  if (buffer_.base_virt != nullptr) nema_buffer_destroy(&buffer_);
}

pw::Status NemaGraphicBuffer::Allocate(size_t size) {
  if (buffer_.base_virt != nullptr) return pw::Status::AlreadyExists();
  // The kit takes an int, so a larger size would not survive the cast below.
  if (size == 0 || size > static_cast<size_t>(INT32_MAX)) return pw::Status::ResourceExhausted();
  buffer_ = nema_buffer_create_pool(kGraphicBufferPool, static_cast<int>(size));
  if (buffer_.base_virt == nullptr) {
    // Back to the empty state, so that Allocate can be tried again.
    buffer_ = nema_buffer_t{};
    return pw::Status::ResourceExhausted();
  }
  return pw::OkStatus();
}

}  // namespace vek::graphics::apollo5
