#pragma once

// A JNI stand-in for engine tests: one JavaVM whose GetEnv hands out an
// environment with the string functions (GetStringUTFChars,
// ReleaseStringUTFChars) and the reference functions (DeleteLocalRef,
// DeleteGlobalRef) filled in; every other slot is null. Objects are fake
// strings and fake bitmaps made below; a deleted reference frees its object.
// The fake counts live objects and locked bitmaps so a test can check that
// the engine released everything it was handed.

#include <jni.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

JavaVM* fake_jni_vm(void);
// Makes GetEnv fail (JNI_EDETACHED) while `on` is set.
void fake_jni_set_detached(int on);
jobject fake_jni_new_string(const char* utf8);
// A bitmap of `format` (AndroidBitmapFormat) with `stride` bytes per row;
// `pixels` (stride * height bytes) is copied.
jobject fake_jni_new_bitmap(uint32_t width, uint32_t height, uint32_t stride, int32_t format,
                            uint32_t flags, const void* pixels);
// Makes lockPixels fail for this bitmap.
void fake_jni_fail_lock(jobject bitmap);
int fake_jni_live_objects(void);
int fake_jni_locked_bitmaps(void);

#ifdef __cplusplus
}
#endif
