#pragma once

// The engine's character, string and memory routines (ASCII only; bytes
// compare as unsigned). Bad pointers and negative lengths are reported with
// 22 through fatal_error and give a harmless result instead of a crash.

#ifdef __cplusplus
extern "C" {
#endif

int pruli_islower(int c);
int pruli_isupper(int c);
int pruli_isalpha(int c);
int pruli_tolower(int c);
int pruli_toupper(int c);

void* pruli_memcpy(void* dst, const void* src, int n);
void* pruli_memmove(void* dst, const void* src, int n);
void* pruli_memset(void* p, int byte, int n);
int pruli_memcmp(const void* a, const void* b, int n);

int pruli_strcmp(const char* a, const char* b);
int pruli_strncmp(const char* a, const char* b, int n);
int pruli_strlen(const char* s);
int pruli_strnlen(const char* s, int max);
char* pruli_strncpy(char* dst, const char* src, int n);
char* pruli_strchr(const char* s, int c);
char* pruli_strrchr(const char* s, int c);
char* pruli_strstr(const char* haystack, const char* needle);
// Append / copy with truncation; the result is always terminated inside
// `size`. Both return the length the whole result would have.
int pruli_strlcat(char* dst, const char* src, int size);
int pruli_strlcpy(char* dst, const char* src, int size);
// The part of a path after its last '/' or '\' (the whole path without one).
const char* pruli_basename(const char* path);

#ifdef __cplusplus
}
#endif
