/*
 * Binds constant per-operation tables to the operation interface, while options and phases still
 * come from the registry through RegistryOperation. The macro produces a thin class for each
 * listed id, which passes its descriptor to GeneratedOperation, whose overrides answer from it.
 * The registry owns the instances and hands them out as a span of base pointers.
 */
#pragma once

// The generated operations of the AFE4510 board (operations_gen.cc, made by
// tools/gen_operations.py from its tables): one class per operation, named
// after its id, over one descriptor each, and the registry of all 17 with
// the factory operation (185).

#include <array>
#include <cstdint>

#include "pw_span/span.h"
#include "vek/sensors/afe/ti/ops/operation.h"

namespace vek::sensors::afe::ti::ops::codegen {

// The channel rows are held as a span, so the array behind them must outlive the descriptor.
struct OperationDescriptor {
  OperationId id;
  int64_t prf_duration_ns;
  int64_t ppg_period_ns;
  int64_t eda_period_ns;
  uint16_t max_led_current_ma;
  uint16_t max_led_current_low_ctr_ma;
  pw::span<const ChannelContext> channel_contexts;
  clc::afe4xxx_pi_control_init_fn clc_init;
  TimeSlotConfig time_slots;
};

// Keeps a reference to the descriptor rather than a copy, so the descriptor must outlive the
// object; a temporary would leave it dangling.
class GeneratedOperation : public RegistryOperation {
 public:
  explicit GeneratedOperation(const OperationDescriptor& descriptor)
      : RegistryOperation(descriptor.id), descriptor_(descriptor) {}

  pw::span<const ChannelContext> GetChannelContexts() const override {
    return descriptor_.channel_contexts;
  }
  uint16_t GetMaxLedCurrentMilliamps(bool low_ctr) const override {
    return low_ctr ? descriptor_.max_led_current_low_ctr_ma : descriptor_.max_led_current_ma;
  }
  TimeSlotConfig GetTimeSlotConfig() const override { return descriptor_.time_slots; }
  // Only PPG and GSR have a period here; other sensor types get 0, as in the base class.
  int64_t GetSensorSamplePeriodNs(SensorType type) const override {
    if (type == SensorType::kPpg) return descriptor_.ppg_period_ns;
    if (type == SensorType::kGsr) return descriptor_.eda_period_ns;
    return 0;
  }
  clc::afe4xxx_pi_control_init_fn GetClcInitOperation() const override {
    return descriptor_.clc_init;
  }
  int64_t GetPrfDurationNs() const override { return descriptor_.prf_duration_ns; }
  const OperationDescriptor& descriptor() const { return descriptor_; }

 private:
  const OperationDescriptor& descriptor_;
};

// For N = 100 this declares kOp100Descriptor and defines Op100Impl. The extern matters because a
// namespace-scope const otherwise has internal linkage and could not be defined in another source
// file.
#define VEK_AFE_GENERATED_OPERATION(N)                        \
  extern const OperationDescriptor kOp##N##Descriptor;        \
  class Op##N##Impl final : public GeneratedOperation {       \
   public:                                                    \
    Op##N##Impl() : GeneratedOperation(kOp##N##Descriptor) {} \
  };
// A new id also needs a member in the registry below and a matching kOperationCount, which sizes
// the pointer array.
VEK_AFE_GENERATED_OPERATION(100)
VEK_AFE_GENERATED_OPERATION(101)
VEK_AFE_GENERATED_OPERATION(102)
VEK_AFE_GENERATED_OPERATION(103)
VEK_AFE_GENERATED_OPERATION(104)
VEK_AFE_GENERATED_OPERATION(105)
VEK_AFE_GENERATED_OPERATION(106)
VEK_AFE_GENERATED_OPERATION(110)
VEK_AFE_GENERATED_OPERATION(111)
VEK_AFE_GENERATED_OPERATION(113)
VEK_AFE_GENERATED_OPERATION(133)
VEK_AFE_GENERATED_OPERATION(147)
VEK_AFE_GENERATED_OPERATION(148)
VEK_AFE_GENERATED_OPERATION(185)
VEK_AFE_GENERATED_OPERATION(554)
VEK_AFE_GENERATED_OPERATION(555)
VEK_AFE_GENERATED_OPERATION(558)
#undef VEK_AFE_GENERATED_OPERATION

inline constexpr size_t kOperationCount = 17;
// Must stay the id of the member that GetFactoryOperation returns, as nothing here ties the two
// together.
inline constexpr OperationId kFactoryOperationId = 185;

// The 17 operations in id order. One instance per program (static objects).
class GeneratedOperationRegistry final : public OperationRegistry {
 public:
  GeneratedOperationRegistry();
  pw::span<Operation* const> GetOperations() const override { return pointers_; }
  Operation& GetFactoryOperation() const override { return op185_; }

 private:
  Op100Impl op100_;
  Op101Impl op101_;
  Op102Impl op102_;
  Op103Impl op103_;
  Op104Impl op104_;
  Op105Impl op105_;
  Op106Impl op106_;
  Op110Impl op110_;
  Op111Impl op111_;
  Op113Impl op113_;
  Op133Impl op133_;
  Op147Impl op147_;
  Op148Impl op148_;
  // Mutable because the const GetFactoryOperation returns a non-const reference to it; the others
  // are reached through stored non-const pointers.
  mutable Op185Impl op185_;
  Op554Impl op554_;
  Op555Impl op555_;
  Op558Impl op558_;
  // GetOperations returns a view of this array, so the span is valid only while the registry
  // lives.
  std::array<Operation*, kOperationCount> pointers_;
};

}  // namespace vek::sensors::afe::ti::ops::codegen
