#pragma once

// The sensor compression nanoapp's green-PPG input over the nanoapp PPG
// client (40 ms sampling, 1 s batches, one LED channel entry). It follows the
// front end's operation: before PPG data is used it reads the current
// operation id and, when that changed, chooses the operation's green channel
// anew; an operation switch is handed to the client and does the same. PPG
// readings the 25 Hz down-sampler keeps become the green channel's LED value;
// controller readings of the green channel's phase become controller
// samples. Without a green channel nothing reaches the algorithm. Event
// thread only.
//
// Written against the client's interface (the firmware's
// chre::extensions::sensors::ppg::ChrePpgClient in the image).

#include <cstdint>
#include <span>

#include "nanoapps/common/ppg_green_channel.h"
#include "pw_log/log.h"
#include "pw_status/status.h"
#include "sensor_compression/app_manager.h"
#include "tarvix/algorithms/sample_utils.h"

struct chrexPpgChannelInfo;
struct chrexPpgLedChannel;
struct chrexSensorPpgControllerSampleData;

namespace chre::sensor_compression {

inline constexpr uint64_t kPpgIntervalNs = 40'000'000;
inline constexpr uint64_t kPpgLatencyNs = 1'000'000'000;
// The LED channel list the handler asks the front end for has one entry:
// the green LEDs (the front end's LED type 0; it takes types 0-3 only) for
// the channels of the green category.
inline constexpr uint8_t kGreenLedGroup = 0;
inline constexpr uint32_t kGreenChannelMask = ::nanoapps::common::ppg::kGreenCategoryBit;

template <typename Client, typename ChannelInfo = chrexPpgChannelInfo,
          typename ControllerReading = chrexSensorPpgControllerSampleData,
          typename LedChannel = chrexPpgLedChannel>
class PpgHandler final : public PpgInputInterface {
 public:
  PpgHandler(Client& client, std::span<const LedChannel> led_channels)
      : client_(client), led_channels_(led_channels) {}

  pw::Status SetHandle() override {
    client_.interval_ns = kPpgIntervalNs;
    client_.latency_ns = kPpgLatencyNs;
    if (!client_.Init()) {
      PW_LOG_ERROR("Failed to init sensors");
      return pw::Status::Internal();
    }
    return pw::OkStatus();
  }

  pw::Status Subscribe() override {
    if (!client_.SetLedChannels(led_channels_.data(),
                                static_cast<uint32_t>(led_channels_.size()))) {
      PW_LOG_ERROR("Failed to set LED channels");
      return pw::Status::Internal();
    }
    if (!client_.Start()) {
      PW_LOG_ERROR("Failed to start PPG client");
      return pw::Status::Internal();
    }
    return pw::OkStatus();
  }

  pw::Status Unsubscribe() override {
    const bool stopped = client_.Stop();
    green_.Forget();
    operation_ = ::nanoapps::common::ppg::kNoOperation;
    if (!stopped) {
      PW_LOG_ERROR("Failed to stop PPG client");
      return pw::Status::Internal();
    }
    return pw::OkStatus();
  }

  void HandleEventData(const void* event_data) override {
    if (event_data == nullptr) {
      PW_LOG_ERROR("PPG Data pointer is null.");
      return;
    }
    if (!GetUpdatedChannelsIfNeeded()) {
      PW_LOG_ERROR("Failed to get updated channels");
      return;
    }
    if (!green_.found() || algorithm_ == nullptr) return;
    ::nanoapps::common::ppg::ForEachReading<::nanoapps::common::ppg::PpgReading>(
        event_data, [this](uint64_t time, const ::nanoapps::common::ppg::PpgReading& reading) {
          if (!downsampler_.ShouldUseSample(time)) return true;
          int32_t led = 0;
          if (!client_.GetLedDataByChannelId(green_.channel(), reading.values, &led)) {
            PW_LOG_ERROR("Failed to read PPG LED data");
            return false;
          }
          algorithm_->AddPpgSample(time, static_cast<float>(led));
          return true;
        });
  }

  void HandleControllerData(const void* event_data) override {
    if (!green_.found() || algorithm_ == nullptr) return;
    ::nanoapps::common::ppg::ForEachReading<ControllerReading>(
        event_data, [this](uint64_t time, const ControllerReading& reading) {
          // values[0] is the reading's phase, values[1] its LED current.
          if (green_.IsGreenPhase(reading.values[0])) {
            controller_ = reading.values[1];
            algorithm_->AddPpgControllerSample(time, controller_);
          }
          return true;
        });
  }

  void OnOpModeSwitch(const void* event_data) override {
    client_.ProcessOpSwitchEvent(event_data);
    uint16_t next = operation_;
    client_.GetCurrentOperationId(&next);
    PW_LOG_INFO("[PPG Op Switch] %u -> %u", static_cast<unsigned>(operation_),
                static_cast<unsigned>(next));
    GetUpdatedChannelsIfNeeded();
  }

  void SetAlgorithm(algo::CompressionAlgorithmPort* algorithm) override { algorithm_ = algorithm; }

  bool has_green_channel() const { return green_.found(); }
  uint32_t channel() const { return green_.channel(); }
  uint16_t operation() const { return operation_; }
  float controller() const { return controller_; }

 private:
  // Reads the operation in force and chooses its green channel when it is
  // new; false when the operation cannot be read.
  bool GetUpdatedChannelsIfNeeded() {
    uint16_t current = 0;
    if (!client_.GetCurrentOperationId(&current)) {
      PW_LOG_ERROR("Failed to get op ID");
      return false;
    }
    if (current != operation_) {
      operation_ = current;
      green_.Choose(client_, operation_);
    }
    return true;
  }

  Client& client_;
  std::span<const LedChannel> led_channels_;
  algo::CompressionAlgorithmPort* algorithm_ = nullptr;
  uint16_t operation_ = ::nanoapps::common::ppg::kNoOperation;
  ::nanoapps::common::ppg::GreenChannel<ChannelInfo> green_;
  float controller_ = 0;
  ::tarvix::algorithms::Downsampler downsampler_{kInputRateHz};
};

}  // namespace chre::sensor_compression
