#pragma once

// Operations: the complete ways of running the optical front end for PPG.
// An operation's chip-independent facts (channel map, PRF period, sample
// periods, LED current limits, LED controller initialiser) are generated
// (operations_gen.cc); its options and phase definitions are registry data
// below "/ops/<id>" (the children of that node, in order, are its phases),
// with shared defaults in "/ops/defaults". Everything runs on the front
// end's worker.
//
// Registry keys of an operation (all optional): "tags" (bit 0 enabled,
// bit 1 closed-loop modes, bit 2 ambient DAC for the LED, bit 3 channel
// masking; ANDed with the defaults' "supported_tags"), "led_current_range",
// "low_ctr_led_current_range", "period_factor", "prf", "sensor_mask",
// "rev" ("major.minor"), "phase_timing_mode", "led_driver_threshold".
// The children "emg" and "ei" of an operation's node are not phases: they
// hold its EMG and EI settings, loaded each time they are asked for.

#include <cstdint>
#include <optional>

#include "pw_span/span.h"
#include "vek/sensors/afe/ti/afe_types.h"
#include "vek/sensors/afe/ti/clc/afe4xxx_pi_control.h"
#include "vek/sensors/afe/ti/ei/ei_config.h"
#include "vek/sensors/afe/ti/emg/emg_config.h"
#include "vek/sensors/afe/ti/operation_manager.h"
#include "vek/sensors/afe/ti/phase_manager.h"
#include "vek/sensors/afe/ti/ppg_types.h"
#include "vud/vud_err.h"
#include "vud/vud_registry.h"

namespace vek::sensors::afe::ti::ops {

inline constexpr uint8_t kTagEnabled = 1u << 0;
inline constexpr uint8_t kTagClcModes = 1u << 1;
inline constexpr uint8_t kTagAmbientDacForLed = 1u << 2;
inline constexpr uint8_t kTagChannelMasking = 1u << 3;
inline constexpr char kEmgNodeName[] = "emg";
inline constexpr char kEiNodeName[] = "ei";

// "/ops/defaults".
struct DefaultConfig {
  uint16_t led_current_range = 100;
  uint8_t phase_timing_mode = 0;
  float led_driver_threshold = 1000.0f;
  uint8_t supported_tags = 0xF;
};

// Walks an operation's phase nodes in order.
class PhaseConfigIterator {
 public:
  explicit PhaseConfigIterator(vud::VudRegistryNode* first) : next_(first) {}
  // The next phase parsed over the operation defaults; null at the end or
  // when a phase does not parse (`failed` tells which).
  const PhaseConfig* Next();
  bool failed() const { return failed_; }

 private:
  vud::VudRegistryNode* next_;
  PhaseConfig phase_{};
  bool failed_ = false;
};

class AbstractOperation {
 public:
  virtual ~AbstractOperation() = default;
  virtual vud::VudErr Init(vud::VudRegistryNode* node) = 0;
  virtual uint16_t GetSupportedChannelMask() const = 0;
  virtual pw::span<const ChannelContext> GetChannelContexts() const = 0;
  virtual uint16_t GetMaxLedCurrentMilliamps(bool low_ctr) const {
    (void)low_ctr;
    return 0;
  }
  virtual PhaseConfigIterator GetPhaseConfigIterator() const = 0;
  virtual TimeSlotConfig GetTimeSlotConfig() const { return {}; }
  // The operation's EMG and EI settings (kErrNotSupported: none).
  virtual vud::VudErr GetEmgConfig(emg::Config& out) const {
    (void)out;
    return vud::kErrNotSupported;
  }
  virtual vud::VudErr GetEiConfig(ei::Config& out) const {
    (void)out;
    return vud::kErrNotSupported;
  }
  virtual int64_t GetSensorSamplePeriodNs(SensorType type) const {
    (void)type;
    return 0;
  }
  virtual clc::afe4xxx_pi_control_init_fn GetClcInitOperation() const = 0;
  virtual int64_t GetPrfDurationNs() const { return 0; }
};

class Operation : public AbstractOperation {
 public:
  explicit Operation(OperationId id) : id_(id) {}

  vud::VudErr Init(vud::VudRegistryNode* node) override;
  uint16_t GetSupportedChannelMask() const override { return supported_channel_mask_; }

