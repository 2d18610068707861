#include "vek/device/palvine/board_registry.h"

namespace vek::device::palvine::system::sensors {

// The optical front end's test sensor and its one optical phase: made-up
// values in the layout of a phase node, standing until the PPG sensor's own
// data exists.
#define VEK_AFE_TEST_SENSOR_REGISTRY \
  "+/dev/afe4510/0/afe_test\n"       \
  "name=AFE Test Sensor\n"           \
  "+/dev/afe4510/0/afe_test/phases/0\n" \
  "tags=1\n"                         \
  "led_id=0\n"                       \
  "current=20\n"                     \
  "pulse_width=62.5\n"               \
  "rf=100000\n"                      \
  "cf=10\n"                          \
  "pd_mask=1\n"

#if defined(VEK_HOST)
// The simulated watch's accelerometer chip: one device below the simulated
// accelerometer's controller ("/dev/sim_accel"). Its board data (the node's
// name and the sensor's name) are made up for the simulation: no hardware
// description exists for this chip.
const char kBoardRegistry[] = R"vudreg(# The simulated accelerometer chip.
+/dev/sim_accel/0
name=Simulated Accelerometer
)vudreg" VEK_AFE_TEST_SENSOR_REGISTRY;
#else
const char kBoardRegistry[] = VEK_AFE_TEST_SENSOR_REGISTRY;
#endif

#undef VEK_AFE_TEST_SENSOR_REGISTRY

}  // namespace vek::device::palvine::system::sensors
