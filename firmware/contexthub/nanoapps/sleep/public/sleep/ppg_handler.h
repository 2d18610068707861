#pragma once

// The sleep nanoapp's PPG input (used when its model takes PPG): over the
// nanoapp PPG client it follows the front end's operation, picks the green
// channel of each operation and turns every PPG reading into one sample
// (absolute time, the green channel's LED value, the last controller value
// of that channel's phase) for the nanoapp. Event thread only.
//
// PpgHandler is written against the client's interface (the firmware's
// chre::extensions::sensors::ppg::ChrePpgClient in the image); the nanoapp
// holds it through PpgHandlerInterface.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "chre.h"
#include "pw_log/log.h"

struct chrexPpgChannelInfo;
struct chrexSensorPpgControllerSampleData;

namespace chre::sleep_nanoapp::ppg_handler {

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

class PpgHandlerInterface {
 public:
  using SampleCallback = void (*)(void* context, uint64_t timestamp_ns, float led,
                                  float controller);
  virtual ~PpgHandlerInterface() = default;
  virtual bool Init(SampleCallback callback, void* context) = 0;
  virtual bool StartPpg() = 0;
  virtual bool StopPpg() = 0;
  // Event data of the PPG sensor (0x01C9), the PPG controller (0x01CA) and
  // the front end's operation switch (468).
  virtual void HandlePpgData(const void* data) = 0;
  virtual void HandlePpgControllerData(const void* data) = 0;
  virtual void HandleOpSwitch(const void* data) = 0;
  virtual bool has_green_channel() const = 0;
};

template <typename Client, typename ChannelInfo = chrexPpgChannelInfo,
          typename ControllerReading = chrexSensorPpgControllerSampleData>
class PpgHandler final : public PpgHandlerInterface {
 public:
  explicit PpgHandler(Client& client) : client_(client) {}

  bool Init(SampleCallback callback, void* context) override {
    callback_ = callback;
    context_ = context;
    return callback_ != nullptr && client_.Init();
  }

  bool StartPpg() override {
    if (!client_.Start()) return false;
    uint16_t op = 0;
    if (client_.GetCurrentOperationId(&op)) op_ = op;
    PickGreenChannel();
    return true;
  }

  bool StopPpg() override {
    green_ = false;
    return client_.Stop();
  }

  void HandleOpSwitch(const void* data) override {
    uint16_t next = op_;
    client_.ProcessOpSwitchEvent(data);
    client_.GetCurrentOperationId(&next);
    PW_LOG_INFO("[PPG Op Switch] %u -> %u.", static_cast<unsigned>(op_),
                static_cast<unsigned>(next));
    op_ = next;
    PickGreenChannel();
  }

  void HandlePpgControllerData(const void* data) override {
    if (data == nullptr || !green_) return;
    const auto& header = *static_cast<const chreSensorDataHeader*>(data);
    const auto* bytes = static_cast<const uint8_t*>(data) + sizeof(chreSensorDataHeader);
    for (uint16_t i = 0; i < header.readingCount; ++i) {
      ControllerReading reading;
      std::memcpy(&reading, bytes + i * sizeof(ControllerReading), sizeof(reading));
      // values[0] is the reading's phase, values[1] its LED current.
      if (reading.values[0] == static_cast<float>(phase_)) controller_ = reading.values[1];
    }
  }

  void HandlePpgData(const void* data) override {
    if (data == nullptr || !green_ || callback_ == nullptr) return;
    const auto& header = *static_cast<const chreSensorDataHeader*>(data);
    const auto* bytes = static_cast<const uint8_t*>(data) + sizeof(chreSensorDataHeader);
    uint64_t time = header.baseTimestamp;
    for (uint16_t i = 0; i < header.readingCount; ++i) {
      PpgReading reading;
      std::memcpy(&reading, bytes + i * sizeof(PpgReading), sizeof(reading));
      time += reading.timestampDelta;
      int32_t led = 0;
      if (!client_.GetLedDataByChannelId(static_cast<uint32_t>(channel_), reading.values, &led)) {
        PW_LOG_ERROR("Failed to read PPG LED data.");
        return;
      }
      callback_(context_, time, static_cast<float>(led), controller_);
    }
  }

  bool has_green_channel() const override { return green_; }
  size_t channel() const { return channel_; }
  size_t phase() const { return phase_; }

 private:
  void PickGreenChannel() {
    green_ = false;
    uint32_t count = 0;
    if (!client_.GetChannelCount(&count)) {
      PW_LOG_WARN("Couldn't retrieve channel count for new op mode. Running without green "
                  "channel.");
      return;
    }
    for (size_t i = 0; i < count; ++i) {
      ChannelInfo info{};
      if (!client_.GetChannelInfo(static_cast<uint32_t>(i), &info)) {
        PW_LOG_ERROR("Failed to extract channel id %u", static_cast<unsigned>(i));
        continue;
      }
      if (info.ledType == kGreenLedType && (info.categories & kGreenCategoryBit) != 0 &&
          info.channelType == kGreenChannelType) {
        green_ = true;
        channel_ = i;
        phase_ = info.ledPhase;
        PW_LOG_INFO("Identified compatible green channel: %u (Phase index: %u).",
                    static_cast<unsigned>(channel_), static_cast<unsigned>(phase_));
        return;
      }
    }
    PW_LOG_WARN("No suitable green channel found in Op %u. Continuing without green channel.",
                static_cast<unsigned>(op_));
  }

  Client& client_;
  SampleCallback callback_ = nullptr;
  void* context_ = nullptr;
  uint16_t op_ = 0;
  bool green_ = false;
  size_t channel_ = 0;
  size_t phase_ = 0;
  float controller_ = 0;
};

}  // namespace chre::sleep_nanoapp::ppg_handler
