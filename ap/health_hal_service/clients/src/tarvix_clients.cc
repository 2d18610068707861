/*
 * Sends requests to a nanoapp on behalf of four sensor clients and turns its answers into
 * SensorEvents for their callbacks. Outgoing requests are built by TarvixAlgoLibPbBuilder and
 * leave through AddProviderIdAndSend, which stamps the ids. Incoming messages enter at a client's
 * HandleSensorData, pass the provider check in AcceptForProvider, and are then picked over record
 * by record for the payload that client understands. Some state spans messages: the last flush id,
 * the last sleep state and the pending body response goal decide whether a later message leads to
 * an event or an acknowledgement.
 */
#include "pb_nanoapp_client.h"

namespace vendor::norvale_hathwick::healthservices::implementation {

using TxRequest = hsvq_hal::tarvix::Request;
using TxResponse = hsvq_hal::tarvix::Response;

namespace {
// Latencies up to and including this value are streamed; StartOrResume batches only above it.
constexpr int32_t kStreamingLatencyLimitMs = 1000;
}  // namespace

// Stamps the ids last, so callers fill in only the payload. Each call takes a new request id, so
// requests must not be numbered by the caller.
bool TarvixAlgoLibPbBuilder::AddProviderIdAndSend(TxRequest& request) {
  request.set_provider_id(static_cast<hsvq_hal::tarvix::ProviderId>(provider_id_));
  request.set_request_id(NextRequestId());
  return SendPb(request);
}

bool TarvixAlgoLibPbBuilder::RequestDataDeliveryType(uint32_t delivery, uint32_t counter,
                                                     uint32_t period_s) {
  TxRequest request;
  auto* data = request.mutable_request_data();
  data->set_data_delivery_type(static_cast<hsvq_hal::DataDeliveryType>(delivery));
  data->set_counter_type(static_cast<hsvq_hal::tarvix::CounterType>(counter));
  // A period of 0 leaves the batching configuration out of the message altogether, rather than
  // sending one with a zero period.
  if (delivery == hsvq_hal::DATA_DELIVERY_TYPE_BATCHING && period_s != 0) {
    data->mutable_batching_configuration()->set_batch_period_s(period_s);
  }
  return AddProviderIdAndSend(request);
}

bool TarvixAlgoLibPbBuilder::SubscribeForStreamingData(SensorCounterType counter) {
  return RequestDataDeliveryType(hsvq_hal::DATA_DELIVERY_TYPE_STREAMING, CounterTypeOf(counter), 0);
}

bool TarvixAlgoLibPbBuilder::SubscribeForBatchingData(SensorCounterType counter,
                                                      unsigned int period_s) {
  return RequestDataDeliveryType(hsvq_hal::DATA_DELIVERY_TYPE_BATCHING, CounterTypeOf(counter),
                                 period_s);
}

bool TarvixAlgoLibPbBuilder::SendUnspecifiedRequestDataMessage() {
  return RequestDataDeliveryType(hsvq_hal::DATA_DELIVERY_TYPE_UNSPECIFIED, 0, 0);
}

bool TarvixAlgoLibPbBuilder::FlushBatchBuffer(SensorCounterType counter) {
  bool sent =
      RequestDataDeliveryType(hsvq_hal::DATA_DELIVERY_TYPE_FLUSH, CounterTypeOf(counter), 0);
  // The id is taken while the request is being built, so the counter is read only after the call.
  // Read earlier, it would name an older request and IsFlushAck would not match the answer.
  last_flush_request_id_ = request_counter_;
  return sent;
}

bool TarvixAlgoLibPbBuilder::RequestStopAlwaysOnTracking() {
  return RequestDataDeliveryType(hsvq_hal::DATA_DELIVERY_TYPE_STOP, 1, 0);
}

// Sends two messages in order: how the data is to be delivered, then the start or resume command.
// If the first cannot be sent, the second is not attempted.
bool TarvixAlgoLibPbBuilder::StartOrResume(const SensorTrackingConfig& config, bool resume) {
  int32_t latency_ms = config.max_report_latency_ms;
  // The division drops the fraction: 2500 ms gives a period of 2 s and 1001 ms gives 1 s, while
  // 1000 ms is streamed. Since only values above the limit are divided, the period is at least 1
  // and is never left out by RequestDataDeliveryType. A negative latency also means streaming.
  bool sent = latency_ms > kStreamingLatencyLimitMs
                  ? RequestDataDeliveryType(hsvq_hal::DATA_DELIVERY_TYPE_BATCHING, 2,
                                            static_cast<uint32_t>(latency_ms / 1000))
                  : RequestDataDeliveryType(hsvq_hal::DATA_DELIVERY_TYPE_STREAMING, 2, 0);
  if (!sent) return false;
  TxRequest request;
  auto type = static_cast<TxRequest::TarvixExerciseType>(config.tarvix_exercise_type);
  if (resume) {
    request.mutable_resume_workout()->set_tarvix_exercise_type(type);
  } else {
    request.mutable_start_workout()->set_tarvix_exercise_type(type);
  }
  return AddProviderIdAndSend(request);
}

bool TarvixAlgoLibPbBuilder::RequestStartWorkoutTracking(const SensorTrackingConfig& config) {
  return StartOrResume(config, false);
}

bool TarvixAlgoLibPbBuilder::RequestResumeWorkoutTracking(const SensorTrackingConfig& config) {
  return StartOrResume(config, true);
}

bool TarvixAlgoLibPbBuilder::RequestStopWorkoutTracking() {
  TxRequest request;
  // The mutable accessor marks the empty submessage as present, and that presence is the whole
  // command. Without this call the request would carry nothing but its ids.
  request.mutable_stop_workout();
  return AddProviderIdAndSend(request);
}

bool TarvixAlgoLibPbBuilder::RequestPauseWorkoutTracking() {
  TxRequest request;
  request.mutable_pause_workout();
  return AddProviderIdAndSend(request);
}

bool TarvixAlgoLibPbBuilder::PushTarvixSiteDataCalibrationToNanoApp(uint64_t boot_ns) {
  TxRequest request;
  request.mutable_push_configuration()
      ->mutable_timestamp_configuration()
      ->set_host_boot_timestamp_ns(boot_ns);
  return AddProviderIdAndSend(request);
}

bool TarvixAlgoLibPbBuilder::PushMsaCalibrationToNanoapp(
    const hsvq_hal::oem::msa::MsaConfiguration& config) {
  TxRequest request;
  *request.mutable_push_configuration()->mutable_msa_configuration() = config;
  return AddProviderIdAndSend(request);
}

// An acknowledgement is a response holding the flush's request id and the provider id and nothing
// else. Comparing serialized bytes enforces the "nothing else": a response with the right id that
// also carries data records differs from the expected bytes and is not taken as an
// acknowledgement.
bool TarvixAlgoLibPbBuilder::IsFlushAck(const TxResponse& response) const {
  // An id of 0 stands for no flush recorded so far.
  if (last_flush_request_id_ == 0 || !response.has_request_id()) return false;
  TxResponse ack;
  ack.set_request_id(last_flush_request_id_);
  ack.set_provider_id(static_cast<hsvq_hal::tarvix::ProviderId>(provider_id_));
  return response.SerializeAsString() == ack.SerializeAsString();
}

// Returns the parsed response only if it names this client's provider; a response without a
// provider id is dropped too. The site data, sleep and heart-rate clients all use
// kTarvixProviderDefault, so this check cannot tell them apart, and their handlers must still test
// each record for their own payload.
std::optional<TxResponse> TarvixAlgoLibPbBuilder::AcceptForProvider(const void* message) const {
  std::optional<TxResponse> response = Accept<TxResponse>(message);
  if (!response.has_value() || !response->has_provider_id() ||
      static_cast<uint32_t>(response->provider_id()) != provider_id_) {
    return std::nullopt;
  }
  return response;
}

// --- site data -------------------------------------------------------------

TarvixSiteDataClient::TarvixSiteDataClient(SensorClientCallback* callback, GlobalLock& lock)
    : OneAlwaysOnType("TarvixSiteData", lock, kTarvixProviderDefault) {
  SetCallback(callback);
}

bool TarvixSiteDataClient::PushCalibration() {
  std::optional<uint64_t> boot = boot_.Changed();
  // Nothing new to push counts as success, so callers see false only when a send fails.
  if (!boot.has_value()) return true;
  return PushTarvixSiteDataCalibrationToNanoApp(*boot);
}

// Clears the remembered boot time before OnConnected runs, so state from the previous connection
// is gone by then. The inner scope releases the lock first. If the lock cannot be had, OnConnected
// is skipped as well.
void TarvixSiteDataClient::OnNanoappConnected() {
  {
    auto lock = Lock();
    if (!lock.owns_lock()) return;
    boot_.Clear();
  }
  OnConnected();
}

void TarvixSiteDataClient::HandleSensorData(const void* message) {
  std::optional<TxResponse> response = AcceptForProvider(message);
  if (!response.has_value()) return;
  // An unset counter type reads as 0 in protobuf, so it passes here too. Responses with another
  // counter type skip the records but still reach the flush check below.
  if (response->timestamped_data_size() > 0 && response->counter_type() == 0) {
    std::vector<SensorEvent> events;
    for (const auto& record : response->timestamped_data()) {
      if (!record.has_opaque_data() || !record.opaque_data().has_data()) continue;
      ++counters_.always_on_samples;
      events.push_back(MakeEvent(SensorDataType::kTarvixSiteData, record.timestamp(), 0,
                                 BytesOf(record.opaque_data().data())));
    }
    PublishEvents(*this, callback_, SensorEventType::kMetricDataEvent, events, true);
  }
  if (IsFlushAck(*response)) HandleFlushAck();
}

void TarvixSiteDataClient::HandleDebugDump(int fd, const char**, uint32_t) const {
  boot_.Dump(fd, false);
}

// --- sleep -----------------------------------------------------------------

SleepClient::SleepClient(SensorClientCallback* callback, GlobalLock& lock)
    : OneAlwaysOnType("Sleep", lock, kTarvixProviderDefault) {
  SetCallback(callback);
}

bool SleepClient::StartAlwaysOn() {
  // Published states are 1 or higher, so 0 matches none of them and the first usable state after a
  // start is reported.
  last_sleep_state_ = 0;
  return SendUnspecifiedRequestDataMessage();
}

// Repeats the request without resetting last_sleep_state_, so a state that was already reported is
// not reported again.
bool SleepClient::UpdateSubscriptionForCounter(SensorCounterType counter) {
  if (counter != SensorCounterType::kAlwaysOn) return false;
  return SendUnspecifiedRequestDataMessage();
}

void SleepClient::HandleSensorData(const void* message) {
  std::optional<TxResponse> response = AcceptForProvider(message);
  if (!response.has_value() || response->timestamped_data_size() == 0) return;
  std::vector<SensorEvent> events;
  for (const auto& record : response->timestamped_data()) {
    if (!record.has_sleep_classifier_data()) continue;
    const auto& sleep = record.sleep_classifier_data();
    if (!sleep.has_previous_state() || !sleep.has_new_state()) continue;
    ++counters_.always_on_samples;
    uint32_t state = static_cast<uint32_t>(sleep.new_state());
    // States 0 and 1 are treated as one. After a start, the sequence 0, 1, 2, 3, 2, 1 publishes
    // true for the 0, false for the first 2 and true for the last 1. The others repeat the
    // remembered state, or are 3, which is skipped without changing it.
    uint32_t debounced = state <= 1 ? 1 : state;
    if (state == 3 || debounced == last_sleep_state_) continue;
    events.push_back(
        MakeEvent(SensorDataType::kSleep, record.timestamp(), 0, SleepDetectedEvent{state != 2}));
    last_sleep_state_ = debounced;
  }
  PublishEvents(*this, callback_, SensorEventType::kHealthEvent, events, false);
}

// --- body response ----------------------------------------------------------

BodyResponseClient::BodyResponseClient(SensorClientCallback* callback, GlobalLock& lock,
                                       CalibrationManager& calibrations)
    : OneAlwaysOnType("Msa", lock, kTarvixProviderBodyResponse), calibrations_(calibrations) {
  SetCallback(callback);
}

bool BodyResponseClient::PushCalibration() {
  hsvq_hal::NanoappCalibrations calibrations = calibrations_.calibrations();
  // Missing parameters are not an error: nothing is sent and the push counts as done.
  if (!calibrations.has_msa_normalization_parameters()) return true;
  return PushMsaCalibrationToNanoapp(calibrations.msa_normalization_parameters());
}

// Holds one goal at a time, so a new goal replaces the previous one. Returns false, leaving the
// old goal in place, if the lock is not obtained within the timeout.
bool BodyResponseClient::SetBodyResponseNotification(const GoalConfig& goal) {
  auto lock = lock_.Acquire(kGlobalLockTimeoutMs);
  if (!lock.owns_lock()) return false;
  goal_ = goal;
  return true;
}

bool BodyResponseClient::RemoveBodyResponseNotification() {
  auto lock = lock_.Acquire(kGlobalLockTimeoutMs);
  if (!lock.owns_lock()) return false;
  goal_.reset();
  return true;
}

bool BodyResponseClient::HasBodyResponseNotificationGoal(int32_t goal_id) const {
  if (!goal_.has_value()) return false;
  for (const GoalThreshold& t : goal_->thresholds) {
    if (t.id == goal_id) return true;
  }
  return false;
}

// Reports a goal once. The first threshold is copied out before the reset, which destroys the list
// it lives in, and the goal is gone before the callback runs. With thresholds 7 and 9, only 7 is
// reported, and later notifications do nothing until a goal is set again. Without a callback the
// goal is kept.
void BodyResponseClient::HandleBodyResponseNotification(uint64_t timestamp_ns) {
  if (callback_ == nullptr || !goal_.has_value()) return;
  // A goal without thresholds has nothing to report; it is dropped.
  std::optional<GoalThreshold> threshold;
  if (!goal_->thresholds.empty()) threshold = goal_->thresholds.front();
  goal_.reset();
  if (!threshold.has_value()) return;
  ThresholdEvent value{threshold->id, static_cast<int32_t>(threshold->comparison_type),
                       static_cast<uint32_t>(threshold->value), 0};
  callback_->OnSensorEvent(SensorEventType::kGoalEvent,
                           {MakeEvent(SensorDataType::kMsaAlwaysOn, timestamp_ns, 0, value)});
}

void BodyResponseClient::HandleSensorData(const void* message) {
  std::optional<TxResponse> response = AcceptForProvider(message);
  if (!response.has_value()) return;
  std::vector<SensorEvent> events;
  for (const auto& record : response->timestamped_data()) {
    if (!record.has_body_response_data()) continue;
    const auto& data = record.body_response_data();
    bool minutes = data.msa_minute_records_size() > 0;
    bool windows = data.msa_window_records_size() > 0;
    bool ceda = data.ceda_minute_records_size() > 0;
    if (!minutes && !windows && !ceda) continue;
    ++counters_.always_on_samples;
    // Only window records are present here, which marks a notification. A record that also has
    // minute or ceda records is treated as data, and its windows travel along in the serialized
    // bytes.
    if (!minutes && !ceda) {
      // A notification; the records around it are still delivered.
      HandleBodyResponseNotification(record.timestamp());
      continue;
    }
    std::string bytes;
    if (!data.SerializeToString(&bytes)) continue;
    events.push_back(
        MakeEvent(SensorDataType::kMsaAlwaysOn, record.timestamp(), 0, BytesOf(bytes)));
  }
  PublishEvents(*this, callback_, SensorEventType::kMetricDataEvent, events, true);
}

// --- heart-rate notifications --------------------------------------------

HeartRateNotificationClient::HeartRateNotificationClient(SensorClientCallback* callback,
                                                         GlobalLock& lock,
                                                         CalibrationManager& calibrations)
    : TarvixAlgoLibPbBuilder("HeartRateNotification", lock, kTarvixProviderDefault),
      calibrations_(calibrations) {
  SetCallback(callback);
}

// Checks the low and elevated parameter sets separately, and sends those that have both a duration
// and a threshold in one request. If the elevated set lacks its duration, only the low set goes
// out. With neither complete, nothing is sent and the result is false.
bool HeartRateNotificationClient::PushCalibration() {
  hsvq_hal::NanoappCalibrations calibrations = calibrations_.calibrations();
  TxRequest request;
  auto* push = request.mutable_push_configuration();
  bool any = false;
  const auto& low = calibrations.low_heart_rate_alert_parameters();
  if (calibrations.has_low_heart_rate_alert_parameters() && low.has_duration() &&
      low.has_threshold_bpm()) {
    *push->mutable_low_heart_rate_alert_parameters() = low;
    any = true;
  }
  const auto& high = calibrations.elevated_heart_rate_alert_parameters();
  if (calibrations.has_elevated_heart_rate_alert_parameters() && high.has_duration() &&
      high.has_threshold_bpm()) {
    *push->mutable_elevated_heart_rate_alert_parameters() = high;
    any = true;
  }
  if (!any) return false;
  return AddProviderIdAndSend(request);
}

void HeartRateNotificationClient::HandleSensorData(const void* message) {
  std::optional<TxResponse> response = AcceptForProvider(message);
  if (!response.has_value() || response->timestamped_data_size() == 0) return;
  std::vector<SensorEvent> events;
  for (const auto& record : response->timestamped_data()) {
    if (!record.has_heart_rate_notification_data()) continue;
    const auto& data = record.heart_rate_notification_data();
    if (!data.has_notification_type()) continue;
    // Counted before the type is examined, so records of an unknown type add to the sample count
    // although they produce no event.
    ++counters_.always_on_samples;
    HeartRateNotificationEvent event;
    if (data.notification_type() == 1) {
      event.kind = 0;
    } else if (data.notification_type() == 2) {
      event.kind = 1;
    } else {
      continue;
    }
    // Each record's own points (a record does not inherit an earlier one's).
    for (const auto& point : data.data_points()) {
      // An incomplete point is left out, but the notification is still published, possibly with no
      // points at all.
      if (!point.has_timestamp() || !point.has_heart_rate_data()) continue;
      const auto& hr = point.heart_rate_data();
      if (!hr.has_accuracy() || !hr.has_bpm()) continue;
      event.data_points.push_back({hr.bpm(),
                                   static_cast<uint8_t>(GetSensorAccuracyFromHeartRateData(hr)),
                                   static_cast<int64_t>(point.timestamp())});
    }
    events.push_back(
        MakeEvent(SensorDataType::kHeartRateNotification, record.timestamp(), 5, std::move(event)));
  }
  PublishEvents(*this, callback_, SensorEventType::kHealthEvent, events, true);
}

}  // namespace vendor::norvale_hathwick::healthservices::implementation
