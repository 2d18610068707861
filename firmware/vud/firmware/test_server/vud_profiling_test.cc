// Times 40 small operations one after another and reports the mean nanoseconds of each.
// RunProfilingTest gets one heap object per index from MakeTarget, has Profile measure it and
// deletes it before making the next, so one target exists at a time. Profile drives the hooks that
// the subclasses fill in: Setup, the timed inner loop of RoutineUnderTest, then Cleanup, all
// repeated outer times. Routines return nothing, so an operation that fails inside a target
// changes its time but does not become an error.
#define PW_LOG_MODULE_NAME "VUD"

#include "vud/vud_profiling_test.h"

#include <cmath>
#include <cstring>
#include <new>

#include "pw_log/log.h"
#include "vud/vud_critical_section.h"
#include "vud/vud_mutex.h"
#include "vud/vud_profile_mgr.h"
#include "vud/vud_time.h"

namespace vud::test {
namespace {

// Shows the cost of the measurement itself: a virtual call, the loop and the clock reading. The
// figure is reported like the others and is not subtracted from them.
class NoOpTarget : public ProfilingTarget {
 public:
  NoOpTarget() : ProfilingTarget("No-Op", 1, 100) {}
  void RoutineUnderTest(uint32_t) override {}
};

enum class LogKind : uint8_t { kPlain, kInt, kFloat, kString };

class LogTarget : public ProfilingTarget {
 public:
  LogTarget(const char* name, LogKind kind) : ProfilingTarget(name, 100, 1), kind_(kind) {}
  // The switch runs inside the timed span, so its small cost is part of each logging figure.
  void RoutineUnderTest(uint32_t) override {
    switch (kind_) {
      case LogKind::kPlain:
        PW_LOG_INFO("For VUD profiling test only, message: print plain");
        break;
      case LogKind::kInt:
        PW_LOG_INFO("For VUD profiling test only, message: print int %d", 1);
        break;
      case LogKind::kFloat:
        PW_LOG_INFO("For VUD profiling test only, message: print float %f", 1.0);
        break;
      case LogKind::kString:
        PW_LOG_INFO("For VUD profiling test only, message: print %s", "string");
        break;
    }
  }

 private:
  LogKind kind_;
};

// A slot array of inner-count pointers, made by set-up and freed by
// clean-up together with whatever the routine left in it.
class AllocTarget : public ProfilingTarget {
 public:
  AllocTarget(const char* name, uint32_t size) : ProfilingTarget(name, 1, 100), size_(size) {}
  void Setup() override {
    slots_ = static_cast<void**>(VudAlloc(kVudHeapMain, inner() * sizeof(void*)));
    // Cleanup frees all inner() slots, so a slot the routine never filled must hold null and not a
    // stray pointer.
    if (slots_ != nullptr) std::memset(slots_, 0, inner() * sizeof(void*));
  }
  void RoutineUnderTest(uint32_t index) override {
    // The block is kept in its slot and not freed here, which would add the cost of freeing to the
    // span. With one inner call, at most one block is outstanding per pass.
    if (slots_ != nullptr) slots_[index] = VudAlloc(kVudHeapMain, size_);
  }
  void Cleanup() override {
    if (slots_ == nullptr) return;
    for (uint32_t i = 0; i < inner(); ++i) VudFree(slots_[i]);
    VudFree(slots_);
    // Marks the array as gone, so another Cleanup without a Setup returns at once.
    slots_ = nullptr;
  }

 private:
  uint32_t size_;
  void** slots_ = nullptr;
};

class CopyTarget : public ProfilingTarget {
 public:
  CopyTarget(const char* name, uint32_t size) : ProfilingTarget(name, 100, 1), size_(size) {}
  void Setup() override {
    src_ = static_cast<uint8_t*>(VudAlloc(kVudHeapMain, size_));
    dst_ = static_cast<uint8_t*>(VudAlloc(kVudHeapMain, size_));
    // Gives the copy defined bytes to read.
    if (src_ != nullptr) std::memset(src_, 0x5a, size_);
  }
  void RoutineUnderTest(uint32_t) override {
    // Both buffers are needed. If either allocation failed, the loop times only this check.
    if (src_ != nullptr && dst_ != nullptr) std::memcpy(dst_, src_, size_);
  }
  void Cleanup() override {
    VudFree(src_);
    VudFree(dst_);
    src_ = dst_ = nullptr;
  }

