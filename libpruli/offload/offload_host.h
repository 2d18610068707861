#pragma once

// What the offload link asks of the engine's host: sending a message to the
// peer engine, the offload timer, the render session and the transition
// reports. The watch-face host's bridge (or, on the MCU, the render session)
// serves them; on the host build a carrier attaches a table of hooks here.
//
// Without a hook: sending fails with 95, the host reports no offload
// capability and peer version 0, the other requests succeed without effect,
// and the offload timer runs on the engine's own timers (glueStartTimer), so
// tests drive it with the engine clock. The timer calls the engine's
// registered offload timeout callback when it expires.

#include <stdint.h>

#include "glue/glue_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct offload_host {
  void* user;
  // Sends one message; answers 0 or header_length + payload_length on
  // success, anything else is a failure.
  int (*send_message)(void* user, gluecontext* ctx, const uint8_t* header, int header_length,
                      const uint8_t* payload, int payload_length);
  int (*set_timeout)(void* user, gluecontext* ctx, int ms);
  int (*reset_timeout)(void* user, gluecontext* ctx);
  int (*check_capability)(void* user, gluecontext* ctx);
  uint32_t (*get_version)(void* user, gluecontext* ctx);
  int (*initialize)(void* user, gluecontext* ctx);
  int (*shutdown)(void* user, gluecontext* ctx);
  int (*transition_abort)(void* user, gluecontext* ctx, int reason);
  int (*transition_complete)(void* user, gluecontext* ctx);
  int (*suppress_timers)(void* user, gluecontext* ctx, int on);
  int (*signal_lopower_ready)(void* user, gluecontext* ctx);
  int (*signal_hipower_ready)(void* user, gluecontext* ctx, int value);
  int (*is_exception_pending)(void* user, gluecontext* ctx, int* out_pending);
  int (*notify_state_change)(void* user, gluecontext* ctx, int state);
} offload_host;

// Attaches the hooks for the process (null detaches); returns the previous.
const offload_host* offload_host_attach(const offload_host* host);

// The host operations the link calls.
int glueOffloadSendMessage(gluecontext* ctx, const uint8_t* header, int header_length,
                           const uint8_t* payload, int payload_length);
int glueOffloadSetTimeout(gluecontext* ctx, int ms);
int glueOffloadResetTimeout(gluecontext* ctx);
int glueOffloadCheckCapability(gluecontext* ctx);
uint32_t glueOffloadGetVersion(gluecontext* ctx);
int glueOffloadInitialize(gluecontext* ctx);
int glueOffloadShutdown(gluecontext* ctx);
int glueOffloadTransitionAbort(gluecontext* ctx, int reason);
int glueOffloadTransitionComplete(gluecontext* ctx);
int glueOffloadSuppressTimers(gluecontext* ctx, int on);
int glueSignalLoPowerReady(gluecontext* ctx);
int glueSignalHiPowerReady(gluecontext* ctx, int value);
int glueOffloadIsExceptionPending(gluecontext* ctx, int* out_pending);
int glueOffloadNotifyStateChange(gluecontext* ctx, int state);

#ifdef __cplusplus
}
#endif
