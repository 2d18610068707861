#pragma once

// The loss-of-pulse nanoapp ("VimmoApp"): PPG and accelerometer through a
// time-domain gate every 2 s, a vote of up to three model runs per decision
// over the last 68 s of feature frames, then two spectral post-checks (the
// second on a dedicated multi-channel optical operation) before a detection
// reaches the host client. Talks to the health service (0x9026), the
// command-line utility (0x9027) and one host client (any other endpoint).
//
// Model runs are asynchronous: a decision that runs the model continues on
// the result event (or on its 10-s timer, which makes the run a failure),
// so the event loop never waits. Event thread only.

#include <cstdint>
#include <optional>

#include "algorithms/common/ring_buffer.h"
#include "tarvix/algorithms/sample_utils.h"
#include "vek/shared/nanoapp_ids.h"
#include "vimmo/accel_handler.h"
#include "vimmo/feature_extraction.h"
#include "vimmo/host_request.h"
#include "vimmo/post_check.h"
#include "vimmo/ppg_handler.h"

namespace chre::vimmo {

inline constexpr uint64_t kVimmoAppId = vek::nanoapp_ids::kVimmo;
inline constexpr uint32_t kVimmoAppVersion = 1;
inline constexpr uint64_t kWellnessAppId = vek::nanoapp_ids::kWellness;
inline constexpr uint32_t kAlgoVersion = 202403140;
inline constexpr uint64_t kInferenceTimeoutNs = 10'000'000'000;
inline constexpr int32_t kModelRunCap = 800;  // runs above this within 24 h are skipped

// Host-client message types.
enum HostMessageType : uint32_t {
  kEnableRequest = 1,
  kEnableResponse = 2,
  kDisableRequest = 3,
  kDisableResponse = 4,
  kDetectionEvent = 5,
  kRawPpgSegment = 6,
  kPostDetectionAccel = 7,
  kStatusInquiry = 8,
  kStatusInquiryResponse = 9,
  kAlgoEvent = 10,
  kPreliminaryDetection = 12,
  kEmergencyCallConfirmation = 14,
};
inline constexpr uint32_t kHalResponseType = 2;

struct VimmoLogEvent {
  uint64_t timestamp;
  bool gating_algo_trigger;
  bool tflm_model_trigger;
  bool phase_2_post_check_trigger;
  bool phase_3_post_check_trigger;
  bool loss_of_pulse_detected;
};
struct VimmoSleepState {
  uint64_t timestamp;
  uint8_t state;
};
struct PostCheckChannelValues {
  float snr;
  float autocorr;
};
struct VimmoPostCheckAlgoResult {
  bool pulseless;
  float stillness;
  int channel_count;
  PostCheckChannelValues channels[kVimmoChannels];
};
struct LedCurrentUpdate {
  uint64_t timestamp;
  float current;
};
struct OnOffWristStateUpdate {
  uint64_t timestamp;
  bool on_wrist;
};
struct OpModeUpdate {
  uint64_t timestamp;
  uint32_t operation;
};
struct UdpaHeartBeat {
  uint64_t timestamp;
};

class UptimeTracker {
 public:
  void StartTracking(uint64_t now);
  void StopTracking(uint64_t now);
  uint64_t accumulated() const { return accumulated_; }
  bool tracking() const { return tracking_; }

