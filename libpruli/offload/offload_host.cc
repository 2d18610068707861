// The offload host operations over the attached hooks.
#include "offload/offload_host.h"

#include <atomic>

#include "glue/glue.h"
#include "log/log.h"

// Engine requests load one process-wide hook table and forward to the matching hook with the
// table's user pointer and the context. The table and the hook are checked separately, so a
// carrier may fill in only some hooks. The table is held by pointer and not copied, so it has to
// outlive its attachment and any call that has already loaded it.
extern "C" void offload_host_function(void) {}

namespace {

std::atomic<const offload_host*> g_host{nullptr};

// Callers load once and keep the pointer, so the null checks and the call see the same table even
// if another is attached in between.
const offload_host* Host() { return g_host.load(std::memory_order_acquire); }

// The engine-clock offload timer: one per engine, keyed by this callback.
int OffloadTimerExpired(gluecontext* ctx, int64_t now, uint64_t value) {
  (void)now;
  (void)value;
  // Looked up at expiry, not when the timer starts, so a callback registered in between is the one
  // that runs.
  glue_offload_timeout_func timeout = glueGetOffloadTimeoutCallback(ctx);
  return timeout != nullptr ? timeout(ctx) : 0;
}

}  // namespace

extern "C" {

const offload_host* offload_host_attach(const offload_host* host) { return g_host.exchange(host); }

int glueOffloadSendMessage(gluecontext* ctx, const uint8_t* header, int header_length,
                           const uint8_t* payload, int payload_length) {
  const offload_host* host = Host();
  if (host == nullptr || host->send_message == nullptr) return kPruliNotSupported;
  return host->send_message(host->user, ctx, header, header_length, payload, payload_length);
}

int glueOffloadSetTimeout(gluecontext* ctx, int ms) {
  const offload_host* host = Host();
  if (host != nullptr && host->set_timeout != nullptr)
    return host->set_timeout(host->user, ctx, ms);
  // Cancelling with the same callback and value makes a repeated call replace the pending timeout.
  glueCancelTimer(ctx, OffloadTimerExpired, 0);
  return glueStartTimer(ctx, static_cast<uint32_t>(ms), OffloadTimerExpired, 0);
}

int glueOffloadResetTimeout(gluecontext* ctx) {
  const offload_host* host = Host();
  if (host != nullptr && host->reset_timeout != nullptr)
    return host->reset_timeout(host->user, ctx);
  return glueCancelTimer(ctx, OffloadTimerExpired, 0);
}

int glueOffloadCheckCapability(gluecontext* ctx) {
  const offload_host* host = Host();
  return host != nullptr && host->check_capability != nullptr
             ? host->check_capability(host->user, ctx)
             : 0;
}

uint32_t glueOffloadGetVersion(gluecontext* ctx) {
  const offload_host* host = Host();
  return host != nullptr && host->get_version != nullptr ? host->get_version(host->user, ctx) : 0;
}

// Expands to a whole function body, taking ctx from the enclosing function; ## drops the comma
// when a hook has no further arguments.
#define OFFLOAD_HOST_CALL(hook, ...)                      \
  const offload_host* host = Host();                      \
  if (host == nullptr || host->hook == nullptr) return 0; \
  return host->hook(host->user, ctx, ##__VA_ARGS__)

int glueOffloadInitialize(gluecontext* ctx) { OFFLOAD_HOST_CALL(initialize); }
int glueOffloadShutdown(gluecontext* ctx) { OFFLOAD_HOST_CALL(shutdown); }
int glueOffloadTransitionAbort(gluecontext* ctx, int reason) {
  OFFLOAD_HOST_CALL(transition_abort, reason);
}
int glueOffloadTransitionComplete(gluecontext* ctx) { OFFLOAD_HOST_CALL(transition_complete); }
int glueOffloadSuppressTimers(gluecontext* ctx, int on) { OFFLOAD_HOST_CALL(suppress_timers, on); }
int glueSignalLoPowerReady(gluecontext* ctx) { OFFLOAD_HOST_CALL(signal_lopower_ready); }
int glueSignalHiPowerReady(gluecontext* ctx, int value) {
  OFFLOAD_HOST_CALL(signal_hipower_ready, value);
}
int glueOffloadNotifyStateChange(gluecontext* ctx, int state) {
  OFFLOAD_HOST_CALL(notify_state_change, state);
}

int glueOffloadIsExceptionPending(gluecontext* ctx, int* out_pending) {
  // Handled before the macro, which may return at once: without a hook the caller still reads 0 in
  // out_pending.
  if (out_pending == nullptr) return kPruliInvalid;
  *out_pending = 0;
  OFFLOAD_HOST_CALL(is_exception_pending, out_pending);
}

#undef OFFLOAD_HOST_CALL

}  // extern "C"
