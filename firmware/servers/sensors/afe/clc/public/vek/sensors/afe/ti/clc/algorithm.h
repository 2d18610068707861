#pragma once

// Closed-loop control (CLC) algorithms. The PPG controller creates one
// through a factory by the id in its configuration, initialises it from the
// registry, starts it with the running operation, pushes every PPG frame to
// it and stops it; the algorithm turns LED controller decisions into phase
// changes and raises the update flag when the chip must be written.
//
// - id 2 (`tarvix`): the operation executor runs the running operation's
//   generated LED controllers; modes (by id) may override a channel's
//   amplifier and window settings.
// - id 3 (debug): lays out one fixed phase (its registry node) per usable
//   LED and adjusts nothing.
//
// Everything runs on the front end's worker. One executor at a time is the
// running instance: the controllers' callbacks (plain functions) reach it
// through a class-wide pointer set at start and cleared at stop.

#include <array>
#include <cstdint>
#include <optional>

#include "pw_function/function.h"
#include "pw_span/span.h"
#include "vek/sensors/afe/ti/clc/afe4xxx_pi_control.h"
#include "vek/sensors/afe/ti/ops/operation.h"
#include "vek/sensors/afe/ti/phase_manager.h"
#include "vek/sensors/afe/ti/sample_cache.h"
#include "vud/vud_err.h"
#include "vud/vud_registry.h"
#include "vud/vud_work.h"

namespace vek::sensors::afe::ti::clc {

enum AlgorithmId : uint8_t {
  kAlgorithmTarvix = 2,
  kAlgorithmDebug = 3,
};

class Algorithm {
 public:
  Algorithm(uint8_t id, PpgConfig& config) : id_(id), ppg_config_(config) {}
  virtual ~Algorithm() = default;

  // Reads "bypass" (optional), then the algorithm's own configuration.
  vud::VudErr Init(vud::VudWorker* worker, vud::VudRegistryNode* node);
  vud::VudErr Start(const ops::OperationExecutionContext& context) {
    return InternalStart(context);
  }
  vud::VudErr Update(const ops::OperationExecutionContext& context) {
    return InternalUpdate(context);
  }
  vud::VudErr Stop() { return InternalStop(); }
  // Sets `update` when the chip's phases must be written.
  vud::VudErr PushPpgSample(cache::PpgInternalSample& sample, bool& update);

  virtual void Deinit() {}
  virtual void SetPpgEffectiveSamplingPeriodNs(int64_t period_ns) { (void)period_ns; }
  virtual int64_t GetUpdateDurationNs() const = 0;
  virtual bool IsLowCtr() const { return false; }

  uint8_t id() const { return id_; }
  bool bypass() const { return bypass_; }
  PpgConfig& ppg_config() const { return ppg_config_; }

 protected:
  virtual vud::VudErr InternalInit(vud::VudWorker* worker, vud::VudRegistryNode* node) = 0;
  virtual vud::VudErr InternalStart(const ops::OperationExecutionContext& context) = 0;
  virtual vud::VudErr InternalUpdate(const ops::OperationExecutionContext& context) {
    (void)context;
    return vud::kErrNone;
  }
  virtual vud::VudErr InternalStop() { return vud::kErrNone; }
  virtual vud::VudErr InternalPushPpgSample(cache::PpgInternalSample& sample, bool& update) = 0;

  bool bypass_ = false;

 private:
  uint8_t id_;
  PpgConfig& ppg_config_;
};

namespace tarvix {

// Channel settings a mode puts in place of the generated ones (each
// optional): "rf", "offset", "target", "clc_low_threshold",
// "clc_high_threshold", "clc_raw_saturation_threshold".
struct ModeConfig {
  std::optional<uint32_t> rf;
  std::optional<int32_t> offset;
  std::optional<int32_t> target;
  std::optional<int32_t> low_threshold;
  std::optional<int32_t> high_threshold;
  std::optional<int32_t> raw_saturation_threshold;
};

class Mode {
 public:
  explicit Mode(uint8_t id) : id_(id) {}
  virtual ~Mode() = default;
  const ModeConfig& GetConfig() const { return config_; }
  vud::VudErr Init(vud::VudRegistryNode* node);
  // Non-zero takes the channel's control step over.
  virtual int ExecuteLedModeSwitch(afe4xxx_pi_control_s* control,
                                   afe4xxx_pi_control_channel_state_s* channel, int32_t ctr,
                                   int32_t ambient, int32_t led) = 0;
  uint8_t id() const { return id_; }

