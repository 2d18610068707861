/*
 * Implements the native methods of the Java Parcel class on top of AParcel. Java keeps the
 * parcel's address as a long and passes it to each call, which turns it back into a pointer and
 * forwards to the matching AParcel function. A failed status becomes a pending Java exception.
 * RegisterParcelNatives must have bound the methods before Java calls them, while
 * AParcel_fromJavaParcel lets native code reach the same parcel through the object's field.
 */
#include "android/binder_parcel_jni.h"

#include <cstdint>
#include <string>

namespace {

// Looks the field up through the object's own class. If there is no such long field, the result is
// null and a Java exception is pending.
jfieldID NativePtrField(JNIEnv* env, jobject parcel) {
  jclass cls = env->GetObjectClass(parcel);
  jfieldID field = env->GetFieldID(cls, "mNativePtr", "J");
  env->DeleteLocalRef(cls);
  return field;
}

// Going through intptr_t keeps the conversion valid where pointers are narrower than the 64-bit
// jlong.
AParcel* Of(jlong ptr) { return reinterpret_cast<AParcel*>(static_cast<intptr_t>(ptr)); }

// ThrowNew only marks the exception as pending and native code runs on. A failed ReadInt therefore
// still returns its v, but Java sees the exception instead of the value.
void ThrowIfFailed(JNIEnv* env, binder_status_t status) {
  if (status == STATUS_OK) return;
  jclass cls = env->FindClass("java/lang/RuntimeException");
  if (cls) env->ThrowNew(cls, ("parcel error " + std::to_string(status)).c_str());
}

jlong Create(JNIEnv*, jclass) {
  return static_cast<jlong>(reinterpret_cast<intptr_t>(AParcel_create()));
}
void Destroy(JNIEnv*, jclass, jlong p) { AParcel_delete(Of(p)); }
jint DataSize(JNIEnv*, jclass, jlong p) { return AParcel_getDataSize(Of(p)); }
jint DataPosition(JNIEnv*, jclass, jlong p) { return AParcel_getDataPosition(Of(p)); }
void SetDataPosition(JNIEnv* env, jclass, jlong p, jint pos) {
  ThrowIfFailed(env, AParcel_setDataPosition(Of(p), pos));
}
jint ReadInt(JNIEnv* env, jclass, jlong p) {
  int32_t v = 0;
  ThrowIfFailed(env, AParcel_readInt32(Of(p), &v));
  return v;
}
jlong ReadLong(JNIEnv* env, jclass, jlong p) {
  int64_t v = 0;
  ThrowIfFailed(env, AParcel_readInt64(Of(p), &v));
  return v;
}
jbyte ReadByte(JNIEnv* env, jclass, jlong p) {
  int8_t v = 0;
  ThrowIfFailed(env, AParcel_readByte(Of(p), &v));
  return v;
}
jboolean ReadBoolean(JNIEnv* env, jclass, jlong p) {
  bool v = false;
  ThrowIfFailed(env, AParcel_readBool(Of(p), &v));
  return v ? JNI_TRUE : JNI_FALSE;
}
// A null string and an empty one stay distinct: a negative length sets the flag and gives Java
// null, while "" arrives as length 1, just the NUL, and becomes an empty string.
jstring ReadString(JNIEnv* env, jclass, jlong p) {
  struct Text {
    std::string value;
    bool null = false;
  } text;
  binder_status_t status =
      AParcel_readString(Of(p), &text, [](void* data, int32_t length, char** buffer) {
        auto* t = static_cast<Text*>(data);
        if (length < 0) {
          t->null = true;
          return true;
        }
        t->value.assign(static_cast<size_t>(length), '\0');
        *buffer = t->value.data();
        return true;
      });
  ThrowIfFailed(env, status);
  // With an exception pending, NewStringUTF must not be called, so failure returns here too.
  if (status != STATUS_OK || text.null) return nullptr;
  // The allocator's length counts the terminating NUL.
  if (!text.value.empty() && text.value.back() == '\0') text.value.pop_back();
  return env->NewStringUTF(text.value.c_str());
}
void WriteInt(JNIEnv* env, jclass, jlong p, jint v) {
  ThrowIfFailed(env, AParcel_writeInt32(Of(p), v));
}
void WriteLong(JNIEnv* env, jclass, jlong p, jlong v) {
  ThrowIfFailed(env, AParcel_writeInt64(Of(p), v));
}
void WriteByte(JNIEnv* env, jclass, jlong p, jbyte v) {
  ThrowIfFailed(env, AParcel_writeByte(Of(p), v));
}
void WriteBoolean(JNIEnv* env, jclass, jlong p, jboolean v) {
  ThrowIfFailed(env, AParcel_writeBool(Of(p), v == JNI_TRUE));
}
void WriteString(JNIEnv* env, jclass, jlong p, jstring v) {
  // Length -1 marks a null string, which ReadString turns back into null.
  if (v == nullptr) {
    ThrowIfFailed(env, AParcel_writeString(Of(p), nullptr, -1));
    return;
  }
  const char* chars = env->GetStringUTFChars(v, nullptr);
  // A null result means that the VM has already raised an exception.
  if (chars == nullptr) return;
  // The characters must be released on failure as well; JNI permits ReleaseStringUTFChars while an
  // exception is pending.
  ThrowIfFailed(env,
                AParcel_writeString(Of(p), chars, static_cast<int32_t>(std::string(chars).size())));
  env->ReleaseStringUTFChars(v, chars);
}

// Some jni.h headers declare these fields as plain char*, hence the casts from string literals.
JNINativeMethod Method(const char* name, const char* signature, void* fn) {
  return JNINativeMethod{const_cast<char*>(name), const_cast<char*>(signature), fn};
}

}  // namespace

