#pragma once

// The firmware's port of the kernel: the kernel tick from a steady timer
// (1000 Hz), tickless idle on the steady clock with normal or deep sleep, the
// application hooks and, on the MCU, the Cortex-M55 context switch.
//
// A firmware program links `vek_freertos_port` as its port. The board hands
// the port the devices its idle path drives.

namespace pw::digital_io {
class DigitalOut;
}  // namespace pw::digital_io

namespace vek::hardware {
class WatchdogController;
}  // namespace vek::hardware

namespace vek::freertos_port {

struct BoardDevices {
  // Petted on every idle pass.
  hardware::WatchdogController* watchdog = nullptr;
  // Active while the MCU is awake, inactive in deep sleep.
  pw::digital_io::DigitalOut* debug_led = nullptr;
  // Puts the PSRAM interface to sleep, last before the MCU sleeps deeply.
  void (*psram_sleep)() = nullptr;
};

// From the board's Init, before the scheduler starts.
void SetBoardDevices(const BoardDevices& devices);

#if defined(VEK_HOST)
// Power-on state of the port (tick state, the debugger flag, no board
// devices), for tests that reset the simulated MCU.
void ResetForTest();
#endif

}  // namespace vek::freertos_port
