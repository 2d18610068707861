#include "bluetooth_hal/hci/hci_router_client.h"

#include <algorithm>
#include <string>
#include <vector>

#include "bluetooth_hal/hci/hci_router.h"
#include "bluetooth_hal/util/log.h"

namespace bluetooth_hal::hci {
namespace {

using util::Log;
using util::LogSeverity;

constexpr char kClientTag[] = "bluetooth_hal.router_client";
constexpr char kAgentTag[] = "bluetooth_hal.router_client_agent";
constexpr uint16_t kHciResetOpcode = 0x0C03;

bool IsCommand(const HalPacket& packet) {
  return !packet.empty() && packet[0] == static_cast<uint8_t>(HciPacketType::kCommand);
}

HalPacket FromClient(const HalPacket& packet) {
  HalPacket tagged = packet;
  tagged.SetDirection(PacketDirection::kHostToController);
  tagged.SetSource(PacketSource::kHalClient);
  return tagged;
}

std::string StateText(HalState state) {
  return HalStateToString(state) + ":" + std::to_string(static_cast<int>(state));
}

}  // namespace

// ---- client -----------------------------------------------------------------

HciRouterClient::HciRouterClient() = default;

HciRouterClient::~HciRouterClient() {
  std::lock_guard lock(mutex_);
  monitors_.clear();
  Unregister();
}

void HciRouterClient::Register() {
  if (registered_) return;
  registered_ = HciRouterClientAgent::GetAgent().RegisterClient(this);
}

void HciRouterClient::Unregister() {
  {
    std::lock_guard alive(liveness_->mutex);
    liveness_->alive = false;
  }
  if (!registered_) return;
  HciRouterClientAgent::GetAgent().UnregisterClient(this);
  registered_ = false;
}

bool HciRouterClient::IsBluetoothChipReady() const {
  return HciRouterClientAgent::GetAgent().IsBluetoothChipReady();
}

bool HciRouterClient::IsBluetoothEnabled() const {
  return HciRouterClientAgent::GetAgent().IsBluetoothEnabled();
}

void HciRouterClient::SyncBluetoothState() {
  if (IsBluetoothChipReady()) OnBluetoothChipReady();
  if (IsBluetoothEnabled()) OnBluetoothEnabled();
}

bool HciRouterClient::RegisterMonitor(const HciMonitor& monitor, MonitorMode mode) {
  std::lock_guard lock(mutex_);
  if (mode == MonitorMode::kNone) {
    Log(LogSeverity::kError, kClientTag, "RegisterMonitor: Monitor mode cannot be kNone!");
    return false;
  }
  if (monitors_.count(monitor) != 0) {
    Log(LogSeverity::kError, kClientTag, "RegisterMonitor: The same monitor already exist!");
    return false;
  }
  monitors_.emplace(monitor, mode);
  return true;
}

bool HciRouterClient::UnregisterMonitor(const HciMonitor& monitor) {
  std::lock_guard lock(mutex_);
  if (monitors_.erase(monitor) == 0) {
    Log(LogSeverity::kError, kClientTag, "UnregisterMonitor: Monitor not registered!");
    return false;
  }
  return true;
}

bool HciRouterClient::SendCommand(const HalPacket& packet) {
  if (!IsCommand(packet)) return false;
  return HciRouter::GetRouter().SendCommand(FromClient(packet),
                                            [this, liveness = liveness_](const HalPacket& event) {
                                              std::lock_guard alive(liveness->mutex);
                                              if (liveness->alive) OnCommandCallback(event);
                                            });
}

bool HciRouterClient::SendCommandNoAck(const HalPacket& packet) {
  if (!IsCommand(packet)) return false;
  return HciRouter::GetRouter().SendCommandNoAck(FromClient(packet));
}

bool HciRouterClient::SendData(const HalPacket& packet) {
  if (IsCommand(packet)) return false;
  return HciRouter::GetRouter().Send(FromClient(packet));
}

MonitorMode HciRouterClient::OnPacketCallback(const HalPacket& packet) {
  std::lock_guard lock(mutex_);
  MonitorMode result = MonitorMode::kNone;
  for (const auto& [monitor, mode] : monitors_) {
    if (monitor == packet) result = std::max(result, mode);
  }
  if (result != MonitorMode::kNone) OnMonitorPacketCallback(result, packet);
  return result;
}

// ---- agent ------------------------------------------------------------------

HciRouterClientAgent& HciRouterClientAgent::GetAgent() {
  static HciRouterClientAgentImpl* agent = new HciRouterClientAgentImpl();
  return *agent;
}

bool HciRouterClientAgentImpl::RegisterClient(HciRouterClientCallback* client) {
  std::lock_guard lock(mutex_);
  if (!clients_.insert(client).second) {
    Log(LogSeverity::kWarning, kAgentTag, "callback already registered!");
    return false;
  }
  return true;
}

bool HciRouterClientAgentImpl::UnregisterClient(HciRouterClientCallback* client) {
  std::lock_guard lock(mutex_);
  if (clients_.erase(client) == 0) {
    Log(LogSeverity::kWarning, kAgentTag, "callback was not registered!");
    return false;
  }
  return true;
}

void HciRouterClientAgentImpl::ForEachClient(
    const std::function<void(HciRouterClientCallback*)>& fn) {
  std::lock_guard lock(mutex_);
  // A callback may register or unregister clients; walk a copy.
  const std::vector<HciRouterClientCallback*> clients(clients_.begin(), clients_.end());
  for (HciRouterClientCallback* client : clients) {
    if (client == nullptr) {
      Log(LogSeverity::kWarning, kAgentTag,
          "ForEachClient: null router client callback in the registration list!");
      continue;
    }
    if (clients_.count(client) != 0) fn(client);
  }
}

int HciRouterClientAgentImpl::DispatchPacketToClients(const HalPacket& packet) {
  std::lock_guard lock(mutex_);
  if (!bluetooth_enabled_) HandleBluetoothEnable(packet);
  if (packet.GetSource() == PacketSource::kHalClient) return kHalClientPacket;
  MonitorMode result = MonitorMode::kNone;
  ForEachClient([&](HciRouterClientCallback* client) {
    result = std::max(result, client->OnPacketCallback(packet));
  });
  return static_cast<int>(result);
}

void HciRouterClientAgentImpl::HandleBluetoothEnable(const HalPacket& packet) {
  std::lock_guard lock(mutex_);
  if (current_state_ != HalState::kRunning) return;
  if (packet.size() < 2 || packet[0] != static_cast<uint8_t>(HciPacketType::kEvent)) return;
  uint16_t opcode = 0;
  uint8_t status = 0;
  if (packet[1] == 0x0E && packet.size() >= 7) {
    opcode = static_cast<uint16_t>(packet[4] | (packet[5] << 8));
    status = packet[6];
  } else if (packet[1] == 0x0F && packet.size() >= 7) {
    opcode = static_cast<uint16_t>(packet[5] | (packet[6] << 8));
    status = packet[3];
  } else {
    return;
  }
  if (opcode != kHciResetOpcode || status != 0x00) return;
  bluetooth_enabled_ = true;
  ForEachClient([](HciRouterClientCallback* client) { client->OnBluetoothEnabled(); });
}

void HciRouterClientAgentImpl::NotifyHalStateChange(HalState new_state, HalState old_state) {
  std::lock_guard lock(mutex_);
  if (current_state_ > old_state) {
    util::LogFatal(kAgentTag,
                   "NotifyHalStateChange (old_state, current_state_in_client) is "
                   "mismatched! [ old_state(" +
                       StateText(old_state) + ") -> new_state(" + StateText(new_state) +
                       ") ], current_state_in_client: " + StateText(current_state_));
  }
  current_state_ = new_state;
  if (new_state == HalState::kRunning) {
    if (!chip_ready_) ForEachClient([](auto* client) { client->OnBluetoothChipReady(); });
    chip_ready_ = true;
  } else if (new_state == HalState::kBtChipReady) {
    if (!chip_ready_) ForEachClient([](auto* client) { client->OnBluetoothChipReady(); });
    if (bluetooth_enabled_) ForEachClient([](auto* client) { client->OnBluetoothDisabled(); });
    chip_ready_ = true;
    bluetooth_enabled_ = false;
  } else {
    if (chip_ready_) ForEachClient([](auto* client) { client->OnBluetoothChipClosed(); });
    if (bluetooth_enabled_) ForEachClient([](auto* client) { client->OnBluetoothDisabled(); });
    chip_ready_ = false;
    bluetooth_enabled_ = false;
  }
  ForEachClient([&](auto* client) { client->OnHalStateChanged(new_state, old_state); });
}

bool HciRouterClientAgentImpl::IsBluetoothEnabled() {
  std::lock_guard lock(mutex_);
  return bluetooth_enabled_;
}

bool HciRouterClientAgentImpl::IsBluetoothChipReady() {
  std::lock_guard lock(mutex_);
  return chip_ready_;
}

void HciRouterClientAgentImpl::ResetStateForTesting() {
  std::lock_guard lock(mutex_);
  current_state_ = HalState::kShutdown;
  chip_ready_ = false;
  bluetooth_enabled_ = false;
}

}  // namespace bluetooth_hal::hci
