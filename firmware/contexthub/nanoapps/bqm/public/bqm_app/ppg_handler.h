/*
 * Filters PPG and controller batches down to the channels of the current operation and hands them
 * to two callbacks. The channel list is built on the first batch that finds the operation known to
 * the client, and again at each operation switch; while it is empty, both data paths drop their
 * input. Samples leave as one span per reading, controller entries in spans of up to three that
 * may mix readings. The spans point into member buffers that are reused afterwards, so a callback
 * must copy what it wants to keep.
 */
#pragma once

// The breathing-quality nanoapp's PPG input over the nanoapp PPG client:
// for the front end's operation it keeps the three channels of the
// operation's set (green LED 4, the second wavelength on LED 5 or 6, the
// third on LED 7 or 10), matched by LED id, photodiode mask and a shared
// channel flag; each PPG reading becomes one vector of {time, LED, value}
// and each controller reading of a kept channel's phase one {LED, time,
// phase sample}. An unknown operation, or a set found incomplete, keeps
// none. Event thread only; fixed storage.
//
// Written against the client's interface (the firmware's
// chre::extensions::sensors::ppg::ChrePpgClient in the image).

#include <cstddef>
#include <cstdint>
#include <span>

#include "chre/util/fixed_size_vector.h"
#include "nanoapps/common/ppg_green_channel.h"
#include "pw_function/function.h"
#include "pw_log/log.h"

// Declarations are enough here because the types serve as template defaults; code that
// instantiates the handler with them needs the full definitions.
struct chrexPpgChannelInfo;
struct chrexPpgPhaseSample;
struct chrexSensorPpgControllerSampleData;

namespace chre::bqm {

// The LED id and photodiode mask must be equal to the channel's, while one common bit in the flags
// suffices: 0x18 accepts a channel with 0x08 or 0x10.
struct ChannelConfig {
  uint8_t led_id;
  uint8_t photodiode_mask;
  uint32_t channel_flags;
};

struct OpConfig {
  uint16_t operation_id;
  const ChannelConfig* channels;
  size_t count;
};

// The order of entries is the order of channels in each sample span, so moving a row changes what
// callbacks see at each position.
inline constexpr ChannelConfig kOrletBqmSleepLedConfigs[] = {
    {4, 0b0011, 0x2}, {5, 0b0100, 0x10}, {7, 0b0100, 0x18}};
inline constexpr ChannelConfig kOrletBqmAllDayConfig[] = {
    {4, 0b0011, 0x2}, {5, 0b0100, 0x810}, {7, 0b0100, 0x810}};
inline constexpr ChannelConfig kOrletBqmPpgFoundConfig[] = {
    {4, 0b0011, 0x2}, {5, 0b0100, 0xA00}, {7, 0b0100, 0xA00}};
inline constexpr ChannelConfig kTekovaBqmSleepLedConfigs[] = {
    {4, 0b0011, 0x2}, {6, 0b0010, 0x10}, {10, 0b0010, 0x18}};
inline constexpr ChannelConfig kTekovaBqmAllDayConfig[] = {
    {4, 0b0011, 0x2}, {6, 0b0010, 0x810}, {10, 0b0010, 0x810}};
inline constexpr ChannelConfig kTekovaBqmPpgFoundConfig[] = {
    {4, 0b0011, 0x2}, {6, 0b0010, 0x810}, {10, 0b0010, 0x810}};

// A count above kMaxActiveChannels could never be met, and its operation would keep no channels.
inline constexpr OpConfig kBqmOpConfigs[] = {
    {0x33, kOrletBqmSleepLedConfigs, 3},  {0x47, kOrletBqmSleepLedConfigs, 3},
    {0x3B, kOrletBqmAllDayConfig, 3},     {0x4F, kOrletBqmAllDayConfig, 3},
    {0x57, kOrletBqmPpgFoundConfig, 3},   {0x58, kOrletBqmPpgFoundConfig, 3},
    {0x65, kTekovaBqmSleepLedConfigs, 3}, {0x6F, kTekovaBqmSleepLedConfigs, 3},
    {0x64, kTekovaBqmAllDayConfig, 3},    {0x6E, kTekovaBqmAllDayConfig, 3},
    {0x93, kTekovaBqmPpgFoundConfig, 3},  {0x94, kTekovaBqmPpgFoundConfig, 3},
};

// Null means the operation has no set.
const OpConfig* FindOpConfig(uint16_t operation_id);

struct PpgData {
  uint64_t timestamp_ns;
  uint8_t led_id;
  float value;
};

template <typename PhaseSample>
struct ControllerData {
  uint8_t led_id;
  uint64_t timestamp_ns;
  PhaseSample phase_sample;
};

// Capacity of all three buffers below; a longer set needs this raised as well.
inline constexpr size_t kMaxActiveChannels = 3;

template <typename Client, typename ChannelInfo = chrexPpgChannelInfo,
          typename ControllerReading = chrexSensorPpgControllerSampleData,
          typename PhaseSample = chrexPpgPhaseSample>
class PpgHandler {
 public:
  using Controller = ControllerData<PhaseSample>;
  using SampleCallback = pw::Function<void(std::span<const PpgData>)>;
  using ControllerCallback = pw::Function<void(std::span<const Controller>)>;

  // The client is held by reference and must outlive the handler.
  explicit PpgHandler(Client& client) : client_(client) {}

  void SetSampleCallback(SampleCallback callback) { sample_callback_ = std::move(callback); }
  void SetControllerCallback(ControllerCallback callback) {
    controller_callback_ = std::move(callback);
  }

  // Forgets the operation, so the next batch asks the client again. The callbacks stay installed.
  void Reset() {
    operation_ = ::nanoapps::common::ppg::kNoOperation;
    channels_.resize(0);
    samples_.resize(0);
    controllers_.resize(0);
  }

