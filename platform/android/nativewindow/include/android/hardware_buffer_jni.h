#pragma once

// Hardware buffers as Java `android.hardware.HardwareBuffer` objects: the
// object holds one reference to the buffer in its `mNativeObject` field.

#include <android/hardware_buffer.h>
#include <jni.h>

#ifdef __cplusplus
extern "C" {
#endif

// A new Java object holding a new reference to the buffer; null when the
// class or its constructor "(J)V" is missing.
jobject AHardwareBuffer_toHardwareBuffer(JNIEnv* env, AHardwareBuffer* buffer);
// The buffer the Java object holds (no reference is taken); null for none.
AHardwareBuffer* AHardwareBuffer_fromHardwareBuffer(JNIEnv* env, jobject hardware_buffer);

#ifdef __cplusplus
}
#endif
