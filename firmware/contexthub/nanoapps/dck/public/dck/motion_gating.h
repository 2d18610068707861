#pragma once

// Where the car key tells the Bluetooth controller whether the wearer is
// idle: the image's runtime extension for the built-in nanoapp, a recorder
// that keeps each signal in tests.

#include <cstddef>

namespace dck {

class MotionGatingSink {
 public:
  virtual ~MotionGatingSink() = default;
  // True when the controller took the signal.
  virtual bool SendMotionGatingEvent(bool idle) = 0;
};

// Keeps the signals it is given (the last and their count) and accepts them.
class RecordingMotionGating : public MotionGatingSink {
 public:
  bool SendMotionGatingEvent(bool idle) override {
    last_idle = idle;
    ++count;
    return accept;
  }
  bool last_idle = true;
  size_t count = 0;
  bool accept = true;
};

}  // namespace dck
