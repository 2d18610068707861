// Assembles the misaligned-charger sensor from function-local statics, each built when first
// needed. MisalignedChargerMgr() creates the sensor, which pulls in the telemetry, the wrapper
// configuration and the algorithm. Telemetry atoms come back through ReportAtom, which asks the
// same algorithm object for its version.
#define PW_LOG_MODULE_NAME "McdBoard"

#include <array>

#include "morvel/sensors/telemetry_wrapper.h"
#include "pw_log/log.h"
#include "vek/chrono/steady_clock.h"
#include "vek/device/palvine/mag/mag_device.h"
#include "vek/sensors/mcd/mcd_sensor.h"
#include "xrb/board.h"

namespace vek::device::palvine::mag {
namespace {

namespace algos = zandrel::algorithms::misaligned_charger_detection::algos;
using sensors::mcd::MisalignedChargerDetectionSensor;
using sensors::mcd::MisalignedChargerDetectionTelemetry;
using sensors::mcd::MisalignedChargerDetectionWrapper;

algos::v3::McdAlgo& Algorithm() {
  static algos::v3::McdAlgo algo(ChargerDetectionConfig());
  return algo;
}

// The board's sink: logs the atom and reports it with the algorithm's
// version (major x 65536 + minor).
void ReportAtom(const MisalignedChargerDetectionTelemetry::Atom& a) {
  // Computed once, at the first report. Version 3.2 would give 3 x 65536 + 2 = 196610, so the
  // minor number must stay below 65536 to remain separable.
  static const int32_t version =
      Algorithm().GetMajorVersion() * 65536 + Algorithm().GetMinorVersion();
  MisalignedChargerDetectionTelemetry::LogAtom(a);
  morvel::sensors::TelemetryWrapper::LogMisalignedChargerDetectionEventReported(
      {version, static_cast<int32_t>(a.detected), static_cast<int32_t>(a.shown),
       static_cast<int32_t>(a.b0_2), static_cast<int32_t>(a.b2_30), static_cast<int32_t>(a.b30_60),
       static_cast<int32_t>(a.b60_300), static_cast<int32_t>(a.b300)});
}

MisalignedChargerDetectionSensor& Sensor() {
  // The timestamp is the steady clock's raw tick count, so its unit is that clock's period.
  static MisalignedChargerDetectionTelemetry telemetry(
      {[] { return static_cast<uint64_t>(chrono::SteadyClock::now().time_since_epoch().count()); },
       &ReportAtom});
  // The board sets no session, delay or rate limit.
  static const MisalignedChargerDetectionWrapper::Config wrapper_config{
      {}, {}, false, false, &telemetry};
  // Telemetry and wrapper_config are passed by address, so they are static and declared before the
  // sensor.
  static MisalignedChargerDetectionSensor sensor(
      Algorithm(), {5,
                    5,
                    {},
                    {},
                    &wrapper_config,
                    [] { return xrb::Board::Instance().haptics_active(); },
                    &telemetry});
  return sensor;
}

}  // namespace

sensors::VirtualDeviceMgrReferenceImpl& MisalignedChargerMgr() {
  static sensors::VirtualDeviceMgrReferenceImpl mgr(MisalignedChargerDetectionSensor::kRegistryPath,
                                                    Sensor());
  return mgr;
}

}  // namespace vek::device::palvine::mag
