#pragma once

// Profiling targets: the framework's basic operations timed with its clock
// (logging, allocation, copying, its vector and string, its mutex and
// critical section, integer, float, double and mathematical operations).

#include <cstdint>

#include "vud/vud_err.h"
#include "vud/vud_mem.h"
#include "vud/vud_string.h"
#include "vud/vud_vector.h"

namespace vud::test {

inline constexpr uint32_t kVudProfilingTargetCount = 40;

struct VudProfilingResult {
  VudProfilingResult() = default;
  VudProfilingResult(VudProfilingResult&& other) noexcept = default;
  VudProfilingResult& operator=(VudProfilingResult&& other) noexcept = default;

  VudString name;
  uint64_t cycle_count = 0;
  uint64_t execution_time_ns = 0;
};

// The mean time of one routine call: total / (outer x inner).
uint64_t VudProfilingMeanNs(uint64_t total_ns, uint32_t inner, uint32_t outer);

class ProfilingTarget : public VudBase {
 public:
  ProfilingTarget(const char* name, uint32_t inner, uint32_t outer);
  ProfilingTarget(const ProfilingTarget&) = delete;
  ProfilingTarget& operator=(const ProfilingTarget&) = delete;
  virtual ~ProfilingTarget() = default;

  virtual void Setup() {}
  virtual void RoutineUnderTest(uint32_t index) = 0;
  virtual void Cleanup() {}

  // Runs the routine inner x outer times, set-up and clean-up around each
  // inner loop and outside the timed span.
  VudErr Profile(VudProfilingResult* out);

  const char* name() const { return name_.c_str(); }
  uint32_t inner() const { return inner_; }
  uint32_t outer() const { return outer_; }

 private:
  VudString name_;
  uint32_t inner_;
  uint32_t outer_;
};

// Builds the 40 targets, profiles them in list order into `out` (sized to
// 40) and destroys them again.
VudErr RunProfilingTest(VudVector<VudProfilingResult>* out);

}  // namespace vud::test