  void HandleSensorData(const void* data) {
    EnsureOperation();
    if (channels_.empty()) return;
    ::nanoapps::common::ppg::ForEachReading<::nanoapps::common::ppg::PpgReading>(
        data, [this](uint64_t time, const ::nanoapps::common::ppg::PpgReading& reading) {
          for (const Active& channel : channels_) {
            int32_t led = 0;
            if (!client_.GetLedDataByChannelId(channel.channel, reading.values, &led)) {
              PW_LOG_ERROR("Failed to read PPG LED data");
              return false;
            }
            // A float holds integers exactly up to 16,777,216; larger values are rounded.
            samples_.push_back({time, channel.led_id, static_cast<float>(led)});
          }
          if (sample_callback_) sample_callback_({samples_.data(), samples_.size()});
          samples_.resize(0);
          return true;
        });
    // A failed read leaves the reading's earlier channels in the buffer; clearing it keeps them
    // out of the next batch's first span.
    samples_.resize(0);
  }

  void HandleControllerData(const void* data) {
    EnsureOperation();
    if (channels_.empty()) return;
    controllers_.resize(0);
    ::nanoapps::common::ppg::ForEachReading<ControllerReading>(
        data, [this](uint64_t time, const ControllerReading& reading) {
          for (const Active& channel : channels_) {
            // The reading's first value is its phase number, stored as a float.
            if (static_cast<uint32_t>(reading.values[0]) != channel.phase) continue;
            // Makes room before the push: five matches in a batch go out as a span of three and
            // then one of two.
            if (controllers_.full()) Flush();
            Controller entry{channel.led_id, time, {}};
            if (!client_.PackControllerSampleIntoPhaseSample(reading, &entry.phase_sample)) {
              PW_LOG_ERROR("Failed to pack controller sample into phase sample");
              return false;
            }
            controllers_.push_back(entry);
          }
          return true;
        });
    // Delivers the remainder, including entries packed before a failure.
    Flush();
  }

  void HandleAfeOperationSwitch(const void* data) {
    // The client must see the switch before it is asked for the operation, or the answer could
    // still be the old one.
    client_.ProcessOpSwitchEvent(data);
    uint16_t next = operation_;
    client_.GetCurrentOperationId(&next);
    PW_LOG_INFO("AFE Op Switch: %u -> %u", static_cast<unsigned>(operation_),
                static_cast<unsigned>(next));
    operation_ = next;
    // Runs even if the number is unchanged, so the channel indices and phases are read afresh
    // after each switch.
    IdentifyAndSaveActiveChannels();
  }

  size_t active_channels() const { return channels_.size(); }
  uint16_t operation() const { return operation_; }

 private:
  // The channel is the client's index, used to read samples; the phase is what ties a controller
  // reading to it.
  struct Active {
    uint32_t channel;
    uint32_t phase;
    uint8_t led_id;
  };

  // Empties the buffer even when no callback is set, so the push that follows has room.
  void Flush() {
    if (!controllers_.empty() && controller_callback_) {
      controller_callback_({controllers_.data(), controllers_.size()});
    }
    controllers_.resize(0);
  }

  // A failed query leaves the operation unset, and the next batch tries again. Once one is known,
  // even without a set, later batches skip the lookup until a switch or Reset().
  void EnsureOperation() {
    if (operation_ != ::nanoapps::common::ppg::kNoOperation) return;
    uint16_t current = 0;
    if (!client_.GetCurrentOperationId(&current)) return;
    operation_ = current;
    PW_LOG_INFO("Existing op mode identified: %hu", operation_);
    IdentifyAndSaveActiveChannels();
  }

  void IdentifyAndSaveActiveChannels() {
    // Cleared first so that the early returns below leave no channels of the previous operation.
    channels_.resize(0);
    const OpConfig* config = FindOpConfig(operation_);
    if (config == nullptr) {
      PW_LOG_WARN("No config found for op mode %u", static_cast<unsigned>(operation_));
      return;
    }
    uint32_t count = 0;
    if (!client_.GetChannelCount(&count)) {
      PW_LOG_ERROR("Failed to retrieve channel count.");
      return;
    }
    // The set drives the outer loop, so channels are stored in table order whatever the client's
    // numbering.
    for (size_t c = 0; c < config->count; ++c) {
      const ChannelConfig& want = config->channels[c];
      for (uint32_t id = 0; id < count && !channels_.full(); ++id) {
        ChannelInfo info{};
        if (!client_.GetChannelInfo(id, &info)) {
          PW_LOG_ERROR("Failed to extract channel id %zu", static_cast<size_t>(id));
          // Passes over this channel for the current entry; the next entry queries it again.
          continue;
        }
        if (info.ledId == want.led_id && info.pdMask == want.photodiode_mask &&
            (info.categories & want.channel_flags) != 0) {
          channels_.push_back({id, info.ledPhase, info.ledId});
        }
      }
    }
    // Callbacks rely on positions, so a short set is dropped whole: two matches out of three leave
    // zero channels.
    if (channels_.size() != config->count) {
      PW_LOG_WARN("Failed to find matching number of PPG channels for op mode %u",
                  static_cast<unsigned>(operation_));
      channels_.resize(0);
    }
  }

  Client& client_;
  uint16_t operation_ = ::nanoapps::common::ppg::kNoOperation;
  chre::FixedSizeVector<Active, kMaxActiveChannels> channels_;
  chre::FixedSizeVector<PpgData, kMaxActiveChannels> samples_;
  chre::FixedSizeVector<Controller, kMaxActiveChannels> controllers_;
  SampleCallback sample_callback_;
  ControllerCallback controller_callback_;
};

}  // namespace chre::bqm
