/*
 * Byte and string routines in the style of the C library, with int lengths and ASCII-only letter
 * tests that ignore the locale. They keep no state, and the pointers they return lead into the
 * caller's own arguments. Most report a null pointer or a negative length through PRULI_REPORT and
 * touch no memory; the substring search and the base name accept null quietly. The bounded copy is
 * built on the bounded append, which measures both strings first.
 */
#include "libc/pruli_string.h"

#include <cstddef>

#include "log/log.h"

extern "C" void pruli_string_function(void) {}

extern "C" {

int pruli_islower(int c) { return c >= 'a' && c <= 'z'; }
int pruli_isupper(int c) { return c >= 'A' && c <= 'Z'; }
int pruli_isalpha(int c) { return pruli_islower(c) || pruli_isupper(c); }
// Other values come back unchanged; 'C' gives 67 - 65 + 97 = 99, which is 'c'.
int pruli_tolower(int c) { return pruli_isupper(c) ? c - 'A' + 'a' : c; }
int pruli_toupper(int c) { return pruli_islower(c) ? c - 'a' + 'A' : c; }

void* pruli_memcpy(void* dst, const void* src, int n) {
  if (dst == nullptr || src == nullptr || n < 0) {
    PRULI_REPORT(kPruliInvalid);
    return dst;
  }
  if (dst == src || n == 0) return dst;
  unsigned char* d = static_cast<unsigned char*>(dst);
  const unsigned char* s = static_cast<const unsigned char*>(src);
  // Copies upwards, so the ranges must not overlap; pruli_memmove handles those that do.
  for (int i = 0; i < n; ++i) d[i] = s[i];
  return dst;
}

void* pruli_memmove(void* dst, const void* src, int n) {
  if (dst == nullptr || src == nullptr || n < 0) {
    PRULI_REPORT(kPruliInvalid);
    return dst;
  }
  if (dst == src || n == 0) return dst;
  // Overlapping ranges move as a copy through a buffer would.
  __builtin_memmove(dst, src, static_cast<size_t>(n));
  return dst;
}

void* pruli_memset(void* p, int byte, int n) {
  if (p == nullptr || n < 0) {
    PRULI_REPORT(kPruliInvalid);
    return p;
  }
  __builtin_memset(p, byte, static_cast<size_t>(n));
  return p;
}

int pruli_memcmp(const void* a, const void* b, int n) {
  if (a == nullptr || b == nullptr || n < 0) {
    PRULI_REPORT(kPruliInvalid);
    // Refused arguments give the same result as equal ranges.
    return 0;
  }
  if (a == b) return 0;
  const unsigned char* x = static_cast<const unsigned char*>(a);
  const unsigned char* y = static_cast<const unsigned char*>(b);
  for (int i = 0; i < n; ++i) {
    // Bytes compare unsigned, so 0x80 sorts after 0x7F.
    if (x[i] != y[i]) return x[i] - y[i];
  }
  return 0;
}

int pruli_strcmp(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return PRULI_REPORT(kPruliInvalid);
  const unsigned char* x = reinterpret_cast<const unsigned char*>(a);
  const unsigned char* y = reinterpret_cast<const unsigned char*>(b);
  // Testing x alone is enough: if only y has ended, the two bytes differ.
  while (*x != 0 && *x == *y) {
    ++x;
    ++y;
  }
  return *x - *y;
}

int pruli_strncmp(const char* a, const char* b, int n) {
  if (a == nullptr || b == nullptr) return PRULI_REPORT(kPruliInvalid);
  const unsigned char* x = reinterpret_cast<const unsigned char*>(a);
  const unsigned char* y = reinterpret_cast<const unsigned char*>(b);
  // A zero or negative n compares nothing and gives 0.
  for (int i = 0; i < n; ++i) {
    if (x[i] != y[i]) return x[i] - y[i];
    if (x[i] == 0) return 0;
  }
  return 0;
}

int pruli_strlen(const char* s) {
  if (s == nullptr) {
    PRULI_REPORT(kPruliInvalid);
    return 0;
  }
  int n = 0;
  while (s[n] != '\0') ++n;
  return n;
}

int pruli_strnlen(const char* s, int max) {
  if (s == nullptr) {
    // A null string with a limit of 0 is accepted without a report.
    if (max != 0) PRULI_REPORT(kPruliInvalid);
    return 0;
  }
  int n = 0;
  while (n < max && s[n] != '\0') ++n;
  return n;
}

char* pruli_strncpy(char* dst, const char* src, int n) {
  if (dst == nullptr || src == nullptr || n < 0) {
    PRULI_REPORT(kPruliInvalid);
    return dst;
  }
  int i = 0;
  for (; i < n && src[i] != '\0'; ++i) dst[i] = src[i];
  // Pads the rest with zeros. A source of n or more characters leaves no terminator: "abcd" with n
  // 3 stores just abc.
  for (; i < n; ++i) dst[i] = '\0';
  return dst;
}

char* pruli_strchr(const char* s, int c) {
  if (s == nullptr) {
    PRULI_REPORT(kPruliInvalid);
    return nullptr;
  }
  const char ch = static_cast<char>(c);
  for (;; ++s) {
    // Tested before the end check, so searching for 0 finds the terminator.
    if (*s == ch) return const_cast<char*>(s);
    if (*s == '\0') return nullptr;
  }
}

char* pruli_strrchr(const char* s, int c) {
  if (s == nullptr) {
    PRULI_REPORT(kPruliInvalid);
    return nullptr;
  }
  const char ch = static_cast<char>(c);
  const char* found = nullptr;
  for (;; ++s) {
    if (*s == ch) found = s;
    if (*s == '\0') return const_cast<char*>(found);
  }
}

char* pruli_strstr(const char* haystack, const char* needle) {
  if (haystack == nullptr) return nullptr;
  if (needle == nullptr || needle[0] == '\0') return const_cast<char*>(haystack);
  for (const char* h = haystack; *h != '\0'; ++h) {
    int i = 0;
    while (needle[i] != '\0' && h[i] == needle[i]) ++i;
    if (needle[i] == '\0') return const_cast<char*>(h);
  }
  return nullptr;
}

// size is the whole buffer. Appending "defghij" to "abc" with size 8 leaves room for 4, stores
// "abcdefg" and returns 10; a result of size or more means truncation.
int pruli_strlcat(char* dst, const char* src, int size) {
  if (dst == nullptr || src == nullptr) return PRULI_REPORT(kPruliInvalid);
  int src_len = pruli_strlen(src);
  if (size <= 0) return src_len;
  int dst_len = pruli_strnlen(dst, size);
  if (dst_len == size) {
    write_log_entry(__FILE__, __LINE__, 7, "Unterminated destination string", nullptr, nullptr, 0);
    // Terminate inside the buffer so the result is a string.
    dst[size - 1] = '\0';
    return size + src_len;
  }
  // One byte is kept for the terminator; dst_len is below size here, so room is never negative.
  int room = size - dst_len - 1;
  int copy = src_len < room ? src_len : room;
  for (int i = 0; i < copy; ++i) dst[dst_len + i] = src[i];
  dst[dst_len + copy] = '\0';
  if (copy < src_len) {
    write_log_entry(__FILE__, __LINE__, 7, "Truncated output string", nullptr, nullptr, 0);
  }
  return dst_len + src_len;
}

int pruli_strlcpy(char* dst, const char* src, int size) {
  if (dst == nullptr || src == nullptr) return PRULI_REPORT(kPruliInvalid);
  // Without this, emptying dst would erase the source too.
  if (dst == src) return pruli_strlen(src);
  if (size > 0) dst[0] = '\0';
  return pruli_strlcat(dst, src, size);
}

const char* pruli_basename(const char* path) {
  if (path == nullptr) return nullptr;
  const char* base = path;
  for (const char* p = path; *p != '\0'; ++p) {
    // Both separators count, and a path ending in one gives an empty name.
    if (*p == '/' || *p == '\\') base = p + 1;
  }
  return base;
}

}  // extern "C"
