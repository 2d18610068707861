/*
 * Builds repeatable test values from an integer seed and compares them, so two processes can agree
 * on a value without exchanging it. Overload resolution on the value's type picks the code, and
 * the compound types here call Fill and Same again for their members. Nothing is shared between
 * calls: the seed alone decides the content. Handles are compared by what they refer to, as their
 * numbers and pointers mean nothing in another process, and a missing descriptor or buffer is
 * never the same as anything, not even as another missing one.
 */
#pragma once

// Values of the cross-process tests, for the types every package shares:
// Fill(value, seed) sets a value made from the seed, Same(a, b) compares
// two (descriptors by the content of the file they point at, hardware
// buffers by their description). Records add their own overloads
// (e2e_fixtures.h of each package), then e2e_values_templates.h adds
// arrays, optional values and interfaces.

#include <aidl/android/hardware/common/Ashmem.h>
#include <aidl/android/hardware/common/NativeHandle.h>
#include <android/binder_auto_utils.h>
#include <android/hardware_buffer.h>
#include <android/hardware_buffer_aidl.h>
#include <android/sharedmem.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace e2e {

// True for odd positive seeds, so neighbouring seeds give opposite values.
inline void Fill(bool* v, int s) { *v = s % 2 == 1; }
// The remainder keeps the value within int8_t. Seeds 7 and 107 both give 7.
inline void Fill(int8_t* v, int s) { *v = static_cast<int8_t>(s % 100); }
inline void Fill(char16_t* v, int s) { *v = static_cast<char16_t>(u'A' + s % 26); }
inline void Fill(int32_t* v, int s) { *v = 1000 + s; }
// Too large for 32 bits, so a value cut to an int on the way would differ.
inline void Fill(int64_t* v, int s) { *v = 10000000000LL + s; }
// Halves are exact in a float for seeds below 2^23, which lets Same use plain equality.
inline void Fill(float* v, int s) { *v = 0.5f + static_cast<float>(s); }
inline void Fill(double* v, int s) { *v = 0.25 + s; }
inline void Fill(uint8_t* v, int s) { *v = static_cast<uint8_t>(s); }
inline void Fill(std::string* v, int s) { *v = "text-" + std::to_string(s); }
// Gives underlying values 0 to 4 for seeds from zero up, whether or not the enum names them.
template <typename E>
requires std::is_enum_v<E>
void Fill(E* v, int s) { *v = static_cast<E>(s % 5); }

// The constraint keeps strings, handles and records away from this template, so they reach their
// own overloads.
template <typename T>
requires(std::is_arithmetic_v<T> || std::is_enum_v<T>) bool Same(T a, T b) { return a == b; }
inline bool Same(const std::string& a, const std::string& b) { return a == b; }

// A shared-memory region holding "region-<seed>".
inline void Fill(ndk::ScopedFileDescriptor* v, int s) {
  std::string text = "region-" + std::to_string(s);
  int fd = ASharedMemory_create("e2e", 4096);
  // Writing at an explicit offset leaves the file position alone, and ContentOf reads the same
  // way, so a value can be compared repeatedly.
  if (fd >= 0) (void)::pwrite(fd, text.data(), text.size(), 0);
  // Hands ownership to v. After a failed creation this stores the negative number, which Same then
  // rejects.
  v->set(fd);
}
// Returns up to 32 bytes, including the zero bytes after the text, since the string is built with
// an explicit length.
inline std::string ContentOf(const ndk::ScopedFileDescriptor& fd) {
  char buffer[32] = {};
  ssize_t n = fd.get() < 0 ? -1 : ::pread(fd.get(), buffer, sizeof(buffer), 0);
  return n < 0 ? std::string("<unreadable>") : std::string(buffer, static_cast<size_t>(n));
}
inline bool Same(const ndk::ScopedFileDescriptor& a, const ndk::ScopedFileDescriptor& b) {
  return a.get() >= 0 && b.get() >= 0 && ContentOf(a) == ContentOf(b);
}

inline void Fill(aidl::android::hardware::common::Ashmem* v, int s) {
  Fill(&v->fd, s);
  // Has to match the size of the region created by the descriptor overload.
  v->size = 4096;
}
inline bool Same(const aidl::android::hardware::common::Ashmem& a,
                 const aidl::android::hardware::common::Ashmem& b) {
  return a.size == b.size && Same(a.fd, b.fd);
}

inline void Fill(aidl::android::hardware::common::NativeHandle* v, int s) {
  v->fds.resize(1);
  Fill(&v->fds[0], s);
  v->ints = {s, s + 1};
}
inline bool Same(const aidl::android::hardware::common::NativeHandle& a,
                 const aidl::android::hardware::common::NativeHandle& b) {
  // The size check comes first because the loop indexes b with a's bounds.
  if (a.fds.size() != b.fds.size() || a.ints != b.ints) return false;
  for (size_t i = 0; i < a.fds.size(); ++i) {
    if (!Same(a.fds[i], b.fds[i])) return false;
  }
  return true;
}

inline void Fill(aidl::android::hardware::HardwareBuffer* v, int s) {
  AHardwareBuffer_Desc desc{};
  // The width carries the seed: 10 gives 8 + 2 = 10. Seeds eight apart give equal descriptions.
  desc.width = 8 + static_cast<uint32_t>(s % 8);
  desc.height = 4;
  desc.layers = 1;
  desc.format = AHARDWAREBUFFER_FORMAT_R8G8B8A8_UNORM;
  desc.usage = AHARDWAREBUFFER_USAGE_CPU_READ_OFTEN | AHARDWAREBUFFER_USAGE_CPU_WRITE_OFTEN;
  AHardwareBuffer* buffer = nullptr;
  // The reference from the allocation passes to v. On failure v stays as it was.
  if (AHardwareBuffer_allocate(&desc, &buffer) == 0) v->reset(buffer);
}
// Pixels, usage and stride take no part in the comparison.
inline bool Same(const aidl::android::hardware::HardwareBuffer& a,
                 const aidl::android::hardware::HardwareBuffer& b) {
  if (a.get() == nullptr || b.get() == nullptr) return false;
  AHardwareBuffer_Desc da{}, db{};
  AHardwareBuffer_describe(a.get(), &da);
  AHardwareBuffer_describe(b.get(), &db);
  return da.width == db.width && da.height == db.height && da.format == db.format &&
         da.layers == db.layers;
}

}  // namespace e2e
