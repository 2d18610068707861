#pragma once

// The MCU's watchdog. It never resets the chip by itself: its expiry raises
// the watchdog interrupt, which the crash path handles. An optional boot
// timeout applies until SwitchToRuntimeMode.

#include <chrono>
#include <optional>
#include <ratio>

namespace vek::hardware::ambiq::apollo5 {

class Watchdog {
 public:
  // Counts of the watchdog's clock (clock select 3).
  using Counts = std::chrono::duration<int, std::ratio<1>>;

  struct Config {
    Counts runtime_timeout_duration;
    std::optional<Counts> boot_timeout_duration;
  };

  explicit constexpr Watchdog(const Config& config) : config_(config) {}

  // Configures and starts the watchdog with its interrupt; locked when there
  // is no boot timeout. A count above 8 bits or a HAL failure is fatal.
  void Enable();
  // Restarts the count.
  void Pet();
  // From the boot timeout to the runtime timeout (only with a boot timeout).
  void SwitchToRuntimeMode();

 private:
  void Configure(Counts interrupt_count);

  Config config_;
};

}  // namespace vek::hardware::ambiq::apollo5
