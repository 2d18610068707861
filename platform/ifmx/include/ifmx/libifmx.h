#pragma once

// libifmx: the data-services daemon's client library (C functions). Every
// call reaches the daemon over its client socket (ifmx/ClientProtocol.h).
//
// A client handle stands for one event subscription: the callback runs on
// the library's reader thread with each 928-byte event record and the user
// data given at registration, until the handle is released. Command calls
// block until the daemon answers; they return -1 when the daemon cannot be
// reached or does not answer in full.

#include <cstdint>

extern "C" {

typedef void* ifmx_client_hndl;
typedef void (*ifmx_client_cb)(void* event_info, void* user_data);

ifmx_client_hndl ifmx_client_init(ifmx_client_cb callback, void* user_data);
void ifmx_client_release(ifmx_client_hndl handle);
// `request`: 288 bytes; `response`: 928 bytes.
int ifmx_send_client_cmd(ifmx_client_hndl handle, uint32_t command, void* request, void* response);

ifmx_client_hndl vh_event_client_register(ifmx_client_cb callback, void* user_data, int flags);
void vh_event_client_release(ifmx_client_hndl handle);
// `request` and `response`: 28 bytes each; 0 on success.
int vh_event_send_client_cmd(ifmx_client_hndl handle, void* request, void* response);
}
