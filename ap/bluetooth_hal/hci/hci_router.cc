/*
 * Runs the HCI router on one worker thread, onto which the facade's methods post their work.
 * Commands go out one at a time: the head of command_queue_ is the one in flight, and its answer,
 * or a refusal by the transport, removes it and sends the next. Traffic to and from the controller
 * passes the registered clients first, and a client that intercepts a packet stops it there.
 * Bring-up goes through the transport and the chip provisioner, whose reports drive the HAL state
 * that is announced to stack, clients and transport.
 */
#include "bluetooth_hal/hci/hci_router.h"

#include <future>
#include <string>
#include <utility>

#include "bluetooth_hal/config/hal_config_loader.h"
#include "bluetooth_hal/debug/debug_central.h"
#include "bluetooth_hal/debug/debug_client.h"
#include "bluetooth_hal/debug/vnd_snoop_logger.h"
#include "bluetooth_hal/hci/hci_router_client.h"
#include "bluetooth_hal/transport/transport_factory.h"
#include "bluetooth_hal/util/log.h"
#include "bluetooth_hal/util/power/wakelock.h"

namespace bluetooth_hal::hci {
namespace {

using debug::AnchorType;
using debug::LogHelper;
using debug::VndSnoopLogger;
using transport::TransportFactory;
using transport::TransportType;
using util::Log;
using util::LogSeverity;
using util::power::Wakelock;
using util::power::WakeSource;

constexpr char kTag[] = "bluetooth_hal.hci_router_async";
constexpr char kFacadeTag[] = "bluetooth_hal.hci_router_interface";
constexpr uint8_t kUnspecifiedError = 0x1F;

std::string Transition(HalState from, HalState to) {
  return HalStateToString(from) + " (" + std::to_string(static_cast<int>(from)) + ") -> " +
         HalStateToString(to) + " (" + std::to_string(static_cast<int>(to)) + ")";
}

bool AcceleratedBtOn() { return config::HalConfigLoader::GetLoader().IsAcceleratedBtOnSupported(); }

// Without a registered provisioner the controller cannot be brought up:
// the HAL stays in kInit and says so.
class MissingChipProvisioner : public ChipProvisioner {
 public:
  void PostInitialize(StateCallback) override {}
  void PostDownloadFirmware() override {
    Log(LogSeverity::kError, kTag, "PostDownloadFirmware: no chip provisioner is registered.");
  }
  void PostResetFirmware() override {
    Log(LogSeverity::kError, kTag, "PostResetFirmware: no chip provisioner is registered.");
  }
};

// Process-wide state behind HciRouter's static methods, with the mutex guarding the other members.
// The factory is read when a router is made, so registering one later has no effect on a router
// that already exists.
struct RouterSlot {
  std::mutex mutex;
  ThreadHandlerHooks thread_hooks;
  std::function<std::unique_ptr<ChipProvisioner>()> provisioner_factory;
  std::shared_ptr<HciRouterInterface> router;
};

RouterSlot& Slot() {
  // Not freed, so it stays usable while other static objects are being destroyed.
  static RouterSlot* slot = new RouterSlot();
  return *slot;
}

std::unique_ptr<ChipProvisioner> MakeProvisioner(RouterSlot& slot) {
  std::unique_ptr<ChipProvisioner> made;
  if (slot.provisioner_factory) made = slot.provisioner_factory();
  // Covers both a missing factory and one that returns null, because HciRouterAsync calls its
  // provisioner without a null check.
  if (!made) made = std::make_unique<MissingChipProvisioner>();
  return made;
}

// Callers hold the slot's mutex. With accelerated BT on, bring-up starts here before any stack is
// attached, so it halts at kBtChipReady until Initialize brings a callback.
std::shared_ptr<HciRouterInterface> NewRouter(RouterSlot& slot) {
  auto router = std::make_shared<HciRouterInterface>(MakeProvisioner(slot));
  HciRouterInterface* facade = router.get();
  router->Async().DoInRouterThread([facade] {
    if (AcceleratedBtOn()) {
      Log(LogSeverity::kInfo, kTag, "Powering ON Bluetooth chip for Accelerated BT ON.");
      facade->Async().InitializeModules(facade);
    }
  });
  return router;
}

ThreadHandlerHooks ThreadHooks() {
  RouterSlot& slot = Slot();
  std::lock_guard lock(slot.mutex);
  // Returned by value so that hooks run without the lock. A hook that called GetRouter under it
  // would block on the same mutex.
  return slot.thread_hooks;
}

void InitializeThreadHandler() {
  if (!config::HalConfigLoader::GetLoader().IsThreadDispatcherEnabled()) return;
  Log(LogSeverity::kInfo, kTag, "Initialize Thread handler.");
  const ThreadHandlerHooks hooks = ThreadHooks();
  if (hooks.initialize) hooks.initialize();
}

}  // namespace

// ---- process-wide router ------------------------------------------------

HciRouter& HciRouter::GetRouter() {
  RouterSlot& slot = Slot();
  std::lock_guard lock(slot.mutex);
  if (!slot.router) slot.router = NewRouter(slot);
  return *slot.router;
}

void HciRouter::RegisterChipProvisioner(std::function<std::unique_ptr<ChipProvisioner>()> factory) {
  RouterSlot& slot = Slot();
  std::lock_guard lock(slot.mutex);
  slot.provisioner_factory = std::move(factory);
}

bool HciRouter::IsThreadDaemonRunning() {
  const ThreadHandlerHooks hooks = ThreadHooks();
  // Hooks that were not registered count as "not running".
  return hooks.is_running && hooks.is_running() && hooks.is_daemon_running &&
         hooks.is_daemon_running();
}

void HciRouter::CleanupThreadHandler() {
  const ThreadHandlerHooks hooks = ThreadHooks();
  if (hooks.is_running && hooks.is_running() && hooks.cleanup) hooks.cleanup();
}

void HciRouter::RegisterThreadHandlerHooks(ThreadHandlerHooks hooks) {
  RouterSlot& slot = Slot();
  std::lock_guard lock(slot.mutex);
  slot.thread_hooks = std::move(hooks);
}

void HciRouter::ResetForTesting() {
  RouterSlot& slot = Slot();
  std::shared_ptr<HciRouterInterface> old;
  {
    std::lock_guard lock(slot.mutex);
    old = std::move(slot.router);
    slot.router = NewRouter(slot);
  }
  // The old router is destroyed after the lock is dropped: a task on its worker may want the same
  // mutex through ThreadHooks, and stopping the worker under the lock could then deadlock.
  old.reset();
}

// ---- router thread --------------------------------------------------------

HciRouterAsync::HciRouterAsync(std::unique_ptr<ChipProvisioner> provisioner)
    : provisioner_(std::move(provisioner)),
      worker_([this](RouterTask task) { TaskHandler(std::move(task)); }, kWorkerBound,
              "bluetooth_hal.hci_router_async") {}

HciRouterAsync::~HciRouterAsync() {
  // The worker stops before the count is read. If tasks are still counted afterwards, their
  // wakelock vote is still held and is given back here.
  worker_.Stop();
  std::lock_guard lock(pending_mutex_);
  if (pending_tasks_ > 0) Wakelock::GetWakelock().Release(WakeSource::kRouterTask);
}

bool HciRouterAsync::DoInRouterThread(std::function<void()> fn) {
  // The vote is cast before the post so the task cannot finish first.
  {
    std::lock_guard lock(pending_mutex_);
    // One vote covers all pending tasks: the first post takes it (0 to 1), a second only counts (1
    // to 2), and the task that brings the count back to 0 releases it.
    if (pending_tasks_ == 0) Wakelock::GetWakelock().Acquire(WakeSource::kRouterTask);
    ++pending_tasks_;
  }
  const bool posted = worker_.Post(RouterTask{std::move(fn)});
  // A task that was not accepted will not reach TaskHandler, so its count is taken back here.
  if (!posted) {
    std::lock_guard lock(pending_mutex_);
    if (--pending_tasks_ == 0) Wakelock::GetWakelock().Release(WakeSource::kRouterTask);
  }
  return posted;
}

void HciRouterAsync::TaskHandler(RouterTask task) {
  // Stored before the task runs, so that a synchronous call made inside the task can tell it is
  // already on this thread.
  router_thread_.store(std::this_thread::get_id());
  {
    debug::DurationTracker tracker(AnchorType::kRouterTaskHandler, "TaskHandler");
    LogHelper(AnchorType::kNoAnchor, LogSeverity::kVerbose, kTag)
        << "HciRouterAsync: handling RouterTask";
    if (task.fn) task.fn();
  }
  std::lock_guard lock(pending_mutex_);
  // Counted down after the task has run. Work the task posted is already in the count, so the vote
  // passes to it without a gap.
  if (--pending_tasks_ == 0) Wakelock::GetWakelock().Release(WakeSource::kRouterTask);
}

bool HciRouterAsync::SynchronousDoInRouterThread(std::function<void()> fn) {
  // On the router thread the function runs at once, since waiting for a task queued behind the
  // current one would never end.
  if (IsOnRouterThread()) {
    fn();
    return true;
  }
  // Shared because std::function needs a copyable callable and a promise can only be moved.
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  const bool posted = DoInRouterThread([fn = std::move(fn), done] {
    fn();
    done->set_value();
  });
  // Without a posted task nobody would set the promise, so the wait is skipped.
  if (posted) finished.wait();
  return posted;
}

bool HciRouterAsync::Initialize(std::shared_ptr<HciRouterCallback> callback,
                                transport::TransportInstanceCallback* transport_callback) {
  LogHelper(AnchorType::kNoAnchor, LogSeverity::kInfo, kTag)
      << "Initializing Bluetooth HCI Router.";
  // Set before the modules start, because UpdateHalState goes on to kRunning only when a stack
  // callback is present.
  callback_ = std::move(callback);
  return InitializeModules(transport_callback);
}

// What happens depends on the state: kShutdown starts a full bring-up, kBtChipReady with
// accelerated BT on needs only a firmware reset, and kRunning is refused. In the other states
// bring-up is already under way, so true is returned and the callback stored by Initialize is used
// once the chip is ready.
bool HciRouterAsync::InitializeModules(transport::TransportInstanceCallback* transport_callback) {
  transport_callback_ = transport_callback;
  const HalState state = state_.load();
  if (state == HalState::kShutdown) {
    UpdateHalState(HalState::kInit);
    if (!InitializeTransport()) {
      Log(LogSeverity::kError, kTag, "Failed to initialize transport!");
      // The state is kInit here, so Close takes the full cleanup path and returns to kShutdown.
      Close();
      return false;
    }
    Log(LogSeverity::kInfo, kTag, "Start downloading Bluetooth firmware.");
    // Handed over before the download starts, so that its progress can be reported. The
    // provisioner may call from any thread: the change itself runs on the router thread, and the
    // call returns once it is done.
    provisioner_->PostInitialize([this](HalState next) {
      SynchronousDoInRouterThread([this, next] { UpdateHalState(next); });
    });
    provisioner_->PostDownloadFirmware();
    return true;
  }
  if (state == HalState::kBtChipReady && AcceleratedBtOn()) {
    provisioner_->PostResetFirmware();
    return true;
  }
  if (state == HalState::kRunning) {
    Log(LogSeverity::kWarning, kTag, "HciRouter has already initialized!");
    return false;
  }
  Log(LogSeverity::kWarning, kTag, "HciRouter is initializing!");
  return true;
}

bool HciRouterAsync::InitializeTransport() {
  LogHelper(AnchorType::kNoAnchor, LogSeverity::kInfo, kTag) << "Initializing Bluetooth transport.";
  if (transport_callback_ == nullptr) {
    LogHelper(AnchorType::kNoAnchor, LogSeverity::kError, kTag) << "Bluetooth transport is null!";
    return false;
  }
  return TransportFactory::GetTransport()->Initialize(transport_callback_);
}

bool HciRouterAsync::IsHalStateValid(HalState state) const {
  return bluetooth_hal::IsHalStateValid(state_.load(), state);
}

// Runs on the router thread. The new state is stored before anybody is told, so a listener that
// asks for the state sees the new one. Stack, clients and transport are then notified in that
// order.
void HciRouterAsync::UpdateHalState(HalState next) {
  const HalState old = state_.load();
  const std::string text = Transition(old, next);
  LogHelper(AnchorType::kNoAnchor, LogSeverity::kInfo, kTag)
      << "Bluetooth HAL state changed: " << text;
  if (!IsHalStateValid(next)) {
    util::LogFatal(kTag, "Invalid Bluetooth HAL state changed! " + text);
  }
  state_.store(next);

  const bool accelerated = AcceleratedBtOn();
  bool then_running = false;
  switch (next) {
    case HalState::kShutdown:
      VndSnoopLogger::GetLogger().StopRecording();
      break;
    case HalState::kInit:
      VndSnoopLogger::GetLogger().StartNewRecording();
      break;
    case HalState::kBtChipReady:
      // Only bring-up arrives from kFirmwareReady. A return from kRunning must not start the
      // thread handler again or jump straight back to kRunning.
      if (old == HalState::kFirmwareReady) {
        if (accelerated) InitializeThreadHandler();
        if (callback_) then_running = true;
      }
      // Recording stops only at kShutdown, so stepping back from kRunning starts a fresh one here.
      if (accelerated && old == HalState::kRunning) VndSnoopLogger::GetLogger().StartNewRecording();
      break;
    case HalState::kRunning:
      VndSnoopLogger::GetLogger().StartNewRecording();
      // With accelerated BT on this was already done at kBtChipReady.
      if (!accelerated) InitializeThreadHandler();
      break;
    default:
      break;
  }

  if (callback_) callback_->OnHalStateChanged(next, old);
  HciRouterClientAgent::GetAgent().NotifyHalStateChange(next, old);
  TransportFactory::NotifyHalStateChange(next);

  // Deferred to the end so that all listeners hear of kBtChipReady before kRunning. Done inside
  // the switch, the nested call would announce the two states in reverse order.
  if (then_running) UpdateHalState(HalState::kRunning);
}

// With accelerated BT on, closing a running HAL only resets the firmware: the transport, the queue
// and the stack callback are left in place. In other cases everything is torn down.
void HciRouterAsync::Close() {
  if (state_.load() == HalState::kRunning && AcceleratedBtOn()) {
    provisioner_->PostResetFirmware();
    return;
  }
  Cleanup();
}

void HciRouterAsync::Cleanup() {
  LogHelper(AnchorType::kNoAnchor, LogSeverity::kInfo, kTag) << "Shutting down the HciRouter";
  if (state_.load() == HalState::kShutdown) {
    LogHelper(AnchorType::kNoAnchor, LogSeverity::kWarning, kTag)
        << "Cleanup was called, when already in kShutdown state";
    return;
  }
  Wakelock::GetWakelock().Release(WakeSource::kHciBusy);
  // Sent while the transport still exists; it is cleaned up a few lines below.
  NotifyTransportBusy(false);
  std::deque<QueuedHciCommand> dropped;
  // Commands still waiting are discarded without their callbacks being called, so their senders
  // get no answer. The queue is already empty while the rest is torn down.
  dropped.swap(command_queue_);
  HciRouter::CleanupThreadHandler();
  TransportFactory::CleanupTransport();
  // Comes before callback_ is reset, otherwise the stack would not hear of the shutdown.
  UpdateHalState(HalState::kShutdown);
  callback_.reset();
  transport_callback_ = nullptr;
}

// ---- data path ------------------------------------------------------------

void HciRouterAsync::NotifyTransportBusy(bool busy) {
  if (TransportFactory::GetTransportType() == TransportType::kUnknown) return;
  TransportFactory::GetTransport()->NotifyHciBusy(busy);
}

void HciRouterAsync::DeliverToStack(const HalPacket& packet) {
  if (callback_) callback_->OnPacketCallback(packet);
}

bool HciRouterAsync::Send(HalPacket packet) {
  if (state_.load() == HalState::kShutdown) {
    LogHelper(AnchorType::kNoAnchor, LogSeverity::kWarning, kTag) << "Send: Hal is shut down.";
    return false;
  }
  packet.SetDirection(PacketDirection::kHostToController);
  if (!packet.empty() && packet[0] == static_cast<uint8_t>(HciPacketType::kCommand)) {
    // The callback is captured at send time, so the answer goes to the stack that sent the command
    // even if another one is attached by then.
    std::shared_ptr<HciRouterCallback> stack = callback_;
    auto to_stack = std::make_shared<HalPacketCallback>([stack](const HalPacket& event) {
      // With no stack attached when the command was sent, its answer has
      // nobody to go to and is dropped.
      if (stack) {
        stack->OnCommandCallback(event);
      } else {
        Log(LogSeverity::kWarning, kTag, "Send: no stack for the answer " + event.ToString());
      }
    });
    // Commands skip the dispatch below because SendCommand does its own; clients would otherwise
    // see them twice.
    return SendCommand(std::move(packet), std::move(to_stack));
  }
  if (HciRouterClientAgent::GetAgent().DispatchPacketToClients(packet) ==
      static_cast<int>(MonitorMode::kIntercept)) {
    LogHelper(AnchorType::kNoAnchor, LogSeverity::kDebug, kTag)
        << "Send: packet intercepted by a client, " << packet.ToString();
    // An intercepted packet counts as sent, here and in the command paths.
    return true;
  }
  return SendToTransport(packet);
}

bool HciRouterAsync::SendCommand(HalPacket packet, std::shared_ptr<HalPacketCallback> callback) {
  if (state_.load() == HalState::kShutdown) {
    LogHelper(AnchorType::kNoAnchor, LogSeverity::kWarning, kTag)
        << "SendCommand: Hal is shut down.";
    return false;
  }
  packet.SetDirection(PacketDirection::kHostToController);
  if (packet.size() >= 3 && packet[0] == static_cast<uint8_t>(HciPacketType::kCommand) &&
      packet.GetCommandOpcode() == kNoAckOpcode) {
    // This opcode gets no answer, so in the queue it would stay at the head and block the commands
    // behind it. The callback is dropped.
    return SendCommandNoAck(std::move(packet));
  }
  if (HciRouterClientAgent::GetAgent().DispatchPacketToClients(packet) ==
      static_cast<int>(MonitorMode::kIntercept)) {
    LogHelper(AnchorType::kNoAnchor, LogSeverity::kDebug, kTag)
        << "SendCommand: packet intercepted by a client, " << packet.ToString();
    return true;
  }
  return SendOrQueueCommand(packet, std::move(callback));
}

// Goes past the queue, so it can leave while another command is still waiting for its answer.
bool HciRouterAsync::SendCommandNoAck(HalPacket packet) {
  if (state_.load() == HalState::kShutdown) {
    LogHelper(AnchorType::kNoAnchor, LogSeverity::kWarning, kTag)
        << "SendCommandNoAck: Hal is shut down.";
    return false;
  }
  packet.SetDirection(PacketDirection::kHostToController);
  if (HciRouterClientAgent::GetAgent().DispatchPacketToClients(packet) ==
      static_cast<int>(MonitorMode::kIntercept)) {
    LogHelper(AnchorType::kNoAnchor, LogSeverity::kDebug, kTag)
        << "SendCommandNoAck: packet intercepted by a client, " << packet.ToString();
    return true;
  }
  return SendToTransport(packet);
}

bool HciRouterAsync::SendOrQueueCommand(const HalPacket& packet,
                                        std::shared_ptr<HalPacketCallback> callback) {
  const bool was_empty = command_queue_.empty();
  // Queued before it is sent, because SendHead and the answer handling both look for the command
  // at the head. If others were ahead of it, true means only that it is waiting its turn.
  command_queue_.push_back({packet, std::move(callback)});
  if (!was_empty) {
    LogHelper(AnchorType::kNoAnchor, LogSeverity::kDebug, kTag)
        << "command queued: " << packet.ToString();
    return true;
  }
  Wakelock::GetWakelock().Acquire(WakeSource::kHciBusy);
  NotifyTransportBusy(true);
  return SendHead();
}

bool HciRouterAsync::SendHead() {
  // Copied, since the queue entry is removed further down when the send fails.
  const HalPacket head = command_queue_.front().packet;
  if (SendToTransport(head)) return true;
  // A command the transport refused will never be answered: it is
  // completed to its sender as failed (a Command Status with "unspecified
  // error") and leaves the head, so the commands behind it are not stuck.
  const uint16_t opcode = head.GetCommandOpcode();
  // For opcode 0x0C03 this is 04 0F 04 1F 01 03 0C. It goes straight to the sender's callback and
  // is not shown to the clients.
  HalPacket failed({0x04, 0x0F, 0x04, kUnspecifiedError, 0x01, static_cast<uint8_t>(opcode & 0xFF),
                    static_cast<uint8_t>(opcode >> 8)});
  failed.SetDirection(PacketDirection::kControllerToHost);
  std::shared_ptr<HalPacketCallback> callback = command_queue_.front().callback;
  Log(LogSeverity::kError, kTag,
      "SendHead: transport refused " + head.ToString() + ", completing it as failed.");
  if (callback && *callback) (*callback)(failed);
  // Removes the failed head and tries the next one, which may fail the same way. With three
  // commands queued on a dead transport, each is completed as failed in turn until the queue is
  // empty and the busy vote is released.
  OnCommandCallbackCompleted();
  return false;
}

// The transmit vote spans the hand-over to the transport, and each way out has to release it.
bool HciRouterAsync::SendToTransport(const HalPacket& packet) {
  Wakelock& wakelock = Wakelock::GetWakelock();
  wakelock.Acquire(WakeSource::kTx, packet.GetType());
  LogHelper(AnchorType::kNoAnchor, LogSeverity::kVerbose, kTag)
      << "SendToTransport: " << packet.ToString();
  if (TransportFactory::GetTransportType() == TransportType::kUnknown) {
    LogHelper(AnchorType::kNoAnchor, LogSeverity::kWarning, kTag)
        << "Transport is closed. Drop packet: " << packet.ToString();
    wakelock.Release(WakeSource::kTx);
    return false;
  }
  transport::TransportInstance* transport = TransportFactory::GetTransport();
  if (!transport->IsTransportActive()) {
    LogHelper(AnchorType::kNoAnchor, LogSeverity::kError, kTag)
        << "Transport not active! packet: " << packet.ToString();
    wakelock.Release(WakeSource::kTx);
    return false;
  }
  // Captured before sending, so the snoop log also holds a packet the transport then refuses.
  VndSnoopLogger::GetLogger().Capture(packet, VndSnoopLogger::Direction::kOutgoing);
  const bool sent = transport->Send(packet);
  wakelock.Release(WakeSource::kTx);
  return sent;
}

void HciRouterAsync::OnTransportPacketReady(HalPacket packet) {
  Wakelock& wakelock = Wakelock::GetWakelock();
  wakelock.Acquire(WakeSource::kRx, packet.GetType());
  // Has to be set before the dispatch, because monitors compare a packet's direction with their
  // own.
  packet.SetDirection(PacketDirection::kControllerToHost);
  packet.SetSource(PacketSource::kController);
  if (state_.load() == HalState::kShutdown) {
    Log(LogSeverity::kWarning, kTag,
        "OnTransportPacketReady: Hal is not ready to receive packets.");
  } else {
    VndSnoopLogger::GetLogger().Capture(packet, VndSnoopLogger::Direction::kIncoming);
    // Only command answers can free the queue's head. Other packets go to the clients and, unless
    // intercepted, to the stack.
    if (packet.IsCommandCompleteStatusEvent()) {
      HandleCommandCompleteOrCommandStatusEvent(packet);
    } else if (HciRouterClientAgent::GetAgent().DispatchPacketToClients(packet) !=
               static_cast<int>(MonitorMode::kIntercept)) {
      DeliverToStack(packet);
    }
  }
  wakelock.Release(WakeSource::kRx);
}

void HciRouterAsync::HandleCommandCompleteOrCommandStatusEvent(const HalPacket& event) {
  const int result = HciRouterClientAgent::GetAgent().DispatchPacketToClients(event);
  // Goes to the stack and leaves the queue as it is.
  if (result == kHalClientPacket) {
    DeliverToStack(event);
    return;
  }
  // A client has taken the event, so the queue moves on without the head's callback or the stack
  // seeing it.
  if (result > static_cast<int>(MonitorMode::kMonitor)) {
    OnCommandCallbackCompleted();
    return;
  }
  const uint16_t opcode = event.GetCommandOpcodeFromGeneratedEvent();
  // Only the command in flight can be answered: with 0x0C03 at the head, 04 0E 04 01 03 0C 00
  // matches. A Command Status completes it too, so a later Command Complete for the same opcode
  // ends up as unexpected below.
  if (!command_queue_.empty() && command_queue_.front().packet.GetCommandOpcode() == opcode) {
    std::shared_ptr<HalPacketCallback> callback = command_queue_.front().callback;
    if (callback && *callback) {
      (*callback)(event);
    } else {
      Log(LogSeverity::kError, kTag, "Command callback is null!");
      DeliverToStack(event);
    }
    // Comes after the callback, so the sender has been given this answer before the next command
    // leaves.
    OnCommandCallbackCompleted();
    return;
  }
  Log(LogSeverity::kError, kTag,
      "Unexpected command complete or command status event! opcode=" + std::to_string(opcode));
  // The stack still gets the event, but the queue is untouched, so a stray answer cannot release a
  // command that is waiting for its own.
  DeliverToStack(event);
}

// The busy vote and the transport's busy flag follow the queue: held while a command is left,
// dropped with the last one.
void HciRouterAsync::OnCommandCallbackCompleted() {
  if (command_queue_.empty()) {
    Log(LogSeverity::kError, kTag,
        "Unexpected callback completed! No command callback found in queue.");
    return;
  }
  command_queue_.pop_front();
  const bool more = !command_queue_.empty();
  if (more) {
    Wakelock::GetWakelock().Acquire(WakeSource::kHciBusy);
  } else {
    Wakelock::GetWakelock().Release(WakeSource::kHciBusy);
  }
  NotifyTransportBusy(more);
  // The return value is not needed, because SendHead completes a refused command by itself.
  if (more) SendHead();
}

// Skips clients and queue.
void HciRouterAsync::SendPacketToStack(const HalPacket& packet) { DeliverToStack(packet); }

// ---- facade ---------------------------------------------------------------

HciRouterInterface::HciRouterInterface(std::unique_ptr<ChipProvisioner> provisioner)
    : async_(std::make_shared<HciRouterAsync>(std::move(provisioner))) {}

// True means only that the task was posted. Whether bring-up succeeds shows in the later state
// changes.
bool HciRouterInterface::Initialize(std::shared_ptr<HciRouterCallback> callback) {
  return async_->DoInRouterThread([async = async_.get(), callback = std::move(callback), this] {
    async->Initialize(callback, this);
  });
}

void HciRouterInterface::Close() {
  // Waits until the router thread is done, unlike Initialize and the send methods. Called on that
  // thread, it runs in place.
  async_->SynchronousDoInRouterThread([async = async_.get()] { async->Close(); });
}

void HciRouterInterface::Cleanup() {
  async_->SynchronousDoInRouterThread([async = async_.get()] { async->Cleanup(); });
}

bool HciRouterInterface::Send(const HalPacket& packet) {
  // The packet is captured by copy, since the caller's reference may be gone when the task runs.
  return async_->DoInRouterThread([async = async_.get(), packet] { async->Send(packet); });
}

bool HciRouterInterface::SendCommand(const HalPacket& packet, HalPacketCallback callback) {
  return async_->DoInRouterThread([async = async_.get(), packet, callback = std::move(callback)] {
    // An empty callback becomes a non-null pointer to an empty function, which is why the router
    // tests both the pointer and the function before calling.
    async->SendCommand(packet, std::make_shared<HalPacketCallback>(callback));
  });
}

bool HciRouterInterface::SendCommandNoAck(const HalPacket& packet) {
  return async_->DoInRouterThread(
      [async = async_.get(), packet] { async->SendCommandNoAck(packet); });
}

// Read without going through the router thread, so changes still queued there are not reflected.
HalState HciRouterInterface::GetHalState() { return async_->GetHalState(); }

void HciRouterInterface::UpdateHalState(HalState state) {
  async_->DoInRouterThread([async = async_.get(), state] { async->UpdateHalState(state); });
}

void HciRouterInterface::SendPacketToStack(const HalPacket& packet) {
  async_->DoInRouterThread([async = async_.get(), packet] { async->SendPacketToStack(packet); });
}

// Only logged; neither the state nor the queue changes.
void HciRouterInterface::OnTransportClosed() {
  Log(LogSeverity::kInfo, kFacadeTag, "OnTransportClosed: Current transport is closed.");
}

void HciRouterInterface::OnTransportPacketReady(const HalPacket& packet) {
  LogHelper(AnchorType::kNoAnchor, LogSeverity::kVerbose, kFacadeTag)
      << "OnTransportPacketReady: " << packet.ToString();
  // Incoming packets join the same task queue as sends, so the command queue is touched by one
  // thread and needs no lock.
  async_->DoInRouterThread(
      [async = async_.get(), packet] { async->OnTransportPacketReady(packet); });
}

}  // namespace bluetooth_hal::hci
