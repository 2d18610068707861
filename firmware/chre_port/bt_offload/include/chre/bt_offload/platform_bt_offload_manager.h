#pragma once

// The Bluetooth offload manager as board drivers see it: a singleton built by
// btInit whose work enqueuer runs callbacks later, off interrupt context, and
// whose debug collector forwards error reports to the host's Bluetooth
// stack.
//
// A stand-in for the board drivers' own tests (the firmware links the
// offload of firmware/chre_port/bt, which implements board_api.h): the work
// enqueuer keeps up to 50 items (enqueueWork is safe from interrupts) and
// runs them when runPendingWork is called (the offload worker thread's job);
// the debug collector records the reports it is given, for tests to read.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "chre/bt_offload/board_api.h"
#include "chre/util/singleton.h"
#include "pw_status/status.h"
#include "pw_sync/interrupt_spin_lock.h"

namespace chre {

class BtDebugCollector {
 public:
  struct Report {
    ArbitratorErrorCode code;
    bool has_message;
  };

  void reportBqrError(ArbitratorErrorCode code, const char* message);

  size_t reportCount() const;
  std::optional<Report> lastReport() const;

 private:
  mutable pw::sync::InterruptSpinLock lock_;
  size_t reports_ = 0;
  std::optional<Report> last_;
};

class PwWorkEnqueuer {
 public:
  using Callback = void (*)(void* data);
  static constexpr size_t kCapacity = 50;

  // RESOURCE_EXHAUSTED when full.
  pw::Status enqueueWork(Callback callback, void* data);
  // Drops pending work.
  void clear();
  // Runs the pending work in order; returns how many items ran.
  size_t runPendingWork();

 private:
  struct Item {
    Callback callback;
    void* data;
  };
  pw::sync::InterruptSpinLock lock_;
  std::array<Item, kCapacity> items_{};
  size_t head_ = 0;
  size_t count_ = 0;
};

class PlatformBtOffloadManager {
 public:
  PwWorkEnqueuer mWorkEnqueuer;
  BtDebugCollector mBtDebugCollector;
};

using BtOffloadManagerSingleton = Singleton<PlatformBtOffloadManager>;

// Builds the manager once; later calls do nothing.
void btInit();
// The manager, or null before btInit.
PlatformBtOffloadManager* GetBtOffloadManager();

}  // namespace chre