 private:
  uint32_t size_;
  uint8_t* src_ = nullptr;
  uint8_t* dst_ = nullptr;
};

// Room for inner-count objects of T, constructed in place by the routine
// and destroyed by clean-up.
template <typename T>
class ConstructTarget : public ProfilingTarget {
 public:
  explicit ConstructTarget(const char* name) : ProfilingTarget(name, 1, 100) {}
  void Setup() override {
    // Raw memory without any constructor call: building the objects is what the routine measures.
    room_ = static_cast<T*>(VudAlloc(kVudHeapMain, inner() * sizeof(T)));
    made_ = 0;
  }
  void RoutineUnderTest(uint32_t index) override {
    if (room_ == nullptr) return;
    new (&room_[index]) T();
    // Counts finished objects, so that Cleanup destroys those and no others.
    ++made_;
  }
  void Cleanup() override {
    if (room_ == nullptr) return;
    // Destructors run before the memory goes, since the objects may own storage of their own.
    for (uint32_t i = 0; i < made_; ++i) room_[i].~T();
    VudFree(room_);
    room_ = nullptr;
  }

 private:
  T* room_ = nullptr;
  uint32_t made_ = 0;
};

enum class VectorOp : uint8_t { kResize, kPushBack, kErase };

class VectorTarget : public ProfilingTarget {
 public:
  VectorTarget(const char* name, VectorOp op, uint32_t inner, uint32_t outer)
      : ProfilingTarget(name, inner, outer), op_(op) {}
  void Setup() override {
    vector_.clear();
    // One element for each of the 100 inner calls of the erase target, so that no timed call finds
    // the vector empty.
    if (op_ == VectorOp::kErase) (void)vector_.resize(100);
  }
  void RoutineUnderTest(uint32_t) override {
    switch (op_) {
      case VectorOp::kResize:
        (void)vector_.resize(1);
        break;
      case VectorOp::kPushBack:
        (void)vector_.push_back(0);
        break;
      case VectorOp::kErase:
        // Erases at the front, so the elements behind it move up: 99 on the first call and none on
        // the last. The mean covers that whole range. The check matters when the resize in Setup
        // failed.
        if (!vector_.empty()) (void)vector_.erase(0);
        break;
    }
  }
  void Cleanup() override { vector_.clear(); }

 private:
  VectorOp op_;
  VudVector<uint8_t> vector_;
};

// Assigning leaves a string of one character however often it runs, while appending grows it to
// 100 characters over the inner loop, so the append figure includes any growth on the way.
class StringTarget : public ProfilingTarget {
 public:
  StringTarget(const char* name, bool append) : ProfilingTarget(name, 100, 1), append_(append) {}
  void RoutineUnderTest(uint32_t) override {
    if (append_) {
      (void)string_.appendf("s");
    } else {
      (void)string_.assign("s");
    }
  }
  void Cleanup() override { string_.clear(); }

 private:
  bool append_;
  VudString string_;
};

// Times one half of a lock and unlock pair, while Setup or Cleanup does the other half outside the
// span. The inner count must stay 1, because a second lock in the same pass would come before its
// unlock.
class MutexTarget : public ProfilingTarget {
 public:
  MutexTarget(const char* name, bool lock) : ProfilingTarget(name, 1, 100), lock_(lock) {}
  void Setup() override {
    mutex_.Init();
    if (!lock_) mutex_.lock();
  }
  void RoutineUnderTest(uint32_t) override {
    if (lock_) {
      mutex_.lock();
    } else {
      mutex_.unlock();
    }
  }
  void Cleanup() override {
    if (lock_) mutex_.unlock();
  }

 private:
  bool lock_;
  VudMutex mutex_;
};

// Paired like the mutex target: each pass must leave the critical section as often as it enters
// it. For "enter" the closing clock reading falls inside the section, for "exit" the opening one
// does.
class CriticalSectionTarget : public ProfilingTarget {
 public:
  CriticalSectionTarget(const char* name, bool enter)
      : ProfilingTarget(name, 1, 100), enter_(enter) {}
  void Setup() override {
    if (!enter_) VudPlatformThreadMgr::EnterCriticalSection();
  }
  void RoutineUnderTest(uint32_t) override {
    if (enter_) {
      VudPlatformThreadMgr::EnterCriticalSection();
    } else {
      VudPlatformThreadMgr::ExitCriticalSection();
    }
  }
  void Cleanup() override {
    if (enter_) VudPlatformThreadMgr::ExitCriticalSection();
  }

