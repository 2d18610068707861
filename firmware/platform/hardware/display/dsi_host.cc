#define PW_LOG_MODULE_NAME "DSI"

#include "vek/hardware/display/dsi_host.h"

#include <cstring>
#include <mutex>

#include "am_hal_pwrctrl_periph.h"
#include "hardware/ambiq/apollo5/psram.h"
#include "nema_dc.h"
#include "pw_assert/check.h"
#include "pw_log/log.h"
#include "pw_status/try.h"

namespace vek::hardware::ambiq::apollo5 {
namespace {

constexpr uint32_t kDsiLanes = 1;
constexpr uint32_t kDsiClockMhz = 500;

// The external 1.8 V supply of the panel interface is always on on this
// board.
void SwitchVdd18(bool) {}

void FrameEndIsr(void* context) { static_cast<DsiHost*>(context)->HandleFrameEnd(); }

bool DomainOn(am_hal_pwrctrl_periph_e domain) {
  bool on = false;
  am_hal_pwrctrl_periph_enabled(domain, &on);
  return on;
}

}  // namespace

DsiHost::DsiHost(const Config& config)
    : config_(config), mipi_ulps_supported_(config.mipi_ulps_supported), wake_lock_("nemadc") {
  PW_CHECK(mipi_ulps_supported_);
  wake_lock_.Init();
}

pw::Status DsiHost::Init() {
  PW_LOG_INFO("DSI Ambiq Host Init");
  width_ = config_.framebuffer_info->width;
  height_ = config_.framebuffer_info->height;
  row_bytes_ = config_.framebuffer_info->row_bytes();
  switch (config_.framebuffer_info->format) {
    case 1:
      format_ = NEMADC_RGBA8888;
      break;
    case 2:
      format_ = NEMADC_RGB24;
      break;
    default:
      PW_CRASH("Unknown color format: %hhu", config_.framebuffer_info->format);
  }
  if (nemadc_dsi_init(kDsiLanes, &SwitchVdd18) != 0) return pw::Status::Internal();
  if (am_hal_pwrctrl_periph_enable(AM_HAL_PWRCTRL_PERIPH_DISP) != 0) return pw::Status::Internal();
  if (nemadc_init() != 0) return pw::Status::Internal();
  if (nemadc_dsi_para_config(kDsiClockMhz, format_) != 0) return pw::Status::Internal();
  nemadc_timing(static_cast<int32_t>(width_), 1, 10, 1, static_cast<int32_t>(height_), 1, 1, 1);
  nemadc_set_frame_end_handler(&FrameEndIsr, this);
  nemadc_frame_end_interrupt_enable(true);
  if (config_.tearing_effect != nullptr) {
    PW_TRY(config_.tearing_effect->SetInterruptHandler(
        pw::digital_io::InterruptTrigger::kActivatingEdge,
        [this](pw::digital_io::State) { HandleTearingEffect(); }));
  }
  PowerOff();
  return pw::OkStatus();
}

pw::Status DsiHost::PowerOn(bool) {
  wake_lock_.lock();
  if (!DomainOn(AM_HAL_PWRCTRL_PERIPH_DISP) &&
      am_hal_pwrctrl_periph_enable(AM_HAL_PWRCTRL_PERIPH_DISP) != 0) {
    return pw::Status::Internal();
  }
  if (!DomainOn(AM_HAL_PWRCTRL_PERIPH_DISPPHY) &&
      am_hal_pwrctrl_periph_enable(AM_HAL_PWRCTRL_PERIPH_DISPPHY) != 0) {
    return pw::Status::Internal();
  }
  vek_hardware_ambiq_apollo5_PsramDevice_ExitSleep();
  return pw::OkStatus();
}

void DsiHost::PowerOff() {
  if (DomainOn(AM_HAL_PWRCTRL_PERIPH_DISPPHY)) {
    am_hal_pwrctrl_periph_disable(AM_HAL_PWRCTRL_PERIPH_DISPPHY);
  }
  if (DomainOn(AM_HAL_PWRCTRL_PERIPH_DISP))
    am_hal_pwrctrl_periph_disable(AM_HAL_PWRCTRL_PERIPH_DISP);
  wake_lock_.unlock();
}

bool DsiHost::Powered() {
  return DomainOn(AM_HAL_PWRCTRL_PERIPH_DISP) && DomainOn(AM_HAL_PWRCTRL_PERIPH_DISPPHY);
}

pw::Status DsiHost::CheckPowerOn() {
  if (!DomainOn(AM_HAL_PWRCTRL_PERIPH_DISP)) {
    PW_LOG_ERROR("Display Controller is off.");
    return pw::Status::FailedPrecondition();
  }
  if (!DomainOn(AM_HAL_PWRCTRL_PERIPH_DISPPHY)) {
    PW_LOG_ERROR("D-PHY is off.");
    return pw::Status::FailedPrecondition();
  }
  return pw::OkStatus();
}

pw::Status DsiHost::DsiWritePacket(DsiDataType type, pw::ConstByteSpan payload) {
  if (payload.size() >= kMaxPayload) {
    PW_LOG_ERROR("Payload too long, size = %d\n", static_cast<int>(payload.size()));
    return pw::Status::InvalidArgument();
  }
  PW_CHECK_OK(CheckPowerOn());
  switch (type) {
    case DsiDataType::kGenericShortWriteNoParam:
    case DsiDataType::kDcsShortWriteNoParam:
    case DsiDataType::kGenericShortWrite1Param:
    case DsiDataType::kDcsShortWrite1Param:
    case DsiDataType::kGenericShortWrite2Param:
    case DsiDataType::kGenericLongWrite:
    case DsiDataType::kDcsLongWrite:
      break;
    default:
      PW_LOG_ERROR("Dsi dataType 0x%2X is not supported\n", static_cast<unsigned>(type));
      return pw::Status::InvalidArgument();
  }
  int32_t status = nemadc_mipi_cmd_write(
      static_cast<uint8_t>(type), reinterpret_cast<const uint8_t*>(payload.data()), payload.size());
  if (status != 0) {
    PW_LOG_ERROR("Failed to send dsi packet, status = %d\n", static_cast<int>(status));
    return pw::Status::Internal();
  }
  status = nemadc_dsi_wait_stop_state();
  if (status != 0) {
    PW_LOG_ERROR("Failed to wait for DSI stop state, status = %d\n", static_cast<int>(status));
    return pw::Status::Internal();
  }
  return pw::OkStatus();
}

pw::Status DsiHost::DsiReadPacket(uint8_t command, pw::ByteSpan buffer) {
  PW_CHECK(buffer.size() <= kMaxReadBytes);
  PW_CHECK_OK(CheckPowerOn());
  uint32_t word = 0;
  const int32_t status = nemadc_mipi_cmd_read(command, static_cast<uint8_t>(buffer.size()), &word);
  if (status != 0) {
    PW_LOG_ERROR("Failed to read dsi packet, status = %d\n", static_cast<int>(status));
    return pw::Status::Internal();
  }
  word = __builtin_bswap32(word);
  std::byte bytes[4];
  std::memcpy(bytes, &word, sizeof(bytes));
  std::memcpy(buffer.data(), bytes + (4 - buffer.size()), buffer.size());
  return pw::OkStatus();
}

pw::Status DsiHost::SetBrightness(uint8_t command, uint16_t value) {
  const std::byte payload[3] = {std::byte{command}, std::byte{static_cast<uint8_t>(value >> 8)},
                                std::byte{static_cast<uint8_t>(value & 0xFF)}};
  return DsiWritePacket(DsiDataType::kDcsLongWrite, payload);
}

pw::Status DsiHost::SendFrame(const void* framebuffer,
                              const mf_services::display::StaticFramebufferInfo&, uint16_t,
                              uint16_t) {
  PW_CHECK_OK(CheckPowerOn());
  nemadc_transfer_frame_prepare(true);
  nemadc_layer_t layer{};
  layer.baseaddr_virt = const_cast<void*>(framebuffer);
  layer.baseaddr_phys = reinterpret_cast<uintptr_t>(framebuffer);
  layer.resx = static_cast<int32_t>(width_);
  layer.resy = static_cast<int32_t>(height_);
  layer.stride = static_cast<int32_t>(row_bytes_);
  layer.alpha = 0xFF;
  layer.format = format_;
  nemadc_set_layer(0, &layer);
  nemadc_timing(static_cast<int32_t>(width_), 1, 10, 1, static_cast<int32_t>(height_), 1, 1, 1);
  frame_pending_.store(true);
  return pw::OkStatus();
}

pw::Status DsiHost::EnableVsync() {
  if (config_.tearing_effect == nullptr) return pw::Status::FailedPrecondition();
  PW_TRY(config_.tearing_effect->Enable());
  return config_.tearing_effect->EnableInterruptHandler();
}

pw::Status DsiHost::DisableVsync() {
  if (config_.tearing_effect == nullptr) return pw::Status::FailedPrecondition();
  PW_TRY(config_.tearing_effect->DisableInterruptHandler());
  return config_.tearing_effect->Disable();
}

void DsiHost::HandleTearingEffect() {
  if (frame_pending_.exchange(false)) {
    Report(DsiHostEvent::kTransferStart);
    nemadc_transfer_frame_launch();
  }
  Report(DsiHostEvent::kVsync);
}

void DsiHost::HandleFrameEnd() {
  Report(DsiHostEvent::kTransferComplete);
  frame_done_.release();
}

}  // namespace vek::hardware::ambiq::apollo5
