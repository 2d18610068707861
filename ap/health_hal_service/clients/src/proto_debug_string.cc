/*
 * Renders configuration messages as one-line text for people to read. Each overload tests field
 * presence before reading, so an unset field shows as a placeholder instead of passing for a real
 * zero. Messages with repeated items get one segment per item.
 */
#include "health_service/proto_debug_string.h"

#include <iomanip>
#include <sstream>

#include "hsvq_hal_threshold.pb.h"

namespace vendor::norvale_hathwick::healthservices::implementation {

namespace {
// Streams from here print floating-point values with four decimals, so 1.5 appears as 1.5000;
// integers are unaffected. Overloads that use a plain ostringstream keep the default formatting.
std::ostringstream Fixed() {
  std::ostringstream out;
  out << std::fixed << std::setprecision(4);
  return out;
}
}  // namespace

std::string ProtoDebugString(const distance_elevation::CalibrationModel& model) {
  std::ostringstream out = Fixed();
  out << "#buckets=" << model.num_buckets() << ", minFreqHz=" << model.min_freq_hz()
      << ", bucketSizeHz=" << model.bucket_size_hz()
      << ", #entriesPerBucket=" << model.entries_per_bucket();
  // Starts one bucket too low because the loop adds the bucket size before printing. With a
  // minimum of 1.0 Hz and a size of 0.5, it starts at 0.5 and the buckets read 1.0, then 1.5.
  float frequency = model.min_freq_hz() - model.bucket_size_hz();
  for (const auto& bucket : model.buckets()) {
    // Advances for buckets without entries too, which keeps the later frequencies aligned with
    // their bucket positions.
    frequency += model.bucket_size_hz();
    for (const auto& entry : bucket.entries()) {
      out << " Entry: " << frequency << "Hz: " << entry.step_length_m() << "m ["
          << entry.timestamp() << "]";
    }
  }
  return out.str();
}

std::string ProtoDebugString(const distance_elevation::ElevationConfiguration& config) {
  std::ostringstream out = Fixed();
  out << "Pressure Bias: ";
  if (config.has_pressure_bias()) {
    out << config.pressure_bias() << " hPa";
  } else {
    out << "N/A";
  }
  const bool geoid = config.has_expiring_geoid_height();
  // Reading an unset submessage yields protobuf's default instance, so this reference is valid
  // even when geoid is false. The geoid test on each field below makes all of them print N/A in
  // that case.
  const auto& g = config.expiring_geoid_height();
  out << ", Geoid Height: ";
  if (geoid && g.has_geoid_height_m()) {
    out << g.geoid_height_m() << " m";
  } else {
    out << "N/A";
  }
  out << ", Expiration Distance: ";
  if (geoid && g.has_expiration_distance_m()) {
    out << g.expiration_distance_m() << " m";
  } else {
    out << "N/A";
  }
  out << ", Lat Deg E7: ";
  if (geoid && g.has_lat_deg_e7()) {
    out << g.lat_deg_e7();
  } else {
    out << "N/A";
  }
  out << ", Lng Deg E7: ";
  if (geoid && g.has_lng_deg_e7()) {
    out << g.lng_deg_e7();
  } else {
    out << "N/A";
  }
  return out.str();
}

std::string ProtoDebugString(const hsvq_hal::tarvix::Request_HeartRateNotificationParameters& p) {
  std::ostringstream out;
  out << "Duration: ";
  if (p.has_duration()) {
    out << p.duration() << " seconds";
  } else {
    out << "N/A";
  }
  out << ", Threshold: ";
  if (p.has_threshold_bpm()) {
    out << p.threshold_bpm() << " bpm";
  } else {
    out << "N/A";
  }
  return out.str();
}

std::string ProtoDebugString(const hsvq_hal::oem::move_score::MoveScoreUiTunableParams& params) {
  std::ostringstream out = Fixed();
  out << "MVPA Points Per Second: ";
  if (params.has_mvpa_points_per_second()) {
    out << params.mvpa_points_per_second();
  } else {
    out << "N/A";
  }
  out << ", Light Points Per Second: ";
  if (params.has_light_points_per_second()) {
    out << params.light_points_per_second();
  } else {
    out << "N/A";
  }
  return out.str();
}

// The two bounds are independent: a zone with only a lower bound of 120 prints "Lower: 120 bpm,
// Upper: N/A".
std::string ProtoDebugString(const hsvq_hal::oem::heart_rate_zones::CustomHeartRateZoneConfig& z) {
  std::ostringstream out;
  out << "Lower: ";
  if (z.has_lower_bpm()) {
    out << z.lower_bpm() << " bpm";
  } else {
    out << "N/A";
  }
  out << ", Upper: ";
  if (z.has_upper_bpm()) {
    out << z.upper_bpm() << " bpm ";
  } else {
    out << "N/A";
  }
  return out.str();
}

std::string ProtoDebugString(const hsvq_hal::oem::threshold::ThresholdConfig& config) {
  // N/A stands for an empty list as a whole, whereas NA further down marks a single missing value
  // within an item.
  if (config.debounce_params_size() == 0) return "N/A";
  std::ostringstream out;
  for (const auto& item : config.debounce_params()) {
    // The sensor type gates the whole segment: an item without one adds just the separating space,
    // even if its debounce values are set. An item with an LTE of 200 and no GTE ends in "LTE
    // Debounce: 200millis, GTE Debounce: NA ".
    if (item.has_sensor_type()) {
      out << "Type: " << hsvq_hal::threshold::ThresholdSensorType_Name(item.sensor_type())
          << ", LTE Debounce: ";
      if (item.has_lte_debounce_ms()) {
        out << item.lte_debounce_ms() << "millis";
      } else {
        out << "NA";
      }
      out << ", GTE Debounce: ";
      if (item.has_gte_debounce_ms()) {
        out << item.gte_debounce_ms() << "millis";
      } else {
        out << "NA";
      }
    }
    out << " ";
  }
  return out.str();
}

std::string ProtoDebugString(const hsvq_hal::oem::msa::MsaConfiguration& config) {
  if (config.norm_items_size() == 0) return "N/A";
  std::ostringstream out;
  for (const auto& item : config.norm_items()) {
    // As with the thresholds, an item without an index shows nothing of its mean or deviation,
    // only the space that closes each item.
    if (item.has_index()) {
      out << "Index: " << hsvq_hal::oem::msa::MsaConfiguration_MsaInputFeatIndex_Name(item.index())
          << ", Z-Score Mean: ";
      if (item.has_zscore_mean()) {
        out << item.zscore_mean();
      } else {
        out << "NA";
      }
      out << ", Z-Score StDev: ";
      if (item.has_zscore_stdev()) {
        out << item.zscore_stdev();
      } else {
        out << "NA";
      }
    }
    out << " ";
  }
  return out.str();
}

}  // namespace vendor::norvale_hathwick::healthservices::implementation
