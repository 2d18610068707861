#include "bluetooth_hal/transport/transport_factory.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "bluetooth_hal/config/hal_config_loader.h"
#include "bluetooth_hal/util/log.h"
#include "bluetooth_hal/util/provider_factory.h"

namespace bluetooth_hal::transport {
namespace {

using util::Log;
using util::LogSeverity;
using VendorRegistry = util::MultiKeyProviderFactory<TransportType, TransportInstance>;

constexpr char kTag[] = "bluetooth_hal.transport_factory";

std::string Number(TransportType type) { return std::to_string(static_cast<int>(type)); }

bool IsVendorType(TransportType type) {
  const int value = static_cast<int>(type);
  return value >= TransportFactory::kMinVendorType && value <= TransportFactory::kMaxVendorType;
}

// Stands for the UART H4 transport until its driver is linked in: it
// cannot open, so a HAL that falls back to it fails its initialisation.
class UnavailableUartH4 : public TransportInstance {
 public:
  bool Initialize(TransportInstanceCallback*) override {
    Log(LogSeverity::kError, kTag, "Initialize: UART H4 transport is not available.");
    return false;
  }
  void Cleanup() override {}
  bool IsTransportActive() const override { return false; }
  bool Send(const hci::HalPacket&) override { return false; }
  TransportType GetInstanceTransportType() const override { return TransportType::kUartH4; }
};

struct FactoryState {
  std::recursive_mutex mutex;
  std::unique_ptr<TransportInstance> active;
  TransportType active_type = TransportType::kUnknown;
  std::atomic<HalState> last_state{HalState::kInit};
  std::vector<Subscriber*> subscribers;
  TransportFactory::VendorFactory uart_h4_builder;
};

FactoryState& State() {
  // Lives to process exit, so transports can unsubscribe during teardown.
  static FactoryState* state = new FactoryState();
  return *state;
}

std::unique_ptr<TransportInstance> CreateUartH4() {
  FactoryState& state = State();
  if (state.uart_h4_builder) {
    std::unique_ptr<TransportInstance> built = state.uart_h4_builder();
    if (built) return built;
  }
  return std::make_unique<UnavailableUartH4>();
}

void DropActive(FactoryState& state) {
  if (!state.active) return;
  // Cleanup may call back into the factory (Unsubscribe), on this thread.
  state.active->Cleanup();
  state.active.reset();
  state.active_type = TransportType::kUnknown;
}

}  // namespace

TransportInstance* TransportFactory::GetTransport() {
  FactoryState& state = State();
  std::lock_guard lock(state.mutex);
  if (state.active) return state.active.get();
  bool updated = false;
  for (TransportType type : config::HalConfigLoader::GetLoader().GetTransportTypePriority()) {
    if (UpdateTransportType(type)) {
      updated = true;
      break;
    }
  }
  if (!updated) {
    Log(LogSeverity::kWarning, kTag,
        "GetTransport: No transport from priority list initialized. Falling back to UartH4.");
    UpdateTransportType(TransportType::kUartH4);
  }
  return state.active.get();
}

bool TransportFactory::UpdateTransportType(TransportType type) {
  FactoryState& state = State();
  std::lock_guard lock(state.mutex);
  if (state.active && state.active_type == type) return true;
  auto [instance, created_type] = CreateOrAcquireTransport(type);
  if (!instance) {
    Log(LogSeverity::kError, kTag,
        "UpdateTransportType: Failed to create or acquire new transport for type: " + Number(type));
    return false;
  }
  DropActive(state);
  state.active = std::move(instance);
  state.active_type = created_type;
  Log(LogSeverity::kInfo, kTag,
      "UpdateTransportType: Successfully initialized transport for priority type: " +
          Number(created_type));
  return true;
}

std::pair<std::unique_ptr<TransportInstance>, TransportType>
TransportFactory::CreateOrAcquireTransport(TransportType type) {
  if (type == TransportType::kUartH4) return {CreateUartH4(), TransportType::kUartH4};
  if (IsVendorType(type)) {
    std::unique_ptr<TransportInstance> instance = VendorRegistry::Create(type);
    if (!instance) {
      Log(LogSeverity::kError, kTag,
          "CreateOrAcquireTransport: Vendor factory for type " + Number(type) +
              " not found or returned null.");
      return {nullptr, type};
    }
    const TransportType reported = instance->GetInstanceTransportType();
    if (reported != type) {
      Log(LogSeverity::kError, kTag,
          "CreateOrAcquireTransport: Vendor factory for type " + Number(type) +
              " returned mismatched transport type: " + Number(reported));
      return {nullptr, type};
    }
    return {std::move(instance), type};
  }
  Log(LogSeverity::kWarning, kTag,
      "CreateOrAcquireTransport: Requested unhandled or kUnknown type: " + Number(type) +
          ".  Defaulting to kUartH4.");
  return {CreateUartH4(), TransportType::kUartH4};
}

void TransportFactory::CleanupTransport() {
  FactoryState& state = State();
  std::lock_guard lock(state.mutex);
  DropActive(state);
}

bool TransportFactory::RegisterVendorTransport(TransportType type, VendorFactory factory) {
  FactoryState& state = State();
  std::lock_guard lock(state.mutex);
  if (!factory) {
    Log(LogSeverity::kError, kTag, "RegisterVendorTransport: Cannot register null factory.");
    return false;
  }
  if (state.active && state.active_type == type) {
    Log(LogSeverity::kWarning, kTag,
        "RegisterVendorTransport: Current vendor transport is active for type " + Number(type) +
            ", close it first.");
    return false;
  }
  if (!IsVendorType(type)) {
    Log(LogSeverity::kError, kTag,
        "RegisterVendorTransport: Invalid vendor transport type: " + Number(type));
    return false;
  }
  if (VendorRegistry::IsRegistered(type)) {
    Log(LogSeverity::kWarning, kTag,
        "RegisterVendorTransport: Vendor transport factory already registered for type: " +
            Number(type) + ". Overwriting.");
  }
  VendorRegistry::RegisterProviderFactory(type, std::move(factory));
  return true;
}

TransportType TransportFactory::GetTransportType() {
  FactoryState& state = State();
  std::lock_guard lock(state.mutex);
  return state.active_type;
}

void TransportFactory::NotifyHalStateChange(HalState hal_state) {
  FactoryState& state = State();
  if (state.last_state.exchange(hal_state) == hal_state) return;
  std::lock_guard lock(state.mutex);
  // A subscriber may unsubscribe while it is told; walk a copy.
  const std::vector<Subscriber*> subscribers = state.subscribers;
  for (Subscriber* subscriber : subscribers) subscriber->NotifyHalStateChange(hal_state);
}

void TransportFactory::Subscribe(Subscriber& subscriber) {
  FactoryState& state = State();
  std::lock_guard lock(state.mutex);
  if (std::find(state.subscribers.begin(), state.subscribers.end(), &subscriber) ==
      state.subscribers.end()) {
    state.subscribers.push_back(&subscriber);
  }
}

void TransportFactory::Unsubscribe(Subscriber& subscriber) {
  FactoryState& state = State();
  std::lock_guard lock(state.mutex);
  std::erase(state.subscribers, &subscriber);
}

void TransportFactory::SetUartH4Builder(VendorFactory builder) {
  FactoryState& state = State();
  std::lock_guard lock(state.mutex);
  state.uart_h4_builder = std::move(builder);
}

void TransportFactory::ResetForTesting() {
  FactoryState& state = State();
  std::lock_guard lock(state.mutex);
  DropActive(state);
  state.subscribers.clear();
  state.last_state = HalState::kInit;
  state.uart_h4_builder = nullptr;
  VendorRegistry::ClearForTesting();
}

namespace {

class RejectingValidator : public VendorPacketValidatorInterface {
 public:
  bool IsValidVendorSpecificEvent(std::span<const uint8_t>) override { return false; }
};

}  // namespace

std::unique_ptr<VendorPacketValidatorInterface> VendorPacketValidatorInterface::Create() {
  std::unique_ptr<VendorPacketValidatorInterface> provided =
      util::MultiKeyProviderFactory<util::SingleProviderKey, VendorPacketValidatorInterface>::
          Create(util::SingleProviderKey::kDefault);
  if (provided) return provided;
  return std::make_unique<RejectingValidator>();
}

}  // namespace bluetooth_hal::transport
