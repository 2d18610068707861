// Natives of input, time, timers and main-thread signals, and the timer
// requests that become `timerFunc` up-calls.
#include <android/trace.h>

#include <climits>
#include <cstdint>

#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "jni/jni_bridge.h"
#include "jni/jni_host.h"
#include "log/log.h"
#include "pruliapi/pruliapi.h"
#include "system/port.h"

namespace ostel_jni {
namespace {

// Carries input, time and signals from Java into the engine, and engine timer deadlines back out
// to Java. The natives run inside CallWrapper's proxy, which has already found the context and
// locked the engine, so their bodies use both without checks. A timer goes round in a loop:
// RequestTimer lets PlanTimer decide, calls timerFunc and records the deadline; when Java calls
// back, TimerExpiry dispatches what is due, clears the record and requests the next deadline. Key
// and touch events share the pointer position in the context, and the timer code shares its
// pending deadline and suppression flag.
constexpr int kSpecialKeyBase = 256;

// Ties the trace section to a scope, so begin and end stay balanced on early returns such as the
// one for unknown types in TouchEvent.
struct TraceSection {
  explicit TraceSection(const char* name) { ATrace_beginSection(name); }
  ~TraceSection() { ATrace_endSection(); }
};

void DrawFrame(JNIEnv*, jobject, NativeContext* context) { glueDisplayEvent(context->engine, Now(context->engine)); }

void Key(NativeContext* context, jint key, bool down) {
  // Bits 12 to 14 hold the modifiers: 0x5041 gives 5. They are stored before the event is sent
  // because the engine can ask for them through the host's modifiers hook while it handles the
  // key.
  context->modifiers = (key >> 12) & 7;
  gluecontext* engine = context->engine;
  int64_t now = Now(engine);
  // Values from 256 up are special keys. The key is passed on unmasked, so a positive key with a
  // modifier bit set is at least 4096 and takes this branch. Key events carry no position of their
  // own and use that of the last touch.
  if (key >= kSpecialKeyBase) {
    if (down) {
      glueSpecialDownEvent(engine, now, key, context->pointer_x, context->pointer_y);
    } else {
      glueSpecialUpEvent(engine, now, key, context->pointer_x, context->pointer_y);
    }
  } else if (down) {
    glueKeyboardDownEvent(engine, now, key, context->pointer_x, context->pointer_y);
  } else {
    glueKeyboardUpEvent(engine, now, key, context->pointer_x, context->pointer_y);
  }
}

void KeyDown(JNIEnv*, jobject, NativeContext* context, jint key) {
  TraceSection trace("glueKeyDown");
  Key(context, key, true);
}

void KeyUp(JNIEnv*, jobject, NativeContext* context, jint key) {
  TraceSection trace("glueKeyUp");
  Key(context, key, false);
}

jint TouchEvent(JNIEnv*, jobject, NativeContext* context, jint button, jint type, jint x, jint y) {
  TraceSection trace("glueTouchEvent");
  // Stored before the type is examined, so even an event of an ignored type moves the position
  // used by later key events.
  context->pointer_x = x;
  context->pointer_y = y;
  gluecontext* engine = context->engine;
  int64_t now = Now(engine);
  switch (type) {
    case 0:
    case 1:
    case 5:
      // Cleared before the event, so that the answer at the end reflects this event's handlers and
      // not an earlier touch.
      glueSetTouchEventHandled(engine, 0);
      glueMouseEvent(engine, now, button, type, x, y);
      break;
    case 2:
      glueSetTouchEventHandled(engine, 0);
      glueMotionEvent(engine, now, x, y);
      break;
    default:
      return 0;
  }
  return glueGetTouchEventHandled(engine) != 0 ? 900 : 0;
}

void RotateEvent(JNIEnv*, jobject, NativeContext* context, jint a, jint b, jfloat value) {
  // The cast drops the fraction toward zero: 1.9 becomes 1 and -0.7 becomes 0. ScaleEvent does the
  // same.
  glueRotateEvent(context->engine, Now(context->engine), a, b, static_cast<int>(value));
}

void ScaleEvent(JNIEnv*, jobject, NativeContext* context, jint a, jint b, jfloat value) {
  glueScaleEvent(context->engine, Now(context->engine), a, b, static_cast<int>(value));
}

void OrientationChanged(JNIEnv*, jobject, NativeContext* context, jint orientation) {
  glueOrientationEvent(context->engine, Now(context->engine), orientation);
}

void SizeChanged(JNIEnv*, jobject, NativeContext* context, jint width, jint height) {
  // The size is set before the event, so code run by the reshape already finds the new dimensions.
  glueSetWindowSize(context->engine, width, height);
  glueReshapeEvent(context->engine, Now(context->engine), width, height);
}

// The value from Java is ignored: TimerExpiry asks the engine what is due, so a late or repeated
// call does no more than check again.
void TimerEvent(JNIEnv*, jobject, NativeContext* context, jlong) {
  TraceSection trace("glueTimerEvent");
  TimerExpiry(context);
}

void SuppressTimersNative(JNIEnv*, jobject, NativeContext* context, jboolean on) {
  SuppressTimers(context, on != JNI_FALSE);
}

jboolean HasOverdueTimers(JNIEnv*, jobject, NativeContext* context) {
  int64_t now = Now(context->engine);
  int64_t deadline = glueGetNextTimerDeadline(context->engine);
  // A deadline of 0 means that no timer is set.
  if (deadline == 0) return JNI_FALSE;
  int64_t epoch = get_system_time();
  int64_t projected = epoch + deadline - now;
  // Compares whole thousands, so a timer is overdue only once its projected time falls in an
  // earlier one. With epoch at 10500, a timer 400 late projects to 10100 and is not overdue (10
  // against 10), while one 600 late projects to 9900 and is (9 against 10).
  return projected / 1000 < epoch / 1000 ? JNI_TRUE : JNI_FALSE;
}

void Signal(NativeContext* context, jlong value) {
  TraceSection trace("glueSignalEvent");
  // Keeps the low 32 bits, which undoes the unsigned widening made by HostSignalMainThread.
  glueSignalEvent(context->engine, Now(context->engine), static_cast<int>(static_cast<uint32_t>(value)));
}

void SignalEvent(JNIEnv*, jobject, NativeContext* context, jlong value) { Signal(context, value); }

void SignalMainThread(JNIEnv*, jobject, NativeContext* context, jlong view, jlong value) {
  int result;
  // A nonzero value is a native view pointer carried in a jlong, and the signal goes to that view;
  // 0 addresses the engine as a whole.
  if (view != 0) {
    result = pruliSignalMainThread(reinterpret_cast<svgml*>(static_cast<uintptr_t>(view)),
                                   static_cast<int>(static_cast<uint32_t>(value)));
  } else {
    result = glueSignalMainThread(context->engine, static_cast<int>(value));
  }
  if (result != 0) PRULI_FATAL(result, "Sending signal failed", nullptr, nullptr);
}

void SetDebugTimeSteps(JNIEnv*, jobject, NativeContext* context, jint steps) {
  glueSetDebugTime(context->engine, steps);
}

void SetDebugTime(JNIEnv*, jobject, NativeContext* context, jlong time) {
  glueSetDebugTimeDirect(context->engine, time);
}

jlong GetDebugTime(JNIEnv*, jobject, NativeContext* context) { return glueGetDebugTime(context->engine); }

void SetTaskTestTime(JNIEnv*, jobject, NativeContext* context, jlong time) {
  // Zero is refused because ResetTaskTestTime passes it to the engine to clear the test time.
  if (time <= 0) {
    PRULI_FATAL(kPruliInvalid, "Invalid argument", nullptr, nullptr);
    return;
  }
  int result = glueSetTestTime(context->engine, time);
  // The log shows the low 32 bits of the time; the engine was given the full value.
  console_printf("glueSetTaskTestTime: test time: %d (rc: %d)", static_cast<int>(static_cast<int32_t>(time)), result);
  if (result != 0) PRULI_FATAL(result, "Invalid argument", nullptr, nullptr);
}

void ResetTaskTestTime(JNIEnv*, jobject, NativeContext* context) {
  int result = glueSetTestTime(context->engine, 0);
  console_printf("glueResetTaskTestTime: (rc: %d)", result);
  if (result != 0) PRULI_FATAL(result, "Invalid argument", nullptr, nullptr);
}

}  // namespace

// Only decides and changes nothing in the context. At now = 1000, a deadline of 1250 gives a
// request with delay 250, and one of 900 gives a request with delay 0, due at once.
TimerPlan PlanTimer(const NativeContext& context, int64_t deadline, int64_t now, int32_t* delay) {
  *delay = 0;
  // Nothing is queued for later: SuppressTimers asks the engine for its next deadline when
  // suppression ends.
  if (context.timers_suppressed) return TimerPlan::kNothing;
  // Zero means none pending. With 5000 pending, requests for 5000 or 6000 are already covered by
  // that wake-up, while 4000 goes ahead and replaces it.
  if (context.timer_deadline != 0 && deadline >= context.timer_deadline) return TimerPlan::kNothing;
  // Compared before subtracting: a deadline far in the past or future
  // must not overflow.
  if (deadline <= now) return TimerPlan::kRequest;
  // Signed subtraction could overflow here: INT64_MAX less -1 is 2^63, which fits only the
  // unsigned type.
  uint64_t ahead = static_cast<uint64_t>(deadline) - static_cast<uint64_t>(now);  // exact: deadline > now
  if (ahead > static_cast<uint64_t>(INT32_MAX)) return TimerPlan::kTooFar;
  *delay = static_cast<int32_t>(ahead);
  return TimerPlan::kRequest;
}

int RequestTimer(NativeContext* context, int64_t deadline) {
  int32_t delay = 0;
  switch (PlanTimer(*context, deadline, Now(context->engine), &delay)) {
    case TimerPlan::kNothing:
      return 0;
    case TimerPlan::kTooFar:
      return PRULI_FATAL(kPruliInvalid, "Invalid deadline parameter", nullptr, nullptr);
    case TimerPlan::kRequest:
      break;
  }
  JNIEnv* env = context->callbacks != nullptr ? UpcallEnv() : nullptr;
  if (env == nullptr) return PRULI_FATAL(kPruliInvalid, "Invalid argument", nullptr, nullptr);
  env->CallVoidMethod(context->callbacks, Globals().callbacks[kTimerFunc], static_cast<jint>(delay),
                      static_cast<jlong>(deadline));
  // The deadline is not recorded when the up-call threw. Otherwise a repeat of the same request
  // would be dropped as already pending, though the host may never have set the timer.
  if (env->ExceptionCheck()) return kPruliInvalid;
  context->timer_deadline = deadline;
  return 0;
}

void SuppressTimers(NativeContext* context, bool on) {
  // Must be cleared before TimerExpiry runs below, or the requests made there would be dropped as
  // suppressed.
  context->timers_suppressed = on ? 1 : 0;
  glueLogPrint(__FILE__, __LINE__, 0, nullptr, "suppress timers %s", on ? "enabled" : "disabled");
  // Turning suppression on stops new requests but does not cancel one already given to the host;
  // if that expires, TimerExpiry still dispatches.
  if (on) return;
  TimerExpiry(context);
  int64_t next = glueGetNextTimerDeadline(context->engine);
  // Usually a repeat of the request TimerExpiry has just made, which PlanTimer drops as equal. It
  // has an effect when that request failed and left no deadline recorded.
  if (next != 0) RequestTimer(context, next);
}

void TimerExpiry(NativeContext* context) {
  glueDispatchTimerEvents(context->engine);
  // Cleared before the next request, because PlanTimer drops any deadline not earlier than the
  // recorded one: with 5000 left in place, a next deadline of 6000 would never reach the host.
  context->timer_deadline = 0;
  int64_t next = glueGetNextTimerDeadline(context->engine);
  if (next != 0) RequestTimer(context, next);
  // Taken after dispatch, so the time spent in timer handlers is included.
  context->last_timer_event = Now(context->engine);
}

const std::vector<JNINativeMethod>& InputNatives() {
  // Built on the first call and kept, so the returned reference stays valid. OSTEL_NATIVE casts
  // the function pointers, so the compiler cannot compare a signature with its native: I, J, F and
  // Z must match jint, jlong, jfloat and jboolean after the context parameter. The two debug-time
  // rows are easily swapped: glueSetDebugTime takes int steps, setDebugTime a long time.
  static const std::vector<JNINativeMethod> rows = {
      OSTEL_NATIVE("glueDrawFrame", "()V", CallWrapper<DrawFrame>::Proxy),
      OSTEL_NATIVE("glueKeyDown", "(I)V", CallWrapper<KeyDown>::Proxy),
      OSTEL_NATIVE("glueKeyUp", "(I)V", CallWrapper<KeyUp>::Proxy),
      OSTEL_NATIVE("glueTouchEvent", "(IIII)I", CallWrapper<TouchEvent>::Proxy),
      OSTEL_NATIVE("glueRotateEvent", "(IIF)V", CallWrapper<RotateEvent>::Proxy),
      OSTEL_NATIVE("glueScaleEvent", "(IIF)V", CallWrapper<ScaleEvent>::Proxy),
      OSTEL_NATIVE("glueOrientationChanged", "(I)V", CallWrapper<OrientationChanged>::Proxy),
      OSTEL_NATIVE("glueSizeChanged", "(II)V", CallWrapper<SizeChanged>::Proxy),
      OSTEL_NATIVE("glueTimerEvent", "(J)V", CallWrapper<TimerEvent>::Proxy),
      OSTEL_NATIVE("suppressTimers", "(Z)V", CallWrapper<SuppressTimersNative>::Proxy),
      OSTEL_NATIVE("hasOverdueTimers", "()Z", CallWrapper<HasOverdueTimers>::Proxy),
      OSTEL_NATIVE("glueSignalEvent", "(J)V", CallWrapper<SignalEvent>::Proxy),
      OSTEL_NATIVE("glueNotifyTaskEvent", "(J)V", CallWrapper<SignalEvent>::Proxy),
      OSTEL_NATIVE("signalMainThread", "(JJ)V", CallWrapper<SignalMainThread>::Proxy),
      OSTEL_NATIVE("glueSetDebugTime", "(I)V", CallWrapper<SetDebugTimeSteps>::Proxy),
      OSTEL_NATIVE("setDebugTime", "(J)V", CallWrapper<SetDebugTime>::Proxy),
      OSTEL_NATIVE("getDebugTime", "()J", CallWrapper<GetDebugTime>::Proxy),
      OSTEL_NATIVE("glueSetTaskTestTime", "(J)V", CallWrapper<SetTaskTestTime>::Proxy),
      OSTEL_NATIVE("glueResetTaskTestTime", "()V", CallWrapper<ResetTaskTestTime>::Proxy),
  };
  return rows;
}

}  // namespace ostel_jni
