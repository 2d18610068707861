// Hardware buffers as Java objects.
#include <android/hardware_buffer_jni.h>

#include <cstdint>

namespace {
constexpr char kClass[] = "android/hardware/HardwareBuffer";
}  // namespace

extern "C" {

jobject AHardwareBuffer_toHardwareBuffer(JNIEnv* env, AHardwareBuffer* buffer) {
  if (env == nullptr || buffer == nullptr) return nullptr;
  jclass cls = env->FindClass(kClass);
  if (cls == nullptr) {
    // A failed lookup leaves a Java exception pending. It is cleared so that the caller sees just
    // the null.
    env->ExceptionClear();
    return nullptr;
  }
  jmethodID init = env->GetMethodID(cls, "<init>", "(J)V");
  if (init == nullptr) {
    env->ExceptionClear();
    env->DeleteLocalRef(cls);
    return nullptr;
  }
  // Taken before the object exists, so the address it stores is already backed by a reference. If
  // construction fails, the reference is given back below.
  AHardwareBuffer_acquire(buffer);
  jobject object =
      env->NewObject(cls, init, static_cast<jlong>(reinterpret_cast<uintptr_t>(buffer)));
  env->DeleteLocalRef(cls);
  if (object == nullptr) AHardwareBuffer_release(buffer);
  return object;
}

AHardwareBuffer* AHardwareBuffer_fromHardwareBuffer(JNIEnv* env, jobject hardware_buffer) {
  if (env == nullptr || hardware_buffer == nullptr) return nullptr;
  jclass cls = env->GetObjectClass(hardware_buffer);
  jfieldID field = env->GetFieldID(cls, "mNativeObject", "J");
  env->DeleteLocalRef(cls);
  if (field == nullptr) {
    env->ExceptionClear();
    return nullptr;
  }
  // The field stores the address as a 64-bit integer, so a value of 0 comes back as null. A caller
  // that keeps the buffer longer than the Java object must acquire it.
  return reinterpret_cast<AHardwareBuffer*>(
      static_cast<uintptr_t>(env->GetLongField(hardware_buffer, field)));
}

}  // extern "C"
