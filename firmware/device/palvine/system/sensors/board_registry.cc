#include "vek/device/palvine/board_registry.h"

#include "vek/device/palvine/afe/ecg_registry.h"
#include "vek/device/palvine/afe/eda_registry.h"
#include "vek/device/palvine/afe/ppg_registry.h"
#include "vek/device/palvine/gestures/gesture_sensors.h"
#include "vek/device/palvine/wear/wear_sensors.h"

namespace vek::device::palvine::system::sensors {

#if defined(VEK_HOST)
// The simulated watch's accelerometer chip: one device below the simulated
// accelerometer's controller ("/dev/sim_accel"). Its board data (the node's
// name and the sensor's name) are made up for the simulation: no hardware
// description exists for this chip.
const char kBoardRegistry[] = R"vudreg(# The simulated accelerometer chip.
+/dev/sim_accel/0
name=Simulated Accelerometer
)vudreg" VEK_AFE_PPG_REGISTRY VEK_AFE_ECG_REGISTRY VEK_AFE_EDA_REGISTRY VEK_WEAR_REGISTRY
    VEK_GESTURES_REGISTRY;
#else
const char kBoardRegistry[] = VEK_AFE_PPG_REGISTRY VEK_AFE_ECG_REGISTRY VEK_AFE_EDA_REGISTRY
    VEK_WEAR_REGISTRY VEK_GESTURES_REGISTRY;
#endif

}  // namespace vek::device::palvine::system::sensors
