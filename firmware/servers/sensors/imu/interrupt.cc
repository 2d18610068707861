// Turns edges on the IMU's interrupt pins into handler calls on a worker. OnInterrupt, registered
// with the framework's interrupt manager, converts the edge's time to nanoseconds and enqueues
// RunHandler, which calls the handler later. The two share queued_, which is set while an item
// waits, so that further edges add no second one. Above the pins, Interrupt keeps one handler per
// flag and MultiPinInterruptImpl maps each flag to one of two pins. Init has to run before Enable,
// and without a worker an edge only counts as a failed enqueue.
#define PW_LOG_MODULE_NAME "ImuIntr"

#include "vek/sensors/imu/interrupt.h"

#include "pw_assert/check.h"
#include "pw_log/log.h"
#include "vek/sensors/imu/imu_types.h"
#include "vud/vud_time.h"

namespace vek::sensors::imu {
namespace {

struct InterruptWork {
  VudInterrupt* pin;
  uint64_t timestamp_ns;
};

uint64_t TimestampToNs(const vud::VudTimestamp& timestamp) {
  const uint64_t value = vud::VudTimestampValue(timestamp);
  return vud::VudTimestampIsNs(timestamp) ? value : vud::VudTicksToNs(value);
}

}  // namespace

VudInterrupt::~VudInterrupt() { Disable(); }

// A pin missing from the registry is not an error: Init succeeds with id_ at kNotConfigured, and
// only Enable then answers kErrNotSupported. A read that fails for another reason is returned.
vud::VudErr VudInterrupt::Init(vud::VudRegistryNode* node) {
  if (node == nullptr) return vud::kErrInvalidArg;
  uint8_t id = 0;
  vud::VudErr err = node->GetPropValue(key_, &id);
  if (err == vud::kErrNotFound) {
    id_ = kNotConfigured;
    return vud::kErrNone;
  }
  if (err != vud::kErrNone) {
    id_ = kNotConfigured;
    PW_LOG_ERROR("Failed to read registry for interrupt id");
    return err;
  }
  id_ = id;
  uint8_t trigger = 0;
  err = node->GetPropValue("trigger_type", &trigger);
  if (err == vud::kErrNotFound) {
    PW_LOG_INFO(
        "trigger type isn't set for %hhi, default to %s", static_cast<signed char>(id_),
        default_trigger_ == vud::kVudIntrTriggerFallingEdge ? "Falling Edge" : "Rising Edge");
    trigger_ = default_trigger_;
    return vud::kErrNone;
  }
  if (err != vud::kErrNone) {
    // Unlike a missing trigger type, a failed read is reported, but id_ and a usable trigger are
    // already in place.
    trigger_ = default_trigger_;
    PW_LOG_ERROR("read registry trigger type for %hhi failed, %hhu", static_cast<signed char>(id_),
                 static_cast<uint8_t>(err));
    return err;
  }
  trigger_ = trigger;
  return vud::kErrNone;
}

vud::VudErr VudInterrupt::Enable(InterruptHandler handler) {
  if (id_ == kNotConfigured) {
    PW_LOG_WARN("Interrupt isn't supported");
    return vud::kErrNotSupported;
  }
  // Enabling a registered pin succeeds but keeps the handler it has; the new one is dropped. Call
  // Disable first to replace it.
  if (handle_ != nullptr) return vud::kErrNone;
  // An item dropped unrun while the pin was off must not hold it shut.
  queued_.store(false);
  void* handle = nullptr;
  const vud::VudErr err =
      vud::VudIntrMgr::RegisterInterrupt(id_, static_cast<vud::VudIntrTriggerType>(trigger_),
                                         &VudInterrupt::OnInterrupt, this, &handle, nullptr);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("Register interrupt for id %hhi failed %hhu", static_cast<signed char>(id_),
                 static_cast<uint8_t>(err));
    return err;
  }
  handler_ = std::move(handler);
  handle_ = handle;
  return handle_ == nullptr ? vud::kErrInvalidArg : vud::kErrNone;
}

