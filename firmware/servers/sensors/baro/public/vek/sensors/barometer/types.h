/*
 * Defines what passes between the chip driver, the framework sensors and their clients. Device
 * fills a Sample, Sensor::Publish checks its valid flag and hands value and timestamp to the
 * framework, and clients receive the reading as a BarometerSample. SensorType names the channel
 * and doubles as an array index in the driver. BaroMetrics gathers the driver's statistics in a
 * pw_metric group, reached through GetBaroMetricGroup.
 */
#pragma once

// The barometer's shared records: the sample clients see, the driver's
// sample, its statistics ("baro") and the serial-number statistic.

#include <cstdint>

#include "pw_metric/metric.h"
#include "vek/stats/stat_variable.h"

namespace vek::sensors::barometer {

// What clients of "Pressure Sensor" and "Pressure Temperature Sensor" see.
struct BarometerSample {
  uint64_t timestamp;
  float value;  // hPa or degrees Celsius
};

namespace cdpb22 {

// The values are array indices as well: the driver keeps its records, callbacks, queues and
// readings in arrays of two. Renumbering or adding a channel means changing those arrays too.
enum SensorType : uint8_t { kPressure = 0, kTemperature = 1 };

// A converted reading handed from the device to its sensor.
struct Sample {
  // Sensor::Publish accepts exactly 1 and answers anything else with kErrInvalidArg, before the
  // sample is counted or shown to the observer.
  uint8_t valid = 1;
  // Publish doesn't look at this: the channel follows from the callback that the sample was given
  // to. A publish observer does get it, with the whole record.
  uint8_t is_temperature = 0;
  float value = 0;
  // Nanoseconds, passed on to ProcessSampleEvent unchanged; for FIFO samples it is a reconstructed
  // time, not the time of the read.
  uint64_t timestamp = 0;
};

struct BaroMetrics {
  // Has to stay the first member: members are initialized in order of declaration, and each
  // PW_METRIC below adds itself to this group as it is constructed.
  pw::metric::Group group{"baro"};
  // The unsigned initial value makes this a 32-bit integer metric, like the ones below; a float
  // literal would make a float metric.
  PW_METRIC(group, use_golden_cal, "use_golden_cal", 0u);
  PW_METRIC(group, not_provisioned, "not_provisioned", 0u);
  PW_METRIC(group, add_poll_timer_errors, "add_poll_timer_errors", 0u);
  PW_METRIC(group, restart_poll_timer_errors, "restart_poll_timer_errors", 0u);
  PW_METRIC(group, add_poll_timer_count, "add_poll_timer_count", 0u);
  PW_METRIC(group, restart_poll_timer_count, "restart_poll_timer_count", 0u);
  PW_METRIC(group, stop_poll_timer_count, "stop_poll_timer_count", 0u);
  PW_METRIC(group, poll_timer_expired, "poll_timer_expired", 0u);
  PW_METRIC(group, baro_req_starts, "baro_req_starts", 0u);
  PW_METRIC(group, baro_req_stops, "baro_req_stops", 0u);
  PW_METRIC(group, temp_req_starts, "temp_req_starts", 0u);
  PW_METRIC(group, temp_req_stops, "temp_req_stops", 0u);
  PW_METRIC(group, stall_count, "stall_count", 0u);
  PW_METRIC(group, temp_stall_count, "temp_stall_count", 0u);
  PW_METRIC(group, press_stall_count, "press_stall_count", 0u);
  PW_METRIC(group, soft_reset_count, "soft_reset_count", 0u);
  PW_METRIC(group, soft_reset_failure, "soft_reset_failure", 0u);
  PW_METRIC(group, failed_stall_recovery, "failed_stall_recovery", 0u);
  PW_METRIC(group, device_type, "device_type", 0u);
  PW_METRIC(group, shutdown_mode, "shutdown_mode", 0u);
  PW_METRIC(group, bad_device_id, "bad_device_id", 0u);
  PW_METRIC(group, coeffs_not_ready, "coeffs_not_ready", 0u);
  PW_METRIC(group, coeffs_load_failure, "coeffs_load_failure", 0u);
  PW_METRIC(group, lost_readiness, "lost_readiness", 0u);
  PW_METRIC(group, pressure_samples, "pressure_samples", 0u);
  PW_METRIC(group, temperature_samples, "temperature_samples", 0u);
  PW_METRIC(group, late_pressure, "late_pressure", 0u);
  PW_METRIC(group, late_temperature, "late_temperature", 0u);
  PW_METRIC(group, bad_mode_change, "bad_mode_change", 0u);
  PW_METRIC(group, mode_reset_errors, "mode_reset_errors", 0u);
  PW_METRIC(group, mode_init_errors, "mode_init_errors", 0u);
  PW_METRIC(group, mode_changes, "mode_changes", 0u);
  PW_METRIC(group, idle_timer_starts, "idle_timer_starts", 0u);
  PW_METRIC(group, idle_timer_start_errors, "idle_timer_start_errors", 0u);
  PW_METRIC(group, idle_timer_stops, "idle_timer_stops", 0u);
  PW_METRIC(group, idle_timer_expired, "idle_timer_expired", 0u);
  PW_METRIC(group, boost_samples, "boost_samples", 0u);
  PW_METRIC(group, blocked_pressure_samples, "blocked_pressure_samples", 0u);
  // The plain error counts follow the current run of failures, while the two totals below keep
  // adding up.
  PW_METRIC(group, i2c_rd_errors, "i2c_rd_errors", 0u);
  PW_METRIC(group, i2c_wr_errors, "i2c_wr_errors", 0u);
  PW_METRIC(group, i2c_rd_err_total, "i2c_rd_err_total", 0u);
  PW_METRIC(group, i2c_wr_err_total, "i2c_wr_err_total", 0u);
  PW_METRIC(group, fifo_future_ts, "fifo_future_ts", 0u);
  PW_METRIC(group, fifo_repeated_ts, "fifo_repeated_ts", 0u);
  PW_METRIC(group, fifo_slow_polling, "fifo_slow_polling", 0u);
  PW_METRIC(group, fifo_bad_batch_start, "fifo_bad_batch_start", 0u);
  PW_METRIC(group, fifo_prs_level, "fifo_prs_level", 0u);
  PW_METRIC(group, fifo_tmp_level, "fifo_tmp_level", 0u);
  PW_METRIC(group, fifo_pressure_samples, "fifo_pressure_samples", 0u);
  PW_METRIC(group, fifo_temperature_samples, "fifo_temperature_samples", 0u);
  PW_METRIC(group, fifo_null_data, "fifo_null_data", 0u);
  PW_METRIC(group, fifo_full, "fifo_full", 0u);
  PW_METRIC(group, pressure_jumps, "pressure_jumps", 0u);
  PW_METRIC(group, pressure_corrections, "pressure_corrections", 0u);
  PW_METRIC(group, temperature_jumps, "temperature_jumps", 0u);
  PW_METRIC(group, temperature_corrections, "temperature_corrections", 0u);
  PW_METRIC(group, pressure_errors, "pressure_errors", 0u);
  PW_METRIC(group, temp_errors, "temp_errors", 0u);
};

// Created on first use.
BaroMetrics& GetBaroMetricGroup();
// "baro::serial_number", shown as "%08X".
vek::stats::StatVariable<uint32_t>& SerialNumberStat();

}  // namespace cdpb22
}  // namespace vek::sensors::barometer
