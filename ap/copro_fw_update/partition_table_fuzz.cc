// The partition table as installed in the image folder of a private root.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "copro_fw_update/tolvek_image_set.h"
#include "copro_fw_update/tolvek_log.h"
#include "pathroot/pathroot.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Made on the first input and kept for the life of the process, so later inputs overwrite the
  // same table file. The dummy "x" makes MakeParentDirs create the image folder itself.
  static vek::pathroot::TempRoot* const root = [] {
    tolvek_deamon_log::set_level(0);
    auto* made = new vek::pathroot::TempRoot("copro_table_fuzz_");
    vek::pathroot::MakeParentDirs(std::string(kTolvekImageDir) + "x");
    return made;
  }();
  (void)root;
  const std::string path = std::string(kTolvekImageDir) + kTolvekPartitionTable;
  std::FILE* file = vek::pathroot::FOpen(path.c_str(), "wb");
  if (file == nullptr) return 0;
  // Opening with "wb" has already truncated the file, so an empty input is parsed as an empty
  // table.
  if (size > 0) std::fwrite(data, 1, size, file);
  std::fclose(file);
  tolvek_image_set images;
  images.parsePartitionAndSaveFw();
  return 0;
}
