#include "vek/gnss/location_message_types.h"

namespace vek::gnss {

const char* MessageTypeToString(uint16_t type) {
  switch (static_cast<LocationMessageType>(type)) {
#define VEK_LOCATION_MESSAGE_NAME(name) \
  case LocationMessageType::name:       \
    return #name;
    VEK_LOCATION_MESSAGE_NAME(kLocationServiceStart)
    VEK_LOCATION_MESSAGE_NAME(kLocationEventLocalData)
    VEK_LOCATION_MESSAGE_NAME(kLocationEventLocalLocation)
    VEK_LOCATION_MESSAGE_NAME(kLocationEventOffloadData)
    VEK_LOCATION_MESSAGE_NAME(kLocationEventOffloadLocation)
    VEK_LOCATION_MESSAGE_NAME(kLocationEventLocationStateTimerExpired)
    VEK_LOCATION_MESSAGE_NAME(kLocationEventMeasurementStateTimerExpired)
    VEK_LOCATION_MESSAGE_NAME(kLocationLocationLinkTimerExpired)
    VEK_LOCATION_MESSAGE_NAME(kLocationMeasurementLinkTimerExpired)
    VEK_LOCATION_MESSAGE_NAME(kLocationOffloadLocationTimerExpired)
    VEK_LOCATION_MESSAGE_NAME(kLocationOffloadMeasurementTimerExpired)
    VEK_LOCATION_MESSAGE_NAME(kLocationOperatingModeDisabled)
    VEK_LOCATION_MESSAGE_NAME(kLocationOperatingModeLocal)
    VEK_LOCATION_MESSAGE_NAME(kLocationOperatingModeOffload)
    VEK_LOCATION_MESSAGE_NAME(kLocationOperatingModeSmart)
    VEK_LOCATION_MESSAGE_NAME(kLocationOperatingModeComprehensive)
    VEK_LOCATION_MESSAGE_NAME(kLocationResetData)
    VEK_LOCATION_MESSAGE_NAME(kLocationStatusRequest)
    VEK_LOCATION_MESSAGE_NAME(kLocationEventOffloadResponse)
    VEK_LOCATION_MESSAGE_NAME(kLocationOffloadLinkConnected)
    VEK_LOCATION_MESSAGE_NAME(kLocationOffloadLinkDisconnected)
    VEK_LOCATION_MESSAGE_NAME(kLocationOffloadServerLocationStart)
    VEK_LOCATION_MESSAGE_NAME(kLocationOffloadServerLocationStop)
    VEK_LOCATION_MESSAGE_NAME(kLocationOffloadServerMeasurementStart)
    VEK_LOCATION_MESSAGE_NAME(kLocationOffloadServerMeasurementStop)
#undef VEK_LOCATION_MESSAGE_NAME
    default:
      break;
  }
  return "Unknown/Other MessageType";
}

}  // namespace vek::gnss
