#pragma once

// The debug shell's command set: 80 commands in a fixed order (the order
// `help` lists them). The commands reach the board through the environment
// below, which the board fills at start-up and tests fill with doubles. Two
// of them are the sensor framework's (task statistics and its I2C bus test,
// `vud/platform/vud_shell_commands.h`): the board hands them to the table.
//
// Destructive diagnostics (faults, forced MRAM recovery, sleeping for good,
// raw GPIO/I2C/PSRAM access, display writes) are only built where the build
// allows diagnostics (VEK_SHELL_DIAGNOSTICS=1: the host image and tests);
// elsewhere they answer UNIMPLEMENTED.

#include <array>
#include <cstddef>
#include <cstdint>

#include "pw_digital_io/digital_io.h"
#include "pw_i2c/initiator.h"
#include "pw_result/result.h"
#include "pw_span/span.h"
#include "pw_status/status.h"
#include "vek/mf_services/display/static_framebuffer_info.h"
#include "vek/msgframework/message.h"
#include "vek/msgframework/message_types.h"
#include "xrb/rpc/rpc.h"

namespace xrb::rpc {

inline constexpr size_t kSablenRpcCount = 80;
using SablenRpcTable = std::array<const Info*, kSablenRpcCount>;

// The sensor framework's commands in the table.
struct SensorFrameworkCommands {
  const Info* get_task_statistics;  // "GetTaskStatistics", the 13th
  const Info* i2c_test;             // "I2cTest", the 22nd
};

// The 80 commands in their fixed order, the sensor framework's (neither
// null) at their places.
SablenRpcTable MakeSablenRpcTable(const SensorFrameworkCommands& sensor_framework);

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

// The payload of the display service's brightness message (kBrightnessUpdate).
struct DisplayBrightnessRequest {
  uint16_t brightness;
  bool flag;
};

// The DSP link's end-to-end test result.
struct AdspLinkTestResult {
  uint32_t tests = 0;
  uint32_t successes = 0;
  uint32_t slow = 0;
};

// The ML models that can be profiled, over every worker of the ML service.
class ModelProfiler {
 public:
  virtual ~ModelProfiler() = default;
  virtual size_t model_count() const = 0;
  virtual const char* model_name(size_t index) const = 0;
  // Runs the model once with its profiler on, `scratch` as working memory.
  virtual pw::Status ProfileModel(size_t index, pw::ByteSpan scratch) = 0;
};

// The CPU's performance votes, as the DVFS commands see them.
class CpuDvfsControl {
 public:
  virtual ~CpuDvfsControl() = default;
  virtual uint32_t AllocatedClientMask() = 0;
  virtual uint32_t ActiveClientMask() = 0;
  virtual const char* ClientName(uint32_t index) = 0;
  // Locks (true) or unlocks the shell's own vote "rpc".
  virtual void SetShellVote(bool high_performance) = 0;
};

// One of the offload line tests.
class OffloadTest {
 public:
  virtual ~OffloadTest() = default;
  virtual pw::Status Start() = 0;
  virtual pw::Status Stop() = 0;
  virtual bool LogResult() = 0;
  virtual bool running() const = 0;
};

// The payload of the display service's panel register read (kDsiRead): the
// register and where the bytes go (at most 4).
struct DsiReadRequest {
  uint8_t reg;
  pw::span<uint8_t> data;
};

struct I2cBusEntry {
  uint8_t bus_id;
  pw::i2c::Initiator* initiator;
};

struct ShellEnvironment {
  // Posts `message` from the shell service (ServiceId 28) to `destination`.
  pw::Status (*post)(uint16_t destination, vek::msgframework::Message&& message) = nullptr;
  // The board's I2C buses by sensor-framework bus id.
  pw::span<const I2cBusEntry> i2c_buses;
  // The 1 MiB PSRAM test region.
  pw::span<uint32_t> psram_region;
  // The framebuffer the drawing commands draw into between begin_render
  // (waits for the display service to hand over its pixels) and end_render
  // (the board installs diags::WaitForRenderBegin and SendRenderComplete).
  vek::mf_services::display::StaticFramebufferInfo framebuffer;
  pw::Result<std::byte*> (*begin_render)() = nullptr;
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
  // Blocks until the next message reaches the shell service's queue and
  // moves it into `message`.
  void (*wait_message)(vek::msgframework::Message* message) = nullptr;
  AdspLinkTestResult (*adsp_link_test)(int32_t count) = nullptr;
  // The optical front end's LED supply.
  pw::Status (*set_max_led_current)(uint16_t milliamps) = nullptr;
  CpuDvfsControl* cpu_dvfs = nullptr;
  // The PMIC's interrupt line (active low) and its PON_HLOS interrupt.
  pw::digital_io::DigitalInInterrupt* pmic_irq = nullptr;
  pw::Status (*pmic_pon_hlos_int_enable)(bool enable) = nullptr;
  // The touch controller's reset output and the two offload line tests.
  pw::digital_io::DigitalOut* touch_reset = nullptr;
  OffloadTest* touch_offload_test = nullptr;
  OffloadTest* crown_offload_test = nullptr;
  ModelProfiler* ml_profiler = nullptr;
  // The crash snapshot kept over the last reset (empty without one), and
  // its removal.
  pw::ConstByteSpan (*crash_snapshot)() = nullptr;
  void (*clear_crash_snapshot)() = nullptr;
  // The firmware's debug log.
  pw::Status (*write_debug_log)(uint16_t tag, const void* data, size_t size) = nullptr;
  void (*flush_debug_log)() = nullptr;
  // The RTOS's tasks (at most `tasks.size()`); returns how many it filled.
  struct TaskInfo {
    uint32_t handle;
    uint32_t priority;
    const char* name;
  };
  size_t (*list_tasks)(pw::span<TaskInfo> tasks) = nullptr;
  size_t (*task_count)() = nullptr;
};

// Installed by the board before the shell task starts.
void SetShellEnvironment(const ShellEnvironment& environment);
ShellEnvironment& GetShellEnvironment();

namespace diags {
// The 32-bit PRBS-11 recurrence run on the whole word.
constexpr uint32_t Prbs11(uint32_t x) { return (x << 1) | (((x >> 10) ^ (x >> 8)) & 1u); }
pw::Status PsramWriteReadTest(pw::span<uint32_t> region);
pw::Status PsramWriteReadPrbs11(pw::span<uint32_t> region);

// False on revisions A and B0, which cannot recover from MRAM on request.
bool MramRecoverySupported();

// Pulses the touch controller's reset output for 5 ms; an enable or
// activation failure is returned, a failure to release only logged.
pw::Status TouchReset(pw::digital_io::DigitalOut& reset, void (*sleep_ms)(uint32_t));

// The render hand-over with the display service (ServiceId 9), over the
// environment's post and shell-queue wait.
//
// WaitForRenderBegin registers the shell as a renderer (the display's
// kRegisterRender) and takes messages from the shell queue, dropping others,
// until a render request (kRenderFrame, payload: the `const
// display::Framebuffer*`) arrives; it returns the framebuffer's pixels. The
// display service asks only while the MCU drives the panel: with no request
// within kRenderBeginTimeout the shell unregisters (kUnregisterRender) and
// the wait fails with DEADLINE_EXCEEDED. A request without a framebuffer
// unregisters too and fails with INTERNAL.
//
// SendRenderComplete reports the frame drawn by the CPU (kFrameDrawnByCpu)
// and unregisters (kUnregisterRender).
//
// Posted by the wait's own timer to the shell (ServiceId 28); the value is the
// wait it belongs to, so a late one is dropped by later waits.
inline constexpr vek::msgframework::MessageType kRenderBeginTimedOut =
    vek::msgframework::MessageTypeOf(vek::msgframework::kShellService, 0x01);
// Steady-clock ticks (32768 a second): 10 s.
inline constexpr int64_t kRenderBeginTimeoutTicks = 0x50000;
pw::Result<std::byte*> WaitForRenderBegin();
void SendRenderComplete();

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
void RectangleRgba(const vek::mf_services::display::StaticFramebufferInfo& fb, std::byte* pixels,
                   Rect rect, RgbaColor color);
void FillPixelPercentWithRgbaIntensity(const vek::mf_services::display::StaticFramebufferInfo& fb,
                                       std::byte* pixels, RgbaColor color, uint16_t percent);
}  // namespace diags

}  // namespace xrb::rpc
