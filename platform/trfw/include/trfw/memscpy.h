// Bounded copies: at most the destination size is written.
#ifndef TRFW_MEMSCPY_H_
#define TRFW_MEMSCPY_H_

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Both return the number of bytes copied: the smaller of the two sizes.
size_t memscpy(void* dst, size_t dst_size, const void* src, size_t src_size);
size_t memsmove(void* dst, size_t dst_size, const void* src, size_t src_size);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // TRFW_MEMSCPY_H_