void VudInterrupt::Disable() {
  if (handle_ == nullptr) {
    PW_LOG_WARN("disabling an unregistered interrupt.");
    return;
  }
  vud::VudIntrMgr::UnregisterInterrupt(handle_);
  handle_ = nullptr;
  handler_ = nullptr;
}

void VudInterrupt::OnInterrupt(void* context, const vud::VudTimestamp& timestamp) {
  const uint64_t ns = TimestampToNs(timestamp);
  auto* self = static_cast<VudInterrupt*>(context);
  if (self == nullptr) {
    PW_LOG_ERROR("Null context");
    return;
  }
  VEK_IMU_COUNTER(enqueue_failed, "enqueue_intr_failed");
  VEK_IMU_COUNTER(coalesced, "intr_coalesced");
  // The exchange tests and sets in one step, so of several edges only one enqueues. With 500 edges
  // before the worker runs, the first sees false and queues its own timestamp; the other 499 see
  // true and are only counted.
  if (self->queued_.exchange(true)) {
    // The queued item has not run yet: it handles this edge too.
    coalesced.Increment();
    return;
  }
  const InterruptWork work{self, ns};
  const vud::VudErr err =
      self->worker_ ? self->worker_->Enqueue(&VudInterrupt::RunHandler, &work, sizeof(work))
                    : vud::kErrInvalidState;
  if (err != vud::kErrNone) {
    // The next edge tries again.
    self->queued_.store(false);
    PW_LOG_ERROR("Failed to enqueue interrupt handler, %d", static_cast<int>(err));
    enqueue_failed.Increment();
  }
}

void VudInterrupt::RunHandler(void* data) {
  const auto* work = static_cast<const InterruptWork*>(data);
  // Released first: an edge from here on needs a run that starts after it.
  work->pin->queued_.store(false);
  // Disable empties the handler, so an item that runs after it, with the pin still off, calls
  // nothing.
  if (work->pin->handler_) work->pin->handler_(work->timestamp_ns);
}

vud::VudErr Interrupt::Enable(uint8_t flag, InterruptHandler handler) {
  // The flag indexes handlers_ here and pins_ in MultiPinInterruptImpl, so the range check has to
  // come before both.
  if (flag >= kFlagCount) return vud::kErrInvalidArg;
  handlers_[flag] = std::move(handler);
  return DoEnable(flag);
}

vud::VudErr Interrupt::Disable(uint8_t flag) {
  if (flag >= kFlagCount) return vud::kErrInvalidArg;
  handlers_[flag] = nullptr;
  return DoDisable(flag);
}

MultiPinInterruptImpl::MultiPinInterruptImpl(VudInterrupt* pin1, VudInterrupt* pin2)
    : pins_{pin1, pin2} {
  for (VudInterrupt* vud_interrupt_p : pins_) {
    // DoEnable and DoDisable use the pins without a null test and rely on this check.
    PW_CHECK_PTR_NE(vud_interrupt_p, nullptr);
  }
}

vud::VudErr MultiPinInterruptImpl::DoEnable(uint8_t flag) {
  // A handler holds one pointer: one forwarder per flag.
  InterruptHandler forward;
  if (flag == kFlagFifo) {
    forward = [this](uint64_t timestamp_ns) { Dispatch(kFlagFifo, timestamp_ns); };
  } else {
    forward = [this](uint64_t timestamp_ns) { Dispatch(kFlagMotion, timestamp_ns); };
  }
  const vud::VudErr err = pins_[flag]->Enable(std::move(forward));
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: enable vud interrupt failed", static_cast<int>(err));
  }
  return err;
}

// Reports success even for a pin that was never registered; VudInterrupt::Disable only logs a
// warning then.
vud::VudErr MultiPinInterruptImpl::DoDisable(uint8_t flag) {
  pins_[flag]->Disable();
  return vud::kErrNone;
}

}  // namespace vek::sensors::imu
