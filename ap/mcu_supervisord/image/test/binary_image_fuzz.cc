// Binary images: header blocks, boot-image offset, token database, manifest.
#include "fuzz_root.h"
#include "mcu_supervisord/image/firmware_image.h"
#include "mcu_supervisord/image/vek_manifest.h"

// Writes each input to one fixed path and runs the binary loader, then the manifest loader, which
// reads the file even when the first load failed.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = "/vendor/firmware/fuzz.bin";
  mcu_supervisord::fuzz::WriteInput(path, data, size);
  mcu_supervisord::BinaryImageLoader image = mcu_supervisord::BinaryImageLoader::Load(path);
  if (image.status().ok()) {
    // Equality is allowed, since the header blocks may fill the whole file.
    if (image.boot_image_offset() > image.file_size()) __builtin_trap();
    (void)image.GetDetokenizer();
  }
  (void)mcu_supervisord::VekManifest::LoadFromFile(
      path, mcu_supervisord::VekManifest::AppManifest::kDiagnostic);
  return 0;
}
