#pragma once

// The board's DSP link and its channel objects (built on first use).

#include "vek/hardware/adsp/adsp.h"
#include "vek/hardware/adsp/audio_control_channel.h"
#include "vek/hardware/adsp/gnss_providers.h"
#include "vek/hardware/adsp/location_channel.h"
#include "vek/hardware/adsp/sensor_proxy.h"
#include "vek/hardware/adsp/system_channel.h"

namespace vek::hardware::adsp {

Adsp& GetAdsp();
SystemChannel& GetAdspSystemChannel();
AudioControlChannel& GetAdspAudioController();
SensorProxy& GetAdspSensorProxy();
LocationChannel& GetAdspLocationController();
// The location channel as the context hub's GNSS providers.
gnss::LocationProvider& GetAdspLocationProvider();
gnss::MeasurementProvider& GetAdspMeasurementProvider();
// System, location, audio control and sensor proxy, in that order.
void RegisterAllChannels();

}  // namespace vek::hardware::adsp
