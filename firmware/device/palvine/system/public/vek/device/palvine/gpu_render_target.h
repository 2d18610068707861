#pragma once

// Where the render service's sessions draw in the image: the GPU wrapper's
// surface over the display service's framebuffer. Activating a framebuffer
// hands it with the framebuffer lock's mutex to the GPU, which takes the
// mutex at its first submission and keeps it until Deactivate, so the
// panel transfer and the read-back (which only try the lock) never read
// pixels the GPU is writing.
//
// Render thread only.

#include "pw_sync/mutex.h"
#include "vek/graphics/apollo5/apollo5_gpu.h"
#include "vek/mf_services/render/v3/render_service_v3.h"

namespace vek::device::palvine::system {

class GpuRenderTarget final : public mf_services::render::v3::RenderTarget {
 public:
  GpuRenderTarget(graphics::apollo5::Apollo5Gpu& gpu, pw::sync::Mutex& pixel_lock)
      : gpu_(gpu), pixel_lock_(pixel_lock) {}

  // The canvas over `framebuffer`; null (and the GPU left off) for none or
  // when the GPU gives no surface.
  lumet::SkCanvas* Activate(mf_services::render::v3::Framebuffer* framebuffer) override;
  void ExecuteSync() override { gpu_.ExecuteSync(); }
  // Gives the framebuffer (and its lock) back and powers the GPU off.
  void Deactivate() override { gpu_.SetActiveFramebuffer(nullptr, nullptr); }

 private:
  graphics::apollo5::Apollo5Gpu& gpu_;
  pw::sync::Mutex& pixel_lock_;
};

}  // namespace vek::device::palvine::system
