#pragma once

// How the HAL takes the system wakelock. The default takes the partial
// wakelock "veder_wakelock" through the platform's wake-lock library; a
// device layer may register its own implementation before the first use.

#include <functional>
#include <memory>

namespace bluetooth_hal::util::power {

class PowerInterface {
 public:
  static constexpr char kWakelockName[] = "veder_wakelock";

  virtual ~PowerInterface() = default;

  virtual bool AcquireWakelock();
  virtual bool ReleaseWakelock();

  // Stores the factory of the device's implementation; an empty factory is
  // refused (false).
  static bool RegisterPowerInterface(std::function<std::unique_ptr<PowerInterface>()> factory);
  // The process-wide instance, built on first use (the registered factory's
  // product, else the default); later registrations do not change it.
  static PowerInterface& GetInterface();
};

}  // namespace bluetooth_hal::util::power