 private:
  uint8_t id_;
  ModeConfig config_;
};

// Mode 48: acts through its configuration only.
class HeartRateCadenceLock final : public Mode {
 public:
  HeartRateCadenceLock() : Mode(AFE4XXX_PI_MODE_HR_CADENCE_LOCK) {}
  int ExecuteLedModeSwitch(afe4xxx_pi_control_s*, afe4xxx_pi_control_channel_state_s*, int32_t,
                           int32_t, int32_t) override {
    return 0;
  }
};

// The CTR statistics of a run (reported and reset at stop).
class CtrTracker {
 public:
  static constexpr size_t kCapacity = 20;
  void Add(int32_t ctr);
  void Stop();
  int32_t min() const { return min_; }
  int32_t max() const { return max_; }
  int32_t average() const { return average_; }

 private:
  std::array<int32_t, kCapacity> values_{};
  size_t count_ = 0;
  size_t next_ = 0;
  int32_t min_ = 0;
  int32_t max_ = 0;
  int32_t average_ = 0;
};

class OperationExecutor {
 public:
  using TraceFunction =
      pw::Function<void(uint64_t time_ns, const afe4xxx_pi_control_channel_state_s& channel,
                        const afe4xxx_pi_control_sample_s& sample)>;

  explicit OperationExecutor(PpgConfig& config) : ppg_config_(config) {}
  virtual ~OperationExecutor() = default;

  virtual vud::VudErr Start(const ops::Operation& op, bool bypass);
  virtual vud::VudErr Stop();
  virtual vud::VudErr Init(vud::VudWorker* worker, vud::VudRegistryNode* node) {
    (void)worker;
    (void)node;
    return vud::kErrNone;
  }
  virtual bool IsLowCtr() const { return false; }

  vud::VudErr Update();
  void SetModes(pw::span<Mode* const> modes) { modes_ = modes; }
  // One frame: the controllers' step; `update` as the phases changed.
  void ProcessPpgSample(cache::PpgInternalSample& sample, bool& update);
  void SetChannelMode(uint8_t channel_index, uint8_t mode_id);

  static void RegisterClcTrace(TraceFunction&& trace);
  static void UnregisterClcTrace();

  bool IsActive() const { return op_ != nullptr; }
  const ops::Operation* operation() const { return op_; }
  afe4xxx_pi_control_s& control() { return control_; }
  uint8_t configured_channel_count() const { return configured_channels_; }
  bool update_pending() const { return update_pending_; }

 private:
  void InitClc();
  vud::VudErr SyncPhasesConfigAndStates();
  void MaskClcPhases(uint32_t phase_mask);
  void PublishPhaseContexts();
  Mode* GetModeById(uint8_t id);
  void SetLedCurrent(size_t phase, uint8_t code);
  void SetPhaseCurrent(PhaseConfig& phase, float ma);
  void SetPhaseGain(size_t phase, uint32_t rf);
  void SetPhaseOffset(size_t phase, int32_t offset);

  static void OnSetLedCurrent(afe4xxx_pi_control_s* control, uint8_t phase_number, uint8_t code);
  static int OnModeSwitch(afe4xxx_pi_control_s* control,
                          afe4xxx_pi_control_channel_state_s* channel, bool saturated, int32_t ctr,
                          int32_t ambient, int32_t led);
  static void OnTrace(const afe4xxx_pi_control_channel_state_s* channel,
                      const afe4xxx_pi_control_sample_s* sample);

  static OperationExecutor* instance_;
  static TraceFunction trace_;

  afe4xxx_pi_control_s control_{};
  PpgConfig& ppg_config_;
  const ops::Operation* op_ = nullptr;
  pw::span<Mode* const> modes_;
  Mode* mode_cache_ = nullptr;
  std::optional<afe4xxx_pi_control_s> previous_;
  uint8_t clc_tags_ = 0;
  bool update_pending_ = false;
  bool bypass_ = false;
  uint8_t configured_channels_ = 0;
};

class AlgorithmImplBase : public Algorithm {
 public:
  explicit AlgorithmImplBase(PpgConfig& config) : Algorithm(kAlgorithmTarvix, config) {}

