#pragma once

// This board's DSP link (the board's `Adsp`, which the board enables after
// the scheduler has started), its four channels and their RPC services. The
// init task registers the channels (`hardware::adsp::RegisterAllChannels`)
// and, as its last step, starts the DSP sensor proxy (StartSensorProxy),
// which connects to the sensor framework on its own worker once the
// framework is ready.

#include "chre/target_platform/gnss_providers.h"
#include "pw_rpc/service.h"

namespace vek::device::palvine::adsp {

void StartSensorProxy();

pw::rpc::Service& AdspSystemRpcService();
pw::rpc::Service& AdspAudioRpcService();
pw::rpc::Service& AdspLocationRpcService();

// The location channel as the location service's providers for the context
// hub's GNSS platform.
gnss::LocationProvider& AdspLocationProvider();
gnss::MeasurementProvider& AdspMeasurementProvider();

}  // namespace vek::device::palvine::adsp
