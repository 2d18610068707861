#pragma once

// libifmx_dsi: the data services interface's shim to the data-services
// daemon. Each call turns a DSI request into one client command sent through
// libifmx (ifmx_send_client_cmd) and reads the daemon's answer; events are
// translated into DSI event codes and payloads. Results are 0 or -1. The
// only state is the transaction counter (under its mutex) and the process
// identity printed in the log lines.

#include <cstdint>

#include "ifmx/libifmx.h"

extern "C" {

// Sizes of the DSI side's records.
#define DSI_IFMX_PAYLOAD_SIZE 936
#define DSI_IFMX_ANSWER_SIZE 936

int dsiInitQueryIfmxWrapper(ifmx_client_hndl handle);
// `event_info`: the daemon's 928-byte record; `payload`: DSI_IFMX_PAYLOAD_SIZE
// bytes; `dsi_event`: one byte.
int dsiTranslateIfmxEvent(const void* event_info, void* payload, uint8_t* dsi_event);
int dsiTranslateRouteLookupRequest(uint32_t kind, const void* dsi_request, void* ifmx_request);
int dsiIfmxRouteLookup(ifmx_client_hndl handle, uint32_t kind, void* answer,
                       const void* dsi_request, int selector);
// A newly allocated copy of the 928-byte record (free() it), or null.
void* setIfmxInfo(const void* event_info);
int dsiIfmxQueryLLNetworkHndl(ifmx_client_hndl handle, uint32_t* network_handle);
int dsiIfmxGetLinkMtu(ifmx_client_hndl handle, uint32_t link, uint32_t argument, void* answer);
int dsiIfmxLinkRelease(ifmx_client_hndl handle, uint32_t link);
int dsiIfmxProcessPFRequest(ifmx_client_hndl handle, int request, uint32_t value, void* answer);
int dsiIfmxOEMProxy(ifmx_client_hndl handle, const uint8_t* data, void* answer);
int dsiIfmxProcessScreenState(ifmx_client_hndl handle, bool screen_on);
}
