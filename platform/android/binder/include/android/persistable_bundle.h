#pragma once

// A persistable bundle: a map from string keys to typed values (here the
// string and boolean values that interfaces carry), with its parcel form.
//
// Parcel form: int32 byte length of what follows, int32 magic 'BNDL', int32
// entry count, then per entry the key (string), an int32 type (0 string,
// 9 boolean) and the value (string, or bool).

#include <stdbool.h>
#include <stdint.h>

#include <android/binder_parcel.h>

#ifdef __cplusplus
extern "C" {
#endif

struct APersistableBundle;
typedef struct APersistableBundle APersistableBundle;

typedef char* (*APersistableBundle_stringAllocator)(int32_t sizeBytes, void* context);

APersistableBundle* APersistableBundle_new(void);
APersistableBundle* APersistableBundle_dup(const APersistableBundle* pBundle);
void APersistableBundle_delete(APersistableBundle* pBundle);
bool APersistableBundle_isEqual(const APersistableBundle* lhs, const APersistableBundle* rhs);
// A new bundle read from the parcel into *outBundle.
binder_status_t APersistableBundle_readFromParcel(const AParcel* parcel,
                                                  APersistableBundle** outBundle);
binder_status_t APersistableBundle_writeToParcel(const APersistableBundle* pBundle,
                                                 AParcel* parcel);
int32_t APersistableBundle_size(const APersistableBundle* pBundle);
// The number of entries removed (0 or 1).
int32_t APersistableBundle_erase(APersistableBundle* pBundle, const char* key);
void APersistableBundle_putBoolean(APersistableBundle* pBundle, const char* key, bool val);
void APersistableBundle_putString(APersistableBundle* pBundle, const char* key, const char* val);
bool APersistableBundle_getBoolean(const APersistableBundle* pBundle, const char* key, bool* val);
// The string's length in bytes (its buffer comes from stringAllocator with
// one more byte for the terminator); -1 when the key has no string, -2 when
// the allocator fails.
int32_t APersistableBundle_getString(const APersistableBundle* pBundle, const char* key, char** val,
                                     APersistableBundle_stringAllocator stringAllocator,
                                     void* context);

#ifdef __cplusplus
}
#endif
