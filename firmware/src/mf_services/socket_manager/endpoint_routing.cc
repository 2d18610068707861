#include <cstdint>

#include "vek/mf_services/socket_manager/socket_manager_interface.h"
#include "vek/mf_services/socket_manager/test_client.h"
#include "vek/tasks/service_registry.h"

namespace vek::mf_services::socket_manager {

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
      // The wear-comms offload service is not built into this firmware:
      // asking the registry for it would stop the firmware at the phone's
      // first socket, so its sockets have no client for now.
    default:
      return pw::Status::NotFound();
  }
}

}  // namespace vek::mf_services::socket_manager
