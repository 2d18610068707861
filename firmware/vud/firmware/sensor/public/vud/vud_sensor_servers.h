#pragma once

// The servers the sensor manager and the sample-event-channel manager
// register, and the default way direct channels reach a client's shared
// region (the emulated shared-memory map).

#include <cstdint>

#include "vud/vud_err.h"
#include "vud/vud_sample_event_channel.h"

namespace vud {

VudErr VudShMemDirectRegionFactory(uint64_t sh_mem_handle, uint32_t size, VudTransport* transport,
                                   refcount::reffed_ptr<VudDirectChannelRegion>* out);

namespace internal {
VudErr AddSensorMgrServer();
void RemoveSensorMgrServer();
VudErr AddSampleChannelServer();
void RemoveSampleChannelServer();
}  // namespace internal

}  // namespace vud
