// Runs the SpO2 engine inside the nanoapp and connects it to sensors, host and state machine.
// HandleEvent is the entry for events: host requests, sleep states and off-body readings become
// signals for machine_, which can switch the sensors and the engine, while sensor batches go to
// pipeline_. The pipeline calls back into ProcessData, which feeds the engine, and the engine's
// callbacks turn results into records. Records collect in minutes_ and summaries_ until the host
// wakes or a section is full. InitializeApp has to succeed first, because it allocates engine_ and
// registers the callbacks.
#define PW_LOG_MODULE_NAME "SpO2"

#include "spo2/spo2_app_manager.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "nanoapps/common/ppg_green_channel.h"
#include "pw_log/log.h"
#include "tarvix_app/response_writer.h"

namespace chre::spo2 {
namespace {

namespace pbw = ::chre::tarvix::pbw;
using ::chre::extensions::sensors::ppg::PpgClientId;
using ::nanoapps::common::ppg::ForEachReading;
using ::nanoapps::common::ppg::PpgReading;

constexpr PpgClientId kSpO2PpgClient = 6;
constexpr uint16_t kHealthServiceEndpoint = 0xFFFE;
constexpr uint16_t kBroadcastEndpoint = 0xFFFF;
constexpr uint32_t kHsvqRequestType = 1;
constexpr uint16_t kEventLlob = CHRE_EVENT_SENSOR_DATA_EVENT_BASE + kSensorLowLatencyOffBody;
constexpr uint16_t kEventAccel = CHRE_EVENT_SENSOR_DATA_EVENT_BASE + CHRE_SENSOR_TYPE_ACCELEROMETER;
constexpr uint16_t kEventPpg = 0x01C9;
constexpr uint16_t kEventPpgController = 0x01CA;
constexpr uint16_t kEventAfeSwitch = 0x01D4;
constexpr uint64_t kLlobIntervalNs = 1'000'000'000;
// 40 ms is 25 Hz, the same as the PPG interval, and the pipeline does not treat a stream as stable
// if it strays too far from that rate. With the latencies below, an accelerometer batch spans
// about 3 samples and a PPG batch about 25.
constexpr uint64_t kAccelIntervalNs = 40'000'000;
constexpr uint64_t kAccelLatencyNs = 150'000'000;
constexpr uint64_t kPpgIntervalNs = 40'000'000;
constexpr uint64_t kPpgLatencyNs = 1'000'000'000;
// Room for the protobuf framing in SendOpaqueData: four one-byte tags, three lengths of up to 5
// bytes and a time of up to 10 bytes come to 29.
constexpr size_t kResponseOverhead = 32;
constexpr chrexPpgLedChannel kLedChannels[] = {{0, 0x2}, {1, 0x10}, {2, 0x18}};

// Passed along with a message to the host, so that the runtime can release the buffer when it has
// finished with it.
void FreeMessage(void* message, size_t /*size*/) { chreHeapFree(message); }

// The most records the two sections hold, with the site-data framing.
constexpr size_t kSiteDataCapacity =
    kMinuteSectionRecords * kMinuteRecordSize + kSummarySectionRecords * kSummaryRecordSize + 64;

}  // namespace

SpO2AppManager::SpO2AppManager()
    : ppg_client_(kSpO2PpgClient),
      pipeline_(*this, *this),
      machine_(static_cast<SpO2Machinery&>(*this)),
      delivery_(*this) {}

// Runs when a new start replaces the manager (on the loop) or at the end of
// the process (off it): the runtime's bookkeeping of this nanoapp goes with
// the nanoapp itself, so only the engine's block is released.
SpO2AppManager::~SpO2AppManager() = default;

// Clearing the pointer makes a second call harmless and lets the methods that test engine_ skip
// the engine afterwards.
void SpO2AppManager::ReleaseEngine() {
  if (engine_ != nullptr) chreHeapFree(engine_);
  engine_ = nullptr;
}

bool SpO2AppManager::InitializeApp() {
  chreConfigureDebugDumpEvent(true);
  uint32_t handle = 0;
  if (!chreSensorFindDefault(kSensorLowLatencyOffBody, &handle)) {
    PW_LOG_ERROR("LLOB sensor could not be found. Nanoapp failed to boot");
    return false;
  }
  llob_handle_ = handle;
  // This subscription lasts until Stop, whatever the state, so changes between on body and off
  // body also reach the state machine while it is disabled or idle.
  if (!chreSensorConfigure(handle, CHRE_SENSOR_CONFIGURE_MODE_CONTINUOUS, kLlobIntervalNs, 0)) {
    PW_LOG_ERROR("LLOB sensor could not be configured");
    PW_LOG_ERROR("LLOB sensor failed to start. Nanoapp failed to boot");
    return false;
  }
  engine_ = static_cast<spo2_context_t*>(chreHeapAlloc(sizeof(spo2_context_t)));
  if (engine_ == nullptr) {
    PW_LOG_ERROR("SpO2 engine context could not be allocated. Nanoapp failed to boot");
    return false;
  }
  // The heap block arrives uninitialized, so this comes before every other engine call. From here
  // on, each failure path must release the engine before returning false.
  txalg_spo2_init(engine_);
  // The sensors.
  if (!ppg_client_.Init()) {
    PW_LOG_ERROR("Failed to init PPG client");
    PW_LOG_ERROR("Nanoapp failed to boot");
    ReleaseEngine();
    return false;
  }
  if (!chreSensorFindDefault(CHRE_SENSOR_TYPE_ACCELEROMETER, &handle)) {
    PW_LOG_ERROR("Failed to find accelerometer");
    PW_LOG_ERROR("Nanoapp failed to boot");
    ReleaseEngine();
    return false;
  }
  accel_handle_ = handle;
  // This registration is the one that passes the manager as context. OnSummary and OnRealtime also
  // cast their ctx to the manager, and both cope with null.
  txalg_spo2_register_minute_callback(engine_, &SpO2AppManager::OnMinute, this);
  txalg_spo2_register_summary_callback(engine_, &SpO2AppManager::OnSummary);
  txalg_spo2_register_realtime_callback(engine_, &SpO2AppManager::OnRealtime);
  txalg_spo2_set_logger(engine_, &SpO2AppManager::OnEngineLog);
  machine_.Get()->Init(State::kDisabled);
  chreConfigureHostSleepStateEvents(true);
  // The last argument is the pipeline index that ProcessData also passes to the engine: 0 for the
  // near set, 1 for the far set.
  txalg_spo2_set_device_specific_configs(engine_, kNearSetConfigs.intercept, kNearSetConfigs.gain,
                                         0);
  txalg_spo2_set_device_specific_configs(engine_, kFarSetConfigs.intercept, kFarSetConfigs.gain, 1);
  PW_LOG_INFO("CHRE NanoApp Started");
  return true;
}

void SpO2AppManager::Stop() {
  if (llob_handle_.has_value() &&
      !chreSensorConfigureModeOnly(*llob_handle_, CHRE_SENSOR_CONFIGURE_MODE_DONE)) {
    PW_LOG_ERROR("Failed to retract LLOB interest");
  }
  chreConfigureDebugDumpEvent(false);
  chreConfigureHostSleepStateEvents(false);
  PW_LOG_INFO("Nanoapp Stopped");
}

void SpO2AppManager::HandleEvent(uint32_t sender, uint16_t type, const void* data) {
  switch (type) {
    case CHRE_EVENT_MESSAGE_FROM_HOST: {
      if (data == nullptr) return;
      const auto& message = *static_cast<const chreMessageFromHostData*>(data);
      // Utility messages branch off before reply_endpoint_ is touched, so a command-line request
      // does not redirect the records away from the health service.
      if (message.hostEndpoint == kUtilityEndpoint) {
        HandleUtilityEvent(message);
      } else {
        HandleHsvqMessage(message);
      }
      break;
    }
    case CHRE_EVENT_TIMER:
      HandleTimer(data);
      break;
    case CHRE_EVENT_HOST_AWAKE:
      // Buffered records leave here, while the host is awake anyway. PublishRecord flushes earlier
      // if a section runs out of room.
      FlushRecords();
      break;
    case kEventAccel:
      if (data != nullptr) HandleAccelData(*static_cast<const chreSensorThreeAxisData*>(data));
      break;
    case kEventLlob:
      if (data != nullptr) HandleLlobData(*static_cast<const chreSensorFloatData*>(data));
      break;
    case kEventPpg:
      HandlePpgSensorData(data);
      break;
    case kEventPpgController:
      HandlePpgControllerData(data);
      break;
    case kEventAfeSwitch:
      // The client has to take in the switch first, because the pipeline reads the operation id
      // and channel phases back through it.
      if (data != nullptr) ppg_client_.ProcessOpSwitchEvent(data);
      pipeline_.HandleOperationSwitch();
      break;
    case kEventSleepState: {
      chreNanoappInfo info{};
      // Another nanoapp could send an event of the same type, so the sender's app id decides
      // whether the sleep state counts. The lookup fails if no running nanoapp has that instance
      // id.
      if (chreGetNanoappInfoByInstanceId(sender, &info) && info.appId == kWellnessAppId) {
        HandleSleepEvent(data);
      }
      break;
    }
    default:
      break;
  }
}

void SpO2AppManager::HandleHsvqMessage(const chreMessageFromHostData& message) {
  uint16_t endpoint = message.hostEndpoint;
  if (endpoint == kHealthServiceEndpoint) {
    PW_LOG_INFO("Unspecified host endpoint. Responding on broadcast");
    endpoint = kBroadcastEndpoint;
  }
  // SendOpaqueData addresses later records to this endpoint. A message from 0xFFFE therefore sends
  // them to 0xFFFF, the broadcast endpoint.
  reply_endpoint_ = endpoint;
  if (message.messageType != kHsvqRequestType) {
    PW_LOG_ERROR("Incorrect message type from HSVQ %u", static_cast<unsigned>(message.messageType));
    return;
  }
  // A null pointer with size 0 passes as an empty span, since an empty protobuf message is validly
  // encoded. Null with a nonzero size would make the span read through null.
  if (message.message == nullptr && message.messageSize != 0) return;
  const std::optional<SpO2Request> request = DecodeSpO2HostRequest(
      std::span<const uint8_t>(static_cast<const uint8_t*>(message.message), message.messageSize));
  if (!request.has_value()) return;
  if (request->kind == SpO2Request::Kind::kWallClockOffset) {
    SetWallClockOffsetNs(request->wall_clock_offset_ns);
    return;
  }
  if (request->signal == Signal::kExerciseStarted) PW_LOG_INFO("Started exercising");
  if (request->signal == Signal::kExerciseStopped) PW_LOG_INFO("Stopped exercising");
  HandleFsmSignal(request->signal);
}

void SpO2AppManager::HandleUtilityEvent(const chreMessageFromHostData& message) {
  if (message.message == nullptr && message.messageSize != 0) return;
  const std::optional<SpO2UtilityRequest> request = DecodeSpO2UtilityRequest(
      std::span<const uint8_t>(static_cast<const uint8_t*>(message.message), message.messageSize));
  if (!request.has_value()) return;
  if (request->kind == SpO2UtilityRequest::Kind::kMinuteLogging) {
    PW_LOG_INFO("Minute logging %s", request->minute_logging ? "enabled" : "disabled");
    // This changes logging alone: OnMinute publishes its record either way, and the state machine
    // gets no signal.
    minute_logging_ = request->minute_logging;
    return;
  }
  HandleFsmSignal(request->signal);
}

void SpO2AppManager::HandleSleepEvent(const void* data) {
  if (data == nullptr) return;
  const auto& batch = *static_cast<const chreSensorByteData*>(data);
  if (batch.header.readingCount == 0) return;
  const uint8_t sleep_state = batch.readings[0].value;
  switch (sleep_state) {
    case 0:
      PW_LOG_INFO("Tarvix Sleep State Updated %s", "Error");
      HandleFsmSignal(Signal::kSleepError);
      break;
    case 2:
      PW_LOG_INFO("Tarvix Sleep State Updated %s", "Awake");
      HandleFsmSignal(Signal::kAwake);
      break;
    case 3:
      PW_LOG_INFO("Tarvix Sleep State Updated %s", "Asleep");
      HandleFsmSignal(Signal::kAsleep);
      break;
    default:
      PW_LOG_INFO("Tarvix Sleep State Updated %s", "Unknown");
      // State 1 is logged as unknown but raises the same signal as state 0. Other unlisted values
      // leave the state machine alone.
      if (sleep_state == 1) HandleFsmSignal(Signal::kSleepError);
      break;
  }
}

void SpO2AppManager::HandleLlobData(const chreSensorFloatData& data) {
  for (uint16_t i = 0; i < data.header.readingCount; ++i) {
    const float value = data.readings[i].value;
    PW_LOG_DEBUG("LLOB: %f", static_cast<double>(value));
    // Readings are signalled one by one in order, so a batch holding 0 and then 1 produces off
    // body followed by on body.
    HandleFsmSignal(value != 0.0f ? Signal::kOnBody : Signal::kOffBody);
  }
}

void SpO2AppManager::HandleFsmSignal(Signal signal) {
  // StartPpgSensors and StopPpgSensors change ppg_mask_ while the signal is processed. Comparing
  // it before and after shows whether the PPG subscription changed, in which case queued samples
  // and remembered driver settings belong to the old stream and are dropped.
  const uint32_t before = ppg_mask_;
  machine_.Get()->ProcessSignal(signal);
  if (ppg_mask_ != before) {
    PW_LOG_INFO("Reset app manager sensor state");
    pipeline_.Reset();
    driver_changes_.Reset();
  }
}

void SpO2AppManager::HandleTimer(const void* cookie) {
  // Timers of both owners arrive here, and each owner reports whether the cookie was its own. The
  // state machine is asked only if delivery_ declines.
  if (delivery_.TimerExpired(cookie)) return;
  const bool owned = machine_.Get()->TimerExpired(cookie);
  if (!owned) PW_LOG_WARN("Unknown timer expiration: %p", cookie);
}

void SpO2AppManager::HandleAccelData(const chreSensorThreeAxisData& data) {
  std::array<uint64_t, kSyncBatch> times{};
  std::array<float[3], kSyncBatch> xyz{};
  uint64_t t = data.header.baseTimestamp;
  size_t n = 0;
  for (uint16_t i = 0; i < data.header.readingCount; ++i) {
    // Deltas count from the previous reading, and the first from the base. Base 1000 with deltas
    // 0, 40, 40 gives 1000, 1040, 1080, so t must carry on across the chunks.
    t += data.readings[i].timestampDelta;
    times[n] = t;
    std::memcpy(xyz[n], data.readings[i].values, sizeof(xyz[n]));
    // The arrays hold kSyncBatch readings, so a full chunk is handed over and refilled from 0. An
    // event with 2 * kSyncBatch + 3 readings makes three calls, the last one with 3 after the
    // loop.
    if (++n == kSyncBatch) {
      pipeline_.HandleAccelBatch(times.data(), xyz.data(), n);
      n = 0;
    }
  }
  if (n != 0) pipeline_.HandleAccelBatch(times.data(), xyz.data(), n);
}

void SpO2AppManager::HandlePpgSensorData(const void* data) {
  ForEachReading<PpgReading>(data, [&](uint64_t t, const PpgReading& reading) {
    const float* values = reading.values;
    // Passing one sample at a time lets the pipeline read the values in place, without copying
    // them into an array here.
    pipeline_.HandlePpgBatch(&t, &values, 1);
    return true;
  });
}

void SpO2AppManager::HandlePpgControllerData(const void* data) {
  std::array<SpO2SensorPipeline::ControllerSample, 8> samples{};
  size_t n = 0;
  bool ok = true;
  ForEachReading<chrexSensorPpgControllerSampleData>(
      data, [&](uint64_t /*t*/, const chrexSensorPpgControllerSampleData& reading) {
        chrexPpgPhaseSample phase{};
        if (!ppg_client_.PackControllerSampleIntoPhaseSample(reading, &phase)) {
          PW_LOG_ERROR("Failed to pack controller sample into phase sample");
          // One failed conversion discards the whole event, including samples already packed,
          // because ok is tested before the batch is handed on.
          ok = false;
          return false;
        }
        samples[n].phase = static_cast<uint32_t>(reading.values[0]);
        samples[n].values = {phase.ledCurrent, phase.tia[0].feedbackResistance,
                             phase.tia[0].offsetCurrent};
        // Returning false ends the walk once all 8 slots are filled, which keeps n inside the
        // array.
        return ++n < samples.size();
      });
  if (ok && n != 0) pipeline_.HandleControllerBatch(samples.data(), n);
}

// --- Sensors -----------------------------------------------------------------

void SpO2AppManager::StartAccelSensor() {
  if (accel_started_ || !accel_handle_.has_value()) return;
  if (!chreSensorConfigure(*accel_handle_, CHRE_SENSOR_CONFIGURE_MODE_CONTINUOUS, kAccelIntervalNs,
                           kAccelLatencyNs)) {
    PW_LOG_ERROR("Failed to configure accelerometer");
    return;
  }
  // Set only after the runtime accepts the request, so a failed start can be tried again on a
  // later call.
  accel_started_ = true;
}

void SpO2AppManager::StopAccelSensor() {
  if (!accel_started_) return;
  if (!chreSensorConfigureModeOnly(*accel_handle_, CHRE_SENSOR_CONFIGURE_MODE_DONE)) {
    PW_LOG_ERROR("Failed to retract interest in accel sensor");
  }
  // Cleared even if the retraction failed, so that the next StartAccelSensor configures the sensor
  // again instead of returning early.
  accel_started_ = false;
}

void SpO2AppManager::StartPpgSensors() {
  if (ppg_started_) return;
  if (!ppg_client_.SetLedChannels(kLedChannels, 3)) {
    PW_LOG_ERROR("Failed to set PPG LED channels");
    return;
  }
  ppg_client_.interval_ns = kPpgIntervalNs;
  ppg_client_.latency_ns = kPpgLatencyNs;
  if (!ppg_client_.Start()) {
    PW_LOG_ERROR("Failed to configure PPG sensor");
    // Undoes the channel selection, so a failed start leaves no LED channels set and ppg_mask_
    // unchanged.
    ppg_client_.SetLedChannels(nullptr, 0);
    return;
  }
  ppg_mask_ = kPpgChannelMaskSubscribed;
  ppg_started_ = true;
  // The operation may differ from that of the last subscription, so the pipeline has to look up
  // its channels again.
  pipeline_.MarkChannelsStale();
}

void SpO2AppManager::StopPpgSensors() {
  if (!ppg_started_) return;
  if (!ppg_client_.Stop()) PW_LOG_ERROR("Failed to retract PPG client interest");
  ppg_mask_ = 0;
  ppg_started_ = false;
}

// This and the next two methods are the channel source given to pipeline_, which reaches the PPG
// client through them. The pipeline's tests put a fake in their place.
bool SpO2AppManager::GetCurrentOperationId(uint16_t* id) const {
  return ppg_client_.GetCurrentOperationId(id);
}

bool SpO2AppManager::GetChannelPhase(uint32_t channel, uint32_t* phase) const {
  chrexPpgChannelInfo info{};
  if (!ppg_client_.GetChannelInfo(channel, &info)) return false;
  *phase = info.ledPhase;
  return true;
}

bool SpO2AppManager::GetLedData(uint32_t channel, const float* values, int32_t* out) const {
  return ppg_client_.GetLedDataByChannelId(channel, values, out);
}

// --- Engine --------------------------------------------------------------------

void SpO2AppManager::EngineStateChange(bool processing) {
  if (engine_ != nullptr) txalg_spo2_process_state_change(engine_, processing ? 1 : 0);
  // Runs even without an engine, so the remembered LED settings do not outlive a change of state.
  driver_changes_.Reset();
}

void SpO2AppManager::EngineResetTransientState() {
  if (engine_ != nullptr) txalg_spo2_reset_transient_state(engine_);
  driver_changes_.Reset();
}

void SpO2AppManager::ProcessData(const SyncInput& input, uint8_t pipeline) {
  // The pipeline can still deliver data while the state machine is disabled, and that data is
  // dropped before it touches the engine.
  if (engine_ == nullptr || !machine_.Get()->enabled()) return;
  ToEngineBatch(input, &batch_);
  // Without settings in the input, the short circuit leaves driver_changes_ untouched and the flag
  // at 0. The pipeline index is passed because near and far are tracked separately from the same
  // settings.
  batch_.driver_change =
      input.has_settings && driver_changes_.IsNewConfiguration(input.settings, pipeline) ? 1 : 0;
  const int result = txalg_spo2_process_unsynchronized_data(engine_, &batch_, pipeline);
  const unsigned p = pipeline;
  switch (result) {
    case 0:
      return;
    case 1:
      PW_LOG_WARN("[ProcessData %u] Invalid input data", p);
      break;
    case 2:
      PW_LOG_ERROR("[ProcessData %u] NULL argument", p);
      // Returns before the reset below, while invalid input and unknown codes fall through to it
      // and restart synchronization.
      return;
    default:
      PW_LOG_ERROR("[ProcessData %u] Unknown error: %u", p, static_cast<unsigned>(result));
      break;
  }
  PW_LOG_WARN("[ProcessData %u] Synchronizer resetting", p);
  txalg_spo2_reset_transient_state(engine_);
}

void SpO2AppManager::OnMinute(void* ctx, const spo2_minute_record_t* record) {
  auto* self = static_cast<SpO2AppManager*>(ctx);
  if (self == nullptr || record == nullptr) return;
  if (self->minute_logging_) {
    const MinuteValues v = DecodeMinute(*record);
    PW_LOG_INFO(
        "spo2_minute_record { \"timestamp_secs\" : %u, \"spo2_val\" : %f, \"confidence\" : %f, "
        "\"coverage\" : %u }",
        static_cast<unsigned>(record->time_s), static_cast<double>(v.spo2),
        static_cast<double>(v.confidence), static_cast<unsigned>(v.coverage));
  }
  const MinuteRecord bytes = MinuteRecordBytes(*record);
  self->PublishRecord(kMinuteRecordType, bytes);
}

void SpO2AppManager::OnSummary(void* ctx, const spo2_summary_t* summary) {
  auto* self = static_cast<SpO2AppManager*>(ctx);
  if (self == nullptr || summary == nullptr) return;
  // Unlike minute records, which OnMinute publishes directly, summaries go through delivery_,
  // which has timers of its own.
  self->delivery_.OnSummary(SummaryRecordBytes(*summary));
}

uint32_t SpO2AppManager::OnRealtime(void* ctx, uint32_t monotonic_s) {
  const auto* self = static_cast<const SpO2AppManager*>(ctx);
  // The offsets are added in nanoseconds before the division, so their fractions count together:
  // 1.6 s and 2.5 s make 4 s, not 3. A negative host offset wraps in the unsigned sum and comes
  // out right as long as the total is not negative.
  const uint64_t offset = static_cast<uint64_t>(chreGetEstimatedHostTimeOffset()) +
                          (self != nullptr ? self->wall_clock_offset_ns_ : 0);
  return monotonic_s + static_cast<uint32_t>(offset / 1'000'000'000);
}

void SpO2AppManager::OnEngineLog(const char* line) {
  if (line == nullptr) return;
  char buffer[128];
  // Cuts the line to 127 characters plus the terminator. The "%s" keeps percent signs in the line
  // from being read as a format.
  std::snprintf(buffer, sizeof(buffer), "%s", line);
  PW_LOG_INFO("%s", buffer);
}

void SpO2AppManager::SetWallClockOffsetNs(uint64_t offset_ns) {
  if (offset_ns == wall_clock_offset_ns_) return;
  wall_clock_offset_ns_ = offset_ns;
  PW_LOG_INFO("Set wall clock offset to %llu (ns), UTC time %u (seconds)",
              static_cast<unsigned long long>(offset_ns),
              static_cast<unsigned>((chreGetTime() + offset_ns) / 1'000'000'000));
}

// --- Records -------------------------------------------------------------------

uint32_t SpO2AppManager::SetTimer(uint64_t duration_ns, const void* cookie) {
  return chreTimerSet(duration_ns, cookie, /*oneShot=*/true);
}

bool SpO2AppManager::CancelTimer(uint32_t id) { return chreTimerCancel(id); }

void SpO2AppManager::PublishRecord(uint8_t record_type, std::span<const uint8_t> bytes) {
  auto& section = record_type == kSummaryRecordType
                      ? static_cast<tarvix::SiteDataSectionBuffer&>(summaries_)
                      : static_cast<tarvix::SiteDataSectionBuffer&>(minutes_);
  // A flush empties both sections, so the record then goes into an empty one.
  if (section.BufferRemaining() < bytes.size()) FlushRecords();
  section.InsertPayload(bytes);
}

void SpO2AppManager::FlushRecords() {
  if (minutes_.BufferUsed() == 0 && summaries_.BufferUsed() == 0) return;
  const tarvix::SiteDataSectionBuffer* sections[] = {&minutes_, &summaries_};
  std::array<uint8_t, kSiteDataCapacity> site{};
  size_t size = 0;
  if (!tarvix::EncodeSiteDataSections(sections, site, &size)) {
    PW_LOG_ERROR("SDP: Encoding failed");
  } else {
    SendOpaqueData(std::span<const uint8_t>(site.data(), size));
  }
  // Both sections are emptied whatever the outcome. PublishRecord relies on that for room, and
  // records that could not be encoded or sent are not tried again.
  minutes_.ClearBuffer();
  summaries_.ClearBuffer();
}

bool SpO2AppManager::SendOpaqueData(std::span<const uint8_t> payload) {
  // Adding the estimated offset converts the runtime's clock to host time.
  const uint64_t now_ns = chreGetTime() + static_cast<uint64_t>(chreGetEstimatedHostTimeOffset());
  // Response { 2: TimestampedData { 1: host time, 2: OpaqueData { 1: bytes } } }
  auto write = [&](pb_ostream_t* s) {
    return pbw::Nested(s, 2, [&](pb_ostream_t* t) {
      return pbw::Varint(t, 1, now_ns) && pbw::Nested(t, 2, [&](pb_ostream_t* o) {
               return pbw::Bytes(o, 1, payload.data(), payload.size());
             });
    });
  };
  const size_t capacity = payload.size() + kResponseOverhead;
  auto* buffer = static_cast<uint8_t*>(chreHeapAlloc(static_cast<uint32_t>(capacity)));
  if (buffer == nullptr) {
    PW_LOG_ERROR("SDP failed to allocate opaque data");
    return false;
  }
  pb_ostream_t stream = pb_ostream_from_buffer(buffer, capacity);
  if (!write(&stream)) {
    PW_LOG_ERROR("SDP failed to encode opaque data: %s", PB_GET_ERROR(&stream));
    chreHeapFree(buffer);
    return false;
  }
  // The buffer belongs to the runtime from this call on. CHRE invokes the free callback even if
  // sending fails, so freeing it in the error branch would be a double free.
  if (!chreSendMessageToHostEndpoint(buffer, stream.bytes_written, kSpO2ResponseMessageType,
                                     reply_endpoint_, FreeMessage)) {
    PW_LOG_ERROR("SDP failed to send opaque data message");
    return false;
  }
  return true;
}

}  // namespace chre::spo2