// Returns the address without taking ownership. A field holding 0 comes out as null.
extern "C" AParcel* AParcel_fromJavaParcel(JNIEnv* env, jobject parcel) {
  if (env == nullptr || parcel == nullptr) return nullptr;
  jfieldID field = NativePtrField(env, parcel);
  if (field == nullptr) return nullptr;
  return Of(env->GetLongField(parcel, field));
}

namespace vek::binder_jni {

bool RegisterParcelNatives(JNIEnv* env) {
  jclass cls = env->FindClass("android/os/Parcel");
  if (cls == nullptr) {
    // Clears the lookup's exception so that the caller can go on making JNI calls after a false
    // result.
    env->ExceptionClear();
    return false;
  }
  // Each signature must agree with both the Java declaration and the C++ parameters: "(JI)V" is a
  // long and an int returning nothing, as in SetDataPosition. The JNIEnv and jclass arguments do
  // not appear in it.
  const JNINativeMethod methods[] = {
      Method("nativeCreate", "()J", reinterpret_cast<void*>(Create)),
      Method("nativeDestroy", "(J)V", reinterpret_cast<void*>(Destroy)),
      Method("nativeDataSize", "(J)I", reinterpret_cast<void*>(DataSize)),
      Method("nativeDataPosition", "(J)I", reinterpret_cast<void*>(DataPosition)),
      Method("nativeSetDataPosition", "(JI)V", reinterpret_cast<void*>(SetDataPosition)),
      Method("nativeReadInt", "(J)I", reinterpret_cast<void*>(ReadInt)),
      Method("nativeReadLong", "(J)J", reinterpret_cast<void*>(ReadLong)),
      Method("nativeReadByte", "(J)B", reinterpret_cast<void*>(ReadByte)),
      Method("nativeReadBoolean", "(J)Z", reinterpret_cast<void*>(ReadBoolean)),
      Method("nativeReadString", "(J)Ljava/lang/String;", reinterpret_cast<void*>(ReadString)),
      Method("nativeWriteInt", "(JI)V", reinterpret_cast<void*>(WriteInt)),
      Method("nativeWriteLong", "(JJ)V", reinterpret_cast<void*>(WriteLong)),
      Method("nativeWriteByte", "(JB)V", reinterpret_cast<void*>(WriteByte)),
      Method("nativeWriteBoolean", "(JZ)V", reinterpret_cast<void*>(WriteBoolean)),
      Method("nativeWriteString", "(JLjava/lang/String;)V", reinterpret_cast<void*>(WriteString)),
  };
  bool ok = env->RegisterNatives(cls, methods, sizeof(methods) / sizeof(methods[0])) == JNI_OK;
  if (!ok) env->ExceptionClear();
  env->DeleteLocalRef(cls);
  return ok;
}

}  // namespace vek::binder_jni
