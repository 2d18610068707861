#pragma once

// Host services of the Java host that the engine reaches through the
// callbacks object: number formatting, the wake lock and the code points
// of the font subset (served through the host bridge's hook).

#include <stddef.h>
#include <stdint.h>

#include "glue/glue_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// Formats through `formatInt` / `formatFloat`: the number of characters
// copied into the buffer (no terminating NUL), at most size - 1. The format
// word holds three signed 8-bit fields (bits 0-7, 8-15, 16-23) and a flag
// (bit 24).
int glueFormatInt(gluecontext* ctx, char* buffer, int size, int format, int value);
int glueFormatFloat(gluecontext* ctx, char* buffer, int size, int format, float value);
// 0 when the host took the wake lock, else 22.
int glueAcquireWakeLock(gluecontext* ctx);
int glueReleaseWakeLock(gluecontext* ctx);
// A "./Resources/" path from the host's `getTivroResource`: -1 (the resource
// handle, released with glueReleaseResource) with the data block in engine
// memory, else 0. Bytes come NUL-terminated with their own type; a host
// object is a block holding a global reference to it (type 9); a timed
// array a timed cache file in memory of references (type 14). The engine
// owns the block and the references.
int glueGetResource(gluecontext* ctx, const char* path, int* type, int* size, void** data);

#ifdef __cplusplus
}

typedef struct cachecontext cachecontext;

namespace ostel_jni {
// The engine's cache reads "./Resources/" paths through glueGetResource.
void InstallResourceHost(gluecontext* engine, cachecontext* cache);
// The host hook of the font subset's code points (android/glue_host.h):
// the callbacks object's `getCodepointsForFontSubset`; none on a Java
// exception or a null array.
const uint32_t* HostCodepointsForFontSubset(void* user, gluecontext* ctx, int64_t* count);
}  // namespace ostel_jni
#endif
