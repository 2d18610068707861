/*
 * Forwards the display state to SendDisplayInfo, with this client as the sender.
 */
#include "vek/sensors/als/client.h"

namespace vek::sensors::als {

vud::VudErr AlsClient::SendDisplayInfoMsg(uint8_t status, uint8_t brightness,
                                          uint8_t refresh_rate) {
  return SendDisplayInfo(*this, status, brightness, refresh_rate);
}

}  // namespace vek::sensors::als
