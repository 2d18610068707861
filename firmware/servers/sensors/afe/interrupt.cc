// Carries an edge on the front end's interrupt line to the code that handles it, and programs
// which events may raise that line. OnInterrupt does little more than timestamp the edge and queue
// it; the worker then runs InterruptTaskHandler, which fetches the status and signals the
// dispatcher. Init must read the pin's id before Reset registers the handler and writes type and
// mask to the chip. The mask in force is the overlap of a base mask and the requested ids, and it
// also decides which type the pin uses. The two sides share the enabled flag, the enable time and
// a count of queued items.
#define PW_LOG_MODULE_NAME "AFE"

#include "vek/sensors/afe/ti/interrupt.h"

#include <bit>

#include "pw_log/log.h"
#include "vek/sensors/afe/ti/io_impl.h"
#include "vud/platform/vud_intr_mgr.h"

namespace vek::sensors::afe::ti {
namespace {

pw::metric::Group& IntrMetrics() { return AfeMetrics(); }

// Holds a plain pointer, so the Interrupt has to stay alive until its queued items have run.
struct InterruptWork {
  Interrupt* interrupt;
  uint64_t timestamp_ns;
};

// Timestamps come either in nanoseconds or in ticks. Both end up in nanoseconds here, because the
// stale check compares them with enable_time_ns_.
uint64_t TimestampToNs(const vud::VudTimestamp& timestamp) {
  const uint64_t value = vud::VudTimestampValue(timestamp);
  return vud::VudTimestampIsNs(timestamp) ? value : vud::VudTicksToNs(value);
}

}  // namespace

vud::VudErr Interrupt::Init(vud::VudRegistryNode* node) {
  // Without a pin there is no id to read, and this counts as success. Otherwise a null node, a
  // missing key and an id of -1 each fail.
  if (!has_pin_) return vud::kErrNone;
  int value = -1;
  const vud::VudErr err =
      node != nullptr ? node->GetPropValue("intr_id", &value) : vud::kErrInvalidArg;
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to read registry for interrupt id %s", static_cast<int>(err),
                 "intr_id");
    return err;
  }
  interrupt_id_ = static_cast<int8_t>(value);
  if (interrupt_id_ == -1) {
    PW_LOG_ERROR("Interrupt isn't supported");
    return vud::kErrNotSupported;
  }
  return vud::kErrNone;
}

// Registers the handler once and then writes the chip's settings. Later calls find handle_ set and
// just rewrite the chip, so Reset can be repeated after the chip has lost its registers.
vud::VudErr Interrupt::Reset() {
  if (has_pin_ && handle_ == nullptr) {
    // Items dropped unrun while the line was off must not hold it shut.
    queued_.store(0);
    const vud::VudErr err = vud::VudIntrMgr::RegisterInterrupt(
        static_cast<uint32_t>(interrupt_id_), vud::kVudIntrTriggerRisingEdge, handler_,
        handler_context_ != nullptr ? handler_context_ : this, &handle_, nullptr);
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("err %d: Failed to register interrupt for id %d", static_cast<int>(err),
                   interrupt_id_);
      // Left null on failure, so the next Reset tries to register again.
      handle_ = nullptr;
      return err;
    }
    PW_LOG_INFO("Registered interrupt id %d with handle %p:%p", interrupt_id_, handle_,
                static_cast<void*>(this));
  }
  return DoReset();
}

// Clearing the handle makes a second call harmless and lets a later Reset register anew.
void Interrupt::Deinit() {
  if (handle_ != nullptr) {
    vud::VudIntrMgr::UnregisterInterrupt(handle_);
    handle_ = nullptr;
  }
}

// The time is what separates edges of this run from older ones: an edge stamped before it is
// discarded by InterruptTaskHandler, even if it was still queued when the line was enabled again.
void Interrupt::Enable(bool enable) {
  enabled_ = enable;
  enable_time_ns_ = vud::VudGetCurrentTimeNs();
}

// Changes the software masks alone; the chip gets the result at the next EnableInterrupts or
// Reset. Requested ids outside the base mask stay remembered: with base 0x08 and requested 0x18,
// 0x08 is effective, and widening the base to 0x18 brings the other one in.
void Interrupt::SetBaseMask(uint16_t mask) {
  base_mask_ = mask & kInterruptIdMask;
  effective_mask_ = base_mask_ & requested_mask_;
}

void Interrupt::SetInterruptType(InterruptType type) {
  type_ = type;
  PW_LOG_INFO("Set interrupt type to %d", type);
}

// Adds or removes ids, then writes the type if it has to change, and the mask last. The mask isn't
// written when the type write fails.
vud::VudErr Interrupt::EnableInterrupts(uint16_t ids, bool enable) {
  if (enable) {
    requested_mask_ |= ids;
  } else {
    requested_mask_ &= static_cast<uint16_t>(~ids);
  }
  requested_mask_ &= kInterruptIdMask;
  effective_mask_ = base_mask_ & requested_mask_;
  PW_LOG_DEBUG("Effective mask = 0x%lX", static_cast<unsigned long>(effective_mask_));
  const vud::VudErr err = UpdateInterruptType();
  if (err != vud::kErrNone) return err;
  return WriteInterruptMask();
}

