#pragma once

// The sensor clients manager: creates the per-nanoapp clients that the
// device's capability flags call for (in a fixed order, which is also the
// order every request fans out in), connects them to the context-hub daemon,
// adds one health-metrics-offload client per canonical type once the nanoapps
// have announced themselves, and fans the service's requests out to the
// clients that serve the requested data types.
//
// Locking: the client lists are changed and walked under the global lock, so
// the late addition of the health-metrics-offload clients (on the capability
// builder's timer thread) never interleaves with a fan-out or a delivery.
// The wall-clock listener runs on its own thread and only pushes
// calibrations, which lock. The destructor must not be called with the
// global lock held (it unregisters the clients from the connection).

#include <atomic>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "health_service/calibration_manager.h"
#include "health_service/capabilities.h"
#include "health_service/hmo_client.h"
#include "health_service/nanoapp_clients.h"
#include "health_service/sensor_clients_manager.h"

namespace vendor::norvale_hathwick::healthservices::implementation {

// The fan-out rules over an ordered list of clients (not owned).
class SensorClientsManagerBase : public SensorClientsManager {
 public:
  explicit SensorClientsManagerBase(GlobalLock& lock) : lock_(lock) {}

  bool StartTracking(const SensorClientConfig& config, uint64_t now_ms, uint64_t duration_offset,
                     bool paused) override;
  bool PauseTracking(const std::vector<SensorDataType>& types, uint64_t now_ms) override;
  bool ResumeTracking(const std::vector<SensorDataType>& types, uint64_t now_ms) override;
  bool StopTracking(const std::vector<SensorDataType>& types) override;
  bool UpdateTracking(const SensorClientConfig& config) override;
  bool UpdateOffsets(const std::vector<SensorDataOffset>& offsets,
                     uint64_t duration_offset) override;
  bool SetAggregations(const std::vector<SensorClientConfig>& configs,
                       const std::optional<SensorClientConfig>& tracking) override;
  bool PauseAggregation(const std::vector<SensorDataType>& types, uint64_t now_ms) override;
  bool StopAggregation(const std::vector<SensorDataType>& keep) override;
  bool StartAggregation(const std::vector<SensorClientConfig>& configs,
                        const std::vector<SensorDataType>& types,
                        uint64_t window_start_ns) override;
  std::vector<SensorDataType> GetAllTrackedDataTypes() override;
  std::vector<SensorDataType> GetTrackedWorkoutDataTypes() override;
  bool Flush(const std::vector<SensorDataType>& types) override;
  void AbortFlush() override;

  // A copy of the client list, taken under the global lock.
  std::vector<SensorClient*> clients();

 protected:
  // The global lock (5000 ms); a fan-out that does not get it fails.
  std::unique_lock<std::recursive_timed_mutex> Hold() {
    return lock_.Acquire(kGlobalLockTimeoutMs);
  }

  GlobalLock& lock_;
  std::vector<SensorClient*> clients_;
};

class SensorClientsManagerImpl : public SensorClientsManagerBase {
 public:
  struct Options {
    TimerFactory* timers = &PosixTimers();
    std::optional<CapabilityFlags> flags;  // default: the device's
    std::string calibration_path = kCalibrationFilePath;
    // The trajectory client's altitude lookups.
    AltitudeServiceClient::Options altitude;
    HmoClient::Options hmo;
    bool clock_listener = true;
    bool debug_log_parser = true;
  };

  // Creates the manager, its clients and the connection to the daemon; null
  // when the connection exists already or cannot be started.
  static std::unique_ptr<SensorClientsManagerImpl> Start(SensorClientCallback* callback,
                                                         std::function<void()> registration,
                                                         GlobalLock& lock);
  static std::unique_ptr<SensorClientsManagerImpl> Start(SensorClientCallback* callback,
                                                         std::function<void()> registration,
                                                         GlobalLock& lock, Options options);

