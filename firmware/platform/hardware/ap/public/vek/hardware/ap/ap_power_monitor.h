#pragma once

// Tells registered handlers whether the application processor is awake.
// Handlers run in the monitor's context (an interrupt for line-based
// monitors) with the new state.

#include <cstdint>
#include <utility>

#include "pw_containers/intrusive_list.h"
#include "pw_function/function.h"

namespace vek::hardware::ap {

class ApPowerMonitor {
 public:
  enum class ApPowerState : uint8_t {
    kAwake = 0,
    kAsleep = 1,
  };

  // A registered handler: an item of the monitor's handler list.
  class Handler : public pw::IntrusiveList<Handler>::Item {
   public:
    using Callback = pw::Function<void(ApPowerState), 2 * sizeof(void*)>;

    explicit Handler(Callback&& callback) : callback_(std::move(callback)) {}
    void operator()(ApPowerState state) { callback_(state); }

   private:
    Callback callback_;
  };

  virtual ~ApPowerMonitor() = default;

  virtual void AddHandler(Handler& handler) = 0;
  virtual void RemoveHandler(Handler& handler) = 0;
};

}  // namespace vek::hardware::ap
