#pragma once

// The firmware-update (DFU) frames (the co-processor's, tolvek/dfu_frame.h)
// as the host sends them on a channel.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tolvek/dfu_frame.h"

class zlink_interface;

// The payload of MG_UPDT_REQ: 1, 0, 0 and the eight bytes "IMG UPDT".
std::vector<uint8_t> mg_updt_req_payload();

// Builds the frame and sends it on `channel`: the channel's result, 0 without
// a channel, -EMSGSIZE when the payload is too long for a frame.
int send_aon_request(zlink_interface* channel, uint32_t type, const uint8_t* payload,
                     size_t length);
