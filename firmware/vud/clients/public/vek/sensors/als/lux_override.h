#pragma once

// The lux override the brightness service hands the ambient-light sensor.

namespace vek::sensors::als {

// The auto-brightness service's override lux (the brightness service sets
// the source when it is built). The first report to the application
// processor never falls below it.
class LuxOverrideSource {
 public:
  virtual ~LuxOverrideSource() = default;
  // `lux`, or the override when one is set and higher.
  virtual float OverwrittenLux(float lux) = 0;
};
// Any thread; the source outlives the sensor.
void SetLuxOverrideSource(LuxOverrideSource* source);
LuxOverrideSource* GetLuxOverrideSource();
// `lux`, or what the source (when there is one) puts in its place.
float GetOverwrittenLux(float lux, LuxOverrideSource* source);

}  // namespace vek::sensors::als
