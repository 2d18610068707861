#include "hardware/ambiq/apollo5/psram.h"

#include <atomic>
#include <cstddef>
#include <new>

#include "am_hal_mspi.h"
#include "hardware/ambiq/apollo5/provision.h"
#include "hardware/ambiq/apollo5/psram_device.h"
#include "hardware/ambiq/apollo5/psram_pads.h"
#include "pw_assert/check.h"

namespace vek::hardware::ambiq::apollo5 {
namespace {

// Set once the PSRAM is up; read by the crash path, which writes its core
// dump there and must not build the device to ask.
std::atomic<PsramDevice*> g_enabled_device{nullptr};

constexpr uint32_t kPsramWindowSize = 0x10000000;

// The device, built at its first use from start-up (single-threaded).
alignas(PsramDevice) std::byte g_device_storage[sizeof(PsramDevice)];
bool g_device_built = false;

}  // namespace

const am_hal_mspi_config_t PsramDevice::kMspiConfig = {};

// The board support package has the strong definition.
__attribute__((weak)) pad::Group PsramMspiPads() { return {}; }

PsramDevice& PsramDevice::Instance() {
  if (!g_device_built) {
    new (g_device_storage) PsramDevice();
    g_device_built = true;
  }
  return *std::launder(reinterpret_cast<PsramDevice*>(g_device_storage));
}

void PsramDevice::ResetForTest() {
  g_enabled_device.store(nullptr);
  if (g_device_built) {
    Instance().~PsramDevice();
    g_device_built = false;
  }
}

PsramDevice::PsramDevice()
    : mspi_(kMspiModule, PsramMspiPads(), kMspiConfig), psram_(mspi_, Provision::Instance()) {}

void PsramDevice::Enable(SoftwareReset reset) {
  PW_CHECK_OK(mspi_.Enable());
  PW_CHECK_OK(psram_.Enable(reset == PsramDevice::SoftwareReset::kYes ? true : false));
  g_enabled_device.store(this);
}

}  // namespace vek::hardware::ambiq::apollo5

using vek::hardware::ambiq::apollo5::g_enabled_device;
using vek::hardware::ambiq::apollo5::PsramDevice;

extern "C" void vek_hardware_ambiq_apollo5_PsramDevice_Enable(void) {
  PsramDevice::Instance().Enable(PsramDevice::SoftwareReset::kNo);
}

extern "C" bool vek_hardware_ambiq_apollo5_PsramDevice_IsEnabled(void) {
  return g_enabled_device.load() != nullptr;
}

extern "C" bool vek_hardware_ambiq_apollo5_PsramDevice_IsAsleepAt(uint32_t address) {
  PsramDevice* device = g_enabled_device.load();
  return device != nullptr && device->mspi().sleeping() && address >= AM_HAL_MSPI0_XIP_BASE &&
         address - AM_HAL_MSPI0_XIP_BASE < vek::hardware::ambiq::apollo5::kPsramWindowSize;
}

extern "C" void vek_hardware_ambiq_apollo5_PsramDevice_ExitSleep(void) {
  PsramDevice* device = g_enabled_device.load();
  if (device != nullptr) device->mspi().ExitSleep();
}
