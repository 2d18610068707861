#pragma once

// The auto-pause nanoapp: during a workout the host starts (distance-
// elevation Request, CHRE message type 4) it feeds the pedestrian algorithm
// with steps, step time-outs and activity predictions, or the
// non-pedestrian one with GNSS fixes, and sends each pause or resume
// decision to the host as a Response (message type 5). Runs on the
// nanoapp's event thread only.

#include <cstdint>

#include "workout_algos/interfaces/autopause_algorithm.h"

namespace chre::autopause {

using morvel::sensors::autopause::AutopauseAlgorithm;

class AutopauseAppManager : public morvel::sensors::autopause::AutopauseListener {
 public:
  static constexpr uint32_t kRequestMessageType = 4;
  static constexpr uint32_t kResponseMessageType = 5;
  static constexpr uint64_t kStepLatencyNs = 50'000'000;
  static constexpr uint32_t kGnssIntervalMs = 1000;
  static constexpr uint32_t kNoTimer = 0xFFFFFFFF;

  enum Active : uint8_t { kNone = 0, kPedestrian = 1, kNonPedestrian = 2 };

  AutopauseAppManager(AutopauseAlgorithm& pedestrian, AutopauseAlgorithm& non_pedestrian);

  bool Initialize();
  void HandleEvent(uint32_t sender, uint16_t type, const void* data);
  void OnAutopauseEvent(int64_t timestamp_ns, uint8_t event) override;

  Active active() const { return active_; }
  bool pending_initial_pause() const { return pending_initial_pause_; }
  bool gnss() const { return gnss_; }
  bool step_timer_running() const { return step_timer_id_ != kNoTimer; }

 private:
  AutopauseAlgorithm* Algorithm();
  void HandleRequestMessage(const void* data);
  void HandleStepCounterEvent(const void* data);
  void HandleGnssLocationEvent(const void* data);
  void HandleStepTimerEvent(const void* cookie);
  void MakeLocationRequest(uint32_t interval_ms);
  void UpdateStepTimer();
  void StopActive();

  uint16_t host_endpoint_ = 0;
  uint32_t step_timer_id_ = kNoTimer;
  AutopauseAlgorithm& pedestrian_;
  AutopauseAlgorithm& non_pedestrian_;
  Active active_ = kNone;
  bool pending_initial_pause_ = false;
  bool gnss_ = false;
};

}  // namespace chre::autopause
