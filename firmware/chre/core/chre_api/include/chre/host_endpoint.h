#pragma once

// Host endpoints: the clients of the context hub daemon on the host that a
// nanoapp can message. 0xFFFF broadcasts, 0xFFFE is never a valid endpoint.

#include <stdint.h>

#define CHRE_HOST_ENDPOINT_BROADCAST UINT16_C(0xFFFF)
#define CHRE_HOST_ENDPOINT_UNSPECIFIED UINT16_C(0xFFFE)

// Name and tag fields hold this many characters, their NUL included.
#define CHRE_MAX_ENDPOINT_NAME_LEN 51
#define CHRE_MAX_ENDPOINT_TAG_LEN 51

#define HOST_ENDPOINT_NOTIFICATION_TYPE_DISCONNECT UINT8_C(0)

// What the host announced about a connected endpoint (106 bytes).
struct chreHostEndpointInfo {
  uint16_t hostEndpointId;
  uint8_t hostEndpointType;  // as the host sent it
  uint8_t isNameValid : 1;
  uint8_t isTagValid : 1;
  char endpointName[CHRE_MAX_ENDPOINT_NAME_LEN];
  char endpointTag[CHRE_MAX_ENDPOINT_TAG_LEN];
};
#ifdef __cplusplus
static_assert(sizeof(chreHostEndpointInfo) == 106, "host endpoint info is a 106-byte record");
#endif

// Payload of CHRE_EVENT_HOST_ENDPOINT_NOTIFICATION.
struct chreHostEndpointNotification {
  uint16_t hostEndpointId;
  uint8_t notificationType;
  uint8_t reserved;
};
