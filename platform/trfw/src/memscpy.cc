#include "trfw/memscpy.h"

#include <cstring>

extern "C" size_t memscpy(void* dst, size_t dst_size, const void* src, size_t src_size) {
  size_t n = dst_size < src_size ? dst_size : src_size;
  if (n != 0) std::memcpy(dst, src, n);
  return n;
}

extern "C" size_t memsmove(void* dst, size_t dst_size, const void* src, size_t src_size) {
  size_t n = dst_size < src_size ? dst_size : src_size;
  if (n != 0) std::memmove(dst, src, n);
  return n;
}
