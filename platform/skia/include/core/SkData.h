#pragma once

#include <cstddef>
#include <cstdint>

#include "include/core/SkRefCnt.h"

// An immutable block of bytes.
class SkData : public SkRefCnt {
 public:
  typedef void (*ReleaseProc)(const void* ptr, void* context);

  static sk_sp<SkData> MakeWithCopy(const void* data, size_t length);
  static sk_sp<SkData> MakeUninitialized(size_t length);
  static sk_sp<SkData> MakeZeroInitialized(size_t length);
  // Takes the bytes without copying; `proc` (may be null) runs when the data
  // goes away.
  static sk_sp<SkData> MakeWithProc(const void* ptr, size_t length, ReleaseProc proc, void* context);
  static sk_sp<SkData> MakeWithoutCopy(const void* data, size_t length) {
    return MakeWithProc(data, length, nullptr, nullptr);
  }
  // Null when the file cannot be read.
  static sk_sp<SkData> MakeFromFileName(const char path[]);
  static sk_sp<SkData> MakeEmpty();

  ~SkData() override;

  size_t size() const { return fSize; }
  bool isEmpty() const { return fSize == 0; }
  const void* data() const { return fPtr; }
  const uint8_t* bytes() const { return static_cast<const uint8_t*>(fPtr); }
  // Only for data made uninitialised (or zeroed) and not yet shared.
  void* writable_data() { return const_cast<void*>(fPtr); }
  bool equals(const SkData* other) const;

 private:
  SkData(const void* ptr, size_t size, ReleaseProc proc, void* context)
      : fPtr(ptr), fSize(size), fProc(proc), fContext(context) {}

  const void* fPtr;
  size_t fSize;
  ReleaseProc fProc;
  void* fContext;
};
