// ROM volume images from outside: any bytes are installed, searched and read
// without leaving the image.
//
// File records address their data by absolute 32-bit address, so each input
// is mapped at one fixed address (kRomFuzzImageAddress): the seeds are images
// built for it (romfs_seeds.cc) and reach the records and data behind the
// address checks. The mapping's bytes past the input are poisoned for the
// address sanitizer, so a read past the image is caught as with a heap copy.
#include <android/log_capture.h>
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "glue/glue.h"
#include "romfs/romfs.h"
#include "romfs/romfs_image.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/asan_interface.h>
#define ROMFS_FUZZ_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define ROMFS_FUZZ_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#endif
#endif
#if !defined(ROMFS_FUZZ_POISON) && defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define ROMFS_FUZZ_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define ROMFS_FUZZ_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#endif
#ifndef ROMFS_FUZZ_POISON
#define ROMFS_FUZZ_POISON(p, n) ((void)(p), (void)(n))
#define ROMFS_FUZZ_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace {

constexpr size_t kWindow = 1 << 20;

// The fixed window, or null when that address is taken (the inputs are then
// read from an exact-size heap copy, whose absolute addresses never match).
uint8_t* Window() {
  static uint8_t* window = [] {
    void* p = mmap(reinterpret_cast<void*>(pruli::testing::kRomFuzzImageAddress), kWindow, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    if (p == MAP_FAILED) return static_cast<uint8_t*>(nullptr);
    if (reinterpret_cast<uintptr_t>(p) != pruli::testing::kRomFuzzImageAddress) {
      munmap(p, kWindow);
      return static_cast<uint8_t*>(nullptr);
    }
    ROMFS_FUZZ_POISON(p, kWindow);
    return static_cast<uint8_t*>(p);
  }();
  return window;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static vek::android_log::ScopedCapture* mute = new vek::android_log::ScopedCapture(true);
  mute->Clear();
  static gluecontext* ctx = glueCreate(nullptr);
  std::vector<uint8_t> copy;
  uint8_t* image = Window();
  if (image != nullptr && size <= kWindow) {
    ROMFS_FUZZ_UNPOISON(image, size);
    if (size > 0) std::memcpy(image, data, size);
  } else {
    copy.assign(data, data + size);  // exact size, so that reading past it is caught
    image = copy.data();
  }
  romfs_volume volume{image, static_cast<uint32_t>(size)};
  romfs_context* romfs = create_romfs_context(ctx);
  uint32_t sum = 0;
  if (set_rom_files(romfs, 0, &volume) == 0 && has_romfs_volume(romfs, 0)) {
    int count = get_rom_files_count(romfs, 0);
    for (int i = 1; i < count; ++i) {
      const uint8_t* record = get_rom_file(romfs, 0, i);
      const uint8_t* buffer = get_romfs_file_buffer(record);
      uint32_t length = get_romfs_file_length(record);
      for (uint32_t j = 0; buffer != nullptr && j < length; ++j) sum += buffer[j];
      sum += static_cast<uint32_t>(get_romfs_volume_number(romfs, record));
    }
    int64_t ms = 0;
    get_romfs_volume_timestamp(romfs, 0, &ms);
    int index = -1;
    find_rom_file_from_all_volumes(romfs, "face.svgml", &index);
  }
  for (const char* name : {"a", "face.svgml", "img/bg.png", "fonts/main.ttf"}) {
    const uint8_t* record = find_rom_file(&volume, name, static_cast<int>(strlen(name)));
    const uint8_t* buffer = get_romfs_file_buffer(record);
    for (uint32_t j = 0; buffer != nullptr && j < get_romfs_file_length(record); ++j) sum += buffer[j];
  }
  delete_romfs_context(romfs);
  if (image != copy.data()) ROMFS_FUZZ_POISON(image, size);
  return static_cast<int>(sum & 0);
}
