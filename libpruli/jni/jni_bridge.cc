// libostel's JNI bridge: loading and binding, the bridge state, exceptions,
// and the host hooks that become up-calls into the Java host.
#include "jni/jni_bridge.h"

#include <time.h>

#include <cstring>

#include "android/glue_host.h"
#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "jni/jni_host.h"
#include "log/log.h"

namespace ostel_jni {
namespace {

// Class names in the slash form FindClass takes. They must match the Java classes exactly, and
// some of them appear again inside the method signatures below.
constexpr char kCallbacksClass[] = "com/norvale/android/hathwick/ostel/TivroCallbacks";
constexpr char kA11yClass[] = "com/norvale/android/hathwick/ostel/TivroA11yBridge";
constexpr char kTroveValueClass[] = "com/norvale/android/hathwick/ostel/TroveValue";
constexpr char kResourceClass[] = "com/norvale/android/hathwick/ostel/TivroResource";
constexpr char kTimedItemClass[] = "com/norvale/android/hathwick/ostel/TimedItem";

// One method to look up: where its id goes, its Java name and its JNI signature.
struct MethodEntry {
  jmethodID* slot;
  const char* name;
  const char* signature;
};

// The one bridge state of the process, filled by Load, reached through Globals and reset by
// ClearGlobals.
BridgeGlobals g_globals;

// Contexts by engine, for up-calls made outside a native call (engine
// worker threads).
std::mutex g_registry_mutex;
// Created by the first RegisterContext and kept when it becomes empty, so readers have to allow
// for null. Both this map and the last context are guarded by the mutex above.
std::map<gluecontext*, NativeContext*>* g_registry = nullptr;
// The context made last: what an up-call without engine and outside a
// native call reaches.
NativeContext* g_last_context = nullptr;

// Looks up the instance methods, then the static ones, and stops at the first failure with -1.
// Slots filled before the failure keep their ids, so a caller has to treat the whole table as
// unusable.
int RegisterMethods(JNIEnv* env, const char* class_name, const MethodEntry* methods, int count,
                    const MethodEntry* statics, int static_count) {
  if (env == nullptr || methods == nullptr || class_name == nullptr || class_name[0] == '\0' ||
      (static_count > 0 && statics == nullptr)) {
    PRULI_LOG_ERROR(kPruliInvalid, "Invalid argument", class_name);
    return -1;
  }
  jclass cls = env->FindClass(class_name);
  if (cls == nullptr) {
    // A failed lookup leaves a Java exception pending, and hardly any JNI call is allowed until it
    // is cleared.
    env->ExceptionClear();
    PRULI_LOG_ERROR(kPruliInvalid, "Could not find class", class_name);
    return -1;
  }
  int result = 0;
  // One index runs over both tables: with 5 methods and 3 statics, i = 5 reads statics[0] and i =
  // 7 is the last. At most three static rows are read.
  for (int i = 0; i < count + (static_count < 3 ? static_count : 3) && result == 0; ++i) {
    const MethodEntry& row = i < count ? methods[i] : statics[i - count];
    if (row.slot == nullptr) {
      result = -1;
      break;
    }
    *row.slot = i < count ? env->GetMethodID(cls, row.name, row.signature)
                          : env->GetStaticMethodID(cls, row.name, row.signature);
    if (*row.slot == nullptr) {
      env->ExceptionClear();
      PRULI_FATAL(kPruliInvalid, "Invalid native methods", row.name, class_name);
      result = -1;
    }
  }
  // The ids stay valid without this reference, as long as the class itself stays loaded.
  env->DeleteLocalRef(cls);
  return result;
}

// Resets everything but the API mode, which outlasts a load or unload. Pointers are only dropped
// here, so whatever they own has to be released first.
void ClearGlobals() {
  BridgeGlobals& g = g_globals;
  int api_mode = g.api_mode;
  g = BridgeGlobals();
  g.api_mode = api_mode;
}

// Binds the natives, then fills the id tables, then attaches the host hooks. The result goes back
// to the VM from JNI_OnLoad: the JNI version accepts the library and a negative value makes the
// load fail.
jint Load(JavaVM* vm) {
  if (vm == nullptr) {
    PRULI_FATAL(kPruliInvalid, "Invalid argument", nullptr, nullptr);
    return -1;
  }
  BridgeGlobals& g = g_globals;
  ClearGlobals();
  g.vm = vm;
  // Owned by the globals until JNI_OnUnload deletes it.
  g.library_mutex = new std::recursive_mutex;
  JNIEnv* env = nullptr;
  if (vm->GetEnv(reinterpret_cast<void**>(&env), kJniVersion) != JNI_OK) return -1;
  if (env == nullptr) return PRULI_REPORT(kPruliInvalid);

  jclass bridge = env->FindClass(kBridgeClass);
  if (bridge == nullptr) {
    env->ExceptionClear();
    PRULI_LOG_ERROR(kPruliInvalid, "Could not find class", kBridgeClass);
    // Without the bridge class the library still loads, but with no natives bound, no ids looked
    // up and no host hooks attached.
    return kJniVersion;
  }
  // The families are joined into one list so that a single RegisterNatives call binds them all.
  // The loop keeps pointers to the other families' tables and copies the entries out of them.
  std::vector<JNINativeMethod> natives = LifecycleNatives();
  for (const auto* family : {&InputNatives(), &OffloadNatives(), &ViewNatives()}) {
    natives.insert(natives.end(), family->begin(), family->end());
  }
  jint registered = env->RegisterNatives(bridge, natives.data(), static_cast<jint>(natives.size()));
  env->DeleteLocalRef(bridge);
  if (registered != JNI_OK) {
    env->ExceptionClear();
    PRULI_LOG_ERROR(kPruliInvalid, "Invalid native methods", kBridgeClass);
    PRULI_LOG_ERROR(kPruliInvalid, "Invalid native methods", nullptr);
    // The VM's own negative error code becomes the result of the load.
    return registered;
  }

  const MethodEntry trove[] = {
      {&g.trove_value[0], "getType", "()I"}, {&g.trove_value[1], "getTimestampMillis", "()J"},
      {&g.trove_value[2], "getInt", "()I"},  {&g.trove_value[3], "getFloat", "()F"},
      {&g.trove_value[4], "getLong", "()J"},
  };
  const MethodEntry trove_static[] = {
      {&g.trove_value_static[0], "ofInt", "(IJ)Lcom/norvale/android/hathwick/ostel/TroveValue;"},
      {&g.trove_value_static[1], "ofFloat", "(FJ)Lcom/norvale/android/hathwick/ostel/TroveValue;"},
      {&g.trove_value_static[2], "ofLong", "(JJ)Lcom/norvale/android/hathwick/ostel/TroveValue;"},
  };
  if (RegisterMethods(env, kTroveValueClass, trove, 5, trove_static, 3) != 0) {
    PRULI_LOG_ERROR(kPruliInvalid, "Invalid native methods", kTroveValueClass);
    return -1;
  }
  // Looked up again because RegisterMethods has already dropped its reference. The static
  // factories need the class itself in later calls.
  jclass trove_class = env->FindClass(kTroveValueClass);
  if (trove_class == nullptr) {
    env->ExceptionClear();
    return -1;
  }
  // A local reference ends with this call, and FindClass on a thread attached from native code
  // generally cannot see the application's classes. The global reference avoids both and is
  // deleted in JNI_OnUnload.
  g.trove_value_class = static_cast<jclass>(env->NewGlobalRef(trove_class));
  env->DeleteLocalRef(trove_class);
  if (g.trove_value_class == nullptr) return -1;

  jmethodID* c = g.callbacks;
  // Each row names its own slot, so the order of the rows is free. The array has a fixed size: a
  // callback added to the enum without a row here leaves a row with a null slot, which makes
  // RegisterMethods fail and with it the load.
  const MethodEntry callbacks[kCallbackCount] = {
      {&c[kTimerFunc], "timerFunc", "(IJ)V"},
      {&c[kSignalMainThread], "signalMainThread", "(J)V"},
      {&c[kPostRedisplay], "postRedisplay", "()V"},
      {&c[kGetInitialViews], "getInitialViews", "(II)[Ljava/lang/String;"},
      {&c[kPostExit], "postExit", "()V"},
      {&c[kReshapeWindow], "reshapeWindow", "(II)V"},
      {&c[kGetTivroResource], "getTivroResource",
       "(Ljava/lang/String;)Lcom/norvale/android/hathwick/ostel/TivroResource;"},
      {&c[kPlaySound], "playSound", "(Ljava/lang/String;)V"},
      {&c[kIsClock24HourFormat], "isClock24HourFormat", "()Z"},
      {&c[kSendTivroMessage], "sendTivroMessage", "([BI)I"},
      {&c[kStartMessageReceiverThread], "startMessageReceiverThread", "()I"},
      {&c[kGetPipeMaxPacketSize], "getPipeMaxPacketSize", "()I"},
      {&c[kIsPipeSuspended], "isPipeSuspended", "()Z"},
      {&c[kApplicationCallback], "applicationCallback", "(JJLjava/lang/String;JJJ)V"},
      {&c[kApplicationStart], "applicationStart", "(J)V"},
      {&c[kAcquireDisplayControlLock], "acquireDisplayControlLock", "()Z"},
      {&c[kReleaseDisplayControlLock], "releaseDisplayControlLock", "()V"},
      {&c[kAcquireWakeLock], "acquireWakeLock", "()Z"},
      {&c[kReleaseWakeLock], "releaseWakeLock", "()V"},
      {&c[kOnHiPowerReady], "onHiPowerReady", "(I)V"},
      {&c[kOnPreHiPowerReady], "onPreHiPowerReady", "(I)V"},
      {&c[kOnLoPowerReady], "onLoPowerReady", "()V"},
      {&c[kFinishAmbientTransition], "finishAmbientTransition", "()V"},
      {&c[kGetCodepointsForFontSubset], "getCodepointsForFontSubset", "()[I"},
      {&c[kFormatInt], "formatInt", "(IZI)Ljava/lang/String;"},
      {&c[kFormatFloat], "formatFloat", "(FZIII)Ljava/lang/String;"},
      {&c[kOffloadFailure], "offloadFailure", "(I)V"},
      {&c[kSetPipeTimeout], "setPipeTimeout", "(I)V"},
      {&c[kOffloadGetVersion], "offloadGetVersion", "()J"},
      {&c[kOffloadCheckCapability], "offloadCheckCapability", "()Z"},
      {&c[kOffloadInitialize], "offloadInitialize", "()V"},
      {&c[kOffloadShutdown], "offloadShutdown", "()V"},
      {&c[kOffloadSetTimeout], "offloadSetTimeout", "(I)V"},
      {&c[kOffloadNotifyStateChange], "offloadNotifyStateChange", "(I)V"},
      {&c[kOffloadSendMessage], "offloadSendMessage", "([B[B)I"},
      {&c[kOffloadTransitionComplete], "offloadTransitionComplete", "()V"},
      {&c[kOffloadTransitionAbort], "offloadTransitionAbort", "(I)V"},
      {&c[kOffloadRequestTransmission], "offloadRequestTransmission", "()V"},
  };
  const MethodEntry print_writer[] = {{&g.println, "println", "(Ljava/lang/String;)V"}};
  const MethodEntry resource[] = {
      {&g.resource[0], "getType", "()I"},
      {&g.resource[1], "getResource", "()Ljava/lang/Object;"},
      {&g.resource[2], "getResourceAsArray", "()[Ljava/lang/Object;"},
  };
  const MethodEntry timed_item[] = {
      {&g.timed_item[0], "getStartTimeSec", "()J"},
      {&g.timed_item[1], "getEndTimeSec", "()J"},
      {&g.timed_item[2], "getData", "()Ljava/lang/Object;"},
  };
  // All four tables are required, and the first one that fails ends the chain and the load.
  if (RegisterMethods(env, kCallbacksClass, callbacks, kCallbackCount, nullptr, 0) != 0 ||
      RegisterMethods(env, "java/io/PrintWriter", print_writer, 1, nullptr, 0) != 0 ||
      RegisterMethods(env, kResourceClass, resource, 3, nullptr, 0) != 0 ||
      RegisterMethods(env, kTimedItemClass, timed_item, 3, nullptr, 0) != 0) {
    PRULI_LOG_ERROR(kPruliInvalid, "Invalid native methods", nullptr);
    return -1;
  }

  // The class is required, while its methods are optional.
  jclass a11y = env->FindClass(kA11yClass);
  if (a11y == nullptr) {
    env->ExceptionClear();
    PRULI_LOG_ERROR(kPruliInvalid, "A11y object has no class", kA11yClass);
    return -1;
  }
  // The position in this list is the slot number that the accessibility up-calls use, so the order
  // has to match their enum.
  static const char* const kA11y[kA11yCount][2] = {
      {"a11yStart", "()V"},
      {"a11yStartElement", "(JJLjava/lang/String;IZ)V"},
      {"a11ySetAriaLabel", "(JLjava/lang/String;)V"},
      {"a11ySetBoundingBox", "(JIIII)V"},
      {"a11ySetIsEnabled", "(JZ)V"},
      {"a11ySetClassId", "(JLjava/lang/String;)V"},
      {"a11yEndElement", "(J)V"},
      {"a11yEnd", "()V"},
  };
  // A missing accessibility method leaves its slot empty and the up-call
  // is skipped; the lookups stop at the first one missing, since no JNI
  // call may follow with an exception pending.
  for (int i = 0; i < kA11yCount; ++i) {
    // If a11ySetClassId at index 5 is missing, slots 0 to 4 are filled and 5 to 7 stay null, so
    // the end-of-element and end up-calls are skipped as well.
    g.a11y[i] = env->GetMethodID(a11y, kA11y[i][0], kA11y[i][1]);
    if (g.a11y[i] == nullptr) {
      env->ExceptionClear();
      break;
    }
  }
  env->DeleteLocalRef(a11y);

  // The first reference to this class was dropped after the natives were registered.
  bridge = env->FindClass(kBridgeClass);
  if (bridge == nullptr) {
    env->ExceptionClear();
    PRULI_LOG_ERROR(kPruliInvalid, "Could not find class", kBridgeClass);
    return -1;
  }
  // The Java long that holds the native context's address, read by ReadContextField.
  g.native_context_ptr = env->GetFieldID(bridge, "mNativeContextPtr", "J");
  env->DeleteLocalRef(bridge);
  if (g.native_context_ptr == nullptr) {
    env->ExceptionClear();
    PRULI_LOG_ERROR(kPruliInvalid, "Could not find field", "mNativeContextPtr");
    return -1;
  }
  // Comes last, so that no hook can make an up-call before the ids it needs are in place.
  AttachHost();
  return kJniVersion;
}

}  // namespace

BridgeGlobals& Globals() { return g_globals; }

// Leaves an exception pending that Java sees once the native call returns, so the caller should
// return soon after. With a null environment it uses the current thread's, but does not attach a
// thread that has none.
void ThrowTivro(JNIEnv* env, const char* message) {
  if (env == nullptr) {
    JavaVM* vm = g_globals.vm;
    if (vm == nullptr || vm->GetEnv(reinterpret_cast<void**>(&env), kJniVersion) != JNI_OK || env == nullptr) {
      PRULI_LOG_ERROR(kPruliInvalid, "Invalid argument", message);
      return;
    }
  }
  // The first failure wins, and neither FindClass nor ThrowNew may run with an exception pending.
  if (env->ExceptionCheck()) return;
  jclass cls = env->FindClass(kExceptionClass);
  if (cls == nullptr) return;  // FindClass left its own exception pending
  env->ThrowNew(cls, message != nullptr ? message : "");
  env->DeleteLocalRef(cls);
}

// Unlike ThrowTivro, a null environment makes this do nothing, and the exception carries no
// message.
void ThrowNullPointer(JNIEnv* env) {
  if (env == nullptr || env->ExceptionCheck()) return;
  jclass cls = env->FindClass("java/lang/NullPointerException");
  if (cls == nullptr) return;
  env->ThrowNew(cls, nullptr);
  env->DeleteLocalRef(cls);
}

// Gives the calling thread's environment, attaching the thread if need be, or null when no up-call
// can be made. The flag turns true only if this call did the attaching, which tells the caller
// whether there is something to detach; a thread must detach before it ends.
JNIEnv* UpcallEnv(bool* attached) {
  if (attached != nullptr) *attached = false;
  JavaVM* vm = g_globals.vm;
  if (vm == nullptr) return nullptr;
  JNIEnv* env = nullptr;
  if (vm->GetEnv(reinterpret_cast<void**>(&env), kJniVersion) == JNI_OK && env != nullptr) {
    // No JNI call may follow a pending exception: the up-call is skipped
    // and the first failure stays the one the host sees.
    return env->ExceptionCheck() ? nullptr : env;
  }
  // Reached when the VM has no environment for this thread, as on an engine worker.
  jint code = vm->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr);
  if (code != JNI_OK || env == nullptr) {
    PRULI_FATAL(code != JNI_OK ? static_cast<int>(code) : kPruliInvalid, "Could not attach thread", nullptr, nullptr);
    return nullptr;
  }
  if (attached != nullptr) *attached = true;
  return env;
}

