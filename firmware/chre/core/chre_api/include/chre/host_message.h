#pragma once

// Messages between nanoapps and the host's clients.

#include <cstddef>
#include <cstdint>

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
