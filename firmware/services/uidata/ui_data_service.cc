// Collects live values for the UI and hands out copies of them. Sensor samples are posted to the
// service itself and stored by Dispatch, as are time, tilt and display messages, while rotation
// data skips that path and arrives through a callback. Both paths end in bindings_, which mutex_
// guards, and readers get their copies through Snapshot and HealthData.
#define PW_LOG_MODULE_NAME "UiData"

#include "vek/mf_services/uidata/ui_data_service.h"

#include <mutex>

#include "pw_log/log.h"
#include "vud/vud_work.h"

namespace vek::mf_services::uidata {

using msgframework::Message;

// The lambda keeps `this`, so the object must stay at one address while the client can deliver
// batches.
SensorSubscription::SensorSubscription()
    : RotationClient([this](Iterator* batch) { OnRotationInput(batch); }) {}

bool SensorSubscription::Init(Callback callback) {
  // Stored before the client is initialised, so a batch cannot arrive before there is a callback
  // to take it.
  callback_ = std::move(callback);
  return InitRotationVectorSensor();
}

bool SensorSubscription::InitRotationVectorSensor() {
  refcount::reffed_ptr<vud::VudWorker> worker;
  vud::VudErr err = vud::VudWorkMgr::GetDefaultWorker(&worker);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("GetDefaultWorker failed: VudErr=%d", static_cast<int>(err));
    return false;
  }
  err = RotationClient::Init(worker.get());
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("Failed to init Rotation client: VudErr=%d", static_cast<int>(err));
    return false;
  }
  PW_LOG_INFO("Rotation client initialized successfully");
  return true;
}

bool SensorSubscription::StartRotationVectorSensor(uint64_t period_ns) {
  sensors::ClientDefaultConfig config;
  config.sampling_period_ns = static_cast<int64_t>(period_ns);
  config.max_latency_ns = 0;
  const vud::VudErr err = Start(config);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("Failed to start Rotation client: VudErr=%d", static_cast<int>(err));
    return false;
  }
  return true;
}

void SensorSubscription::StopRotationVectorSensor() {
  const vud::VudErr err = Stop();
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("Failed to stop Rotation client: VudErr=%d", static_cast<int>(err));
  }
}

void SensorSubscription::OnRotationInput(Iterator* batch) {
  while (const auto* sample = batch->GetNext()) {
    // Filled by position, so the order must match the fields of RotationData. The callback runs
    // once per sample, and the service's lock is taken anew for each one.
    const RotationData data{sample->timestamp, sample->x, sample->y,
                            sample->z,         sample->w, sample->heading_accuracy};
    if (callback_) callback_(data);
  }
}

UiDataService::UiDataService(DataBindings::Clock clock)
    : Service(kServiceId, "UiData"), bindings_(clock) {}

void UiDataService::Setup() {
  subscription_.Init([this](const RotationData& data) {
    std::lock_guard lock(mutex_);
    bindings_.StoreRotation(data);
  });
}

void UiDataService::OnSensorSample(const SensorSample& sample) {
  // The payload owns a copy, so `sample` needs to live just for this call. No lock is taken here
  // because a router may dispatch inline, and Dispatch locks the same mutex.
  PostPrivate(Message(static_cast<MessageType>(UiDataMessageType::kSensorSample),
                      make_atomic_shared<Message::TypedPayload<SensorSample>>(sample)))
      .IgnoreError();
}

void UiDataService::Dispatch(const Message* message) {
  std::lock_guard lock(mutex_);
  switch (static_cast<UiDataMessageType>(message->Type())) {
    case UiDataMessageType::kSetMsSinceMidnight:
      bindings_.SetDurationSinceLastMidnight(message->Value());
      break;
    case UiDataMessageType::kSetUnixTime: {
      // The time comes as a 64-bit payload; a message without one is dropped and the stored time
      // stays.
      if (message->Kind() != Message::PayloadKind::kPayload || !message->GetPayload()) break;
      // The render service's payload: what its time reference gives.
      const auto ms = static_cast<int64_t>(message->PayloadAs<uint64_t>());
      bindings_.SetUnixTime(ms);
      PW_LOG_INFO("Unix Time set: %lld", static_cast<long long>(ms));
      break;
    }
    case UiDataMessageType::kSensorSample:
      if (message->Kind() != Message::PayloadKind::kPayload || !message->GetPayload()) {
        PW_LOG_WARN("kUiDataSensorSample missing payload");
        break;
      }
      bindings_.OnSensorSample(message->PayloadAs<SensorSample>());
      break;
    case UiDataMessageType::kOnTiltToBright:
      bindings_.OnTiltToBright(message->Value());
      break;
    case UiDataMessageType::kMcuTakeDisplayControl:
      bindings_.OnMcuTakeDisplayControl();
      break;
    case UiDataMessageType::kStartRotationVector:
      subscription_.StartRotationVectorSensor(message->Value());
      break;
    case UiDataMessageType::kStopRotationVector:
      subscription_.StopRotationVectorSensor();
      break;
    default:
      break;
  }
}

DataBindingSnapshot UiDataService::Snapshot() {
  // The result is built before the guard lets go, so the caller reads a finished copy without
  // holding the lock.
  std::lock_guard lock(mutex_);
  return bindings_.GetSnapshot();
}

display_offload::render_session_manager::HealthDataPayload UiDataService::HealthData() {
  // Locked on its own: a message may be stored between this call and Snapshot, so the two results
  // can describe different moments.
  std::lock_guard lock(mutex_);
  return bindings_.GetRsmHealthDataPayload();
}

}  // namespace vek::mf_services::uidata