vud::VudErr Interrupt::UpdateInterruptType() {
  // The pin can stand for "FIFO ready" directly only if that is the sole effective source, which
  // saves reading the status register on each edge. Any other mask, an empty one included, uses
  // the status type.
  const InterruptType target =
      effective_mask_ == (1u << kIntrFifoReady) ? kTypeAdcReady : kTypeStatus;
  if (target == type_) return vud::kErrNone;
  // The new type must be stored first, since WriteInterruptType takes its value from there.
  SetInterruptType(target);
  return WriteInterruptType();
}

// Writes the type even if it hasn't changed, unlike UpdateInterruptType, because a reset chip no
// longer matches what the software remembers. Without a pin the mask is left alone.
vud::VudErr Interrupt::DoReset() {
  vud::VudErr err = WriteInterruptType();
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to write interrupt type", static_cast<int>(err));
    return err;
  }
  if (has_pin_) {
    err = WriteInterruptMask();
    if (err != vud::kErrNone) {
      PW_LOG_ERROR("err %d: Failed to write mask", static_cast<int>(err));
      return err;
    }
  }
  return vud::kErrNone;
}

void Interrupt::OnInterrupt(void* context, const vud::VudTimestamp& timestamp) {
  VEK_AFE_COUNTER(IntrMetrics, isr_dropped, "isr_dropped_interrupts");
  VEK_AFE_COUNTER(IntrMetrics, enqueue_errors, "interrupt_enqueue_errors");
  VEK_AFE_COUNTER(IntrMetrics, queue_full, "isr_queue_full_interrupts");
  auto* self = static_cast<Interrupt*>(context);
  if (self == nullptr) {
    PW_LOG_ERROR("Got null context");
    return;
  }
  if (!self->enabled_) {
    isr_dropped.Increment();
    return;
  }
  // fetch_add returns the count before the addition, so an edge claims its slot and tests the
  // limit in one atomic step. With kMaxQueuedWork items waiting the claim is undone and the edge
  // dropped.
  if (self->queued_.fetch_add(1) >= kMaxQueuedWork) {
    // The waiting items read the chip's state, which this edge left.
    self->queued_.fetch_sub(1);
    queue_full.Increment();
    return;
  }
  const InterruptWork work{self, TimestampToNs(timestamp)};
  const vud::VudErr err = self->worker_
                              ? self->worker_->Enqueue(&Interrupt::RunWork, &work, sizeof(work))
                              : vud::kErrInvalidState;
  if (err != vud::kErrNone) {
    // A failed enqueue never reaches RunWork, so its slot is given back here. Otherwise failures
    // would pile up until the limit shut out every edge.
    self->queued_.fetch_sub(1);
    PW_LOG_ERROR("Failed to enqueue interrupt work item: %d", static_cast<int>(err));
    enqueue_errors.Increment();
  }
}

void Interrupt::RunWork(void* data) {
  const auto* work = static_cast<const InterruptWork*>(data);
  // The slot is released before the handler runs, so an edge that arrives while the status is
  // being read can still queue an item of its own.
  work->interrupt->queued_.fetch_sub(1);
  work->interrupt->InterruptTaskHandler(work->timestamp_ns);
}

void Interrupt::InterruptTaskHandler(uint64_t timestamp_ns) {
  VEK_AFE_COUNTER(IntrMetrics, total, "total_interrupts");
  VEK_AFE_COUNTER(IntrMetrics, dropped, "dropped_interrupts");
  VEK_AFE_COUNTER(IntrMetrics, stale, "stale_interrupts");
  total.Increment();
  // Checked a second time, because the interrupt may have been disabled between the edge and this
  // run on the worker.
  if (!enabled_) {
    dropped.Increment();
    return;
  }
  if (timestamp_ns < enable_time_ns_) {
    PW_LOG_WARN("Got a stale timestamp: %llu",
                static_cast<unsigned long long>(enable_time_ns_ - timestamp_ns));
    stale.Increment();
    return;
  }
  InterruptStatus status;
  const vud::VudErr err = FetchInterruptStatus(status);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("Failed to fetch interrupt status: %d", static_cast<int>(err));
    return;
  }
  dispatcher_.Signal(status, timestamp_ns);
}

