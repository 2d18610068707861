#define PW_LOG_MODULE_NAME "GNSS"

#include "vek/gnss/location_store.h"

#include <cinttypes>
#include <cmath>

#include "algorithms/common/latlngutils.h"
#include "pw_log/log.h"

namespace vek::gnss {
namespace {

int64_t RoundToMs(chrono::SteadyClock::duration duration) {
  return std::chrono::round<std::chrono::milliseconds>(duration).count();
}

// Keeps one engine's fix and when it arrived.
void RecordFix(LocationStore::EngineSample& sample, const chreGnssLocationEvent& event,
               const TimingStats& timing) {
  sample.jitter_ms = timing.last_jitter_ms();
  sample.latitude_e7 = event.latitude_deg_e7;
  sample.longitude_e7 = event.longitude_deg_e7;
  sample.altitude_m = event.altitude;
  sample.accuracy_m = event.accuracy;
  sample.arrival = timing.event_time_last();
}

}  // namespace

void LocationTelemetry::Update(float value) {
  if (count == 0) {
    count = 1;
    mean = value;
    minimum = value;
    maximum = value;
    m2 = 0.0f;
    return;
  }
  ++count;
  if (minimum == 0.0f || value < minimum) minimum = value;
  if (maximum == 0.0f || value > maximum) maximum = value;
  const float delta = value - mean;
  mean += delta / static_cast<float>(count);
  m2 += delta * (value - mean);
}

float LocationTelemetry::GetVariance() const {
  if (count < 2) return 0.0f;
  return std::sqrt(m2 / static_cast<float>(count - 1));
}

void TimingStats::OnLocationData(int64_t event_time_ms) {
  const chrono::SteadyClock::time_point now = clock_();
  if (last_arrival_.has_value()) {
    const int64_t arrival_gap_ms = RoundToMs(now - *last_arrival_);
    last_jitter_ms_ = arrival_gap_ms - (event_time_ms - last_event_time_ms_);
    if (last_jitter_ms_ > max_jitter_ms_) max_jitter_ms_ = last_jitter_ms_;
    if (last_jitter_ms_ < min_jitter_ms_) min_jitter_ms_ = last_jitter_ms_;
    ++sample_count_;
    if (sample_count_ % 20 == 0) {
      PW_LOG_INFO("Sample jitter: %-10.*s %+lld ms, Max %+lld ms, Min %+lld ms",
                  static_cast<int>(name_.size() < 16 ? name_.size() : 16), name_.data(),
                  static_cast<long long>(last_jitter_ms_), static_cast<long long>(max_jitter_ms_),
                  static_cast<long long>(min_jitter_ms_));
    }
  }
  last_event_time_ms_ = event_time_ms;
  last_arrival_ = now;
}

void TimingStats::Reset() {
  last_jitter_ms_ = 0;
  last_event_time_ms_ = 0;
  last_arrival_.reset();
  max_jitter_ms_ = INT64_MIN;
  min_jitter_ms_ = INT64_MAX;
}

int64_t TimingStats::event_time_last() const {
  return last_arrival_.has_value() ? last_arrival_->time_since_epoch().count() : 0;
}

void DumpLocationEvent(const chreGnssLocationEvent& event, const char* label) {
  PW_LOG_INFO("Id: %-10s, Timestamp(UTC) %llu ms, Flags 0x%04hX, Source %d", label,
              static_cast<unsigned long long>(event.timestamp), event.flags, event.reserved[0]);
  PW_LOG_INFO("   Altitude (WGS84) %.3f m, Speed %.3f m/s, Bearing %.3f deg",
              static_cast<double>(event.altitude), static_cast<double>(event.speed),
              static_cast<double>(event.bearing));
  PW_LOG_INFO(
      "   GNS Accuracy: Horizontal %.3f m, Vertical %.3f m, Speed %.3f m/s, Bearing %.3f deg",
      static_cast<double>(event.accuracy), static_cast<double>(event.altitude_accuracy),
      static_cast<double>(event.speed_accuracy), static_cast<double>(event.bearing_accuracy));
}

LocationStore::LocationStoreEntry& LocationStore::EntryLookup(int64_t utc_second) {
  for (LocationStoreEntry& entry : entries_) {
    if (entry.utc_second == utc_second) return entry;
  }
  if (entries_.full()) entries_.pop_front();
  LocationStoreEntry fresh;
  fresh.utc_second = utc_second;
  entries_.push_back(fresh);
  return entries_.back();
}

void LocationStore::UpdateLocalLocation(int64_t utc_second, const chreGnssLocationEvent& event,
                                        const TimingStats& timing) {
  LocationStoreEntry& entry = EntryLookup(utc_second);
  RecordFix(entry.local, event, timing);
  entry.flags |= kLocalLocation;
  local_accuracy_.Update(event.accuracy);
  UpdateDerivedValues(entry);
}

void LocationStore::UpdateOffloadLocation(int64_t utc_second, const chreGnssLocationEvent& event,
                                          const TimingStats& timing) {
  LocationStoreEntry& entry = EntryLookup(utc_second);
  RecordFix(entry.offload, event, timing);
  entry.flags |= kOffloadLocation;
  offload_accuracy_.Update(event.accuracy);
  offload_jitter_.Update(static_cast<float>(timing.last_jitter_ms()));
  UpdateDerivedValues(entry);
}

void LocationStore::UpdateLocalMeasurement(int64_t utc_second, float cn0_dbhz) {
  LocationStoreEntry& entry = EntryLookup(utc_second);
  entry.local.cn0_dbhz = cn0_dbhz;
  entry.flags |= kLocalMeasurement;
  UpdateDerivedValues(entry);
}

void LocationStore::UpdateOffloadMeasurement(int64_t utc_second, float cn0_dbhz) {
  LocationStoreEntry& entry = EntryLookup(utc_second);
  entry.offload.cn0_dbhz = cn0_dbhz;
  entry.flags |= kOffloadMeasurement;
  UpdateDerivedValues(entry);
}

void LocationStore::UpdateDerivedValues(LocationStoreEntry& entry) {
  if (entry.flags != kComplete) return;
  entry.horizontal_distance_m = ::chre::nanoapps::common::latlngutils::CalculateDistanceM(
      entry.local.latitude_e7, entry.local.longitude_e7, entry.offload.latitude_e7,
      entry.offload.longitude_e7);
  horizontal_distance_.Update(entry.horizontal_distance_m);
  entry.altitude_delta_m = entry.offload.altitude_m - entry.local.altitude_m;
  entry.cn0_delta_dbhz = entry.offload.cn0_dbhz - entry.local.cn0_dbhz;
  local_cn0_.Update(entry.local.cn0_dbhz);
  offload_cn0_.Update(entry.offload.cn0_dbhz);
  entry.latency_ms =
      RoundToMs(chrono::SteadyClock::duration(entry.offload.arrival - entry.local.arrival));
  latency_.Update(static_cast<float>(entry.latency_ms));
}

uint32_t LocationStore::CriteriaStatus(EvaluationType type) const {
  const size_t n = config_.evaluation_entries;
  const size_t size = entries_.size();
  const bool enough = size >= n && n > 0;
  uint32_t status = 0;
  auto set = [&status](uint32_t criterion, bool met) {
    if (met) status |= 1u << (kCriteria - criterion);
  };

  set(1, size >= n);

  bool contiguous = size >= 2;
  for (size_t i = 1; contiguous && i < size; ++i) {
    contiguous = entries_[i].utc_second == entries_[i - 1].utc_second + 1;
  }
  set(2, contiguous);

  if (!enough) {
    PW_LOG_INFO("location store size %hu smaller than %zu active entries, missing event",
                static_cast<unsigned short>(size), n);
    return status;
  }

  bool complete = true;
  float offload_cn0_sum = 0.0f;
  float distance_sum = 0.0f;
  float altitude_sum = 0.0f;
  bool accuracy = true;
  int64_t worst_latency_ms = 0;
  for (size_t i = 0; i < n; ++i) {
    const LocationStoreEntry& entry = entries_[i];
    complete = complete && entry.flags == kComplete;
    offload_cn0_sum += entry.offload.cn0_dbhz;
    distance_sum += entry.horizontal_distance_m;
    altitude_sum += entry.altitude_delta_m;
    accuracy = accuracy && 2.0f * entry.local.accuracy_m > entry.offload.accuracy_m;
    if (std::llabs(entry.latency_ms) > std::llabs(worst_latency_ms)) {
      worst_latency_ms = entry.latency_ms;
    }
  }
  const float count = static_cast<float>(n);
  set(3, complete);
  set(4, offload_cn0_sum / count > config_.cn0_threshold_dbhz);
  set(5, std::fabs(distance_sum / count) <= config_.horizontal_delta_limit_m);
  set(6, std::fabs(altitude_sum / count) <= config_.altitude_delta_limit_m);
  set(7, accuracy);
  set(8, type == EvaluationType::kContinuation ||
             (worst_latency_ms >= -1000 && worst_latency_ms <= 1000));
  return status;
}

bool LocationStore::Evaluate(EvaluationType type) {
  const uint32_t status = CriteriaStatus(type);
  last_status_ = status;
  const unsigned met = static_cast<unsigned>(__builtin_popcount(status));
  uint32_t& last = type == EvaluationType::kStart ? last_start_status_ : last_continuation_status_;
  if (status != last) {
    last = status;
    if (type == EvaluationType::kStart) {
      PW_LOG_INFO("Start Eval: Criteria met: %u of %zu, Status: 0x%04X (Mask: 0x%04X)", met,
                  static_cast<size_t>(kCriteria), static_cast<unsigned>(status),
                  static_cast<unsigned>(kAllCriteria));
    } else {
      PW_LOG_INFO("Continuation Eval: Criteria met: %u of %zu, Status: 0x%04X", met,
                  static_cast<size_t>(kCriteria), static_cast<unsigned>(status));
    }
  }
  if (status == kAllCriteria) {
    last = 0;
    return true;
  }
  return false;
}

void LocationStore::Dump() const {
  size_t n = config_.evaluation_entries;
  if (entries_.size() < n) n = entries_.size();
  if (n == 0) return;
  PW_LOG_INFO(
      "     UTC s,       Local:   ms, dB-Hz, Offload:   ms, dB-Hz, Delta:   H m,    V m, dB-Hz,    "
      "ms");
  for (size_t i = 0; i < n; ++i) {
    const LocationStoreEntry& e = entries_[i];
    PW_LOG_INFO(
        "%lld,  0x%01X, [L]:  %+5lld, %5.1f, %5.1f[O]:  %+5lld, %5.1f, %5.1f[D]:  %6.1f, %6.1f, "
        "%5.1f, %+5lld",
        static_cast<long long>(e.utc_second), static_cast<unsigned>(e.flags),
        static_cast<long long>(e.local.jitter_ms), static_cast<double>(e.local.cn0_dbhz),
        static_cast<double>(e.local.accuracy_m), static_cast<long long>(e.offload.jitter_ms),
        static_cast<double>(e.offload.cn0_dbhz), static_cast<double>(e.offload.accuracy_m),
        static_cast<double>(e.horizontal_distance_m), static_cast<double>(e.altitude_delta_m),
        static_cast<double>(e.cn0_delta_dbhz), static_cast<long long>(e.latency_ms));
  }
}

void LocationStore::Reset() {
  entries_.clear();
  local_cn0_ = {};
  offload_cn0_ = {};
  local_accuracy_ = {};
  offload_accuracy_ = {};
  horizontal_distance_ = {};
  offload_jitter_ = {};
  latency_ = {};
}

void LocationStore::PrintTelemetry(const LocationTelemetry& record, const char* label) {
  PW_LOG_INFO("%-10s [avg:%.5g,max:%.5g,min:%.5g,vari:%.5g]", label,
              static_cast<double>(record.mean), static_cast<double>(record.maximum),
              static_cast<double>(record.minimum), static_cast<double>(record.GetVariance()));
}

}  // namespace vek::gnss
