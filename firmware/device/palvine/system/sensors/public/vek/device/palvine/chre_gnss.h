#pragma once

// Hands the location service's providers to the context hub's GNSS
// platform; before the sensor framework is ready. Without them the hub's
// GNSS sessions never start.

#include "chre/target_platform/gnss_providers.h"

namespace vek::device::palvine::system::sensors {

void SetChreGnssProviders(gnss::LocationProvider& location, gnss::MeasurementProvider& measurement);

}  // namespace vek::device::palvine::system::sensors
