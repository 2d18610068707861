/*
 * Defines what other services need to talk to the audio service: message numbers, one-byte enums
 * and two small structs. MicProperties describes a recording and has its own notion of equality,
 * while MicResponse carries a status back together with the type of the request it answers.
 */
#pragma once

// The audio service's message types, microphone users and their recording
// properties.

#include <cstdint>
#include <span>

#include "pw_status/status.h"
#include "vek/msgframework/ids.h"
#include "vek/msgframework/message.h"

namespace vek::mf_services::audio {

// Message types of service 3.
namespace msg {
// The high byte is the service number and the low byte tells the messages apart: 0x030A is message
// 0x0A of service 3.
inline constexpr MessageType kStart = 0x0301;
inline constexpr MessageType kStartWithNotify = 0x0302;
inline constexpr MessageType kStartConditional = 0x0303;
inline constexpr MessageType kStartFake = 0x0304;
inline constexpr MessageType kStartSawtooth = 0x0305;
inline constexpr MessageType kRttApUserStart = 0x0306;
inline constexpr MessageType kStop = 0x0307;
inline constexpr MessageType kStopConditional = 0x0308;
inline constexpr MessageType kStopOther1 = 0x0309;
inline constexpr MessageType kStopOther2 = 0x030A;
inline constexpr MessageType kRttApUserStop = 0x030B;
inline constexpr MessageType kSampleRate = 0x030C;
// The numbers have gaps, here at 0x030D and later from 0x031F to 0x0322, so a value cannot be
// found by counting lines.
inline constexpr MessageType kGain = 0x030E;
inline constexpr MessageType kDspHotwordConfig = 0x030F;
inline constexpr MessageType kResponse = 0x0310;
inline constexpr MessageType kTtbOutput = 0x0311;
inline constexpr MessageType kTtwConfig = 0x0312;
inline constexpr MessageType kTtwStart = 0x0313;
inline constexpr MessageType kRttConfig = 0x0314;
inline constexpr MessageType kRttCancel = 0x0315;
inline constexpr MessageType kRttCancelDelayed = 0x0316;
inline constexpr MessageType kRttTrigger = 0x0317;
inline constexpr MessageType kRttTriggerDelayed = 0x0318;
inline constexpr MessageType kRttTimeout = 0x0319;
inline constexpr MessageType kApWake = 0x031A;
inline constexpr MessageType kTxDmaDone = 0x031B;
inline constexpr MessageType kRxDmaDone = 0x031C;
inline constexpr MessageType kRxSessionMarker = 0x031D;
inline constexpr MessageType kI2sReset = 0x031E;
inline constexpr MessageType kMcuYieldDisplayControl = 0x0323;
inline constexpr MessageType kAdspStatusSync = 0x0324;
inline constexpr MessageType kSensorClientsReady = 0x0325;
}  // namespace msg

// The users are numbered from 0 without gaps, so kMaxCount equals their number. It is written out
// by hand and has to be raised when a user is added.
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

  // descriptor_size counts only with DMA: sizes 0 and 256 compare equal when use_dma is false on
  // both sides and differ when it is true. Testing this side's use_dma is enough, because the two
  // flags have already compared equal. A new field must be added here by hand.
  bool operator==(const MicProperties& other) const {
    return sample_rate == other.sample_rate && gain == other.gain && use_dma == other.use_dma &&
           audio_payload == other.audio_payload &&
           (!use_dma || descriptor_size == other.descriptor_size);
  }
};

// The answer to a start, stop or reset request from another service.
struct MicResponse : msgframework::Message::PayloadBase {
  pw::Status status;
  // The default 0 matches none of the message types above.
  MessageType request_type = 0;
};

}  // namespace vek::mf_services::audio
