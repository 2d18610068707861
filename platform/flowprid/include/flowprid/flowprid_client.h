#pragma once

// The flow-priority service's client library as the data-services module
// uses it: one registration per process with an event callback, and
// synchronous messages (a type, request bytes, a reply buffer).
//
// Here the service runs in the process: it keeps the flows it was given
// (add: type 10, 128 bytes; delete: type 11, 1,024 bytes), so that tests see
// what the module asked for, and it can be made to restart.

#include <array>
#include <cstdint>
#include <map>

// Event 1: the service restarted; the client registers again.
using flowprid_event_cb = void (*)(uint32_t event, void* data, uint32_t len, void* context);

// 0, or an error number (the service refuses the registration).
int flowprid_client_init(flowprid_event_cb callback, void* context);
void flowprid_client_exit();
// 0, or an error number: ENOTCONN without a registration, EINVAL for a
// message the service does not know, ENOENT for a flow it does not hold.
int flowprid_client_send(uint32_t type, const void* request, uint32_t request_len, void* reply,
                         uint32_t reply_len);

namespace flowprid::testing {

struct Flow {
  int32_t family = 0;
  std::array<uint8_t, 16> source{};
  std::array<uint8_t, 16> destination{};
  uint16_t port = 0;  // host byte order
};

// The flows the service holds, by flow identifier.
std::map<uint32_t, Flow> flows();
bool registered();
int initCalls();
// The result of the next registrations (0: accepted).
void setInitResult(int result);
// The service restarts: it forgets its flows and its client, and tells the
// client (event 1) on the caller's thread.
void restart();
// Back to a fresh service without a client.
void reset();

}  // namespace flowprid::testing
