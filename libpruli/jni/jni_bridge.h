#pragma once

// libostel's JNI bridge: the state of the bridge, the call wrapper through
// which every instance native runs, and the small JNI helpers the natives
// share. The bridge has no threads of its own: natives run on the Java
// host's threads, up-calls on the engine's current thread.

#include <jni.h>
#include <stdint.h>

#include <map>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "glue/glue_host_bridge.h"
#include "glue/glue_types.h"

namespace ostel_jni {

inline constexpr jint kJniVersion = JNI_VERSION_1_6;  // 0x00010006
inline constexpr char kBridgeClass[] = "com/norvale/android/hathwick/ostel/TivroBridgeImpl";
inline constexpr char kExceptionClass[] = "com/norvale/android/hathwick/ostel/TivroException";

// One per bridge object; its address is kept, at full width, in the
// object's `mNativeContextPtr`.
struct NativeContext {
  gluecontext* engine = nullptr;
  char work_path[512] = {};
  char window_title[80] = {};
  std::string compiled_xml_directory;
  uint64_t cache_budget = 0;
  jobject callbacks = nullptr;
  jobject a11y = nullptr;
  size_t base_length = 0;
  int32_t pointer_x = 0;
  int32_t pointer_y = 0;
  int modifiers = 0;
  int exit_code = 0;
  int64_t timer_deadline = 0;
  int state = 0;
  int timers_suppressed = 0;
  int64_t last_timer_event = 0;
  // The engine's accessibility calls on the bridge (its user is this).
  glue_a11y_host a11y_host = {};
};

// The up-calls of `TivroCallbacks`, in the order of its lookup table.
enum Callback {
  kTimerFunc,
  kSignalMainThread,
  kPostRedisplay,
  kGetInitialViews,
  kPostExit,
  kReshapeWindow,
  kGetTivroResource,
  kPlaySound,
  kIsClock24HourFormat,
  kSendTivroMessage,
  kStartMessageReceiverThread,
  kGetPipeMaxPacketSize,
  kIsPipeSuspended,
  kApplicationCallback,
  kApplicationStart,
  kAcquireDisplayControlLock,
  kReleaseDisplayControlLock,
  kAcquireWakeLock,
  kReleaseWakeLock,
  kOnHiPowerReady,
  kOnPreHiPowerReady,
  kOnLoPowerReady,
  kFinishAmbientTransition,
  kGetCodepointsForFontSubset,
  kFormatInt,
  kFormatFloat,
  kOffloadFailure,
  kSetPipeTimeout,
  kOffloadGetVersion,
  kOffloadCheckCapability,
  kOffloadInitialize,
  kOffloadShutdown,
  kOffloadSetTimeout,
  kOffloadNotifyStateChange,
  kOffloadSendMessage,
  kOffloadTransitionComplete,
  kOffloadTransitionAbort,
  kOffloadRequestTransmission,
  kCallbackCount,  // 38
};
inline constexpr int kA11yCount = 8;

// One per process.
struct BridgeGlobals {
  NativeContext* current = nullptr;
  JavaVM* vm = nullptr;
  std::recursive_mutex* library_mutex = nullptr;
  jmethodID callbacks[kCallbackCount] = {};
  jmethodID a11y[kA11yCount] = {};
  jmethodID trove_value[5] = {};
  jmethodID trove_value_static[3] = {};  // ofInt, ofFloat, ofLong
  jclass trove_value_class = nullptr;
  jmethodID println = nullptr;
  jmethodID resource[3] = {};
  jmethodID timed_item[3] = {};
  jfieldID native_context_ptr = nullptr;
  int default_log_priority = 0;
  int api_mode = 1;  // kept across unload
};

BridgeGlobals& Globals();

// Raises a `TivroException` in the calling thread unless one is pending.
void ThrowTivro(JNIEnv* env, const char* message);
void ThrowNullPointer(JNIEnv* env);

// The calling thread's environment; attaches the thread when it is not
// attached (`*attached` tells whether this call did). Null on failure,
// reported through the engine's error path, and while an exception is
// pending in the thread (no up-call is made then).
JNIEnv* UpcallEnv(bool* attached = nullptr);

// The bridge object's context for the engine: the current one when it is
// that engine's, else the one registered for it (worker threads).
NativeContext* ContextForEngine(gluecontext* engine);
void RegisterContext(NativeContext* context);
void UnregisterContext(NativeContext* context);

// The engine's monotonic time: its debug time when set, else the elapsed
// real time since boot, in ms.
int64_t Now(gluecontext* engine);

// Read-only view of a Java array: up to 1024 elements are copied, longer
// arrays pinned and released without write-back.
template <typename T, typename A>
struct ArrayOps;
template <>
struct ArrayOps<jbyte, jbyteArray> {
  static void Region(JNIEnv* e, jbyteArray a, jsize n, jbyte* out) { e->GetByteArrayRegion(a, 0, n, out); }
  static jbyte* Pin(JNIEnv* e, jbyteArray a) { return e->GetByteArrayElements(a, nullptr); }
  static void Unpin(JNIEnv* e, jbyteArray a, jbyte* p) { e->ReleaseByteArrayElements(a, p, JNI_ABORT); }
};
template <>
struct ArrayOps<jint, jintArray> {
  static void Region(JNIEnv* e, jintArray a, jsize n, jint* out) { e->GetIntArrayRegion(a, 0, n, out); }
  static jint* Pin(JNIEnv* e, jintArray a) { return e->GetIntArrayElements(a, nullptr); }
  static void Unpin(JNIEnv* e, jintArray a, jint* p) { e->ReleaseIntArrayElements(a, p, JNI_ABORT); }
};
template <>
struct ArrayOps<jlong, jlongArray> {
  static void Region(JNIEnv* e, jlongArray a, jsize n, jlong* out) { e->GetLongArrayRegion(a, 0, n, out); }
  static jlong* Pin(JNIEnv* e, jlongArray a) { return e->GetLongArrayElements(a, nullptr); }
  static void Unpin(JNIEnv* e, jlongArray a, jlong* p) { e->ReleaseLongArrayElements(a, p, JNI_ABORT); }
};

template <typename T, typename A>
class ScopedArrayRO {
 public:
  static constexpr jsize kInline = 1024;
  ScopedArrayRO(JNIEnv* env, A array) : env_(env), array_(array) {
    if (array == nullptr) {
      ThrowNullPointer(env);
      return;
    }
    count_ = env->GetArrayLength(array);
    if (count_ <= kInline) {
      ArrayOps<T, A>::Region(env, array, count_, buffer_);
      data_ = buffer_;
    } else {
      data_ = ArrayOps<T, A>::Pin(env, array);
      pinned_ = data_ != nullptr;
      if (data_ == nullptr) count_ = 0;
    }
  }
  ~ScopedArrayRO() {
    if (pinned_) ArrayOps<T, A>::Unpin(env_, array_, data_);
  }
  ScopedArrayRO(const ScopedArrayRO&) = delete;
  ScopedArrayRO& operator=(const ScopedArrayRO&) = delete;
  const T* get() const { return data_; }
  jsize size() const { return count_; }
  bool pinned() const { return pinned_; }

