/*
 * Bridges Thread traffic between the HCI router and a ThreadDaemon: packets the daemon hands over
 * go out through SendData, while controller packets whose first byte is the Thread type are passed
 * to the daemon's SendUplink. One shared instance, guarded by a recursive mutex, is made by
 * Initialize and dropped by Cleanup. The router gets both as hooks, and the chip-ready and
 * chip-closed callbacks start and stop the daemon within that lifetime.
 */
#include "bluetooth_hal/thread/thread_handler.h"

#include <mutex>
#include <utility>

#include "bluetooth_hal/hci/hci_router.h"
#include "bluetooth_hal/util/log.h"

namespace bluetooth_hal::thread {
namespace {

constexpr char kTag[] = "bluetooth_hal.thread_dispatcher.daemon";

// Recursive: making the handler brings it up to date with the router's
// flags, which may call OnBluetoothChipReady on the same thread.
std::recursive_mutex& HandlerMutex() {
  // Allocated once and not destroyed, so the lock stays usable for threads still running during
  // static destruction.
  static auto* const mutex = new std::recursive_mutex();
  return *mutex;
}

std::shared_ptr<ThreadHandler>& Instance() {
  static auto* const instance = new std::shared_ptr<ThreadHandler>();
  return *instance;
}

}  // namespace

void ThreadHandler::Initialize() {
  std::lock_guard lock(HandlerMutex());
  if (!Instance()) Instance() = HciRouterClient::Create<ThreadHandler>();
}

void ThreadHandler::Cleanup() {
  std::shared_ptr<ThreadHandler> gone;
  {
    std::lock_guard lock(HandlerMutex());
    // Moving leaves the shared pointer null, so IsHandlerRunning reports false from here on and a
    // repeated Cleanup has nothing to release.
    gone = std::move(Instance());
  }
  // Destroyed outside the lock: the router thread may be waiting for it in
  // a dispatch that holds the client registry.
  gone.reset();
}

bool ThreadHandler::IsHandlerRunning() {
  std::lock_guard lock(HandlerMutex());
  return Instance() != nullptr;
}

ThreadHandler& ThreadHandler::GetHandler() {
  std::lock_guard lock(HandlerMutex());
  if (!Instance()) util::LogFatal(kTag, "GetHandler: handler == nullptr.");
  return *Instance();
}

void ThreadHandler::RegisterRouterHooks() {
  hci::HciRouter::RegisterThreadHandlerHooks(
      {&ThreadHandler::Initialize, &ThreadHandler::IsHandlerRunning, &ThreadHandler::Cleanup, [] {
         std::lock_guard lock(HandlerMutex());
         return Instance() != nullptr && Instance()->IsDaemonRunning();
       }});
}

ThreadHandler::ThreadHandler()
    : daemon_(std::make_unique<ThreadDaemon>(
          HalPacketCallback([this](const hci::HalPacket& packet) { SendData(packet); }))) {
  RegisterMonitor(monitor_, hci::MonitorMode::kIntercept);
}

ThreadHandler::~ThreadHandler() {
  // The monitor callback dereferences daemon_, so the registration ends before the daemon is
  // destroyed.
  UnregisterMonitor(monitor_);
  daemon_.reset();
}

bool ThreadHandler::IsDaemonRunning() const { return daemon_ && daemon_->IsDaemonRunning(); }

void ThreadHandler::OnBluetoothChipReady() {
  std::lock_guard lock(HandlerMutex());
  daemon_->Start();
}

void ThreadHandler::OnBluetoothChipClosed() {
  std::lock_guard lock(HandlerMutex());
  daemon_->Stop();
}

void ThreadHandler::OnMonitorPacketCallback(hci::MonitorMode, const hci::HalPacket& packet) {
  std::lock_guard lock(HandlerMutex());
  if (!packet.empty() && packet[0] == kThreadPacketType) daemon_->SendUplink(packet);
}

}  // namespace bluetooth_hal::thread
