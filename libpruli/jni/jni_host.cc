// The engine's host hooks on the Java host.
#include "jni/jni_host.h"
#include "jni/jni_offload.h"
#include "jni/jni_services.h"

#include <cstdarg>

#include "android/glue_host.h"
#include "glue/glue.h"
#include "log/log.h"

namespace ostel_jni {
namespace {

// Answers what the engine asks of its host, either with an up-call to the Java callbacks object or
// with the bridge's own timer and cache code. The hooks are gathered in one constant table, kHost,
// which AttachHost hands to the engine and DetachHost withdraws. A typical up-call goes from the
// engine handle to its NativeContext, then to the thread's JNIEnv, then to a method id kept in
// Globals(), and stops early when one of these is missing. The `user` argument is ignored
// throughout, since the state lives in the globals and the context. Exceptions thrown by Java
// handlers are left pending, not cleared.
int64_t HostElapsed(void* user) {
  (void)user;
  return Now(nullptr);
}

int HostRequestTimer(void* user, gluecontext* ctx, int64_t deadline) {
  (void)user;
  NativeContext* context = ContextForEngine(ctx);
  if (context == nullptr) return kPruliInvalid;
  return RequestTimer(context, deadline);
}

int HostPostRedisplay(void* user, gluecontext* ctx) {
  (void)user;
  // CallVoid accepts a null context, so the lookup is not checked here. Its result is dropped: the
  // engine gets 0 even when no up-call was made.
  CallVoid(ContextForEngine(ctx), kPostRedisplay);
  return 0;
}

// Called from any thread, engine workers included: a thread attached here
// is detached again.
int HostSignalMainThread(void* user, gluecontext* ctx, int signal) {
  (void)user;
  NativeContext* context = ContextForEngine(ctx);
  if (context == nullptr || context->callbacks == nullptr) return PRULI_REPORT(kPruliInvalid);
  bool attached = false;
  JNIEnv* env = UpcallEnv(&attached);
  if (env == nullptr) return PRULI_REPORT(kPruliInvalid);
  // Widening through uint32_t keeps the sign bit from spreading: signal -1 travels as 4294967295,
  // and the natives that take it back narrow it to -1 again.
  env->CallVoidMethod(context->callbacks, Globals().callbacks[kSignalMainThread],
                      static_cast<jlong>(static_cast<uint32_t>(signal)));
  // Read before detaching, because the environment is no longer valid once the thread is detached.
  bool thrown = env->ExceptionCheck();
  // A thread that was attached before this call belongs to someone else and must stay attached.
  if (attached) Globals().vm->DetachCurrentThread();
  return thrown ? kPruliInvalid : 0;
}

int HostIs24Hour(void* user) {
  (void)user;
  NativeContext* context = ContextForEngine(nullptr);
  JNIEnv* env = context != nullptr && context->callbacks != nullptr ? UpcallEnv() : nullptr;
  // With no one to ask, the answer falls back to the 12-hour format.
  if (env == nullptr) return 0;
  jboolean is_24 = env->CallBooleanMethod(context->callbacks, Globals().callbacks[kIsClock24HourFormat]);
  // The exception is checked first, since the value returned by a call that threw has no meaning.
  return !env->ExceptionCheck() && is_24 ? 1 : 0;
}

void HostException(void* user, const char* message) {
  (void)user;
  ThrowTivro(nullptr, message);
}

int HostReshape(void* user, gluecontext* ctx, int width, int height) {
  (void)user;
  CallVoid(ContextForEngine(ctx), kReshapeWindow, static_cast<jint>(width), static_cast<jint>(height));
  return 0;
}

const char* HostCompiledXmlDirectory(void* user) {
  (void)user;
  NativeContext* context = ContextForEngine(nullptr);
  return context != nullptr ? CompiledXmlDirectory(context) : nullptr;
}

int HostDidRead(void* user, gluecontext* ctx, const char* path) {
  (void)user;
  NativeContext* context = ContextForEngine(ctx);
  // No context means no cache to maintain, so this counts as success, unlike the timer and sound
  // hooks, which return an error.
  return context != nullptr ? DidReadCompiledXml(context, path) : 0;
}

int HostDidWrite(void* user, gluecontext* ctx, const char* path) {
  (void)user;
  NativeContext* context = ContextForEngine(ctx);
  return context != nullptr ? DidWriteCompiledXml(context, path) : 0;
}

int HostModifiers(void* user, gluecontext* ctx) {
  (void)user;
  NativeContext* context = ContextForEngine(ctx);
  // These are the bits stored by the latest key event, not a live keyboard state.
  return context != nullptr ? context->modifiers : 0;
}

int HostPlaySound(void* user, gluecontext* ctx, const char* name) {
  (void)user;
  NativeContext* context = ContextForEngine(ctx);
  JNIEnv* env = context != nullptr && context->callbacks != nullptr ? UpcallEnv() : nullptr;
  if (env == nullptr) return kPruliInvalid;
  // A null name is sent as an empty string, so a null result here can only mean that the
  // conversion failed.
  jstring text = env->NewStringUTF(name != nullptr ? name : "");
  if (text == nullptr) return kPruliInvalid;
  env->CallVoidMethod(context->callbacks, Globals().callbacks[kPlaySound], text);
  // Released by hand, since a local reference otherwise lasts until the surrounding native
  // returns, and one native may play many sounds.
  env->DeleteLocalRef(text);
  return env->ExceptionCheck() ? kPruliInvalid : 0;
}

void HostApplicationCallback(void* user, gluecontext* ctx, void* view, uint32_t element, const char* event_name,
                             int64_t x, int64_t y, int64_t z) {
  (void)user;
  NativeContext* context = ContextForEngine(ctx);
  JNIEnv* env = context != nullptr && context->callbacks != nullptr ? UpcallEnv() : nullptr;
  if (env == nullptr) return;
  // A null event name reaches Java as null; only a failed conversion gives up the call.
  jstring name = event_name != nullptr ? env->NewStringUTF(event_name) : nullptr;
  if (event_name != nullptr && name == nullptr) {
    PRULI_REPORT(kPruliInvalid);
    return;
  }
  // The casts matter in a variadic call: JNI reads the arguments by the Java signature, so a
  // 32-bit element or pointer must be widened to jlong first.
  env->CallVoidMethod(context->callbacks, Globals().callbacks[kApplicationCallback],
                      static_cast<jlong>(reinterpret_cast<uintptr_t>(view)), static_cast<jlong>(element), name,
                      static_cast<jlong>(x), static_cast<jlong>(y), static_cast<jlong>(z));
  env->ExceptionCheck();  // a failing handler surfaces when the native returns
  if (name != nullptr) env->DeleteLocalRef(name);
}

// Value-initialisation leaves any hook not assigned below null. The table has static storage, so
// its address stays good while the library is loaded.
const glue_host kHost = [] {
  glue_host host{};
  host.elapsed_realtime = HostElapsed;
  host.request_timer = HostRequestTimer;
  host.post_redisplay = HostPostRedisplay;
  host.signal_main_thread = HostSignalMainThread;
  host.is_24_hour_format = HostIs24Hour;
  host.exception = HostException;
  host.reshape_window = HostReshape;
  host.compiled_xml_directory = HostCompiledXmlDirectory;
  host.did_read_compiled_xml = HostDidRead;
  host.did_write_compiled_xml = HostDidWrite;
  host.modifiers = HostModifiers;
  host.play_sound = HostPlaySound;
  host.application_callback = HostApplicationCallback;
  host.codepoints_for_font_subset = HostCodepointsForFontSubset;
  // Reads the global at the time of the call, so a priority changed after attaching takes effect.
  host.default_log_priority = [](void*) { return Globals().default_log_priority; };
  return host;
}();

}  // namespace

void AttachHost() {
  glue_host_attach(&kHost);
  AttachOffloadHost();
}

void DetachHost() {
  // Withdraws the table only while it is still the attached one, so a host attached in its place
  // is left alone.
  if (glue_host_current() == &kHost) glue_host_attach(nullptr);
  DetachOffloadHost();
}

// The variadic arguments must match the Java signature of `method` in number, order and width,
// since neither the compiler nor this function can check them.
bool CallVoid(NativeContext* context, int method, ...) {
  if (context == nullptr || context->callbacks == nullptr) return false;
  jmethodID id = Globals().callbacks[method];
  // The id is tested first, so a missing method does not attach the thread for nothing.
  JNIEnv* env = id != nullptr ? UpcallEnv() : nullptr;
  if (env == nullptr) return false;
  va_list arguments;
  va_start(arguments, method);
  env->CallVoidMethodV(context->callbacks, id, arguments);
  va_end(arguments);
  // A handler that threw also gives false, with its exception still pending.
  return !env->ExceptionCheck();
}

}  // namespace ostel_jni
