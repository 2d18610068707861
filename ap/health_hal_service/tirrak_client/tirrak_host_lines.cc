/*
 * Turns one nanoapp message, given as a type number and protobuf bytes, into a line of text.
 * DescribeTirrakMessage picks the message by type, Decode fills a zeroed struct through nanopb,
 * and Format prints its fields. Repeated fields are not stored: Count hooks a callback onto them
 * that consumes the elements and tallies them. The hooks have to be in place before Decode,
 * because nanopb calls them while it reads. Bytes that fail to decode give no line at all.
 */
#include "tirrak_host_lines.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>

#include "pb_decode.h"
#include "tirrak.pb.h"

namespace vek::tirrak_client {
namespace {

// Counts the elements of a repeated field (not packed: one call each;
// packed: the stream holds them all).
bool CountFloats(pb_istream_t* stream, const pb_field_t* /*field*/, void** arg) {
  // The counter is added to and not reset, so keys holding one value and packed runs of the same
  // field sum up: two single floats and a packed run of 8 bytes give 1 + 1 + 2 = 4.
  auto* count = static_cast<size_t*>(*arg);
  while (stream->bytes_left > 0) {
    float value = 0;
    // Fails when fewer than four bytes are left, and that fails the whole message: a packed run of
    // 6 bytes yields one float and then stops on the remaining 2.
    if (!pb_decode_fixed32(stream, &value)) return false;
    ++*count;
  }
  return true;
}

bool CountVarints(pb_istream_t* stream, const pb_field_t* /*field*/, void** arg) {
  auto* count = static_cast<size_t*>(*arg);
  while (stream->bytes_left > 0) {
    uint64_t value = 0;
    // Varints differ in length, so each has to be decoded to find where the next begins; the bytes
    // AC 02 are one value, 300, and count once.
    if (!pb_decode_varint(stream, &value)) return false;
    ++*count;
  }
  return true;
}

// Takes the field by reference because nanopb looks for the callback in the message struct itself.
// The counter behind the pointer must stay alive until Decode returns.
void Count(pb_callback_t& field, bool (*counter)(pb_istream_t*, const pb_field_t*, void**),
           size_t* count) {
  field.funcs.decode = counter;
  field.arg = count;
}

// The descriptor in fields must belong to Message: pb_decode takes the struct as an untyped
// pointer, so the compiler does not catch a mismatched pair.
template <typename Message>
bool Decode(const uint8_t* data, size_t size, const pb_msgdesc_t* fields, Message* message) {
  pb_istream_t in = pb_istream_from_buffer(data, size);
  return pb_decode(&in, fields, message);
}

// Declared apart from its definition to carry the format attribute, which has the compiler check
// the arguments against the format string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  // Cuts a longer text at 255 characters and still terminates it.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

}  // namespace

std::optional<std::string> DescribeTirrakMessage(uint32_t type, const uint8_t* data, size_t size) {
  // Types 2 and 4 are answered without looking at the payload, so they give their line whatever
  // bytes come with them.
  switch (type) {
    case 2:
      return std::string("low_spo2 enabled");
    case 4:
      return std::string("low_spo2 disabled");
    case 5: {
      tirrak_DetectionEvent event = tirrak_DetectionEvent_init_zero;
      // A field missing from the bytes prints as 0. The bytes 08 AC 02 set field 1 to 0x2C + 2 *
      // 128 = 300, shown as host_time_ns=300.
      if (!Decode(data, size, tirrak_DetectionEvent_fields, &event)) return std::nullopt;
      return Format("low_spo2 detection host_time_ns=%" PRIu64 " boot_time_ns=%" PRIu64
                    " forced=%d repeat=%d reverse_check=%d",
                    event.host_time_ns, event.boot_time_ns, event.forced ? 1 : 0,
                    event.repeat ? 1 : 0, event.reverse_check_result ? 1 : 0);
    }
    case 7: {
      // The duration histories are skipped.
      tirrak_TirrakStatusEvent status = tirrak_TirrakStatusEvent_init_zero;
      if (!Decode(data, size, tirrak_TirrakStatusEvent_fields, &status)) return std::nullopt;
      return Format("low_spo2 status boot_time_ns=%" PRIu64
                    " enabled=%d on_wrist=%d accel_gate=%d sleep_gate=%d sleep_state=%d "
                    "ppg_sampling_ns=%" PRIu64 " algo_version=%u",
                    status.timestamp_ns, status.nanoapp_enabled ? 1 : 0, status.on_wrist ? 1 : 0,
                    status.accel_gate_open ? 1 : 0, status.sleep_gate_open ? 1 : 0,
                    status.sleep_state_enabled ? 1 : 0, status.ppg_sampling_duration_ns,
                    static_cast<unsigned>(status.algo_version));
    }
    case 8: {
      tirrak_PostDetectionEventMetadata m = tirrak_PostDetectionEventMetadata_init_zero;
      size_t probabilities = 0, levels = 0, ppg = 0, timestamps = 0, pressures = 0, perfusion = 0,
             accel = 0, sleep_changes = 0;
      // The counter has to match the field's wire type, since a packed run carries no type for its
      // elements and floats read as varints would give a wrong count.
      Count(m.probabilities, CountFloats, &probabilities);
      Count(m.levels, CountVarints, &levels);
      Count(m.raw_ppg, CountFloats, &ppg);
      Count(m.timestamps_ns, CountVarints, &timestamps);
      Count(m.barometer_history_hpa, CountFloats, &pressures);
      Count(m.perfusion_history, CountFloats, &perfusion);
      Count(m.accel_history, CountFloats, &accel);
      Count(m.sleep_state_change_times_ns, CountVarints, &sleep_changes);
      if (!Decode(data, size, tirrak_PostDetectionEventMetadata_fields, &m)) return std::nullopt;
      // An absent final prints as 0, the same as one that is present and false.
      return Format("low_spo2 record host_time_ns=%" PRIu64
                    " final=%d probabilities=%zu levels=%zu raw_ppg=%zu timestamps=%zu "
                    "pressures=%zu perfusion=%zu accel=%zu sleep_changes=%zu",
                    m.host_time_ns, m.has_final && m.final ? 1 : 0, probabilities, levels, ppg,
                    timestamps, pressures, perfusion, accel, sleep_changes);
    }
    case 11: {
      tirrak_ModelOutputHistoryReport r = tirrak_ModelOutputHistoryReport_init_zero;
      size_t probabilities = 0, timestamps = 0, other = 0;
      Count(r.probabilities, CountFloats, &probabilities);
      Count(r.timestamps_ns, CountVarints, &timestamps);
      Count(r.value_4, CountVarints, &other);
      if (!Decode(data, size, tirrak_ModelOutputHistoryReport_fields, &r)) return std::nullopt;
      return Format("low_spo2 history host_time_ns=%" PRIu64
                    " final=%d probabilities=%zu timestamps=%zu",
                    r.host_time_ns, r.has_final && r.final ? 1 : 0, probabilities, timestamps);
    }
    case 12: {
      tirrak_DetectionPostCheckFailureEvent e = tirrak_DetectionPostCheckFailureEvent_init_zero;
      if (!Decode(data, size, tirrak_DetectionPostCheckFailureEvent_fields, &e)) {
        return std::nullopt;
      }
      // The last two values are pass flags, so a 0 marks the check that did not pass.
      return Format("low_spo2 post_check_failure host_time_ns=%" PRIu64
                    " failed_periodicity_channels=%u hypoxia_history=%d no_breathing=%d",
                    e.host_time_ns, static_cast<unsigned>(e.failed_periodicity_channels),
                    e.hypoxia_history_passed ? 1 : 0, e.no_breathing_passed ? 1 : 0);
    }
    case 13: {
      tirrak_PostDetectionMotionCheckEvent e = tirrak_PostDetectionMotionCheckEvent_init_zero;
      size_t seconds = 0;
      // The printed seconds value is the number of accel_ptp_g elements; two of them give
      // seconds=2.
      Count(e.accel_ptp_g, CountFloats, &seconds);
      if (!Decode(data, size, tirrak_PostDetectionMotionCheckEvent_fields, &e)) {
        return std::nullopt;
      }
      return Format("low_spo2 motion_check detection_host_time_ns=%" PRIu64
                    " motion=%d seconds=%zu",
                    e.detection_host_time_ns, e.motion_detected ? 1 : 0, seconds);
    }
    // A type without a case still gets a line, so an empty result means that a listed type failed
    // to decode.
    default:
      return Format("low_spo2 message type=%u bytes=%zu", static_cast<unsigned>(type), size);
  }
}

}  // namespace vek::tirrak_client
