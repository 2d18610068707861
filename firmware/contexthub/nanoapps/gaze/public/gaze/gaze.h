#pragma once

// The gaze watcher: on the host's start request it switches the gaze sensor
// on and waits, for at most the request's time-out, for a reading of
// exactly 1.0 (the wearer looked at the watch). It then tells the host
// which came first: observed, or timed out. A time-out while the host
// sleeps is held and sent once the host wakes. A stop request ends a wait
// without a response.
//
// Messages: gaze_msg.ToNanoapp in, gaze_msg.FromNanoapp out, both as host
// message type 0; a response is encoded into an 8-byte buffer.
//
// Runs on the event loop only (the nanoapp's event handler).

#include <cstddef>
#include <cstdint>

namespace vek::nanoapps::gaze {

inline constexpr uint32_t kMessageType = 0;
inline constexpr size_t kResponseBufferSize = 8;
inline constexpr uint16_t kUnspecifiedEndpoint = 0xFFFE;
inline constexpr uint32_t kNoTimer = 0xFFFFFFFF;

enum class State : uint8_t { kIdle = 0, kWaiting = 1, kTimeoutHeld = 2 };

// What the watcher needs of its nanoapp.
class Environment {
 public:
  virtual ~Environment() = default;
  virtual bool SensorOn() = 0;   // continuous, default interval and latency
  virtual void SensorOff() = 0;  // configured DONE
  virtual uint32_t SetTimer(uint64_t duration_ns, uint32_t cookie) = 0;  // kNoTimer on failure
  virtual void CancelTimer(uint32_t timer_id) = 0;
  virtual bool HostAwake() = 0;
  virtual void* Allocate(size_t size) = 0;
  virtual void Free(void* data) = 0;
  // The data (from Allocate) is freed through Free once sent, or before a
  // false return.
  virtual bool Send(uint16_t endpoint, void* data, size_t size) = 0;
};

class Watcher {
 public:
  explicit Watcher(Environment& environment) : env_(environment) {}

  void Reset();
  void HandleHostMessage(uint16_t endpoint, const uint8_t* payload, size_t size);
  void HandleGazeReading(float value);
  void HandleTimer(uint32_t cookie);
  void HandleHostAwake();

  State state() const { return state_; }
  uint32_t request_id() const { return request_id_; }
  uint32_t timer_id() const { return timer_id_; }

 private:
  void StopTimer();
  void StopSensor();
  void SendResponse(bool observed);

  Environment& env_;
  uint32_t request_id_ = 0;
  uint16_t endpoint_ = kUnspecifiedEndpoint;
  uint32_t timer_id_ = kNoTimer;
  State state_ = State::kIdle;
};

}  // namespace vek::nanoapps::gaze
