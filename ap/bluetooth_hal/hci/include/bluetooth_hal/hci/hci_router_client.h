#pragma once

// Router clients: HAL modules that talk HCI themselves. A client sends
// commands and data through the router, watches packets through monitors,
// and follows chip ready, Bluetooth enabled and the HAL state. The client
// agent is the one registry of clients; the router hands it every packet
// and every state change.

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <utility>

#include "bluetooth_hal/hal_state.h"
#include "bluetooth_hal/hci/hal_packet.h"
#include "bluetooth_hal/hci/hci_monitor.h"

namespace bluetooth_hal::hci {

class HciRouterClientCallback {
 public:
  virtual ~HciRouterClientCallback() = default;
  virtual void OnCommandCallback(const HalPacket& packet) = 0;
  virtual MonitorMode OnPacketCallback(const HalPacket& packet) = 0;
  virtual void OnHalStateChanged(HalState new_state, HalState old_state) = 0;
  virtual void OnBluetoothChipReady() = 0;
  virtual void OnBluetoothChipClosed() = 0;
  virtual void OnBluetoothEnabled() = 0;
  virtual void OnBluetoothDisabled() = 0;
  virtual void OnMonitorPacketCallback(MonitorMode mode, const HalPacket& packet) = 0;
};

class HciRouterClient : public HciRouterClientCallback {
 public:
  HciRouterClient();
  ~HciRouterClient() override;
  HciRouterClient(const HciRouterClient&) = delete;
  HciRouterClient& operator=(const HciRouterClient&) = delete;

  // A client of type T under shared ownership, registered with the agent
  // once it is fully built and brought up to date with the agent's flags;
  // it is unregistered before its destruction starts, so no dispatch on the
  // router thread reaches a partly built or partly destroyed client.
  template <typename T, typename... Args>
  static std::shared_ptr<T> Create(Args&&... args) {
    std::shared_ptr<T> client(new T(std::forward<Args>(args)...), [](T* done) {
      done->Unregister();
      delete done;
    });
    client->Register();
    client->SyncBluetoothState();
    return client;
  }

  bool IsBluetoothChipReady() const;
  bool IsBluetoothEnabled() const;
  void SyncBluetoothState();
  bool RegisterMonitor(const HciMonitor& monitor, MonitorMode mode);
  bool UnregisterMonitor(const HciMonitor& monitor);
  bool SendCommand(const HalPacket& packet);
  bool SendCommandNoAck(const HalPacket& packet);
  bool SendData(const HalPacket& packet);

  MonitorMode OnPacketCallback(const HalPacket& packet) override;
  void OnHalStateChanged(HalState, HalState) override {}
  void OnBluetoothChipReady() override {}
  void OnBluetoothChipClosed() override {}
  void OnBluetoothEnabled() override {}
  void OnBluetoothDisabled() override {}
  void OnMonitorPacketCallback(MonitorMode, const HalPacket&) override {}

 protected:
  // For clients that are not made by Create: registration with the agent.
  // Unregister also stops answers to this client's commands; such a client
  // calls it first in its own destructor.
  void Register();
  void Unregister();

 private:
  // Answers to this client's commands check it before they are delivered,
  // so an answer that arrives after the client is gone is dropped.
  struct Liveness {
    std::recursive_mutex mutex;
    bool alive = true;
  };

  std::recursive_mutex mutex_;
  std::map<HciMonitor, MonitorMode> monitors_;
  bool registered_ = false;
  std::shared_ptr<Liveness> liveness_ = std::make_shared<Liveness>();
};

class HciRouterClientAgent {
 public:
  virtual ~HciRouterClientAgent() = default;

  static HciRouterClientAgent& GetAgent();

  virtual bool RegisterClient(HciRouterClientCallback* client) = 0;
  virtual bool UnregisterClient(HciRouterClientCallback* client) = 0;
  // The strongest mode of the clients' answers, or 100 for a packet that a
  // HAL module built (never shown to clients).
  virtual int DispatchPacketToClients(const HalPacket& packet) = 0;
  virtual void NotifyHalStateChange(HalState new_state, HalState old_state) = 0;
  virtual bool IsBluetoothEnabled() = 0;
  virtual bool IsBluetoothChipReady() = 0;
};

class HciRouterClientAgentImpl : public HciRouterClientAgent {
 public:
  static constexpr int kHalClientPacket = 100;

  bool RegisterClient(HciRouterClientCallback* client) override;
  bool UnregisterClient(HciRouterClientCallback* client) override;
  int DispatchPacketToClients(const HalPacket& packet) override;
  void NotifyHalStateChange(HalState new_state, HalState old_state) override;
  bool IsBluetoothEnabled() override;
  bool IsBluetoothChipReady() override;

  void HandleBluetoothEnable(const HalPacket& packet);
  void ForEachClient(const std::function<void(HciRouterClientCallback*)>& fn);
  // For tests: state kShutdown, both flags false (clients stay).
  void ResetStateForTesting();

 private:
  std::recursive_mutex mutex_;
  HalState current_state_ = HalState::kShutdown;
  bool chip_ready_ = false;
  bool bluetooth_enabled_ = false;
  std::unordered_set<HciRouterClientCallback*> clients_;
};

}  // namespace bluetooth_hal::hci
