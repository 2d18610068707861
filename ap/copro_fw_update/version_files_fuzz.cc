// The version files' text and the version record checked against it: the
// first 308 bytes are a record, the rest the text of a version file.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "copro_fw_update/tolvek_image_set.h"
#include "copro_fw_update/tolvek_log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tolvek_deamon_log::set_level(0);
  wear_firmware_info_t record{};
  const size_t head = size < sizeof(record) ? size : sizeof(record);
  if (head > 0) std::memcpy(&record, data, head);
  tolvek_meta_info meta;
  parse_tolvek_meta_text(std::string(reinterpret_cast<const char*>(data) + head, size - head),
                         meta);
  for (const auto* field : {&record.apps_version, &record.dsp_version, &record.bt_version}) {
    if (tolvek_version_text(*field).size() > kTolvekVersionTextSize) __builtin_trap();
  }
  return 0;
}
