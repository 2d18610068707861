// The platform-information patch and the whole-image check on flash images:
// the first two bytes are the ELF's offset in the image, the rest the image.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "copro_fw_update/tolvek_image_set.h"
#include "copro_fw_update/tolvek_log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tolvek_deamon_log::set_level(0);
  if (size < 2) return 0;
  const size_t offset = static_cast<size_t>(data[0]) | static_cast<size_t>(data[1]) << 8;
  std::vector<uint8_t> image(data + 2, data + size);
  const size_t before = image.size();
  (void)flash_image_fault(image, offset);
  patch_platform_info(image, offset, platform_info{});
  if (image.size() != before) __builtin_trap();
  return 0;
}
