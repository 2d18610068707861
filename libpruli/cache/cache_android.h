#pragma once

// Host bitmaps and strings of the application processor's Java runtime:
// a bitmap object becomes a texture, a string a text.

#include <jni.h>

#include "cache/cache.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { kCacheJniVersion = 0x00010006 };

// The Java runtime the cache attaches to (null: none, loads of host
// objects fail with 22).
void set_cache_java_vm(JavaVM* vm);
JavaVM* get_cache_java_vm(void);

int get_bitmap_buffer(gluecontext* ctx, JNIEnv* env, jobject bitmap, uint32_t* out_format, int* out_width,
                      int* out_height, int32_t* out_length, int32_t* in_out_allocated, void** holder);
int get_jstring_data(gluecontext* ctx, JNIEnv* env, jstring string, uint32_t* out_format, int32_t* out_length,
                     void** out_data);

#ifdef __cplusplus
}
#endif
