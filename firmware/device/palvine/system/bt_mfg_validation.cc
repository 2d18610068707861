#include "vek/device/palvine/bt_mfg_validation.h"

#ifndef VEK_SHELL_DIAGNOSTICS
#define VEK_SHELL_DIAGNOSTICS 0
#endif

#if VEK_SHELL_DIAGNOSTICS
#include <array>
#include <optional>

#include "pw_thread/sleep.h"
#include "xrb/board.h"

#if defined(VEK_MCU)
#define VEK_PSRAM_BSS __attribute__((section(".psram_bss")))
#else
#define VEK_PSRAM_BSS
#endif
#endif

namespace vek::device::palvine::system {

#if VEK_SHELL_DIAGNOSTICS
namespace {

using mf_services::bt_offload::BoardMfgValidation;

class PalvineMfgBoard final : public mf_services::bt_offload::MfgBoard {
 public:
  hardware::uart::UartBtSynaptics& uart() override { return xrb::Board::Instance().bt_uart(); }
  pw::Status EnableBtInterface() override { return xrb::Board::Instance().EnableBtInterface(); }
  pw::Status DisableBtInterface() override {
    xrb::Board::Instance().DisableBtInterface();
    return pw::OkStatus();
  }
  pw::Status SetRegOn(bool high) override {
    auto& line = xrb::Board::Instance().bt_reg_on();
    return high ? line.SetStateActive() : line.SetStateInactive();
  }
  pw::digital_io::DigitalIn* host_wake_input() override {
    return &xrb::Board::Instance().bt_host_wake_input();
  }
  pw::digital_io::DigitalIn* dev_wake_input() override {
    return &xrb::Board::Instance().bt_dev_wake_input();
  }
  pw::digital_io::DigitalIn* motion_gate_input() override {
    return &xrb::Board::Instance().motion_gating_input();
  }
  pw::digital_io::DigitalIn* rts_loopback_input() override { return nullptr; }
  void LockWake() override { xrb::Board::Instance().bt_offload_wake_lock(0).lock(); }
  void UnlockWake() override { xrb::Board::Instance().bt_offload_wake_lock(0).unlock(); }
  void SleepFor(Duration duration) override { pw::this_thread::sleep_for(duration); }
  bool WaitFor(pw::sync::TimedThreadNotification& notification, Duration limit) override {
    return notification.try_acquire_for(limit);
  }
};

constexpr std::byte operator""_b(unsigned long long value) { return static_cast<std::byte>(value); }
// The motion-gating line is the controller's line 0x0E on this board.
constexpr std::array kMotionGateHigh{0x01_b, 0x19_b, 0xFC_b, 0x03_b, 0x0E_b, 0x00_b, 0x01_b};
constexpr std::array kMotionGateHighReply{0x04_b, 0x0E_b, 0x07_b, 0x01_b, 0x19_b,
                                          0xFC_b, 0x00_b, 0x0E_b, 0x01_b, 0x00_b};
constexpr std::array kMotionGateLow{0x01_b, 0x19_b, 0xFC_b, 0x03_b, 0x0E_b, 0x00_b, 0x00_b};
constexpr std::array kMotionGateLowReply{0x04_b, 0x0E_b, 0x07_b, 0x01_b, 0x19_b,
                                         0xFC_b, 0x00_b, 0x0E_b, 0x00_b, 0x00_b};

PalvineMfgBoard mfg_board;
// Its 257-byte reply buffer lies in PSRAM.
VEK_PSRAM_BSS std::optional<BoardMfgValidation> mfg_validation;

}  // namespace

mf_services::bt_offload::MfgValidation* GetBtMfgValidation(
    mf_services::bt_offload::ControllerHandover& offload) {
  if (!mfg_validation.has_value()) {
    mfg_validation.emplace(
        mfg_board, offload,
        BoardMfgValidation::HciPacketsConfig{kMotionGateHigh, kMotionGateHighReply, kMotionGateLow,
                                             kMotionGateLowReply});
  }
  return &*mfg_validation;
}
#else
mf_services::bt_offload::MfgValidation* GetBtMfgValidation(
    mf_services::bt_offload::ControllerHandover&) {
  return nullptr;
}
#endif

}  // namespace vek::device::palvine::system
