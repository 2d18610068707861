#pragma once

// libifmx_vh: a vendor-hook client of the data-services daemon. It registers
// one event client with libifmx, reduces the daemon's events to short
// vendor-hook events handed to the caller's function, and asks for the drop
// counters of a data link. Registration, release and the drop-count query
// use the two globals without a lock: callers do not run them concurrently.

#include <cstdint>

#include "ifmx/libifmx.h"

extern "C" {

// The output record handed to the caller's function (40 bytes; valid only
// during the call).
struct vh_ifmx_event_info {
  uint32_t field_mask;  // 0x1 link, 0x40 device name, 0x200 MTU block
  uint32_t reserved;
  uint32_t link;
  char device_name[16];
  uint32_t mtu[3];
};

typedef void (*vh_ifmx_event_cb)(int vh_event, vh_ifmx_event_info* info);

extern bool is_vh_client_init;
extern ifmx_client_hndl vh_clnt_hndl;

// `user_data`: the caller's vh_ifmx_event_cb.
int vhInitVhEventClient(void* user_data);
void vh_event_client_callback(void* event_info, void* user_data);
int vhDeInitVhEventClient();
int vhCmdQueryDropCount(const char* device, uint8_t* first, uint8_t* second);
}
