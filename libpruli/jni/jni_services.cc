// Host services over the callbacks object.
#include "jni/jni_services.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "glue/glue.h"
#include "glue/glue_host_bridge.h"
#include "jni/jni_bridge.h"
#include "log/log.h"

namespace {

using ostel_jni::Callback;
using ostel_jni::ContextForEngine;
using ostel_jni::Globals;
using ostel_jni::NativeContext;

// Gathers what an upcall needs: the NativeContext behind the engine context, handed out through
// `out`, and a JNIEnv to call with. `out` is filled before the checks, so after a null return it
// may hold null or a context without callbacks. The callers test the returned env first and touch
// the context only after that. A callback whose method ID is unset is reported as invalid.
JNIEnv* ServiceEnv(gluecontext* ctx, Callback method, NativeContext** out) {
  NativeContext* context = ContextForEngine(ctx);
  *out = context;
  if (context == nullptr || context->callbacks == nullptr || Globals().callbacks[method] == nullptr) {
    PRULI_REPORT(kPruliInvalid);
    return nullptr;
  }
  JNIEnv* env = ostel_jni::UpcallEnv();
  if (env == nullptr) PRULI_FATAL(kPruliInvalid, "Invalid argument", nullptr, nullptr);
  return env;
}

// Takes byte `index` of the format word as a signed number. The shift is done unsigned and the
// cast to int8_t brings the sign back: for 0x0100FF05, field 0 is 5, field 1 is -1 and field 2 is
// 0, while bit 24, which the callers read themselves, is 1.
int8_t Field(int format, int index) {
  return static_cast<int8_t>((static_cast<uint32_t>(format) >> (8 * index)) & 0xFF);
}

// Copies the Java string's characters (without NUL), cut to size - 1.
int CopyResult(JNIEnv* env, jstring text, char* buffer, int size, const char* function) {
  if (env->ExceptionCheck() || text == nullptr) return 0;
  const char* chars = env->GetStringUTFChars(text, nullptr);
  int length = chars != nullptr ? static_cast<int>(strlen(chars)) : 0;
  // An empty string counts as a failed format, just like unreadable characters. The local
  // reference is dropped here and on the normal path, because a thread that stays in native code
  // would otherwise gather one for each number formatted.
  if (chars == nullptr || length == 0) {
    if (chars != nullptr) env->ReleaseStringUTFChars(text, chars);
    env->DeleteLocalRef(text);
    return PRULI_REPORT(kPruliInvalid), 0;
  }
  // The limit is size - 1: with size 4, "1234" is logged and cut to "123", while "123" passes
  // whole.
  if (length >= size) {
    glueLogPrint(__FILE__, __LINE__, 3, nullptr, "%s()  Buffer too small for format.", function);
    length = size - 1;
  }
  memcpy(buffer, chars, static_cast<size_t>(length));
  env->ReleaseStringUTFChars(text, chars);
  env->DeleteLocalRef(text);
  return length;
}

}  // namespace

extern "C" {

int glueFormatInt(gluecontext* ctx, char* buffer, int size, int format, int value) {
  if (buffer == nullptr || size <= 0) return PRULI_REPORT(kPruliInvalid), 0;
  NativeContext* context;
  JNIEnv* env = ServiceEnv(ctx, ostel_jni::kFormatInt, &context);
  if (env == nullptr) return 0;
  auto text = static_cast<jstring>(
      env->CallObjectMethod(context->callbacks, Globals().callbacks[ostel_jni::kFormatInt], static_cast<jint>(value),
                            static_cast<jboolean>((format >> 24) & 1), static_cast<jint>(Field(format, 0))));
  return CopyResult(env, text, buffer, size, "glueFormatInt");
}

int glueFormatFloat(gluecontext* ctx, char* buffer, int size, int format, float value) {
  if (buffer == nullptr || size <= 0) return PRULI_REPORT(kPruliInvalid), 0;
  NativeContext* context;
  JNIEnv* env = ServiceEnv(ctx, ostel_jni::kFormatFloat, &context);
  if (env == nullptr) return 0;
  // The integer form sends field 0 alone; here all three signed fields follow the flag.
  auto text = static_cast<jstring>(env->CallObjectMethod(
      context->callbacks, Globals().callbacks[ostel_jni::kFormatFloat], static_cast<jdouble>(value),
      static_cast<jboolean>((format >> 24) & 1), static_cast<jint>(Field(format, 0)),
      static_cast<jint>(Field(format, 1)), static_cast<jint>(Field(format, 2))));
  return CopyResult(env, text, buffer, size, "glueFormatFloat");
}

int glueAcquireWakeLock(gluecontext* ctx) {
  NativeContext* context;
  JNIEnv* env = ServiceEnv(ctx, ostel_jni::kAcquireWakeLock, &context);
  if (env == nullptr) return kPruliInvalid;
  jboolean taken = env->CallBooleanMethod(context->callbacks, Globals().callbacks[ostel_jni::kAcquireWakeLock]);
  // The exception is tested first, because the returned boolean has no meaning while one is
  // pending.
  if (env->ExceptionCheck() || !taken) {
    glueLogPrint(__FILE__, __LINE__, 3, nullptr, "%s():%d Failed to acquire wake lock!", "glueAcquireWakeLock",
                 __LINE__);
    return kPruliInvalid;
  }
  return 0;
}

int glueReleaseWakeLock(gluecontext* ctx) {
  NativeContext* context;
  JNIEnv* env = ServiceEnv(ctx, ostel_jni::kReleaseWakeLock, &context);
  if (env == nullptr) return kPruliInvalid;
  env->CallVoidMethod(context->callbacks, Globals().callbacks[ostel_jni::kReleaseWakeLock]);
  return env->ExceptionCheck() ? kPruliInvalid : 0;
}

}  // extern "C"

namespace ostel_jni {

// The code points the callbacks object's `getCodepointsForFontSubset` gives,
// kept per thread until that thread asks again.
const uint32_t* HostCodepointsForFontSubset(void* user, gluecontext* ctx, int64_t* count) {
  (void)user;
  // The caller gets a pointer into this vector, so it stays valid after return but only until the
  // same thread calls again. Clearing it first means that an early return leaves no points from
  // the last call.
  thread_local std::vector<uint32_t> points;
  points.clear();
  *count = 0;
  NativeContext* context;
  JNIEnv* env = ServiceEnv(ctx, kGetCodepointsForFontSubset, &context);
  if (env == nullptr) return nullptr;
  auto array = static_cast<jintArray>(
      env->CallObjectMethod(context->callbacks, Globals().callbacks[kGetCodepointsForFontSubset]));
  if (env->ExceptionCheck() || array == nullptr) return nullptr;
  const jsize length = env->GetArrayLength(array);
  if (length > 0) {
    points.resize(static_cast<size_t>(length));
    // uint32_t and jint have the same width, so the Java ints land in the vector bit for bit.
    env->GetIntArrayRegion(array, 0, length, reinterpret_cast<jint*>(points.data()));
  }
  env->DeleteLocalRef(array);
  *count = static_cast<int64_t>(points.size());
  return points.empty() ? nullptr : points.data();
}

}  // namespace ostel_jni
