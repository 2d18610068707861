/*
 * Holds plain data definitions without functions; a tensor ties together an element type, a data
 * pointer, a shape and a size in bytes.
 */
#pragma once

// The kit's C types that the firmware touches: statuses, element types and
// tensors.

#include <cstddef>
#include <cstdint>

typedef enum TfLiteStatus {
  kTfLiteOk = 0,
  kTfLiteError = 1,
  kTfLiteDelegateError = 2,
  kTfLiteApplicationError = 3,
  kTfLiteDelegateDataNotFound = 4,
  kTfLiteDelegateDataWriteError = 5,
  kTfLiteDelegateDataReadError = 6,
  kTfLiteUnresolvedOps = 7,
  kTfLiteCancelled = 8,
} TfLiteStatus;

typedef enum TfLiteType {
  kTfLiteNoType = 0,
  kTfLiteFloat32 = 1,
  kTfLiteInt32 = 2,
  kTfLiteUInt8 = 3,
  kTfLiteInt64 = 4,
  kTfLiteString = 5,
  kTfLiteBool = 6,
  kTfLiteInt16 = 7,
  kTfLiteComplex64 = 8,
  kTfLiteInt8 = 9,
  kTfLiteFloat16 = 10,
  kTfLiteFloat64 = 11,
} TfLiteType;

// sizeof covers only the fixed part, so allocations must add size * sizeof(int): with 4-byte ints,
// three dimensions take 4 + 12 bytes.
typedef struct TfLiteIntArray {
  int size;
  int data[];
} TfLiteIntArray;

// One address seen through different pointer types; the tensor's type tells which member fits.
typedef union TfLitePtrUnion {
  int32_t* i32;
  int64_t* i64;
  float* f;
  char* raw;
  const char* raw_const;
  uint8_t* uint8;
  int8_t* int8;
  int16_t* i16;
  void* data;
} TfLitePtrUnion;

typedef struct TfLiteTensor {
  TfLiteType type;
  TfLitePtrUnion data;
  TfLiteIntArray* dims;
  // Size of the whole data block, not the number of elements.
  size_t bytes;
  bool is_variable;
} TfLiteTensor;
