// Drives a four-channel power monitor chip: it finds the chip, loads its settings from the
// registry, sets its power and rate, and turns its accumulators into energy per channel.
// InternalInit runs these steps in order and leaves the chip disabled, powered only around single
// register accesses. ConfigHardware(true) keeps it powered and records the rate in use, which
// ReadAccumulators then divides by. The SLOW pin has two jobs, selecting the 8 per second rate and
// latching the accumulators, so each reading toggles it and puts it back.
#define PW_LOG_MODULE_NAME "PAC1934"

#include "vek/sensors/power_monitor/pac1934/device.h"

#include <cstdlib>

#include "pw_log/log.h"
#include "vud/vud_registry.h"
#include "vud/vud_thread.h"

namespace vek::sensors::power_monitor::pac1934 {
namespace {

using vud::VudErr;
int Err(VudErr e) { return static_cast<int>(e); }

using chip_regs::pac1934::kRegCtrl;
using chip_regs::pac1934::kRegManufacturerId;
using chip_regs::pac1934::kRegPowerAcc1;
using chip_regs::pac1934::kRegRefresh;
constexpr uint32_t kAccumulatorBytes = 6;
// This is 2 to the power of -28, which scales a raw accumulator count to a fraction of full scale.
constexpr float kTwoToMinus28 = 1.0f / 268435456.0f;

// A borrowed pointer: whoever sets the hook must keep it alive until it is cleared with null. A
// null pointer or an empty function means a real sleep.
SleepHook* sleep_hook = nullptr;
void Sleep(uint64_t ns) {
  if (sleep_hook != nullptr && *sleep_hook) {
    (*sleep_hook)(ns);
    return;
  }
  vud::VudSleepNs(ns);
}

// 8 per second is left out because it is reached through the SLOW pin and not through the control
// register, so LoadRegistry treats a plain 8 as forced slow.
bool IsChipRate(uint16_t rate) { return rate == 1024 || rate == 256 || rate == 64; }

}  // namespace

void SetPac1934SleepHook(SleepHook* hook) { sleep_hook = hook; }

uint8_t GetSupportedRailSamplingRateBit(uint16_t rate) {
  switch (rate) {
    case 1024:
      return k1024Sps;
    case 256:
      return k256Sps;
    case 64:
      return k64Sps;
    default:
      return k8Sps;
  }
}

// --- IoImpl ------------------------------------------------------------------

VudErr IoImpl::ReadReg(uint16_t address, uint8_t* data, uint32_t length) {
  // While the device is disabled the hook powers the chip up before the transfer and down after
  // it, on failure too. While it is enabled the hook is empty and power stays on.
  if (hook_) hook_(true);
  const VudErr err = I2cIoBase::ReadReg(address, data, length);
  if (hook_) hook_(false);
  return err;
}

VudErr IoImpl::WriteReg(uint16_t address, const uint8_t* data, uint32_t length) {
  if (hook_) hook_(true);
  const VudErr err = I2cIoBase::WriteReg(address, data, length);
  if (hook_) hook_(false);
  return err;
}

// --- Device ------------------------------------------------------------------

Device::Device(const BoardPins& pins, InitCallbackContext&& context)
    : DeviceBase(std::move(context)), pins_(pins) {}

VudErr Device::InternalInit() {
  VudErr err = retry_io_.Init(node());
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Init Io failed", Err(err));
    return err;
  }
  // This read comes before the access hook is installed, so the chip must already have power when
  // bring-up starts.
  if (!IsPresent()) {
    PW_LOG_ERROR("Device not found on bus");
    return vud::kErrNotFound;
  }
  // The node's name is the monitor number and picks the pins. The range check must come before
  // ConfigHardware, which indexes the pin arrays with it.
  index_ = std::atoi(node() != nullptr ? node()->name() : "0");
  if (index_ < 0 || index_ > 1) {
    // The board has the pins of two monitors only.
    PW_LOG_ERROR("invalid device index %d", index_);
    return vud::kErrInvalidArg;
  }
  if ((err = LoadRegistry()) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: load device registry failed", Err(err));
    return err;
  }
  // Registry changes reach the device through its sensor, which listens on
  // the same node.
  if ((err = ConfigHardware(false)) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: initial hw config failed", Err(err));
    return err;
  }
  return vud::kErrNone;
}

