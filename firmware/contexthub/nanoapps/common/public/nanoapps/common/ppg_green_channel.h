#pragma once

// What the nanoapps that read green PPG share: the reading layouts of the
// PPG and PPG-controller vendor sensors, walking a batch of them with each
// reading's absolute time, and choosing the green channel of the front end's
// current operation (LED 4, the green category bit, channel type 12) over
// the nanoapp PPG client. Header-only templates over the client (the
// firmware's chre::extensions::sensors::ppg::ChrePpgClient in the image).
// Event thread only.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "chre.h"
#include "pw_log/log.h"

namespace nanoapps::common::ppg {

// A reading of the PPG sensor (vendor type 201): the FIFO values of one
// sample time.
struct PpgReading {
  uint32_t timestampDelta;
  float values[90];
};
static_assert(sizeof(PpgReading) == 364, "the PPG sensor's reading stride");

// The green channel: LED 4, the green category bit, channel type 12.
inline constexpr uint8_t kGreenLedType = 4;
inline constexpr uint32_t kGreenCategoryBit = 1u << 1;
inline constexpr uint8_t kGreenChannelType = 12;

// No front-end operation known.
inline constexpr uint16_t kNoOperation = 0xFFFF;

// Calls `fn(time_ns, reading)` for every reading of a vendor sensor batch
// (header, then readings of type Reading), times accumulated from the
// header's base time. A null batch calls nothing.
template <typename Reading, typename Fn>
void ForEachReading(const void* data, Fn&& fn) {
  if (data == nullptr) return;
  chreSensorDataHeader header;
  std::memcpy(&header, data, sizeof(header));
  const auto* bytes = static_cast<const uint8_t*>(data) + sizeof(chreSensorDataHeader);
  uint64_t time = header.baseTimestamp;
  for (uint16_t i = 0; i < header.readingCount; ++i) {
    Reading reading;
    std::memcpy(&reading, bytes + i * sizeof(Reading), sizeof(reading));
    time += reading.timestampDelta;
    if (!fn(time, reading)) return;
  }
}

// The green channel of one front-end operation, as the client describes it.
template <typename ChannelInfo>
class GreenChannel {
 public:
  // Forgets the previous choice and takes the first green channel of the
  // client's current channels; false when there is none.
  template <typename Client>
  bool Choose(const Client& client, uint16_t operation) {
    Forget();
    uint32_t count = 0;
    if (!client.GetChannelCount(&count)) {
      PW_LOG_WARN(
          "Couldn't retrieve channel count for new op mode. Running without green channel.");
      return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
      ChannelInfo info{};
      if (!client.GetChannelInfo(i, &info)) {
        PW_LOG_ERROR("Failed to extract channel id %u", static_cast<unsigned>(i));
        continue;
      }
      if (info.ledType == kGreenLedType && (info.categories & kGreenCategoryBit) != 0 &&
          info.channelType == kGreenChannelType) {
        found_ = true;
        channel_ = i;
        phase_ = info.ledPhase;
        PW_LOG_INFO("Identified compatible green channel: %u (Phase index: %u).",
                    static_cast<unsigned>(channel_), static_cast<unsigned>(phase_));
        return true;
      }
    }
    PW_LOG_WARN("No suitable green channel found in Op %u. Continuing without green channel.",
                static_cast<unsigned>(operation));
    return false;
  }

  void Forget() { found_ = false; }

  bool found() const { return found_; }
  uint32_t channel() const { return channel_; }
  uint32_t phase() const { return phase_; }
  // A controller reading's phase (its first value) is the green channel's.
  bool IsGreenPhase(float reading_phase) const {
    return found_ && reading_phase == static_cast<float>(phase_);
  }

 private:
  bool found_ = false;
  uint32_t channel_ = 0;
  uint32_t phase_ = 0;
};

}  // namespace nanoapps::common::ppg
