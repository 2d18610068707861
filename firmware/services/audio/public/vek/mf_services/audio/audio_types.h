#pragma once

// The audio service's message types, microphone users and their recording
// properties.

#include <cstdint>
#include <span>

#include "pw_status/status.h"
#include "vek/msgframework/ids.h"
#include "vek/msgframework/message.h"
#include "vek/msgframework/message_types.h"

namespace vek::mf_services::audio {

// Message types of service 3.
namespace msg = msgframework::messages::audio;

enum class MicUser : uint8_t {
  kAp = 0,
  kMcuGesture = 1,
  kChre = 2,
  kDebugLog = 3,
  kMaxCount = 4,
};

enum class DmicDataPayload : uint8_t { kMic = 0, kFake = 1, kSawtooth = 2 };

struct MicProperties {
  uint32_t sample_rate = 16000;
  int32_t gain = 0;
  uint16_t descriptor_size = 0;
  bool use_dma = true;
  DmicDataPayload audio_payload = DmicDataPayload::kMic;

  bool operator==(const MicProperties& other) const {
    return sample_rate == other.sample_rate && gain == other.gain && use_dma == other.use_dma &&
           audio_payload == other.audio_payload &&
           (!use_dma || descriptor_size == other.descriptor_size);
  }
};

// The answer to a start, stop or reset request from another service.
struct MicResponse : msgframework::Message::PayloadBase {
  pw::Status status;
  MessageType request_type = 0;
};

}  // namespace vek::mf_services::audio
