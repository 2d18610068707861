#pragma once

// The debug shell's command set: 80 commands in a fixed order (the order
// `help` lists them). The commands reach the board through the environment
// below, which the board fills at start-up and tests fill with doubles.
//
// Destructive diagnostics (faults, forced MRAM recovery, sleeping for good,
// raw GPIO/I2C/PSRAM access, display writes) are only built where the build
// allows diagnostics (VEK_SHELL_DIAGNOSTICS=1: the host image and tests);
// elsewhere they answer UNIMPLEMENTED.

#include <array>
#include <cstddef>
#include <cstdint>

#include "pw_i2c/initiator.h"
#include "pw_span/span.h"
#include "pw_status/status.h"
#include "vek/mf_services/display/static_framebuffer_info.h"
#include "vek/mf_services/msgframework/message.h"
#include "xrb/rpc/rpc.h"

namespace xrb::rpc {

inline constexpr size_t kSablenRpcCount = 80;
extern const std::array<const Info*, kSablenRpcCount> kSablenRpcTable;

#ifndef VEK_SHELL_DIAGNOSTICS
#define VEK_SHELL_DIAGNOSTICS 0
#endif
inline constexpr bool kDiagnosticsAllowed = VEK_SHELL_DIAGNOSTICS != 0;

// The Wi-Fi chip's UART as the loop-back test uses it.
class LoopbackUart {
 public:
  virtual ~LoopbackUart() = default;
  virtual void ClearRx() = 0;
  // Reads exactly `data.size()` bytes or fails.
  virtual pw::Status Read(pw::ByteSpan data, uint32_t timeout_ms) = 0;
  virtual pw::Status Write(pw::ConstByteSpan data) = 0;
};

// The payload of the display service's brightness message (0x901).
struct DisplayBrightnessRequest {
  uint16_t brightness;
  bool flag;
};

struct I2cBusEntry {
  uint8_t bus_id;
  pw::i2c::Initiator* initiator;
};

struct ShellEnvironment {
  // Posts `message` from the shell service (ServiceId 28) to `destination`.
  pw::Status (*post)(uint16_t destination,
                     vek::mf_services::msgframework::Message&& message) = nullptr;
  // The board's I2C buses by sensor-framework bus id.
  pw::span<const I2cBusEntry> i2c_buses;
  // The 1 MiB PSRAM test region.
  pw::span<uint32_t> psram_region;
  // The framebuffer the drawing commands draw into between BeginRender
  // (waits for the renderer to hand it over) and EndRender.
  vek::mf_services::display::StaticFramebufferInfo framebuffer;
  std::byte* (*begin_render)() = nullptr;
  void (*end_render)() = nullptr;
  // The Wi-Fi UART; absent on boards without one.
  LoopbackUart* wifi_uart = nullptr;
  // Crashes the MCU in the chosen way (does not return for immediate kinds).
  pw::Status (*inject_fault)(uint32_t type, bool locked) = nullptr;
  // Starts the MCU's application recovery from MRAM (no immediate reset).
  void (*start_mram_recovery)() = nullptr;
  // Arms the power manager's final deep sleep.
  void (*sleep_forever)() = nullptr;
  // Sleeps on the shell task.
  void (*sleep_ms)(uint32_t ms) = nullptr;
  // The 6 MHz clock.
  uint64_t (*high_resolution_ticks)() = nullptr;
};

// Installed by the board before the shell task starts.
void SetShellEnvironment(const ShellEnvironment& environment);
ShellEnvironment& GetShellEnvironment();

namespace diags {
// The 32-bit PRBS-11 recurrence run on the whole word.
constexpr uint32_t Prbs11(uint32_t x) { return (x << 1) | (((x >> 10) ^ (x >> 8)) & 1u); }
pw::Status PsramWriteReadTest(pw::span<uint32_t> region);
pw::Status PsramWriteReadPrbs11(pw::span<uint32_t> region);

// Drawing on a framebuffer.
struct RgbaColor {
  uint8_t red, green, blue, alpha;
};
struct Rect {
  uint16_t left, top, width, height;
};
RgbaColor ColorToRgba(uint8_t color);
RgbaColor DeviceColorToRgba(uint32_t color);
void DrawPixel(const vek::mf_services::display::StaticFramebufferInfo& fb, std::byte* pixels,
               uint32_t index, RgbaColor color);
void RectangleRgba(const vek::mf_services::display::StaticFramebufferInfo& fb,
                   std::byte* pixels, Rect rect, RgbaColor color);
void FillPixelPercentWithRgbaIntensity(const vek::mf_services::display::StaticFramebufferInfo& fb,
                                       std::byte* pixels, RgbaColor color, uint16_t percent);
}  // namespace diags

}  // namespace xrb::rpc
