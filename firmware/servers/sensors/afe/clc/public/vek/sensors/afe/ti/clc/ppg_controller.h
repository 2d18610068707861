#pragma once

// The PPG controller ("PPG Controller", framework type 38, node "/clc"):
// feeds every PPG frame to the closed-loop algorithm, writes the phases it
// changed at the end of the FIFO batch, and publishes one controller sample
// per changed phase with the next frame, so that consumers can read the PPG
// values that follow:
//
//   [0] phase id, [1] LED current in mA, then per TIA 0-3: rf, offset.
//
// The PPG sensor owns it and shares its PPG configuration; everything runs
// on the front end's worker. Registry: "algorithm_id" (2 default) and a
// child named by that id with the algorithm's own configuration.

#include <cstdint>
#include <memory>

#include "pw_containers/inline_queue.h"
#include "vek/sensors/afe/ti/clc/algorithm.h"
#include "vek/sensors/afe/ti/sample_cache.h"
#include "vek/sensors/afe/ti/sensor.h"

namespace vek::sensors::afe::ti {

inline constexpr uint32_t kPpgControllerSampleValues = 10;

// One published controller sample as its typed clients read it: the time,
// then the phase id, the phase's LED current and each of the four
// amplifiers' feedback resistor and offset.
struct PpgControllerSample {
  uint64_t timestamp_ns;
  std::array<float, kPpgControllerSampleValues> values;
};

class PpgController final : public Sensor {
 public:
  static constexpr vud::VudSensorType kFrameworkType = 38;
  static constexpr char kName[] = "PPG Controller";
  static constexpr uint32_t kMaxPpgSamplesPerBatch = 5;

  explicit PpgController(PpgConfig& config);

  void SetAlgoFactory(clc::AlgorithmFactory* factory) { factory_ = factory; }

  vud::VudErr Init(vud::VudRegistryNode* node) override;
  vud::VudErr LoadConfig() override;
  vud::VudErr GetSensorNode(refcount::reffed_ptr<vud::VudRegistryNode>& node) override;
  uint32_t GetDataVectorSize() override { return kPpgControllerSampleValues; }
  vud::VudErr StartFifoBatch() override;
  vud::VudErr EndFifoBatch(uint64_t time_ns) override;
  void Deinit() override;

  vud::VudErr Start(const ops::OperationExecutionContext& context);
  vud::VudErr Stop();
  vud::VudErr Flush() { return FlushSampleEventFifo(); }
  vud::VudErr ProcessPpgSample(cache::PpgInternalSample& sample);
  // A checked failure without an algorithm.
  clc::Algorithm& GetClcAlgorithm() const;
  bool HasClcAlgorithm() const { return algorithm_ != nullptr; }
  uint32_t GetMaxPpgSamplesPerBatch() const { return started_ ? kMaxPpgSamplesPerBatch : 0; }

  bool started() const { return started_; }
  bool publish_pending() const { return publish_pending_; }
  uint8_t algorithm_id() const { return algorithm_id_; }

  // Exposed for the device-free tests: the phase manager and cache the
  // device would give.
  void SetDeviceParts(PhaseManager* phases,
                      cache::SampleCache<cache::PpgControllerCacheSample>* samples);

 private:
  void ResetActiveAlgorithm();
  vud::VudErr UpdateAfeIfRequired();
  vud::VudErr PublishSample(uint64_t timestamp_ns);
  vud::VudErr PublishCacheSample(cache::PpgControllerCacheSample& sample);
  bool Running() const;

  PpgConfig& ppg_config_;
  uint8_t algorithm_id_ = clc::kAlgorithmTarvix;
  bool publish_pending_ = false;
  bool in_batch_ = false;
  clc::AlgorithmFactory* factory_ = nullptr;
  std::unique_ptr<clc::Algorithm, clc::AlgorithmDeleter> algorithm_;
  bool started_ = false;
  bool update_required_ = false;
  pw::InlineQueue<uint8_t, kMaxPhases> updated_phases_;
  PhaseManager* phases_ = nullptr;
  cache::SampleCache<cache::PpgControllerCacheSample>* samples_ = nullptr;
};

}  // namespace vek::sensors::afe::ti
