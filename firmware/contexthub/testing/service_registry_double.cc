// The composition root's service registry, for programs on the nanoapp
// harness: no service is reachable from them (the inference extension runs
// over the harness's ML service double). A test program that defines its own
// registry keeps it; this file is only linked where none is.

#include <cstdlib>

#include "gtest/gtest.h"
#include "vek/msgframework/service_registry.h"

namespace vek::tasks {

msgframework::Service& ServiceRegistry::GetServiceOrDie(GloballyAvailableServiceId id) {
  ADD_FAILURE() << "no service in the nanoapp harness: " << static_cast<int>(id);
  std::abort();
}

}  // namespace vek::tasks
