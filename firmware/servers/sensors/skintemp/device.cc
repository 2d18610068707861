#define PW_LOG_MODULE_NAME "Tmp11x"

#include "vek/sensors/skintemp/tmp11x/device.h"

#include <algorithm>

#include "pw_assert/check.h"
#include "pw_log/log.h"
#include "vud/vud_registry.h"

namespace vek::sensors::skintemp::tmp11x {
namespace {

using vud::VudErr;
int Err(VudErr e) { return static_cast<int>(e); }

constexpr RegisterRange kTmp114Regs[] = {{0, 0x00, 1}, {0, 0x01, 1}, {0, 0x02, 1}, {0, 0x03, 1},
                                         {0, 0x04, 1}, {0, 0x05, 1}, {0, 0x06, 1}, {0, 0x07, 1},
                                         {0, 0x08, 1}, {0, 0x09, 1}, {0, 0x0A, 1}, {0, 0x0B, 1}};
constexpr RegisterRange kTmp118Regs[] = {{0, 0x00, 1}, {0, 0x01, 1}, {0, 0x02, 1}, {0, 0x03, 1},
                                         {0, 0x0B, 1}, {0, 0x0C, 1}, {0, 0x0D, 1}, {0, 0x0E, 1}};
constexpr uint8_t kRegTemp = 0x00;
constexpr uint8_t kRegDeviceId = 0x0B;

}  // namespace

Tmp11xMetrics& GetTmp11xMetricGroup() {
  static Tmp11xMetrics metrics;
  return metrics;
}

// --- IoImpl ------------------------------------------------------------------

VudErr IoImpl::ReadReg(uint16_t address, uint8_t* data, uint32_t length) {
  Tmp11xMetrics& m = GetTmp11xMetricGroup();
  const VudErr err = I2cIoBigEndianBase::ReadReg(address, data, length);
  if (err != vud::kErrNone) {
    if (address != kRegDeviceId) m.stat_i2c_read_errors.Increment();
  } else if (m.stat_i2c_read_errors.value() != 0) {
    m.stat_i2c_read_errors_total.Increment(m.stat_i2c_read_errors.value());
    m.stat_i2c_read_errors.Set(0);
  }
  return err;
}

VudErr IoImpl::WriteReg(uint16_t address, const uint8_t* data, uint32_t length) {
  Tmp11xMetrics& m = GetTmp11xMetricGroup();
  const VudErr err = I2cIoBigEndianBase::WriteReg(address, data, length);
  if (err != vud::kErrNone) {
    m.stat_i2c_write_errors.Increment();
  } else if (m.stat_i2c_write_errors.value() != 0) {
    m.stat_i2c_write_errors_total.Increment(m.stat_i2c_write_errors.value());
    m.stat_i2c_write_errors.Set(0);
  }
  return err;
}

// --- Hal ---------------------------------------------------------------------

VudErr Hal::Read16(uint8_t reg, uint16_t& v) {
  uint8_t b[2] = {};
  const VudErr err = io_.ReadReg(reg, b, 2);
  if (err == vud::kErrNone) v = static_cast<uint16_t>(b[0] | b[1] << 8);
  return err;
}

VudErr Hal::Write16(uint8_t reg, uint16_t v) {
  const uint8_t b[2] = {static_cast<uint8_t>(v & 0xFF), static_cast<uint8_t>(v >> 8)};
  return io_.WriteReg(reg, b, 2);
}

VudErr Hal::WriteConfig(uint8_t reg, uint16_t v, bool cache) {
  const VudErr err = Write16(reg, v);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: CONFIGURATION write failed", Err(err));
    return err;
  }
  if (cache) config_ = v;
  return vud::kErrNone;
}

VudErr Hal::ReadRawTemperature(uint16_t& raw) {
  const VudErr err = Read16(kRegTemp, raw);
  if (err != vud::kErrNone) PW_LOG_ERROR("err %d: Failed to read TEMP_RESULT", Err(err));
  return err;
}

