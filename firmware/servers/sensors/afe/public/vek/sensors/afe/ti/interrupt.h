#pragma once

// The front end's interrupt: from the chip's interrupt line (interrupt
// context: timestamp and queue) to a status report signalled on the front
// end's worker. Work queued before an Enable/Disable and handled after it
// is dropped or counted stale. At most kMaxQueuedWork items wait at a time:
// edges beyond that, while the worker is held up, are dropped and counted,
// so that the line cannot take the framework's shared work items.

#include <atomic>
#include <cstdint>

#include "vek/sensors/afe/ti/afe_types.h"
#include "vek/sensors/io.h"
#include "vud/vud_err.h"
#include "vud/vud_ref_counted.h"
#include "vud/vud_registry.h"
#include "vud/vud_time.h"
#include "vud/vud_work.h"

namespace vek::sensors::afe::ti {

// Interrupt ids (bit positions of the 9-bit sets).
enum InterruptId : uint8_t {
  kIntrDcLeadDetect = 0,
  kIntrAcLeadOn = 1,
  kIntrFifoReady = 3,
  kIntrThreshold = 4,
  kIntrLedDacAlert = 7,
  kIntrAmbDacAlert = 8,
};
inline constexpr uint16_t kInterruptIdMask = 0x1FF;

class Interrupt {
 public:
  using InterruptType = uint8_t;
  using Handler = void (*)(void* context, const vud::VudTimestamp& timestamp);
  using StatusDispatcher = SignalSlotDispatcher<2, const InterruptStatus&, uint64_t>;

  static constexpr InterruptType kTypeAdcReady = 2;
  static constexpr InterruptType kTypeStatus = 3;
  static constexpr InterruptType kTypeSelfTest = 5;

  static constexpr uint8_t kMaxQueuedWork = 4;

  Interrupt(InterruptType type, bool has_pin) : type_(type), has_pin_(has_pin) {}
  virtual ~Interrupt() = default;

  vud::VudErr Init(vud::VudRegistryNode* node);
  vud::VudErr Reset();
  void Deinit();
  void Enable(bool enable);
  bool enabled() const { return enabled_; }

  void SetBaseMask(uint16_t mask);
  void SetInterruptType(InterruptType type);
  InterruptType type() const { return type_; }
  // `context` is handed to `handler` (null: this interrupt).
  void SetHandler(Handler handler, void* context = nullptr) {
    handler_ = handler;
    handler_context_ = context;
  }
  Handler handler() const { return handler_; }
  void* handler_context() const { return handler_context_; }
  vud::VudErr EnableInterrupts(uint16_t ids, bool enable);
  vud::VudErr EnableInterrupt(uint8_t id, bool enable) {
    return EnableInterrupts(static_cast<uint16_t>(1u << id), enable);
  }
  uint16_t effective_mask() const { return effective_mask_; }
  uint16_t requested_mask() const { return requested_mask_; }

  void SetWorker(const refcount::reffed_ptr<vud::VudWorker>& worker) { worker_ = worker; }
  StatusDispatcher& status_dispatcher() { return dispatcher_; }

  // The default handler (interrupt context).
  static void OnInterrupt(void* context, const vud::VudTimestamp& timestamp);
  // The worker's half.
  void InterruptTaskHandler(uint64_t timestamp_ns);

  bool registered() const { return handle_ != nullptr; }
  int8_t interrupt_id() const { return interrupt_id_; }

 protected:
  virtual vud::VudErr DoReset();
  virtual vud::VudErr WriteInterruptMask() = 0;
  virtual vud::VudErr FetchInterruptStatus(InterruptStatus& status) = 0;
  virtual vud::VudErr WriteInterruptType() = 0;

  bool has_pin() const { return has_pin_; }

 private:
  vud::VudErr UpdateInterruptType();
  static void RunWork(void* data);

  InterruptType type_;
  Handler handler_ = &Interrupt::OnInterrupt;
  void* handler_context_ = nullptr;
  StatusDispatcher dispatcher_;
  uint16_t requested_mask_ = 0;
  uint16_t base_mask_ = 0;
  uint16_t effective_mask_ = 0;
  bool has_pin_;
  int8_t interrupt_id_ = -1;
  void* handle_ = nullptr;
  refcount::reffed_ptr<vud::VudWorker> worker_;
  bool enabled_ = false;
  uint64_t enable_time_ns_ = 0;
  // Work items queued and not started yet.
  std::atomic<uint8_t> queued_{0};
};

namespace gen2 {

class InterruptImplBase : public Interrupt {
 public:
  InterruptImplBase(Io& io, InterruptType type, bool has_pin) : Interrupt(type, has_pin), io_(io) {}

  static constexpr uint16_t kSoftIntStatusRegister = 0xBC;
  static constexpr uint16_t kSoftIntMaskRegister = 0xB9;

 protected:
  vud::VudErr FetchInterruptStatus(InterruptStatus& status) override;
  static void UpdateStats(uint32_t value);
  Io& io() { return io_; }

 private:
  Io& io_;
};

namespace afe4510 {

// Bits 0-1 of the board's pin configuration go into CONFIG_INT.
using PinConfig = uint8_t;

class AdcRdyInterruptImpl : public InterruptImplBase {
 public:
  static constexpr uint16_t kSelIntRegister = 0x0D;
  static constexpr uint16_t kConfigIntRegister = 0x29;

  AdcRdyInterruptImpl(Io& io, PinConfig pin_config, InterruptType type, bool has_pin = true)
      : InterruptImplBase(io, type, has_pin), pin_config_(pin_config) {}

  // The SEL_INT code of a type; -1 when unsupported.
  static int SelIntCode(InterruptType type);

 protected:
  vud::VudErr DoReset() override;
  vud::VudErr WriteInterruptMask() override;
  vud::VudErr WriteInterruptType() override;

 private:
  PinConfig pin_config_;
};

}  // namespace afe4510
}  // namespace gen2
}  // namespace vek::sensors::afe::ti
