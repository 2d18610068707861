#define PW_LOG_MODULE_NAME "ADSP"

#include "vek/hardware/adsp/sensor_proxy.h"

#include <chrono>
#include <cstring>
#include <mutex>

#include "pw_assert/check.h"
#include "pw_chrono/system_clock.h"
#include "pw_log/log.h"
#include "pw_thread/sleep.h"
#include "vek/hardware/adsp/system_channel.h"
#include "vud/vud_sample_event.h"

namespace vek::hardware::adsp {
namespace {

constexpr auto kRetryDelay = std::chrono::milliseconds(2);
constexpr int kSendAttempts = 10;
constexpr int kSyncAttempts = 11;
constexpr float kMinSampleRateHz = 0.001f;
constexpr uint8_t kMotionMoving = 2;
constexpr uint8_t kMotionStationary = 1;
constexpr uint8_t kMotionReportingMode = 3;

// Header fields.
constexpr size_t kVersionOffset = 0;
constexpr size_t kTypeOffset = 2;
constexpr size_t kSensorIdOffset = 4;
constexpr size_t kInstanceIdOffset = 6;
constexpr size_t kTimeOffset = 8;
constexpr size_t kValuesOffset = 16;
constexpr size_t kSamplesOffset = 18;
// Sensor request fields.
constexpr size_t kSampleModeOffset = 8;
constexpr size_t kRateOffset = 12;
constexpr size_t kBatchOffset = 16;
constexpr size_t kFlushOffset = 20;
constexpr size_t kFlushOnlyOffset = 24;
constexpr size_t kSensorRequestBytes = 25;

template <typename T>
T Read(const uint8_t* data, size_t offset) {
  T value;
  std::memcpy(&value, data + offset, sizeof(value));
  return value;
}

template <typename T>
void Write(uint8_t* data, size_t offset, T value) {
  std::memcpy(data + offset, &value, sizeof(value));
}

void WriteHeader(uint8_t* message, uint16_t sensor_id, uint16_t values, uint16_t samples) {
  std::memset(message, 0, kSensorProxyHeaderBytes);
  Write<uint16_t>(message, kVersionOffset, kSensorProxyVersion);
  message[kTypeOffset] = static_cast<uint8_t>(SensorProxyMessageType::kSampleData);
  Write<uint16_t>(message, kSensorIdOffset, sensor_id);
  Write<uint16_t>(message, kInstanceIdOffset, kSampleInstanceId);
  Write<uint16_t>(message, kValuesOffset, values);
  Write<uint16_t>(message, kSamplesOffset, samples);
}

// The proxy's id of a framework type (kSensorIdCount when none).
size_t SensorIdOfType(uint32_t type) {
  for (size_t id = 0; id < kSensorIdCount; ++id) {
    if (id != kSensorIdMotion && kSensorIdMap[id] == type) return id;
  }
  return kSensorIdCount;
}

}  // namespace

SensorProxy::SensorProxy(AdspTransport& transport) : Connection(kSensorProxyChannel, transport) {}

void SensorProxy::Init(SensorFramework* framework) {
  PW_LOG_INFO("Sensor Proxy Starting");
  SetFramework(framework);
  Sync();
}

void SensorProxy::SetFramework(SensorFramework* framework) {
  std::lock_guard lock(mutex_);
  framework_ = framework;
}

void SensorProxy::Sync() {
  PW_LOG_INFO("Requesting TOV sensor sync");
  uint8_t request[4] = {};
  Write<uint16_t>(request, kVersionOffset, kSensorProxyVersion);
  request[kTypeOffset] = static_cast<uint8_t>(SensorProxyMessageType::kSyncRequest);
  for (int attempt = 0; attempt < kSyncAttempts; ++attempt) {
    if (attempt > 0) pw::this_thread::sleep_for(pw::chrono::SystemClock::for_at_least(kRetryDelay));
    if (Send(request, sizeof(request))) return;
  }
  PW_LOG_ERROR("Maximum retries reached, sync request not sent");
}

uint32_t SensorProxy::sampling_id(uint16_t sensor_id) const {
  std::lock_guard lock(mutex_);
  return sensor_id < kSensorIdCount ? sampling_ids_[sensor_id] : 0;
}

void SensorProxy::OnMessage(const uint8_t* data, uint32_t length) {
  if (length < 4) {
    PW_LOG_WARN("Proxy message too short: %u", static_cast<unsigned>(length));
    return;
  }
  const uint16_t version = Read<uint16_t>(data, kVersionOffset);
  if (version != kSensorProxyVersion) {
    PW_LOG_WARN("Proxy message version=%d does not match supported version=%d", version,
                kSensorProxyVersion);
    return;
  }
  {
    std::lock_guard lock(mutex_);
    if (framework_ == nullptr) {
      PW_LOG_WARN("Cannot access VUD");
      return;
    }
  }
  const uint8_t type = data[kTypeOffset];
  if (type == static_cast<uint8_t>(SensorProxyMessageType::kAdspStart)) {
    HandleAdspStartRequest();
    return;
  }
  if (type != static_cast<uint8_t>(SensorProxyMessageType::kSensorRequest)) {
    PW_LOG_WARN("Unexpected request: type=%d", type);
    return;
  }
  if (length < kSensorRequestBytes) {
    PW_LOG_WARN("Sensor request too short: %u", static_cast<unsigned>(length));
    return;
  }
  SensorRequest request;
  request.sensor_id = Read<uint16_t>(data, kSensorIdOffset);
  request.instance_id = Read<uint16_t>(data, kInstanceIdOffset);
  request.sample_mode = data[kSampleModeOffset];
  request.sample_rate_hz = Read<float>(data, kRateOffset);
  request.batch_us = Read<uint32_t>(data, kBatchOffset);
  request.flush_us = Read<uint32_t>(data, kFlushOffset);
  request.flush_only = data[kFlushOnlyOffset];
  PW_LOG_INFO(
      "sensor request: sensor_id=%u instance_id=%u sample_mode=%u sample_rate=%f batch_us=%u, "
      "flush_us=%u, flush_only=%d",
      request.sensor_id, request.instance_id, request.sample_mode,
      static_cast<double>(request.sample_rate_hz), static_cast<unsigned>(request.batch_us),
      static_cast<unsigned>(request.flush_us), request.flush_only);
  if (request.sensor_id == kSensorIdMotion) {
    HandleAmdRequest(request.sample_mode);
  } else if (request.sensor_id < kSensorIdCount) {
    HandleSensorRequest(request);
  } else {
    PW_LOG_WARN("Unsupported sensor, sensor_id=%u", request.sensor_id);
  }
}

void SensorProxy::HandleSensorRequest(const SensorRequest& request) {
  std::lock_guard lock(mutex_);
  const uint8_t mode = request.sample_mode;
  // A rate that is not a number is as unusable as one that is too low.
  if (mode == 0 && !(request.sample_rate_hz >= kMinSampleRateHz)) {
    PW_LOG_WARN("Unsupported sample rate, %f", static_cast<double>(request.sample_rate_hz));
    return;
  }
  if (mode != kSampleModeRemove && mode >= kSamplingModeMap.size()) {
    PW_LOG_WARN("Unsupported sample mode, %u", mode);
    return;
  }
  const uint32_t type = kSensorIdMap[request.sensor_id];
  pw::Result<SensorFramework::Sensor> sensor = framework_->FindSensor(type);
  if (!sensor.ok()) {
    if (sensor.status().IsNotFound()) {
      PW_LOG_WARN("Failed to locate VUD sensor, type=%u", static_cast<unsigned>(type));
    } else {
      PW_LOG_WARN("Failed to retrieve VUD sensor list: err=%d", sensor.status().code());
    }
    return;
  }
  uint32_t& recorded = sampling_ids_[request.sensor_id];
  const bool exists = recorded != 0 && framework_->HasActiveSubscription(sensor->handle, recorded);
  if (mode == kSampleModeRemove) {
    if (exists) {
      PW_LOG_INFO("Removing TOV subscription for %s, sampling_id=%u", sensor->name,
                  static_cast<unsigned>(recorded));
      framework_->RemoveSubscription(sensor->handle, recorded);
    } else {
      PW_LOG_WARN("Subscription to remove not found for %s, sampling_id=%u", sensor->name,
                  static_cast<unsigned>(recorded));
    }
    recorded = 0;
    return;
  }
  SensorFramework::SubscriptionConfig config;
  config.reporting_mode = kSamplingModeMap[mode];
  config.calibration = kSensorCalibrationMap[request.sensor_id];
  if (mode == 0) {
    config.batching = true;
    config.latency_ns = static_cast<int64_t>(request.batch_us) * 1000;
    config.period_ns = static_cast<int64_t>(1e9 / static_cast<double>(request.sample_rate_hz));
  }
  if (exists) {
    PW_LOG_INFO("Replacing TOV subscription for %s", sensor->name);
  }
  pw::Result<uint32_t> id = framework_->Subscribe(sensor->handle, exists ? recorded : 0, config);
  if (id.status().IsUnavailable()) {
    PW_LOG_ERROR("Failed to create TOV subscription for %s", sensor->name);
    return;
  }
  if (!exists) PW_LOG_INFO("Created TOV subscription for %s", sensor->name);
  if (!id.ok()) {
    PW_LOG_ERROR("Failed to start sampling, err=%d", id.status().code());
    recorded = 0;
    return;
  }
  recorded = *id;
}

void SensorProxy::HandleAdspStartRequest() {
  std::lock_guard lock(mutex_);
  PW_LOG_INFO("ADSP_START request");
  for (size_t id = 0; id < kSensorIdCount; ++id) {
    if (sampling_ids_[id] == 0) continue;
    pw::Result<SensorFramework::Sensor> sensor = framework_->FindSensor(kSensorIdMap[id]);
    const char* name = sensor.ok() ? sensor->name : "unknown";
    if (sensor.ok() && framework_->HasActiveSubscription(sensor->handle, sampling_ids_[id])) {
      PW_LOG_INFO("Removing stale subscription for %s, sampling_id=%u", name,
                  static_cast<unsigned>(sampling_ids_[id]));
      framework_->RemoveSubscription(sensor->handle, sampling_ids_[id]);
    } else {
      PW_LOG_WARN("Subscription not found for %s, sampling_id=%u", name,
                  static_cast<unsigned>(sampling_ids_[id]));
    }
    sampling_ids_[id] = 0;
  }
}

void SensorProxy::SubscribeMotion() {
  SensorFramework* framework;
  {
    std::lock_guard lock(mutex_);
    framework = framework_;
  }
  if (motion_sampling_id_ != 0) {
    framework->RemoveSubscription(motion_handle_, motion_sampling_id_);
    motion_sampling_id_ = 0;
  }
  const uint32_t type =
      last_motion_received_ == kMotionMoving ? kStationaryType : kInstantMotionType;
  pw::Result<SensorFramework::Sensor> sensor = framework->FindSensor(type);
  if (!sensor.ok()) {
    PW_LOG_WARN("AMD: Failed to locate VUD sensor");
    return;
  }
  SensorFramework::SubscriptionConfig config;
  config.reporting_mode = kMotionReportingMode;
  pw::Result<uint32_t> id = framework->Subscribe(sensor->handle, 0, config);
  if (!id.ok()) {
    PW_LOG_ERROR("AMD: Failed to start sampling, err=%d", id.status().code());
    return;
  }
  motion_handle_ = sensor->handle;
  motion_sampling_id_ = *id;
}

void SensorProxy::HandleAmdRequest(uint8_t mode) {
  std::lock_guard lock(motion_mutex_);
  if (mode == kMotionSubscribe) {
    SubscribeMotion();
  } else if (mode == kMotionUnsubscribe) {
    if (motion_sampling_id_ != 0) {
      PW_LOG_INFO("AMD: Removing subscription");
      SensorFramework* framework;
      {
        std::lock_guard client_lock(mutex_);
        framework = framework_;
      }
      framework->RemoveSubscription(motion_handle_, motion_sampling_id_);
      motion_sampling_id_ = 0;
    } else {
      PW_LOG_INFO("AMD: Ignoring disconnect as there is no subscription");
    }
    last_motion_received_ = 0;
    last_motion_sent_ = 0;
  } else {
    PW_LOG_WARN("AMD: Unsupported mode, %d", mode);
  }
}

void SensorProxy::OnSampleReport(const vud::VudSensorSampleReport& report) {
  const uint32_t type = report.GetSensorType();
  if (type == kInstantMotionType || type == kStationaryType) {
    OnAmdSampleReport(report);
  } else {
    OnVudSampleReport(report);
  }
}

void SensorProxy::OnVudSampleReport(const vud::VudSensorSampleReport& report) {
  const size_t sensor_id = SensorIdOfType(report.GetSensorType());
  if (sensor_id == kSensorIdCount) {
    PW_LOG_WARN("Received an event from an unsupported VUD sensor, type=%u",
                static_cast<unsigned>(report.GetSensorType()));
    return;
  }
  const uint32_t values = report.GetDataCount();
  const size_t sample_bytes = SensorProxySampleBytes(values);
  const size_t per_message = SensorProxySamplesPerMessage(values);
  if (values > vud::kVudMaxFifoDataCount || per_message == 0) {
    PW_LOG_WARN("Samples of %u values do not fit a message", static_cast<unsigned>(values));
    return;
  }
  float value_buffer[vud::kVudMaxFifoDataCount];
  vud::VudSampleEventNew sample;
  sample.values = value_buffer;
  sample.capacity = vud::kVudMaxFifoDataCount;
  const uint32_t count = report.GetSampleCount();
  if (count == 0) return;
  if (report.GetSample(0, &sample) != vud::kErrNone) {
    PW_LOG_WARN("Failed to read sensor sample, sensor_id=%d, sample=%d",
                static_cast<int>(sensor_id), 0);
    return;
  }
  uint8_t message[kMaxPacketSizeBytes];
  size_t in_message = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (i > 0 && report.GetSample(i, &sample) != vud::kErrNone) {
      PW_LOG_WARN("Failed to read sensor sample, sensor_id=%d", static_cast<int>(sensor_id));
      break;
    }
    uint8_t* slot = message + kSensorProxyHeaderBytes + in_message * sample_bytes;
    std::memset(slot, 0, sample_bytes);
    Write<uint64_t>(slot, 0, sample.timestamp_ns);
    std::memcpy(slot + 8, sample.values, 4 * std::min<size_t>(sample.count, values));
    ++in_message;
    if (in_message == per_message || i + 1 == count) {
      WriteHeader(message, static_cast<uint16_t>(sensor_id), static_cast<uint16_t>(values),
                  static_cast<uint16_t>(in_message));
      if (!SendSamples(message, kSensorProxyHeaderBytes + in_message * sample_bytes)) return;
      in_message = 0;
    }
  }
}