bool Hal::IsPresent(bool log_as_error, bool report_bad_id) {
  uint16_t id = 0;
  const VudErr err = ReadDeviceId(id);
  if (err != vud::kErrNone) {
    if (log_as_error) {
      PW_LOG_ERROR("Couldn't read device ID, err = %d", Err(err));
    } else {
      PW_LOG_INFO("Couldn't read device ID, err = %d", Err(err));
    }
    return false;
  }
  const bool valid = IsValidDeviceId(id);
  if (!valid && report_bad_id) {
    if (log_as_error) {
      PW_LOG_ERROR("Got bad ID for TMP11X: 0x%04X", static_cast<unsigned>(id));
    } else {
      PW_LOG_INFO("Got bad ID for TMP11X: 0x%04X", static_cast<unsigned>(id));
    }
  }
  return valid;
}

VudErr Hal::ReadTemperature(float& celsius) {
  uint16_t raw = 0;
  const VudErr err = ReadRawTemperature(raw);
  if (err == vud::kErrNone) celsius = static_cast<float>(raw) * kCelsiusPerCount;
  return err;
}

namespace tmp114 {
constexpr uint8_t kRegAlert = 0x02;
constexpr uint8_t kRegConfig = 0x03;

VudErr HalImpl::InitConfig(bool averaging) {
  VudErr err = WriteConfig(kRegConfig, averaging ? 0x008C : 0x000C, true);
  if (err != vud::kErrNone) return err;
  uint16_t alert = 0;
  if ((err = Read16(kRegAlert, alert)) != vud::kErrNone)
    PW_LOG_ERROR("err %d: ALERT_STATUS read failed", Err(err));
  return err;
}
VudErr HalImpl::SetAveraging(bool averaging) {
  const uint16_t v = static_cast<uint16_t>(averaging ? (config_ | 0x0080) : (config_ & ~0x0080));
  return v == config_ ? vud::kErrNone : WriteConfig(kRegConfig, v, true);
}
VudErr HalImpl::StartSampling() {
  return WriteConfig(kRegConfig, static_cast<uint16_t>(config_ | 0x0010), false);
}
VudErr HalImpl::IsTemperatureValid(bool& valid) {
  uint16_t alert = 0;
  const VudErr err = Read16(kRegAlert, alert);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to read ALERT_STATUS", Err(err));
    return err;
  }
  valid = (alert & 1u) != 0;
  return vud::kErrNone;
}
pw::span<const RegisterRange> HalImpl::GetDumpableRegisters() const { return kTmp114Regs; }
VudErr HalImpl::ReadDeviceId(uint16_t& id) {
  const VudErr err = Read16(kRegDeviceId, id);
  if (err == vud::kErrNone) id &= 0x0FFF;
  return err;
}
}  // namespace tmp114

namespace tmp118 {
constexpr uint8_t kRegConfig = 0x01;

VudErr HalImpl::InitConfig(bool averaging) {
  return WriteConfig(kRegConfig, averaging ? 0x61B8 : 0x61B0, true);
}
VudErr HalImpl::SetAveraging(bool averaging) {
  uint16_t v = static_cast<uint16_t>(config_ & ~0x000C);
  if (averaging) v = static_cast<uint16_t>(v | 0x0008);
  return v == config_ ? vud::kErrNone : WriteConfig(kRegConfig, v, true);
}
VudErr HalImpl::StartSampling() {
  return WriteConfig(kRegConfig, static_cast<uint16_t>(config_ | 0x8000), false);
}
VudErr HalImpl::IsTemperatureValid(bool& valid) {
  uint16_t cfg = 0;
  const VudErr err = Read16(kRegConfig, cfg);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to read CONFIGURATION", Err(err));
    return err;
  }
  valid = (cfg & 0x8000u) != 0;
  return vud::kErrNone;
}
pw::span<const RegisterRange> HalImpl::GetDumpableRegisters() const { return kTmp118Regs; }
VudErr HalImpl::ReadDeviceId(uint16_t& id) {
  const VudErr err = Read16(kRegDeviceId, id);
  if (err == vud::kErrNone) id = static_cast<uint16_t>(id >> 4);
  return err;
}
}  // namespace tmp118

// --- Device ------------------------------------------------------------------

