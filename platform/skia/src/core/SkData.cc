// Byte blocks and output streams.
#include "include/core/SkData.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "include/core/SkStream.h"

namespace {
// Matches blocks from both malloc and calloc. The context argument exists only to fit the release
// signature.
void FreeProc(const void* ptr, void*) { std::free(const_cast<void*>(ptr)); }
}  // namespace

SkData::~SkData() {
  // A null proc means the bytes belong to someone else and are left alone.
  if (fProc != nullptr) fProc(fPtr, fContext);
}

sk_sp<SkData> SkData::MakeUninitialized(size_t length) {
  // malloc(0) may return null, so at least one byte is requested and null can only mean failure.
  // The recorded length is still 0.
  void* p = std::malloc(length > 0 ? length : 1);
  if (p == nullptr) return nullptr;
  return sk_sp<SkData>(new SkData(p, length, FreeProc, nullptr));
}

sk_sp<SkData> SkData::MakeZeroInitialized(size_t length) {
  void* p = std::calloc(length > 0 ? length : 1, 1);
  if (p == nullptr) return nullptr;
  return sk_sp<SkData>(new SkData(p, length, FreeProc, nullptr));
}

sk_sp<SkData> SkData::MakeWithCopy(const void* data, size_t length) {
  sk_sp<SkData> d = MakeUninitialized(length);
  // Skipping the copy at length 0 lets callers pass a null data pointer, which memcpy does not
  // allow.
  if (d && length > 0) std::memcpy(d->writable_data(), data, length);
  return d;
}

sk_sp<SkData> SkData::MakeWithProc(const void* ptr, size_t length, ReleaseProc proc, void* context) {
  return sk_sp<SkData>(new SkData(ptr, length, proc, context));
}

sk_sp<SkData> SkData::MakeEmpty() { return MakeUninitialized(0); }

// The result is set only after a complete read, and failures after the open fall through to the
// single fclose.
sk_sp<SkData> SkData::MakeFromFileName(const char path[]) {
  if (path == nullptr) return nullptr;
  FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return nullptr;
  sk_sp<SkData> result;
  if (std::fseek(f, 0, SEEK_END) == 0) {
    long size = std::ftell(f);
    if (size >= 0 && std::fseek(f, 0, SEEK_SET) == 0) {
      sk_sp<SkData> d = MakeUninitialized(static_cast<size_t>(size));
      // A short read leaves the result null. An empty file compares 0 with 0 and yields an empty,
      // non-null block.
      if (d && std::fread(d->writable_data(), 1, d->size(), f) == d->size()) result = std::move(d);
    }
  }
  std::fclose(f);
  return result;
}

bool SkData::equals(const SkData* other) const {
  if (other == nullptr) return false;
  if (fSize != other->fSize) return false;
  return fSize == 0 || std::memcmp(fPtr, other->fPtr, fSize) == 0;
}

SkWStream::~SkWStream() = default;

bool SkWStream::writeText(const char text[]) { return write(text, std::strlen(text)); }

bool SkDynamicMemoryWStream::write(const void* buffer, size_t size) {
  const auto* b = static_cast<const uint8_t*>(buffer);
  fBytes.insert(fBytes.end(), b, b + size);
  return true;
}

void SkDynamicMemoryWStream::copyTo(void* dst) const {
  if (!fBytes.empty()) std::memcpy(dst, fBytes.data(), fBytes.size());
}

sk_sp<SkData> SkDynamicMemoryWStream::detachAsData() {
  // The bytes are copied out before the clear, so the stream can be written again without touching
  // the returned data.
  sk_sp<SkData> d = SkData::MakeWithCopy(fBytes.data(), fBytes.size());
  fBytes.clear();
  return d;
}

// The constructor can't report a failed open. It leaves fFile null, and write then returns false.
SkFILEWStream::SkFILEWStream(const char path[]) : fFile(path != nullptr ? std::fopen(path, "wb") : nullptr) {}

SkFILEWStream::~SkFILEWStream() {
  if (fFile != nullptr) std::fclose(fFile);
}

bool SkFILEWStream::write(const void* buffer, size_t size) {
  if (fFile == nullptr) return false;
  if (std::fwrite(buffer, 1, size, fFile) != size) return false;
  // Advances only when the whole buffer was accepted.
  fWritten += size;
  return true;
}

void SkFILEWStream::flush() {
  if (fFile != nullptr) std::fflush(fFile);
}
