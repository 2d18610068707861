// dynamic_sample: a nanoapp the host loads at run time. Once started it
// sends the host a tick message every 500 ms (the tick count, 4 bytes
// little-endian), answers each "echo" message with the same bytes in a
// reply taken from its heap (chreHeapAlloc), which the runtime hands back
// through the reply's free callback once the message is sent, and logs what
// it does. Built for the MCU as a position-independent ARM shared
// object and signed by the build (see CMakeLists.txt).

#include <chre.h>
#include <chre/dso_nanoapp_info.h>

#include "dynamic_sample.h"

#define TICK_PERIOD_NS (500ull * 1000 * 1000)
#define MAX_ECHO 64
#define BUFFERS 4

static uint32_t gTimerId = CHRE_TIMER_INVALID;
static uint32_t gTicks;
static uint32_t gTimerCookie;

// Ticks are not freed by the runtime (no free callback): each is a slot of
// a small ring, reused BUFFERS messages later.
static uint8_t gTickMessages[BUFFERS][4];
static uint32_t gEchoes;
static uint32_t gRepliesFreed;

bool nanoappStart(void) {
  gTimerId = chreTimerSet(TICK_PERIOD_NS, &gTimerCookie, /*oneShot=*/false);
  if (gTimerId == CHRE_TIMER_INVALID) {
    chreLog(CHRE_LOG_ERROR, "dynamic_sample: no tick timer");
    return false;
  }
  chreLog(CHRE_LOG_INFO, "dynamic_sample started, timer %lu", (unsigned long)gTimerId);
  return true;
}

static void SendTick(void) {
  uint8_t* message = gTickMessages[gTicks % BUFFERS];
  ++gTicks;
  for (int i = 0; i < 4; ++i) message[i] = (uint8_t)(gTicks >> (8 * i));
  if (!chreSendMessageToHostEndpoint(message, 4, DYNAMIC_SAMPLE_TICK, CHRE_HOST_ENDPOINT_BROADCAST,
                                     NULL)) {
    chreLog(CHRE_LOG_WARN, "dynamic_sample: tick %lu not sent", (unsigned long)gTicks);
  }
}

// The runtime is done with a reply (sent or refused).
static void FreeReply(void* message, size_t size) {
  chreHeapFree(message);
  ++gRepliesFreed;
  chreLog(CHRE_LOG_INFO, "dynamic_sample: reply of %lu bytes freed (%lu of %lu)",
          (unsigned long)size, (unsigned long)gRepliesFreed, (unsigned long)gEchoes);
}

static void Echo(const struct chreMessageFromHostData* request) {
  uint32_t size = request->messageSize < MAX_ECHO ? request->messageSize : MAX_ECHO;
  uint8_t* reply = chreHeapAlloc(size == 0 ? 1 : size);
  if (reply == NULL) {
    chreLog(CHRE_LOG_ERROR, "dynamic_sample: no memory for an echo of %lu bytes",
            (unsigned long)size);
    return;
  }
  ++gEchoes;
  const uint8_t* bytes = (const uint8_t*)request->message;
  for (uint32_t i = 0; i < size; ++i) reply[i] = bytes[i];
  chreLog(CHRE_LOG_INFO, "dynamic_sample: echo of %lu bytes to endpoint 0x%x", (unsigned long)size,
          (unsigned)request->hostEndpoint);
  // Refused, the reply is handed back through FreeReply too.
  chreSendMessageToHostEndpoint(reply, size, DYNAMIC_SAMPLE_ECHO_REPLY, request->hostEndpoint,
                                FreeReply);
}

void nanoappHandleEvent(uint32_t senderInstanceId, uint16_t eventType, const void* eventData) {
  (void)senderInstanceId;
  if (eventType == CHRE_EVENT_TIMER && eventData == &gTimerCookie) {
    SendTick();
  } else if (eventType == CHRE_EVENT_MESSAGE_FROM_HOST) {
    const struct chreMessageFromHostData* request = eventData;
    if (request->messageType == DYNAMIC_SAMPLE_ECHO_REQUEST) Echo(request);
  }
}

void nanoappEnd(void) {
  chreLog(CHRE_LOG_INFO, "dynamic_sample ended after %lu ticks and %lu echoes (%lu freed)",
          (unsigned long)gTicks, (unsigned long)gEchoes, (unsigned long)gRepliesFreed);
}

CHRE_DSO_NANOAPP_INFO("Vek", "dynamic_sample", DYNAMIC_SAMPLE_APP_ID, DYNAMIC_SAMPLE_APP_VERSION,
                      DYNAMIC_SAMPLE_API_VERSION, 0, "dynamic_sample@1");
