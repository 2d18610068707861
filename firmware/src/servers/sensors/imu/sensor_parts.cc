// Keeps the accelerometer running for an owner sensor, with a subscription of its own only while
// nobody else provides one. Start listens for the accelerometer's sampling events and subscribes
// if it is idle; later events reach AccelStatusChanged, which gives up or takes the subscription.
// Stop ends both but leaves the client initialised for the next Start, and Deinit tears it down.
#define PW_LOG_MODULE_NAME "ImuAccelKeeper"

#include "vek/sensors/imu/sensor_parts.h"

#include "pw_log/log.h"

namespace vek::sensors::imu {

using vud::VudErr;

VudErr AccelKeeper::StartClient() {
  if (client_.started()) return vud::kErrNone;
  // A failed Init leaves client_ready_ false, so the next attempt initialises again.
  if (!client_ready_) {
    const VudErr err = client_.Init(worker_);
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("err %d: failed to init accel client.", static_cast<int>(err));
      return err;
    }
    client_ready_ = true;
  }
  ClientDefaultConfig config;
  config.reporting_mode = vud::kVudReportingModeContinuous;
  config.sampling_period_ns = period_ns_;
  config.max_latency_ns = max_latency_ns_;
  return client_.Start(config);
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
    err = StartClient();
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
  // Without this check, an event arriving while the owner is inactive could take a subscription
  // nobody needs.
  if (!owner_.active()) return;
  // At most one of the reporters is client_, so a count of 2 means another one remains after the
  // stop. At 1, stopping could switch the accelerometer off under the owner.
  if (accel_.active() && client_.started() && accel_.GetNumOfActiveSampleReporters() >= 2) {
    PW_LOG_INFO("stop accel as accel state already controlled by another client");
    const VudErr err = client_.Stop();
    if (err != vud::kErrNone) PW_LOG_ERROR("failed to stop accel, %hhu", static_cast<uint8_t>(err));
  } else if (!accel_.active() && !client_.started()) {
    PW_LOG_INFO("lock in an accel subscription as no other client controls the accel state");
    const VudErr err = StartClient();
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("failed to start accel, %hhu", static_cast<uint8_t>(err));
    }
  }
}

VudErr AccelKeeper::Stop() {
  // Listening ends before the client stops. Otherwise the resulting status event could find both
  // the accelerometer and client_ stopped and subscribe again.
  if (listener_ != nullptr && accel_.sampling_event_type() != nullptr) {
    accel_.sampling_event_type()->RemoveListener(listener_);
  }
  listener_ = nullptr;
  if (client_.started()) {
    const VudErr err = client_.Stop();
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("err %d: failed to stop accel.", static_cast<int>(err));
      return err;
    }
  }
  return vud::kErrNone;
}

void AccelKeeper::Deinit() {
  if (client_ready_) {
    if (client_.started()) (void)client_.Stop();
    client_.Deinit();
    client_ready_ = false;
  }
}

}  // namespace vek::sensors::imu