Hal* Device::SubDevice::GetHal() {
  if (auto* h = std::get_if<tmp114::HalImpl>(&hal)) return h;
  if (auto* h = std::get_if<tmp118::HalImpl>(&hal)) return h;
  return nullptr;
}

Device::Device(bool dual_chip, std::array<Io*, 2> io, std::array<SampleCallback, 3> callbacks,
               InitCallbackContext&& context)
    : DeviceBase(std::move(context)),
      dual_chip_(dual_chip),
      sub_{SubDevice(io[0]), SubDevice(io[1])},
      callbacks_(std::move(callbacks)) {}

Device::~Device() { StopSampling(); }

VudErr Device::SlotOf(const SensorSpec& spec, size_t& slot) {
  if (spec.type == 1) {
    if (spec.id >= 2) {
      PW_LOG_ERROR("Invalid sensor id %u", static_cast<unsigned>(spec.id));
      return vud::kErrInvalidArg;
    }
    slot = spec.id;
    return vud::kErrNone;
  }
  if (spec.type == 2) {
    slot = 2;
    return vud::kErrNone;
  }
  PW_LOG_ERROR("Invalid sensor type %u", static_cast<unsigned>(spec.type));
  return vud::kErrInvalidArg;
}

VudErr Device::LoadProperties() {
  if (node() == nullptr) return vud::kErrNotFound;
  uint8_t averaging = 0;
  uint8_t shutdown = 0;
  VudErr err = node()->GetPropValue("averaging", &averaging);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to load '%s'", Err(err), "averaging");
    return err;
  }
  if ((err = node()->GetPropValue("shutdown_mode", &shutdown)) != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to load '%s'", Err(err), "shutdown_mode");
    return err;
  }
  averaging_ = averaging != 0;
  shutdown_mode_ = shutdown != 0;
  return vud::kErrNone;
}

VudErr Device::InternalInit() {
  for (size_t i = 0; i < 3; ++i)
    PW_CHECK(callbacks_[i] != nullptr, "Check failed: on_sample_callbacks_[i] != nullptr. ");
  for (size_t i = 0; i < 2; ++i) {
    char name[4] = {static_cast<char>('0' + i), 0};
    refcount::reffed_ptr<vud::VudRegistryNode> child;
    VudErr err = node() != nullptr ? node()->FindChild(name, &child) : vud::kErrNotFound;
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("err %d: Failed to find child %s", Err(err), name);
      return err;
    }
    if ((err = sub_[i].io->Init(child.get())) != vud::kErrNone) {
      PW_LOG_ERROR("err %d: Init Io failed for child %s", Err(err), name);
      return err;
    }
  }
  VudErr err = LoadProperties();
  if (err != vud::kErrNone) return err;
  count_ = 0;
  for (SubDevice& s : sub_) {
    s.hal.emplace<tmp114::HalImpl>(*s.io);
    if (!s.GetHal()->IsPresent(dual_chip_, false)) {
      s.hal.emplace<tmp118::HalImpl>(*s.io);
      if (!s.GetHal()->IsPresent(dual_chip_, false)) {
        s.hal.emplace<std::monostate>();
        break;
      }
    }
    ++count_;
  }
  if (count_ == 0) {
    PW_LOG_INFO("No sub-devices present");
    return vud::kErrNotFound;
  }
  if (count_ == 1 && dual_chip_) {
    PW_LOG_ERROR("Not all sub-devices present");
    return vud::kErrNotFound;
  }
  PW_LOG_INFO("Found %zu sub-device(s)", count_);
  conversion_wait_ns_ = 0;
  for (size_t i = 0; i < count_; ++i) {
    Hal* hal = sub_[i].GetHal();
    if ((err = hal->InitConfig(averaging_)) != vud::kErrNone) {
      PW_LOG_ERROR("err %d: InitConfig failed", Err(err));
      return err;
    }
    conversion_wait_ns_ = std::max(conversion_wait_ns_, hal->GetConversionWaitTimeNs());
  }
  return RegisterConfigurationListener();
}

