// Touch reports from the controller: the input is split into 216-byte
// reports that the simulated controller hands to the driver one after the
// other (a short last one is padded with zeros). Every report must be
// refused with its status or decoded within its bounds, and only accepted
// reports are acknowledged.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "am_sim/input.h"
#include "am_sim/sim.h"
#include "hardware/ambiq/apollo5/gpio.h"
#include "hardware/ambiq/apollo5/iom.h"
#include "hardware/ambiq/apollo5/pad_config.h"
#include "vek/device/palvine/touch/rm6d031_touch.h"

namespace {

// The test's pads and their configurations.
constexpr uint32_t kIom0RecoveryPad = 5;
constexpr uint32_t kTouchIntPad = 93;
constexpr am_hal_gpio_pincfg_t kIom0RecoveryConfig =
    vek::hardware::ambiq::apollo5::pad::OpenDrain(true);
constexpr am_hal_gpio_pincfg_t kIom0SclDebugConfig =
    vek::hardware::ambiq::apollo5::pad::Input(false);
constexpr am_hal_gpio_pincfg_t kTouchIntConfig = vek::hardware::ambiq::apollo5::pad::Input(false);

using vek::device::palvine::touch::RM6D031Touch;
using vek::device::palvine::touch::TouchData;
using vek::hardware::ambiq::apollo5::DigitalIn;
using vek::hardware::ambiq::apollo5::DigitalInInterrupt;
using vek::hardware::ambiq::apollo5::DigitalOut;
using vek::hardware::ambiq::apollo5::I2cInitiator;
using vek::hardware::ambiq::apollo5::IomController;

constexpr size_t kMaxReports = 16;

struct Rig {
  alignas(32) std::array<uint32_t, 104> queue{};
  alignas(32) std::array<std::byte, 128> rx{};
  alignas(32) std::array<std::byte, 256> tx{};
  IomController bus{
      am_sim::kInputIomModule, {}, 1000000, AM_HAL_IOM_I2C_MODE, queue, rx, tx, "i2c"};
  DigitalOut scl_recovery{kIom0RecoveryPad, kIom0RecoveryConfig};
  DigitalIn scl_debug{kIom0RecoveryPad, kIom0SclDebugConfig};
  I2cInitiator initiator{bus, scl_recovery, scl_debug};
  DigitalInInterrupt line{kTouchIntPad, kTouchIntConfig};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  am_sim::PowerOnReset();
  Rig rig;
  if (!rig.initiator.Enable().ok()) std::abort();
  RM6D031Touch touch(rig.initiator, rig.line);
  uint8_t last_accepted = 0;
  for (size_t n = 0; n < kMaxReports && n * 216 < std::max<size_t>(size, 1); ++n) {
    const size_t at = n * 216;
    std::vector<uint8_t> report(data + std::min(at, size), data + std::min(at + 216, size));
    report.resize(216, 0);
    am_sim::TouchSetReport(report);
    am_sim::InputClearWrites();
    const pw::Result<TouchData> result = touch.ReadTouchData();
    // The bus itself never fails here: every refusal is the report's.
    if (result.status().IsUnavailable()) std::abort();
    const bool acked = !am_sim::InputWrites().empty();
    if (result.ok() != acked) std::abort();
    if (!result.ok()) continue;
    // Only reports with a new, non-zero sequence number get through.
    if (report[0] == 0 || report[0] == last_accepted) std::abort();
    last_accepted = report[0];
    const auto& p = result->points;
    if (p.finger_count > 2 || p.gesture > 8 || result->extra_length != 128) std::abort();
    for (size_t f = p.finger_count; f < 2; ++f) {
      if (p.event[f] != 0 || p.word1[f] != 0) std::abort();
    }
  }
  return 0;
}
