#pragma once

// This board's DSP link: the handshake pins, IOS 0, the transport and its
// four channels, and their RPC services. The init task calls StartDspLink
// once the scheduler runs: it registers the channels, starts the link thread
// and the device, and starts the sensor proxy (which connects to the sensor
// framework on its own worker once the framework is ready).

#include "chre/target_platform/gnss_providers.h"
#include "pw_rpc/service.h"

namespace vek::device::palvine::adsp {

void StartDspLink();

pw::rpc::Service& AdspSystemRpcService();
pw::rpc::Service& AdspAudioRpcService();
pw::rpc::Service& AdspLocationRpcService();

// The location channel as the location service's providers for the context
// hub's GNSS platform.
gnss::LocationProvider& AdspLocationProvider();
gnss::MeasurementProvider& AdspMeasurementProvider();

}  // namespace vek::device::palvine::adsp
