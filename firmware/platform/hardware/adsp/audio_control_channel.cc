#define PW_LOG_MODULE_NAME "ADSP"

#include "vek/hardware/adsp/audio_control_channel.h"

#include <chrono>
#include <mutex>

#include "pw_chrono/system_clock.h"
#include "pw_log/log.h"
#include "vek/hardware/adsp/system_channel.h"

namespace vek::hardware::adsp {
namespace {

constexpr auto kResponseTimeout = std::chrono::milliseconds(1000);
constexpr uint8_t kStatusSuccess = 0;
constexpr uint8_t kStatusInvalidArgument = 1;
constexpr uint8_t kStatusUnavailable = 2;

constexpr const char* kNames[] = {"InvalidMsg",        "AudioStart",  "AudioStop",  "HwEnable",
                                  "HwDisable",         "VadEnable",   "VadDisable", "RTTmNotify",
                                  "FirstAudioMessage", "RTTmTimeout", "RTTmCancel"};

}  // namespace

const char* AudioControlMessageName(AudioControlMessageType type) {
  const auto index = static_cast<size_t>(type);
  return index < sizeof(kNames) / sizeof(kNames[0]) ? kNames[index] : "Unknown";
}

AudioControlChannel::AudioControlChannel(AdspTransport& transport)
    : Connection(kAudioControlChannel, transport) {}

pw::Status AudioControlChannel::SendMsg(AudioControlMessageType type) {
  const AudioControlMessage message{static_cast<uint8_t>(type), 0, 0};
  const pw::Status status = SendAudioControlMessage(message);
  if (!status.ok()) return status;
  switch (type) {
    case AudioControlMessageType::kAudioStart:
      audio_on_ = true;
      break;
    case AudioControlMessageType::kAudioStop:
      audio_on_ = false;
      break;
    case AudioControlMessageType::kHwEnable:
      hotword_on_ = true;
      break;
    case AudioControlMessageType::kHwDisable:
      hotword_on_ = false;
      break;
    case AudioControlMessageType::kRTTmNotify:
      raise_to_talk_on_ = true;
      break;
    case AudioControlMessageType::kRTTmTimeout:
    case AudioControlMessageType::kRTTmCancel:
      raise_to_talk_on_ = false;
      break;
    case AudioControlMessageType::kVadEnable:
    case AudioControlMessageType::kVadDisable:
      break;
    default:
      PW_LOG_WARN("Invalid msg type 0x%hhx", static_cast<unsigned char>(type));
      break;
  }
  return status;
}

pw::Status AudioControlChannel::SendAudioControlMessage(const AudioControlMessage& message) {
  if (message.type > kMaxAudioControlMessageType || message.payload_length != 0) {
    PW_LOG_ERROR("SendAudioControlMessage invalid payload or message type%hhx",
                 static_cast<unsigned char>(message.type));
    return pw::Status::InvalidArgument();
  }
  if (first_message_pending_) {
    PW_LOG_INFO("First audio message to ADSP since MCU booted");
    const AudioControlMessage first{
        static_cast<uint8_t>(AudioControlMessageType::kFirstAudioMessage), 0, 0};
    const pw::Status status = SendAudioMessage(first);
    if (!status.ok()) return status;
    first_message_pending_ = false;
  }
  return SendAudioMessage(message);
}

pw::Status AudioControlChannel::SendAudioMessage(const AudioControlMessage& message) {
  const char* name = AudioControlMessageName(static_cast<AudioControlMessageType>(message.type));
  {
    std::lock_guard lock(mutex_);
    awaiting_ = true;
    last_type_ = message.type;
  }
  (void)response_.try_acquire();
  const uint8_t wire[3] = {message.type, message.status, message.payload_length};
  if (!Send(wire, sizeof(wire))) {
    std::lock_guard lock(mutex_);
    awaiting_ = false;
    PW_LOG_ERROR("%s: SendAudioControlMessage send failure", name);
    return pw::Status::Unavailable();
  }
  const bool answered =
      response_.try_acquire_for(pw::chrono::SystemClock::for_at_least(kResponseTimeout));
  uint8_t status;
  {
    std::lock_guard lock(mutex_);
    awaiting_ = false;
    status = last_status_;
  }
  if (!answered) {
    PW_LOG_ERROR("%s: SendAudioControlMessage timed out", name);
    return pw::Status::DeadlineExceeded();
  }
  if (status != kStatusSuccess) {
    PW_LOG_ERROR("%s: SendAudioControlMessage Returned error: 0x%hhx", name,
                 static_cast<unsigned char>(status));
    if (status == kStatusInvalidArgument) return pw::Status::InvalidArgument();
    if (status == kStatusUnavailable) return pw::Status::Unavailable();
    return pw::Status::Unknown();
  }
  ++success_count_;
  PW_LOG_INFO("%s: Success (%u)", name, static_cast<unsigned>(success_count_));
  return pw::OkStatus();
}

void AudioControlChannel::OnMessage(const uint8_t* data, uint32_t length) {
  if (length == 0) {
    PW_LOG_WARN("Zero-length data delivered to AudioChannel");
    return;
  }
  if (length < 2) {
    PW_LOG_WARN("Stale or unexpected response message received");
    return;
  }
  std::lock_guard lock(mutex_);
  if (!awaiting_) {
    PW_LOG_WARN("Stale or unexpected response message received");
    return;
  }
  last_status_ = data[1];
  if (last_status_ != kStatusSuccess) {
    PW_LOG_WARN("Non-successful status %hhu", static_cast<unsigned char>(last_status_));
  }
  if (data[0] == last_type_) {
    response_.release();
  } else {
    PW_LOG_WARN("Received message type does not match last sent request: %hhx vs %hhx",
                static_cast<unsigned char>(data[0]), static_cast<unsigned char>(last_type_));
  }
}

}  // namespace vek::hardware::adsp
