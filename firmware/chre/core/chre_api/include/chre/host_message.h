#pragma once

// Messages between nanoapps and the host's clients.

#include <stddef.h>
#include <stdint.h>

#include "chre/host_endpoint.h"

// The largest message a nanoapp may send to the host.
#define CHRE_MESSAGE_TO_HOST_MAX_SIZE 4000

// Releases a message's payload once the runtime no longer needs it.
typedef void(chreMessageFreeFunction)(void* message, size_t messageSize);

// Payload of CHRE_EVENT_MESSAGE_FROM_HOST.
struct chreMessageFromHostData {
  uint32_t messageType;
  uint32_t messageSize;
  const void* message;
  uint16_t hostEndpoint;
};

#ifdef __cplusplus
extern "C" {
#endif

// The largest payload chreSendMessage* accepts (4000 bytes).
uint32_t chreGetMessageToHostMaxSize(void);

// chreSendMessageToHostEndpoint to every client.
bool chreSendMessageToHost(void* message, uint32_t messageSize, uint32_t messageType,
                           chreMessageFreeFunction* freeCallback);
// Sends `message` to a host endpoint (CHRE_HOST_ENDPOINT_BROADCAST: every
// client). The runtime holds the payload until `freeCallback` (may be null)
// runs, in this nanoapp's context; on failure it has already run.
bool chreSendMessageToHostEndpoint(void* message, size_t messageSize, uint32_t messageType,
                                   uint16_t hostEndpoint, chreMessageFreeFunction* freeCallback);
// As above, marked with the permissions the message's content needs (a
// subset of the nanoapp's own).
bool chreSendMessageWithPermissions(void* message, size_t messageSize, uint32_t messageType,
                                    uint16_t hostEndpoint, uint32_t messagePermissions,
                                    chreMessageFreeFunction* freeCallback);
// Reliable delivery is not offered: always false (the free callback has
// run).
bool chreSendReliableMessageAsync(void* message, size_t messageSize, uint32_t messageType,
                                  uint16_t hostEndpoint, uint32_t messagePermissions,
                                  chreMessageFreeFunction* freeCallback, const void* cookie);

// What the host announced about a connected endpoint; false when unknown.
bool chreGetHostEndpointInfo(uint16_t hostEndpointId, struct chreHostEndpointInfo* info);
// CHRE_EVENT_HOST_ENDPOINT_NOTIFICATION when that endpoint disconnects.
bool chreConfigureHostEndpointNotifications(uint16_t hostEndpointId, bool enable);

#ifdef __cplusplus
}
#endif