// Tries the current context first, then the registry. With engine A current, asking for A or for
// null gives the current context, while asking for B goes to the map and gives null if B was never
// registered.
NativeContext* ContextForEngine(gluecontext* engine) {
  NativeContext* current = g_globals.current;
  if (current != nullptr && (engine == nullptr || current->engine == engine)) return current;
  std::lock_guard<std::mutex> lock(g_registry_mutex);
  // With neither an engine nor a current context, the context registered last is the answer, and
  // it may be null.
  if (engine == nullptr) return g_last_context;
  if (g_registry == nullptr) return nullptr;
  auto it = g_registry->find(engine);
  return it != g_registry->end() ? it->second : nullptr;
}

// The engine is the key, so it must be set in the context before this call. Registering the same
// engine again replaces its entry.
void RegisterContext(NativeContext* context) {
  std::lock_guard<std::mutex> lock(g_registry_mutex);
  if (g_registry == nullptr) g_registry = new std::map<gluecontext*, NativeContext*>;
  (*g_registry)[context->engine] = context;
  g_last_context = context;
}

// Has to run while the context still holds its engine pointer, since the entry is erased by that
// key.
void UnregisterContext(NativeContext* context) {
  std::lock_guard<std::mutex> lock(g_registry_mutex);
  if (g_registry != nullptr) g_registry->erase(context->engine);
  if (g_last_context == context) {
    // The last context must not keep pointing at one that was removed. The replacement is the
    // entry with the greatest engine pointer, or null when none is left.
    g_last_context = g_registry != nullptr && !g_registry->empty() ? g_registry->rbegin()->second : nullptr;
  }
}

