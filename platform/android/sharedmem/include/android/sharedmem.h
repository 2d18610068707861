#pragma once

// Shared-memory regions of the platform: each is a file descriptor.

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// A new region of the size; its descriptor, or -1 with errno set.
int ASharedMemory_create(const char* name, size_t size);
// The region's size in bytes; 0 for a descriptor that is not one.
size_t ASharedMemory_getSize(int fd);

#ifdef __cplusplus
}
#endif
