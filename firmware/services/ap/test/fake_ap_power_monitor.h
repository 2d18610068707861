#pragma once

// An AP power monitor a test reports states through, as the board's line
// interrupt would.

#include <algorithm>
#include <vector>

#include "vek/hardware/ap/ap_power_monitor.h"

namespace vek::mf_services::ap::test {

class FakeApPowerMonitor : public hardware::ap::ApPowerMonitor {
 public:
  void AddHandler(Handler& handler) override { handlers_.push_back(&handler); }
  void RemoveHandler(Handler& handler) override { std::erase(handlers_, &handler); }
  void Report(ApPowerState state) {
    for (Handler* handler : handlers_) (*handler)(state);
  }

 private:
  std::vector<Handler*> handlers_;
};

}  // namespace vek::mf_services::ap::test
