#include "vek/device/palvine/gpu_render_target.h"

#include "vek/mf_services/display/framebuffer.h"

namespace vek::device::palvine::system {

lumet::SkCanvas* GpuRenderTarget::Activate(mf_services::render::v3::Framebuffer* framebuffer) {
  if (framebuffer == nullptr) return nullptr;
  gpu_.SetActiveFramebuffer(framebuffer, &pixel_lock_);
  lumet::SkSurface* surface = gpu_.GetSkSurface();
  lumet::SkCanvas* canvas = surface != nullptr ? surface->getCanvas() : nullptr;
  if (canvas == nullptr) Deactivate();
  return canvas;
}

}  // namespace vek::device::palvine::system