 private:
  JNIEnv* env_;
  A array_;
  T* data_ = nullptr;
  jsize count_ = 0;
  bool pinned_ = false;
  T buffer_[kInline];
};
using ScopedByteArrayRO = ScopedArrayRO<jbyte, jbyteArray>;
using ScopedIntArrayRO = ScopedArrayRO<jint, jintArray>;
using ScopedLongArrayRO = ScopedArrayRO<jlong, jlongArray>;

// The modified-UTF-8 characters of one Java string.
class ScopedJniUtfChars {
 public:
  ScopedJniUtfChars(JNIEnv* env, jstring s) : env_(env), string_(s) {
    if (s == nullptr) {
      ThrowNullPointer(env);
      return;
    }
    chars_ = env->GetStringUTFChars(s, nullptr);
  }
  ~ScopedJniUtfChars() {
    if (chars_ != nullptr) env_->ReleaseStringUTFChars(string_, chars_);
  }
  ScopedJniUtfChars(const ScopedJniUtfChars&) = delete;
  ScopedJniUtfChars& operator=(const ScopedJniUtfChars&) = delete;
  const char* c_str() const { return chars_; }

 private:
  JNIEnv* env_;
  jstring string_;
  const char* chars_ = nullptr;
};

// The call kinds of the wrapped natives.
enum class CallKind { kOrdinary, kCreate, kDestroy };

jlong ReadContextField(JNIEnv* env, jobject object);
bool LockEngine(NativeContext* context);
void UnlockEngine(NativeContext* context);
// Clears the engine's record of a raised exception once a call returns:
// the Java side holds the pending state from then on.
void EndCall();

// A native implementation takes the environment, the object and its
// context; the proxy registered with Java finds the context, takes the
// library mutex and then the engine mutex, and turns a missing context
// into an exception.
template <auto Fn, CallKind Kind = CallKind::kOrdinary>
struct CallWrapper;

template <typename R, typename... A, R (*Fn)(JNIEnv*, jobject, NativeContext*, A...), CallKind Kind>
struct CallWrapper<Fn, Kind> {
  using Result = std::conditional_t<std::is_void_v<R>, int, R>;
  static Result Call(JNIEnv* env, jobject object, NativeContext* context, A... args) {
    if constexpr (std::is_void_v<R>) {
      Fn(env, object, context, args...);
      return 0;
    } else {
      return Fn(env, object, context, args...);
    }
  }
  static R Proxy(JNIEnv* env, jobject object, A... args) {
    Result result = Result();
    if (env == nullptr || object == nullptr || Globals().library_mutex == nullptr) {
      ThrowTivro(env, "Invalid argument");
      return static_cast<R>(result);
    }
    BridgeGlobals& g = Globals();
    std::lock_guard<std::recursive_mutex> lock(*g.library_mutex);
    auto* context = reinterpret_cast<NativeContext*>(static_cast<uintptr_t>(ReadContextField(env, object)));
    NativeContext* saved = g.current;
    if (saved == nullptr) EndCall();
    g.current = context;
    if constexpr (Kind == CallKind::kCreate) {
      if (context != nullptr) {
        ThrowTivro(env, "Attempting to create a new Tivro context while one already exist");
      } else {
        result = Call(env, object, nullptr, args...);
      }
    } else {
      if (context == nullptr) {
        ThrowTivro(env, "Tivro context does not exist for Tivro native call");
      } else if (Kind == CallKind::kDestroy) {
        result = Call(env, object, context, args...);
      } else if (!LockEngine(context)) {
        ThrowTivro(env, "Invalid context");
      } else {
        result = Call(env, object, context, args...);
        UnlockEngine(context);
      }
    }
    g.current = saved;
    if (saved == nullptr) EndCall();
    return static_cast<R>(result);
  }
};

#define OSTEL_NATIVE(name, signature, fn) \
  JNINativeMethod { const_cast<char*>(name), const_cast<char*>(signature), reinterpret_cast<void*>(fn) }

// The rows of each family of natives.
const std::vector<JNINativeMethod>& LifecycleNatives();
const std::vector<JNINativeMethod>& InputNatives();
const std::vector<JNINativeMethod>& OffloadNatives();
const std::vector<JNINativeMethod>& ViewNatives();

}  // namespace ostel_jni