VudErr Device::InternalDeinit() {
  StopSampling();
  UnregisterConfigurationListener();
  return vud::kErrNone;
}

bool Device::IsPresent(const SensorSpec& spec) {
  if (spec.type == 1 && spec.id < 2) {
    Hal* hal = sub_[spec.id].GetHal();
    return hal != nullptr && hal->IsPresent(dual_chip_, true);
  }
  if (spec.type == 2) {
    if (!dual_chip_) {
      Hal* hal = sub_[0].GetHal();
      return hal != nullptr && hal->IsPresent(false, true);
    }
    for (SubDevice& s : sub_) {
      Hal* hal = s.GetHal();
      if (hal == nullptr || !hal->IsPresent(true, true)) return false;
    }
    return true;
  }
  return false;
}

Io* Device::GetIo(const SensorSpec& spec) {
  return sub_[spec.type == 1 && spec.id < 2 ? spec.id : 0].io;
}

pw::span<const RegisterRange> Device::GetDumpableRegisters(const SensorSpec& spec) {
  Hal* hal = sub_[spec.type == 1 && spec.id < 2 ? spec.id : 0].GetHal();
  return hal != nullptr ? hal->GetDumpableRegisters() : pw::span<const RegisterRange>();
}

VudErr Device::EnableSensor(const SensorSpec& spec) {
  size_t slot = 0;
  const VudErr err = SlotOf(spec, slot);
  if (err != vud::kErrNone) return err;
  enabled_.set(slot);
  return UpdateSampling();
}

VudErr Device::DisableSensor(const SensorSpec& spec) {
  size_t slot = 0;
  const VudErr err = SlotOf(spec, slot);
  if (err != vud::kErrNone) return err;
  enabled_.reset(slot);
  return UpdateSampling();
}

VudErr Device::SetSamplingConfig(const SensorSpec& spec, const SamplingConfig& config) {
  size_t slot = 0;
  const VudErr err = SlotOf(spec, slot);
  if (err == vud::kErrNone) configs_[slot] = config;
  return err;
}

void Device::OnSamplingTimer(void* ctx) {
  const VudErr err = static_cast<Device*>(ctx)->StartSampling();
  if (err != vud::kErrNone) PW_LOG_ERROR("Failed to start periodic sampling: %d", Err(err));
}

void Device::OnConversionTimerCb(void* ctx) { static_cast<Device*>(ctx)->OnConversionTimer(); }

VudErr Device::UpdateSampling() {
  if (shutdown_mode_) {
    PW_LOG_INFO("Can't start sampling; TMP11X sampling is disabled.");
    return vud::kErrInvalidState;
  }
  if (enabled_.none()) {
    StopSampling();
    return vud::kErrNone;
  }
  uint64_t period = UINT64_MAX;
  for (size_t i = 0; i < 3; ++i)
    if (enabled_.test(i)) period = std::min(period, configs_[i].period_ns);
  period_ns_ = std::max(period, kMinPeriodNs);
  active_.reset();
  for (size_t i = 0; i < 2 && i < count_; ++i) {
    if (enabled_.test(2) || enabled_.test(i)) active_.set(i);
  }
  VudErr err = StartSampling();
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to start sampling", Err(err));
    return err;
  }
  if ((err = vud::VudTimer::AddTimer(period_ns_, vud::VudTimer::kPeriodic, worker(),
                                     &Device::OnSamplingTimer, this, &sampling_timer_)) !=
      vud::kErrNone)
    PW_LOG_ERROR("err %d: Failed to start sampling timer", Err(err));
  return err;
}

void Device::StopSampling() {
  if (sampling_timer_) sampling_timer_->Cancel();
  if (conversion_timer_) conversion_timer_->Cancel();
  sampling_timer_ = nullptr;
  conversion_timer_ = nullptr;
}

VudErr Device::StartSampling() {
  for (size_t i = 0; i < 2; ++i) {
    if (!active_.test(i)) continue;
    const VudErr err = sub_[i].GetHal()->StartSampling();
    if (err != vud::kErrNone) return err;
  }
  const VudErr err =
      vud::VudTimer::AddTimer(conversion_wait_ns_, vud::VudTimer::kOneShot, worker(),
                              &Device::OnConversionTimerCb, this, &conversion_timer_);
  for (SubDevice& s : sub_) s.temperature.reset();
  return err;
}

