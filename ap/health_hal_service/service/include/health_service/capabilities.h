#pragma once

// What this device can measure: the capability flags of its device type, the
// tables relating a nanoapp's canonical type and derivation to the service's
// sensor data types, the device's fixed capability tables, and the builder
// that collects the nanoapps' announcements into the metrics mapping.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include <aidl/vendor/norvale_hathwick/healthservices/MetricsMapping.h>

#include "health_service/sensor_data_type.h"
#include "health_service/timer.h"

namespace vendor::norvale_hathwick::healthservices::implementation {

namespace hs = ::aidl::vendor::norvale_hathwick::healthservices;

struct CapabilityFlags {
  uint8_t device_type_ = 0;
  bool running_dynamics_enabled_ = false;
  bool swim_pool_metrics_enabled_ = false;
  bool ar_enabled_ = false;
  bool azm_enabled_ = false;
  bool body_response_enabled_ = false;
  bool cardio_load_enabled_ = false;
  bool site_data_enabled_ = false;
  bool heart_rate_zones_enabled_ = false;
  bool move_score_enabled_ = false;
  bool ppg_foundation_enabled_ = false;
  bool sensor_compression_enabled_ = false;
  bool skin_temp_enabled_ = false;
  bool breathing_quality_enabled_ = false;
  bool spo2_enabled_ = false;
  bool swim_enabled_ = false;
  bool udpa_enabled_ = false;
  bool water_detection_enabled_ = false;
  bool offloading_enabled_ = false;
  bool operator==(const CapabilityFlags&) const = default;
};

// The flags of a device type number; GetCapabilityFlags asks the device
// information library for the number each time.
CapabilityFlags CapabilityFlagsForDeviceType(int32_t device_type);
CapabilityFlags GetCapabilityFlags();

// Derivations (the nanoapps' views of a canonical type's metric).
constexpr int32_t kDerivationInstantaneous = 10;
constexpr int32_t kDerivationWorkoutStats = 11;
constexpr int32_t kDerivationSegmentStats = 12;
constexpr int32_t kDerivationAllDayTotal = 20;
constexpr int32_t kDerivationWorkoutTotal = 21;
constexpr int32_t kDerivationSegmentTotal = 22;
constexpr int32_t kDerivationEvents = 30;
constexpr int32_t kDerivationWorkoutDuration = 41;
constexpr int32_t kDerivationSegmentDuration = 42;
constexpr int32_t kDerivationOpaque = 50;

constexpr int32_t kCanonicalTypeHeartRate = 102;

SensorDataType MapCanonicalTypeToSensorDataType(int32_t canonical_type, int32_t derivation);
int32_t MapSensorDataTypeToDerivationType(SensorDataType type, bool segment);
bool IsSegmentDerivation(int32_t derivation);
int32_t MapSensorDataTypeToCanonicalType(SensorDataType type);
std::vector<int32_t> GetDerivationsForCanonicalType(int32_t canonical_type);
int32_t MapHmoMetricAccuracyToSensorAccuracy(int32_t accuracy);

// The device's fixed tables, narrowed to what its flags allow.
std::vector<hs::DataType> GetUnsupportedDataTypes(const CapabilityFlags& flags);
std::vector<hs::DataType> GetUnsupportedDataTypes();
std::vector<hs::MetricsMapping> CreateMetricsMapping(const CapabilityFlags& flags);
std::vector<hs::MetricsMapping> CreateMetricsMapping();
std::vector<std::pair<hs::ExerciseType, std::vector<hs::DataType>>> CreateAutoStartCapabilities(
    const CapabilityFlags& flags);
std::vector<hs::ExerciseType> AutoPauseAndResumeEnabledExerciseTypes();
std::vector<hs::ExerciseType> AutoStopEnabledExerciseTypes();
// The device kinds that can be connected: 0 when offloading is enabled.
std::vector<int8_t> ConnectedDeviceKinds(const CapabilityFlags& flags);

std::vector<hs::DataType> GetDataTypesForExerciseType(
    hs::ExerciseType type, const std::vector<hs::DataType>& requested,
    const std::vector<hs::MetricsMapping>& mapping);

// Collects the nanoapps' capability announcements for 2 s after the first
// one, then builds the nanoapp clients and registers the service; with no
// announcement within 30 s it registers the service without clients (and
// builds them when the nanoapps announce themselves later). Once built, an
// announcement of a metric not seen before builds its client at once, and a
// changed exercise list changes the mapping.
// Announcements, timer actions and queries may come on different threads.
class CapabilityBuilder {
 public:
  struct HmoNanoappsCanonicalTypes {
    int32_t canonical_type = 0;
    uint64_t nanoapp_id = 0;
    bool operator==(const HmoNanoappsCanonicalTypes&) const = default;
  };
  using BuildClientsCallback = std::function<bool(std::span<const HmoNanoappsCanonicalTypes>)>;

  static constexpr uint32_t kCapabilityMessageType = 4;
  static constexpr uint64_t kCollectionWindowNs = 2000000000u;
  static constexpr uint64_t kFallbackNs = 30000000000u;

  explicit CapabilityBuilder(TimerFactory& timers = PosixTimers(),
                             CapabilityFlags flags = GetCapabilityFlags());
  CapabilityBuilder(const CapabilityBuilder&) = delete;
  CapabilityBuilder& operator=(const CapabilityBuilder&) = delete;

  void SetHsvqBindingCallback(std::function<void()> callback);
  void SetBuildClientsCallback(BuildClientsCallback callback);

  // A context-hub nanoapp message; only capability announcements are taken.
  void OnNanoappMessage(uint64_t nanoapp_id, uint32_t message_type,
                        const std::vector<uint8_t>& payload);
  void OnCapabilityMessage(uint64_t nanoapp_id, const std::vector<uint8_t>& payload);

  // Empty until the clients were built; generated on the first call after,
  // and again after an announcement changed it.
  std::vector<hs::MetricsMapping> GetMetricsMapping();

  std::vector<HmoNanoappsCanonicalTypes> nanoapps() const;
  bool done() const;

 private:
  void OnCollectionEnd();
  void OnFallback();
  void CreateHmoMetricsMap();
  void UseDataTypesFromLegacyMetricsMap(std::span<const hs::DataType> wanted);
  std::vector<hs::DataType> GetMissingLegacyDataTypes(std::span<const hs::DataType> candidates);
  void CreateMultiSegmentMapping();
  void GenerateMetricsMapping();

  mutable std::mutex mutex_;
  const CapabilityFlags flags_;
  std::vector<HmoNanoappsCanonicalTypes> nanoapps_;
  std::map<int32_t, std::vector<int32_t>> capabilities_;
  std::map<hs::ExerciseType, std::vector<hs::DataType>> metrics_map_;
  std::set<hs::DataType> exercise_data_types_;
  std::vector<hs::MetricsMapping> metrics_mapping_;
  std::function<void()> binding_callback_;
  BuildClientsCallback build_clients_callback_;
  bool collection_started_ = false;
  bool done_ = false;
  bool mapping_generated_ = false;
  std::unique_ptr<Timer> collection_timer_;
  std::unique_ptr<Timer> fallback_timer_;
};

}  // namespace vendor::norvale_hathwick::healthservices::implementation
