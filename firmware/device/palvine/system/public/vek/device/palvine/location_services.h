#pragma once

// Location on the MCU: the offload location service (ServiceId 20) over the
// wear-comms offload service, "DynamicGnssOptOut" and the event publisher,
// and the location service (ServiceId 15) over the DSP link's location
// channel (the local engine) and the offload service's providers, with
// "LocationServiceMode" and the location-service telemetry atom. Each is
// built once on first use; both run on "service_queue". The context hub's
// GNSS platform sits on the location service's providers. The service's
// requests to the local engine go through a queue to a thread of their own
// (StartLocalGnssEngine starts it; requests made before wait for it).

#include "vek/mf_services/location/location_service.h"
#include "vek/mf_services/location/offload_location_service.h"
#include "vek/mf_services/location/queued_engine.h"

namespace vek::device::palvine::system {

mf_services::location::OffloadLocationService& GetOffloadLocationService();
mf_services::location::LocationService& GetLocationService();
void StartLocalGnssEngine();

}  // namespace vek::device::palvine::system
