// The low-SpO2 nanoapp's host messages (see tirrak/host_messages.h).

#include "tirrak/host_messages.h"

#include "chre.h"
#include "nanoapp_cli_util/request.h"
#include "pb_decode.h"
#include "pb_encode.h"
#include "pw_log/log.h"

namespace chre::tirrak {
namespace {

// Elements of a repeated field, one key each.
bool WriteElement(pb_ostream_t* stream, const pb_field_iter_t* field, float value) {
  // The overload is picked by the element type, and its wire format must agree with the tag nanopb
  // derives from the field: fixed32 for float, varint for the integer and level overloads below.
  return pb_encode_tag_for_field(stream, field) && pb_encode_fixed32(stream, &value);
}
bool WriteElement(pb_ostream_t* stream, const pb_field_iter_t* field, uint64_t value) {
  return pb_encode_tag_for_field(stream, field) && pb_encode_varint(stream, value);
}
bool WriteElement(pb_ostream_t* stream, const pb_field_iter_t* field, Spo2Level value) {
  return pb_encode_tag_for_field(stream, field) &&
         pb_encode_varint(stream, static_cast<uint64_t>(value));
}

template <typename T>
using ArraySlice = ArrayView<T>;

// A window on a ring, with `start` counted from the oldest stored value. It borrows the ring and
// checks nothing: start + count must not exceed the stored count, because EncodeRing reads through
// the unchecked accessor.
template <typename Ring>
struct RingSlice {
  const Ring* ring;
  uint32_t start;
  uint32_t count;
};

// Nanopb runs such a callback twice per message here, once when EncodeData measures and once when
// it writes. It must therefore emit the same bytes each time and leave the slice unchanged.
// Returning false aborts the whole encode.
template <typename T>
bool EncodeArray(pb_ostream_t* stream, const pb_field_iter_t* field, void* const* arg) {
  const auto* slice = static_cast<const ArraySlice<T>*>(*arg);
  for (uint32_t i = 0; i < slice->count; ++i) {
    if (!WriteElement(stream, field, slice->values[i])) return false;
  }
  return true;
}

template <typename Ring>
bool EncodeRing(pb_ostream_t* stream, const pb_field_iter_t* field, void* const* arg) {
  const auto* slice = static_cast<const RingSlice<Ring>*>(*arg);
  for (uint32_t i = 0; i < slice->count; ++i) {
    // The index is relative to the slice, so `start` is added to reach the ring's own index.
    if (!WriteElement(stream, field, slice->ring->UnsafeGetValueAtIndex(slice->start + i))) {
      return false;
    }
  }
  return true;
}

// Every element of a container with size() and operator[] (array queues).
template <typename Queue>
bool EncodeQueue(pb_ostream_t* stream, const pb_field_iter_t* field, void* const* arg) {
  const auto* queue = static_cast<const Queue*>(*arg);
  for (size_t i = 0; i < queue->size(); ++i) {
    if (!WriteElement(stream, field, (*queue)[i])) return false;
  }
  return true;
}

// A null or empty queue leaves the callback unset, and nanopb then omits the field. Otherwise the
// field keeps a bare pointer, so the queue must outlive the encode.
template <typename Queue>
void BindQueue(pb_callback_t& field, const Queue* queue) {
  if (queue == nullptr || queue->size() == 0) return;
  field.funcs.encode = &EncodeQueue<Queue>;
  // The callback argument is a non-const pointer, hence the cast; EncodeQueue only reads through
  // it.
  field.arg = const_cast<Queue*>(queue);
}

// Every element of a ring, oldest first.
template <typename Ring>
bool EncodeWholeRing(pb_ostream_t* stream, const pb_field_iter_t* field, void* const* arg) {
  const auto* ring = static_cast<const Ring*>(*arg);
  for (const auto& value : *ring) {
    if (!WriteElement(stream, field, value)) return false;
  }
  return true;
}

// Stores the address of the slice itself, not a copy. The slice must be a named object that lives
// until encoding is done; a temporary would leave the callback with a dangling pointer.
template <typename T>
void Bind(pb_callback_t& field, const ArraySlice<T>& slice) {
  if (slice.count == 0 || slice.values == nullptr) return;
  field.funcs.encode = &EncodeArray<T>;
  field.arg = const_cast<ArraySlice<T>*>(&slice);
}

// Unlike the array overload, this one has no empty or null check. A count of 0 simply writes no
// element, but with a larger count the ring must exist.
template <typename Ring>
void Bind(pb_callback_t& field, const RingSlice<Ring>& slice) {
  field.funcs.encode = &EncodeRing<Ring>;
  field.arg = const_cast<RingSlice<Ring>*>(&slice);
}

// Elements of a ring from `start` on (0 when absent or shorter).
template <typename Ring>
uint32_t Remaining(const Ring* ring, uint32_t start) {
  // Comparing before subtracting keeps the unsigned result from wrapping: 300 stored values and a
  // start of 325 give 0, not a huge count.
  if (ring == nullptr || ring->count() <= start) return 0;
  return ring->count() - start;
}

}  // namespace

// Pairs with chreHeapAlloc in EncodeData, so an encoded buffer goes back to the heap it came from
// whoever ends up owning it.
void HeapFree::operator()(uint8_t* bytes) const { chreHeapFree(bytes); }

// Saturates instead of casting directly, which would wrap: 70000 would become 4464 and -3 would
// become 65533, where this gives 65535 and 0.
uint16_t ClampCount(int32_t count) {
  if (count < 0) return 0;
  if (count > 65535) return 65535;
  return static_cast<uint16_t>(count);
}

// Decodes into a local message first. On failure `out` keeps its earlier contents; on success it
// is reset before being filled, so nothing from an earlier request survives. An empty body is a
// valid request with nothing set.
bool DecodeTirrakEnableRequest(const void* data, size_t size, EnableConfig* out) {
  tirrak_TirrakEnableRequest request = tirrak_TirrakEnableRequest_init_zero;
  pb_istream_t stream = pb_istream_from_buffer(static_cast<const pb_byte_t*>(data), size);
  if (!pb_decode(&stream, tirrak_TirrakEnableRequest_fields, &request)) {
    PW_LOG_ERROR("Failed to decode TirrakEnableRequest.");
    return false;
  }
  *out = EnableConfig{};
  // The two limits count only as a pair. With just one present, has_barometer stays false and the
  // lone value is dropped, yet the decode still succeeds.
  if (request.has_barometer_min_hpa && request.has_barometer_max_delta_hpa) {
    out->has_barometer = true;
    out->barometer_min_hpa = request.barometer_min_hpa;
    out->barometer_max_delta_hpa = request.barometer_max_delta_hpa;
  }
  // These fields stand alone, so flag and value are copied together. An absent field leaves a zero
  // value, and only its has_ flag tells that from a zero the host sent.
  out->has_countdown = request.has_countdown_length_ns;
  out->countdown_length_ns = request.countdown_length_ns;
  out->has_verbose_logging = request.has_verbose_logging;
  out->verbose_logging = request.verbose_logging;
  out->has_ppg_samples_post_detection = request.has_ppg_samples_post_detection;
  out->ppg_samples_post_detection = request.ppg_samples_post_detection;
  out->has_post_check_enabled = request.has_post_check_enabled;
  out->post_check_enabled = request.post_check_enabled;
  // All three must be present, as with the barometer pair. Clamping happens here, so later code
  // sees counts from 0 to 65535.
  if (request.has_probability_threshold && request.has_probability_min_count &&
      request.has_probability_lookback_count) {
    out->has_probability_thresholds = true;
    out->probability_threshold = request.probability_threshold;
    out->probability_min_count = ClampCount(request.probability_min_count);
    out->probability_lookback_count = ClampCount(request.probability_lookback_count);
  }
  return true;
}

// Returns false only for input that fails to decode, and `out` then holds the default command.
// True covers more than a usable command: kind must be checked, since an empty envelope, another
// nanoapp's member and a member without a known command all return true.
bool DecodeUtilityRequest(const void* data, size_t size, UtilityCommand* out) {
  namespace Request = nanoapp_cli_util::pwpb::Request;
  namespace TirrakNanoappRequest = nanoapp_cli_util::pwpb::TirrakNanoappRequest;
  *out = UtilityCommand{};
  const pw::ConstByteSpan body(static_cast<const std::byte*>(data), size);
  pw::Result<Request::StreamDecoder> request = nanoapp_cli_util::pwpb::ReadFirstSubRequest(body);
  if (!request.ok()) {
    // An empty envelope names no nanoapp.
    if (request.status().IsNotFound()) return true;
    PW_LOG_ERROR("Failed to decode util message with error: %s.", request.status().str());
    return false;
  }
  const pw::Result<Request::Fields> member = request->Field();
  // An envelope for another nanoapp is not an error; `out` keeps its default kind so the caller
  // can tell it apart.
  if (!member.ok() || *member != Request::Fields::kTirrakNanoappRequest) return true;
  auto nested = request->GetTirrakNanoappRequestDecoder();
  if (!nested.ok()) {
    PW_LOG_ERROR("Failed to decode util message with error: %s.", nested.status().str());
    return false;
  }
  auto& command = *nested;
  // Set before the first field is read, so that a member with no command, or with an unknown one,
  // still counts as addressed to this nanoapp.
  out->kind = UtilityCommand::Kind::kOther;
  // Next is called once, so only the first field of the nested message is considered.
  const pw::Status status = command.Next();
  if (status.IsOutOfRange()) return true;  // no command set
  if (!status.ok()) {
    PW_LOG_ERROR("Failed to decode util message with error: %s.", status.str());
    *out = UtilityCommand{};  // a failed decode names no command
    return false;
  }
  const pw::Result<TirrakNanoappRequest::Fields> field = command.Field();
  if (!field.ok()) return true;
  // Recorded before the switch, so an unknown command reports its field number although its kind
  // stays kOther.
  out->which = static_cast<uint32_t>(*field);
  // A placeholder error, replaced by every case that reaches the check below the switch.
  pw::Result<bool> value = pw::Status::Unknown();
  switch (*field) {
    case TirrakNanoappRequest::Fields::kEnable:
      out->kind = UtilityCommand::Kind::kEnable;
      value = command.ReadEnable();
      break;
    case TirrakNanoappRequest::Fields::kTriggerDetectionEvent:
      out->kind = UtilityCommand::Kind::kTrigger;
      value = command.ReadTriggerDetectionEvent();
      break;
    case TirrakNanoappRequest::Fields::kRestrictToGatingStage:
      out->kind = UtilityCommand::Kind::kRestrict;
      value = command.ReadRestrictToGatingStage();
      break;
    case TirrakNanoappRequest::Fields::kTriggerRepeatDetectionEvent:
      out->kind = UtilityCommand::Kind::kTriggerRepeat;
      value = command.ReadTriggerRepeatDetectionEvent();
      break;
    default:
      return true;
  }
  // The switch has already set the kind by now. Resetting `out` keeps a command whose value could
  // not be read, such as an enable with a truncated body, from looking valid.
  if (!value.ok()) {
    PW_LOG_ERROR("Failed to decode util message with error: %s.", value.status().str());
    *out = UtilityCommand{};
    return false;
  }
  out->value = *value;
  return true;
}

// Works in two passes: measure the message, allocate exactly that much, then encode into it. Any
// failure yields an empty EncodedMessage, and the buffer is released by its deleter. It allocates
// from the CHRE heap, so it must run in a nanoapp's context.
EncodedMessage EncodeData(const void* fields, const void* message) {
  const auto* descriptor = static_cast<const pb_msgdesc_t*>(fields);
  size_t size = 0;
  if (!pb_get_encoded_size(&size, descriptor, message)) return {};
  HeapBytes bytes(
      static_cast<uint8_t*>(chreHeapAlloc(static_cast<uint32_t>(size == 0 ? 1 : size))));
  if (bytes == nullptr) return {};
  // The stream is limited to the measured size, so a callback that wrote more on the second pass
  // would fail the encode instead of overrunning the buffer.
  pb_ostream_t stream = pb_ostream_from_buffer(bytes.get(), size);
  if (!pb_encode(&stream, descriptor, message)) return {};
  return EncodedMessage{std::move(bytes), stream.bytes_written};
}

EncodedMessage EncodeDetectionEvent(uint64_t host_ns, uint64_t boot_ns, bool forced, bool repeat,
                                    bool reverse_result) {
  tirrak_DetectionEvent event = tirrak_DetectionEvent_init_zero;
  // All presence flags are set, so false and zero values are sent explicitly, and the host can
  // tell "not forced" from "not reported".
  event.has_host_time_ns = event.has_boot_time_ns = event.has_forced = event.has_repeat =
      event.has_reverse_check_result = true;
  event.host_time_ns = host_ns;
  event.boot_time_ns = boot_ns;
  event.forced = forced;
  event.repeat = repeat;
  event.reverse_check_result = reverse_result;
  return EncodeData(tirrak_DetectionEvent_fields, &event);
}

EncodedMessage EncodeDetectionPostCheckFailureEvent(uint64_t host_ns, uint32_t failed_channels,
                                                    bool hypoxia_history_passed,
                                                    bool no_breathing_passed, bool flag) {
  tirrak_DetectionPostCheckFailureEvent event = tirrak_DetectionPostCheckFailureEvent_init_zero;
  // Every field is marked present here too, so a failed check reaches the host as an explicit
  // false.
  event.has_host_time_ns = event.has_failed_periodicity_channels =
      event.has_hypoxia_history_passed = event.has_no_breathing_passed = event.has_flag = true;
  event.host_time_ns = host_ns;
  event.failed_periodicity_channels = failed_channels;
  event.hypoxia_history_passed = hypoxia_history_passed;
  event.no_breathing_passed = no_breathing_passed;
  event.flag = flag;
  return EncodeData(tirrak_DetectionPostCheckFailureEvent_fields, &event);
}

EncodedMessage EncodePostDetectionMotionEvent(uint64_t detection_host_ns, bool motion,
                                              const MotionHistory& history) {
  tirrak_PostDetectionMotionCheckEvent event = tirrak_PostDetectionMotionCheckEvent_init_zero;
  event.has_detection_host_time_ns = event.has_motion_detected = true;
  event.detection_host_time_ns = detection_host_ns;
  event.motion_detected = motion;
  // Covers the whole history in one message. The slice is a named local because Bind keeps its
  // address until EncodeData returns.
  const RingSlice<MotionHistory> slice{&history, 0, history.count()};
  Bind(event.accel_ptp_g, slice);
  return EncodeData(tirrak_PostDetectionMotionCheckEvent_fields, &event);
}

// Gives callers outside this file access to the array binding. The array object must stay alive
// until the message is encoded, and an empty one leaves the field out.
void BindUint64Array(pb_callback_t& field, const Uint64Array& array) { Bind(field, array); }

// Binds even an empty history, in which case the loop in EncodeWholeRing writes nothing.
void BindDurations(pb_callback_t& field, const DurationHistory& durations) {
  field.funcs.encode = &EncodeWholeRing<DurationHistory>;
  field.arg = const_cast<DurationHistory*>(&durations);
}

EncodedMessage EncodeTirrakStatusEvent(tirrak_TirrakStatusEvent& event,
                                       const DurationHistory& gate_durations) {
  BindDurations(event.accel_gate_durations_ns, gate_durations);
  EncodedMessage message = EncodeData(tirrak_TirrakStatusEvent_fields, &event);
  // The event belongs to the caller and may outlive gate_durations. Clearing the callback, whether
  // or not encoding worked, leaves no pointer to the history behind. Other fields the caller bound
  // are not touched.
  event.accel_gate_durations_ns = pb_callback_t{};
  return message;
}

// The start is measured against a full ring of 7125 values, not against what is stored: 1000
// requested samples give 6125, and 0 gives 7125, which leaves nothing. The check for large
// requests also keeps the subtraction from wrapping and the cast from truncating.
uint32_t RawPpgStartIndex(uint64_t ppg_samples_post_detection) {
  if (ppg_samples_post_detection >= kRawPpgSize) return 0;
  return kRawPpgSize - static_cast<uint32_t>(ppg_samples_post_detection);
}

// Sends one message with the scalars and short histories, then the four long sources one after
// another in slices. An encode or send failure does not stop the series; the return value counts
// the messages the sink accepted.
uint32_t BuildAndSendPostDetectionEventMetadata(const PostDetectionContext& context,
                                                MessageSink& sink) {
  const uint32_t ppg_start = RawPpgStartIndex(context.ppg_samples_post_detection);
  // A source counts as empty when it has nothing to send, so that `final`
  // is always set once: on the first message or on the last slice.
  const uint32_t remaining[4] = {Remaining(context.probabilities, 0), Remaining(context.levels, 0),
                                 Remaining(context.raw_ppg, ppg_start),
                                 Remaining(context.timestamps, 0)};
  // The position in these arrays identifies the source: 0 probabilities, 1 levels, 2 raw PPG, 3
  // timestamps. `remaining`, `starts`, `slices` and the switch below must keep the same order.
  const uint32_t starts[4] = {0, 0, ppg_start, 0};
  const uint32_t slices[4] = {kPostDetectionSlice, kPostDetectionSlice, kPostDetectionSlice,
                              kTimestampSlice};
  // Stays -1 when there is nothing to slice. Empty sources before the last one do no harm, as
  // their inner loop runs zero times.
  int last_source = -1;
  for (int i = 0; i < 4; ++i) {
    if (remaining[i] > 0) last_source = i;
  }

  uint32_t sent = 0;
  {
    tirrak_PostDetectionEventMetadata first = tirrak_PostDetectionEventMetadata_init_zero;
    first.has_host_time_ns = first.has_final = first.has_barometer_history_host_time_ns =
        first.has_boot_time_ns = first.has_sleep_state_enabled = true;
    first.host_time_ns = context.host_time_ns;
    // True only when no slice follows. Since has_final is set as well, a series with slices opens
    // with an explicit false.
    first.final = last_source < 0;
    first.barometer_history_host_time_ns = context.barometer_history_host_time_ns;
    first.boot_time_ns = context.boot_time_ns;
    first.sleep_state_enabled = context.sleep_state_enabled;
    const RingSlice<SleepChangeHistory> sleep{context.sleep_changes, 0,
                                              Remaining(context.sleep_changes, 0)};
    BindQueue(first.barometer_history_hpa, context.barometer_history);
    BindQueue(first.perfusion_history, context.perfusion_history);
    BindQueue(first.accel_history, context.accel_history);
    // Remaining gives 0 for a missing ring, so this check also keeps a null ring from being bound.
    if (sleep.count > 0) Bind(first.sleep_state_change_times_ns, sleep);
    EncodedMessage message = EncodeData(tirrak_PostDetectionEventMetadata_fields, &first);
    if (!message) {
      PW_LOG_ERROR("Failed to encode %s event.", "post detection event");
    } else if (sink.Send(std::move(message), kPostDetectionEventType)) {
      ++sent;
    }
  }

  for (int source = 0; source <= last_source; ++source) {
    // `done` advances at the end of the body. A source of 7125 values in slices of 750 takes ten
    // rounds, the last with 375.
    for (uint32_t done = 0; done < remaining[source];) {
      const uint32_t count =
          remaining[source] - done < slices[source] ? remaining[source] - done : slices[source];
      tirrak_PostDetectionEventMetadata chunk = tirrak_PostDetectionEventMetadata_init_zero;
      chunk.has_host_time_ns = true;
      chunk.host_time_ns = context.host_time_ns;
      // Only the very last slice of the last non-empty source carries the field; in the other
      // slices it is absent rather than false.
      chunk.has_final = source == last_source && done + count == remaining[source];
      chunk.final = chunk.has_final;
      const uint32_t start = starts[source] + done;
      // All four views use the same start and count, but only the one matching `source` is bound.
      // The others may wrap a null or shorter ring and are never read. They are declared outside
      // the switch so that the bound one is still alive in EncodeData.
      const RingSlice<ProbabilityHistory> probabilities{context.probabilities, start, count};
      const RingSlice<LevelHistory> levels{context.levels, start, count};
      const RingSlice<RawPpgRing> ppg{context.raw_ppg, start, count};
      const RingSlice<TimestampHistory> timestamps{context.timestamps, start, count};
      switch (source) {
        case 0:
          Bind(chunk.probabilities, probabilities);
          break;
        case 1:
          Bind(chunk.levels, levels);
          break;
        case 2:
          Bind(chunk.raw_ppg, ppg);
          break;
        default:
          Bind(chunk.timestamps_ns, timestamps);
          break;
      }
      EncodedMessage message = EncodeData(tirrak_PostDetectionEventMetadata_fields, &chunk);
      if (!message) {
        PW_LOG_ERROR("Failed to encode %s event.", "post detection event");
      } else if (sink.Send(std::move(message), kPostDetectionEventType)) {
        ++sent;
      }
      // Advances even after a failure, so a slice is never retried and the loop always ends.
      done += count;
    }
  }
  return sent;
}

// Sends all probability slices first and then all timestamp slices, each in its own report. A full
// history of 1408 probabilities and 705 timestamps makes four plus three messages. The return
// value counts those the sink accepted.
uint32_t SendModelProbabilityHistory(uint64_t host_ns, uint64_t boot_ns,
                                     const ProbabilityHistory& probabilities,
                                     const TimestampHistory& timestamps, MessageSink& sink) {
  // If either history is empty nothing is sent. The final mark is set only in the timestamp loop,
  // so without timestamps a report series would never be closed.
  if (probabilities.count() == 0 || timestamps.count() == 0) {
    PW_LOG_INFO("Model history empty, not sending report.");
    return 0;
  }
  uint32_t sent = 0;
  // Adds the times shared by all reports, then encodes and sends. The caller's slice is still in
  // scope during the call, as the bound callback requires. A failure is logged and the next slice
  // goes ahead.
  const auto send = [&](tirrak_ModelOutputHistoryReport& report) {
    report.has_host_time_ns = report.has_boot_time_ns = true;
    report.host_time_ns = host_ns;
    report.boot_time_ns = boot_ns;
    EncodedMessage message = EncodeData(tirrak_ModelOutputHistoryReport_fields, &report);
    if (!message) {
      PW_LOG_ERROR("Failed to encode history report event.");
      return;
    }
    if (sink.Send(std::move(message), kModelOutputHistoryType)) {
      ++sent;
      PW_LOG_INFO("Successfully sent history report event to host client.");
    } else {
      PW_LOG_ERROR("Failed to send history report event to host client.");
    }
  };
  for (uint32_t start = 0; start < probabilities.count(); start += kHistoryReportProbabilitySlice) {
    const uint32_t left = probabilities.count() - start;
    const RingSlice<ProbabilityHistory> slice{
        &probabilities, start,
        left < kHistoryReportProbabilitySlice ? left : kHistoryReportProbabilitySlice};
    tirrak_ModelOutputHistoryReport report = tirrak_ModelOutputHistoryReport_init_zero;
    Bind(report.probabilities, slice);
    send(report);
  }
  for (uint32_t start = 0; start < timestamps.count(); start += kTimestampSlice) {
    const uint32_t left = timestamps.count() - start;
    const RingSlice<TimestampHistory> slice{&timestamps, start,
                                            left < kTimestampSlice ? left : kTimestampSlice};
    tirrak_ModelOutputHistoryReport report = tirrak_ModelOutputHistoryReport_init_zero;
    Bind(report.timestamps_ns, slice);
    // Holds only for the slice that reaches the end: with 705 timestamps, 700 + 5. Earlier reports
    // leave the field out.
    report.has_final = report.final = start + slice.count == timestamps.count();
    send(report);
  }
  return sent;
}

}  // namespace chre::tirrak
