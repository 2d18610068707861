#pragma once

// The HCI router: the hub between the Bluetooth stack (HciRouterCallback),
// the HAL's own modules (router clients) and the active transport. All its
// work runs on one router thread, which owns the HAL state machine and the
// command queue (one command outstanding at the controller at a time).

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "bluetooth_hal/hal_state.h"
#include "bluetooth_hal/hci/hal_packet.h"
#include "bluetooth_hal/transport/transport_interface.h"
#include "bluetooth_hal/util/worker.h"

namespace bluetooth_hal::hci {

using HalPacketCallback = std::function<void(const HalPacket&)>;

class HciRouterCallback {
 public:
  virtual ~HciRouterCallback() = default;
  virtual void OnCommandCallback(const HalPacket& packet) = 0;
  virtual void OnPacketCallback(const HalPacket& packet) = 0;
  virtual void OnHalStateChanged(HalState new_state, HalState old_state) = 0;
};

// The controller bring-up as the router drives it (power, firmware
// download, reset). It reports every state it reaches through the state
// callback, on its own thread. The device layer registers one with
// RegisterChipProvisioner.
class ChipProvisioner {
 public:
  using StateCallback = std::function<void(HalState)>;
  virtual ~ChipProvisioner() = default;
  virtual void PostInitialize(StateCallback on_state) = 0;
  virtual void PostDownloadFirmware() = 0;
  virtual void PostResetFirmware() = 0;
};

// The Thread (802.15.4) dispatch handler of the device layer, as the
// router starts and stops it; empty members do nothing.
struct ThreadHandlerHooks {
  std::function<void()> initialize;
  std::function<bool()> is_running;
  std::function<void()> cleanup;
  // Whether the handler's Thread daemon runs.
  std::function<bool()> is_daemon_running;
};

class HciRouter {
 public:
  virtual ~HciRouter() = default;

  // The process-wide router, created on first call.
  static HciRouter& GetRouter();

  virtual bool Initialize(std::shared_ptr<HciRouterCallback> callback) = 0;
  virtual void Close() = 0;
  virtual void Cleanup() = 0;
  virtual bool Send(const HalPacket& packet) = 0;
  virtual bool SendCommand(const HalPacket& packet, HalPacketCallback callback) = 0;
  virtual bool SendCommandNoAck(const HalPacket& packet) = 0;
  virtual HalState GetHalState() = 0;
  virtual void UpdateHalState(HalState state) = 0;
  virtual void SendPacketToStack(const HalPacket& packet) = 0;

  // Makes `factory` the source of the router's chip provisioner (asked
  // once, when the router is created).
  static void RegisterChipProvisioner(std::function<std::unique_ptr<ChipProvisioner>()> factory);
  static void RegisterThreadHandlerHooks(ThreadHandlerHooks hooks);
  // The Thread handler runs and so does its daemon.
  static bool IsThreadDaemonRunning();
  // Stops the Thread handler when it runs.
  static void CleanupThreadHandler();
  // For tests: replaces the process-wide router by a new one (the old one
  // must be in kShutdown).
  static void ResetForTesting();
};

class HciRouterAsync {
 public:
  struct QueuedHciCommand {
    HalPacket packet;
    std::shared_ptr<HalPacketCallback> callback;
  };

  static constexpr size_t kWorkerBound = 10;
  static constexpr uint16_t kNoAckOpcode = 0xFD5B;
  // What the client agent returns for a packet a HAL module built.
  static constexpr int kHalClientPacket = 100;

  explicit HciRouterAsync(std::unique_ptr<ChipProvisioner> provisioner);
  virtual ~HciRouterAsync();

  virtual bool DoInRouterThread(std::function<void()> fn);
  virtual bool SynchronousDoInRouterThread(std::function<void()> fn);
  virtual HalState GetHalState() { return state_.load(); }
  virtual bool InitializeModules(transport::TransportInstanceCallback* transport_callback);
  virtual bool Initialize(std::shared_ptr<HciRouterCallback> callback,
                          transport::TransportInstanceCallback* transport_callback);
  virtual void Close();
  virtual void Cleanup();
  virtual bool Send(HalPacket packet);
  virtual bool SendCommand(HalPacket packet, std::shared_ptr<HalPacketCallback> callback);
  virtual bool SendCommandNoAck(HalPacket packet);
  virtual void UpdateHalState(HalState state);
  virtual void SendPacketToStack(const HalPacket& packet);
  virtual void OnTransportPacketReady(HalPacket packet);

  bool IsOnRouterThread() const { return std::this_thread::get_id() == router_thread_.load(); }
  size_t QueuedCommandCount() const { return command_queue_.size(); }

 private:
  struct RouterTask {
    std::function<void()> fn;
  };

  void TaskHandler(RouterTask task);
  bool InitializeTransport();
  bool IsHalStateValid(HalState state) const;
  bool SendToTransport(const HalPacket& packet);
  bool SendOrQueueCommand(const HalPacket& packet, std::shared_ptr<HalPacketCallback> callback);
  void HandleCommandCompleteOrCommandStatusEvent(const HalPacket& event);
  void OnCommandCallbackCompleted();
  // Sends the queue's head; a refused head is completed as failed.
  bool SendHead();
  void NotifyTransportBusy(bool busy);
  void DeliverToStack(const HalPacket& packet);

  std::unique_ptr<ChipProvisioner> provisioner_;
  std::shared_ptr<HciRouterCallback> callback_;
  transport::TransportInstanceCallback* transport_callback_ = nullptr;
  std::atomic<HalState> state_{HalState::kShutdown};
  std::deque<QueuedHciCommand> command_queue_;
  std::mutex pending_mutex_;
  int pending_tasks_ = 0;
  std::atomic<std::thread::id> router_thread_{};
  util::Worker<RouterTask> worker_;
};

// The facade: forwards every operation to the router thread and is the
// transport's callback. Tasks hold a plain pointer to the router: the
// router's destructor stops and joins its thread before anything else.
class HciRouterInterface : public HciRouter, public transport::TransportInstanceCallback {
 public:
  explicit HciRouterInterface(std::unique_ptr<ChipProvisioner> provisioner);

  bool Initialize(std::shared_ptr<HciRouterCallback> callback) override;
  void Close() override;
  void Cleanup() override;
  bool Send(const HalPacket& packet) override;
  bool SendCommand(const HalPacket& packet, HalPacketCallback callback) override;
  bool SendCommandNoAck(const HalPacket& packet) override;
  HalState GetHalState() override;
  void UpdateHalState(HalState state) override;
  void SendPacketToStack(const HalPacket& packet) override;
  void OnTransportClosed() override;
  void OnTransportPacketReady(const HalPacket& packet) override;

  HciRouterAsync& Async() { return *async_; }

 private:
  std::shared_ptr<HciRouterAsync> async_;
};

}  // namespace bluetooth_hal::hci
