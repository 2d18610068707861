// The first board's charger-detection configuration. Its own archive
// member, so that an image linking the second board's unit never pulls it.

#include "vek/device/palvine/mag/mag_device.h"

namespace vek::device::palvine::mag {

zandrel::algorithms::misaligned_charger_detection::algos::v3::McdAlgo::Config
ChargerDetectionConfig() {
  return zandrel::algorithms::misaligned_charger_detection::algos::v3::GetHollinConfig();
}

}  // namespace vek::device::palvine::mag
