/*
 * Wires the location services, each a function-local static built on first call. The location
 * service gets two provider pairs, one from the DSP-backed local engine and one from the offload
 * service, plus a mode setting and a telemetry callback. Its getter builds both sources, so
 * callers need not order those calls. The local engine's request loop runs only on the thread that
 * StartLocalGnssEngine creates.
 */
#include "vek/device/palvine/location_services.h"

#include <array>

#include "morvel/sensors/telemetry_wrapper.h"
#include "pw_thread/thread.h"
#include "vek/device/palvine/adsp_link.h"
#include "vek/device/palvine/framework_services.h"
#include "vek/device/palvine/thread_options.h"
#include "vek/device/palvine/wear_comms_services.h"
#include "vek/rpc_services/settings/setting.h"

#ifndef VEK_GNSS_OFFLOAD_PACKAGE_DIGEST
#error "VEK_GNSS_OFFLOAD_PACKAGE_DIGEST names the companion package's digest"
#endif

// Both services (their store, event pool and endpoint, about 3 KB) live in
// PSRAM on the device: the shared SRAM has no room for them.
#if defined(VEK_MCU)
#define LOCATION_PSRAM_BSS __attribute__((section(".psram_bss")))
#else
#define LOCATION_PSRAM_BSS
#endif

namespace vek::device::palvine::system {
namespace {

namespace settings = rpc_services::settings;

bool LogLocationTelemetry(const gnss::LocationTelemetry::Stats& stats) {
  // The trailing array is positional and mixes reserved slots with real values, so reordering
  // still compiles but shifts the meaning: evaluation_failures must stay at index 6, after
  // reserved_3 at index 5.
  morvel::sensors::TelemetryWrapper::LogLocationServiceStatsReported(
      stats.total_time_ms, stats.local_time_ms, stats.offload_time_ms, stats.offload_percentage,
      stats.transitions_to_offload, stats.transitions_to_local, stats.mean_local_cn0,
      stats.mean_offload_cn0, stats.mean_local_accuracy, stats.mean_horizontal_distance,
      stats.max_horizontal_distance,
      std::array<int32_t, 7>{stats.reserved_1, stats.mean_latency_ms, stats.mean_offload_jitter_ms,
                             stats.reserved_2, stats.no_stream_count, stats.reserved_3,
                             stats.evaluation_failures});
  return true;
}

// The DSP link's location channel behind its own request thread: the
// channel waits for the DSP's answers, "service_queue" must not.
mf_services::location::QueuedEngine& LocalEngine() {
  LOCATION_PSRAM_BSS static mf_services::location::QueuedEngine engine(
      adsp::AdspLocationProvider(), adsp::AdspMeasurementProvider());
  return engine;
}

}  // namespace

mf_services::location::OffloadLocationService& GetOffloadLocationService() {
  LOCATION_PSRAM_BSS static mf_services::location::OffloadLocationService service(
      GetWearCommsOffloadService(), settings::ReadOnlySetting<bool>(settings::DynamicGnssOptOut()),
      GetEventPublisherService().publisher(), VEK_GNSS_OFFLOAD_PACKAGE_DIGEST);
  return service;
}

mf_services::location::LocationService& GetLocationService() {
  // Arguments are evaluated before the constructor runs, so both provider sources are complete
  // first and, as statics, are destroyed after this service. The local pair precedes the offload
  // pair.
  LOCATION_PSRAM_BSS static mf_services::location::LocationService service(
      LocalEngine().location_provider(), LocalEngine().measurement_provider(),
      GetOffloadLocationService().location_provider(),
      GetOffloadLocationService().measurement_provider(),
      settings::ReadOnlySetting<long long>(settings::LocationServiceMode()), &LogLocationTelemetry);
  return service;
}

// Call once: each call requests another detached thread running the same engine. The thread cannot
// be joined, and the lambda captures nothing because it reaches the engine through LocalEngine,
// which builds it if needed.
void StartLocalGnssEngine() {
  pw::thread::DetachedThread(LocationEngineThreadOptions(), [] { LocalEngine().Run(); });
}

}  // namespace vek::device::palvine::system
