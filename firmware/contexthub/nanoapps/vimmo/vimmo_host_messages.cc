// The loss-of-pulse nanoapp's host messages: the health service's requests
// and responses, the utility's commands, the host client's requests and
// everything the nanoapp sends it.

#include <cstring>

#include "chre.h"
#include "hsvq_hal_oem_udpa.pb.h"
#include "pb_encode.h"
#include "pw_log/log.h"
#include "vimmo.pb.h"
#include "vimmo/vimmo_app_manager.h"

namespace chre::vimmo {
namespace {

// The raw buffer holds 1750 samples, 70 s at 25 Hz, and goes out as two halves. One half is 875
// floats, or 3500 bytes of payload.
constexpr uint32_t kSegmentSamples = kRawPpgSamples / 2;  // 875
// Compared with the encoded size: 3999 bytes still pass and 4000 are refused. SendToHost applies
// it only to HAL responses going to the HAL endpoint.
constexpr size_t kHalResponseMaxBytes = 3999;

// Release callback for the buffers SendToHost allocates. It has to stay the counterpart of
// chreHeapAlloc; the size is not needed to free the block.
void FreeMessage(void* message, size_t /*size*/) { chreHeapFree(message); }

// The HAL's delivery types.
constexpr uint32_t kDeliveryStreaming = 1, kDeliveryBatching = 2, kDeliveryStop = 4;

}  // namespace

// Encodes in two passes: the first only measures, so that the heap block has exactly the encoded
// size, and the second writes. The descriptor arrives as an untyped pointer, so nothing checks
// that it belongs to the message; each caller must pass the matching _fields symbol. A true result
// means that the runtime accepted the message, not that the host has read it.
bool VimmoAppManager::SendToHost(uint16_t endpoint, uint32_t type, const void* fields,
                                 const void* message) {
  const auto* descriptor = static_cast<const pb_msgdesc_t*>(fields);
  size_t size = 0;
  if (!pb_get_encoded_size(&size, descriptor, message)) return false;
  // For the HAL an empty encoding is refused as well as an oversized one, and the check comes
  // before the allocation so that a refusal costs no heap.
  if (type == kHalResponseType && endpoint == kHalEndpoint &&
      (size == 0 || size > kHalResponseMaxBytes)) {
    return false;
  }
  // A message with no field set encodes to zero bytes. Asking for one byte then keeps a null
  // result meaning only that the heap is exhausted; the stream below is still limited to the real
  // size.
  void* buffer = chreHeapAlloc(static_cast<uint32_t>(size == 0 ? 1 : size));
  if (buffer == nullptr) return false;
  pb_ostream_t stream = pb_ostream_from_buffer(static_cast<pb_byte_t*>(buffer), size);
  if (!pb_encode(&stream, descriptor, message)) {
    // The runtime has not been given the buffer yet, so this failure path has to free it itself.
    chreHeapFree(buffer);
    return false;
  }
  // The runtime frees the buffer, also when the send fails.
  return chreSendMessageToHostEndpoint(buffer, stream.bytes_written, type, endpoint, &FreeMessage);
}

// With no payload there is nothing to release, hence the null free callback. The message type
// alone carries the meaning.
bool VimmoAppManager::SendEmpty(uint16_t endpoint, uint32_t type) {
  return chreSendMessageToHostEndpoint(nullptr, 0, type, endpoint, nullptr);
}

// Routing goes by sender endpoint and not by message type, so a type number is interpreted only
// within its sender's protocol. An endpoint that is neither the HAL nor the utility is treated as
// a host client.
void VimmoAppManager::HandleMessageFromHost(const chreMessageFromHostData& message) {
  PW_LOG_DEBUG("Got message from host with type %u size %u data @ %p hostEndpoint 0x%hx",
               static_cast<unsigned>(message.messageType),
               static_cast<unsigned>(message.messageSize), message.message, message.hostEndpoint);
  if (message.hostEndpoint == kHalEndpoint) {
    HandleHalMessage(message);
  } else if (message.hostEndpoint == kUtilityEndpoint) {
    HandleUtilityMessage(message);
  } else {
    HandleHostClientMessage(message);
  }
}

// There is room for one client: host_endpoint_ holds its endpoint, and 0 means none. The senders
// further down use that field as their destination, so changing it here redirects all later
// events.
void VimmoAppManager::HandleHostClientMessage(const chreMessageFromHostData& message) {
  const uint16_t sender = message.hostEndpoint;
  switch (message.messageType) {
    case kEnableRequest: {
      // A repeated request from the registered client is answered again without touching the
      // sensors, so a client that lost the first response can simply ask again.
      if (sender == host_endpoint_) {
        PW_LOG_INFO("Received duplicate enable request from host client %d", sender);
        SendEmpty(sender, kEnableResponse);
        return;
      }
      host_endpoint_ = sender;
      PW_LOG_INFO("Received enable request from host client %d", sender);
      // Off the wrist the short-circuit skips StartSensors(): the client is registered and gets
      // its response, but the sensors stay as they are.
      if (!off_wrist_ && !StartSensors()) {
        PW_LOG_ERROR("Vimmo nanoapp cannot be started.");
        return;
      }
      PW_LOG_INFO("Result of sending enable response: %d", SendEmpty(sender, kEnableResponse));
      return;
    }
    case kDisableRequest: {
      PW_LOG_INFO("Received disable request from host client %d", sender);
      // Only the registered client withdraws its own enablement.
      if (host_endpoint_ == 0 || sender != host_endpoint_) {
        PW_LOG_WARN("Ignoring disable request from host endpoint %d: the host client is %d", sender,
                    host_endpoint_);
        return;
      }
      // Cleared before the sensors are considered, so from here on the senders that check for a
      // client find none.
      host_endpoint_ = 0;
      // The sensors serve two users, the HAL and the host client. While the HAL still wants them
      // they keep running, and the buffers keep their samples.
      if (hal_enabled_) {
        PW_LOG_INFO("Keep Vimmo on because there is still active host client.");
        return;
      }
      if (!StopSensors()) {
        PW_LOG_ERROR("Vimmo nanoapp cannot be stopped.");
        return;
      }
      // Done only once the sensors have stopped. Samples left behind would otherwise share a
      // window with those of the next session, across a gap in time.
      ClearPpgBuffers();
      ClearAccelBuffers();
      PW_LOG_INFO("Result of sending disable response: %d", SendEmpty(sender, kDisableResponse));
      return;
    }
    case kStatusInquiry:
      PW_LOG_INFO("Received nanoapp status inquiry from host client %d", sender);
      SendStatusInquiryResponse();
      return;
    case kEmergencyCallConfirmation:
      PW_LOG_INFO("Received emergency call confirmation from host client %d", sender);
      ppg_.StartPostDetectionCountdown();
      return;
    default:
      return;
  }
}

void VimmoAppManager::HandleHalMessage(const chreMessageFromHostData& message) {
  HalRequest request;
  // A request that does not decode is dropped without an answer.
  if (!DecodeHalRequest(message.message, message.messageSize, &request)) return;
  switch (request.kind) {
    case HalRequest::Kind::kRequestData:
      // Zero counts as no ID, because SendHalDetection copies the stored ID into its response.
      if (!request.has_request_id || request.request_id == 0) {
        PW_LOG_WARN("HAL request ID is missing or invalid. Ignoring.");
        return;
      }
      // The latest valid ID replaces the earlier one, and it is stored before the delivery type is
      // looked at.
      request_id_ = request.request_id;
      if (!request.has_delivery_type) {
        PW_LOG_WARN("Request data does not have delivery type!");
        return;
      }
      // Streaming and batching are handled alike: both just enable the detector. The accepted
      // values are 1, 2 and 4; another value, say 3, matches neither branch and changes nothing
      // but the stored request ID.
      if (request.delivery_type == kDeliveryStreaming ||
          request.delivery_type == kDeliveryBatching) {
        hal_enabled_ = true;
        PW_LOG_INFO("HAL requests enablement.");
        if (!off_wrist_ && !StartSensors()) PW_LOG_ERROR("Vimmo nanoapp cannot be started.");
        hal_uptime_.StartTracking(chreGetTime());
      } else if (request.delivery_type == kDeliveryStop) {
        hal_enabled_ = false;
        PW_LOG_INFO("HAL requests disablement.");
        // Mirror image of the host client's disable request: a registered client keeps the sensors
        // on after the HAL has left.
        if (host_endpoint_ != 0) {
          PW_LOG_INFO("Keep Vimmo on because there is still active host client.");
        } else if (!StopSensors()) {
          PW_LOG_ERROR("Vimmo nanoapp cannot be stopped.");
        }
        // Stops even when the sensors stay on for a host client, since this tracks the HAL's
        // enablement and not the sensors' running time.
        hal_uptime_.StopTracking(chreGetTime());
      }
      return;
    case HalRequest::Kind::kPushConfiguration:
      if (!request.has_wall_clock_offset) {
        PW_LOG_WARN("Wall Clock Offset not available");
        return;
      }
      // The offset is used by SendHalDetection to turn a host time into Unix time. Pushing the
      // same value again neither stores nor logs anything.
      if (request.wall_clock_offset_ns != wall_clock_offset_) {
        wall_clock_offset_ = request.wall_clock_offset_ns;
        PW_LOG_INFO("Set the wall clock offset to %llu",
                    static_cast<unsigned long long>(wall_clock_offset_));
      }
      return;
    case HalRequest::Kind::kOther:
      PW_LOG_WARN("Cannot process request type %u", static_cast<unsigned>(request.which));
      return;
  }
}

// Works in two steps. The first switch settles the request kind and returns for everything but
// event generation; the second then reads the request's value as the command.
void VimmoAppManager::HandleUtilityMessage(const chreMessageFromHostData& message) {
  UtilityRequest request;
  if (!DecodeUtilityRequest(message.message, message.messageSize, &request)) return;
  switch (request.kind) {
    case UtilityRequest::Kind::kNotVimmo:
      PW_LOG_INFO("Incoming util request is not for Vimmo.");
      return;
    case UtilityRequest::Kind::kOther:
      PW_LOG_WARN("Unknown utility command: %u", static_cast<unsigned>(request.which));
      return;
    case UtilityRequest::Kind::kSwitchMode:
      if (request.value == 1) {
        PassivelySamplePpg();
      } else if (request.value == 2) {
        ActivelySamplePpg();
      } else {
        PW_LOG_WARN("Unknown switch mode event request: %u", static_cast<unsigned>(request.value));
      }
      return;
    case UtilityRequest::Kind::kGenerateEvent:
      // Leaves only the first switch; the value is handled by the one below.
      break;
  }
  switch (request.value) {
    case 1:
      PW_LOG_INFO("NCU requests enablement.");
      if (host_endpoint_ != 0) {
        PW_LOG_INFO("Nanoapp is already enabled.");
        return;
      }
      // The utility takes the single client slot, so detection events and the other host messages
      // now go to the utility's endpoint. The check above keeps it from displacing a client that
      // is already registered.
      host_endpoint_ = kUtilityEndpoint;
      if (!off_wrist_) StartSensors();
      return;
    case 2:
      PW_LOG_INFO("NCU requests disablement.");
      if (host_endpoint_ == 0) {
        PW_LOG_INFO("Nanoapp is already disabled.");
        return;
      }
      host_endpoint_ = 0;
      StopSensors();
      ClearPpgBuffers();
      ClearAccelBuffers();
      return;
    case 3: {
      // A fake detection reaches the HAL and the host client as a real one
      // would: a debug command only.
      if (!deps_.debug_commands) {
        PW_LOG_WARN("Fake detection events need a build with debug commands.");
        return;
      }
      // The largest 64-bit value, which acts as -1 in the modular sum of SendHalDetection: with
      // offsets of 0 and 1000 the HAL would receive 999.
      constexpr uint64_t kFakeTime = ~uint64_t{0};
      // Sent before the client check, so the HAL gets the fake detection even when no host client
      // is registered.
      SendHalDetection(kFakeTime, 0.0f);
      if (host_endpoint_ == 0) {
        PW_LOG_WARN("No host endpoint found for the fake event.");
        return;
      }
      SendDetectionEvent(kFakeTime, 0.0f);
      return;
    }
    default:
      PW_LOG_WARN("Unknown generate event request: %u", static_cast<unsigned>(request.value));
      return;
  }
}

// --- Senders -----------------------------------------------------------------

void VimmoAppManager::SendDetectionEvent(uint64_t detection_host_time, float probability) {
  vimmo_LossOfPulseDetectionEvent event = vimmo_LossOfPulseDetectionEvent_init_zero;
  event.has_detection_host_time = true;
  event.detection_host_time = detection_host_time;
  event.has_mcu_time = true;
  event.mcu_time = chreGetTime();
  event.has_algo_version = true;
  event.algo_version = kAlgoVersion;
  event.has_probability = true;
  event.probability = probability;
  event.has_sleep_active = true;
  event.sleep_active = sleep_active_;
  if (SendToHost(host_endpoint_, kDetectionEvent, vimmo_LossOfPulseDetectionEvent_fields, &event)) {
    PW_LOG_INFO("Successfully sent LOPDetectionEvent message to host.");
  } else {
    PW_LOG_ERROR("Failed to send LOPDetectionEvent message to host.");
  }
}

// Sends the raw buffer as two messages, and only when it is full: with 1749 samples nothing goes
// out. The halves are independent, so a failed first send does not hold back the second.
void VimmoAppManager::SendRawPpgSegments(bool after_detection) {
  if (host_endpoint_ == 0 || ppg_.raw_count() < kRawPpgSamples) return;
  // Static: 3.5 kB of samples per segment (event thread only).
  static vimmo_RawPpgSegment segment;
  for (uint32_t s = 0; s < 2; ++s) {
    // The object is static and still holds the previous segment, so it is zeroed on each pass.
    segment = vimmo_RawPpgSegment_init_zero;
    segment.has_segment_index = true;
    // The index tells all four segments of a detection apart: 0 and 1 for the buffer sent before
    // confirmation of the aftermath, 2 and 3 for the one sent after detection.
    segment.segment_index = s + (after_detection ? 2 : 0);
    segment.has_detection_host_time = true;
    segment.detection_host_time = detection_host_time_;
    segment.has_raw_ppg = true;
    segment.raw_ppg.size = kSegmentSamples * sizeof(float);
    for (uint32_t i = 0; i < kSegmentSamples; ++i) {
      // Segment 0 covers buffer positions 0 to 874 and segment 1 covers 875 to 1749.
      const float v = ppg_.GetRawPpgBufferValue(s * kSegmentSamples + i);
      // The floats travel as raw bytes in the MCU's own byte order. Copying with memcpy avoids
      // storing a float through a byte array that may not be aligned for it.
      std::memcpy(&segment.raw_ppg.bytes[i * sizeof(float)], &v, sizeof(float));
    }
    segment.has_after_detection = true;
    segment.after_detection = after_detection;
    if (SendToHost(host_endpoint_, kRawPpgSegment, vimmo_RawPpgSegment_fields, &segment)) {
      PW_LOG_INFO("Successfully sent RAW_PPG_SEGMENT message to host client.");
    } else {
      PW_LOG_ERROR("Failed to send RAW_PPG_SEGMENT message to host client.");
    }
  }
}

void VimmoAppManager::onPostDetectionAccelPtpEvent(const RingBuffer<float, 20>& motion,
                                                   bool moving) {
  // Reset before the client check, so the confirmed state ends even when there is nobody to report
  // to.
  lop_confirmed_ = false;
  if (host_endpoint_ == 0) return;
  vimmo_PostDetectionAccelWindowVariances message =
      vimmo_PostDetectionAccelWindowVariances_init_zero;
  message.has_detection_host_time = true;
  message.detection_host_time = detection_host_time_;
  message.has_accel_ptp = true;
  // The byte length follows the number of values present: 20 values give 80 bytes, and an empty
  // buffer gives a field that is present with length 0.
  message.accel_ptp.size = static_cast<pb_size_t>(motion.count() * sizeof(float));
  for (uint32_t i = 0; i < motion.count(); ++i) {
    const float v = motion.UnsafeGetValueAtIndex(i);
    std::memcpy(&message.accel_ptp.bytes[i * sizeof(float)], &v, sizeof(float));
  }
  message.has_motion_detected = true;
  message.motion_detected = moving;
  if (SendToHost(host_endpoint_, kPostDetectionAccel,
                 vimmo_PostDetectionAccelWindowVariances_fields, &message)) {
    PW_LOG_INFO("Successfully sent PostDetectionAccelWindowVariances message to host.");
  } else {
    PW_LOG_ERROR("Failed to send PostDetectionAccelWindowVariances message to host.");
  }
}

namespace {
// Copies one post-check result into its protobuf form and sets the presence flags on the way. The
// caller sets the flag of the enclosing result field.
void FillResult(const VimmoPostCheckAlgoResult& in, vimmo_VimmoPostCheckAlgoResult* out) {
  out->has_pulseless = true;
  out->pulseless = in.pulseless;
  out->has_stillness = true;
  out->stillness = in.stillness;
  out->has_channel_count = true;
  out->channel_count = in.channel_count;
  // This is nanopb's element count for the repeated field, separate from the channel_count field
  // above. Left at zero, it would keep the channels filled in below out of the message.
  out->channels_count = static_cast<pb_size_t>(in.channel_count);
  for (int c = 0; c < in.channel_count; ++c) {
    // The initializer is positional, a flag followed by its value for snr and then for autocorr,
    // so it depends on the field order of the generated struct.
    out->channels[c] = {true, in.channels[c].snr, true, in.channels[c].autocorr};
  }
}
}  // namespace

// Reports the collected post-check results by position: the first is phase 2 and the second phase
// 3. It empties the list on every path, so the results of one run cannot be taken for those of the
// next.
void VimmoAppManager::SendAlgoEvent() {
  if (host_endpoint_ == 0) {
    PW_LOG_INFO("No active host client to send vimmo algo event to.");
    post_check_results_.Clear();
    return;
  }
  vimmo_VimmoAlgoEvent event = vimmo_VimmoAlgoEvent_init_zero;
  event.has_timestamp = true;
  event.timestamp = chreGetEstimatedHostTime();
  event.has_sleep_active = true;
  event.sleep_active = sleep_active_;
  event.has_algo_version = true;
  event.algo_version = kAlgoVersion;
  event.has_algo_flag_1 = event.has_algo_flag_2 = event.has_algo_flag_3 = true;
  event.algo_flag_1 = true;
  event.algo_flag_2 = false;
  event.algo_flag_3 = true;
  // A run that ended after phase 2 has one result, and phase 3 is then absent from the message
  // rather than sent as zeros.
  if (post_check_results_.count() >= 1) {
    event.has_phase_2_result = true;
    FillResult(post_check_results_.UnsafeGetValueAtIndex(0), &event.phase_2_result);
  }
  if (post_check_results_.count() == 2) {
    event.has_phase_3_result = true;
    FillResult(post_check_results_.UnsafeGetValueAtIndex(1), &event.phase_3_result);
  }
  if (SendToHost(host_endpoint_, kAlgoEvent, vimmo_VimmoAlgoEvent_fields, &event)) {
    PW_LOG_INFO("Successfully sent VimmoAlgoEvent message to host.");
  } else {
    PW_LOG_ERROR("Failed to send VimmoAlgoEvent message to host.");
  }
  // Reached after a failed send too: these results are dropped, not kept for another attempt.
  post_check_results_.Clear();
}

// Reports what has gathered since the last successful response, then starts afresh. The counters
// and histories are cleared only after the send was accepted, so a failure leaves them to be
// reported next time.
void VimmoAppManager::SendStatusInquiryResponse() {
  if (host_endpoint_ == 0) {
    PW_LOG_INFO("No active host client to send vimmo status inquiry response to.");
    return;
  }
  static vimmo_VimmoStatusInquiryResponse response;
  // The object is static, so its _count fields survive the call. Without this reset the loops
  // below would append behind the previous response's entries and finally run past the arrays.
  response = vimmo_VimmoStatusInquiryResponse_init_zero;
  response.has_timestamp = true;
  response.timestamp = chreGetEstimatedHostTime();
  response.has_enabled = true;
  response.enabled = host_endpoint_ != 0;
  response.has_algo_version = true;
  response.algo_version = kAlgoVersion;
  response.has_clipping_count = true;
  response.clipping_count = clipping_count_;
  response.has_green_zero_count = true;
  response.green_zero_count = green_zero_count_;
  response.has_infrared_zero_count = true;
  response.infrared_zero_count = infrared_zero_count_;
  for (const LedCurrentUpdate& u : led_currents_) {
    // The count serves as the write index and is advanced in the same expression, so it matches
    // the number of entries filled. Each entry is a flag and value pair for the timestamp, then
    // for the reading.
    response.led_current_updates[response.led_current_updates_count++] = {true, u.timestamp, true,
                                                                          u.current};
  }
  for (const OnOffWristStateUpdate& u : wrist_states_) {
    response.on_off_wrist_state_updates[response.on_off_wrist_state_updates_count++] = {
        true, u.timestamp, true, u.on_wrist};
  }
  for (const OpModeUpdate& u : op_modes_) {
    response.op_mode_updates[response.op_mode_updates_count++] = {true, u.timestamp, true,
                                                                  u.operation};
  }
  if (!SendToHost(host_endpoint_, kStatusInquiryResponse, vimmo_VimmoStatusInquiryResponse_fields,
                  &response)) {
    PW_LOG_ERROR("Failed to send vimmo status inquiry response.");
    return;
  }
  // Only now has the runtime accepted the message, so the reported values may go.
  clipping_count_ = green_zero_count_ = infrared_zero_count_ = 0;
  led_currents_.Clear();
  wrist_states_.Clear();
  op_modes_.Clear();
}

// Wraps one detection in a HAL response carrying the ID of the latest valid data request. It does
// not look at hal_enabled_, so whether the HAL should hear of a detection is for the caller to
// decide. The static response makes the function non-reentrant.
void VimmoAppManager::SendHalDetection(uint64_t detection_host_time, float probability) {
  // Static: the response has room for 16 entries of every segment kind.
#if defined(VEK_MCU)
  __attribute__((section(".psram_bss")))  // in PSRAM: shared SRAM keeps its margin
#endif
  static hsvq_hal_oem_udpa_Response response;
  response = hsvq_hal_oem_udpa_Response_init_zero;
  response.has_request_id = true;
  response.request_id = request_id_;
  // One entry is used, whatever the array's capacity; nanopb encodes only as many as this count
  // says.
  response.timestamped_data_count = 1;
  hsvq_hal_oem_udpa_Response_TimestampedData& entry = response.timestamped_data[0];
  entry.has_timestamp = true;
  // This is the host time of sending, whereas the detection time below is the event's own time on
  // the Unix clock.
  entry.timestamp = chreGetEstimatedHostTime();
  entry.has_udpa_data = true;
  entry.udpa_data.has_detection_event = true;
  // The host time offset is signed. Cast to unsigned, a negative one still subtracts through
  // wraparound: an offset of -5 added to 100 gives 95.
  entry.udpa_data.detection_event.has_detection_time_ns = true;
  // Unix time, modulo 2^64.
  entry.udpa_data.detection_event.detection_time_ns =
      detection_host_time + static_cast<uint64_t>(chreGetEstimatedHostTimeOffset()) +
      wall_clock_offset_;
  entry.udpa_data.detection_event.has_value_2 = true;
  entry.udpa_data.detection_event.value_2 = probability;
  if (SendToHost(kHalEndpoint, kHalResponseType, hsvq_hal_oem_udpa_Response_fields, &response)) {
    PW_LOG_INFO("UDPA detection sent to HAL.");
  } else {
    PW_LOG_ERROR("CHRE message to the HSVQ HAL failed to send.");
  }
}

}  // namespace chre::vimmo
