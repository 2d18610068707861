// Carries readings from CHRE sensor events into per-sensor records and sends the finished records
// to the host. Host messages become requests that start or stop sampling or set the wall-clock
// offset. Readings reach the processor through a minute's averaging in continuous mode and
// directly in one-shot mode; a completed record enters the section buffer, which a flush encodes,
// wraps and sends. Initialize has to find the sensor handles before an enable request can take
// effect. Replies go to the endpoint whose message last passed the endpoint and type checks.
#define PW_LOG_MODULE_NAME "SkinTemp"

#include "skin_temperature/skin_temperature_app_manager.h"

#include <array>

#include "hsvq_hal_oem_skin_temp.pb.h"
#include "pw_log/log.h"
#include "tarvix_app/response_writer.h"

namespace chre::skin_temperature {
namespace {

namespace pbw = ::chre::tarvix::pbw;

constexpr uint64_t kMinuteNs = 60'000'000'000;
constexpr uint64_t kContinuousPeriodNs = 2'000'000'000;
// Batches of accuracy 0 or 1 are dropped and 2 or more are used. Only the continuous path applies
// this limit.
constexpr uint8_t kMinAccuracy = 2;
// CHRE numbers a sensor's data event as the base plus the sensor type; being constants, these can
// serve as case labels in HandleEvent.
constexpr uint16_t kEventSkin = CHRE_EVENT_SENSOR_DATA_EVENT_BASE + kSensorSkinTemperature;
constexpr uint16_t kEventFusedSkin =
    CHRE_EVENT_SENSOR_DATA_EVENT_BASE + kSensorFusedSkinTemperature;
constexpr uint16_t kEventAmbient = CHRE_EVENT_SENSOR_DATA_EVENT_BASE + kSensorAmbientTemperature;
// Room for the protobuf framing around the payload. With lengths of up to two bytes it needs at
// most 20: four one-byte keys, three lengths and a host time varint of up to ten bytes.
constexpr size_t kResponseOverhead = 32;

// CHRE calls this once it no longer needs the message, so the buffer must come from chreHeapAlloc.
void FreeMessage(void* message, size_t /*size*/) { chreHeapFree(message); }

}  // namespace

// Picks the sensor and the sampling mode, then looks up the handles. On false a handle may still
// be unset; EnableProcessingIfNotYetEnabled checks for that, so a later enable request changes
// nothing.
bool SkinTemperatureAppManager::Initialize(SkinTemperatureSensorType type) {
  switch (type) {
    case SkinTemperatureSensorType::kSkin:
      sensor_type_ = kSensorSkinTemperature;
      break;
    case SkinTemperatureSensorType::kFusedSkin:
      sensor_type_ = kSensorFusedSkinTemperature;
      // The one-shot sensor keeps the member's default period of one minute, which then serves as
      // the timer's delay.
      sampling_period_ns_ = kContinuousPeriodNs;
      break;
    default:
      PW_LOG_ERROR("Invalid skin_temperature_sensor_type");
      return false;
  }
  // CHRE sends host sleep and wake events only to nanoapps that ask for them; without this call
  // the flush on CHRE_EVENT_HOST_AWAKE would not run.
  chreConfigureHostSleepStateEvents(true);
  PW_LOG_INFO("Skin Temperature SM - SDP addr.: %p", static_cast<const void*>(&section_));
  uint32_t handle = 0;
  if (!chreSensorFindDefault(sensor_type_, &handle)) {
    PW_LOG_ERROR("Couldn't find skin temp sensor!");
    return false;
  }
  skin_handle_ = handle;
  if (continuous()) {
    if (!chreSensorFindDefault(kSensorAmbientTemperature, &handle)) {
      PW_LOG_ERROR("Couldn't find ambient temp sensor!");
      return false;
    }
    ambient_handle_ = handle;
  }
  return true;
}

void SkinTemperatureAppManager::HandleEvent(uint32_t /*sender*/, uint16_t type, const void* data) {
  switch (type) {
    case CHRE_EVENT_TIMER:
      ProcessTimerEvent();
      break;
    case CHRE_EVENT_MESSAGE_FROM_HOST:
      if (data != nullptr) HandleHostMessage(*static_cast<const chreMessageFromHostData*>(data));
      break;
    case kEventFusedSkin:
      // Data events count only in the mode that uses their sensor, so the averaged and the direct
      // path cannot both feed the skin record.
      if (data != nullptr && continuous()) {
        HandleContinuousData(*static_cast<const chreSensorFloatData*>(data),
                             ThermalSensorType::kSkin);
      }
      break;
    case kEventSkin:
      if (data != nullptr && !continuous()) {
        HandleTemperatureData(*static_cast<const chreSensorFloatData*>(data),
                              ThermalSensorType::kSkin);
      }
      break;
    case kEventAmbient:
      if (data != nullptr && continuous()) {
        HandleContinuousData(*static_cast<const chreSensorFloatData*>(data),
                             ThermalSensorType::kAmbient);
      }
      break;
    case CHRE_EVENT_HOST_AWAKE:
      // This runs even while processing is off, but stopping has then already emptied the section
      // and the flush returns at once.
      FlushRecords();
      break;
    default:
      break;
  }
}

void SkinTemperatureAppManager::HandleHostMessage(const chreMessageFromHostData& message) {
  std::optional<SkinTemperatureRequest> request;
  if (message.hostEndpoint == kHealthServiceEndpoint) {
    if (message.messageType != kHealthServiceRequestType) {
      PW_LOG_ERROR("Incorrect message type from HSVQ %u",
                   static_cast<unsigned>(message.messageType));
      return;
    }
    // The reply endpoint is set before decoding, so even a body that fails to decode redirects
    // later responses. It must also precede Apply: a stop request flushes at once, and those last
    // records go to whoever asked for the stop.
    reply_endpoint_ = message.hostEndpoint;
    // A null pointer is acceptable only with size 0, which gives the decoder an empty span.
    if (message.message == nullptr && message.messageSize != 0) return;
    request = DecodeHealthServiceRequest(std::span<const uint8_t>(
        static_cast<const uint8_t*>(message.message), message.messageSize));
  } else if (message.hostEndpoint == kCliUtilityEndpoint) {
    reply_endpoint_ = message.hostEndpoint;
    request = DecodeCliUtilityRequest(message.messageType);
  } else {
    PW_LOG_ERROR("Incorrect host endpoint from HSVQ %hu", message.hostEndpoint);
    return;
  }
  if (request.has_value()) Apply(*request);
}

void SkinTemperatureAppManager::Apply(const SkinTemperatureRequest& request) {
  switch (request.kind) {
    case SkinTemperatureRequest::Kind::kEnable:
      EnableProcessingIfNotYetEnabled();
      break;
    case SkinTemperatureRequest::Kind::kDisable:
      DisableProcessingIfEnabled();
      break;
    case SkinTemperatureRequest::Kind::kWallClockOffset:
      // The offset is taken whether or not processing is on, and it affects only samples handled
      // from now on.
      if (request.wall_clock_offset_ns != wall_clock_offset_ns_) {
        wall_clock_offset_ns_ = request.wall_clock_offset_ns;
        PW_LOG_INFO("Set the wall clock offset to %llu",
                    static_cast<unsigned long long>(wall_clock_offset_ns_));
      }
      break;
    case SkinTemperatureRequest::Kind::kNone:
      break;
  }
}

void SkinTemperatureAppManager::EnableProcessingIfNotYetEnabled() {
  // A repeated enable request must not reach the clearing below, or it would discard the records
  // and averages gathered so far.
  if (enabled_) return;
  if (!skin_handle_.has_value()) {
    PW_LOG_ERROR("Skin temperature sensor handle is missing. Can't enable processing.");
    return;
  }
  if (continuous() && !ambient_handle_.has_value()) {
    PW_LOG_ERROR("Ambient temperature sensor handle is missing. Can't enable processing.");
    return;
  }
  PW_LOG_INFO("Request data - Set up skin temp algo processing");
  processor_.Clear();
  // Stopping leaves the readings of an unfinished minute in the averages. Without this reset they
  // would mix into the first mean of the new run.
  skin_average_ = {};
  ambient_average_ = {};
  section_.ClearBuffer();
  if (continuous()) {
    if (chreSensorConfigure(*skin_handle_, CHRE_SENSOR_CONFIGURE_MODE_CONTINUOUS,
                            sampling_period_ns_, 0)) {
      PW_LOG_INFO("Skin temperature sensor configured successfully for continuous sampling.");
    } else {
      PW_LOG_ERROR("Failed to configure continuous skin temperature sensor.");
    }
    if (chreSensorConfigure(*ambient_handle_, CHRE_SENSOR_CONFIGURE_MODE_CONTINUOUS,
                            sampling_period_ns_, 0)) {
      PW_LOG_INFO("Ambient temperature sensor configured successfully for continuous sampling.");
    } else {
      PW_LOG_ERROR("Failed to configure continuous ambient temperature sensor.");
    }
  } else {
    // The first one-shot reading is requested a full minute after enabling; ProcessTimerEvent then
    // arms the timer again for each following minute.
    timer_id_ = chreTimerSet(sampling_period_ns_, nullptr, /*oneShot=*/true);
    if (timer_id_ == CHRE_TIMER_INVALID) {
      PW_LOG_ERROR("Failed to schedule one-shot timer. Can't enable algorithm.");
    } else {
      PW_LOG_INFO(
          "Enabling Skin Temp Processing - CHRE NanoApp Timer Started for one-shot sensor "
          "sampling.");
    }
  }
  enabled_ = true;
}

// Publishes what the processor holds, flushes, and then ends the timer and the sensor
// subscriptions. Only completed minutes are published: after 3 min 40 s of continuous sampling a
// record has three values, and the last 40 s are left out.
void SkinTemperatureAppManager::DisableProcessingIfEnabled() {
  if (!enabled_) return;
  PW_LOG_INFO("Request data - Stop algo processing");
  PW_LOG_INFO("Finalizing active process buffer.");
  for (ThermalSensorType type : {ThermalSensorType::kAmbient, ThermalSensorType::kSkin}) {
    TemperatureRecordBytes bytes{};
    // A sensor without a value in its record has nothing to publish. The list order puts the
    // ambient record before the skin record in the section.
    if (!processor_.FinalizeRecord(type, &bytes)) continue;
    PW_LOG_INFO(
        "[Processing Incomplete Record] Timestamp: %u Encoded absolute temperature: %hu "
        "Sensor_Type %hu",
        static_cast<unsigned>(bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) |
                              (static_cast<uint32_t>(bytes[3]) << 24)),
        static_cast<unsigned short>(bytes[5] | (bytes[6] << 8)),
        static_cast<unsigned short>(bytes[4]));
    PublishRecord(bytes);
  }
  FlushRecords();
  // The continuous mode sets no timer, so the id is still invalid there and this block is skipped.
  if (timer_id_ != CHRE_TIMER_INVALID) {
    if (chreTimerCancel(timer_id_)) {
      PW_LOG_INFO("Disabling skin temp processing. Cancelled CHRE timer.");
    } else {
      PW_LOG_ERROR("Failed to disable timer.");
    }
    timer_id_ = CHRE_TIMER_INVALID;
  }
  // The handles can be dereferenced here because enabled_ becomes true only after the enable path
  // has checked them.
  if (chreSensorConfigureModeOnly(*skin_handle_, CHRE_SENSOR_CONFIGURE_MODE_DONE)) {
    PW_LOG_INFO("Skin temperature sensor subscription ended.");
  } else {
    PW_LOG_ERROR("Failed to unsubscribe from skin temperature sensor.");
  }
  if (continuous()) {
    if (chreSensorConfigureModeOnly(*ambient_handle_, CHRE_SENSOR_CONFIGURE_MODE_DONE)) {
      PW_LOG_INFO("Ambient temperature sensor subscription ended.");
    } else {
      PW_LOG_ERROR("Failed to unsubscribe from ambient temperature sensor.");
    }
  }
  enabled_ = false;
}

