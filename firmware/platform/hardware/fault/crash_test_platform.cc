// The crash path's board functions for tests: the crash-time TTY on the
// simulated UART 0, the wake line on pin 104, a fixed boot UUID and a PSRAM
// whose state the test chooses.

#include "hardware/fault/crash_test_platform.h"

#include <cstring>

#include "am_mcu_apollo.h"
#include "hardware/fault/crash_platform.h"
#include "pw_assert/check.h"
#include "vek/hardware/random_generator.h"
#include "xrb/crash_time_tty.h"

namespace vek::crash::test {
namespace {

class FixedGenerator : public hardware::RandomGenerator {
  void DoGet(pw::span<std::byte> dest) override {
    for (size_t i = 0; i < dest.size(); ++i) dest[i] = static_cast<std::byte>(0xA0 + i);
  }
};

xrb::CrashTimeUart g_uart(0, 115200);
xrb::CrashTimeTty g_tty(g_uart);
FixedGenerator g_generator;

}  // namespace

PlatformState& Platform() {
  static PlatformState state;
  return state;
}

}  // namespace vek::crash::test

namespace vek::crash::platform {

xrb::CrashTimeTty& GetCrashTimeTty() {
  auto& tty = vek::crash::test::g_tty;
  // Enabled once per simulated power-on, as the board does once per boot.
  if (!test::Platform().tty_enabled) {
    PW_CHECK(tty.Enable().ok());
    test::Platform().tty_enabled = true;
  }
  return tty;
}

void CrashTimeWakeUpAp() {
  ++test::Platform().wake_pulses;
  am_hal_gpio_pinconfig(104, am_hal_gpio_pincfg_output);
  am_hal_gpio_state_write(104, AM_HAL_GPIO_OUTPUT_SET);
  am_util_delay_us(10000);
  am_hal_gpio_state_write(104, AM_HAL_GPIO_OUTPUT_CLEAR);
}

hardware::RandomGenerator* GetRandomGenerator() {
  return test::Platform().with_uuid ? &test::g_generator : nullptr;
}

bool IsPsramEnabled() { return test::Platform().psram_enabled; }

bool IsPsramAsleepAt(uint32_t address) {
  return test::Platform().psram_asleep && address >= 0x60000000 && address < 0x60800000;
}

void PsramExitSleep() {
  if (test::Platform().psram_asleep) ++test::Platform().psram_wakes;
  test::Platform().psram_asleep = false;
}

}  // namespace vek::crash::platform