VudErr Device::InternalDeinit() { return vud::kErrNone; }

bool Device::IsPresent() {
  uint8_t id = 0;
  const VudErr err = retry_io_.ReadReg(kRegManufacturerId, &id, 1);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("Failed to read chip ID, err = %d.", Err(err));
    return false;
  }
  PW_LOG_INFO("Probed device ID = %02x", static_cast<unsigned>(id));
  if (id != kManufacturerId) {
    PW_LOG_ERROR("Err not found on bus");
    return false;
  }
  PW_LOG_INFO("Device found");
  return true;
}

// Values are read into locals and stored only after they all pass, so a failed load leaves the
// earlier settings in force. Only "is_forced_slow" may be absent; the rate and the four resistors
// are required.
VudErr Device::LoadRegistry() {
  if (node() == nullptr) {
    PW_LOG_ERROR("null registry node");
    return vud::kErrInvalidArg;
  }
  uint8_t forced = 0;
  VudErr err = node()->GetPropValue("is_forced_slow", &forced);
  if (err != vud::kErrNone) {
    PW_LOG_WARN("load %s failed, %hhu, default to not being forced", "is_forced_slow",
                static_cast<uint8_t>(err));
    forced = 0;
  }
  uint16_t rate = 0;
  err = node()->GetPropValue("rail_rate_hz", &rate);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: read rail sampling rate reg prop failed", Err(err));
    return err;
  }
  int res[4] = {};
  if ((err = node()->GetPropArray("sns_res_mOhm", 4, res)) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: load sns_res_mOhm array failed", Err(err));
    return err;
  }
  for (int r : res) {
    if (r <= 0) {
      // A reading divides by the resistor.
      PW_LOG_ERROR("err %d: load sns_res_mOhm array failed", Err(vud::kErrInvalidArg));
      return vud::kErrInvalidArg;
    }
  }
  is_forced_slow_ = forced != 0;
  rail_rate_hz_ = rate;
  // A rate such as 128 does not fail the load: it clears this flag, and the device then runs
  // forced slow.
  rate_supported_ = is_forced_slow_ || IsChipRate(rate);
  if (!rate_supported_) {
    PW_LOG_ERROR("rail rate %husps not supported, forced slow at %husps", rate, kForcedSlowRate);
  }
  for (size_t i = 0; i < 4; ++i) sns_res_mohm_[i] = static_cast<uint32_t>(res[i]);
  return vud::kErrNone;
}

void Device::OnConfigurationChange(const char* path) {
  (void)path;
  VudErr err = LoadRegistry();
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("load device registry failed, %hhu", static_cast<uint8_t>(err));
    return;
  }
  // Reapplies the new settings in the present power state, so a registry change never turns a
  // disabled monitor on.
  if ((err = ConfigHardware(enabled_)) != vud::kErrNone)
    PW_LOG_ERROR("config hardware failed, %hhu", static_cast<uint8_t>(err));
}

VudErr Device::SetPowerState(bool on) {
  // A null pin is skipped, which allows a board that does not wire it.
  pw::digital_io::DigitalOut* pin = pins_.power_down[static_cast<size_t>(index_)];
  if (pin != nullptr)
    (void)pin->SetState(on ? pw::digital_io::State::kActive : pw::digital_io::State::kInactive);
  return vud::kErrNone;
}

VudErr Device::SetForcedSlowRate(bool on) {
  pw::digital_io::DigitalOut* pin = pins_.slow_alert[static_cast<size_t>(index_)];
  if (pin != nullptr)
    (void)pin->SetState(on ? pw::digital_io::State::kActive : pw::digital_io::State::kInactive);
  return vud::kErrNone;
}

