#define PW_LOG_MODULE_NAME "AFE"

#include "vek/sensors/afe/ti/sensor.h"

#include <algorithm>

#include "pw_log/log.h"
#include "vek/sensors/afe/ti/device.h"

namespace vek::sensors::afe::ti {

Sensor::Sensor(SensorType type, const char* name, vud::VudSensorType framework_type,
               std::string_view node_name, const char* vendor, bool src_supported)
    : HwSensorBase(name, vendor, framework_type, 0.0f, src_supported, 3, false),
      type_(type),
      name_(name),
      node_name_(node_name) {
  min_delay_ns = kMinSamplingPeriodNs;
  max_delay_ns = kMaxSamplingPeriodNs;
}

vud::VudErr Sensor::InitFromDevice(Device& device) {
  device_ = &device;
  device.SetSensor(*this);
  set_register_access(&device.GetIo());
  if (device.worker() == nullptr) {
    PW_LOG_ERROR("Failed to obtain reference to the worker task");
    return vud::kErrInternal;
  }
  set_worker(device.worker_ref());
  refcount::reffed_ptr<vud::VudRegistryNode> node;
  const vud::VudErr err = GetSensorNode(node);
  if (err != vud::kErrNone) return err;
  return Init(node.get());
}

vud::VudErr Sensor::GetSensorNode(refcount::reffed_ptr<vud::VudRegistryNode>& node) {
  vud::VudRegistryNode* parent = device_ != nullptr ? device_->node() : nullptr;
  char name[vud::kVudRegistryNameSize] = {};
  const size_t length = std::min(node_name_.size(), sizeof(name) - 1);
  std::copy_n(node_name_.data(), length, name);
  const vud::VudErr err =
      parent != nullptr ? parent->FindChild(name, &node) : vud::kErrInvalidState;
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Node '%s/%s' not valid", static_cast<int>(err),
                 device_ != nullptr ? device_->registry_path() : "", name);
  }
  return err;
}

vud::VudErr Sensor::Init(vud::VudRegistryNode* node) {
  vud::VudErr err = HwSensorBase::Init(node);
  if (err == vud::kErrNone) err = RegisterConfigurationListener();
  if (err == vud::kErrNone) err = LoadConfig();
  return err;
}

bool Sensor::IsAvailable() const { return device_ != nullptr && device_->present(); }

vud::VudErr Sensor::RunSelfTest(bool* passed) {
  if (device_ == nullptr || passed == nullptr) return vud::kErrInvalidState;
  return device_->RunSelfTest(*passed);
}

pw::span<const RegisterRange> Sensor::GetDumpableRegisters() const {
  if (device_ == nullptr) return {};
  return device_->GetDumpableRegisters();
}

vud::VudErr Sensor::StartSampling() {
  PW_LOG_INFO("[%s] starting - (%lld, %lld)", name_, static_cast<long long>(period_ns()),
              static_cast<long long>(latency_ns()));
  if (device_ != nullptr) device_->EnableSensor(type_, true);
  return vud::kErrNone;
}

vud::VudErr Sensor::StopSampling() {
  if (device_ != nullptr) {
    device_->EnableSensor(type_, false);
    device_->SetSensorConfig(type_, SensorSamplingConfig{});
  }
  return vud::kErrNone;
}

vud::VudErr Sensor::SetSamplingConfig(int64_t period_ns, int64_t batch_ns, uint8_t words_per_frame,
                                      uint8_t slots_per_frame) {
  requested_period_ns_ = period_ns;
  const int64_t low = std::max<int64_t>(min_delay_ns, kMinSamplingPeriodNs);
  const int64_t clamped = std::clamp<int64_t>(period_ns, low, kMaxSamplingPeriodNs);
  if (device_ == nullptr) return vud::kErrInvalidState;
  device_->SetSensorConfig(type_, {clamped, batch_ns, words_per_frame, slots_per_frame});
  return vud::kErrNone;
}

vud::VudErr Sensor::SetSamplingConfig(uint8_t words_per_frame) {
  return SetSamplingConfig(period_ns(), latency_ns(), words_per_frame, 0);
}

int64_t Sensor::GetEffectiveSamplingPeriodNs(int64_t period) const {
  if (device_ == nullptr) return period;
  const int64_t fixed = device_->operation_manager().GetFixedSamplingPeriodNs(type_);
  return fixed > 0 ? fixed : period;
}

vud::VudErr Sensor::StartFifoBatch() {
  StartBatch();
  return vud::kErrNone;
}

vud::VudErr Sensor::EndFifoBatch(uint64_t time_ns) {
  SetHwFifoFlushTime(time_ns);
  EndBatch();
  return vud::kErrNone;
}

vud::VudErr Sensor::OnPauseAfe() {
  ignore_fifo_samples_ = false;
  if (device_ != nullptr && IsFifoConsumer()) device_->GetFifo().UnregisterSampleCallback(type_);
  return vud::kErrNone;
}

vud::VudErr Sensor::OnResumeAfe() {
  ignore_fifo_samples_ = period_ns() <= 0;
  if (device_ != nullptr && IsFifoConsumer()) {
    device_->GetFifo().RegisterSampleCallback(type_, [this](const FifoSample& sample) {
      if (!ignore_fifo_samples_) OnFifoSample(sample);
    });
  }
  return vud::kErrNone;
}

vud::VudErr Sensor::RunOnResumeAfe() {
  const vud::VudErr err = OnResumeAfe();
  if (err == vud::kErrNone) config_changed_ = false;
  return err;
}

vud::VudErr Sensor::ReloadConfig() {
  PW_LOG_INFO("Reloading AFE sensor[%d] config from '%s'", static_cast<int>(type_),
              registry_path());
  const vud::VudErr err = LoadConfig();
  if (err != vud::kErrNone) return err;
  config_changed_ = true;
  if (device_ != nullptr && device_->timing_engine_running()) {
    return device_->ReconfigureDevice(false);
  }
  return vud::kErrNone;
}

void Sensor::OnConfigurationChange(const char* path) {
  (void)path;
  const vud::VudErr err = ReloadConfig();
  if (err != vud::kErrNone) PW_LOG_ERROR("Failed to reload config: %d", static_cast<int>(err));
}

vud::VudErr Sensor::ApplyConfig() {
  const vud::VudErr err = HwSensorBase::ApplyConfig();
  if (err != vud::kErrNone) return err;
  config_changed_ = true;
  return device_ != nullptr ? device_->ReconfigureDevice(false) : vud::kErrNone;
}

}  // namespace vek::sensors::afe::ti
