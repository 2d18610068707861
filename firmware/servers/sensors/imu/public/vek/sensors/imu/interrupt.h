#pragma once

// The IMU's two interrupt pins. A VudInterrupt binds one pin (its id read
// from the device's registry node) to the framework's interrupt manager; in
// interrupt context it only takes the capture time and enqueues the handler
// on the IMU device worker. A pin holds at most one queued work item: edges
// that come while it waits are folded into it (the handler reads the chip's
// state, which covers them), so a line that keeps toggling while the worker
// is held up cannot drain the framework's work items. The item is released
// before the handler runs, so an edge during the handler gets its own run.
// Interrupt gives the driver two logical flags:
// flag 0 is pin 1 (FIFO watermark), flag 1 is pin 2 (motion detection).
// Enable, disable and every handler run on the device worker.

#include <atomic>
#include <cstdint>

#include "pw_function/function.h"
#include "vud/platform/vud_intr_mgr.h"
#include "vud/vud_err.h"
#include "vud/vud_ref_counted.h"
#include "vud/vud_registry.h"
#include "vud/vud_work.h"

namespace vek::sensors::imu {

using InterruptHandler = pw::Function<void(uint64_t timestamp_ns)>;

class VudInterrupt {
 public:
  static constexpr uint8_t kNotConfigured = 255;

  // `key`: the registry property holding the interrupt id ("intr_id_1").
  // `default_trigger`: the edge used when the node sets no "trigger_type".
  explicit VudInterrupt(const char* key, uint8_t default_trigger = vud::kVudIntrTriggerFallingEdge)
      : key_(key), trigger_(default_trigger), default_trigger_(default_trigger) {}
  ~VudInterrupt();
  VudInterrupt(const VudInterrupt&) = delete;
  VudInterrupt& operator=(const VudInterrupt&) = delete;

  // A missing id property leaves the pin unconfigured (success).
  vud::VudErr Init(vud::VudRegistryNode* node);
  // kErrNotSupported when unconfigured; an already registered pin keeps its
  // handler.
  vud::VudErr Enable(InterruptHandler handler);
  void Disable();
  void SetWorker(refcount::reffed_ptr<vud::VudWorker> worker) { worker_ = std::move(worker); }

  // The interrupt manager's callback (interrupt context).
  static void OnInterrupt(void* context, const vud::VudTimestamp& timestamp);

  uint8_t id() const { return id_; }
  uint8_t trigger() const { return trigger_; }
  bool registered() const { return handle_ != nullptr; }
  // Whether a work item of this pin is queued and not started yet.
  bool queued() const { return queued_.load(); }

 private:
  static void RunHandler(void* data);

  const char* key_;
  uint8_t id_ = kNotConfigured;
  uint8_t trigger_ = vud::kVudIntrTriggerFallingEdge;
  uint8_t default_trigger_ = vud::kVudIntrTriggerFallingEdge;
  void* handle_ = nullptr;
  refcount::reffed_ptr<vud::VudWorker> worker_;
  InterruptHandler handler_;
  std::atomic<bool> queued_{false};
};

class Interrupt {
 public:
  enum Flag : uint8_t { kFlagFifo = 0, kFlagMotion = 1 };
  static constexpr uint8_t kFlagCount = 2;

  virtual ~Interrupt() = default;
  // kErrInvalidArg for a flag above 1.
  vud::VudErr Enable(uint8_t flag, InterruptHandler handler);
  vud::VudErr Disable(uint8_t flag);

 protected:
  virtual vud::VudErr DoEnable(uint8_t flag) = 0;
  virtual vud::VudErr DoDisable(uint8_t flag) = 0;
  void Dispatch(uint8_t flag, uint64_t timestamp_ns) {
    if (handlers_[flag]) handlers_[flag](timestamp_ns);
  }

 private:
  InterruptHandler handlers_[kFlagCount];
};

class MultiPinInterruptImpl : public Interrupt {
 public:
  // Both pins are required (fatal otherwise).
  MultiPinInterruptImpl(VudInterrupt* pin1, VudInterrupt* pin2);

 protected:
  vud::VudErr DoEnable(uint8_t flag) override;
  vud::VudErr DoDisable(uint8_t flag) override;

 private:
  VudInterrupt* pins_[kFlagCount];
};

}  // namespace vek::sensors::imu
