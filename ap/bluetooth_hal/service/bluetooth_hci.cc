/*
 * Joins the Bluetooth stack to the HCI router. Packets from the stack are checked against their
 * headers, marked as coming from the stack and sent to the router; packets from the router go to
 * the one attached callback, chosen by their H4 type byte. mutex_ guards callback_ and
 * initializing_ and is held while a packet or an initialization result is delivered, but not
 * across calls into the router. Termination signals travel through a pipe to a thread that closes
 * the HAL and then kills the process.
 */
#include "bluetooth_hal/bluetooth_hci.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

#include "bluetooth_hal/debug/bluetooth_activities.h"
#include "bluetooth_hal/debug/debug_client.h"
#include "bluetooth_hal/hci/hci_packet_check.h"
#include "bluetooth_hal/util/log.h"
#include "bluetooth_hal/util/power/wakelock.h"
#include "bluetooth_hal/util/system_call_wrapper.h"
#include "bluetooth_hal/watch/extensions/finder_handler.h"

namespace bluetooth_hal {
namespace {

using debug::AnchorType;
using debug::DurationTracker;
using debug::LogHelper;
using hci::HalPacket;
using hci::HciRouter;
using util::Log;
using util::LogSeverity;
using util::power::Wakelock;
using util::power::WakeSource;

constexpr char kTag[] = "bluetooth_hal.hci";

std::string SizeText(const HalPacket& packet) { return std::to_string(packet.size()) + " bytes"; }

// The signal handler only writes the signal number to a pipe; a thread of
// its own reads it and handles the signal outside signal context.
int signal_pipe[2] = {-1, -1};

// Runs in signal context, where locks and logging could deadlock; write is async-signal-safe.
// errno is put back because the interrupted code may not yet have read the value of its own failed
// call.
extern "C" void OnTerminationSignal(int signal) {
  const int saved = errno;
  const unsigned char number = static_cast<unsigned char>(signal);
  [[maybe_unused]] const ssize_t written = write(signal_pipe[1], &number, 1);
  errno = saved;
}

// An interrupted read is retried; end of file or another error ends the thread.
void SignalThread() {
  unsigned char number = 0;
  while (true) {
    const ssize_t n = read(signal_pipe[0], &number, 1);
    if (n == 1) {
      BluetoothHci::GetHci().HandleSignal(number);
    } else if (n == 0 || errno != EINTR) {
      return;
    }
  }
}

}  // namespace

// Set by the first handled signal and cleared only by ResetForTesting. It lets one signal through
// HandleSignal and makes Close use the router's Cleanup.
std::atomic<bool> BluetoothHci::signal_handled_{false};

BluetoothHci& BluetoothHci::GetHci() {
  static BluetoothHci* const hci = new BluetoothHci();  // lives to process exit
  return *hci;
}

BluetoothHci::BluetoothHci() {
  HciRouter::GetRouter();
  hci::BluetoothActivities::Start();
}

// The pipe and its reader exist before sigaction installs the handler, so the handler has a
// descriptor to write to. They are made once, while each later call only installs the handler
// again. If the pipe failed, later calls see ready still true and stop at the negative descriptor,
// leaving the signal's disposition alone.
void BluetoothHci::InstallSignalHandler() {
  static std::once_flag once;
  bool ready = true;
  std::call_once(once, [&ready] {
    if (pipe2(signal_pipe, O_CLOEXEC) != 0) {
      Log(LogSeverity::kError, kTag, "InstallSignalHandler: no signal pipe");
      ready = false;
      return;
    }
    std::thread(SignalThread).detach();
  });
  if (!ready || signal_pipe[1] < 0) return;
  struct sigaction action {};
  action.sa_handler = OnTerminationSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
}

// The return value is true in every case; the outcome reaches the stack through
// InitializationComplete. A second caller is told kAlreadyInitialized on its own callback, and the
// attached one stays in place.
bool BluetoothHci::Initialize(std::shared_ptr<BluetoothHciCallback> callback) {
  DurationTracker tracker(AnchorType::kInitialize, "Initialize");
  Wakelock::GetWakelock().Acquire(WakeSource::kInitialize);
  {
    std::ostringstream address;
    address << callback.get();
    LogHelper(AnchorType::kNoAnchor, LogSeverity::kInfo, kTag)
        << "Initializing Bluetooth HAL, cb=" << address.str();
  }
  bool attach = false;
  {
    std::unique_lock lock(mutex_);
    if (callback_) {
      LogHelper(AnchorType::kNoAnchor, LogSeverity::kError, kTag)
          << "The HAL has already been initialized!";
      if (callback) callback->InitializationComplete(BluetoothHciStatus::kAlreadyInitialized);
    } else {
      // Set before the router starts, so a state change that arrives while its Initialize is still
      // running is already reported.
      initializing_ = true;
      callback_ = std::move(callback);
      attach = true;
    }
  }
  // The router is called without mutex_, because its packet and state callbacks take that mutex
  // and would wait for this call if they came on another thread.
  if (attach) {
    auto router_callback = std::make_shared<HciCallback>(
        [this](const HalPacket& packet) { DispatchPacketToStack(packet); },
        [this](HalState new_state, HalState old_state) {
          HandleHalStateChanged(new_state, old_state);
        });
    if (!HciRouter::GetRouter().Initialize(router_callback)) {
      LogHelper(AnchorType::kNoAnchor, LogSeverity::kError, kTag)
          << "Failed to initialize HciRouter!";
      std::lock_guard lock(mutex_);
      // With callback_ empty again, a later Initialize can attach instead of being refused.
      callback_.reset();
      initializing_ = false;
    }
  }
  Wakelock::GetWakelock().Release(WakeSource::kInitialize);
  return true;
}

// Reports one result per Initialize: the first kRunning or kShutdown clears initializing_, so
// later changes pass silently. Any other state leaves the initialization pending.
void BluetoothHci::HandleHalStateChanged(HalState new_state, HalState /*old_state*/) {
  std::lock_guard lock(mutex_);
  if (!initializing_ || !callback_) return;
  BluetoothHciStatus status;
  if (new_state == HalState::kRunning) {
    Log(LogSeverity::kInfo, kTag, "Initialization Complete!");
    status = BluetoothHciStatus::kSuccess;
  } else if (new_state == HalState::kShutdown) {
    Log(LogSeverity::kError, kTag, "Unexpected state change during initialization!");
    status = BluetoothHciStatus::kInitializationFailed;
  } else {
    return;
  }
  initializing_ = false;
  callback_->InitializationComplete(status);
}

namespace {

// The HCI bytes of a packet from the stack, after its H4 type byte.
std::span<const uint8_t> HciBytes(const HalPacket& packet) {
  // An empty packet needs its own case, as size() - 1 would wrap around to a huge length.
  return packet.empty() ? std::span<const uint8_t>()
                        : std::span<const uint8_t>(packet.data() + 1, packet.size() - 1);
}

}  // namespace

bool BluetoothHci::SendHciCommand(HalPacket packet) {
  if (packet.empty() || packet[0] != 0x01 || !hci::IsWholeHciPacket(0x01, HciBytes(packet))) {
    // Answered at once with a failed Command Status; nothing is sent, and
    // nothing waits for an answer the controller would never give.
    LogHelper(AnchorType::kNoAnchor, LogSeverity::kError, kTag)
        << "SendHciCommand: refused a command whose length disagrees with its header: "
        << packet.ToString(16);
    const auto status = hci::RefusedCommandStatus(HciBytes(packet));
    // The status event goes out on the calling thread, before this method returns. Its six bytes
    // are the event code, the length and four parameters, put behind the H4 event type 0x04.
    DispatchPacketToStack(
        HalPacket{0x04, status[0], status[1], status[2], status[3], status[4], status[5]});
    return true;
  }
  // Large enough for the longest text: even a 20-digit size and an 8-digit opcode give 55
  // characters and the terminator.
  char text[64];
  std::snprintf(text, sizeof(text), "SendHciCommand: 0x%04x - %zu bytes",
                static_cast<unsigned>(packet.GetCommandOpcode()), packet.size());
  DurationTracker tracker(AnchorType::kSendHciCommand, text);
  packet.SetSource(hci::PacketSource::kStack);
  HciRouter::GetRouter().Send(packet);
  return true;
}

// Shared by the ACL, SCO and ISO senders. The packet's own type byte selects the header check;
// anchor and name only label the tracking and the log. A dropped packet still returns true and
// raises one count common to the three senders.
bool BluetoothHci::SendData(HalPacket packet, AnchorType anchor, const char* name) {
  if (packet.empty() || !hci::IsWholeHciPacket(packet[0], HciBytes(packet))) {
    const uint32_t dropped = ++dropped_data_packets_;
    LogHelper(AnchorType::kNoAnchor, LogSeverity::kError, kTag)
        << name << ": dropped a packet whose length disagrees with its header (" << dropped
        << " dropped so far): " << packet.ToString(16);
    return true;
  }
  DurationTracker tracker(anchor, std::string(name) + ": " + SizeText(packet));
  packet.SetSource(hci::PacketSource::kStack);
  HciRouter::GetRouter().Send(packet);
  return true;
}

bool BluetoothHci::SendAclData(HalPacket packet) {
  return SendData(std::move(packet), AnchorType::kSendAclData, "SendAclData");
}
bool BluetoothHci::SendScoData(HalPacket packet) {
  return SendData(std::move(packet), AnchorType::kSendScoData, "SendScoData");
}
bool BluetoothHci::SendIsoData(HalPacket packet) {
  return SendData(std::move(packet), AnchorType::kSendIsoData, "SendIsoData");
}

// Holding mutex_ throughout keeps Close on another thread from clearing callback_ during a
// delivery; Close waits for it instead. The packet is passed on with its type byte: 04 13 00
// reaches HciEventReceived as three bytes.
void BluetoothHci::DispatchPacketToStack(const HalPacket& packet) {
  std::lock_guard lock(mutex_);
  if (!callback_) {
    Log(LogSeverity::kError, kTag, "bluetooth_hci_callback is null! packet=" + packet.ToString(16));
    return;
  }
  struct Route {
    AnchorType anchor;
    const char* prefix;
    void (BluetoothHciCallback::*deliver)(const HalPacket&);
  };
  Route route{};
  // An empty packet counts as type 0 and ends in the default branch, so packet[0] is not read.
  switch (packet.empty() ? 0 : packet[0]) {
    case 0x04:
      route = {AnchorType::kHciEventReceived,
               "BluetoothHciCallback->hciEventReceived: ", &BluetoothHciCallback::HciEventReceived};
      break;
    case 0x02:
      route = {AnchorType::kAclDataReceived,
               "BluetoothHciCallback->aclDataReceived: ", &BluetoothHciCallback::AclDataReceived};
      break;
    case 0x03:
      route = {AnchorType::kScoDataReceived,
               "BluetoothHciCallback->scoDataReceived: ", &BluetoothHciCallback::ScoDataReceived};
      break;
    case 0x05:
      route = {AnchorType::kIsoDataReceived,
               "BluetoothHciCallback->isoDataReceived: ", &BluetoothHciCallback::IsoDataReceived};
      break;
    default:
      Log(LogSeverity::kError, kTag, "Unexpected packet type: " + packet.ToString(16));
      return;
  }
  DurationTracker tracker(route.anchor, route.prefix + SizeText(packet));
  ((*callback_).*route.deliver)(packet);
}

bool BluetoothHci::Close() {
  {
    std::lock_guard lock(mutex_);
    // Detached before the router closes, so packets and state changes caused by the shutdown no
    // longer reach the stack.
    callback_.reset();
  }
  LogHelper(AnchorType::kClose, LogSeverity::kInfo, kTag) << "Close";
  LogHelper(AnchorType::kNoAnchor, LogSeverity::kInfo, kTag) << "Close";
  Wakelock::GetWakelock().Acquire(WakeSource::kClose);
  if (signal_handled_) {
    HciRouter::GetRouter().Cleanup();
  } else {
    HciRouter::GetRouter().Close();
  }
  Wakelock::GetWakelock().Release(WakeSource::kClose);
  return true;
}

bool BluetoothHci::Dump(int fd) {
  LogHelper(AnchorType::kNoAnchor, LogSeverity::kInfo, kTag) << "Dump"
                                                             << ": Dump debug log";
  debug::DebugCentral::Get().Dump(fd);
  // The result is ignored: fsync fails on a descriptor such as a pipe, which does not matter here.
  fsync(fd);
  return true;
}

void BluetoothHci::HandleSignal(int signal) {
  Log(LogSeverity::kError, kTag, "HandleSignal: Received signal: " + std::to_string(signal));
  // The exchange tests and sets in one step, so of several signals only the first goes on to the
  // shutdown and the kill.
  if (signal_handled_.exchange(true)) {
    Log(LogSeverity::kWarning, kTag, "HandleSignal: Signal is already handled, Skip.");
    return;
  }
  // A controller left in powered-off finder mode keeps running; otherwise
  // it is shut down.
  using extensions::finder::BluetoothFinderHandler;
  // The handler is fetched only when finder mode is enabled, and a failed start falls through to
  // Close.
  if (BluetoothFinderHandler::IsEnabled() &&
      BluetoothFinderHandler::GetHandler()->StartPoweredOffFinderMode()) {
    Log(LogSeverity::kInfo, kTag, "HandleSignal: Powered off finder mode started.");
  } else {
    Close();
  }
  // Needed on both paths, since the installed handler replaced SIGTERM's default action of ending
  // the process.
  util::SystemCallWrapper::GetWrapper().Kill(getpid(), SIGKILL);
}

void BluetoothHci::HandleServiceDied() {
  LogHelper(AnchorType::kServiceDied, LogSeverity::kVerbose, kTag) << "HandleServiceDied";
  {
    // This scope ends before Close, which takes mutex_ itself.
    std::lock_guard lock(mutex_);
    if (!callback_) {
      LogHelper(AnchorType::kNoAnchor, LogSeverity::kError, kTag)
          << "HandleServiceDied"
          << ": called but callback is null";
      return;
    }
  }
  LogHelper(AnchorType::kNoAnchor, LogSeverity::kError, kTag) << "HandleServiceDied"
                                                              << ": Bluetooth service died!";
  if (debug::DebugCentral::Get().IsCoredumpGenerated()) {
    Log(LogSeverity::kError, kTag,
        "HandleServiceDied: Restart Bluetooth HAL after coredump is generated");
    util::SystemCallWrapper::GetWrapper().Kill(getpid(), SIGKILL);
    // Keeps Close from running should the wrapper's Kill return.
    return;
  }
  Close();
}

// Leaves the router, the signal pipe and the dropped-packet count as they are.
void BluetoothHci::ResetForTesting() {
  std::lock_guard lock(mutex_);
  callback_.reset();
  initializing_ = false;
  signal_handled_ = false;
}

}  // namespace bluetooth_hal
