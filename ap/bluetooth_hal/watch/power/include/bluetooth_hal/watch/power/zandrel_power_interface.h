#pragma once

// The watch's power interface: takes and drops the platform wake lock
// "veder_wakelock" on a thread of its own and waits at most 2 s for each
// request, so that a hung wake-lock call cannot hang the HAL. A missed
// deadline is logged ("stuck") and later requests are queued without
// waiting until the thread completes a call again ("recovering"). Of the
// requests queued meanwhile only the newest is carried out.

#include <cstdint>
#include <memory>
#include <mutex>

#include "bluetooth_hal/debug/debug_client.h"
#include "bluetooth_hal/util/power/power_interface.h"
#include "bluetooth_hal/util/worker.h"
#include "pw_chrono_stl/time_source.h"

namespace bluetooth_hal::zandrel::util::power {

class ZandrelPowerInterface {
 public:
  // Registers the watch's implementation with the core (before its first
  // use of the power interface).
  static void Enable();
};

class ZandrelPowerInterfaceImpl : public bluetooth_hal::util::power::PowerInterface,
                                  public bluetooth_hal::debug::DebugClient {
 public:
  static constexpr int kWaitTimeoutMs = 2000;
  static constexpr size_t kQueueCapacity = 65535;

  enum class Task : uint8_t {
    kAcquireWakelock = 0,
    kReleaseWakelock = 1,
  };

  ZandrelPowerInterfaceImpl();
  ~ZandrelPowerInterfaceImpl() override;

  bool AcquireWakelock() override;
  bool ReleaseWakelock() override;

 private:
  bool PostMessage(Task task);
  void HandleTask(Task task);

  std::mutex mutex_;
  pw::chrono::stl::ConditionVariable done_;
  // Requests in the order posted, as the worker takes them (guarded by
  // mutex_): the number of the last request posted, of the last taken, and
  // of the last whose wake-lock call completed. A request skipped for a
  // newer one is answered by the newer one's completion.
  uint64_t posted_ = 0;
  uint64_t taken_ = 0;
  uint64_t completed_ = 0;
  bool stuck_ = false;
  std::unique_ptr<bluetooth_hal::util::Worker<Task>> worker_;
};

}  // namespace bluetooth_hal::zandrel::util::power
