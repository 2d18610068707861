#pragma once

// The service registry of the socket services' tests: it knows the socket
// test client the test registers, and stops the test for any other service.

#include "vek/mf_services/socket_manager/test_client.h"

namespace vek::mf_services::socket_manager::testing {

// Null unregisters.
void RegisterTestClient(TestClient* client);

}  // namespace vek::mf_services::socket_manager::testing