  OperationId id() const { return id_; }
  uint8_t tags() const { return tags_; }
  bool enabled() const { return (tags_ & kTagEnabled) != 0; }
  uint16_t led_current_range() const { return led_current_range_; }
  uint16_t low_ctr_led_current_range() const { return low_ctr_led_current_range_; }
  uint8_t period_factor() const { return period_factor_; }
  uint16_t prf() const { return prf_; }
  uint8_t sensor_mask() const { return sensor_mask_; }
  uint16_t rev_major() const { return rev_major_; }
  uint8_t rev_minor() const { return rev_minor_; }
  uint8_t phase_timing_mode() const { return phase_timing_mode_; }
  float led_driver_threshold() const { return led_driver_threshold_; }

  static const DefaultConfig& default_config() { return default_config_; }
  // Reads "defaults" below `ops` (its four keys, each optional).
  static vud::VudErr InitDefaultConfig(vud::VudRegistryNode* ops);
  static void ResetDefaultConfig() { default_config_ = {}; }

  // "major.minor" (minor optional) into its two numbers.
  static bool ParseRevisionFromString(const char* text, uint16_t& major, uint8_t& minor);

 protected:
  vud::VudErr LoadConfig(vud::VudRegistryNode* node);

 private:
  static DefaultConfig default_config_;
  OperationId id_;
  uint8_t tags_ = 0;
  uint16_t led_current_range_ = 0;
  uint16_t low_ctr_led_current_range_ = 0;
  uint8_t period_factor_ = 1;
  uint16_t prf_ = 0;
  uint8_t sensor_mask_ = 1;
  uint16_t rev_major_ = 0;
  uint8_t rev_minor_ = 0;
  uint8_t phase_timing_mode_ = 0;
  float led_driver_threshold_ = 1000.0f;
  uint16_t supported_channel_mask_ = 0;
};

class RegistryOperation : public Operation {
 public:
  using Operation::Operation;
  vud::VudErr Init(vud::VudRegistryNode* node) override;
  PhaseConfigIterator GetPhaseConfigIterator() const override;
  // Loaded from the child "emg" or "ei" of the operation's node; a missing
  // child is logged and its error returned.
  vud::VudErr GetEmgConfig(emg::Config& out) const override;
  vud::VudErr GetEiConfig(ei::Config& out) const override;
  vud::VudRegistryNode* node() const { return node_.get(); }

 private:
  vud::VudErr FindSettingsNode(const char* name,
                               refcount::reffed_ptr<vud::VudRegistryNode>& out) const;
  refcount::reffed_ptr<vud::VudRegistryNode> node_;
};

// The operation to run and the channels it serves.
struct OperationExecutionContext {
  const Operation* operation = nullptr;
  uint16_t channel_mask = 0;

  OperationExecutionContext() = default;
  OperationExecutionContext(const Operation* op, uint16_t mask)
      : operation(op), channel_mask(mask) {}
  explicit OperationExecutionContext(const Operation* op)
      : operation(op), channel_mask(op != nullptr ? op->GetSupportedChannelMask() : 0) {}
};

// The board's operations.
class OperationRegistry {
 public:
  virtual ~OperationRegistry() = default;
  virtual pw::span<Operation* const> GetOperations() const = 0;
  virtual Operation& GetFactoryOperation() const = 0;
  // Null (logged) when no operation has `id`.
  Operation* GetOperationById(OperationId id) const;
};

// Loads the options and phases of every operation of a registry from
// "/ops", and again whenever "/ops" changes.
class OperationRegistryLoader {
 public:
  explicit OperationRegistryLoader(const OperationRegistry& registry) : registry_(registry) {}
  virtual ~OperationRegistryLoader();
  vud::VudErr Init(vud::VudWorker* worker);
  void Deinit();
  vud::VudErr InitOps();

 private:
  static void OnRegistryEvent(void* ctx, vud::VudRegistryEvent* event);
  const OperationRegistry& registry_;
  refcount::reffed_ptr<vud::VudRegistryNode> ops_;
  refcount::reffed_ptr<vud::VudRegistryMgr::VudRegistryEventListener> listener_;
};

}  // namespace vek::sensors::afe::ti::ops
