#include "vek/device/palvine/sim_sensor_chips.h"

#include <vector>

#include "am_sim/iom.h"
#include "vek/device/palvine/sim_afe4510.h"

namespace vek::device::palvine::host {

void AttachSimulatedSensorChips() {
  am_sim::IomAddI2cDevice(kSimI2cChipIom, kSimI2cChipAddress);
  am_sim::IomSetI2cRegisters(kSimI2cChipIom, kSimI2cChipAddress, kSimI2cChipIdRegister,
                             {kSimI2cChipId});
  am_sim::IomSetSpiMiso(kSimSpiChipIom,
                        std::vector<uint8_t>(kSimSpiChipAnswer.begin(), kSimSpiChipAnswer.end()));
  AttachSimulatedAfe4510();
}

}  // namespace vek::device::palvine::host
