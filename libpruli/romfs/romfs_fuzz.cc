// ROM volume images from outside: any bytes are installed, searched and read
// without leaving the image.
#include <android/log_capture.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "glue/glue.h"
#include "romfs/romfs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static vek::android_log::ScopedCapture* mute = new vek::android_log::ScopedCapture(true);
  mute->Clear();
  static gluecontext* ctx = glueCreate(nullptr);
  // An exact-size copy, so that reading past it is caught.
  std::vector<uint8_t> image(data, data + size);
  romfs_volume volume{image.data(), static_cast<uint32_t>(image.size())};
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
  }
  for (const char* name : {"a", "face.svgml", "img/bg.png"}) {
    const uint8_t* record = find_rom_file(&volume, name, static_cast<int>(strlen(name)));
    const uint8_t* buffer = get_romfs_file_buffer(record);
    for (uint32_t j = 0; buffer != nullptr && j < get_romfs_file_length(record); ++j) sum += buffer[j];
  }
  delete_romfs_context(romfs);
  return static_cast<int>(sum & 0);
}
