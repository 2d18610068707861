#pragma once

// The asset cache as the engine context creates and deletes it.

#include "glue/glue_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// The cache context: the engine context and the cache's own recursive mutex.
typedef struct cache_context cache_context;

void* create_cache(gluecontext* ctx);
void delete_cache(void* cache);
int lock_cache(void* cache);
int unlock_cache(void* cache);

// The name under which the compiled markup of a markup path is stored: with
// `with_directory`, in the host's compiled-markup directory (else the work
// directory); `hashed` names it by the path's hash ("%08X"), otherwise by
// the path with '/', ':' and '\\' written as '-' (a leading '.', '/', ':' or
// '\\' becomes '#'), cut at a '#', and ".cache". 0, 22 for missing
// arguments or no room for the hash, 7 when the name and
// ".cache" leave fewer than 8 bytes.
int make_compiled_xml_path(gluecontext* ctx, const char* path, char* out, int size, int with_directory, int hashed);

#ifdef __cplusplus
}
#endif
