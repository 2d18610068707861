#include "vek/device/palvine/sim_sensor_chips.h"

#include "am_sim/iom.h"
#include "vek/device/palvine/sim_afe4510.h"
#include "vek/device/palvine/sim_lsm6dsv256x.h"
#include "vek/device/palvine/sim_mmc3630.h"

namespace vek::device::palvine::host {

void AttachSimulatedSensorChips() {
  am_sim::IomAddI2cDevice(kSimI2cChipIom, kSimI2cChipAddress);
  am_sim::IomSetI2cRegisters(kSimI2cChipIom, kSimI2cChipAddress, kSimI2cChipIdRegister,
                             {kSimI2cChipId});
  AttachSimulatedLsm6dsv256x();
  AttachSimulatedAfe4510();
  AttachSimulatedMmc3630();
}

}  // namespace vek::device::palvine::host