VudErr Device::ReadRawTemperatures(bool& not_ready) {
  not_ready = false;
  for (size_t i = 0; i < 2; ++i) {
    if (!active_.test(i) || sub_[i].temperature.has_value()) continue;
    Hal* hal = sub_[i].GetHal();
    bool valid = false;
    VudErr err = hal->IsTemperatureValid(valid);
    if (err != vud::kErrNone) return err;
    if (!valid) {
      not_ready = true;
      continue;
    }
    float c = 0;
    if ((err = hal->ReadTemperature(c)) != vud::kErrNone) return err;
    sub_[i].temperature = c;
  }
  return vud::kErrNone;
}

void Device::OnConversionTimer() {
  bool not_ready = false;
  if (ReadRawTemperatures(not_ready) != vud::kErrNone) return;
  if (not_ready) {
    GetTmp11xMetricGroup().retry_timer_count.Increment();
    const VudErr err =
        vud::VudTimer::AddTimer(conversion_wait_ns_, vud::VudTimer::kOneShot, worker(),
                                &Device::OnConversionTimerCb, this, &conversion_timer_);
    if (err != vud::kErrNone) PW_LOG_ERROR("Failed to retry timer (%d)", Err(err));
    return;
  }
  (void)RunSensorCallbacks();
}

VudErr Device::FillSampleDataElement(size_t chip, size_t element, HeatFluxSample& s) {
  if (chip >= count_) {
    s.temperature[element] = kAbsentChipCelsius;
    return vud::kErrNone;
  }
  if (!sub_[chip].temperature.has_value()) {
    PW_LOG_ERROR("Missing sample %zu", chip);
    GetTmp11xMetricGroup().missing_sample_count.Increment();
    return vud::kErrUnavailable;
  }
  s.temperature[element] = *sub_[chip].temperature;
  return vud::kErrNone;
}

VudErr Device::RunSensorCallbacks() {
  HeatFluxSample s{};
  s.timestamp = vud::VudGetCurrentTimeNs();
  s.accuracy = 4;
  for (size_t slot = 0; slot < 3; ++slot) {
    if (!enabled_.test(slot)) continue;
    s.temperature = {kAbsentChipCelsius, kAbsentChipCelsius};
    VudErr err = vud::kErrNone;
    if (slot == 2) {
      err = FillSampleDataElement(0, 0, s);
      if (err == vud::kErrNone) err = FillSampleDataElement(1, 1, s);
    } else {
      err = FillSampleDataElement(slot, 0, s);
    }
    if (err != vud::kErrNone) return err;
    if ((err = callbacks_[slot](s)) != vud::kErrNone)
      PW_LOG_WARN("Sample callback %zu failed (%d)", slot, Err(err));
  }
  return vud::kErrNone;
}

VudErr Device::UpdateConfiguration() {
  const bool running = enabled_.any();
  VudErr err = LoadProperties();
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Unable to load new VUD registry properties.", Err(err));
    return err;
  }
  if (running) StopSampling();
  for (size_t i = 0; i < count_; ++i) {
    if ((err = sub_[i].GetHal()->SetAveraging(averaging_)) != vud::kErrNone) {
      PW_LOG_ERROR("err %d: Unable to load new VUD registry properties.", Err(err));
      return err;
    }
  }
  PW_LOG_INFO("Configuration updated.");
  if (running && !shutdown_mode_) {
    PW_LOG_INFO("Restarting sampling due to modified configuration.");
    if ((err = UpdateSampling()) != vud::kErrNone)
      PW_LOG_ERROR("err %d: Unable to restart sampling.", Err(err));
  }
  return err;
}

void Device::OnConfigurationChange(const char* path) {
  (void)path;
  const VudErr err = UpdateConfiguration();
  if (err != vud::kErrNone) PW_LOG_ERROR("Error updating configuration: %d.", Err(err));
}

}  // namespace vek::sensors::skintemp::tmp11x