 private:
  bool enter_;
};

// The order must match the name tables in MakeTarget, which casts a table index to this type.
enum class ArithOp : uint8_t { kAdd, kSubtract, kMultiply, kDivide };

// Operands and result are members, so that every call does its operation.
template <typename T>
class ArithTarget : public ProfilingTarget {
 public:
  ArithTarget(const char* name, ArithOp op) : ProfilingTarget(name, 100, 1), op_(op) {}
  void RoutineUnderTest(uint32_t) override {
    switch (op_) {
      case ArithOp::kAdd:
        result_ = a_ + b_;
        break;
      case ArithOp::kSubtract:
        result_ = a_ - b_;
        break;
      case ArithOp::kMultiply:
        result_ = a_ * b_;
        break;
      case ArithOp::kDivide:
        result_ = a_ / b_;
        break;
    }
  }

 private:
  ArithOp op_;
  // Volatile keeps the compiler from working the result out in advance or dropping it, so each
  // figure includes two loads and a store. The divisor is 1, so the integer division never divides
  // by zero.
  volatile T a_ = 1;
  volatile T b_ = 1;
  volatile T result_ = 0;
};

class SqrtTarget : public ProfilingTarget {
 public:
  SqrtTarget() : ProfilingTarget("Math Sqrt", 100, 1) {}
  // The operand is an integer, so the time includes its conversion to double.
  void RoutineUnderTest(uint32_t) override { result_ = std::sqrt(static_cast<double>(value_)); }

 private:
  volatile uint32_t value_ = 2;
  volatile double result_ = 0;
};

class LogfTarget : public ProfilingTarget {
 public:
  LogfTarget() : ProfilingTarget("Math Logf", 100, 1) {}
  void RoutineUnderTest(uint32_t) override { result_ = logf(value_); }

