#define PW_LOG_MODULE_NAME "ADSP"

#include "vek/device/palvine/adsp_link.h"

#include "pw_log/log.h"
#include "vek/device/palvine/adsp_channels.h"
#include "vek/device/palvine/thread_options.h"
#include "vek/hardware/adsp/location_rpc_service.h"
#include "vek/hardware/adsp/rpc_services.h"
#include "vek/hardware/adsp/sensor_proxy_vud.h"
#include "vek/stats/stat_variable.h"

namespace vek::hardware::adsp {
namespace {

// Location and measurement events for the context hub. The running watch
// holds at most one of each kind at once; the pool has twice that.
StaticGnssEventPool<2>& EventPool() {
  static StaticGnssEventPool<2> pool;
  return pool;
}

// The pool's high-water marks, brought up to date when the statistics
// variables are read (the debug shell's PrintStatVars).
vek::stats::StatVariable<uint32_t> g_location_peak("gnss_loc_peak", "%u");
vek::stats::StatVariable<uint32_t> g_measurement_peak("gnss_meas_peak", "%u");
void UpdateEventPoolPeaks(void*) {
  g_location_peak.Set(static_cast<uint32_t>(EventPool().location_peak()));
  g_measurement_peak.Set(static_cast<uint32_t>(EventPool().data_peak()));
}
vek::stats::RegisteredLazyStat g_event_pool_lazy_stat(&UpdateEventPoolPeaks);

}  // namespace

SystemChannel& GetAdspSystemChannel() {
  static SystemChannel channel(GetAdsp());
  return channel;
}

AudioControlChannel& GetAdspAudioController() {
  static AudioControlChannel channel(GetAdsp());
  return channel;
}

SensorProxy& GetAdspSensorProxy() {
  static SensorProxy proxy(GetAdsp());
  return proxy;
}

LocationChannel& GetAdspLocationController() {
  static LocationChannel channel(GetAdsp(), EventPool());
  return channel;
}

namespace {

LocationControllerAdapter& GnssAdapter() {
  static LocationControllerAdapter adapter(GetAdspLocationController(), EventPool());
  return adapter;
}

}  // namespace

gnss::LocationProvider& GetAdspLocationProvider() {
  static DspLocationProvider provider(GnssAdapter(), EventPool());
  return provider;
}

gnss::MeasurementProvider& GetAdspMeasurementProvider() {
  static DspMeasurementProvider provider(GnssAdapter(), EventPool());
  return provider;
}

void RegisterAllChannels() {
  GetAdspSystemChannel().Register();
  GetAdspLocationController().Register();
  GetAdspAudioController().Register();
  GetAdspSensorProxy().Register();
}

}  // namespace vek::hardware::adsp

namespace vek::device::palvine::adsp {

void StartSensorProxy() {
  // The proxy connects to the sensor framework on its own worker once the
  // framework is ready; until then it drops the DSP's requests.
  static hardware::adsp::VudSensorFramework framework;
  hardware::adsp::StartSensorProxy(hardware::adsp::GetAdspSensorProxy(), framework,
                                   system::AdspSensorProxyThreadOptions());
}

pw::rpc::Service& AdspSystemRpcService() {
  static hardware::adsp::SystemService service(hardware::adsp::GetAdspSystemChannel(),
                                               hardware::adsp::GetAdsp());
  return service;
}

pw::rpc::Service& AdspAudioRpcService() {
  static hardware::adsp::AudioService service(hardware::adsp::GetAdspAudioController());
  return service;
}

pw::rpc::Service& AdspLocationRpcService() {
  static hardware::adsp::LocationService service(hardware::adsp::GetAdspLocationController());
  return service;
}

}  // namespace vek::device::palvine::adsp

namespace vek::device::palvine::adsp {

gnss::LocationProvider& AdspLocationProvider() { return hardware::adsp::GetAdspLocationProvider(); }

gnss::MeasurementProvider& AdspMeasurementProvider() {
  return hardware::adsp::GetAdspMeasurementProvider();
}

}  // namespace vek::device::palvine::adsp
