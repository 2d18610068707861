#include "pb_nanoapp_client.h"

namespace vendor::norvale_hathwick::healthservices::implementation {

namespace spo2 = hsvq_hal::oem::nighttime_spo2;

bool NighttimeSpo2PbBuilder::Send(spo2::Request& request) {
  request.set_request_id(NextRequestId());
  return SendPb(request);
}

bool NighttimeSpo2PbBuilder::RequestDataDeliveryType(hsvq_hal::DataDeliveryType delivery) {
  spo2::Request request;
  request.mutable_request_data()->set_delivery_type(delivery);
  return Send(request);
}

bool NighttimeSpo2PbBuilder::SubscribeForBatchingData(SensorCounterType, unsigned int) {
  return RequestDataDeliveryType(hsvq_hal::DATA_DELIVERY_TYPE_BATCHING);
}

bool NighttimeSpo2PbBuilder::FlushBatchBuffer(SensorCounterType) {
  bool sent = RequestDataDeliveryType(hsvq_hal::DATA_DELIVERY_TYPE_FLUSH);
  last_flush_request_id_ = request_counter_;
  return sent;
}

bool NighttimeSpo2PbBuilder::RequestStopAlwaysOnTracking() {
  return RequestDataDeliveryType(hsvq_hal::DATA_DELIVERY_TYPE_STOP);
}

bool NighttimeSpo2PbBuilder::PushNighttimeSpo2CalibrationToNanoApp(uint64_t boot_ns) {
  spo2::Request request;
  request.mutable_push_configuration()->set_host_boot_timestamp_ns(boot_ns);
  return Send(request);
}

bool NighttimeSpo2PbBuilder::RequestStartWorkoutTracking() {
  spo2::Request request;
  request.mutable_start_workout();
  return Send(request);
}

bool NighttimeSpo2PbBuilder::RequestStopWorkoutTracking() {
  spo2::Request request;
  request.mutable_stop_workout();
  return Send(request);
}

bool NighttimeSpo2PbBuilder::RequestPauseWorkoutTracking() {
  spo2::Request request;
  request.mutable_pause_workout();
  return Send(request);
}

bool NighttimeSpo2PbBuilder::RequestResumeWorkoutTracking() {
  spo2::Request request;
  request.mutable_resume_workout();
  return Send(request);
}

namespace {

// One event per record with an opaque payload; the always-on counters move.
template <typename Response>
std::vector<SensorEvent> OpaqueEvents(const Response& response, SensorDataType type,
                                      int32_t accuracy, SensorClient::Counters& counters) {
  std::vector<SensorEvent> events;
  if (response.timestamped_data_size() == 0) return events;
  ++counters.always_on_batches;
  for (const auto& record : response.timestamped_data()) {
    if (!record.has_data() || !record.data().has_data()) continue;
    ++counters.always_on_samples;
    events.push_back(MakeEvent(type, record.timestamp(), accuracy, BytesOf(record.data().data())));
  }
  return events;
}

}  // namespace

NighttimeSpo2Client::NighttimeSpo2Client(SensorClientCallback* callback, GlobalLock& lock)
    : OneAlwaysOnType("NighttimeSpo2", lock) {
  SetCallback(callback);
}

bool NighttimeSpo2Client::UpdateSubscriptionForCounter(SensorCounterType counter) {
  if (counter == SensorCounterType::kWorkout) return true;
  return SubscribeForBatchingData(counter, 0);
}

bool NighttimeSpo2Client::PushCalibration() {
  std::optional<uint64_t> boot = boot_.Changed();
  return !boot.has_value() || PushNighttimeSpo2CalibrationToNanoApp(*boot);
}

void NighttimeSpo2Client::OnNanoappConnected() {
  {
    auto lock = Lock();
    if (!lock.owns_lock()) return;
    boot_.Clear();
  }
  OnConnected();
}

void NighttimeSpo2Client::HandleSensorData(const void* message) {
  std::optional<spo2::Response> response = Accept<spo2::Response>(message);
  if (!response.has_value()) return;
  if (IsFlushAckOf(*response)) HandleFlushAck();
  PublishEvents(*this, callback_, SensorEventType::kMetricDataEvent,
                OpaqueEvents(*response, SensorDataType::kNightTimeSpO2, 0, counters_), true);
}

void NighttimeSpo2Client::HandleDebugDump(int fd, const char**, uint32_t) const {
  boot_.Dump(fd, true);
}

SkinTempClient::SkinTempClient(SensorClientCallback* callback, GlobalLock& lock)
    : OneAlwaysOnType("SkinTemp", lock, kSkinTempAppId, kPbRequestMessageType,
                      kPbResponseMessageType) {
  SetCallback(callback);
}

bool SkinTempClient::PushCalibration() {
  std::optional<uint64_t> boot = boot_.Changed();
  return !boot.has_value() || PushCalibrationToNanoApp(*boot);
}

void SkinTempClient::OnNanoappConnected() {
  {
    auto lock = Lock();
    if (!lock.owns_lock()) return;
    boot_.Clear();
  }
  OnConnected();
}

void SkinTempClient::HandleSensorData(const void* message) {
  auto response = Accept<hsvq_hal::oem::skin_temp::Response>(message);
  if (!response.has_value()) return;
  PublishEvents(*this, callback_, SensorEventType::kMetricDataEvent,
                OpaqueEvents(*response, SensorDataType::kSkinTempAlwaysOn, 5, counters_), true);
}

void SkinTempClient::HandleDebugDump(int fd, const char**, uint32_t) const { boot_.Dump(fd, true); }

UdpaClient::UdpaClient(SensorClientCallback* callback, GlobalLock& lock)
    : OneAlwaysOnType("Udpa", lock, kUdpaAppId, kPbRequestMessageType, kPbResponseMessageType) {
  SetCallback(callback);
}

bool UdpaClient::PushCalibration() {
  std::optional<uint64_t> boot = boot_.Changed();
  return !boot.has_value() || PushCalibrationToNanoApp(*boot);
}

void UdpaClient::OnNanoappConnected() {
  {
    auto lock = Lock();
    if (!lock.owns_lock()) return;
    boot_.Clear();
  }
  OnConnected();
}

void UdpaClient::HandleSensorData(const void* message) {
  auto response = Accept<hsvq_hal::oem::udpa::Response>(message);
  if (!response.has_value() || response->timestamped_data_size() == 0) return;
  ++counters_.always_on_batches;
  std::vector<SensorEvent> events;
  for (const auto& record : response->timestamped_data()) {
    if (!record.has_udpa_data()) continue;
    ++counters_.always_on_samples;
    std::string bytes;
    if (!record.udpa_data().SerializeToString(&bytes)) continue;
    events.push_back(MakeEvent(SensorDataType::kUdpa, record.timestamp(), 0, BytesOf(bytes)));
  }
  PublishEvents(*this, callback_, SensorEventType::kMetricDataEvent, events, true);
}

void UdpaClient::HandleDebugDump(int fd, const char**, uint32_t) const { boot_.Dump(fd, true); }

}  // namespace vendor::norvale_hathwick::healthservices::implementation