// Milliseconds since boot, time asleep included. The seconds are widened before the
// multiplication, and the rest is cut off: 5 s and 250999999 ns give 5250.
int64_t ElapsedRealtime() {
  struct timespec ts;
  clock_gettime(CLOCK_BOOTTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// A debug time of 0 counts as not set, so the real clock is used then and also without an engine.
int64_t Now(gluecontext* engine) {
  int64_t debug = engine != nullptr ? glueGetDebugTime(engine) : 0;
  return debug != 0 ? debug : ElapsedRealtime();
}

// Gives 0 until Load has found the field, the same value as a Java object whose field is still 0.
jlong ReadContextField(JNIEnv* env, jobject object) {
  jfieldID field = g_globals.native_context_ptr;
  return field != nullptr ? env->GetLongField(object, field) : 0;
}

// True only if the lock was taken, and only then may UnlockEngine follow. A context without an
// engine gives false.
bool LockEngine(NativeContext* context) {
  return context->engine != nullptr && glueLockMultithreadingMutex(context->engine) == 0;
}

// Does not check the engine itself, but relies on LockEngine having succeeded.
void UnlockEngine(NativeContext* context) { glueUnlockMultithreadingMutex(context->engine); }

void EndCall() { glue_host_take_exception(nullptr, 0); }

}  // namespace ostel_jni

extern "C" {

JNIEXPORT jint JNI_OnLoad(JavaVM* vm, void* reserved) {
  (void)reserved;
  return ostel_jni::Load(vm);
}

// Needs a working environment to delete the global reference, so without one it reports and leaves
// the state as it is.
JNIEXPORT void JNI_OnUnload(JavaVM* vm, void* reserved) {
  (void)reserved;
  using ostel_jni::g_globals;
  JNIEnv* env = nullptr;
  if (vm == nullptr) {
    PRULI_FATAL(kPruliInvalid, "Invalid argument", nullptr, nullptr);
    return;
  }
  if (vm->GetEnv(reinterpret_cast<void**>(&env), ostel_jni::kJniVersion) != JNI_OK || env == nullptr) {
    PRULI_FATAL(kPruliInvalid, "Invalid argument", nullptr, nullptr);
    return;
  }
  // The hooks go first, so that none of them runs on ids, a class or a mutex that are being taken
  // down below.
  ostel_jni::DetachHost();
  if (g_globals.trove_value_class != nullptr) env->DeleteGlobalRef(g_globals.trove_value_class);
  g_globals.trove_value_class = nullptr;
  // Must come before ClearGlobals, which only overwrites the pointer and would leak the mutex.
  delete g_globals.library_mutex;
  ostel_jni::ClearGlobals();
}

}  // extern "C"