void SkinTemperatureAppManager::ProcessTimerEvent() {
  if (!skin_handle_.has_value()) {
    PW_LOG_ERROR("Handling timer event but the sensor handle ID is nullopt.");
    return;
  }
  // Only the one-shot mode sets a timer, so a timer event in continuous mode means broken state,
  // and the nanoapp aborts.
  if (continuous()) {
    PW_LOG_ERROR("Check failed: !IsSensorSampledContinuously(). ");
    chreAbort(0);
  }
  // A timer event may already be queued when processing stops; returning here keeps it from
  // starting another reading and arming the timer again.
  if (!enabled_) return;
  // One-shot mode delivers a single reading and then ends, so it has to be requested again each
  // minute. The result arrives later as a kEventSkin event.
  if (!chreSensorConfigure(*skin_handle_, CHRE_SENSOR_CONFIGURE_MODE_ONE_SHOT,
                           CHRE_SENSOR_INTERVAL_DEFAULT, 0)) {
    PW_LOG_ERROR("Failed to configure one shot mode!");
  }
  timer_id_ = chreTimerSet(sampling_period_ns_, nullptr, /*oneShot=*/true);
  if (timer_id_ == CHRE_TIMER_INVALID) PW_LOG_ERROR("Failed to set timer!");
}

// Uses only the first reading of a batch. Each sensor has its own downsampler and average, so
// ambient batches do not disturb the skin mean.
void SkinTemperatureAppManager::HandleContinuousData(const chreSensorFloatData& data,
                                                     ThermalSensorType type) {
  if (!enabled_ || data.header.readingCount == 0) return;
  const uint64_t first_ns = data.header.baseTimestamp + data.readings[0].timestampDelta;
  auto& downsampler = type == ThermalSensorType::kSkin ? skin_downsampler_ : ambient_downsampler_;
  if (!downsampler.ShouldUseSample(first_ns)) return;
  if (data.header.accuracy < kMinAccuracy) {
    PW_LOG_WARN("Fused skin temp sample has %u accuracy, dropping the sample",
                static_cast<unsigned>(data.header.accuracy));
    return;
  }
  TempAveraging& average = type == ThermalSensorType::kSkin ? skin_average_ : ambient_average_;
  average.sum += data.readings[0].value;
  ++average.count;
  // 60 s / 2 s makes 30 accepted samples a mean, well within the uint8_t count. Samples are
  // counted, not time: if five are dropped for low accuracy, the mean closes about 10 s later. It
  // carries the time of its last sample.
  if (average.count >= kMinuteNs / sampling_period_ns_) {
    ProcessReading(first_ns, average.sum / average.count, type);
    average = {};
  }
}

