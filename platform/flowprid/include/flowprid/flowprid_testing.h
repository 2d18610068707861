#pragma once

// A flow-priority service in the test's process (a flowprid::Server on the
// current path root), for tests of its clients.

#include <cstdint>
#include <map>

#include "flowprid/flowprid_server.h"

namespace flowprid::testing {

using Flow = flowprid::Flow;

// A fresh service on the current path root: no flows, no clients, no
// registrations counted, registrations accepted.
void reset();
// The flows the service holds, by flow identifier.
std::map<uint32_t, Flow> flows();
bool registered();
int initCalls();  // registrations asked since reset()
// The result of the next registrations (0: accepted).
void setInitResult(int result);
// The service restarts: it forgets its flows and its clients; returns once
// a client has asked to register again (at most 5 s).
void restart();

}  // namespace flowprid::testing