  void SetPpgEffectiveSamplingPeriodNs(int64_t period_ns) override;
  int64_t GetUpdateDurationNs() const override { return update_duration_ns_; }
  bool IsLowCtr() const override { return GetOpExecutor().IsLowCtr(); }

  virtual pw::span<Mode* const> GetModes() { return {}; }
  virtual OperationExecutor& GetOpExecutor() = 0;
  virtual const OperationExecutor& GetOpExecutor() const = 0;

 protected:
  vud::VudErr InternalInit(vud::VudWorker* worker, vud::VudRegistryNode* node) override;
  vud::VudErr InternalStart(const ops::OperationExecutionContext& context) override;
  vud::VudErr InternalUpdate(const ops::OperationExecutionContext& context) override;
  vud::VudErr InternalStop() override;
  vud::VudErr InternalPushPpgSample(cache::PpgInternalSample& sample, bool& update) override;

 private:
  int64_t update_duration_ns_ = 0;
};

}  // namespace tarvix

namespace gen2::tarvix {

class OperationExecutorImpl final : public clc::tarvix::OperationExecutor {
 public:
  using OperationExecutor::OperationExecutor;
  vud::VudErr Init(vud::VudWorker* worker, vud::VudRegistryNode* node) override;
  vud::VudErr Stop() override;
  bool IsLowCtr() const override { return ctr_mode_ == 1; }
  int32_t ctr_threshold() const { return ctr_threshold_; }
  clc::tarvix::CtrTracker& ctr_tracker() { return ctr_tracker_; }

 private:
  uint8_t ctr_mode_ = 0;
  int32_t ctr_threshold_ = 400;
  clc::tarvix::CtrTracker ctr_tracker_;
};

class AlgorithmImpl : public clc::tarvix::AlgorithmImplBase {
 public:
  explicit AlgorithmImpl(PpgConfig& config) : AlgorithmImplBase(config), executor_(config) {}
  clc::tarvix::OperationExecutor& GetOpExecutor() override { return executor_; }
  const clc::tarvix::OperationExecutor& GetOpExecutor() const override { return executor_; }

 private:
  OperationExecutorImpl executor_;
};

}  // namespace gen2::tarvix

namespace debug {

class AlgorithmImpl final : public Algorithm {
 public:
  explicit AlgorithmImpl(PpgConfig& config) : Algorithm(kAlgorithmDebug, config) {}
  int64_t GetUpdateDurationNs() const override { return 0; }

 protected:
  vud::VudErr InternalInit(vud::VudWorker* worker, vud::VudRegistryNode* node) override;
  vud::VudErr InternalStart(const ops::OperationExecutionContext& context) override;
  vud::VudErr InternalPushPpgSample(cache::PpgInternalSample&, bool&) override {
    return vud::kErrNone;
  }

 private:
  PhaseConfig template_{};
};

}  // namespace debug

// An algorithm handed out by a factory; `owned` ones are destroyed by the
// factory when released.
class AlgorithmFactory;
struct AlgorithmDeleter {
  AlgorithmFactory* factory = nullptr;
  bool owned = false;
  void operator()(Algorithm* algorithm) const;
};

class AlgorithmFactory {
 public:
  virtual ~AlgorithmFactory() = default;
  // Null when this factory has no algorithm for `id`.
  virtual Algorithm* Create(uint8_t id, bool& owned) = 0;
  virtual void Destroy(Algorithm* algorithm) = 0;
};

// Id 2: the board's algorithm (kept); id 3: a debug algorithm over the same
// PPG configuration (one at a time, destroyed on release).
class AlgorithmFactoryImpl final : public AlgorithmFactory {
 public:
  explicit AlgorithmFactoryImpl(Algorithm& board_algorithm) : board_(board_algorithm) {}
  Algorithm* Create(uint8_t id, bool& owned) override;
  void Destroy(Algorithm* algorithm) override;

 private:
  Algorithm& board_;
  std::optional<debug::AlgorithmImpl> debug_;
};

}  // namespace vek::sensors::afe::ti::clc