 private:
  volatile float value_ = 2.0f;
  volatile float result_ = 0;
};

// The targets in list order.
ProfilingTarget* MakeTarget(uint32_t i) {
  static constexpr const char* kAlloc[] = {"VudAlloc 1B", "VudAlloc 10B", "VudAlloc 100B",
                                           "VudAlloc 1KB", "VudAlloc 10KB"};
  static constexpr const char* kCopy[] = {"Memory copy 1B", "Memory copy 10B", "Memory copy 100B",
                                          "Memory copy 1KB", "Memory copy 10KB"};
  // Shared by the allocation and copy targets and parallel to both name tables. The labels 1KB and
  // 10KB stand for 1000 and 10000 bytes.
  static constexpr uint32_t kSizes[] = {1, 10, 100, 1000, 10000};
  static constexpr const char* kInt[] = {"Integer Add", "Integer Subtract", "Integer Multiply",
                                         "Integer Divide"};
  static constexpr const char* kFloat[] = {"Float Add", "Float Subtract", "Float Multiply",
                                           "Float Divide"};
  static constexpr const char* kDouble[] = {"Double Add", "Double Subtract", "Double Multiply",
                                            "Double Divide"};
  // Each range below relies on the earlier ones having returned. For i = 12 the test for less than
  // 10 fails and the next one holds, giving entry 2: "Memory copy 100B" with 100 bytes. The order
  // here is also the order of the reported records.
  if (i == 0) return new (kVudHeapMain) NoOpTarget();
  if (i == 1) return new (kVudHeapMain) LogTarget("VUD_LOGI", LogKind::kPlain);
  if (i == 2) return new (kVudHeapMain) LogTarget("VUD_LOGI int", LogKind::kInt);
  if (i == 3) return new (kVudHeapMain) LogTarget("VUD_LOGI float", LogKind::kFloat);
  if (i == 4) return new (kVudHeapMain) LogTarget("VUD_LOGI string", LogKind::kString);
  if (i < 10) return new (kVudHeapMain) AllocTarget(kAlloc[i - 5], kSizes[i - 5]);
  if (i < 15) return new (kVudHeapMain) CopyTarget(kCopy[i - 10], kSizes[i - 10]);
  if (i == 15) return new (kVudHeapMain) ConstructTarget<VudVector<uint8_t>>("VudVector");
  if (i == 16)
    return new (kVudHeapMain) VectorTarget("VudVector resize", VectorOp::kResize, 1, 100);
  if (i == 17) {
    return new (kVudHeapMain) VectorTarget("VudVector push_back", VectorOp::kPushBack, 100, 1);
  }
  if (i == 18) return new (kVudHeapMain) VectorTarget("VudVector erase", VectorOp::kErase, 100, 1);
  if (i == 19) return new (kVudHeapMain) ConstructTarget<VudString>("VudString");
  if (i == 20) return new (kVudHeapMain) StringTarget("VudString assign", false);
  if (i == 21) return new (kVudHeapMain) StringTarget("VudString append", true);
  if (i == 22) return new (kVudHeapMain) MutexTarget("VudMutex lock", true);
  if (i == 23) return new (kVudHeapMain) MutexTarget("VudMutex unlock", false);
  if (i == 24) return new (kVudHeapMain) CriticalSectionTarget("CriticalSection enter", true);
  if (i == 25) return new (kVudHeapMain) CriticalSectionTarget("CriticalSection exit", false);
  // Turns an offset within a group of four into its operation: i = 32 is offset 2 of the float
  // group, hence "Float Multiply" and kMultiply.
  const auto op = [](uint32_t k) { return static_cast<ArithOp>(k % 4); };
  if (i < 30) return new (kVudHeapMain) ArithTarget<uint32_t>(kInt[i - 26], op(i - 26));
  if (i < 34) return new (kVudHeapMain) ArithTarget<float>(kFloat[i - 30], op(i - 30));
  if (i < 38) return new (kVudHeapMain) ArithTarget<double>(kDouble[i - 34], op(i - 34));
  if (i == 38) return new (kVudHeapMain) SqrtTarget();
  // Catches every remaining index, so raising the target count without a new branch would repeat
  // this target.
  return new (kVudHeapMain) LogfTarget();
}

}  // namespace

uint64_t VudProfilingMeanNs(uint64_t total_ns, uint32_t inner, uint32_t outer) {
  // Widened before multiplying, so that two large 32-bit counts cannot overflow. With no calls the
  // mean is 0, and otherwise the division drops the fraction: 1050 ns over 100 calls gives 10.
  const uint64_t calls = uint64_t{inner} * outer;
  return calls != 0 ? total_ns / calls : 0;
}

ProfilingTarget::ProfilingTarget(const char* name, uint32_t inner, uint32_t outer)
    : inner_(inner), outer_(outer) {
  (void)name_.assign(name);
}

VudErr ProfilingTarget::Profile(VudProfilingResult* out) {
  uint64_t total = 0;
  for (uint32_t o = 0; o < outer_; ++o) {
    Setup();
    const uint64_t t0 = VudGetCurrentTimeNs();
    for (uint32_t i = 0; i < inner_; ++i) RoutineUnderTest(i);
    const uint64_t t1 = VudGetCurrentTimeNs();
    Cleanup();
    // Adds up only the spans between the two readings, which leaves Setup and Cleanup out of the
    // mean.
    total += t1 - t0;
  }
  VudErr err = out->name.assign(name_.c_str());
  if (err == kErrNone) {
    err = out->name.appendf(" (inner rep: %u, outer rep: %u)", static_cast<unsigned>(inner_),
                            static_cast<unsigned>(outer_));
  }
  // No cycle counter is read, so this stays 0. Both figures are written even when building the
  // name failed, and the name's error is the only one returned.
  out->cycle_count = 0;
  out->execution_time_ns = VudProfilingMeanNs(total, inner_, outer_);
  return err;
}

VudErr RunProfilingTest(VudVector<VudProfilingResult>* out) {
  VudProfileMgrInstBase profile_mgr;
  (void)profile_mgr.Init();
  // Sized before the loop, so each target writes straight into its own record. After an early stop
  // the vector still has 40 entries, the later ones with default values.
  VudErr err = out->resize(kVudProfilingTargetCount);
  for (uint32_t i = 0; err == kErrNone && i < kVudProfilingTargetCount; ++i) {
    ProfilingTarget* target = MakeTarget(i);
    if (target == nullptr) {
      err = kErrNoMem;
      break;
    }
    err = target->Profile(&(*out)[i]);
    // Reached whether or not Profile succeeded, so a failing target is freed before the loop ends.
    delete target;
  }
  // Errors end the loop instead of returning from it, so this runs on every path.
  profile_mgr.Deinit();
  return err;
}

}  // namespace vud::test
