#pragma once

// The engine's host services on the Java host: what the engine asks of its
// host (timers, signals, redisplay, the compiled-markup cache, exceptions)
// becomes up-calls on the registered callbacks object.

#include "jni/jni_bridge.h"

namespace ostel_jni {

// Attaches the bridge as the engine's host (at load) and detaches it.
void AttachHost();
void DetachHost();

// What a timer request for `deadline` at `now` does: nothing (a request
// is suppressed, or an earlier or equal deadline is pending), a request
// with the delay to give the host, or a refusal of a delay beyond 2^31 - 1
// ms.
enum class TimerPlan { kNothing, kRequest, kTooFar };
TimerPlan PlanTimer(const NativeContext& context, int64_t deadline, int64_t now, int32_t* delay);

// Timer requests and expiry (input and time natives).
int RequestTimer(NativeContext* context, int64_t deadline);
void TimerExpiry(NativeContext* context);
void SuppressTimers(NativeContext* context, bool on);

// The compiled-markup cache (lifecycle natives).
const char* CompiledXmlDirectory(NativeContext* context);
int DidWriteCompiledXml(NativeContext* context, const char* path);
int DidReadCompiledXml(NativeContext* context, const char* path);

// Points the engine's accessibility calls at the context's bridge object
// (null: none).
void InstallA11yHost(NativeContext* context, bool on);

// Calls a void up-call on the context's callbacks object; false when there
// is no object, no environment or the method id is missing. `method` is
// a `Callback` (an int, as a variadic function's last named parameter).
bool CallVoid(NativeContext* context, int method, ...);

}  // namespace ostel_jni