VudErr Device::SetDeviceSampleRate(uint8_t speed) {
  // The rate code has two bits. Without the clamp a 4 would be shifted out of the byte and leave
  // code 0, the fastest rate.
  if (speed > k8Sps) {
    PW_LOG_ERROR("Err: Rec'd Invalid Sample Rate. Setting to 8sps.");
    speed = k8Sps;
  }
  uint8_t ctrl = 0;
  VudErr err = retry_io_.ReadReg(kRegCtrl, &ctrl, 1);
  if (err == vud::kErrNone) {
    // The code goes into bits 7-6 and the low six bits are kept: code 2 on 0x05 gives 0x85.
    ctrl = static_cast<uint8_t>((ctrl & 0x3F) | (speed << 6));
    err = retry_io_.WriteReg(kRegCtrl, &ctrl, 1);
  }
  if (err != vud::kErrNone) PW_LOG_ERROR("err %d: updated PAC193X_CTRL_REG reg failed", Err(err));
  return err;
}

VudErr Device::ConfigHardware(bool enable) {
  // Power comes first and then the settling time, because the register writes below need a running
  // chip.
  SetPowerState(enable);
  Sleep(kPowerSettleNs);
  if (enable) {
    // Powered from here on: the rate's register accesses below must not
    // power the chip down after them.
    io_impl_.set_access_hook(nullptr);
    const bool slow = forced_slow();
    SetForcedSlowRate(slow);
    if (slow) {
      // The pin alone sets this rate, so the control register is not written.
      rate_in_use_ = kForcedSlowRate;
    } else {
      VudErr err = SetDeviceSampleRate(GetSupportedRailSamplingRateBit(rail_rate_hz_));
      // The chip takes a new rate at its next refresh, which also starts
      // the accumulators afresh at that rate.
      if (err == vud::kErrNone) err = retry_io_.WriteReg(kRegRefresh, nullptr, 0);
      if (err != vud::kErrNone) {
        PW_LOG_ERROR("err %d: config rail sampling failed", Err(err));
        return err;
      }
      rate_in_use_ = rail_rate_hz_;
    }
    PW_LOG_INFO("configured rail sampling rate %husps", rate_in_use_);
  } else {
    // From here each register access switches the power itself, so probing still works while the
    // device is disabled.
    io_impl_.set_access_hook([this](bool on) { SetPowerState(on); });
  }
  enabled_ = enable;
  return vud::kErrNone;
}

VudErr Device::ReadAccumulators(ODPMSample& sample) {
  const bool slow = forced_slow();
  // Driving the pin to the opposite of its resting level makes the edge that latches the
  // accumulators, whichever level is at rest.
  SetForcedSlowRate(!slow);
  Sleep(kLatchSettleNs);
  uint8_t raw[4 * kAccumulatorBytes] = {};
  const VudErr err = retry_io_.ReadReg(kRegPowerAcc1, raw, sizeof(raw));
  // The pin goes back in every case: left toggled, the chip would run at
  // the other rate and the next reading would latch nothing.
  SetForcedSlowRate(slow);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: block read PAC1934 failed", Err(err));
    return err;
  }
  for (size_t i = 0; i < 4; ++i) {
    uint64_t acc = 0;
    // Each channel is six bytes, most significant first.
    for (size_t b = 0; b < kAccumulatorBytes; ++b)
      acc = (acc << 8) | raw[i * kAccumulatorBytes + b];
    // For 20 mOhm at 8 per second this is 3.2 / 0.02 / 8 = 20. A steady 0.038 W over 10 s adds up
    // to about 5,100,274 counts, or 0.019 after scaling, and 0.019 * 1000 * 20 = 380 mJ. The
    // divisor must be the rate the chip really ran at, hence rate_in_use_ and not the registry's
    // rate.
    const float watt_seconds_per_count = (3.2f / (static_cast<float>(sns_res_mohm_[i]) / 1000.0f)) /
                                         static_cast<float>(rate_in_use_);
    sample.channels[i] =
        (static_cast<float>(acc) * kTwoToMinus28 * 1000.0f) * watt_seconds_per_count;
  }
  return vud::kErrNone;
}

}  // namespace vek::sensors::power_monitor::pac1934
