// Drives the graphics processor through NemaGFX and NemaVG: power, library start, drawing into the
// active framebuffer and colour conversion of frames. Setup initialises the libraries once and
// leaves the power off; SetActiveFramebuffer then enables the processor and builds a surface, or
// with null releases everything and disables it. The pixel lock is not taken at that point but by
// the first submission, which reaches the object through a global pointer. ConvertFrameColorType
// works beside this path with its own command list and restores the power state it found.
#define PW_LOG_MODULE_NAME "Apollo5Gpu"

#include "vek/graphics/apollo5/apollo5_gpu.h"

#include <cstdint>
#include <utility>

#include "am_hal_pwrctrl.h"
#include "hardware/ambiq/apollo5/dma_memory.h"
#include "hardware/ambiq/apollo5/mspi.h"
#include "nema_vg.h"
#include "pw_assert/check.h"
#include "pw_log/log.h"
#include "vek/graphics/apollo5/nema_graphic_buffer.h"

namespace vek::graphics::apollo5 {
namespace {

constexpr uint32_t kNemaClockGatingRegister = 0xD0;
constexpr uint32_t kNemaClockGatingValue = 0x54;

// The GPU whose framebuffer a submission must lock (one GPU per board).
Apollo5Gpu* g_presubmit_target = nullptr;

// The blit of a conversion: the source texture's sampling mode, the blend
// word and its textures (destination, foreground, background).
constexpr nema_tex_mode_t kConvertSourceMode = 1;
// Source-only blending: the converted pixels replace the destination instead of mixing with it.
constexpr uint32_t kConvertBlend = NEMA_BL_SRC;
// Stride -1: the kit derives the destination's row bytes from its width.
constexpr int32_t kStrideFromWidth = -1;

constexpr size_t kCacheLine = hardware::ambiq::apollo5::DmaMemory::kCacheLineSize;

// Rounds up to a multiple of four: 454 becomes 456, and 456 stays as it is.
constexpr int RoundUp4(uint32_t value) { return static_cast<int>((value + 3) / 4 * 4); }

am_hal_pwrctrl_periph_e GpuDomain() {
  return static_cast<am_hal_pwrctrl_periph_e>(kGpuPowerDomain);
}

}  // namespace

Apollo5Gpu::Apollo5Gpu(const NemaAllocators& allocators, hardware::ambiq::apollo5::Mspi* mspi,
                       const mf_services::display::StaticFramebufferInfo& framebuffer_info,
                       int32_t command_list_size, nema_buffer_t stencil)
    : allocators_(allocators),
      mspi_(mspi),
      framebuffer_info_(framebuffer_info),
      command_list_size_(command_list_size),
      stencil_(stencil) {
  // Submit is a plain callback without an object argument, so it finds the GPU through this
  // pointer. The GPU constructed last takes it over.
  g_presubmit_target = this;
}

Apollo5Gpu::~Apollo5Gpu() {
  // Unlocking comes first, while the lock pointer is still set, and the surface goes before the
  // context it was built on.
  UnlockFramebuffer();
  framebuffer_ = nullptr;
  surface_.reset();
  context_.reset();
  // Cleared only if it still points here, so that destroying an older GPU does not detach a newer
  // one.
  if (g_presubmit_target == this) g_presubmit_target = nullptr;
}

// Framebuffer formats and conversion targets both pass through here. Values other than 1 and 2
// stop the firmware, so input that may be invalid has to be rejected beforehand.
uint32_t Apollo5Gpu::ConvertToNemaTexFormat(uint8_t color_type) {
  switch (color_type) {
    case 1:
      return NEMA_BGRX8888;
    case 2:
      return NEMA_RGB24;
    default:
      PW_LOG_CRITICAL("Crash: Unknown color format: %hhu", color_type);
      PW_CHECK(false, "Crash: Unknown color format: %hhu", color_type);
      return 0;
  }
}

void Apollo5Gpu::GpuPowerOn() {
  // Asks the hardware rather than a flag, so repeated calls do not enable the domain twice.
  if (!IsGpuPowerOn()) am_hal_pwrctrl_periph_enable(GpuDomain());
}

void Apollo5Gpu::GpuPowerOff() {
  if (IsGpuPowerOn()) am_hal_pwrctrl_periph_disable(GpuDomain());
}

bool Apollo5Gpu::IsGpuPowerOn() const {
  bool on = false;
  am_hal_pwrctrl_periph_enabled(GpuDomain(), &on);
  return on;
}

void Apollo5Gpu::InitGpu() {
  const uint32_t err = am_hal_pwrctrl_gpu_mode_select(kGpuHighPerformanceMode);
  // Not fatal: initialisation continues in whatever mode the hardware is in, whereas failures of
  // the two libraries below crash.
  if (err != 0)
    PW_LOG_ERROR("Select GPU High Performance mode failed, err: %d", static_cast<int>(err));
  GpuPowerOn();
  // The heap receives its allocators before nema_init, so that allocations made by the library can
  // already be served.
  nema_heap_init(allocators_);
  const int32_t ret = nema_init();
  PW_CHECK(ret >= 0, "Failed to initialize NemaGFX library, error=%d", static_cast<int>(ret));
  nema_vg_init_stencil_prealloc(RoundUp4(framebuffer_info_.width),
                                RoundUp4(framebuffer_info_.height), stencil_);
  const uint32_t vg = nema_vg_get_error();
  PW_CHECK(vg == NEMA_VG_ERR_NO_ERROR, "Failed to initialize NemaVG library, error=%d",
           static_cast<int>(vg));
  context_.emplace(&Apollo5Gpu::Submit, command_list_size_);
  ++initializations_;
}

void Apollo5Gpu::Setup() {
  if (set_up_) return;
  InitGpu();
  // Initialisation needs power but drawing has not begun, so the domain is switched off again.
  // enabled_ stays false, which makes the first Enable go through its full sequence.
  GpuPowerOff();
  set_up_ = true;
}

void Apollo5Gpu::MemoryCleanup() {
  // Power is raised for the release whatever state the GPU was in, and dropped once the libraries
  // are done.
  GpuPowerOn();
  surface_.reset();
  context_.reset();
  nema_vg_deinit();
  GpuPowerOff();
}

void Apollo5Gpu::Teardown() {
  MemoryCleanup();
  enabled_ = false;
  // Clearing this flag lets a later Setup run the whole initialisation again.
  set_up_ = false;
}

pw::Status Apollo5Gpu::ReinitNema() {
  const int32_t ret = nema_reinit();
  if (ret < 0) {
    PW_LOG_ERROR("Failed to re-initialize NemaGFX library, error=%d", static_cast<int>(ret));
    return pw::Status::Internal();
  }
  // Command list ids start afresh with the reinitialised library, so the last remembered id is
  // dropped too.
  nema_reset_last_cl_id();
  return pw::OkStatus();
}

// Brings the GPU back after a power-down. The order matters: registers can be written only once
// the domain has power, and NemaVG is restarted after the NemaGFX library beneath it. A failed
// restart crashes, so a return is always true.
bool Apollo5Gpu::Enable() {
  if (enabled_) return true;
  GpuPowerOn();
  if (mspi_ != nullptr) mspi_->ExitSleep();
  nema_reg_write(kNemaClockGatingRegister, kNemaClockGatingValue);
  PW_CHECK(ReinitNema().ok(), "ReinitNema().ok(). ");
  nema_vg_reinit();
  const uint32_t vg = nema_vg_get_error();
  PW_CHECK(vg == NEMA_VG_ERR_NO_ERROR, "Failed to re-initialize NemaVG library, error=%x",
           static_cast<unsigned>(vg));
  enabled_ = true;
  return true;
}

// Only the power goes: the context and the allocations remain, and Enable restores the hardware
// state.
void Apollo5Gpu::Disable() {
  if (!enabled_) return;
  GpuPowerOff();
  enabled_ = false;
}

void Apollo5Gpu::SetActiveFramebuffer(const mf_services::display::Framebuffer* framebuffer,
                                      pw::sync::Mutex* pixel_lock) {
  if (framebuffer != nullptr) {
    framebuffer_ = framebuffer;
    pixel_lock_ = pixel_lock;
    Enable();
    const auto& info = framebuffer->info();
    // The surface is built on the context that InitGpu creates, so Setup must have run before a
    // framebuffer is made active.
    surface_.emplace(graphics_context(), static_cast<uint16_t>(info.width),
                     static_cast<uint16_t>(info.height), ConvertToNemaTexFormat(info.format),
                     static_cast<int32_t>(info.row_bytes()), &canvas_state_, framebuffer->pixels());
    return;
  }
  // Must precede the clearing of pixel_lock_, through which the mutex is released; otherwise it
  // would stay locked.
  UnlockFramebuffer();
  framebuffer_ = nullptr;
  pixel_lock_ = nullptr;
  surface_.reset();
  Disable();
}

void Apollo5Gpu::LockFramebuffer() {
  if (framebuffer_ == nullptr) {
    PW_LOG_CRITICAL("Crash: No framebuffer lock for async flush");
    PW_CHECK(false, "Crash: No framebuffer lock for async flush");
  }
  if (pixel_lock_ != nullptr) pixel_lock_->lock();
  // Set even when there is no mutex, so that later submissions of the same frame skip the lock
  // step.
  locked_ = true;
}

void Apollo5Gpu::UnlockFramebuffer() {
  if (!locked_) return;
  if (pixel_lock_ != nullptr) pixel_lock_->unlock();
  locked_ = false;
}

void Apollo5Gpu::PresubmitCallback() {
  // The first submission takes the lock and later ones find it held. It stays held until the
  // framebuffer is unlocked, because the GPU may still be writing after a submission returns.
  if (framebuffer_ != nullptr && !locked_) LockFramebuffer();
}

void Apollo5Gpu::ExecuteSync() {
  if (context_.has_value()) context_->submit(lumet::SkSubmitType::kSync);
}

// Blits a region of a framebuffer into a newly allocated buffer in another colour format and waits
// for the result. The caller owns the returned buffer; an unusable format or a failed allocation
// comes back as a status.
pw::Result<pw::UniquePtr<mf_services::display::GraphicBuffer>> Apollo5Gpu::ConvertFrameColorType(
    const mf_services::display::Framebuffer& framebuffer, pw::sync::Mutex* pixel_lock,
    const FrameRegion& source, const FrameRegion& destination, uint8_t color_type) {
  const mf_services::display::StaticFramebufferInfo target{destination.width, destination.height,
                                                           color_type};
  // Rejects an unknown format before any power or memory is spent, and before
  // ConvertToNemaTexFormat, which would crash on it.
  if (target.bytes_per_pixel() == 0) return pw::Status::InvalidArgument();
  const bool was_enabled = enabled_;
  Enable();
  auto restore_power = [this, was_enabled] {
    if (!was_enabled) Disable();
  };

  // Multiplied in 64 bits, since size_t may have only 32 on the device; a product that does not
  // fit is refused below instead of wrapping to a small buffer.
  const uint64_t size = uint64_t{target.row_bytes()} * destination.height;
  pw::UniquePtr<NemaGraphicBuffer> buffer;
  if (allocators_.general != nullptr) buffer = allocators_.general->MakeUnique<NemaGraphicBuffer>();
  // The default result covers both a missing general allocator and a failure to create the buffer
  // object.
  pw::Status allocated = pw::Status::ResourceExhausted();
  if (buffer) {
    allocated = size <= SIZE_MAX ? buffer->Allocate(static_cast<size_t>(size))
                                 : pw::Status::ResourceExhausted();
  }
  if (!allocated.ok()) {
    PW_LOG_ERROR("Allocate nema buffer failed.");
    restore_power();
    return allocated;
  }

  nema_cmdlist_t list = nema_cl_create_sized(command_list_size_);
  // The nema calls that follow record into the bound list; nothing runs until it is submitted.
  nema_cl_bind_circular(&list);
  // The active framebuffer this GPU locked for drawing stays locked by it.
  const bool lock_here = pixel_lock != nullptr && !(locked_ && framebuffer_ == &framebuffer);
  // The mutex is not recursive, so locking it again while this GPU holds it for the same
  // framebuffer would deadlock.
  if (lock_here) pixel_lock->lock();
  const mf_services::display::StaticFramebufferInfo& info = framebuffer.info();
  nema_bind_src_tex(reinterpret_cast<uintptr_t>(framebuffer.pixels()), info.row_pixels(),
                    info.height, ConvertToNemaTexFormat(info.format),
                    static_cast<int32_t>(info.row_bytes()), kConvertSourceMode);
  nema_bind_dst_tex(static_cast<uintptr_t>(buffer->buffer().base_phys), destination.width,
                    destination.height, ConvertToNemaTexFormat(color_type), kStrideFromWidth);
  nema_clear(0);
  nema_set_clip(0, 0, info.row_pixels(), info.height);
  nema_set_blend(kConvertBlend, NEMA_TEX0, NEMA_TEX1, NEMA_NOTEX);
  nema_blit_subrect(destination.x, destination.y, static_cast<int32_t>(destination.width),
                    static_cast<int32_t>(destination.height), source.x, source.y);
  nema_cl_submit(&list);
  // The list must not be destroyed, the source unlocked or the power removed while the GPU is
  // still working.
  nema_cl_wait(&list);
  nema_cl_destroy(&list);
  // The kit's blocks are whole cache lines (nema_heap): the lines over the
  // buffer hold nothing else.
  const size_t lines = (buffer->Size() + kCacheLine - 1) / kCacheLine * kCacheLine;
  // The GPU wrote to memory behind the CPU cache, so the lines are synchronised before the caller
  // reads the pixels.
  hardware::ambiq::apollo5::DmaMemory(
      pw::span<std::byte>(static_cast<std::byte*>(buffer->Data()), lines),
      hardware::ambiq::apollo5::DmaMemory::kFromDevice)
      .SyncForCpu();
  restore_power();
  if (lock_here) pixel_lock->unlock();
  return pw::UniquePtr<mf_services::display::GraphicBuffer>(std::move(buffer));
}

lumet::SkGraphicsContext::SubmitResult Apollo5Gpu::Submit(lumet::SkSubmitType type,
                                                          nema_cmdlist_t* list) {
  // Takes the pixel lock before the list is handed over, so the GPU does not start drawing into
  // unlocked pixels.
  if (g_presubmit_target != nullptr) g_presubmit_target->PresubmitCallback();
  return lumet::SkNemaGraphicsContext::defaultSubmitFn(type, list);
}

}  // namespace vek::graphics::apollo5
