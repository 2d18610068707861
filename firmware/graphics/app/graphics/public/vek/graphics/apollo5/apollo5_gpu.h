#pragma once

// The board's GPU: its power domain, the kit's start and re-start, the
// graphics context of the embedded renderer and the surface over the
// panel's framebuffer. The framebuffer's pixel memory is locked from the
// first GPU submission after a framebuffer was set until it is cleared, so
// that the display path does not read it while the GPU writes it.
//
// Render thread only (the framebuffer's mutex is shared with the display
// service).

#include <cstdint>
#include <optional>

#include "lumet/matrix.h"
#include "lumet/nema.h"
#include "nema_gfx.h"
#include "pw_allocator/unique_ptr.h"
#include "pw_result/result.h"
#include "pw_status/status.h"
#include "pw_sync/mutex.h"
#include "vek/graphics/apollo5/nema_heap.h"
#include "vek/mf_services/display/framebuffer.h"
#include "vek/mf_services/display/graphic_buffer.h"
#include "vek/mf_services/display/static_framebuffer_info.h"

namespace vek::hardware::ambiq::apollo5 {
class Mspi;
}

namespace vek::graphics::apollo5 {

// The GPU's power domain in the vendor library.
inline constexpr uint32_t kGpuPowerDomain = 18;
// The vendor library's high-performance GPU mode.
inline constexpr uint32_t kGpuHighPerformanceMode = 3;

// A rectangle of picture elements.
struct FrameRegion {
  int32_t x = 0;
  int32_t y = 0;
  uint32_t width = 0;
  uint32_t height = 0;
};

class Apollo5Gpu {
 public:
  // `mspi` (the display's controller, woken before the GPU runs) may be
  // null where there is none.
  Apollo5Gpu(const NemaAllocators& allocators, hardware::ambiq::apollo5::Mspi* mspi,
             const mf_services::display::StaticFramebufferInfo& framebuffer_info,
             int32_t command_list_size, nema_buffer_t stencil);
  virtual ~Apollo5Gpu();
  Apollo5Gpu(const Apollo5Gpu&) = delete;
  Apollo5Gpu& operator=(const Apollo5Gpu&) = delete;

  // Initialises once (the GPU is powered only while it runs).
  virtual void Setup();
  virtual void Teardown();
  // A framebuffer (with the mutex over its pixels) powers the GPU and wraps
  // it in the surface; none releases the lock, the surface and the power.
  virtual void SetActiveFramebuffer(const mf_services::display::Framebuffer* framebuffer,
                                    pw::sync::Mutex* pixel_lock);
  virtual void ExecuteSync();
  virtual void ExecuteAsync() {}
  virtual lumet::SkSurface* GetSkSurface() { return surface_.has_value() ? &*surface_ : nullptr; }
  virtual void LogHeapStats() {}
  // A copy of the framebuffer's `source` region in colour type `color_type`
  // (1 or 2, as a framebuffer's), the size of `destination`, drawn by the
  // GPU into a new buffer of the kit's pool 2 with one synchronous
  // submission. The framebuffer's pixels are held under `pixel_lock` for
  // the blit (already held when it is the active framebuffer and locked).
  // INVALID_ARGUMENT for another colour type; the buffer's allocation
  // status (RESOURCE_EXHAUSTED, ALREADY_EXISTS) when it cannot be made. The
  // GPU is powered for the call and left as it was.
  virtual pw::Result<pw::UniquePtr<mf_services::display::GraphicBuffer>> ConvertFrameColorType(
      const mf_services::display::Framebuffer& framebuffer, pw::sync::Mutex* pixel_lock,
      const FrameRegion& source, const FrameRegion& destination, uint8_t color_type);

  bool Enable();
  void Disable();
  void GpuPowerOn();
  void GpuPowerOff();
  bool IsGpuPowerOn() const;
  pw::Status ReinitNema();
  // Locks the active framebuffer before the GPU writes it.
  void PresubmitCallback();

  bool enabled() const { return enabled_; }
  bool set_up() const { return set_up_; }
  bool framebuffer_locked() const { return locked_; }
  uint32_t initializations() const { return initializations_; }
  lumet::SkNemaGraphicsContext* graphics_context() {
    return context_.has_value() ? &*context_ : nullptr;
  }

  // The kit's texture format of a framebuffer colour type (1: 16, 2: 60);
  // any other stops the firmware.
  static uint32_t ConvertToNemaTexFormat(uint8_t color_type);

 private:
  void InitGpu();
  void MemoryCleanup();
  void LockFramebuffer();
  void UnlockFramebuffer();
  static lumet::SkGraphicsContext::SubmitResult Submit(lumet::SkSubmitType type,
                                                       nema_cmdlist_t* list);

  NemaAllocators allocators_;
  hardware::ambiq::apollo5::Mspi* mspi_;
  mf_services::display::StaticFramebufferInfo framebuffer_info_;
  int32_t command_list_size_;
  nema_buffer_t stencil_;
  bool enabled_ = false;
  bool set_up_ = false;
  uint32_t initializations_ = 0;
  std::optional<lumet::SkNemaGraphicsContext> context_;
  lumet::SkCanvasStateStorageFixed<32> canvas_state_;
  std::optional<lumet::SkNemaSurface> surface_;
  const mf_services::display::Framebuffer* framebuffer_ = nullptr;
  pw::sync::Mutex* pixel_lock_ = nullptr;
  bool locked_ = false;
};

}  // namespace vek::graphics::apollo5
