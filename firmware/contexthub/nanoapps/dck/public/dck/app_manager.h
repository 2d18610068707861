#pragma once

// The car key (motion gating) nanoapp's manager: motion detection for its
// clients (host, approach, presence and idle monitors), idle timers per
// connection, requests relayed to the Bluetooth HAL and their reports
// relayed back, statistics, and the motion signal to the controller.

#include <cstdint>

#include "dck.pb.h"
#include "dck/monitors.h"
#include "dck/motion.h"
#include "dck/motion_gating.h"

namespace dck {

inline constexpr uint32_t kNanoappVersion = 0x0B000016;
inline constexpr uint16_t kUtilityEndpoint = 0x9027;
inline constexpr uint16_t kBtHalEndpoint = 0x9028;
inline constexpr uint16_t kNoEndpoint = 0xFFFE;
// The host service that may be the client.
inline constexpr char kCarKeyServicePackage[] = "com.norv.carkey";
inline constexpr size_t kEncodeBufferSize = 4000;

enum MotionDetectorClient : uint8_t {
  kClientNone = 0,
  kClientHost = 1,
  kClientApproach = 2,
  kClientPresence = 3,
  kClientIdle = 4,
};
MotionDetectorClient ConvertMotionDetectorClientFromProto(int type);

class AppManager : public MotionDetectorCallbackInterface,
                   public IdleDetectorCallbackInterface,
                   public MotionStateTrackerCallbackInterface,
                   public ApproachMonitorCallbackInterface,
                   public PresenceMonitorCallbackInterface {
 public:
  explicit AppManager(MotionGatingSink& gating);
  ~AppManager() override;

  void HandleEvent(uint32_t sender, uint16_t event_type, const void* data);

  void OnIdleEvent(const IdleDetectorConfig& config) override;
  void OnMotionEvent(bool moving) override;
  void OnMotionStateTrackerEvent(bool moving) override;
  void OnApproachConfidenceEvent(bool success, uint16_t conn_handle,
                                 ApproachConfidence confidence) override;
  void OnPresenceStateEvent(PresenceClient& client, bool present) override;

  MotionDetector& motion_detector() { return motion_; }
  IdleDetector& idle_detector() { return idle_; }
  ApproachMonitor& approach_monitor() { return approach_; }
  PresenceMonitor& presence_monitor() { return presence_; }
  MotionStateTracker& tracker() { return tracker_; }
  uint16_t client_endpoint() const { return client_endpoint_; }
  bool moving() const { return moving_; }
  bool client_flag(MotionDetectorClient client) const { return flags_[client]; }

 private:
  void HandleMessageFromHost(const chreMessageFromHostData& message);
  void HandleUtilityEvent(const chreMessageFromHostData& message);
  void HandleRawRequestMessage(const void* bytes, size_t size);
  void HandleDecodedRequestMessage(const dck_Request& request, dck_Response& response);
  void HandleMessageFromHal(const void* bytes, size_t size);
  void DeliverResponse(dck_Response& response);
  bool SendMessage(uint32_t type, size_t size, uint16_t endpoint);
  template <typename T>
  bool EncodeAndSend(const pb_msgdesc_t* fields, const T& message, uint32_t type, uint16_t endpoint,
                     const char* error);

  bool HandleStart(const dck_StartMotionDetect& start);
  bool HandleStop(const dck_StopMotionDetect& stop);
  bool HandleFetchStats();
  bool HandleStartApproach(const dck_Request& request);
  bool HandleStopApproach(const dck_Request& request);
  bool HandleStartPresence(const dck_Request& request);
  bool HandleStopPresence(const dck_Request& request);
  bool HandleStartIdle(const dck_StartIdleMonitor& start);
  bool HandleStopIdle(const dck_StopIdleMonitor& stop);
  bool RelayToHal(const dck_Request& request);

  bool UpdateMotionDetectorState(MotionDetectorClient client, bool triggered);
  void HandleMotionEventForClient(MotionDetectorClient client, bool moving);
  void UpdateIsIdleTriggeredByMotion();
  bool SendSessionEvent(bool moving);
  void SetStatsTimer();
  void CancelStatsTimer();
  void HandleStatsTimer();
  void DebugDump();

  MotionGatingSink& gating_;
  MotionDetector motion_;
  IdleDetector idle_{this};
  uint32_t ble_capabilities_;
  ApproachMonitor approach_;
  PresenceMonitor presence_;
  MotionStateTracker tracker_{this};
  bool moving_ = false;
  bool flags_[5] = {};
  uint8_t buffer_[kEncodeBufferSize];
  uint16_t client_endpoint_ = kNoEndpoint;
  bool muted_ = false;
  uint32_t stats_timer_ = kInvalidTimer;
  uint64_t stats_period_ns_ = 86'400'000'000'000;
  MotionStats cached_stats_{};
  bool cache_valid_ = false;
  uint64_t period_start_boot_ns_ = 0;
  uint64_t period_start_host_ns_ = 0;
  dck_DeviceCapabilities device_capabilities_;
};

}  // namespace dck
