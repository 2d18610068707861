#pragma once

// Channel 2 of the DSP link: request/response messages that start and stop
// the DSP's audio path, switch hotword and voice-activity detection and
// drive the raise-to-talk session. One request is outstanding at a time: the
// caller waits up to 1000 ms on its own thread for the answer of the same
// type, which arrives on the DSP link thread. An answer that comes when no
// request waits for it is stale and dropped. The first request after boot
// is preceded by a FirstAudioMessage exchange.

#include <atomic>
#include <cstdint>

#include "pw_status/status.h"
#include "pw_sync/mutex.h"
#include "pw_sync/timed_thread_notification.h"
#include "vek/hardware/adsp/transport.h"

namespace vek::hardware::adsp {

enum class AudioControlMessageType : uint8_t {
  kInvalidMsg = 0,
  kAudioStart = 1,
  kAudioStop = 2,
  kHwEnable = 3,
  kHwDisable = 4,
  kVadEnable = 5,
  kVadDisable = 6,
  kRTTmNotify = 7,
  kFirstAudioMessage = 8,
  kRTTmTimeout = 9,
  kRTTmCancel = 10,
};
inline constexpr uint8_t kMaxAudioControlMessageType = 10;

const char* AudioControlMessageName(AudioControlMessageType type);

struct AudioControlMessage {
  uint8_t type = 0;
  uint8_t status = 0;
  uint8_t payload_length = 0;
};

// What the audio service uses of the channel.
class AdspAudioController {
 public:
  virtual ~AdspAudioController() = default;
  virtual pw::Status SendMsg(AudioControlMessageType type) = 0;
  virtual bool AdspHotwordStatusGet() = 0;
  virtual bool AdspRaiseToTalkStatusGet() = 0;
  virtual bool AdspAudioStatusGet() = 0;
  virtual void AdspAudioStatusSet(bool on) = 0;
};

class AudioControlChannel final : public Connection, public AdspAudioController {
 public:
  explicit AudioControlChannel(AdspTransport& transport);

  pw::Status SendMsg(AudioControlMessageType type) override;
  pw::Status SendAudioControlMessage(const AudioControlMessage& message);
  bool AdspHotwordStatusGet() override { return hotword_on_.load(); }
  bool AdspRaiseToTalkStatusGet() override { return raise_to_talk_on_.load(); }
  bool AdspAudioStatusGet() override { return audio_on_.load(); }
  void AdspAudioStatusSet(bool on) override { audio_on_ = on; }

  uint16_t success_count() const { return success_count_; }

 protected:
  void OnMessage(const uint8_t* data, uint32_t length) override;

 private:
  pw::Status SendAudioMessage(const AudioControlMessage& message);

  pw::sync::Mutex mutex_;
  pw::sync::TimedThreadNotification response_;
  bool awaiting_ = false;
  uint8_t last_type_ = 0;
  uint8_t last_status_ = 0;
  uint16_t success_count_ = 0;
  bool first_message_pending_ = true;
  std::atomic<bool> audio_on_{false};
  std::atomic<bool> hotword_on_{false};
  std::atomic<bool> raise_to_talk_on_{false};
};

}  // namespace vek::hardware::adsp
