#pragma once

// What the services take of tilt-to-wake: the results of "TiltToWake" and
// "GazeSensor", the typed client of "TiltToWake", and the gesture controls
// the brightness service drives (the gating of tilt events to the
// application processor, simulated events and the notification gaze
// callback). The tilt-to-wake algorithm implements the controls; the board
// hands it to the service.

#include <cstdint>

#include "pw_function/function.h"
#include "vek/sensors/client_base.h"
#include "vek/sensors/display_info.h"
#include "vud/vud_msg.h"

namespace vek::sensors::ttw {

inline constexpr char kTiltToWakeName[] = "TiltToWake";

enum class TiltToWakeResult : uint8_t {
  kOffGaze = 0,
  kOnGaze = 1,
  kNoGesture = 2,
  kNumGestureResultEnums = 3,
};

struct Result {
  uint64_t timestamp_ns = 0;
  TiltToWakeResult result = TiltToWakeResult::kOffGaze;
};

struct ClientResult {
  uint64_t timestamp;
  float result;
};

// The brightness service's controls of the tilt-to-wake algorithm. The
// gating flag is written from the service's thread (a single byte); the
// rest as the algorithm documents.
class TiltToWakeGestureControl {
 public:
  using ResultCallback = pw::Function<void(const Result&)>;

  virtual ~TiltToWakeGestureControl() = default;
  // Hold back tilt events to the AP.
  virtual void set_gate_events_to_ap(bool gate) = 0;
  virtual bool IsGatingTtwEventsToAp() const = 0;
  // A simulated result: the tilt-to-wake callback, and for gaze on also the
  // gaze callback.
  virtual void SimulateTtwEvent(TiltToWakeResult result, uint64_t timestamp_ns) = 0;
  virtual void SetNotificationGazeCallback(ResultCallback&& callback) = 0;
};

// The typed client of "TiltToWake"; the display side also sends it the
// display status (request 1001).
class TtwClient : public ClientBase<DefaultClientTraits<ClientResult>> {
 public:
  explicit TtwClient(SampleCallback callback, uint32_t priority = 0)
      : ClientBase(kTiltToWakeName, std::move(callback), priority) {}

  vud::VudErr SendDisplayStatus(vud::VudMsgDisplayStatus status) {
    return SendDisplayInfo(*this, status);
  }
};

}  // namespace vek::sensors::ttw
