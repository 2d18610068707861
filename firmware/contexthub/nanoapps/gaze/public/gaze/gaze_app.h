#pragma once

// The gaze watcher as a built-in nanoapp ("GazeApp"): starts only when the
// gaze sensor (vendor type 215) exists, and follows the host's sleep state.

#include "chre/target_platform/static_nanoapp.h"
#include "gaze/gaze.h"
#include "vek/shared/nanoapp_ids.h"

namespace chre {

class GazeApp final : public vek::chre::StaticNanoapp, private vek::nanoapps::gaze::Environment {
 public:
  static constexpr uint64_t kAppId = vek::nanoapp_ids::kGaze;
  static constexpr uint8_t kGazeSensorType = 215;

  GazeApp();

  bool DoStart() override;
  void DoHandleEvent(uint32_t senderInstanceId, uint16_t eventType, const void* eventData) override;

  const vek::nanoapps::gaze::Watcher& watcher() const { return watcher_; }

 private:
  bool SensorOn() override;
  void SensorOff() override;
  uint32_t SetTimer(uint64_t duration_ns, uint32_t cookie) override;
  void CancelTimer(uint32_t timer_id) override;
  bool HostAwake() override;
  void* Allocate(size_t size) override;
  void Free(void* data) override;
  bool Send(uint16_t endpoint, void* data, size_t size) override;

  vek::nanoapps::gaze::Watcher watcher_;
  uint32_t sensor_handle_ = 0;
};

}  // namespace chre
