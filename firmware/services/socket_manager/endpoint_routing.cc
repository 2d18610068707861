#include <atomic>
#include <cstdint>

#include "vek/mf_services/socket_manager/socket_manager_interface.h"
#include "vek/mf_services/socket_manager/test_client.h"
#include "vek/msgframework/service_registry.h"

namespace vek::mf_services::socket_manager {
namespace {

std::atomic<SocketClientInterface*> wear_comms_client{nullptr};

}  // namespace

void SetWearCommsSocketClient(SocketClientInterface* client) { wear_comms_client.store(client); }

pw::Result<SocketClientInterface*> EndpointIdToSocketClientInterface(int64_t endpoint_id) {
  if ((static_cast<uint64_t>(endpoint_id) >> 32) != kEndpointIdVendor) {
    return pw::Status::NotFound();
  }
  switch (endpoint_id) {
    case kEchoTestEndpointId:
    case kTxBlastTestEndpointId:
    case kDisconnectTestEndpointId:
    case kRxBlastTestEndpointId:
    case kPowerTestEndpointId:
      return static_cast<SocketClientInterface*>(
          &tasks::ServiceRegistry::GetServiceOrDie<
              TestClient, tasks::GloballyAvailableServiceId::kSocketManagerTestClient>());
    case kWearCommsEndpointId:
      if (SocketClientInterface* client = wear_comms_client.load(); client != nullptr) {
        return client;
      }
      return pw::Status::NotFound();
    default:
      return pw::Status::NotFound();
  }
}

}  // namespace vek::mf_services::socket_manager
