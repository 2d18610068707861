#pragma once

#include "vek/mf_services/display/static_framebuffer_info.h"

namespace vek::mf_services::display {

// The panel's one framebuffer: the pixel memory and its description. The
// display service hands it to a renderer with each render request (0x090C).
class Framebuffer {
 public:
  Framebuffer(void* pixels, const StaticFramebufferInfo* info) : pixels_(pixels), info_(info) {}
  void* pixels() const { return pixels_; }
  const StaticFramebufferInfo& info() const { return *info_; }

 private:
  void* pixels_;
  const StaticFramebufferInfo* info_;
};

}  // namespace vek::mf_services::display
