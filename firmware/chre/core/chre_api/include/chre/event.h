#pragma once

// Events between nanoapps, and information about nanoapps.

#include <stdarg.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CHRE_EVENT_MESSAGE_FROM_HOST UINT16_C(0x0001)
#define CHRE_EVENT_TIMER UINT16_C(0x0002)
#define CHRE_EVENT_NANOAPP_STARTED UINT16_C(0x0003)
#define CHRE_EVENT_NANOAPP_STOPPED UINT16_C(0x0004)
#define CHRE_EVENT_HOST_AWAKE UINT16_C(0x0005)
#define CHRE_EVENT_HOST_ASLEEP UINT16_C(0x0006)
#define CHRE_EVENT_DEBUG_DUMP UINT16_C(0x0007)
#define CHRE_EVENT_HOST_ENDPOINT_NOTIFICATION UINT16_C(0x0008)

// Target instance id that reaches every nanoapp registered for the event.
#define CHRE_INSTANCE_ID_BROADCAST UINT32_C(0xFFFF)

// Called once the event's data is no longer needed, in the sender's context.
typedef void(chreEventCompleteFunction)(uint16_t eventType, void* eventData);

// An RPC service that a nanoapp publishes (16 bytes).
struct chreNanoappRpcService {
  uint64_t id;
  uint32_t version;
};

// Identity of a running nanoapp; also the data of the nanoapp started and
// stopped events.
struct chreNanoappInfo {
  uint64_t appId;
  uint32_t version;
  uint32_t instanceId;
  // Filled for nanoapps built for API 1.8 and later.
  uint8_t rpcServiceCount;
  uint8_t reserved[3];
  struct chreNanoappRpcService* rpcServices;
};

// Sends an event to one nanoapp (or to every registered nanoapp with the
// broadcast id). On failure the free callback has run, unless the caller is
// stopping (then the data stays the caller's).
bool chreSendEvent(uint16_t eventType, void* eventData, chreEventCompleteFunction* freeCallback,
                   uint32_t targetInstanceId);

uint64_t chreGetAppId(void);
uint32_t chreGetInstanceId(void);
bool chreGetNanoappInfoByAppId(uint64_t appId, struct chreNanoappInfo* info);
bool chreGetNanoappInfoByInstanceId(uint32_t instanceId, struct chreNanoappInfo* info);
void chreConfigureNanoappInfoEvents(bool enable);
// Publishes the calling nanoapp's RPC services, listed with it from then on.
// Only from nanoappStart; false (nothing published) after it, past 255
// services in all, or when an id repeats one already published.
bool chrePublishRpcServices(struct chreNanoappRpcService* services, size_t numServices);
void chreConfigureDebugDumpEvent(bool enable);
// CHRE_EVENT_HOST_AWAKE and CHRE_EVENT_HOST_ASLEEP.
void chreConfigureHostSleepStateEvents(bool enable);
bool chreIsHostAwake(void);

#ifdef __cplusplus
}
#endif
