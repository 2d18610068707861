#include "vek/device/palvine/sim_sensor_chips.h"

#include "am_bsp_pins.h"
#include "am_sim/iom.h"
#include "sim_devices/sim_afe4510.h"
#include "sim_devices/sim_cdpb22.h"
#include "sim_devices/sim_mmc3630.h"
#include "sim_devices/sim_pac1934.h"
#include "sim_devices/sim_tcs3701.h"
#include "sim_devices/sim_tmp11x.h"
#include "vek/device/palvine/sim_imu_chip.h"
#include "vek/device/palvine/sim_scene_player.h"

namespace vek::device::palvine::host {

void AttachSimulatedSensorChips() {
  // The board's pads for the chips' lines.
  AttachSimulatedImu();
  AttachSimulatedAfe4510(AM_BSP_GPIO_AFE_INT);
  AttachSimulatedMmc3630({AM_BSP_GPIO_MAG_DRDY, AM_BSP_GPIO_MAG2_DRDY});
  AttachSimulatedTcs3701(AM_BSP_GPIO_ALS_INT);
  AttachSimulatedCdpb22();
  AttachSimulatedTmp11x();
  AttachSimulatedPac1934({{AM_BSP_GPIO_ODPM1_PWRDN, AM_BSP_GPIO_ODPM2_PWRDN},
                          {AM_BSP_GPIO_ODPM1_SLOW_ALERT, AM_BSP_GPIO_ODPM2_SLOW_ALERT}});
  // The red/infrared ratio the front end's light carries is the one the
  // SpO2 engine reads.
  SimulatedAfe4510().SetSpo2Calibration(EngineSpo2Calibration);
  // The skin's impedance the EDA step carries is the one the continuous
  // EDA sensor's calibration gives back.
  SimulatedAfe4510().SetEdaMapping(BoardEdaMapping);
  // A scene (VEK_SIM_SCENE) drives them together.
  AttachSimulatedScene();
}

}  // namespace vek::device::palvine::host
