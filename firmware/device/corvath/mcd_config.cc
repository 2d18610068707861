// The second board's charger-detection configuration (its tree ensembles
// and thresholds) for the board's misaligned-charger sensor.

#include "vek/device/palvine/mag/mag_device.h"

namespace vek::device::palvine::mag {

zandrel::algorithms::misaligned_charger_detection::algos::v3::McdAlgo::Config
ChargerDetectionConfig() {
  return zandrel::algorithms::misaligned_charger_detection::algos::v3::GetCorvathConfig();
}

}  // namespace vek::device::palvine::mag
