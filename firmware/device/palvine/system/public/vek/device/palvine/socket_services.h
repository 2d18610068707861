#pragma once

// The socket services of the Bluetooth offload, each built once on first
// use: the socket manager (ServiceId 29) on the offload's sockets, and the
// socket test client (ServiceId 30) with its buffers (1024 bytes of data,
// 1024 of bookkeeping) in PSRAM.

#include "vek/mf_services/socket_manager/service.h"
#include "vek/mf_services/socket_manager/test_client.h"

namespace vek::device::palvine::system {

mf_services::socket_manager::Service& GetSocketManagerService();
mf_services::socket_manager::TestClient& GetSocketManagerTestClient();
// Routes the host's socket-open requests and the sockets' events through
// the socket manager; call once the Bluetooth offload runs.
void StartSocketRouting();

}  // namespace vek::device::palvine::system
