#pragma once

// The PPG side of a PPG-foundation collection: follows the optical front
// end's operation switches, keeps the latest LED-controller sample of each
// channel of the running operation, reports each as an LED-current change,
// and turns raw PPG samples into six averaged photocurrent codes, one per
// channel group. Everything runs on the collection's worker.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "pw_function/function.h"
#include "vek/sensors/afe/ppg_client.h"
#include "vek/sensors/ppg_found/ppg_found_data.h"

namespace vek::sensors::ppg_found {

// Channel indexes of the running operation whose photocurrents are averaged
// into one value.
struct ChannelIdGroup {
  uint32_t count = 0;  // 1 ... 4
  std::array<uint32_t, 4> channels{};
};
using ChannelGroups = std::array<ChannelIdGroup, kNumPpgGroups>;

// The board's groups, in encoding order.
inline constexpr ChannelGroups kTekovaAveragingConfig = {{
    {1, {4}},
    {2, {15, 16}},
    {2, {11, 12}},
    {2, {17, 18}},
    {2, {13, 14}},
    {2, {19, 20}},
}};

// Framework time to the application processor's clock; the framework time
// itself when no conversion is known (logged).
uint64_t GetAndroidTimeNsFromVudTimeNs(uint64_t vud_ns);
// The application processor's current time.
uint64_t GetAndroidTimeNs();

class PpgHandler {
 public:
  static constexpr std::array<afe::OperationId, 4> kPpgFoundOps = {87, 88, 147, 148};
  static constexpr size_t kMaxOpModeChannels = 27;
  // A controller sample from its phase field on: phase, LED current, then
  // each amplifier's feedback resistor and offset.
  using PhaseSample = std::array<float, afe::ti::kPpgControllerSampleValues>;
  using ControllerUpdateCallback = pw::Function<void(const ControllerUpdate&)>;

  PpgHandler(afe::PpgClient& ppg_client, ControllerUpdateCallback on_update,
             const ChannelGroups& groups)
      : ppg_client_(ppg_client), on_update_(std::move(on_update)), groups_(groups) {}

  // The PPG client's operation-switch callback.
  void OnOpSwitch(void* context, afe::OperationId id);
  void HandleControllerData(afe::PpgControllerClient::Iterator* it);
  // Fills `batch` from `it` with at most PpgBatch::kMaxNumSamples samples.
  // True when the batch is full and `it` may hold more; nothing is read
  // unless the operation is appropriate and every channel is configured.
  bool HandleRawPpgData(PpgBatch& batch, afe::PpgClient::Iterator* it);
  // An operation is known and it is one the collection records.
  bool IsAppropriateOpMode() const;
  bool AllChannelConfigsSet() const;
  void ProcessControllerUpdateForChannel(size_t channel,
                                         const afe::ti::PpgControllerSample& sample);
  void ReadPpgCtrSample(PpgBatch& batch, const vud::VudSampleEventNew& sample);
  uint32_t GetActiveCtrForGroup(size_t group, const vud::VudSampleEventNew& sample);

  std::optional<afe::OperationId> operation_id() const { return operation_id_; }
  bool all_channels_configured() const { return all_channels_configured_; }

 private:
  afe::PpgClient& ppg_client_;
  ControllerUpdateCallback on_update_;
  const ChannelGroups& groups_;
  std::array<std::optional<uint32_t>, kMaxOpModeChannels> phase_index_{};
  std::array<std::optional<PhaseSample>, kMaxOpModeChannels> phase_sample_{};
  std::optional<afe::OperationId> operation_id_;
  uint32_t channel_count_ = 0;
  bool all_channels_configured_ = false;
};

}  // namespace vek::sensors::ppg_found
