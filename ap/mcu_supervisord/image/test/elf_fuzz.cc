// ELF images: every section, the stage lookup, the token database and the
// manifest section.
#include "fuzz_root.h"
#include "mcu_supervisord/image/firmware_image.h"
#include "mcu_supervisord/image/vek_manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = "/vendor/firmware/fuzz.elf";
  mcu_supervisord::fuzz::WriteInput(path, data, size);
  {
    mcu_supervisord::elf_loader::ElfLoader elf(path);
    size_t total = 0;
    for (const auto* list : {&elf.loadable(), &elf.other()}) {
      for (const auto& section : *list) {
        // Touch the first and last byte: the data must lie in the file.
        if (section.data != nullptr && section.size != 0) {
          total += std::to_integer<uint8_t>(section.data[0]) +
                   std::to_integer<uint8_t>(section.data[section.size - 1]);
        }
      }
    }
    (void)elf.GetFirmwareFromSection(".tbl_bin");
    (void)total;
  }
  (void)mcu_supervisord::GetDetokenizerFromElfFile(path);
  (void)mcu_supervisord::VekManifest::LoadFromFile(
      path, mcu_supervisord::VekManifest::AppManifest::kDiagnostic);
  return 0;
}
