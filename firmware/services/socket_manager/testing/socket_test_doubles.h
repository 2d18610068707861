#pragma once

// Doubles for the socket services' tests and fuzz target: a router that
// keeps posts until the test dispatches them, the test client's allocator
// as the firmware builds it, a socket manager that records the cases'
// requests and a timer the test fires.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

#include "pw_allocator/first_fit.h"
#include "pw_allocator/synchronized_allocator.h"
#include "pw_multibuf/simple_allocator.h"
#include "pw_sync/interrupt_spin_lock.h"
#include "pw_sync/mutex.h"
#include "vek/chrono/virtual_steady_timer.h"
#include "vek/mf_services/socket_manager/socket_manager_interface.h"
#include "vek/msgframework/service.h"

namespace vek::mf_services::socket_manager::testing {

using msgframework::Message;

// Keeps every post and hands it to its service when the test says so.
class LoopbackRouter final : public msgframework::VirtualRouter {
 public:
  pw::Status DoPost(ServiceId destination, ServiceId, Message* message) override {
    if (refuse) return pw::Status::ResourceExhausted();
    posts.push_back({destination, *message});
    return pw::OkStatus();
  }
  const char* GetServiceName(ServiceId) const override { return "test"; }
  pw::sync::InterruptSpinLock& lock() override { return lock_; }

  // Dispatches what was posted, and what that posts, to `services`.
  void Run(std::initializer_list<msgframework::Service*> services) {
    while (!posts.empty()) {
      auto [destination, message] = std::move(posts.front());
      posts.pop_front();
      for (msgframework::Service* service : services) {
        if (service->Id() == destination) service->Dispatch(&message);
      }
    }
  }

  std::deque<std::pair<ServiceId, Message>> posts;
  bool refuse = false;

 private:
  pw::sync::InterruptSpinLock lock_;
};

// The test client's allocator as the firmware builds it.
struct Allocator {
  alignas(std::max_align_t) std::array<std::byte, 1024> data{};
  alignas(std::max_align_t) std::array<std::byte, 1024> metadata_area{};
  pw::allocator::FirstFitAllocator metadata_blocks{metadata_area};
  pw::allocator::SynchronizedAllocator<pw::sync::Mutex> metadata{metadata_blocks};
  pw::multibuf::SimpleAllocator multibuf{data, metadata};
};

// A contiguous buffer of `size` bytes of `fill` (none when it does not fit).
inline std::optional<pw::multibuf::MultiBuf> Filled(pw::multibuf::MultiBufAllocator& allocator,
                                                    size_t size, uint8_t fill) {
  std::optional<pw::multibuf::MultiBuf> buffer = allocator.AllocateContiguous(size);
  if (!buffer.has_value()) return std::nullopt;
  const pw::ByteSpan bytes = *buffer->ContiguousSpan();
  std::fill(bytes.begin(), bytes.end(), static_cast<std::byte>(fill));
  return buffer;
}

// Records what the test cases ask of the socket manager.
class FakeSocketManager final : public SocketManagerInterface {
 public:
  pw::Status StartSocketOffload(StartSocketOffloadParams&&) override { return pw::OkStatus(); }
  pw::Status SocketWriteRequest(SocketWriteRequestParameters&& params) override {
    std::optional<pw::ByteSpan> bytes = params.payload.ContiguousSpan();
    writes.emplace_back(bytes->begin(), bytes->end());
    last_write = std::move(params.payload);
    return pw::OkStatus();
  }
  pw::Status SocketClose(const SocketCloseParameters& params) override {
    closes.push_back(params.socket_id);
    return pw::OkStatus();
  }
  std::vector<std::vector<std::byte>> writes;
  std::optional<pw::multibuf::MultiBuf> last_write;
  std::vector<uint64_t> closes;
};

class FakeTimer final : public chrono::VirtualSteadyTimer {
 public:
  void InvokeAfter(chrono::SteadyClock::duration delay) override {
    last_delay = delay;
    active = true;
  }
  void InvokeAt(chrono::SteadyClock::time_point) override { active = true; }
  void Cancel() override { active = false; }
  bool IsActive() override { return active; }
  chrono::SteadyClock::duration last_delay{0};
  bool active = false;
};

}  // namespace vek::mf_services::socket_manager::testing
