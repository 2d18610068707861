// Display offload across JNI: the natives through which the host hands the
// engine peer messages, offload events, state and timeouts, and the offload
// layer's requests that become up-calls.
#include "jni/jni_offload.h"

#include <android/sharedmem.h>
#include <android/sharedmem_jni.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "jni/jni_host.h"
#include "log/log.h"
#include "offload/offload_host.h"

namespace ostel_jni {
namespace {

constexpr jlong kOffloadVersion = 0x00150014;
constexpr jint kPipeVersion = 0x0014008C;

// The environment of an up-call on the engine's callbacks object, with the
// failures reported as the offload layer expects them.
JNIEnv* OffloadEnv(NativeContext* context, Callback method, int* code) {
  *code = 0;
  // The context is tested before its fields, and a null method ID is refused here because a JNI
  // call through one is undefined. This path reports the error.
  if (context == nullptr || context->callbacks == nullptr || Globals().callbacks[method] == nullptr) {
    *code = PRULI_REPORT(kPruliInvalid);
    return nullptr;
  }
  JNIEnv* env = UpcallEnv();
  // A missing environment sets the code without a report, so callers can return `code` as it
  // stands whenever the result is null.
  if (env == nullptr) *code = kPruliInvalid;
  return env;
}

// `user` goes unused because SendMessage finds the Java side from the engine through
// ContextForEngine. Its negative error codes pass back unchanged.
int HostSend(void* user, gluecontext* ctx, const uint8_t* header, int header_length, const uint8_t* payload,
             int payload_length) {
  (void)user;
  return SendMessage(ctx, header, header_length, payload, payload_length);
}

// Shared body of the up-calls that return nothing in Java. The result is 0 when the call went
// through and kPruliInvalid when it could not be made or threw. `has_argument` picks the call
// shape, since the variadic arguments must match the Java method's signature.
int HostVoid(gluecontext* ctx, Callback method, int argument, bool has_argument) {
  int code;
  NativeContext* context = ContextForEngine(ctx);
  JNIEnv* env = OffloadEnv(context, method, &code);
  if (env == nullptr) return code;
  if (has_argument) {
    env->CallVoidMethod(context->callbacks, Globals().callbacks[method], static_cast<jint>(argument));
  } else {
    env->CallVoidMethod(context->callbacks, Globals().callbacks[method]);
  }
  // The exception is detected but not cleared. It stays pending on this thread, where
  // HostExceptionPending can still see it.
  return env->ExceptionCheck() ? kPruliInvalid : 0;
}

int HostSetTimeout(void*, gluecontext* ctx, int ms) { return HostVoid(ctx, kOffloadSetTimeout, ms, true); }
// A reset is a set with 0 ms through the same Java method, so the host must take 0 as the request
// to drop its timeout.
int HostResetTimeout(void*, gluecontext* ctx) { return HostVoid(ctx, kOffloadSetTimeout, 0, true); }
int HostInitialize(void*, gluecontext* ctx) { return HostVoid(ctx, kOffloadInitialize, 0, false); }
int HostShutdown(void*, gluecontext* ctx) { return HostVoid(ctx, kOffloadShutdown, 0, false); }
int HostAbort(void*, gluecontext* ctx, int reason) { return HostVoid(ctx, kOffloadTransitionAbort, reason, true); }
int HostComplete(void*, gluecontext* ctx) { return HostVoid(ctx, kOffloadTransitionComplete, 0, false); }
int HostLoPowerReady(void*, gluecontext* ctx) { return HostVoid(ctx, kOnLoPowerReady, 0, false); }
int HostHiPowerReady(void*, gluecontext* ctx, int value) { return HostVoid(ctx, kOnHiPowerReady, value, true); }
int HostNotifyState(void*, gluecontext* ctx, int state) {
  return HostVoid(ctx, kOffloadNotifyStateChange, state, true);
}

int HostCheckCapability(void*, gluecontext* ctx) {
  int code;
  NativeContext* context = ContextForEngine(ctx);
  JNIEnv* env = OffloadEnv(context, kOffloadCheckCapability, &code);
  if (env == nullptr) return code;
  jboolean capable = env->CallBooleanMethod(context->callbacks, Globals().callbacks[kOffloadCheckCapability]);
  // The exception test comes first because the value returned by a call that threw has no meaning.
  // A throwing host counts as not capable.
  return !env->ExceptionCheck() && capable ? 1 : 0;
}

uint32_t HostGetVersion(void*, gluecontext* ctx) {
  int code;
  NativeContext* context = ContextForEngine(ctx);
  JNIEnv* env = OffloadEnv(context, kOffloadGetVersion, &code);
  if (env == nullptr) return static_cast<uint32_t>(code);
  jlong version = env->CallLongMethod(context->callbacks, Globals().callbacks[kOffloadGetVersion]);
  // Java returns 64 bits but the offload layer takes 32, so only the low half survives:
  // 0x100000005 would arrive as 5. An exception gives 0.
  return env->ExceptionCheck() ? 0 : static_cast<uint32_t>(version);
}

// Makes no Java call of its own: the flag goes to the bridge's SuppressTimers for this context,
// with any nonzero `on` meaning suppress.
int HostSuppressTimers(void*, gluecontext* ctx, int on) {
  NativeContext* context = ContextForEngine(ctx);
  if (context == nullptr) return PRULI_REPORT(kPruliInvalid);
  SuppressTimers(context, on != 0);
  return 0;
}

// The return value is a status and the answer goes through `out_pending`, which is left untouched
// on failure. A caller must therefore check for 0 before reading it.
int HostExceptionPending(void*, gluecontext* ctx, int* out_pending) {
  (void)ctx;
  if (out_pending == nullptr) return kPruliInvalid;
  JavaVM* vm = Globals().vm;
  JNIEnv* env = nullptr;
  // GetEnv looks up the environment without attaching the thread. A thread unknown to the VM takes
  // the error path here instead of being attached just to answer the question.
  if (vm == nullptr || vm->GetEnv(reinterpret_cast<void**>(&env), kJniVersion) != JNI_OK || env == nullptr) {
    return kPruliInvalid;
  }
  *out_pending = env->ExceptionCheck() ? 1 : 0;
  return 0;
}

// The table has static lifetime, so the pointer given out by AttachOffloadHost stays valid after
// that call. `host{}` zeroes it first, which leaves any entry not assigned here null.
const offload_host kOffloadHost = [] {
  offload_host host{};
  host.send_message = HostSend;
  host.set_timeout = HostSetTimeout;
  host.reset_timeout = HostResetTimeout;
  host.check_capability = HostCheckCapability;
  host.get_version = HostGetVersion;
  host.initialize = HostInitialize;
  host.shutdown = HostShutdown;
  host.transition_abort = HostAbort;
  host.transition_complete = HostComplete;
  host.suppress_timers = HostSuppressTimers;
  host.signal_lopower_ready = HostLoPowerReady;
  host.signal_hipower_ready = HostHiPowerReady;
  host.is_exception_pending = HostExceptionPending;
  host.notify_state_change = HostNotifyState;
  return host;
}();

void ReceiveArrays(JNIEnv* env, jobject, NativeContext* context, jbyteArray header, jbyteArray payload) {
  // Checked before the array is opened, so that no bytes are fetched when there is no receiver.
  // The Java method returns void, so failures on this path show up only as reports.
  if (header == nullptr || glueGetOffloadMessageCallback(context->engine) == nullptr) {
    PRULI_REPORT(kPruliInvalid);
    return;
  }
  ScopedByteArrayRO head(env, header);
  if (head.get() == nullptr) {
    PRULI_REPORT(kPruliInvalid);
    return;
  }
  // A null payload is legal and means a message of header only, passed on as a null pointer with
  // length 0.
  if (payload == nullptr) {
    ReceiveMessage(context->engine, reinterpret_cast<const uint8_t*>(head.get()), head.size(), nullptr, 0);
    return;
  }
  ScopedByteArrayRO body(env, payload);
  // `head` and `body` release their arrays when this function returns, so the callback may use
  // both pointers only during the call.
  ReceiveMessage(context->engine, reinterpret_cast<const uint8_t*>(head.get()), head.size(),
                 reinterpret_cast<const uint8_t*>(body.get()), body.size());
}

// The shared-memory receive path for a header of `length` bytes.
void ReceiveShared(JNIEnv* env, NativeContext* context, const uint8_t* header, int length, jobject shared) {
  // As with arrays, a null region is a message without payload and not an error.
  if (shared == nullptr) {
    ReceiveMessage(context->engine, header, length, nullptr, 0);
    return;
  }
  // The descriptor is a duplicate owned by this function, so each exit below has to close it. The
  // Java object keeps its own.
  int fd = ASharedMemory_dupFromJava(env, shared);
  if (fd < 0) {
    PRULI_FATAL(kPruliInvalid, "Invalid shared memory", nullptr, nullptr);
    return;
  }
  size_t size = ASharedMemory_getSize(fd);
  // The length is later narrowed to int, so 2147483648 bytes would turn negative. Size 0 is
  // refused too, since mmap rejects an empty mapping.
  if (size == 0 || size > static_cast<size_t>(INT32_MAX)) {
    PRULI_FATAL(kPruliInvalid, "Invalid shared memory size", nullptr, nullptr);
    close(fd);
    return;
  }
  void* mapped = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
  if (mapped == MAP_FAILED) {
    // `errno` is used before close, which could overwrite it.
    PRULI_FATAL(errno, "Cannot map shared memory", nullptr, nullptr);
    close(fd);
    return;
  }
  // The callback runs synchronously on the mapped pages, with no copy made. They are unmapped
  // below, so a receiver that needs the bytes later must copy them, as Capture does. The mapping
  // is read-only, and a write through the callback's non-const pointer would fault.
  ReceiveMessage(context->engine, header, length, static_cast<const uint8_t*>(mapped), static_cast<int>(size));
  // Closing first is fine because a mapping stays valid without its descriptor until munmap.
  close(fd);
  munmap(mapped, size);
}

void ReceiveSharedNative(JNIEnv* env, jobject, NativeContext* context, jbyteArray header, jobject shared) {
  if (header == nullptr || glueGetOffloadMessageCallback(context->engine) == nullptr) {
    PRULI_REPORT(kPruliInvalid);
    return;
  }
  ScopedByteArrayRO head(env, header);
  if (head.get() == nullptr) {
    PRULI_REPORT(kPruliInvalid);
    return;
  }
  ReceiveShared(env, context, reinterpret_cast<const uint8_t*>(head.get()), head.size(), shared);
}

// The capture of `testSharedMemoryMapping`.
JNIEnv* g_capture_env = nullptr;
// A local reference, valid only on the thread of the running native and until that native returns
// to Java.
jbyteArray g_captured = nullptr;

// Stands in as the engine's offload message callback. That signature has no user argument, hence
// the globals. It copies the payload into a Java array because the mapping is gone once
// ReceiveShared returns; an empty payload leaves `g_captured` null.
int Capture(gluecontext*, const uint8_t*, int, uint8_t* payload, int payload_length) {
  if (g_capture_env == nullptr || payload == nullptr || payload_length <= 0) return 0;
  g_captured = g_capture_env->NewByteArray(payload_length);
  if (g_captured != nullptr) {
    g_capture_env->SetByteArrayRegion(g_captured, 0, payload_length, reinterpret_cast<const jbyte*>(payload));
  }
  return 0;
}

// Runs a region through the real ReceiveShared path with Capture as the receiver and returns the
// bytes seen there, or null if the region could not be mapped. Callback and globals are swapped
// without a lock, so no other message may arrive on this engine meanwhile.
jbyteArray TestSharedMemoryMapping(JNIEnv* env, jobject, NativeContext* context, jobject shared) {
  if (shared == nullptr || context->engine == nullptr) {
    PRULI_REPORT(kPruliInvalid);
    return nullptr;
  }
  glue_offload_message_func saved = glueGetOffloadMessageCallback(context->engine);
  glueSetOffloadMessageCallback(context->engine, Capture);
  g_capture_env = env;
  g_captured = nullptr;
  // A dummy header of one byte, needed because ReceiveMessage refuses a null header. Capture
  // ignores it.
  const uint8_t header[1] = {0};
  ReceiveShared(env, context, header, 1, shared);
  jbyteArray captured = g_captured;
  g_capture_env = nullptr;
  g_captured = nullptr;
  // Without this restore, later peer messages would go to Capture and be lost to the real
  // receiver.
  glueSetOffloadMessageCallback(context->engine, saved);
  return captured;
}

void HandleTivroMessage(JNIEnv* env, jobject, NativeContext* context, jbyteArray data, jint length) {
  auto* pipe = reinterpret_cast<glue_message_pipe*>(glueGetPipe(context->engine));
  if (pipe == nullptr || pipe->callback == nullptr) {
    console_printf("glueHandleTivroMessage: Invalid message pipe!");
    return;
  }
  ScopedByteArrayRO bytes(env, data);
  if (bytes.get() == nullptr) {
    console_printf("glueHandleTivroMessage: Could not get message data (byte array)!");
    return;
  }
  // Both lengths go along: the array's real size and the one Java declared. HandlePipeMessage
  // compares them, and looks up the pipe again because it is also called directly.
  HandlePipeMessage(context->engine, reinterpret_cast<const uint8_t*>(bytes.get()), bytes.size(), length);
}

jint OffloadEvent(JNIEnv*, jobject, NativeContext* context, jint event) {
  glue_offload_event_func callback = glueGetOffloadEventCallback(context->engine);
  if (callback == nullptr) return PRULI_REPORT(kPruliInvalid);
  return callback(context->engine, event);
}

jint OffloadGetState(JNIEnv*, jobject, NativeContext* context) {
  glue_offload_get_state_func callback = glueGetOffloadGetStateCallback(context->engine);
  if (callback == nullptr) {
    PRULI_REPORT(kPruliInvalid);
    // The failure is -1 and not the error code, since a positive 22 could be read as a state.
    return -1;
  }
  return callback(context->engine);
}

// The offload layer keeps its state itself: the host's report has no
// receiver in the engine.
void OffloadState(JNIEnv*, jobject, NativeContext*, jint) {}

void OffloadTimeout(JNIEnv*, jobject, NativeContext* context) {
  glue_offload_timeout_func callback = glueGetOffloadTimeoutCallback(context->engine);
  if (callback == nullptr) {
    PRULI_REPORT(kPruliInvalid);
    return;
  }
  callback(context->engine);
}

jboolean IsReadyToRender(JNIEnv*, jobject, NativeContext* context) {
  glue_offload_render_status_func callback = glueGetOffloadRenderStatusCallback(context->engine);
  if (callback == nullptr) {
    PRULI_REPORT(kPruliInvalid);
    return JNI_FALSE;
  }
  // Starting at 0 means that a callback which succeeds without setting a status yields "not
  // ready". Only exactly 1 counts as ready; a status of 2 gives false.
  int status = 0;
  int result = callback(context->engine, &status);
  if (result != 0) {
    PRULI_REPORT(result);
    return JNI_FALSE;
  }
  return status == 1 ? JNI_TRUE : JNI_FALSE;
}

void PipeTimeout(JNIEnv*, jobject, NativeContext*) {}

// These three are registered without CallWrapper. They take a class and no NativeContext, so they
// answer without an engine.
jlong GetOffloadVersion(JNIEnv*, jclass) { return kOffloadVersion; }
jint GetPipeVersion(JNIEnv*, jclass) { return kPipeVersion; }
jboolean IsOffloadV3Compatible(JNIEnv*, jclass) { return JNI_TRUE; }

jint SetTaskOffloadEnabled(JNIEnv*, jobject, NativeContext* context, jboolean enabled) {
  console_printf("native_setTaskOffloadEnabled: %d", enabled ? 1 : 0);
  // Java sees 0 or -1; the engine's own error code is not passed on.
  if (glueSetOffloadable(context->engine, enabled ? 1 : 0) != 0) {
    PRULI_FATAL(2, "Invalid argument", nullptr, nullptr);
    return -1;
  }
  return 0;
}

void HandleAmbientTransition(JNIEnv*, jobject, NativeContext* context, jint mode) {
  if (glueIsEnabled(context->engine, kGlueFeatureOffloadDisabled)) return;  // started with offload disabled
  glue_ambient_mode_func callback = glueGetAmbientModeCallback(context->engine);
  // A missing callback is no error here: the mode is dropped without a report. Otherwise it is
  // stamped with the engine's current time.
  if (callback != nullptr) callback(context->engine, Now(context->engine), mode);
}

}  // namespace

int ReceiveMessage(gluecontext* engine, const uint8_t* header, int header_length, const uint8_t* payload,
                   int payload_length) {
  glue_offload_message_func callback = glueGetOffloadMessageCallback(engine);
  // Common gate of both receive natives. A null payload passes only with length 0, so (null, 5) is
  // refused with 22. An empty header passes if its pointer is not null.
  if (callback == nullptr || header == nullptr || header_length < 0 || payload_length < 0 ||
      (payload == nullptr && payload_length != 0)) {
    return PRULI_REPORT(kPruliInvalid);
  }
  // The offload layer reads the payload only; its signature is not const.
  return callback(engine, header, header_length, const_cast<uint8_t*>(payload), payload_length);
}

int HandlePipeMessage(gluecontext* engine, const uint8_t* data, int array_length, int length) {
  auto* pipe = reinterpret_cast<glue_message_pipe*>(glueGetPipe(engine));
  if (pipe == nullptr || pipe->callback == nullptr) return kPruliInvalid;
  // The host's length must lie within the array it handed over.
  if (length < 0 || length > array_length) {
    return PRULI_FATAL(kPruliInvalid, "glueHandleTivroMessage: message length beyond its data", nullptr, nullptr);
  }
  // The callback receives only the engine, so the message travels through the pipe's fields. They
  // must be set before the call, and the pipe holds one message at a time.
  pipe->data = data;
  pipe->length = length;
  int result = pipe->callback(engine);
  // The bytes belong to the caller and may be released right after this returns, so the pointer
  // must not stay in the pipe.
  pipe->data = nullptr;
  pipe->length = 0;
  return result;
}

int SendMessage(gluecontext* ctx, const uint8_t* header, int header_length, const uint8_t* payload,
                int payload_length) {
  // Arguments are checked before the Java side is looked up, so a bad message gets -22 even where
  // no VM exists. Unlike on receive, an empty header is refused.
  if (header == nullptr || header_length <= 0) {
    PRULI_REPORT(kPruliInvalid);
    return -kPruliInvalid;
  }
  if (payload_length < 0 || (payload == nullptr && payload_length != 0)) {
    PRULI_REPORT(kPruliInvalid);
    return -kPruliInvalid;
  }
  int code;
  NativeContext* context = ContextForEngine(ctx);
  JNIEnv* env = OffloadEnv(context, kOffloadSendMessage, &code);
  if (env == nullptr) return -1;
  jbyteArray head = env->NewByteArray(header_length);
  // The second array is tried only if the first succeeded, because a failed NewByteArray leaves an
  // exception pending and JNI forbids allocating then. A length of 0 gives Java an empty array,
  // not null.
  jbyteArray body = head != nullptr ? env->NewByteArray(payload_length) : nullptr;
  if (head == nullptr || body == nullptr) {
    if (head != nullptr) env->DeleteLocalRef(head);
    PRULI_REPORT(kPruliInvalid);
    return -1;
  }
  env->SetByteArrayRegion(head, 0, header_length, reinterpret_cast<const jbyte*>(header));
  if (payload_length > 0) env->SetByteArrayRegion(body, 0, payload_length, reinterpret_cast<const jbyte*>(payload));
  jint result = env->CallIntMethod(context->callbacks, Globals().callbacks[kOffloadSendMessage], head, body);
  // After an exception the returned number is meaningless, so it is replaced by -1 and takes the
  // failure path below.
  if (env->ExceptionCheck()) result = -1;
  if (result < 0) {
    glueLogPrint(__FILE__, __LINE__, 3, nullptr, "glueOffloadSendMessage: Send failed (rc: %d)!",
                 static_cast<int>(result));
    PRULI_REPORT(kPruliInvalid);
  }
  // Released by hand because a native thread attached to the VM may not return to Java for a long
  // time, and its local references would pile up. JNI allows this call with an exception pending.
  env->DeleteLocalRef(head);
  env->DeleteLocalRef(body);
  return result;
}

// Hands over the address of the static table; DetachOffloadHost replaces it with null.
void AttachOffloadHost() { offload_host_attach(&kOffloadHost); }

void DetachOffloadHost() { offload_host_attach(nullptr); }

// Built on first use and kept, so the reference stays valid. The two glueOffloadReceiveMessage
// rows are Java overloads told apart by signature alone, and a signature that differs from the
// Java declaration makes registration fail.
const std::vector<JNINativeMethod>& OffloadNatives() {
  static const std::vector<JNINativeMethod> rows = {
      OSTEL_NATIVE("glueOffloadReceiveMessage", "([B[B)V", CallWrapper<ReceiveArrays>::Proxy),
      OSTEL_NATIVE("glueOffloadReceiveMessage", "([BLandroid/os/SharedMemory;)V",
                   CallWrapper<ReceiveSharedNative>::Proxy),
      OSTEL_NATIVE("testSharedMemoryMapping", "(Landroid/os/SharedMemory;)[B",
                   CallWrapper<TestSharedMemoryMapping>::Proxy),
      OSTEL_NATIVE("glueHandleTivroMessage", "([BI)V", CallWrapper<HandleTivroMessage>::Proxy),
      OSTEL_NATIVE("glueOffloadEvent", "(I)I", CallWrapper<OffloadEvent>::Proxy),
      OSTEL_NATIVE("glueOffloadGetState", "()I", CallWrapper<OffloadGetState>::Proxy),
      OSTEL_NATIVE("glueOffloadState", "(I)V", CallWrapper<OffloadState>::Proxy),
      OSTEL_NATIVE("glueOffloadTimeout", "()V", CallWrapper<OffloadTimeout>::Proxy),
      OSTEL_NATIVE("glueIsReadyToRender", "()Z", CallWrapper<IsReadyToRender>::Proxy),
      OSTEL_NATIVE("pipeTimeout", "()V", CallWrapper<PipeTimeout>::Proxy),
      OSTEL_NATIVE("glueGetOffloadVersion", "()J", GetOffloadVersion),
      OSTEL_NATIVE("getPipeVersion", "()I", GetPipeVersion),
      OSTEL_NATIVE("isOffloadV3Compatible", "()Z", IsOffloadV3Compatible),
      OSTEL_NATIVE("setTaskOffloadEnabled", "(Z)I", CallWrapper<SetTaskOffloadEnabled>::Proxy),
      OSTEL_NATIVE("glueHandleAmbientTransition", "(I)V", CallWrapper<HandleAmbientTransition>::Proxy),
  };
  return rows;
}

}  // namespace ostel_jni
