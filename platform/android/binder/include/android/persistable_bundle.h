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
void APersistableBundle_putInt(APersistableBundle* pBundle, const char* key, int32_t val);
void APersistableBundle_putLong(APersistableBundle* pBundle, const char* key, int64_t val);
void APersistableBundle_putDouble(APersistableBundle* pBundle, const char* key, double val);
bool APersistableBundle_getBoolean(const APersistableBundle* pBundle, const char* key, bool* val);
bool APersistableBundle_getInt(const APersistableBundle* pBundle, const char* key, int32_t* val);
bool APersistableBundle_getLong(const APersistableBundle* pBundle, const char* key, int64_t* val);
bool APersistableBundle_getDouble(const APersistableBundle* pBundle, const char* key, double* val);
// The keys holding a value of the kind, in ascending order: the return is
// the byte size of the key pointers; when bufferSizeBytes is at least that,
// outKeys receives one string per key, each from stringAllocator (the
// terminator included). -1 when the allocator fails.
int32_t APersistableBundle_getBooleanKeys(const APersistableBundle* pBundle, char** outKeys,
                                          int32_t bufferSizeBytes,
                                          APersistableBundle_stringAllocator stringAllocator,
                                          void* context);
int32_t APersistableBundle_getLongKeys(const APersistableBundle* pBundle, char** outKeys,
                                       int32_t bufferSizeBytes,
                                       APersistableBundle_stringAllocator stringAllocator,
                                       void* context);
int32_t APersistableBundle_getDoubleKeys(const APersistableBundle* pBundle, char** outKeys,
                                         int32_t bufferSizeBytes,
                                         APersistableBundle_stringAllocator stringAllocator,
                                         void* context);
// The string's length in bytes (its buffer comes from stringAllocator with
// one more byte for the terminator); -1 when the key has no string, -2 when
// the allocator fails.
int32_t APersistableBundle_getString(const APersistableBundle* pBundle, const char* key, char** val,
                                     APersistableBundle_stringAllocator stringAllocator,
                                     void* context);

#ifdef __cplusplus
}
#endif
