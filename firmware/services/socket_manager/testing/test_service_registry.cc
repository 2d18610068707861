/*
 * Defines ServiceRegistry::GetServiceOrDie over one pointer that RegisterTestClient sets. The
 * lookup reads the pointer at call time, so a test must register its client before the code it
 * exercises asks for it.
 */
#include "test_service_registry.h"

#include <cstdlib>

#include "vek/msgframework/service_registry.h"

namespace vek::mf_services::socket_manager::testing {
namespace {
TestClient* registered_test_client = nullptr;
}  // namespace

void RegisterTestClient(TestClient* client) { registered_test_client = client; }

}  // namespace vek::mf_services::socket_manager::testing

namespace vek::tasks {

msgframework::Service& ServiceRegistry::GetServiceOrDie(GloballyAvailableServiceId id) {
  using mf_services::socket_manager::testing::registered_test_client;
  if (id == GloballyAvailableServiceId::kSocketManagerTestClient &&
      registered_test_client != nullptr) {
    return *registered_test_client;
  }
  // Also reached for the test client's id while nothing is registered.
  std::abort();
}

}  // namespace vek::tasks
