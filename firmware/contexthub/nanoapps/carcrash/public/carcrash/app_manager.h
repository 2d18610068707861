/*
 * Ties the detector to its host clients. Chre events enter through HandleEvent, and the detector
 * reports back through the listener methods that AppManager overrides. Host requests are declared
 * along two routes, direct and NanoMinion, each with its own client state and send method.
 */
#pragma once

// The car crash nanoapp's manager: the direct client (one endpoint of the
// safety application) and the indirect client (the platform services
// application over NanoMinion), the detector and its inputs, and every
// message to the host.

#include <cstdint>

#include "carcrash/detector.h"
#include "carcrash/inputs.h"
#include "carcrash/message.h"
#include "minion/nano_minion.h"

namespace carcrash {

// Packages of the two host clients; every other endpoint is refused.
inline constexpr char kSafetyPackage[] = "com.norv.safety";
inline constexpr char kPlatformServicesPackage[] = "com.norv.platformservices";

// Initial value of direct_endpoint_, standing for no direct client.
inline constexpr uint16_t kNoEndpoint = 0xFFFE;
inline constexpr uint8_t kSensorOffBody = 196;
// The permission values are separate bits, so both together make 3.
inline constexpr uint32_t kPermissionGnss = 2;
inline constexpr uint32_t kPermissionAudio = 1;

class AppManager : public CarCrashEventListenerInterface {
 public:
  AppManager();
  ~AppManager() override;

  void HandleEvent(uint32_t sender, uint16_t event_type, const void* data);

  // The snapshot is only borrowed; encode or copy what is needed before returning.
  void OnCarCrashEvent(CarCrashFinalizationStatus status,
                       const CarCrashSnapshot& snapshot) override;
  void OnCarCrashEarlyEvent() override;
  void OnHealthEvent() override;
  void OnAccelerometerCorruption(CorruptionType type,
                                 const chre::ArrayQueue<AccelEvent, 800>& samples) override;
  void OnInCarStateChanged(InCarState state) override;

  bool enabled() const { return enabled_; }
  uint16_t direct_endpoint() const { return direct_endpoint_; }
  bool has_indirect_client() const { return has_indirect_client_; }
  CarCrashDetector& detector() { return detector_; }

 private:
  // Fixes the size of minion_clients_, so minion_client_count_ must never go above it.
  static constexpr size_t kMaxMinionClientCount = 6;

  void Init();
  void Enable();
  void Disable();
  void DisableIfNoClient();
  void DebugDump();
  void RespondToPing();
  void SendHealthEvent();
  void RegisterHostMinionMessageCallback(uint16_t message_type);
  void UnregisterHostMinionMessageCallbacks();
  bool HandleHostMessage(uint16_t event_type, const void* data);
  void HandleHostDirectMessage(const chreMessageFromHostData& message, uint16_t endpoint);
  void HandleHostMinionMessage(uint16_t message_type, const void* bytes, size_t size);
  void ApplyRequest(const carcrash_CarCrashRequest& request, const carcrash_CarCrashConfig& config,
                    bool direct, uint16_t endpoint);
  uint32_t CrashPermissions() const;
  // Takes the block by value, so the caller hands over ownership. SendMinionMessage borrows its
  // block by reference and leaves it with the caller.
  bool SendDirectMessage(uint32_t type, DataBlock block, uint32_t permissions);
  bool SendMinionMessage(uint16_t type, const DataBlock& block, uint32_t permissions);
  // Static, so it has no object of its own; context is the only caller-supplied pointer it
  // receives.
  static int MinionCallback(uint16_t endpoint, uint16_t type, uint8_t version, const void* data,
                            size_t length, void* context);

  GpsTracker gps_;
  SleepStateTracker sleep_;
  NanoMinionClient minion_clients_[kMaxMinionClientCount] = {};
  size_t minion_client_count_ = 0;
  bool has_indirect_client_ = false;
  uint16_t direct_endpoint_ = kNoEndpoint;
  bool enabled_ = false;
  uint32_t off_body_handle_ = 0;
  bool on_wrist_ = false;
  // CHRE_TIMER_INVALID means that no timer is set.
  uint32_t health_timer_ = CHRE_TIMER_INVALID;
  uint64_t start_ns_ = 0, last_ping_ns_ = 0;
  uint32_t ping_seq_ = 0;
  uint64_t last_fault_report_ns_ = 0;
  bool fault_reported_ = false;
  SensorManager sensors_;
  audio::AudioManagerNoOp audio_;
  // Declared last on purpose of order: its constructor takes references to the sensor, GPS, audio
  // and sleep types above, and members are built in declaration order and destroyed in reverse.
  // Moving it up would let it refer to members not yet constructed.
  CarCrashDetector detector_;
};

}  // namespace carcrash
