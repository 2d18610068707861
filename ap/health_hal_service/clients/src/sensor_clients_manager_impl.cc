#include "health_service/sensor_clients_manager_impl.h"

#include <android/log.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>

#include "health_service/debug_log_file_parser.h"
#include "hsvq_hal_oem.pb.h"
#include "hsvq_hal_oem_resting_heart_rate.pb.h"
#include "pathroot/pathroot.h"

namespace vendor::norvale_hathwick::healthservices::implementation {

namespace {

constexpr int32_t kCanonicalTypePpgFoundation = 908;
constexpr double kYardsPerMetre = 1.09361;
constexpr double kPoolLengthTolerance = 0.1;

enum OemCustomConfiguration : int32_t {
  kAzmParameters = 1,
  kMsaNormalization = 2,
  kRestingHeartRate = 3,
  kMoveScoreUiTunable = 4,
  kCustomHrZone = 5,
  kThresholdDebouncing = 6,
};

bool Contains(const std::vector<SensorDataType>& list, SensorDataType type) {
  return std::find(list.begin(), list.end(), type) != list.end();
}

bool ServesWorkout(SensorClient& c, SensorDataType type, WorkoutEvent event,
                   const std::optional<SensorTrackingConfig>& config) {
  return c.IsWorkoutDataTypeSupported(type) || c.ShouldReceiveWorkoutEvents(type, event, config);
}

// Calls `act` once on each client that serves `event` for any of `types`;
// true when every call succeeded.
template <typename Act>
bool ForEachWorkoutClient(const std::vector<SensorClient*>& clients,
                          const std::vector<SensorDataType>& types, WorkoutEvent event, Act act) {
  bool result = true;
  for (SensorClient* client : clients) {
    for (SensorDataType type : types) {
      if (ServesWorkout(*client, type, event, std::nullopt)) {
        result &= act(*client);
        break;
      }
    }
  }
  return result;
}

}  // namespace

// --- fan-out ---------------------------------------------------------------

std::vector<SensorClient*> SensorClientsManagerBase::clients() {
  auto lock = Hold();
  return clients_;
}

bool SensorClientsManagerBase::StartTracking(const SensorClientConfig& config, uint64_t start_ms,
                                             uint64_t duration, bool paused) {
  auto lock = Hold();
  if (!lock.owns_lock()) return false;
  const SensorTrackingConfig tracking = TrackingConfigOf(config);
  bool result = true;
  for (SensorClient* client : clients_) {
    std::vector<SensorDataType> types;
    bool workout = false;
    bool always_on = false;
    bool resume = false;
    for (const SensorDataOffset& offset : config.offsets) {
      SensorDataType type = offset.sensor_data_type;
      if (client->IsWorkoutDataTypeSupported(type)) {
        resume |= client->SetDataOffset(offset, duration);
        types.push_back(type);
        workout = true;
      } else if (client->ShouldReceiveWorkoutEvents(type, WorkoutEvent::kStart, tracking)) {
        workout = true;
      } else if (client->IsAlwaysOnDataTypeSupported(type)) {
        client->SetDataOffset(offset, std::nullopt);
        types.push_back(type);
        always_on = true;
      }
    }
    if (!workout && !always_on) continue;
    if (!client->PushCalibrationIfNeeded()) {
      result = false;
      continue;
    }
    if (workout) {
      client->PushWorkoutOffsetIfNeeded(types);
      if (!client->StartWorkoutTracking(tracking, types, start_ms, duration, resume)) {
        result = false;
      } else if (paused && !client->PauseWorkoutTracking(start_ms)) {
        result = false;
      }
    }
    if (always_on) {
      client->PushAlwaysOnOffsetIfNeeded();
      if (!client->StartAlwaysOnTracking(tracking, types)) result = false;
    }
  }
  return result;
}

bool SensorClientsManagerBase::StopTracking(const std::vector<SensorDataType>& types) {
  auto lock = Hold();
  if (!lock.owns_lock()) return false;
  bool result = true;
  for (SensorClient* client : clients_) {
    std::vector<SensorDataType> workout;
    std::vector<SensorDataType> always_on;
    for (SensorDataType type : types) {
      if (client->IsTrackingWorkoutDataType(type) ||
          client->ShouldReceiveWorkoutEvents(type, WorkoutEvent::kStop, std::nullopt)) {
        workout.push_back(type);
      } else if (client->IsAlwaysOnDataTypeSupported(type)) {
        always_on.push_back(type);
      }
    }
    if (!workout.empty()) {
      client->OnTrackingStopping();
      client->ClearWorkoutStartedOnNanoapp();
    }
    if (!workout.empty() && !client->StopWorkoutTracking(workout)) result = false;
    if (!always_on.empty() && !client->StopAlwaysOnTracking(always_on)) result = false;
  }
  return result;
}

bool SensorClientsManagerBase::PauseTracking(const std::vector<SensorDataType>& types,
                                             uint64_t now_ms) {
  auto lock = Hold();
  if (!lock.owns_lock()) return false;
  return ForEachWorkoutClient(clients_, types, WorkoutEvent::kPause,
                              [&](SensorClient& c) { return c.PauseWorkoutTracking(now_ms); });
}

bool SensorClientsManagerBase::ResumeTracking(const std::vector<SensorDataType>& types,
                                              uint64_t now_ms) {
  auto lock = Hold();
  if (!lock.owns_lock()) return false;
  return ForEachWorkoutClient(clients_, types, WorkoutEvent::kResume,
                              [&](SensorClient& c) { return c.ResumeWorkoutTracking(now_ms); });
}

bool SensorClientsManagerBase::UpdateTracking(const SensorClientConfig& config) {
  if (config.offsets.empty()) return true;
  auto lock = Hold();
  if (!lock.owns_lock()) return false;
  const SensorTrackingConfig tracking = TrackingConfigOf(config);
  bool result = true;
  for (SensorClient* client : clients_) {
    bool workout = false;
    bool always_on = false;
    for (const SensorDataOffset& offset : config.offsets) {
      if (ServesWorkout(*client, offset.sensor_data_type, WorkoutEvent::kUpdate, tracking)) {
        workout = true;
      } else if (client->IsAlwaysOnDataTypeSupported(offset.sensor_data_type)) {
        always_on = true;
      }
    }
    if (workout && !client->UpdateWorkoutTracking(tracking)) {
      result = false;
      continue;
    }
    if (always_on && !client->UpdateAlwaysOnTracking(tracking)) result = false;
  }
  return result;
}

bool SensorClientsManagerBase::UpdateOffsets(const std::vector<SensorDataOffset>& offsets,
                                             uint64_t duration) {
  if (offsets.empty()) return true;
  auto lock = Hold();
  if (!lock.owns_lock()) return false;
  bool result = true;
  for (SensorClient* client : clients_) {
    bool workout = false;
    bool always_on = false;
    for (const SensorDataOffset& offset : offsets) {
      SensorDataType type = offset.sensor_data_type;
      if (client->IsWorkoutDataTypeSupported(type)) {
        if (!client->IsTrackingWorkoutDataType(type)) {
          result = false;
          break;
        }
        workout |= client->SetDataOffset(offset, duration);
      } else if (client->IsAlwaysOnDataTypeSupported(type)) {
        if (!client->IsTrackingAlwaysOnDataType(type)) {
          result = false;
          break;
        }
        always_on |= client->SetDataOffset(offset, std::nullopt);
      }
    }
    if (workout) {
      bool pushed = client->PushWorkoutOffsetsWhileTracking();
      result &= pushed;
      if (always_on && pushed) result &= client->PushAlwaysOnOffsetsWhileTracking();
    } else if (always_on) {
      result &= client->PushAlwaysOnOffsetsWhileTracking();
    }
  }
  return result;
}

bool SensorClientsManagerBase::SetAggregations(const std::vector<SensorClientConfig>& configs,
                                               const std::optional<SensorClientConfig>& workout) {
  auto lock = Hold();
  if (!lock.owns_lock()) return true;
  for (const SensorClientConfig& config : configs) {
    for (SensorClient* client : clients_) client->SetAggregation(config, workout);
  }
  return true;
}

bool SensorClientsManagerBase::StartAggregation(const std::vector<SensorClientConfig>& configs,
                                                const std::vector<SensorDataType>& types,
                                                uint64_t start_ns) {
  auto lock = Hold();
  if (!lock.owns_lock()) return false;
  std::optional<SensorTrackingConfig> first;
  if (!configs.empty()) first = TrackingConfigOf(configs.front());
  bool result = true;
  for (SensorClient* client : clients_) {
    client->ClearCurrentWorkoutDataTypes();
    std::vector<SensorDataType> served;
    for (SensorDataType type : types) {
      if (ServesWorkout(*client, type, WorkoutEvent::kStart, first)) served.push_back(type);
    }
    if (!served.empty()) result &= client->StartAggregationTracking(configs, served, start_ns);
  }
  return result;
}

bool SensorClientsManagerBase::PauseAggregation(const std::vector<SensorDataType>& types,
                                                uint64_t now_ms) {
  auto lock = Hold();
  if (!lock.owns_lock()) return false;
  bool result = true;
  for (SensorClient* client : clients_) {
    std::vector<SensorDataType> tracked;
    for (SensorDataType type : types) {
      if (client->IsTrackingWorkoutDataType(type)) tracked.push_back(type);
    }
    if (!tracked.empty()) result &= client->PauseAggregationTracking(tracked, now_ms);
  }
  return result;
}

bool SensorClientsManagerBase::StopAggregation(const std::vector<SensorDataType>& keep) {
  auto lock = Hold();
  if (!lock.owns_lock()) return false;
  bool result = true;
  for (SensorClient* client : clients_) {
    std::vector<SensorDataType> tracked = client->GetTrackedWorkoutDataTypes();
    if (tracked.empty()) continue;
    bool kept = std::any_of(tracked.begin(), tracked.end(),
                            [&](SensorDataType t) { return Contains(keep, t); });
    if (!kept) result &= client->StopAggregationTracking(tracked);
  }
  return result;
}

std::vector<SensorDataType> SensorClientsManagerBase::GetAllTrackedDataTypes() {
  auto lock = Hold();
  std::vector<SensorDataType> all;
  if (!lock.owns_lock()) return all;
  for (SensorClient* client : clients_) {
    std::vector<SensorDataType> types = client->GetAllTrackedDataTypes();
    all.insert(all.end(), types.begin(), types.end());
  }
  return all;
}

std::vector<SensorDataType> SensorClientsManagerBase::GetTrackedWorkoutDataTypes() {
  auto lock = Hold();
  std::vector<SensorDataType> all;
  if (!lock.owns_lock()) return all;
  for (SensorClient* client : clients_) {
    std::vector<SensorDataType> types = client->GetTrackedWorkoutDataTypes();
    all.insert(all.end(), types.begin(), types.end());
  }
  return all;
}

bool SensorClientsManagerBase::Flush(const std::vector<SensorDataType>& types) {
  auto lock = Hold();
  if (!lock.owns_lock()) return false;
  bool result = true;
  for (SensorClient* client : clients_) {
    std::vector<SensorDataType> served;
    for (SensorDataType type : types) {
      if (client->IsWorkoutDataTypeSupported(type) || client->IsAlwaysOnDataTypeSupported(type)) {
        served.push_back(type);
      }
    }
    if (!served.empty() && !client->Flush(served)) result = false;
  }
  return result;
}

void SensorClientsManagerBase::AbortFlush() {
  auto lock = Hold();
  if (!lock.owns_lock()) return;
  for (SensorClient* client : clients_) client->AbortFlush();
}

// --- start-up ----------------------------------------------------------------

std::unique_ptr<SensorClientsManagerImpl> SensorClientsManagerImpl::Start(
    SensorClientCallback* callback, std::function<void()> registration, GlobalLock& lock) {
  return Start(callback, std::move(registration), lock, Options{});
}

std::unique_ptr<SensorClientsManagerImpl> SensorClientsManagerImpl::Start(
    SensorClientCallback* callback, std::function<void()> registration, GlobalLock& lock,
    Options options) {
  // The calibration store opens the path as given: place it under the root.
  vek::pathroot::MakeParentDirs(options.calibration_path);
  CalibrationManager calibrations(lock, vek::pathroot::Resolve(options.calibration_path));
  calibrations.Init();
  auto manager =
      std::make_unique<SensorClientsManagerImpl>(std::move(calibrations), lock, std::move(options));
  manager->callback_ = callback;
  manager->builder_.SetHsvqBindingCallback(std::move(registration));
  manager->connection_ = NanoappConnectionsManager::MakeInstance(manager->builder_);
  if (manager->connection_ == nullptr) return nullptr;
  if (!manager->InitializeClients(callback)) return nullptr;
  SensorClientsManagerImpl* self = manager.get();
  manager->builder_.SetBuildClientsCallback(
      [self](std::span<const CapabilityBuilder::HmoNanoappsCanonicalTypes> nanoapps) {
        return self->InitializeDiscoveredHmoClients(nanoapps);
      });
  if (!NanoappConnectionsManager::ConnectToChre()) return nullptr;
  if (manager->options_.clock_listener) {
    manager->clock_stop_fd_ = eventfd(0, EFD_CLOEXEC);
    manager->clock_thread_ = std::thread([self] { self->SystemClockListener(); });
  }
  if (manager->flags_.ppg_foundation_enabled_ && manager->options_.debug_log_parser &&
      callback != nullptr) {
    StartDebugLogServiceFileParser(kCanonicalTypePpgFoundation, *callback);
    manager->started_debug_log_parser_ = true;
  }
  return manager;
}

SensorClientsManagerImpl::SensorClientsManagerImpl(CalibrationManager calibrations,
                                                   GlobalLock& lock, Options options)
    : SensorClientsManagerBase(lock),
      options_(std::move(options)),
      calibrations_(std::move(calibrations)),
      flags_(options_.flags.value_or(GetCapabilityFlags())),
      start_up_time_ns_(GetElapsedRealtimeNano()),
      builder_(*options_.timers, flags_) {}

SensorClientsManagerImpl::~SensorClientsManagerImpl() {
  if (clock_thread_.joinable()) {
    uint64_t one = 1;
    (void)!write(clock_stop_fd_, &one, sizeof(one));
    clock_thread_.join();
  }
  if (clock_stop_fd_ >= 0) close(clock_stop_fd_);
  if (started_debug_log_parser_) StopDebugLogServiceFileParser();
  // The capability builder's timer may still fire: it finds no clients.
  builder_.SetBuildClientsCallback(nullptr);
  if (connection_ != nullptr) {
    for (NanoappSensorClient* client : registered_) connection_->Unregister(client);
    connection_.reset();
    NanoappConnectionsManager::DestroyInstance();
  }
}

template <typename Client, typename... Args>
Client* SensorClientsManagerImpl::Add(bool time_dependent, bool registered, Args&&... args) {
  auto client = std::make_unique<Client>(std::forward<Args>(args)...);
  Client* raw = client.get();
  owned_.push_back(std::move(client));
  clients_.push_back(raw);
  if (time_dependent) time_dependent_.push_back(raw);
  if constexpr (std::is_base_of_v<NanoappSensorClient, Client>) {
    if (registered) {
      connection_->Register(raw);
      registered_.push_back(raw);
    }
  }
  return raw;
}

bool SensorClientsManagerImpl::InitializeClients(SensorClientCallback* callback) {
  auto lock = Hold();
  if (!lock.owns_lock()) return false;
  const CapabilityFlags& f = flags_;
  Add<AutoPauseClient>(false, true, callback, lock_);
  if (f.spo2_enabled_) Add<NighttimeSpo2Client>(true, true, callback, lock_);
  Add<SleepClient>(false, true, callback, lock_);
  hr_notification_ = Add<HeartRateNotificationClient>(false, true, callback, lock_, calibrations_);
  if (f.site_data_enabled_) Add<TarvixSiteDataClient>(true, true, callback, lock_);
  if (f.skin_temp_enabled_) Add<SkinTempClient>(true, true, callback, lock_);
  if (f.ar_enabled_)
    ar_ = Add<ActivityRecognitionClient>(false, true, callback, lock_, calibrations_);
  Add<HeartRateConfigurationClient>(false, true, callback, lock_);
  Add<ZombieClient>(false, false, callback, lock_);
  if (f.body_response_enabled_) {
    body_response_ = Add<BodyResponseClient>(false, true, callback, lock_, calibrations_);
  }
  if (f.udpa_enabled_) Add<UdpaClient>(true, true, callback, lock_);
  if (f.water_detection_enabled_) Add<WaterDetectionClient>(false, true, callback, lock_);
  if (f.offloading_enabled_) Add<OffloadingClient>(false, true, callback, lock_);
  TrajectoryClient::Options trajectory;
  trajectory.timers = options_.timers;
  trajectory.altitude = options_.altitude;
  trajectory_ = Add<TrajectoryClient>(false, true, callback, lock_, std::move(trajectory));
  return true;
}

bool SensorClientsManagerImpl::InitializeDiscoveredHmoClients(
    std::span<const CapabilityBuilder::HmoNanoappsCanonicalTypes> nanoapps) {
  constexpr std::string_view kPrefix = "CANONICAL_TYPE_";
  std::vector<HmoClient*> added;
  {
    auto lock = Hold();
    if (!lock.owns_lock()) return true;
    for (const auto& entry : nanoapps) {
      if (hmo_.count(entry.canonical_type) != 0) continue;
      auto type = static_cast<hmo::msg::CanonicalType>(entry.canonical_type);
      std::string name = hmo::msg::CanonicalType_Name(type);
      if (name.starts_with(kPrefix)) name = name.substr(kPrefix.size());
      std::vector<hmo::msg::DataTypeDerivation> derivations;
      for (int32_t d : GetDerivationsForCanonicalType(entry.canonical_type)) {
        derivations.push_back(static_cast<hmo::msg::DataTypeDerivation>(d));
      }
      auto client = std::make_unique<HmoClient>(name, type, std::move(derivations), callback_,
                                                entry.nanoapp_id, lock_, options_.hmo);
      switch (entry.canonical_type) {
        case 401:
        case 404:
          client->SubscribeToOemCustomConfig(1);
          break;
        case 402:
          client->SubscribeToOemCustomConfig(4);
          break;
        case 403:
        case 303:
          client->SubscribeToOemCustomConfig(3);
          client->SubscribeToPlatformConfig(PlatformConfig::kProfile);
          break;
        case 908:
          client->SubscribeToOemCustomConfig(8);
          break;
        case 308:
          client->SubscribeToPlatformConfig(PlatformConfig::kSwimmingPoolLength);
          break;
        default:
          break;
      }
      HmoClient* raw = client.get();
      owned_.push_back(std::move(client));
      hmo_[entry.canonical_type] = raw;
      clients_.push_back(raw);
      connection_->Register(raw);
      registered_.push_back(raw);
      added.push_back(raw);
    }
    // The nanoapps announced themselves, so they are up.
    for (HmoClient* client : added) client->OnNanoappConnected();
  }
  return true;
}

// --- goals, profile and configuration ---------------------------------------

std::vector<HmoClient*> SensorClientsManagerImpl::HmoClientsLocked() const {
  std::vector<HmoClient*> list;
  for (const auto& [type, client] : hmo_) list.push_back(client);
  return list;
}

std::vector<HmoClient*> SensorClientsManagerImpl::hmo_clients() {
  auto lock = Hold();
  return HmoClientsLocked();
}

std::vector<SensorDataType> SensorClientsManagerImpl::BuildSupportedDataTypesForDevice() {
  auto lock = Hold();
  std::vector<SensorDataType> types;
  for (SensorClient* client : clients_) {
    for (SensorDataType t : client->GetSupportedAlwaysOnDataTypes()) types.push_back(t);
    for (SensorDataType t : client->GetSupportedWorkoutDataTypes()) types.push_back(t);
  }
  return types;
}

std::vector<hs::MetricsMapping> SensorClientsManagerImpl::GetMetricsMapping() {
  return builder_.GetMetricsMapping();
}

bool SensorClientsManagerImpl::AddGoal(const GoalConfig& goal) {
  auto lock = Hold();
  if (!lock.owns_lock()) return false;
  auto found = hmo_.find(MapSensorDataTypeToCanonicalType(goal.data_type));
  if (found == hmo_.end()) return false;
  return found->second->AddGoal(goal);
}

bool SensorClientsManagerImpl::AddSegmentTransitionGoal(const GoalConfig& goal) {
  auto lock = Hold();
  if (!lock.owns_lock()) return false;
  for (HmoClient* client : HmoClientsLocked()) client->RemoveGoal(-1);
  return AddGoal(goal);
}

bool SensorClientsManagerImpl::RemoveGoal(int32_t id) {
  auto lock = Hold();
  if (!lock.owns_lock()) return false;
  for (HmoClient* client : HmoClientsLocked()) {
    if (client->RemoveGoal(id)) return true;
  }
  return false;
}

bool SensorClientsManagerImpl::RemoveSegmentTransitionGoal() { return RemoveGoal(-1); }

bool SensorClientsManagerImpl::RemoveGoalsOfDataTypes(const std::vector<SensorDataType>& types) {
  auto lock = Hold();
  if (!lock.owns_lock()) return false;
  bool result = true;
  for (HmoClient* client : HmoClientsLocked()) result &= client->RemoveGoalsOfDataTypes(types);
  return result;
}

bool SensorClientsManagerImpl::SetUserProfile(const hsvq_hal::UserProfile& profile) {
  bool stored = calibrations_.SetUserProfile(profile);
  if (stored && flags_.ar_enabled_ && ar_ != nullptr) ar_->UpdateNanoAppArConfig();
  return stored;
}

bool SensorClientsManagerImpl::SetUserProfile(const hmo::msg::Profile& profile) {
  auto lock = Hold();
  if (!lock.owns_lock()) return false;
  bool result = true;
  for (HmoClient* client : HmoClientsLocked()) result &= client->UpdateProfile(profile);
  return result;
}

bool SensorClientsManagerImpl::SetLowHeartRateAlertParams(
    const HeartRateNotificationParameters& params) {
  if (!calibrations_.SetLowHeartRateAlertParams(params)) return false;
  return hr_notification_ != nullptr && hr_notification_->PushCalibrationIfNeeded();
}

bool SensorClientsManagerImpl::SetElevatedHeartRateAlertParams(
    const HeartRateNotificationParameters& params) {
  if (!calibrations_.SetElevatedHeartRateAlertParams(params)) return false;
  return hr_notification_ != nullptr && hr_notification_->PushCalibrationIfNeeded();
}

bool SensorClientsManagerImpl::SetHeartRateAlertParams(
    const hmo::msg::HeartRateAlertConfiguration& params) {
  auto lock = Hold();
  if (!lock.owns_lock()) return false;
  bool result = true;
  for (HmoClient* client : HmoClientsLocked()) result &= client->UpdateHeartRateAlert(params);
  return result;
}

bool SensorClientsManagerImpl::SetBodyResponseNotification(const GoalConfig& goal) {
  if (!flags_.body_response_enabled_ || body_response_ == nullptr) return false;
  return body_response_->SetBodyResponseNotification(goal);
}

bool SensorClientsManagerImpl::RemoveBodyResponseNotification() {
  if (!flags_.body_response_enabled_ || body_response_ == nullptr) return false;
  return body_response_->RemoveBodyResponseNotification();
}

bool SensorClientsManagerImpl::HasBodyResponseNotificationGoal(int32_t id) {
  if (!flags_.body_response_enabled_ || body_response_ == nullptr) return false;
  auto lock = Hold();
  return lock.owns_lock() && body_response_->HasBodyResponseNotificationGoal(id);
}

bool SensorClientsManagerImpl::ConfigAutoStartDetection(
    const std::vector<ArAutoStartConfiguration>& configs) {
  if (!flags_.ar_enabled_ || ar_ == nullptr) return false;
  return ar_->ConfigAutoStartDetection(configs);
}

hsvq_hal::oem::swim::SwimConfiguration SensorClientsManagerImpl::SwimConfigurationForPool(
    float meters) {
  double in_yards = meters * kYardsPerMetre;
  double yards = std::round(in_yards);
  double whole_meters = std::round(static_cast<double>(meters));
  bool is_yards = std::fabs(in_yards - yards) < kPoolLengthTolerance &&
                  std::fabs(meters - whole_meters) > kPoolLengthTolerance;
  hsvq_hal::oem::swim::SwimConfiguration config;
  config.set_pool_length(static_cast<uint32_t>(is_yards ? yards : whole_meters));
  config.set_pool_length_unit(
      is_yards ? hsvq_hal::oem::swim::SwimConfiguration::POOL_LENGTH_UNIT_YARDS
               : hsvq_hal::oem::swim::SwimConfiguration::POOL_LENGTH_UNIT_METRES);
  return config;
}

bool SensorClientsManagerImpl::SetSwimmingPoolLength(float meters) {
  if (!(meters > 0.0f) || !flags_.swim_enabled_) return false;
  {
    auto lock = Hold();
    if (!lock.owns_lock()) return false;
    for (HmoClient* client : HmoClientsLocked()) client->UpdateSwimmingPoolLength(meters);
  }
  return calibrations_.SetSwimConfiguration(SwimConfigurationForPool(meters));
}

bool SensorClientsManagerImpl::SetOemCustomConfiguration(int32_t id,
                                                         const std::vector<uint8_t>& bytes) {
  {
    auto lock = Hold();
    if (!lock.owns_lock()) return false;
    for (HmoClient* client : HmoClientsLocked()) client->UpdateOemCustomConfiguration(id, bytes);
  }
  const int size = static_cast<int>(bytes.size());
  switch (id) {
    case kAzmParameters: {
      hsvq_hal::oem::ActiveZoneMinutesUserParameters params;
      if (!params.ParseFromArray(bytes.data(), size)) return false;
      return calibrations_.SetAzmParameters(params);
    }
    case kMsaNormalization:
      if (!flags_.body_response_enabled_ || body_response_ == nullptr) return false;
      return calibrations_.SetMsaNormalizationParameters(bytes) &&
             body_response_->PushCalibrationIfNeeded();
    case kRestingHeartRate: {
      hsvq_hal::oem::resting_heart_rate::RestingHeartRate rhr;
      if (!rhr.ParseFromArray(bytes.data(), size)) return false;
      if (!calibrations_.SetRestingHeartRate(rhr.resting_heart_rate_bpm())) return false;
      if (flags_.ar_enabled_ && ar_ != nullptr) ar_->UpdateNanoAppArConfig();
      return true;
    }
    case kMoveScoreUiTunable:
      return flags_.move_score_enabled_ && calibrations_.SetMoveScoreUiTunableParams(bytes);
    case kCustomHrZone:
      return flags_.heart_rate_zones_enabled_ && calibrations_.SetCustomHrZone(bytes);
    case kThresholdDebouncing:
      return calibrations_.SetThresholdDebouncingParameters(bytes);
    default:
      return true;
  }
}

// --- wall clock and dump -------------------------------------------------------

void SensorClientsManagerImpl::OnWallClockChanged() {
  auto lock = Hold();
  if (!lock.owns_lock()) return;
  for (SensorClient* client : time_dependent_) {
    if (client->workout_tracking() || !client->always_on_types().empty()) {
      client->PushCalibrationIfNeeded();
    }
  }
}

void SensorClientsManagerImpl::SystemClockListener() {
  for (;;) {
    int fd = timerfd_create(CLOCK_REALTIME, TFD_CLOEXEC);
    if (fd < 0) return;
    itimerspec spec{};
    spec.it_value.tv_sec = INT_MAX;
    if (timerfd_settime(fd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &spec, nullptr) != 0) {
      close(fd);
      return;
    }
    pollfd fds[2] = {{fd, POLLIN, 0}, {clock_stop_fd_, POLLIN, 0}};
    int ready = poll(fds, 2, -1);
    if (ready < 0 && errno == EINTR) {
      close(fd);
      continue;
    }
    if (ready < 0 || (fds[1].revents & POLLIN) != 0) {
      close(fd);
      return;
    }
    uint64_t expirations = 0;
    if (read(fd, &expirations, sizeof(expirations)) < 0 && errno == ECANCELED) {
      OnWallClockChanged();
    }
    close(fd);
  }
}

bool SensorClientsManagerImpl::DumpDebugInfo(int fd, const char** args, uint32_t count) {
  auto yes = [](bool b) { return b ? "yes" : "no"; };
  dprintf(fd, "Host boot: %llu\n", static_cast<unsigned long long>(GetHostBootTimestampNano()));
  dprintf(fd, "HAL start up: %llu\n", static_cast<unsigned long long>(start_up_time_ns_));
  dprintf(fd, "Target Device Type: %u\n", static_cast<unsigned>(flags_.device_type_));
  dprintf(fd, "Capability Flags:\n");
  dprintf(fd, "  ar_enabled_: %s\n", yes(flags_.ar_enabled_));
  dprintf(fd, "  body_response_enabled_: %s\n", yes(flags_.body_response_enabled_));
  dprintf(fd, "  cardio_load_enabled_: %s\n", yes(flags_.cardio_load_enabled_));
  dprintf(fd, "  heart_rate_zones_enabled_: %s\n", yes(flags_.heart_rate_zones_enabled_));
  dprintf(fd, "  move_score_enabled_: %s\n", yes(flags_.move_score_enabled_));
  dprintf(fd, "  skin_temp_enabled_: %s\n", yes(flags_.skin_temp_enabled_));
  dprintf(fd, "  swim_enabled_: %s\n", yes(flags_.swim_enabled_));
  dprintf(fd, "  spo2_enabled_: %s\n", yes(flags_.spo2_enabled_));
  calibrations_.DumpDebugInfo(fd, args, count);
  for (SensorClient* client : clients()) client->DumpDebugInfo(fd, args, count);
  return true;
}

}  // namespace vendor::norvale_hathwick::healthservices::implementation
