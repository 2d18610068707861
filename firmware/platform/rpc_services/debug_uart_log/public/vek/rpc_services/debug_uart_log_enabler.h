#pragma once

// Starts the debug-UART log thread the first time the setting that enables
// debug-UART logging turns on. Logging to the UART cannot be switched off
// again: a later false only logs that a restart is needed.
//
// Setting listeners run under the settings' spin lock, where no thread can
// be created; so `Register` creates the thread at once, parked on a
// semaphore, and the listener only releases it. The thread's body runs on
// the thread's options once released.

#include <atomic>

#include "pw_sync/binary_semaphore.h"
#include "pw_thread/options.h"
#include "pw_thread/thread.h"
#include "vek/rpc_services/settings/setting.h"

namespace vek::rpc_services {

class DebugUartLogEnabler final : public settings::SettingListener<bool> {
 public:
  // `body(context)` is the thread's work (in the firmware it never returns).
  DebugUartLogEnabler(void (*body)(void*), void* context) : body_(body), context_(context) {}

  // Creates the parked thread on `options` and listens to `setting`; a
  // setting that is already on starts the thread now. Call once.
  void Register(const pw::thread::Options& options, settings::ReadOnlySetting<bool> setting);

  void OnSettingChanged(bool value) override;

  bool started() const { return started_.load(std::memory_order_acquire); }

 private:
  void (*body_)(void*);
  void* context_;
  pw::sync::BinarySemaphore start_;
  std::atomic<bool> started_{false};
};

}  // namespace vek::rpc_services
