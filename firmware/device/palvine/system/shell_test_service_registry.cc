// The composition root's service registry for the shell-environment tests:
// the commands they run reach no registered service.

#include <cstdlib>

#include "gtest/gtest.h"
#include "vek/msgframework/service_registry.h"

namespace vek::tasks {

msgframework::Service& ServiceRegistry::GetServiceOrDie(GloballyAvailableServiceId id) {
  ADD_FAILURE() << "unexpected service " << static_cast<int>(id);
  std::abort();
}

}  // namespace vek::tasks
