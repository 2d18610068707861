/*
 * Implements the default wakelock over the system call wrapper and picks, once per process,
 * between it and a registered device implementation.
 */
#include "bluetooth_hal/util/power/power_interface.h"

#include "bluetooth_hal/util/provider_factory.h"
#include "bluetooth_hal/util/system_call_wrapper.h"

namespace bluetooth_hal::util::power {
namespace {
constexpr int kPartialWakeLock = 1;
using Registry = MultiKeyProviderFactory<SingleProviderKey, PowerInterface>;
}  // namespace

bool PowerInterface::AcquireWakelock() {
  return SystemCallWrapper::GetWrapper().AcquireWakeLock(kPartialWakeLock, kWakelockName) == 0;
}

bool PowerInterface::ReleaseWakelock() {
  return SystemCallWrapper::GetWrapper().ReleaseWakeLock(kWakelockName) == 0;
}

bool PowerInterface::RegisterPowerInterface(
    std::function<std::unique_ptr<PowerInterface>()> factory) {
  // Refusing an empty function here keeps it from replacing a usable one registered earlier.
  if (!factory) return false;
  Registry::RegisterProviderFactory(SingleProviderKey::kDefault, std::move(factory));
  return true;
}

PowerInterface& PowerInterface::GetInterface() {
  // The released pointer is never deleted, so the instance stays usable while other statics are
  // destroyed at exit.
  static PowerInterface* instance =
      ProviderFactory<PowerInterface, PowerInterface>::Create().release();
  return *instance;
}

}  // namespace bluetooth_hal::util::power
