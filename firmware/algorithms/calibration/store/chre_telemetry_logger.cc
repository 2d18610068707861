/*
 * Collects calibration statistics per sensor and hands them to a sink when an epoch ends.
 * Calibration events update one of three blocks, while mode changes add high-power time to the
 * gyroscope or magnetometer block. The epoch is checked only inside a calibration event, after
 * that event has been counted, so the event that ends an epoch belongs to the ending report.
 * Reporting copies each block with calibrations into its previous slot, which the debug dump
 * prints beside the running counts.
 */
#include "calibration/store/chre_telemetry_logger.h"

#include <cstddef>
#include <utility>

#include "morvel/sensors/telemetry_wrapper.h"

namespace online_calibration::telemetry {
namespace {

constexpr int32_t kAccelCode = 1;
constexpr int32_t kMagCode = 2;
constexpr int32_t kGyroCode = 3;
constexpr uint64_t kSecondNanos = 1000000000;

// The index sequence unpacks the bins array into separate arguments, one for each bin, because the
// atom call takes them as single fields after the fixed ones.
template <size_t... I>
bool logStats(int64_t report_ms, int64_t epoch_ms, int32_t code, int32_t total, float max_t,
              float min_t, int32_t high, int32_t medium, int32_t low, int32_t events,
              int32_t seconds, const int32_t (&bins)[kUncalibratedTimeBins],
              std::index_sequence<I...>) {
  return morvel::sensors::AtomLogger::logAtom(kImuCalibrationStatsAtomId, report_ms, epoch_ms, code,
                                              total, max_t, min_t, high, medium, low, events,
                                              seconds, bins[I]...);
}

// Ends a running mode at t: its time joins the duration, whose whole seconds
// become the block's high-power time.
void endMode(uint64_t* start, uint64_t* duration, uint64_t t, CalibrationStats* block) {
  // A start of 0 means the mode is not running, and a t at or before the start adds nothing. The
  // duration is kept in nanoseconds so that fractions carry over: two stays of 0.6 s add up to 1.2
  // s and report 1 second, where rounding each one would report 0.
  if (*start != 0 && *start < t) *duration += t - *start;
  *start = 0;
  block->high_power_consumption_time_seconds = static_cast<int32_t>(*duration / kSecondNanos);
}

}  // namespace

void ZandrelAtomSink::SetImuCalibrationStatsReported(
    int64_t report_time_ms, int64_t epoch_start_ms, int32_t sensor_code, int32_t total_calibrations,
    float max_temp_c, float min_temp_c, int32_t high_quality_count, int32_t medium_quality_count,
    int32_t low_quality_count, int32_t num_magnetization_events,
    int32_t high_power_consumption_time_seconds, const int32_t (&bins)[kUncalibratedTimeBins]) {
  if (!logStats(report_time_ms, epoch_start_ms, sensor_code, total_calibrations, max_temp_c,
                min_temp_c, high_quality_count, medium_quality_count, low_quality_count,
                num_magnetization_events, high_power_consumption_time_seconds, bins,
                std::make_index_sequence<kUncalibratedTimeBins>{})) {
    // A failed post is only counted; the report is not sent again.
    ++lost_;
  }
}

void CalibrationStats::ResetForEpoch(uint64_t t) {
  // The flag has to be saved first, since the assignment below overwrites the whole block. Keeping
  // it lets a recovery in the new epoch still be recorded.
  const bool waiting = waiting_for_recovery;
  *this = CalibrationStats{};
  waiting_for_recovery = waiting;
  if (waiting) uncalibrated_since_nanos = t;
}

void ChreTelemetryLogger::SetCalibrationEvent(uint64_t t, SensorType type, uint8_t, uint8_t,
                                              CalibrationTypeFlags flags,
                                              const CalibrationDataThreeAxis& record) {
  CalibrationStats* block;
  switch (type) {
    case SensorType::kGyroscope:
      block = &gyro_;
      break;
    case SensorType::kAccelerometer:
      block = &accel_;
      break;
    case SensorType::kMagnetometer:
      block = &mag_;
      break;
    default:
      // Other sensor types return here, so they can neither start nor end an epoch.
      return;
  }
  switch (record.quality_level) {
    case CalibrationQualityLevel::kHighQuality:
      ++block->high_quality_calibration_count;
      break;
    case CalibrationQualityLevel::kMediumQuality:
      ++block->medium_quality_calibration_count;
      break;
    case CalibrationQualityLevel::kLowQuality:
      ++block->low_quality_calibration_count;
      break;
    // Other quality levels raise no count and so do not enter total(), but the event still goes
    // through the steps below.
    default:
      break;
  }
  if (type == SensorType::kGyroscope && record.offset_temp_celsius != kInvalidTemperatureCelsius) {
    const float c = record.offset_temp_celsius;
    // The invalid temperature marks an empty range, so the first valid reading sets both the
    // minimum and the maximum.
    if (block->min_temp_c == kInvalidTemperatureCelsius || c < block->min_temp_c) {
      block->min_temp_c = c;
    }
    if (block->max_temp_c == kInvalidTemperatureCelsius || c > block->max_temp_c) {
      block->max_temp_c = c;
    }
  }
  const bool fell_low = Any(flags & CalibrationTypeFlags::kQualityChange);
  if (type == SensorType::kMagnetometer) {
    // Recovery is tested first: a high-quality event that ends a wait does not begin another, even
    // if it carries the quality-change flag, though that flag still counts as a magnetisation
    // event. A further change during a wait moves the start of the wait to t.
    if (block->waiting_for_recovery &&
        record.quality_level == CalibrationQualityLevel::kHighQuality) {
      const uint64_t elapsed = t > block->uncalibrated_since_nanos
                                   ? (t - block->uncalibrated_since_nanos) / kSecondNanos
                                   : 0;
      // Bin k takes waits from 2^k up to but not including 2^(k+1) seconds, and bin 0 also takes
      // waits under one second. A wait of 5 s fails 5 < 2 and 5 < 4, passes 5 < 8 and lands in bin
      // 2. Longer waits than the bins cover stay in the last one.
      int bin = kUncalibratedTimeBins - 1;
      for (int k = 0; k < kUncalibratedTimeBins; ++k) {
        if (elapsed < (uint64_t{1} << (k + 1))) {
          bin = k;
          break;
        }
      }
      ++block->uncalibrated_time_seconds_log2_bins[bin];
      block->waiting_for_recovery = false;
    } else if (fell_low) {
      block->waiting_for_recovery = true;
      block->uncalibrated_since_nanos = t;
    }
    if (fell_low) ++block->num_magnetization_events;
  }

  // Zero means that no epoch has begun; the first event only sets the start.
  if (epoch_start_nanos_ == 0) {
    epoch_start_nanos_ = t;
  } else if (t - epoch_start_nanos_ > kEpochNanos) {  // unsigned: an earlier t ends it too
    // The report reads the blocks and the epoch start, so it must run before they are reset.
    EncodeAndLogAllReports(t);
    gyro_.ResetForEpoch(t);
    accel_.ResetForEpoch(t);
    mag_.ResetForEpoch(t);
    epoch_start_nanos_ = t;
    // Only the accumulated times are cleared. The start times stay, so a mode still running at the
    // boundary is counted when it ends, in the new epoch.
    fast_mag_gyro_duration_nanos_ = 0;
    active_gyro_duration_nanos_ = 0;
  }
}

void ChreTelemetryLogger::SetConfigChangeType(ConfigChangeType type, uint8_t, uint64_t t) {
  switch (type) {
    case ConfigChangeType::kFastMagGyroSampling:
      fast_mag_gyro_start_nanos_ = t;
      break;
    case ConfigChangeType::kReleaseFastMagGyroSampling:
      // Fast sampling is charged to the magnetometer block, although its name mentions both
      // sensors; active gyroscope calibration is charged to the gyroscope block.
      endMode(&fast_mag_gyro_start_nanos_, &fast_mag_gyro_duration_nanos_, t, &mag_);
      break;
    case ConfigChangeType::kEnterActiveGyroCalibration:
      active_gyro_start_nanos_ = t;
      break;
    case ConfigChangeType::kLeaveActiveGyroCalibration:
      endMode(&active_gyro_start_nanos_, &active_gyro_duration_nanos_, t, &gyro_);
      break;
    default:
      break;
  }
}

void ChreTelemetryLogger::EncodeAndLogAllReports(uint64_t t) {
  struct Entry {
    const CalibrationStats* block;
    PreviousStats* previous;
    int32_t code;
  } const entries[] = {{&accel_, &previous_accel_, kAccelCode},
                       {&gyro_, &previous_gyro_, kGyroCode},
                       {&mag_, &previous_mag_, kMagCode}};
  for (const Entry& e : entries) {
    const CalibrationStats& b = *e.block;
    // A block without calibrations is skipped even if it holds high-power time, and its previous
    // slot keeps the last report, which may come from an older epoch.
    if (b.total() < 1) continue;
    e.previous->stats = b;
    e.previous->present = true;
    // The copy above is made first, so the debug dump has the previous epoch even when no sink is
    // set.
    if (sink_ == nullptr) continue;
    sink_->SetImuCalibrationStatsReported(
        static_cast<int64_t>(t / 1000000), static_cast<int64_t>(epoch_start_nanos_ / 1000000),
        e.code, b.total(), b.max_temp_c, b.min_temp_c, b.high_quality_calibration_count,
        b.medium_quality_calibration_count, b.low_quality_calibration_count,
        b.num_magnetization_events, b.high_power_consumption_time_seconds,
        b.uncalibrated_time_seconds_log2_bins);
  }
}

void ChreTelemetryLogger::DebugPrint(Print print) const {
  if (print == nullptr) return;
  // The helpers below are layered: each sensor's printer combines the shared ones, and previous
  // and current take such a printer as body. Values are cast to int or double to match the format,
  // as variadic arguments are not converted to it.
  auto counts = [print](const CalibrationStats& s) {
    print("\n  high_quality_calibration_count: %d",
          static_cast<int>(s.high_quality_calibration_count));
    print("\n  medium_quality_calibration_count: %d",
          static_cast<int>(s.medium_quality_calibration_count));
    print("\n  low_quality_calibration_count: %d",
          static_cast<int>(s.low_quality_calibration_count));
  };
  auto power = [print](const CalibrationStats& s) {
    print("\n  high_power_consumption_time_seconds: %d",
          static_cast<int>(s.high_power_consumption_time_seconds));
  };
  auto gyro = [&](const CalibrationStats& s) {
    print("\n  max_temp_c: %4.1f", static_cast<double>(s.max_temp_c));
    print("\n  min_temp_c: %4.1f", static_cast<double>(s.min_temp_c));
    counts(s);
    power(s);
  };
  auto mag = [&](const CalibrationStats& s) {
    counts(s);
    print("\n  num_magnetization_events: %d", static_cast<int>(s.num_magnetization_events));
    power(s);
    print("\n  uncalibrated_time_seconds_log2_bins: [");
    for (int k = 0; k < kUncalibratedTimeBins; ++k) {
      print(k == 0 ? "%d" : ",%d", static_cast<int>(s.uncalibrated_time_seconds_log2_bins[k]));
    }
    print("]");
  };
  auto accel = [&](const CalibrationStats& s) {
    counts(s);
    power(s);
  };
  auto previous = [&](const PreviousStats& p, const char* title, auto body) {
    print("\n");
    // Without this test, a sensor that has never been reported would be printed as a row of zero
    // counts.
    if (!p.present) {
      print("\nNo report available: %s", title);
      return;
    }
    print("\n%s:", title);
    body(p.stats);
  };
  auto current = [&](const CalibrationStats& s, const char* title, auto body) {
    print("\n");
    print("\n%s:", title);
    body(s);
  };
  previous(previous_gyro_, "Previous Epoch Gyro Calibration", gyro);
  previous(previous_mag_, "Previous Epoch Magnetometer Calibration", mag);
  previous(previous_accel_, "Previous Epoch Accelerometer Calibration", accel);
  current(gyro_, "Gyro Calibration", gyro);
  current(mag_, "Magnetometer Calibration", mag);
  current(accel_, "Accelerometer Calibration", accel);
}

}  // namespace online_calibration::telemetry
