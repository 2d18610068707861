#include "router_test_support.h"

#include <utility>

#include "bluetooth_hal/transport/transport_factory.h"

namespace bluetooth_hal::hci::testing {
namespace {

class TestTransport : public transport::TransportInstance {
 public:
  bool Initialize(transport::TransportInstanceCallback* callback) override {
    active_ = true;
    ScriptedController::Get().Attach(callback);
    return true;
  }
  void Cleanup() override {
    active_ = false;
    ScriptedController::Get().Detach();
  }
  bool IsTransportActive() const override { return active_; }
  bool Send(const HalPacket& packet) override { return ScriptedController::Get().OnSend(packet); }
  transport::TransportType GetInstanceTransportType() const override { return kTestTransportType; }

 private:
  bool active_ = false;
};

}  // namespace

ScriptedController& ScriptedController::Get() {
  static ScriptedController* controller = new ScriptedController();
  return *controller;
}

void ScriptedController::Reset() {
  std::lock_guard lock(mutex_);
  sent_.clear();
  refused_.clear();
  auto_reply_ = true;
}

std::vector<HalPacket> ScriptedController::Sent() {
  std::lock_guard lock(mutex_);
  return sent_;
}

size_t ScriptedController::SentCount() {
  std::lock_guard lock(mutex_);
  return sent_.size();
}

void ScriptedController::Attach(transport::TransportInstanceCallback* callback) {
  std::lock_guard lock(mutex_);
  callback_ = callback;
}

void ScriptedController::Detach() {
  transport::TransportInstanceCallback* callback;
  {
    std::lock_guard lock(mutex_);
    callback = callback_;
    callback_ = nullptr;
  }
  if (callback) callback->OnTransportClosed();
}

void ScriptedController::Deliver(const HalPacket& packet) {
  transport::TransportInstanceCallback* callback;
  {
    std::lock_guard lock(mutex_);
    callback = callback_;
  }
  if (callback) callback->OnTransportPacketReady(packet);
}

bool ScriptedController::OnSend(const HalPacket& packet) {
  const bool command = !packet.empty() && packet[0] == 0x01;
  {
    std::lock_guard lock(mutex_);
    if (command && refused_.count(packet.GetCommandOpcode()) != 0) return false;
    sent_.push_back(packet);
  }
  if (command && auto_reply_) Deliver(CommandComplete(packet.GetCommandOpcode()));
  return true;
}

HalPacket CommandComplete(uint16_t opcode, uint8_t status) {
  return HalPacket({0x04, 0x0E, 0x04, 0x01, static_cast<uint8_t>(opcode & 0xFF),
                    static_cast<uint8_t>(opcode >> 8), status});
}

HalPacket CommandStatus(uint16_t opcode, uint8_t status) {
  return HalPacket({0x04, 0x0F, 0x04, status, 0x01, static_cast<uint8_t>(opcode & 0xFF),
                    static_cast<uint8_t>(opcode >> 8)});
}

HalPacket Command(uint16_t opcode, std::vector<uint8_t> params) {
  HalPacket packet({0x01, static_cast<uint8_t>(opcode & 0xFF), static_cast<uint8_t>(opcode >> 8),
                    static_cast<uint8_t>(params.size())});
  for (uint8_t byte : params) packet.push_back(byte);
  return packet;
}

void RegisterTestTransport() {
  transport::TransportFactory::RegisterVendorTransport(
      kTestTransportType, [] { return std::make_unique<TestTransport>(); });
}

void RecordingStack::OnCommandCallback(const HalPacket& packet) {
  std::lock_guard lock(mutex_);
  commands_.push_back(packet);
}

void RecordingStack::OnPacketCallback(const HalPacket& packet) {
  std::lock_guard lock(mutex_);
  packets_.push_back(packet);
}

void RecordingStack::OnHalStateChanged(HalState new_state, HalState old_state) {
  std::lock_guard lock(mutex_);
  states_.push_back(HalStateToString(old_state) + "->" + HalStateToString(new_state));
}

std::vector<std::string> RecordingStack::States() {
  std::lock_guard lock(mutex_);
  return states_;
}

std::vector<HalPacket> RecordingStack::Commands() {
  std::lock_guard lock(mutex_);
  return commands_;
}

std::vector<HalPacket> RecordingStack::Packets() {
  std::lock_guard lock(mutex_);
  return packets_;
}

HciRouterAsync& RouterAsync() {
  return static_cast<HciRouterInterface&>(HciRouter::GetRouter()).Async();
}

void DrainRouter() {
  RouterAsync().SynchronousDoInRouterThread([] {});
}

}  // namespace bluetooth_hal::hci::testing
