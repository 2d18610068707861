#pragma once

// A graphic buffer in the GPU kit's memory pool 2 (the pool of pictures the
// GPU reads and writes outside the framebuffer). Destroying it frees its
// kit buffer. Render thread only.

#include <cstddef>

#include "nema_gfx.h"
#include "pw_status/status.h"
#include "vek/mf_services/display/graphic_buffer.h"

namespace vek::graphics::apollo5 {

// The kit pool graphic buffers come from.
inline constexpr int kGraphicBufferPool = NEMA_MEM_POOL_ASSETS;

class NemaGraphicBuffer final : public mf_services::display::GraphicBuffer {
 public:
  NemaGraphicBuffer() = default;
  ~NemaGraphicBuffer() override;
  NemaGraphicBuffer(const NemaGraphicBuffer&) = delete;
  NemaGraphicBuffer& operator=(const NemaGraphicBuffer&) = delete;

  // ALREADY_EXISTS while a buffer is held; RESOURCE_EXHAUSTED when the kit
  // gives no memory (or the size is beyond what it takes); else OK.
  pw::Status Allocate(size_t size) override;
  void* Data() override { return buffer_.base_virt; }
  size_t Size() const override {
    return buffer_.base_virt != nullptr ? static_cast<size_t>(buffer_.size) : 0;
  }
  // The kit's description (physical base for the GPU, size).
  nema_buffer_t& buffer() { return buffer_; }

 private:
  nema_buffer_t buffer_{};
};

}  // namespace vek::graphics::apollo5