void SkinTemperatureAppManager::HandleTemperatureData(const chreSensorFloatData& data,
                                                      ThermalSensorType type) {
  if (!enabled_) return;
  uint64_t time_ns = data.header.baseTimestamp;
  for (uint16_t i = 0; i < data.header.readingCount; ++i) {
    // The first delta counts from the base timestamp and each later one from the reading before
    // it, so they are summed: base 1000 with deltas 0, 5, 5 gives 1000, 1005, 1010.
    time_ns += data.readings[i].timestampDelta;
    ProcessReading(time_ns, data.readings[i].value, type);
  }
}

void SkinTemperatureAppManager::ProcessReading(uint64_t time_ns, float value,
                                               ThermalSensorType type) {
  TemperatureSample sample;
  sample.time_ms = time_ns / 1'000'000;
  if (wall_clock_offset_ns_ != 0) {
    // The estimated offset is signed. Cast to unsigned it wraps, and the addition wraps back: 100
    // s with an offset of -5 s gives 95 s.
    const uint64_t host_ns = time_ns + static_cast<uint64_t>(chreGetEstimatedHostTimeOffset());
    sample.wall_clock_s = static_cast<uint32_t>((host_ns + wall_clock_offset_ns_) / 1'000'000'000);
  }
  // The cast truncates toward zero, so 33.1234 degC becomes 3312.
  sample.temperature_centi = static_cast<int32_t>(value * 100.0f);
  TemperatureRecordBytes completed{};
  switch (processor_.Process(sample, static_cast<uint8_t>(type), &completed)) {
    case ProcessResult::kComplete:
      PW_LOG_INFO(
          "[Processed Record] Timestamp: %u Encoded absolute temperature: %u Sensor_Type %u",
          static_cast<unsigned>(completed[0] | (completed[1] << 8) | (completed[2] << 16) |
                                (static_cast<uint32_t>(completed[3]) << 24)),
          static_cast<unsigned>(completed[5] | (completed[6] << 8)),
          static_cast<unsigned>(completed[4]));
      PublishRecord(completed);
      break;
    case ProcessResult::kError:
      PW_LOG_ERROR("[Processing Error] Failed to process temperature sample.");
      break;
    case ProcessResult::kIncomplete:
      PW_LOG_DEBUG("[Record Processing Incomplete] Processed %d temperature samples.",
                   static_cast<int>(processor_.record(type).count()));
      break;
  }
}

void SkinTemperatureAppManager::PublishRecord(const TemperatureRecordBytes& bytes) {
  // The section has room for 16 records of 21 bytes, 336 in all, so the 17th sends the first 16
  // before it is stored. Flushing after the insert would be too late.
  if (section_.BufferRemaining() < bytes.size()) FlushRecords();
  section_.InsertPayload(bytes);
}

void SkinTemperatureAppManager::FlushRecords() {
  // With no records waiting, a host wake sends no message.
  if (section_.BufferUsed() == 0) return;
  const tarvix::SiteDataSectionBuffer* sections[] = {&section_};
  std::array<uint8_t, kSectionRecords * kTemperatureRecordSize + 32> site{};
  size_t size = 0;
  if (!tarvix::EncodeSiteDataSections(sections, site, &size)) {
    PW_LOG_ERROR("SDP: Encoding failed");
  } else {
    SendOpaqueData(std::span<const uint8_t>(site.data(), size));
  }
  // The section is emptied whether or not encoding and sending worked, so a record is sent at most
  // once and new ones always find room.
  section_.ClearBuffer();
}

bool SkinTemperatureAppManager::SendOpaqueData(std::span<const uint8_t> payload) {
  const uint64_t now_ns = chreGetTime() + static_cast<uint64_t>(chreGetEstimatedHostTimeOffset());
  // Response { 2: TimestampedData { 1: host time, 2: OpaqueData { 1: bytes } } }
  auto write = [&](pb_ostream_t* s) {
    return pbw::Nested(
        s, hsvq_hal_oem_skin_temp_Response_timestamped_data_tag, [&](pb_ostream_t* t) {
          return pbw::Varint(t, 1, now_ns) && pbw::Nested(t, 2, [&](pb_ostream_t* o) {
                   return pbw::Bytes(o, 1, payload.data(), payload.size());
                 });
        });
  };
  const size_t capacity = payload.size() + kResponseOverhead;
  auto* buffer = static_cast<uint8_t*>(chreHeapAlloc(static_cast<uint32_t>(capacity)));
  if (buffer == nullptr) {
    PW_LOG_ERROR("SDP: Failed to allocate opaque data");
    return false;
  }
  pb_ostream_t stream = pb_ostream_from_buffer(buffer, capacity);
  // nanopb's buffer stream refuses to write past its capacity, so a message that is too long fails
  // here. CHRE does not own the buffer yet, so this path frees it itself.
  if (!write(&stream)) {
    PW_LOG_ERROR("SDP: Encoding failed");
    chreHeapFree(buffer);
    return false;
  }
  // From this call on the buffer belongs to CHRE, which runs FreeMessage even when it returns
  // false. Freeing it in the failure branch would be a double free.
  if (!chreSendMessageToHostEndpoint(buffer, stream.bytes_written, kResponseMessageType,
                                     reply_endpoint_, FreeMessage)) {
    PW_LOG_ERROR("SDP: Failed to send opaque data message");
    return false;
  }
  return true;
}

}  // namespace chre::skin_temperature
