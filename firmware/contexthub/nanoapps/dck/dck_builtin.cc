// The image's built-in car key nanoapp, on the runtime extension that drives
// the motion-gating line to the Bluetooth controller.

#include "chre/extensions/chrex.h"
#include "dck/dck_app.h"

namespace chre {

namespace {

// The image's runtime extension: the motion-gating line to the Bluetooth
// controller.
class ChrexMotionGating final : public dck::MotionGatingSink {
 public:
  bool SendMotionGatingEvent(bool idle) override { return chrexBleSendMotionGatingEvent(idle); }
};

}  // namespace

MotionGatingApp& BuiltInMotionGatingApp() {
  static ChrexMotionGating gating;
  static MotionGatingApp app(gating);
  return app;
}

}  // namespace chre