namespace gen2 {

// One status value can raise several counters: 0x0A has bits 1 and 3 set and counts as both AC
// lead-on and FIFO ready. Zero counts as empty alone.
void InterruptImplBase::UpdateStats(uint32_t value) {
  VEK_AFE_COUNTER(IntrMetrics, empty, "empty_interrupts");
  VEK_AFE_COUNTER(IntrMetrics, dc_lead, "dc_lead_detect_interrupts");
  VEK_AFE_COUNTER(IntrMetrics, ac_lead, "ac_lead_on_interrupts");
  VEK_AFE_COUNTER(IntrMetrics, fifo_ready, "fifo_ready_interrupts");
  VEK_AFE_COUNTER(IntrMetrics, threshold, "threshold_interrupts");
  VEK_AFE_COUNTER(IntrMetrics, led_dac, "led_dac_alert_interrupts");
  VEK_AFE_COUNTER(IntrMetrics, amb_dac, "amb_dac_alert_interrupts");
  if (value == 0) {
    empty.Increment();
    return;
  }
  if (value & (1u << 0)) dc_lead.Increment();
  if (value & (1u << 1)) ac_lead.Increment();
  if (value & (1u << 3)) fifo_ready.Increment();
  if (value & (1u << 4)) threshold.Increment();
  if (value & (1u << 8)) {
    led_dac.Increment();
    PW_LOG_WARN("LED DAC alert!");
  }
  if (value & (1u << 9)) {
    amb_dac.Increment();
    PW_LOG_WARN("AMB DAC alert!");
  }
}

// For the ADC-ready type the edge itself is the message, so no register is read and the counter is
// raised here, UpdateStats being skipped. Otherwise the status bits are picked out: 0x48 gives
// fifo_ready 1, status_bit6 1 and ac_lead_on 0. On a read error the status stays cleared.
vud::VudErr InterruptImplBase::FetchInterruptStatus(InterruptStatus& status) {
  VEK_AFE_COUNTER(IntrMetrics, fifo_ready, "fifo_ready_interrupts");
  status = InterruptStatus{};
  if (type() == kTypeAdcReady) {
    status.fifo_ready = 1;
    fifo_ready.Increment();
    return vud::kErrNone;
  }
  uint32_t value = 0;
  const vud::VudErr err = ReadReg24(io_, kSoftIntStatusRegister, value);
  if (err != vud::kErrNone) {
    PW_LOG_ERROR("err %d: Failed to read interrupt status", static_cast<int>(err));
    return err;
  }
  UpdateStats(value);
  status.fifo_ready = (value >> 3) & 1;
  status.fifo_overflow = 0;
  status.ac_lead_on = (value >> 1) & 1;
  status.status_bit6 = (value >> 6) & 1;
  return vud::kErrNone;
}

namespace afe4510 {

// Maps a type, used as an index, to its register code: type 0 gives 3 and type 4 gives 1. Types
// past the ninth entry give -1, which WriteInterruptType rejects. The order must follow the
// InterruptType values.
int AdcRdyInterruptImpl::SelIntCode(InterruptType type) {
  static constexpr int kCodes[] = {3, 4, 6, 7, 1, 0, 2, 5, 8};
  return type < sizeof(kCodes) / sizeof(kCodes[0]) ? kCodes[type] : -1;
}

vud::VudErr AdcRdyInterruptImpl::DoReset() {
  vud::VudErr err = InterruptImplBase::DoReset();
  if (err != vud::kErrNone) return err;
  // Replaces the two lowest bits with the pin configuration and keeps the rest of the register.
  err = UpdateReg24(io(), kConfigIntRegister, 0x3, pin_config_ & 0x3u);
  if (err != vud::kErrNone)
    PW_LOG_ERROR("err %d: failed to write CONFIG_INT", static_cast<int>(err));
  return err;
}

// The register's sense is inverted: a 1 blocks the source. With FIFO ready alone effective, bit 3
// is 0 and the value is 0x3F7. Bits 2 and 5 to 7 have no id here and are always blocked.
vud::VudErr AdcRdyInterruptImpl::WriteInterruptMask() {
  const uint16_t eff = effective_mask();
  auto masked = [eff](uint8_t id) { return (eff & (1u << id)) == 0 ? 1u : 0u; };
  const uint32_t value = masked(kIntrDcLeadDetect) << 0 | masked(kIntrAcLeadOn) << 1 | 1u << 2 |
                         masked(kIntrFifoReady) << 3 | masked(kIntrThreshold) << 4 | 0x7u << 5 |
                         masked(kIntrLedDacAlert) << 8 | masked(kIntrAmbDacAlert) << 9;
  return WriteReg24(io(), kSoftIntMaskRegister, value);
}

vud::VudErr AdcRdyInterruptImpl::WriteInterruptType() {
  const int code = SelIntCode(type());
  if (code < 0) {
    PW_LOG_ERROR("Got unsupported interrupt type %d", type());
    return vud::kErrInvalidArg;
  }
  const vud::VudErr err =
      UpdateReg24(io(), kSelIntRegister, 0xFu << 5, static_cast<uint32_t>(code) << 5);
  if (err != vud::kErrNone) PW_LOG_ERROR("err %d: Failed to write SEL_INT", static_cast<int>(err));
  return err;
}

}  // namespace afe4510
}  // namespace gen2
}  // namespace vek::sensors::afe::ti
