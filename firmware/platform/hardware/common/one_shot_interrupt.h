#pragma once

// An interrupt line that calls back once per arming: the client arms it with
// a callback, the next activation of the line runs the callback and disarms
// it, and the client re-arms it when it wants the next one.

#include <utility>

#include "pw_assert/check.h"
#include "pw_function/function.h"

namespace vek::hardware::common {

class OneShotInterrupt {
 public:
  using Callback = fit::callback<void()>;

  virtual ~OneShotInterrupt() = default;

  void Arm(Callback&& handler) {
    PW_CHECK(handler != nullptr);
    DoArm(std::move(handler));
  }
  void Disarm() { DoArm(nullptr); }
  void Enable() { DoEnable(true); }
  void Disable() { DoEnable(false); }

 private:
  virtual void DoEnable(bool enable) = 0;
  virtual void DoArm(Callback&& callback) = 0;
};

}  // namespace vek::hardware::common
