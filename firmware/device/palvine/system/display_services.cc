#include "vek/device/palvine/display_services.h"

#include <array>
#include <new>

#include "device/palvine/allocators/allocators.h"
#include "pw_assert/check.h"
#include "vek/data_link/mcu_pellak_data_link.h"
#include "vek/device/palvine/ap_link_services.h"
#include "vek/device/palvine/board_unit.h"
#include "vek/device/palvine/composition_root.h"
#include "vek/mf_services/ap/message_service_channels.h"
#include "xrb/board.h"

// The display service and its link objects lie in PSRAM on the device
// (ordinary statics on the host).
#if defined(VEK_MCU)
#define VEK_PSRAM_BSS __attribute__((section(".psram_bss")))
#else
#define VEK_PSRAM_BSS
#endif

namespace vek::device::palvine::system {
namespace {

using mf_services::ap::MessageService;

// Display control: 512-byte packets both ways, one receive slot.
using DisplayControlLink = shared::data_link::McuPellakDataLinkWithStorage<512, 512, 1>;
constexpr uint8_t kDisplayControlChannel = mf_services::ap::ChannelOf(MessageService::kDisplay);

// The panel's framebuffer: the board's screen (480 x 480 or 426 x 426
// picture elements of 3 bytes), taken once from the graphics PSRAM as the UI
// engine's "frame buffer" memory (the image's PSRAM data region has no room
// left for it).
constexpr int kFrameBufferMemoryKind = 9;

// The display service, its display-control transport and message queue, and
// the transport's receive buffer (one packet) in PSRAM.
VEK_PSRAM_BSS alignas(mf_services::display::v3::DisplayServiceV3) std::byte
    display_service_storage[sizeof(mf_services::display::v3::DisplayServiceV3)];
VEK_PSRAM_BSS alignas(mf_services::render::v3::DisplayOffloadOverDataLink) std::byte
    display_control_storage[sizeof(mf_services::render::v3::DisplayOffloadOverDataLink)];
VEK_PSRAM_BSS alignas(mf_services::display::v3::DisplayMessageQueue) std::byte
    display_queue_storage[sizeof(mf_services::display::v3::DisplayMessageQueue)];
VEK_PSRAM_BSS std::array<std::byte, 512> display_control_read_buffer;
VEK_PSRAM_BSS alignas(DisplayControlLink) std::byte
    display_link_storage[sizeof(DisplayControlLink)];

}  // namespace

mf_services::display::v3::DisplayServiceV3& GetDisplayServiceV3() {
  using mf_services::display::v3::DisplayMessageQueue;
  using mf_services::display::v3::DisplayServiceV3;
  using mf_services::render::v3::DisplayOffloadOverDataLink;
  // Never destroyed: the link's worker and the display thread outlive a
  // host program's static destructors.
  static DisplayControlLink* link = new (display_link_storage)
      DisplayControlLink(GetDataLinkWorker(), GetApTransport(), MessageService::kDisplay,
                         kDisplayControlChannel, palvine::system::NewDataLinkSessionId);
  static pw::metric::Group metrics("dov3_display_control", true);
  static mf_services::display::Framebuffer framebuffer = [] {
    const mf_services::display::StaticFramebufferInfo& info =
        xrb::Board::Instance().framebuffer_info();
    const size_t bytes = size_t{info.row_bytes()} * info.height;
    PW_CHECK(info.width == board_unit::ScreenSize() && info.height == board_unit::ScreenSize() &&
             bytes > 0);
    void* pixels = palvine::system::GetTivroAllocator(kFrameBufferMemoryKind)
                       .Allocate(pw::allocator::Layout(bytes, 32));
    PW_CHECK_NOTNULL(pixels, "No memory for the framebuffer");
    return mf_services::display::Framebuffer(pixels, &info);
  }();
  static DisplayOffloadOverDataLink* control_link = new (display_control_storage)
      DisplayOffloadOverDataLink(*link, nullptr, display_control_read_buffer, metrics);
  static DisplayMessageQueue* queue = new (display_queue_storage) DisplayMessageQueue();
  static const DisplayServiceV3::Config config{
      board_unit::Display(),
      /*img_retention_mitigation_supported=*/false,
      /*brightness_hold=*/1,
      &framebuffer,
      GetFramebufferLock(),
      *control_link,
      *queue,
  };
  static DisplayServiceV3* service =
      new (display_service_storage) DisplayServiceV3(config, palvine::system::GetApTransport());
  return *service;
}

mf_services::display::MutexFramebufferLock& GetFramebufferLock() {
  static mf_services::display::MutexFramebufferLock lock;
  return lock;
}

}  // namespace vek::device::palvine::system
