#pragma once

// What the audio service takes of raise-to-talk: the gesture handler's
// raise-to-talk state and the listener it tells each change ("RttStateSensor"
// implements it and republishes the state; the board hands it to the
// service). OnRttStateChanged runs on the gesture handler's thread.

#include <cstdint>

namespace vek::sensors::rtt {

using RttState = int32_t;

class RttStateListener {
 public:
  virtual ~RttStateListener() = default;
  virtual void OnRttStateChanged(RttState state) = 0;
};

}  // namespace vek::sensors::rtt