void SensorProxy::OnAmdSampleReport(const vud::VudSensorSampleReport& report) {
  const uint32_t type = report.GetSensorType();
  PW_CHECK(type == kInstantMotionType || type == kStationaryType);
  const uint8_t state = type == kInstantMotionType ? kMotionMoving : kMotionStationary;
  std::lock_guard lock(motion_mutex_);
  last_motion_received_ = state;
  if (state == last_motion_sent_) {
    PW_LOG_INFO("AMD: Ignoring duplicate event %d", state);
    return;
  }
  float value_buffer[vud::kVudMaxFifoDataCount];
  vud::VudSampleEventNew sample;
  sample.values = value_buffer;
  sample.capacity = vud::kVudMaxFifoDataCount;
  if (report.GetSampleCount() == 0 || report.GetSample(0, &sample) != vud::kErrNone) {
    PW_LOG_WARN("AMD: Failed to read sensor sample");
    return;
  }
  uint8_t message[kSensorProxyHeaderBytes + 16] = {};
  WriteHeader(message, kSensorIdMotion, 1, 1);
  Write<uint64_t>(message, kSensorProxyHeaderBytes, sample.timestamp_ns);
  Write<float>(message, kSensorProxyHeaderBytes + 8, static_cast<float>(state));
  if (!SendSamples(message, sizeof(message))) return;
  last_motion_sent_ = state;
  if (motion_sampling_id_ != 0) SubscribeMotion();
}

bool SensorProxy::SendSamples(uint8_t* message, size_t length) {
  SensorFramework* framework;
  {
    std::lock_guard lock(mutex_);
    framework = framework_;
  }
  for (int attempt = 0; attempt < kSendAttempts; ++attempt) {
    if (attempt > 0) pw::this_thread::sleep_for(pw::chrono::SystemClock::for_at_least(kRetryDelay));
    Write<uint64_t>(message, kTimeOffset, framework != nullptr ? framework->NowNs() : 0);
    if (Send(message, static_cast<uint32_t>(length))) {
      if (attempt > 0) PW_LOG_INFO("Message sent after %d retries", attempt);
      return true;
    }
  }
  RateLimitResult limit;
  if (send_limiter_.RateLimit(limit)) {
    PW_LOG_WARN("Maximum retries reached, message not sent %s", limit.suffix);
  }
  return false;
}

}  // namespace vek::hardware::adsp
