#pragma once

// The flow-priority service's client library as the data-services module
// uses it: one registration per process with an event callback, and
// synchronous messages (a type, request bytes, a reply buffer).
//
// The service is a process of its own (flowprid_service, see
// flowprid/flowprid_server.h); a registration is a connection to it. When the
// service goes away, the library waits for it to come back and then tells the
// client (event 1, on the library's thread), which registers again.

#include <cstdint>

// Event 1: the service restarted; the client registers again.
using flowprid_event_cb = void (*)(uint32_t event, void* data, uint32_t len, void* context);

// 0, or an error number: the service is not there (ENOENT, ECONNREFUSED), it
// refused the registration (its number), or a registration is already held
// (EALREADY).
int flowprid_client_init(flowprid_event_cb callback, void* context);
void flowprid_client_exit();
// 0, or an error number: ENOTCONN without a registration, EINVAL for a
// message the service does not know, ENOENT for a flow it does not hold,
// ECONNRESET when the service went away, ETIMEDOUT when it did not answer
// within 5 s.
int flowprid_client_send(uint32_t type, const void* request, uint32_t request_len, void* reply,
                         uint32_t reply_len);
