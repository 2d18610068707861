/*
 * Copies the bytes of each Write into a list under a mutex, which tests then count or take and
 * empty. Start ignores the receive function it is given, so no input arrives through this
 * transport and tests feed the decoder themselves.
 */
#pragma once

// The host link's transport for loader tests: every write recorded, none
// refused.

#include <mutex>
#include <span>
#include <utility>
#include <vector>

#include "chre/host_link/host_transport.h"
#include "fixture.h"

namespace chre_loader_test {

class RecordingTransport : public chre::HostTransport {
 public:
  pw::Status Start(ReceiveFunction&&) override { return pw::OkStatus(); }
  pw::Status Write(uint32_t, std::span<const uint8_t> data, bool) override {
    std::lock_guard lock(mutex_);
    written_.emplace_back(data.begin(), data.end());
    return pw::OkStatus();
  }
  std::vector<Bytes> Take() {
    std::lock_guard lock(mutex_);
    return std::exchange(written_, {});
  }
  size_t Count() {
    std::lock_guard lock(mutex_);
    return written_.size();
  }

 private:
  std::mutex mutex_;
  std::vector<Bytes> written_;
};

}  // namespace chre_loader_test