 private:
  uint64_t start_ = 0;
  uint64_t accumulated_ = 0;
  bool tracking_ = false;
};

class VimmoAppManager : public AccelHandlerEventListenerInterface,
                        public PostCheckListenerInterface,
                        public PpgHandlerEventListenerInterface {
 public:
  struct Dependencies {
    PpgSource& ppg;
    tarvix::inference::AsynchronousInference& inference;
    bool (*register_gating)(bool enable);
    // The utility's fake detection is honoured only with debug commands.
    bool debug_commands;
  };
  struct Counters {
    int32_t gating_triggers = 0;
    int32_t model_runs = 0;
    int32_t phase_2_runs = 0;
    int32_t phase_3_runs = 0;
    int32_t detections = 0;
  };

  VimmoAppManager(const PpgPhaseConfig& config, const Dependencies& deps);

  bool Initialize();
  void HandleEvent(uint32_t sender, uint16_t type, const void* data);
  void Stop();

  // State for tests and the debug dump.
  const Counters& counters() const { return counters_; }
  uint16_t host_endpoint() const { return host_endpoint_; }
  bool hal_enabled() const { return hal_enabled_; }
  bool sensors_started() const { return sensors_started_; }
  bool sleep_active() const { return sleep_active_; }
  bool phase_3_active() const { return ppg_.vimmo_operation(); }
  bool decision_pending() const { return decision_.has_value(); }
  uint64_t request_id() const { return request_id_; }
  uint64_t wall_clock_offset() const { return wall_clock_offset_; }
  const RingBuffer<VimmoLogEvent, 20>& log_events() const { return log_events_; }
  const RingBuffer<int, 3>& vote_history() const { return votes_; }
  PpgHandler& ppg_handler() { return ppg_; }
  AccelHandler& accel_handler() { return accel_; }
  FeatureExtraction& features() { return features_; }
  Phase2PostCheck& phase_2() { return phase_2_; }
  Phase3PostCheck& phase_3() { return phase_3_; }
  uint64_t clipping_count() const { return clipping_count_; }
  uint64_t green_zero_count() const { return green_zero_count_; }
  uint64_t infrared_zero_count() const { return infrared_zero_count_; }

  // Final decision at a decision point: runs the model when an earlier gate
  // result in the history was potential. The vote ends on later events when
  // the model runs; `on_done(detected)` is then called.
  void FinalDecision(bool potential);
  void ProcessVotingResult(bool* detected);

  // AccelHandlerEventListenerInterface
  void onPostDetectionAccelPtpEvent(const RingBuffer<float, 20>& motion, bool moving) override;
  void onFeatureExtractionAccelPointEvent(const Accel& point) override;
  // PostCheckListenerInterface
  void OnPostCheckLoggingEvent(bool pulseless, float stillness, int channels, const float* snr,
                               const float* periodicity) override;
  // PpgHandlerEventListenerInterface
  void onPostDetectionRawPpgEvent() override;
  void onFeatureExtractionPpgDataEvent(uint64_t t, float filtered, float led_current,
                                       float ambient) override;
  void onGreenPpgClippingEvent() override;
  void onLedCurrentUpdate(float current) override;
  void onOpModeSwitch(uint32_t operation) override;

 private:
  // A decision whose model runs are under way.
  struct PendingDecision {
    bool potential;   // this decision point's gate result (for the log event)
    bool cooldown;    // verdict ignored
    uint32_t offset;  // the run waiting for its result
    int votes;
    uint32_t timer;
  };

  bool StartSensors();
  bool StopSensors();
  void ClearPpgBuffers();
  void ClearAccelBuffers();
  void HandleAccelerometerDataEvent(const void* data);
  void HandlePpgDataEvent(const void* data);
  void HandlePpgDataEventFromVimmoOp(const void* data);
  void HandleSensorSamplingChange(const void* data);
  void HandleSleepState(uint32_t sender, const void* data);
  void HandleInferenceResult(const void* data);
  void HandleTimer(const void* cookie);
  void WriteDebugDump();

  // Decision flow.
  void DecisionPoint(bool potential, bool cooldown);
  void RunNextInference();
  void FinishDecision();
  void RunPhase2Check();
  void ActivelySamplePpg();
  void PassivelySamplePpg();
  void RecordLogEvent(int flags);

  // Host messages.
  void HandleMessageFromHost(const chreMessageFromHostData& message);
  void HandleHalMessage(const chreMessageFromHostData& message);
  void HandleUtilityMessage(const chreMessageFromHostData& message);
  void HandleHostClientMessage(const chreMessageFromHostData& message);
  bool SendToHost(uint16_t endpoint, uint32_t type, const void* fields, const void* message);
  bool SendEmpty(uint16_t endpoint, uint32_t type);
  void SendDetectionEvent(uint64_t detection_host_time, float probability);
  void SendRawPpgSegments(bool after_detection);
  void SendAlgoEvent();
  void SendStatusInquiryResponse();
  void SendHalDetection(uint64_t detection_host_time, float probability);

  const PpgPhaseConfig& config_;
  Dependencies deps_;
  uint64_t wall_clock_offset_ = 0;
  bool hal_enabled_ = false;
  UptimeTracker hal_uptime_;
  UptimeTracker sensor_uptime_;
  bool sensors_started_ = false;
  uint64_t request_id_ = 0;
  uint16_t host_endpoint_ = 0;
  uint64_t detection_host_time_ = 0;
  uint32_t accel_handle_ = 0;
  uint32_t ppg_handle_ = 0;
  // Handles are indexes (0 is a sensor): whether each was found.
  bool accel_found_ = false;
  bool ppg_found_ = false;
  bool off_wrist_ = false;
  bool ppg_running_ = false;
  FeatureExtraction features_;
  uint64_t logging_start_ = 0;
  Counters counters_;
  bool lop_confirmed_ = false;
  RingBuffer<VimmoLogEvent, 20> log_events_;
  RingBuffer<VimmoSleepState, 20> sleep_states_;
  AccelHandler accel_;
  PpgHandler ppg_;
  MicroInference inference_;
  RingBuffer<bool, 3> gating_;
  RingBuffer<int, 3> votes_;
  uint64_t window_start_ = 0;
  int32_t window_count_ = 0;
  bool window_started_ = false;
  std::optional<UdpaHeartBeat> pending_heartbeat_;
  Phase2PostCheck phase_2_{kPostCheckPhase2Thresholds, kAutocorrPhase2Thresholds};
  Phase3PostCheck phase_3_{kPostCheckPhase3Thresholds, kAutocorrPhase3Thresholds};
  bool sleep_active_ = false;
  RingBuffer<VimmoPostCheckAlgoResult, 2> post_check_results_;
  RingBuffer<PostCheckChannelValues, kVimmoChannels> phase_2_values_;
  RingBuffer<PostCheckChannelValues, kVimmoChannels> phase_3_values_;
  uint64_t clipping_count_ = 0;
  uint64_t green_zero_count_ = 0;
  uint64_t infrared_zero_count_ = 0;
  RingBuffer<LedCurrentUpdate, 20> led_currents_;
  RingBuffer<OnOffWristStateUpdate, 20> wrist_states_;
  RingBuffer<OpModeUpdate, 20> op_modes_;
  uint64_t green_zero_run_ = 0;
  uint64_t infrared_zero_run_ = 0;
  std::optional<PendingDecision> decision_;
};

}  // namespace chre::vimmo
