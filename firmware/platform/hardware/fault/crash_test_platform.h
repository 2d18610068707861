/*
 * Lets a test choose the simulated board's state and count its wake-ups.
 */
#pragma once

namespace vek::crash::test {

struct PlatformState {
  bool with_uuid = true;
  bool psram_enabled = true;
  bool psram_asleep = false;
  int psram_wakes = 0;
  int wake_pulses = 0;
  bool tty_enabled = false;
};

PlatformState& Platform();

}  // namespace vek::crash::test
