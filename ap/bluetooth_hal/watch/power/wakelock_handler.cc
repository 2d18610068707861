/*
 * Copies a system property into the core's wake lock timeout. One shared handler, built once,
 * funnels both the enable event and each routed packet into UpdateWakelockValue, which rereads the
 * property and logs only changes.
 */
#include "bluetooth_hal/watch/power/wakelock_handler.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include "bluetooth_hal/util/android_base_wrapper.h"
#include "bluetooth_hal/util/log.h"
#include "bluetooth_hal/util/power/wakelock.h"

namespace bluetooth_hal::zandrel::watch {
namespace {

constexpr char kTag[] = "bluetooth_hal.zandrel_watch.wakelock_handler";

// Allocated once and never deleted, so the pointer stays valid through static destruction at exit.
// Returned by reference so that Start can fill it in.
std::shared_ptr<WakelockHandler>& Instance() {
  static std::shared_ptr<WakelockHandler>* instance = new std::shared_ptr<WakelockHandler>();
  return *instance;
}

}  // namespace

void WakelockHandler::Start() {
  static std::once_flag once;
  std::call_once(once, [] { Instance() = HciRouterClient::Create<WakelockHandler>(); });
}

WakelockHandler* WakelockHandler::Get() { return Instance().get(); }

void WakelockHandler::OnBluetoothEnabled() { UpdateWakelockValue(); }

hci::MonitorMode WakelockHandler::OnPacketCallback(const hci::HalPacket&) {
  UpdateWakelockValue();
  return hci::MonitorMode::kNone;
}

void WakelockHandler::UpdateWakelockValue() {
  const std::string text =
      bluetooth_hal::util::AndroidBaseWrapper::GetWrapper().GetProperty(kTimeoutProperty, "");
  int value = kDefaultTimeoutMs;
  // Without a leading number nothing converts: "250" gives 250, while "abc" or an unset property
  // gives 100.
  if (std::sscanf(text.c_str(), "%d", &value) != 1) value = kDefaultTimeoutMs;
  if (value != timeout_ms_) {
    bluetooth_hal::util::Log(bluetooth_hal::util::LogSeverity::kInfo, kTag,
                             "Updating wakelock timeout from " + std::to_string(timeout_ms_) +
                                 " to " + std::to_string(value) + "ms.");
    timeout_ms_ = value;
  }
  // Passed on even when unchanged; only the log line above depends on a change.
  bluetooth_hal::util::power::Wakelock::GetWakelock().SetWakelockTimeout(timeout_ms_);
}

}  // namespace bluetooth_hal::zandrel::watch
