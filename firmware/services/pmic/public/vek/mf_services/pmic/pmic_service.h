#pragma once

// The PMIC interrupt service (ServiceId 21, "Pmic Service", on "pmic_queue"
// with its "Pmic" thread). While at least one fuel-gauge listener is
// registered, every data-ready interrupt of the fuel gauge produces one
// battery sample that the service hands to all listeners, in list order, on
// its own thread.
//
// The interrupt line is armed only while listeners exist: the first
// registration enables the data-ready interrupt and arms the (one-shot)
// line, each interrupt re-arms it while listeners remain, and the last
// unregistration disables the data-ready interrupt and the line.
//
// Threads: the line's callback (interrupt context) only posts kPmicIrq.
// Registration comes from any thread under the mutex; listeners run on the
// "Pmic" thread under the same mutex, so a listener must not (un)register
// from its callback. A failed read of the PMIC's interrupt status is fatal.

#include <array>
#include <cstdint>

#include "hardware/common/one_shot_interrupt.h"
#include "pw_bytes/span.h"
#include "pw_containers/intrusive_list.h"
#include "pw_function/function.h"
#include "pw_result/result.h"
#include "pw_status/status.h"
#include "pw_sync/mutex.h"
#include "vek/hardware/pmic/pmx7300.h"
#include "vek/msgframework/service.h"

namespace vek::sensors::power_monitor {

// One fuel-gauge sample.
struct XbgSample {
  uint64_t timestamp_ns = 0;  // steady clock
  int32_t battery_voltage_mv = 0;
  int32_t battery_current_ma = 0;
  float battery_temperature_c = 0;
  uint8_t charger_status = 0;
};

}  // namespace vek::sensors::power_monitor

namespace vek::mf_services::pmic {

using sensors::power_monitor::XbgSample;

enum class PmicMessageType : MessageType {
  kPmicIrq = MessageTypeOf(kPmicService, 0x01),
  kXbgDataReadySetup = MessageTypeOf(kPmicService, 0x02),
  kXbgDataReadyTeardown = MessageTypeOf(kPmicService, 0x03),
};

// What the service needs of the PMIC driver.
class PmicDriver {
 public:
  static constexpr size_t kIntStatusBytes = 10;  // INT_I2C_INTR_STATUS1..10

  virtual ~PmicDriver() = default;
  virtual pw::Status ReadPmicIntStatus(pw::ByteSpan buffer) = 0;
  virtual pw::Result<uint8_t> ReadXbgMainIntStatus() = 0;
  virtual pw::Status ClearXbgMainInt(uint8_t mask) = 0;
  virtual pw::Status SetXbgDataRdyIrq(bool enable) = 0;
  virtual pw::Result<int32_t> GetBatteryVoltageMillivolts() = 0;
  virtual pw::Result<int32_t> GetBatteryCurrentMilliamps() = 0;
  virtual pw::Result<float> GetBatteryTempC() = 0;
  virtual pw::Result<uint8_t> GetChargerStatus() = 0;
};

// The board's PMIC as the service's driver: volts and milliamps of the fuel
// gauge rounded to whole millivolts and milliamps.
class Pmx7300PmicDriver final : public PmicDriver {
 public:
  explicit Pmx7300PmicDriver(hardware::pmic::Pmx7300& pmic) : pmic_(pmic) {}

  pw::Status ReadPmicIntStatus(pw::ByteSpan buffer) override;
  pw::Result<uint8_t> ReadXbgMainIntStatus() override;
  pw::Status ClearXbgMainInt(uint8_t mask) override;
  pw::Status SetXbgDataRdyIrq(bool enable) override;
  pw::Result<int32_t> GetBatteryVoltageMillivolts() override;
  pw::Result<int32_t> GetBatteryCurrentMilliamps() override;
  pw::Result<float> GetBatteryTempC() override;
  pw::Result<uint8_t> GetChargerStatus() override;

 private:
  hardware::pmic::Pmx7300& pmic_;
};

class XbgListener : public pw::IntrusiveList<XbgListener>::Item {
 public:
  using Callback = pw::Function<void(const XbgSample&)>;
  XbgListener() = default;
  explicit XbgListener(Callback&& callback) : callback_(std::move(callback)) {}
  void InvokeCallback(const XbgSample& sample) {
    if (callback_ != nullptr) callback_(sample);
  }

 private:
  Callback callback_;
};

class PmicService final : public msgframework::Service {
 public:
  static constexpr ServiceId kServiceId = kPmicService;
  // Bit 0 of INT_I2C_INTR_STATUS4: the fuel gauge.
  static constexpr size_t kXbgStatusIndex = 3;
  static constexpr uint8_t kXbgStatusBit = 0x01;
  // Bit 2 of the fuel gauge's main interrupt status: data ready.
  static constexpr uint8_t kXbgDataReadyBit = 0x04;

  PmicService(PmicDriver& pmic, hardware::common::OneShotInterrupt& irq)
      : msgframework::Service(kServiceId, "Pmic Service"), pmic_(pmic), irq_(irq) {}

  // Any thread (not an interrupt handler, not from a listener).
  void RegisterXbgListener(XbgListener& listener);
  void UnregisterXbgListener(XbgListener& listener);

  void Setup() override;
  void Dispatch(const msgframework::Message* message) override;
  void Teardown() override {}

  bool irq_enabled() const { return irq_enabled_; }

 private:
  void OnPmicIrqCallback();
  void Post(PmicMessageType type);
  void XbgDataReadySetup();
  void XbgDataReadyTeardown();
  void EnablePmicIrq();
  void DisablePmicIrq();
  void ProcessPmicIrqRx();
  pw::Status ProcessXbgMainIrq();
  pw::Status GetPmicXbgData(XbgSample& sample);
  bool HasListeners();
  void ArmIrq();

  PmicDriver& pmic_;
  hardware::common::OneShotInterrupt& irq_;
  bool irq_enabled_ = false;
  pw::sync::Mutex mutex_;
  pw::IntrusiveList<XbgListener> listeners_;
};

}  // namespace vek::mf_services::pmic
