#pragma once

// A built-in nanoapp whose start and event handling are the test's.

#include <cstdint>
#include <functional>
#include <utility>

#include "chre/target_platform/static_nanoapp.h"

namespace chre_test {

// Runs the std::function<void()> its data points to (Runtime::RunInNanoapp).
inline constexpr uint16_t kRunInNanoappEvent = 0x7FFE;

class TestNanoapp : public vek::chre::StaticNanoapp {
 public:
  using StartFunction = std::function<bool()>;
  using EventFunction =
      std::function<void(uint32_t sender_instance_id, uint16_t event_type, const void* data)>;

  TestNanoapp(const char* name, uint64_t app_id, StartFunction start = {},
              EventFunction handle = {})
      : StaticNanoapp(name, app_id, /*version=*/1, /*permissions=*/0),
        start_(std::move(start)),
        handle_(std::move(handle)) {}

  bool DoStart() override { return start_ ? start_() : true; }
  void DoHandleEvent(uint32_t sender_instance_id, uint16_t event_type, const void* data) override {
    if (event_type == kRunInNanoappEvent) {
      (*static_cast<const std::function<void()>*>(data))();
      return;
    }
    if (handle_) handle_(sender_instance_id, event_type, data);
  }

  StartFunction start_;
  EventFunction handle_;
};

}  // namespace chre_test
