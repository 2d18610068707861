#pragma once

// The descriptor behind a Java `android.os.SharedMemory`.

#include <jni.h>

#ifdef __cplusplus
extern "C" {
#endif

// A duplicate of the object's descriptor, which the caller closes; -1 when
// the object has none.
int ASharedMemory_dupFromJava(JNIEnv* env, jobject shared_memory);

#ifdef __cplusplus
}
#endif
