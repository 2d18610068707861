#pragma once

// The names that sensors register with the framework and that clients look
// them up by, for the sensors that more than their own typed clients
// subscribe to (the raw-data loggers among them). A sensor and every client
// of it take its name from here, so the two cannot drift apart.

namespace vek::sensors::names {

inline constexpr char kMagnetometer[] = "Magnetometer Sensor";
inline constexpr char kMagnetometerTemperature[] = "Magnetometer Temperature Sensor";
inline constexpr char kPressure[] = "Pressure Sensor";
inline constexpr char kPressureTemperature[] = "Pressure Temperature Sensor";
inline constexpr char kAmbientLight[] = "Ambient Light Sensor";
inline constexpr char kHeatFlux[] = "Heat flux sensor";
inline constexpr char kContinuousEda[] = "Continuous EDA";
inline constexpr char kHeartRate[] = "HeartRate";
inline constexpr char kLowLatencyOffBody[] = "Low latency off body detect";
// No sensor of this system registers it; its clients find none.
inline constexpr char kBatteryMonitor[] = "Battery Monitor";

}  // namespace vek::sensors::names
