#include "health_service/data_update_batch.h"

#include <map>
#include <utility>

#include "health_service/sensor_client_config.h"

namespace vendor::norvale_hathwick::healthservices::implementation {
namespace {

using DataTypeAvailability = hs::AvailabilityUpdate::DataTypeAvailability;
using DataStatus = DataTypeAvailability::DataTypeAvailabilityStatus;
using LocationAvailability = hs::AvailabilityUpdate::LocationAvailability;
using LocationStatus = LocationAvailability::LocationAvailabilityStatus;

constexpr hs::DataType kPpgFoundation = static_cast<hs::DataType>(65548);

// Reports come from the context-hub receive thread and the debug-log parser's
// thread: the table is locked.
std::mutex& TableMutex() {
  static std::mutex* mutex = new std::mutex();
  return *mutex;
}

std::map<SensorDataType, Availability::Status>& LastStatus() {
  static auto* table = new std::map<SensorDataType, Availability::Status>();
  return *table;
}

std::vector<Availability> Report(const std::vector<SensorDataType>& types, uint64_t time_stamp_ns,
                                 Availability::Status status) {
  std::lock_guard lock(TableMutex());
  std::vector<Availability> result;
  for (SensorDataType type : types) {
    auto [it, inserted] = LastStatus().try_emplace(type, status);
    if (!inserted) {
      if (it->second == status) continue;
      it->second = status;
    }
    result.push_back({type, time_stamp_ns, status});
  }
  return result;
}

}  // namespace

std::vector<Availability> OnAvailabilityAcquiring(const std::vector<SensorDataType>& types,
                                                  uint64_t time_stamp_ns) {
  return Report(types, time_stamp_ns, Availability::Status::kAcquiring);
}

std::vector<Availability> OnAvailabilityAvailable(const std::vector<SensorDataType>& types,
                                                  uint64_t time_stamp_ns) {
  return Report(types, time_stamp_ns, Availability::Status::kAvailable);
}

std::vector<Availability> OnAvailabilityUnavailableDeviceOffBody(
    const std::vector<SensorDataType>& types, uint64_t time_stamp_ns) {
  return Report(types, time_stamp_ns, Availability::Status::kOffBody);
}

void OnAvailabilityUnknown(const std::vector<SensorDataType>& types) {
  std::lock_guard lock(TableMutex());
  for (SensorDataType type : types) LastStatus()[type] = Availability::Status::kUnknown;
}

std::vector<hs::AvailabilityUpdate> BuildAvailabilityUpdates(
    const std::vector<Availability>& availabilities) {
  std::vector<hs::AvailabilityUpdate> result;
  for (const Availability& a : availabilities) {
    auto time = static_cast<int64_t>(a.time_stamp_ns);
    if (a.sensor_data_type == SensorDataType::kLocation) {
      LocationStatus status;
      if (a.status == Availability::Status::kAcquiring) {
        status = LocationStatus::ACQUIRING;
      } else if (a.status == Availability::Status::kAvailable) {
        status = LocationStatus::ACQUIRED_UNTETHERED;
      } else {
        continue;
      }
      result.push_back(
          hs::AvailabilityUpdate::make<hs::AvailabilityUpdate::Tag::locationAvailability>(
              LocationAvailability{status, time}));
      continue;
    }
    std::optional<hs::DataType> type = MapSensorDataTypeToHalDataType(a.sensor_data_type);
    if (!type) continue;
    DataStatus status;
    if (a.status == Availability::Status::kAcquiring) {
      status = DataStatus::ACQUIRING;
    } else if (a.status == Availability::Status::kAvailable) {
      status = DataStatus::AVAILABLE;
    } else if (a.status == Availability::Status::kOffBody &&
               a.sensor_data_type == SensorDataType::kHeartRate) {
      status = DataStatus::UNAVAILABLE_DEVICE_OFF_BODY;
    } else {
      continue;
    }
    result.push_back(
        hs::AvailabilityUpdate::make<hs::AvailabilityUpdate::Tag::dataTypeAvailability>(
            DataTypeAvailability{*type, status, time}));
  }
  return result;
}

DataUpdateBatch::DataUpdateBatch(TimerFactory& timers) {
  pending_.reserve(kMaxPending);
  flush_timer_ = timers.Create([this] { Flush(); });
}

void DataUpdateBatch::SetDataListener(std::shared_ptr<hs::IHealthServicesCallback> listener) {
  std::lock_guard lock(listener_mutex_);
  listener_ = std::move(listener);
}

std::shared_ptr<hs::IHealthServicesCallback> DataUpdateBatch::listener() const {
  std::lock_guard lock(listener_mutex_);
  return listener_;
}

void DataUpdateBatch::OnDataUpdate(const std::vector<hs::DataUpdate>& updates) {
  if (updates.empty()) return;
  hs::DataUpdate::Tag first = updates.front().getTag();
  if (first != hs::DataUpdate::Tag::metricData && first != hs::DataUpdate::Tag::locationData &&
      first != hs::DataUpdate::Tag::statsData) {
    return;
  }
  std::unique_lock lock(batch_mutex_, kLockTimeout);
  if (!lock.owns_lock()) return;
  if (first == hs::DataUpdate::Tag::metricData &&
      updates.front().get<hs::DataUpdate::Tag::metricData>().dataType == kPpgFoundation) {
    if (auto l = listener()) (void)l->onDataUpdates(updates);
    return;
  }
  bool was_empty = pending_.empty();
  pending_.insert(pending_.end(), updates.begin(), updates.end());
  if (pending_.size() >= kMaxPending) {
    Flush();
  } else if (was_empty) {
    flush_timer_->Start(kFlushDelayNs);
  }
}

void DataUpdateBatch::Flush() {
  std::unique_lock lock(batch_mutex_, kLockTimeout);
  if (!lock.owns_lock() || pending_.empty()) return;
  if (auto l = listener()) (void)l->onDataUpdates(pending_);
  flush_timer_->Cancel();
  pending_.clear();
}

size_t DataUpdateBatch::pending() const {
  std::lock_guard lock(batch_mutex_);
  return pending_.size();
}

}  // namespace vendor::norvale_hathwick::healthservices::implementation
