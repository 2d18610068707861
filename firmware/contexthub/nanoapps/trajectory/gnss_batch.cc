#define PW_LOG_MODULE_NAME "GnssBatch"

#include "trajectory/gnss_batch.h"

#include "algorithms/common/latlngutils.h"
#include "chre.h"
#include "hsvq_hal_oem_trajectory.pb.h"
#include "pb_encode.h"
#include "pw_log/log.h"

namespace chre::trajectory::gnssbatch {
namespace {

constexpr uint32_t kLocationsTag = 3;

void FreeMessage(void* message, size_t) { chreHeapFree(message); }

void ToLocation(const GnssElement& element, hsvq_hal_oem_trajectory_Response_GnssLocation* out) {
  *out = hsvq_hal_oem_trajectory_Response_GnssLocation_init_zero;
  out->has_utc_time_ns = true;
  out->utc_time_ns = static_cast<int64_t>(element.fix_time_ms * 1'000'000);
  out->has_host_time_ns = true;
  out->host_time_ns = element.host_time_ns;
  out->has_latitude_deg_e7 = true;
  out->latitude_deg_e7 = element.latitude_e7;
  out->has_longitude_deg_e7 = true;
  out->longitude_deg_e7 = element.longitude_e7;
  out->has_horizontal_accuracy_m = true;
  out->horizontal_accuracy_m = element.horizontal_accuracy_m;
  out->has_bearing_deg = true;
  out->bearing_deg = element.bearing_deg;
  out->has_altitude_m = true;
  out->altitude_m = element.altitude_m;
  // The GNSS event's byte as it is, inside the enumeration's range or not.
  out->has_fix_class = true;
  out->fix_class =
      static_cast<hsvq_hal_oem_trajectory_Response_GnssLocation_FixClass>(element.extra);
}

// The bytes a location takes as field 3 of a Response.
size_t EncodedEntrySize(const hsvq_hal_oem_trajectory_Response_GnssLocation& location) {
  size_t size = 0;
  pb_get_encoded_size(&size, hsvq_hal_oem_trajectory_Response_GnssLocation_fields, &location);
  size_t length_bytes = 1;
  for (size_t v = size; v >= 0x80; v >>= 7) ++length_bytes;
  return 1 + length_bytes + size;
}

}  // namespace

const char* FlushCallerName(uint8_t caller) {
  static constexpr const char* kNames[] = {"Undefined",
                                           "OnGnss",
                                           "Stop",
                                           "Pause",
                                           "HandleTimerEvent",
                                           "HostAwake",
                                           "RequestDataDeliveryFlush",
                                           "NanoappStop",
                                           "NanoappStreaming"};
  return caller < sizeof(kNames) / sizeof(kNames[0]) ? kNames[caller] : "Undefined";
}

const char* GnssBatch::StateName() const {
  switch (state_) {
    case kStarted:
      return "started";
    case kStopped:
      return "stopped";
    case kPaused:
      return "paused";
    default:
      return "undefined";
  }
}

void GnssBatch::LogState() const {
  PW_LOG_INFO("%s, time window %u[ms], threshold %f[m], host %d", StateName(),
              static_cast<unsigned>(window_ms_), static_cast<double>(threshold_m_),
              static_cast<int>(endpoint_));
}

void GnssBatch::Start(uint16_t endpoint, uint32_t window_ms, float threshold_m) {
  if (state_ != kStarted) flush_next_ = true;
  if (state_ == kPaused) {
    const uint64_t now = chreGetTime();
    pause_duration_ns_ += now - pause_start_ns_;
    ++resume_count_;
    PW_LOG_INFO("resume from pause: delta %.3f[s], duration %.3f[s], count %u",
                static_cast<double>(now - pause_start_ns_) / 1e9,
                static_cast<double>(pause_duration_ns_) / 1e9,
                static_cast<unsigned>(resume_count_));
  } else {
    elements_since_start_ = 0;
    batches_since_start_ = 0;
  }
  endpoint_ = endpoint;
  window_ms_ = window_ms;
  batch_start_ms_ = 0;
  state_ = kStarted;
  threshold_m_ = threshold_m;
  LogState();
}

void GnssBatch::OnGnss(uint64_t now_ns, const fitness::GnssLocationEvent& fix) {
  if (batch_start_ms_ == 0) batch_start_ms_ = fix.timestamp_ms;
  if (!queue_.empty()) {
    const GnssElement& newest = queue_.back();
    if (nanoapps::common::latlngutils::CalculateDistanceM(newest.latitude_e7, newest.longitude_e7,
                                                          fix.latitude_deg_e7,
                                                          fix.longitude_deg_e7) < threshold_m_) {
      return;
    }
  }
  queue_.kick_push(GnssElement{static_cast<int64_t>(now_ns) + chreGetEstimatedHostTimeOffset(),
                               fix.timestamp_ms, fix.latitude_deg_e7, fix.longitude_deg_e7,
                               fix.altitude, fix.bearing, fix.accuracy, fix.source});
  if (flush_next_ || queue_.full() || fix.timestamp_ms > batch_start_ms_ + window_ms_) {
    Flush(kOnGnss);
    batch_start_ms_ = 0;
    flush_next_ = false;
  }
}

void GnssBatch::Flush(GnssBatchFlushCaller caller) {
  if (queue_.empty()) {
    if (state_ == kStarted) PW_LOG_INFO("Empty on flush: %s", FlushCallerName(caller));
    return;
  }
  size_t locations = 0;
  size_t bytes = 0;
  size_t messages = 0;
  while (!queue_.empty()) {
    auto* buffer = static_cast<uint8_t*>(chreHeapAlloc(kMessageBufferSize));
    if (buffer == nullptr) {
      PW_LOG_ERROR("alloc failed");
      break;
    }
    pb_ostream_t stream = pb_ostream_from_buffer(buffer, kMessageBufferSize);
    size_t in_message = 0;
    while (!queue_.empty()) {
      hsvq_hal_oem_trajectory_Response_GnssLocation location;
      ToLocation(queue_.front(), &location);
      if (stream.bytes_written + EncodedEntrySize(location) > kMessageBufferSize) break;
      if (!pb_encode_tag(&stream, PB_WT_STRING, kLocationsTag) ||
          !pb_encode_submessage(&stream, hsvq_hal_oem_trajectory_Response_GnssLocation_fields,
                                &location)) {
        break;
      }
      queue_.pop();
      ++in_message;
    }
    if (in_message == 0) {
      chreHeapFree(buffer);
      PW_LOG_ERROR("zero stream bytes");
      break;
    }
    if (!chreSendMessageToHostEndpoint(buffer, stream.bytes_written, kMessageType, endpoint_,
                                       FreeMessage)) {
      // The locations in this message are gone; the rest stay queued.
      lost_elements_ += in_message;
      PW_LOG_ERROR("send failed");
      break;
    }
    locations += in_message;
    bytes += stream.bytes_written;
    ++messages;
  }
  sent_elements_ += locations;
  elements_since_start_ += locations;
  ++sent_batches_;
  ++batches_since_start_;
  last_batch_chre_ns_ = chreGetTime();
  last_batch_host_ns_ = chreGetEstimatedHostTime();
  PW_LOG_INFO("%zu locations (%zu bytes in %zu msgs) %llu|%llu %s", locations, bytes, messages,
              static_cast<unsigned long long>(elements_since_start_),
              static_cast<unsigned long long>(batches_since_start_), FlushCallerName(caller));
}

void GnssBatch::Pause() {
  Flush(kPause);
  state_ = kPaused;
  pause_start_ns_ = chreGetTime();
  LogState();
}

void GnssBatch::Stop() {
  Flush(kStop);
  state_ = kStopped;
  queue_.clear();
  threshold_m_ = 0;
  batch_start_ms_ = 0;
  endpoint_ = 0xFFFE;
  window_ms_ = kDefaultWindowMs;
  last_pause_duration_ns_ = pause_duration_ns_;
  pause_duration_ns_ = 0;
  LogState();
}

void GnssBatch::DebugDump() const {
  const bool any = !queue_.empty();
  chreDebugDumpLog(
      "--- GnssBatch start ---\n%s, host %d, max wait window %u[ms]\nenqueued elements %zu, "
      "sent elements %llu, sent batches %llu\nlast active: elements %llu, batches %llu\nbatch "
      "start: chipset %llu[ms]\nlast batch sent: chre %llu[ns], ap %llu[ns]\nlatest element in "
      "batch: chipset %llu[ms], ap %llu[ns]\npaused: last duration %.3f[s]\n",
      StateName(), static_cast<int>(endpoint_), static_cast<unsigned>(window_ms_), queue_.size(),
      static_cast<unsigned long long>(sent_elements_),
      static_cast<unsigned long long>(sent_batches_),
      static_cast<unsigned long long>(elements_since_start_),
      static_cast<unsigned long long>(batches_since_start_),
      static_cast<unsigned long long>(batch_start_ms_),
      static_cast<unsigned long long>(last_batch_chre_ns_),
      static_cast<unsigned long long>(last_batch_host_ns_),
      static_cast<unsigned long long>(any ? queue_.back().fix_time_ms : 0),
      static_cast<unsigned long long>(any ? queue_.back().host_time_ns : 0),
      static_cast<double>(last_pause_duration_ns_) / 1e9);
  chreDebugDumpLog("lost elements (refused messages) %llu\n",
                   static_cast<unsigned long long>(lost_elements_));
  chreDebugDumpLog("--- GnssBatch end ---\n\n");
}

}  // namespace chre::trajectory::gnssbatch
