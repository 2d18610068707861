// Turns PMIC interrupts into battery samples for the registered listeners. The interrupt callback
// and the registration calls only change the list or post a message; Dispatch then does the PMIC
// reads and switches the line. The list is shared between threads and guarded by mutex_, while
// irq_enabled_ changes only in the handlers that Dispatch runs. Because the list can change while
// a message waits, the handlers look at it again before they arm or disable the line.
#define PW_LOG_MODULE_NAME "PMIC"

#include "vek/mf_services/pmic/pmic_service.h"

#include <cmath>
#include <mutex>

#include "pw_assert/check.h"
#include "pw_log/log.h"
#include "pw_span/span.h"
#include "vek/chrono/steady_clock.h"

namespace vek::mf_services::pmic {
namespace {

// Rounds to nearest, halves away from zero: 3.8896 V arrives as about 3889.6 and gives 3890, where
// a plain cast would give 3889.
int32_t Rounded(float value) { return static_cast<int32_t>(std::lround(value)); }

}  // namespace

pw::Status Pmx7300PmicDriver::ReadPmicIntStatus(pw::ByteSpan buffer) {
  return pmic_.ReadPmicIntStatus(buffer);
}
pw::Result<uint8_t> Pmx7300PmicDriver::ReadXbgMainIntStatus() {
  return pmic_.ReadXbgMainIntStatus();
}
pw::Status Pmx7300PmicDriver::ClearXbgMainInt(uint8_t mask) { return pmic_.ClearXbgMainInt(mask); }
pw::Status Pmx7300PmicDriver::SetXbgDataRdyIrq(bool enable) {
  return pmic_.SetXbgDataRdyIrq(enable);
}
pw::Result<int32_t> Pmx7300PmicDriver::GetBatteryVoltageMillivolts() {
  pw::Result<float> volts = pmic_.GetXbgBatteryVoltage();
  if (!volts.ok()) return volts.status();
  return Rounded(*volts * 1000.0f);
}
pw::Result<int32_t> Pmx7300PmicDriver::GetBatteryCurrentMilliamps() {
  pw::Result<float> milliamps = pmic_.GetXbgBatteryCurrentMilliamps();
  if (!milliamps.ok()) return milliamps.status();
  return Rounded(*milliamps);
}
pw::Result<float> Pmx7300PmicDriver::GetBatteryTempC() { return pmic_.GetXbgBatteryTempC(); }
pw::Result<uint8_t> Pmx7300PmicDriver::GetChargerStatus() {
  pw::Result<hardware::pmic::Pmx7300::ChargerStatus> status = pmic_.GetChargerStatus();
  if (!status.ok()) return status.status();
  return static_cast<uint8_t>(*status);
}

// The list links the listener itself, so it must stay alive until it is unregistered. The post
// happens under the mutex, which queues setup and teardown messages in the order of the list
// changes behind them.
void PmicService::RegisterXbgListener(XbgListener& listener) {
  std::lock_guard lock(mutex_);
  const bool first = listeners_.empty();
  listeners_.push_front(listener);
  if (first) Post(PmicMessageType::kXbgDataReadySetup);
}

// A listener that is not in the list posts nothing. Callbacks run under the same mutex, so once
// this returns none is running or will start for this listener.
void PmicService::UnregisterXbgListener(XbgListener& listener) {
  std::lock_guard lock(mutex_);
  if (!listeners_.remove(listener)) return;
  if (listeners_.empty()) Post(PmicMessageType::kXbgDataReadyTeardown);
}

void PmicService::Setup() { PW_LOG_INFO("PMIC service is starting"); }

void PmicService::Dispatch(const msgframework::Message* message) {
  switch (static_cast<PmicMessageType>(message->Type())) {
    case PmicMessageType::kPmicIrq:
      ProcessPmicIrqRx();
      return;
    case PmicMessageType::kXbgDataReadySetup:
      XbgDataReadySetup();
      return;
    case PmicMessageType::kXbgDataReadyTeardown:
      XbgDataReadyTeardown();
      return;
  }
  PW_LOG_ERROR("Dispatch: received an unknown message, Type = %d", message->Type());
}

void PmicService::OnPmicIrqCallback() { Post(PmicMessageType::kPmicIrq); }

void PmicService::Post(PmicMessageType type) {
  // Registration needs the route in place first: a setup message dropped here is not posted again
  // by a second listener.
  if (Router() == nullptr) {
    PW_LOG_ERROR("PMIC message 0x%04x lost: the service has no route yet",
                 static_cast<unsigned>(type));
    return;
  }
  const pw::Status status = PostPrivate(msgframework::Message(static_cast<MessageType>(type)));
  if (!status.ok()) {
    PW_LOG_ERROR("PMIC message 0x%04x not posted: %s", static_cast<unsigned>(type), status.str());
  }
}

void PmicService::XbgDataReadySetup() {
  if (!pmic_.SetXbgDataRdyIrq(true).ok()) {
    PW_LOG_ERROR("Failed to Enable XBG_DATA_RDY");
    return;
  }
  EnablePmicIrq();
}

void PmicService::XbgDataReadyTeardown() {
  // The source is switched off first and its pending bit cleared next, so no old data-ready is
  // left when the line goes down. The clear is best effort; its failure does not keep the line on.
  if (!pmic_.SetXbgDataRdyIrq(false).ok()) {
    PW_LOG_ERROR("Failed to disable XBG_DATA_RDY");
    return;
  }
  pmic_.ClearXbgMainInt(kXbgDataReadyBit).IgnoreError();
  DisablePmicIrq();
}

void PmicService::ArmIrq() {
  irq_.Arm([this] { OnPmicIrqCallback(); });
}

void PmicService::EnablePmicIrq() {
  if (irq_enabled_) return;
  irq_.Enable();
  ArmIrq();
  irq_enabled_ = true;
}

void PmicService::DisablePmicIrq() {
  // A listener may have registered after the teardown was posted. The line then stays on, and that
  // listener's own setup message, queued behind, turns data-ready back on.
  if (!irq_enabled_ || HasListeners()) return;
  irq_.Disarm();
  irq_.Disable();
  irq_enabled_ = false;
}

// Takes the mutex itself, which is not recursive, so it must not be called with mutex_ held.
bool PmicService::HasListeners() {
  std::lock_guard lock(mutex_);
  return !listeners_.empty();
}

void PmicService::ProcessPmicIrqRx() {
  std::array<uint8_t, PmicDriver::kIntStatusBytes> int_i2c_status{};
  PW_CHECK_OK(pmic_.ReadPmicIntStatus(
      as_writable_bytes(pw::span(int_i2c_status.data(), int_i2c_status.size()))));
  for (size_t i = 0; i < int_i2c_status.size(); ++i) {
    if (i == kXbgStatusIndex || int_i2c_status[i] == 0) continue;
    PW_LOG_WARN("Unexpected INT_I2C_INTR_STATUS%d interrupt: 0x%02hhx", static_cast<int>(i + 1),
                int_i2c_status[i]);
  }
  const uint8_t xbg_status = int_i2c_status[kXbgStatusIndex];
  if ((xbg_status & kXbgStatusBit) != 0) {
    const pw::Status status = ProcessXbgMainIrq();
    if (!status.ok()) PW_LOG_WARN("Fuel gauge interrupt not handled: %s", status.str());
  }
  // The fuel gauge is bit 0, so a value above 1 has some other bit set: 0x05 is served and logged,
  // 0x04 only logged.
  if (xbg_status > kXbgStatusBit) {
    PW_LOG_WARN("Unexpected INT_I2C_INTR_STATUS4 interrupt: 0x%02hhx", xbg_status);
  }
  // The line is one-shot and stays quiet until armed again. This comes last, after the fuel
  // gauge's cause has been handled, and happens even if that handling failed.
  if (HasListeners()) ArmIrq();
}

pw::Status PmicService::ProcessXbgMainIrq() {
  pw::Result<uint8_t> main_status = pmic_.ReadXbgMainIntStatus();
  if (!main_status.ok()) return main_status.status();
  pw::Status result = pw::OkStatus();
  if ((*main_status & kXbgDataReadyBit) != 0) {
    XbgSample sample;
    if (GetPmicXbgData(sample).ok()) {
      std::lock_guard lock(mutex_);
      for (XbgListener& listener : listeners_) listener.InvokeCallback(sample);
    } else {
      result = pw::Status::Unavailable();
    }
  }
  // Clears the bits just read and no others, also when the sample failed; otherwise the same cause
  // would stay pending.
  pmic_.ClearXbgMainInt(*main_status).IgnoreError();
  if ((*main_status & ~kXbgDataReadyBit) != 0) PW_LOG_WARN("Unexpected IRQ in XBG_MAIN");
  return result;
}

// Fills the sample only after all four reads succeed, so a failure leaves it untouched.
pw::Status PmicService::GetPmicXbgData(XbgSample& sample) {
  pw::Result<int32_t> voltage = pmic_.GetBatteryVoltageMillivolts();
  if (!voltage.ok()) return voltage.status();
  pw::Result<int32_t> current = pmic_.GetBatteryCurrentMilliamps();
  if (!current.ok()) return current.status();
  pw::Result<float> temperature = pmic_.GetBatteryTempC();
  if (!temperature.ok()) return temperature.status();
  pw::Result<uint8_t> charger = pmic_.GetChargerStatus();
  if (!charger.ok()) return charger.status();
  sample.battery_voltage_mv = *voltage;
  sample.battery_current_ma = *current;
  sample.battery_temperature_c = *temperature;
  sample.charger_status = *charger;
  const uint64_t ticks =
      static_cast<uint64_t>(chrono::SteadyClock::now().time_since_epoch().count());
  // A tick counts as 1953125 / 64 ns. Whole groups of 64 are converted apart from the rest,
  // because multiplying first would overflow 64 bits from about 9.4e12 ticks. 100 ticks give
  // 1953125 + 36 * 1953125 / 64 = 3051757 ns.
  sample.timestamp_ns = ticks / 64 * 1953125 + ticks % 64 * 1953125 / 64;
  return pw::OkStatus();
}

}  // namespace vek::mf_services::pmic