  SensorClientsManagerImpl(CalibrationManager calibrations, GlobalLock& lock, Options options);
  ~SensorClientsManagerImpl() override;

  std::vector<SensorDataType> BuildSupportedDataTypesForDevice() override;
  std::vector<hs::MetricsMapping> GetMetricsMapping() override;
  bool DumpDebugInfo(int fd, const char** args, uint32_t count) override;
  bool SetSwimmingPoolLength(float meters) override;
  bool SetOemCustomConfiguration(int32_t id, const std::vector<uint8_t>& bytes) override;
  bool SetUserProfile(const hsvq_hal::UserProfile& profile) override;
  bool SetUserProfile(const hmo::msg::Profile& profile) override;
  bool SetLowHeartRateAlertParams(const HeartRateNotificationParameters& params) override;
  bool SetElevatedHeartRateAlertParams(const HeartRateNotificationParameters& params) override;
  bool SetHeartRateAlertParams(const hmo::msg::HeartRateAlertConfiguration& params) override;
  bool AddGoal(const GoalConfig& goal) override;
  bool RemoveGoal(int32_t id) override;
  bool RemoveGoalsOfDataTypes(const std::vector<SensorDataType>& types) override;
  bool AddSegmentTransitionGoal(const GoalConfig& goal) override;
  bool RemoveSegmentTransitionGoal() override;
  bool SetBodyResponseNotification(const GoalConfig& goal) override;
  bool RemoveBodyResponseNotification() override;
  bool HasBodyResponseNotificationGoal(int32_t id) override;
  bool ConfigAutoStartDetection(const std::vector<ArAutoStartConfiguration>& configs) override;
  using SensorClientsManager::RemoveGoal;

  // Called once the nanoapps were collected: one client per canonical type.
  bool InitializeDiscoveredHmoClients(
      std::span<const CapabilityBuilder::HmoNanoappsCanonicalTypes> nanoapps);
  // The clients whose calibration depends on the wall clock push it again.
  void OnWallClockChanged();

  // The swim configuration of a pool length: yards when the length is within
  // 0.1 of a whole number of yards but not of metres, else metres.
  static hsvq_hal::oem::swim::SwimConfiguration SwimConfigurationForPool(float meters);

  CapabilityBuilder& capability_builder() { return builder_; }
  CalibrationManager& calibration_manager() { return calibrations_; }
  const CapabilityFlags& flags() const { return flags_; }
  std::vector<HmoClient*> hmo_clients();
  ActivityRecognitionClient* activity_recognition() { return ar_; }
  BodyResponseClient* body_response() { return body_response_; }
  HeartRateNotificationClient* heart_rate_notification() { return hr_notification_; }
  TrajectoryClient* trajectory() { return trajectory_; }

 private:
  bool InitializeClients(SensorClientCallback* callback);
  template <typename Client, typename... Args>
  Client* Add(bool time_dependent, bool registered, Args&&... args);
  void SystemClockListener();
  std::vector<HmoClient*> HmoClientsLocked() const;

  Options options_;
  CalibrationManager calibrations_;
  CapabilityFlags flags_;
  uint64_t start_up_time_ns_ = 0;
  CapabilityBuilder builder_;
  SensorClientCallback* callback_ = nullptr;
  std::shared_ptr<NanoappConnectionsManager> connection_;
  std::vector<std::unique_ptr<SensorClient>> owned_;
  std::vector<NanoappSensorClient*> registered_;
  std::vector<SensorClient*> time_dependent_;
  std::map<int32_t, HmoClient*> hmo_;
  ActivityRecognitionClient* ar_ = nullptr;
  BodyResponseClient* body_response_ = nullptr;
  HeartRateNotificationClient* hr_notification_ = nullptr;
  TrajectoryClient* trajectory_ = nullptr;
  bool started_debug_log_parser_ = false;
  int clock_stop_fd_ = -1;
  std::thread clock_thread_;
};

}  // namespace vendor::norvale_hathwick::healthservices::implementation
