#define PW_LOG_MODULE_NAME "ImuAccelKeeper"

#include "vek/sensors/imu/sensor_parts.h"

#include "pw_log/log.h"
#include "vud/vud_sample_reporter.h"

namespace vek::sensors::imu {

using vud::VudErr;

VudErr InitIoAndPins(IoBase& io, vud::VudRegistryNode* node, VudInterrupt& pin1,
                     VudInterrupt& pin2) {
  VudErr err = io.Init(node);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: init Io failed", static_cast<int>(err));
    return err;
  }
  for (VudInterrupt* pin : {&pin1, &pin2}) {
    err = pin->Init(node);
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("err %d: init interrupt failed", static_cast<int>(err));
      return err;
    }
  }
  return vud::kErrNone;
}

VudErr InitFixedRateSensors(pw::span<FixedRateImuSensor* const> accel,
                            pw::span<FixedRateImuSensor* const> gyro,
                            const refcount::reffed_ptr<vud::VudWorker>& worker,
                            vud::VudRegistryNode* node) {
  for (FixedRateImuSensor* sensor : accel) {
    sensor->set_worker(worker);
    const VudErr err = sensor->Init(node);
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("err %d: Failed to init fix rate accel sensor", static_cast<int>(err));
      return err;
    }
  }
  for (FixedRateImuSensor* sensor : gyro) {
    sensor->set_worker(worker);
    const VudErr err = sensor->Init(node);
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("err %d: Failed to init fix rate gyro sensor", static_cast<int>(err));
      return err;
    }
  }
  return vud::kErrNone;
}

void DeinitFixedRateSensors(pw::span<FixedRateImuSensor* const> accel,
                            pw::span<FixedRateImuSensor* const> gyro) {
  for (FixedRateImuSensor* sensor : accel) sensor->Deinit();
  for (FixedRateImuSensor* sensor : gyro) sensor->Deinit();
}

VudErr OwnAccelClient::Start(vud::VudWorker* worker) {
  if (client_.started()) return vud::kErrNone;
  if (!client_ready_) {
    const VudErr err = client_.Init(worker);
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("err %d: failed to init accel client.", static_cast<int>(err));
      return err;
    }
    client_ready_ = true;
  }
  ClientDefaultConfig config;
  config.reporting_mode = vud::kVudReportingModeContinuous;
  config.sampling_period_ns = static_cast<int64_t>(period_ns_);
  config.max_latency_ns = max_latency_ns_;
  return client_.Start(config);
}

VudErr OwnAccelClient::Stop() {
  if (!client_.started()) return vud::kErrNone;
  const VudErr err = client_.Stop();
  if (err != vud::kErrNone) PW_LOG_ERROR("err %d: failed to stop accel.", static_cast<int>(err));
  return err;
}

void OwnAccelClient::Deinit() {
  if (!client_ready_) return;
  if (client_.started()) (void)client_.Stop();
  client_.Deinit();
  client_ready_ = false;
}

bool OwnAccelClient::AnotherClientKeepsAccelFast() const {
  // Our own request does not count: stopping it must leave the
  // accelerometer that fast, or its next status event would start it again.
  for (vud::VudListEntry* e = accel_.reporters().head(); e != nullptr; e = e->next()) {
    const vud::VudSampleReporter* r = vud::VudSampleReporter::FromEntry(e);
    if (r->passive() || (client_.started() && r->sampling_id() == client_.sampling_id())) continue;
    if (r->period_ns() > 0 && static_cast<uint64_t>(r->period_ns()) <= period_ns_) return true;
  }
  return false;
}

void OwnAccelClient::KeepFast(bool too_slow, vud::VudWorker* worker) {
  if (too_slow) {
    if (client_.started()) return;
    PW_LOG_INFO("accel is running at lower freq, requests %u Hz",
                static_cast<unsigned>(1000000000ull / period_ns_));
    const VudErr err = Start(worker);
    if (err != vud::kErrNone)
      PW_LOG_ERROR("failed to start accel, %hhu", static_cast<uint8_t>(err));
    return;
  }
  if (client_.started() && AnotherClientKeepsAccelFast()) {
    PW_LOG_INFO("stop accel as accel state already controlled by another client");
    const VudErr err = client_.Stop();
    if (err != vud::kErrNone) PW_LOG_ERROR("failed to stop accel, %hhu", static_cast<uint8_t>(err));
  }
}

VudErr AccelKeeper::Start(vud::VudWorker* worker) {
  worker_ = worker;
  VudErr err = vud::kErrNone;
  if (listener_ == nullptr) {
    err = accel_.sampling_event_type()->AddListener(worker, &AccelKeeper::OnAccelStatus, this,
                                                    &listener_);
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("err %d: register accel sampling update event failed.", static_cast<int>(err));
      return err;
    }
  }
  if (!accel_.active()) {
    err = client_.Start(worker);
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("err %d: failed to start accel.", static_cast<int>(err));
      return err;
    }
  }
  return vud::kErrNone;
}

void AccelKeeper::OnAccelStatus(void* ctx, vud::VudEvent* event) {
  (void)event;
  static_cast<AccelKeeper*>(ctx)->AccelStatusChanged();
}

void AccelKeeper::AccelStatusChanged() {
  if (!owner_.active()) return;
  if (accel_.active() && client_.started() && accel_.GetNumOfActiveSampleReporters() >= 2) {
    PW_LOG_INFO("stop accel as accel state already controlled by another client");
    const VudErr err = client_.Stop();
    if (err != vud::kErrNone) PW_LOG_ERROR("failed to stop accel, %hhu", static_cast<uint8_t>(err));
  } else if (!accel_.active() && !client_.started()) {
    PW_LOG_INFO("lock in an accel subscription as no other client controls the accel state");
    const VudErr err = client_.Start(worker_);
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("failed to start accel, %hhu", static_cast<uint8_t>(err));
    }
  }
}

VudErr AccelKeeper::Stop() {
  if (listener_ != nullptr && accel_.sampling_event_type() != nullptr) {
    accel_.sampling_event_type()->RemoveListener(listener_);
  }
  listener_ = nullptr;
  return client_.Stop();
}

}  // namespace vek::sensors::imu
