#include "vek/device/hollin/system/board_wiring.h"

#include <array>

#include "pw_assert/check.h"
#include "vek/device/hollin/system/display.h"
#include "vek/device/palvine/ap_link_services.h"
#include "vek/device/palvine/composition_root.h"
#include "vek/device/palvine/doubles/device_mgr_double.h"
#include "vek/device/palvine/steps/step_sensors.h"
#include "vek/device/palvine/wear/wear_sensors.h"
#include "vek/mf_services/ap/message_service_channels.h"
#include "vek/shared/data_link/mcu_pellak_data_link.h"
#include "xrb/board.h"

// The framebuffer lies in PSRAM on the device (an ordinary static on the
// host).
#if defined(VEK_MCU)
#define VEK_PSRAM_BSS __attribute__((section(".psram_bss")))
#else
#define VEK_PSRAM_BSS
#endif

namespace vek::device::hollin::system {
namespace {

using mf_services::ap::MessageService;
using palvine::doubles::DeviceMgrDouble;

// Display control: 512-byte packets both ways, one receive slot.
using DisplayControlLink = shared::data_link::McuPellakDataLinkWithStorage<512, 512, 1>;
constexpr uint8_t kDisplayControlChannel =
    mf_services::ap::kMessageServiceChannels[static_cast<size_t>(MessageService::kDisplay)]
        .first_channel;

// The panel's framebuffer: 480 x 480 picture elements of 3 bytes.
constexpr size_t kFramebufferBytes = 480 * 480 * 3;
VEK_PSRAM_BSS alignas(32) std::byte framebuffer_pixels[kFramebufferBytes];

// The virtual sensors' managers in start order, then the front end's
// operation telemetry manager.
DeviceMgrDouble device_mgr_tilt_to_wake("tilt_to_wake", nullptr);
DeviceMgrDouble device_mgr_gaze("gaze", nullptr);
DeviceMgrDouble device_mgr_raise_to_talk("raise_to_talk", nullptr);
DeviceMgrDouble device_mgr_ohg("one_handed_gesture", "/algo/ohg");
DeviceMgrDouble device_mgr_raise_to_talk_state("rtt_state", nullptr);
DeviceMgrDouble device_mgr_misaligned_charger_detection("misaligned_charger_detection", "algo/mcd");
DeviceMgrDouble device_mgr_gss("glanceability_status", "/algo/gss");
DeviceMgrDouble afe_telemetry_mgr("afe_telemetry", nullptr);

const std::array<vek::sensors::DeviceMgrBase*, 15> algo_device_mgrs{
    &palvine::steps::StepCounterMgr(),
    &palvine::steps::StepDetectorMgr(),
    &palvine::steps::StepCadenceMgr(),
    &palvine::wear::HeartRateMgr(),
    &device_mgr_tilt_to_wake,
    &device_mgr_gaze,
    &palvine::wear::LlobMgr(),
    &palvine::wear::OnDeskMgr(),
    &palvine::wear::CEdaMgr(),
    &device_mgr_raise_to_talk,
    &device_mgr_ohg,
    &device_mgr_raise_to_talk_state,
    &device_mgr_misaligned_charger_detection,
    &device_mgr_gss,
    &afe_telemetry_mgr};

// The chips on the default worker.
DeviceMgrDouble device_mgr_ambient_light("ambient_light", nullptr);
DeviceMgrDouble device_mgr_cdpb22("barometer", nullptr);
DeviceMgrDouble device_mgr_pac1934("power_monitor", "/dev/pac1934");
DeviceMgrDouble device_mgr_tmp11x("skin_temperature", nullptr);

const std::array<vek::sensors::DeviceMgrBase*, 4> device_mgrs{
    &device_mgr_ambient_light, &device_mgr_cdpb22, &device_mgr_pac1934, &device_mgr_tmp11x};

}  // namespace

mf_services::display::v3::DisplayServiceV3& GetDisplayServiceV3() {
  static DisplayControlLink link(palvine::system::GetDataLinkWorker(),
                                 palvine::system::GetApTransport(), MessageService::kDisplay,
                                 kDisplayControlChannel, palvine::system::NewDataLinkSessionId);
  static pw::metric::Group metrics("dov3_display_control", true);
  static mf_services::display::Framebuffer framebuffer = [] {
    const mf_services::display::StaticFramebufferInfo& info =
        xrb::Board::Instance().framebuffer_info();
    PW_CHECK(info.row_bytes() * info.height <= kFramebufferBytes);
    return mf_services::display::Framebuffer(framebuffer_pixels, &info);
  }();
  static const mf_services::display::v3::DisplayServiceV3::Config config{
      GetDisplay(),
      /*img_retention_mitigation_supported=*/false,
      /*brightness_hold=*/1,
      &framebuffer,
      link,
  };
  static mf_services::display::v3::DisplayServiceV3 service(config, metrics);
  return service;
}

pw::span<vek::sensors::DeviceMgrBase* const> GetAlgoWorkerDeviceMgrs() { return algo_device_mgrs; }

pw::span<vek::sensors::DeviceMgrBase* const> GetDefaultWorkerDeviceMgrs() { return device_mgrs; }

}  // namespace vek::device::hollin::system
