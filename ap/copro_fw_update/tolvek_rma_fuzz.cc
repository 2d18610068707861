// Dump-channel frames as the co-processor sends them, into a dump client
// under a private root: the checks, and (with the CRC made right, so that
// the handling is reached) CONNECT, reads, writes and disconnects at any
// offsets and lengths; nothing reads past the frame or the file. The dump
// files an input made are removed after it (a CONNECT makes one of up to
// 16 MiB), and the root when the run ends.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "copro_fw_update/dfu_frame.h"
#include "copro_fw_update/tolvek_log.h"
#include "copro_fw_update/tolvek_rma.h"
#include "pathroot/pathroot.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = [] {
    tolvek_deamon_log::set_level(0);
    return true;
  }();
  (void)quiet;
  static vek::pathroot::TempRoot root("copro_rma_fuzz_");
  static tolvek_rma* const rma = new tolvek_rma();
  rma_frame frame;
  if (parse_rma_frame(data, size, frame) && frame.length > size) __builtin_trap();
  rma->rma_conn_res_event_cb(data, size);
  if (size >= kRmaHeaderSize) {
    std::vector<uint8_t> fixed(data, data + size);
    const uint32_t length = dfu_read_le32(&fixed[4]);
    if (length >= kRmaHeaderSize && length <= size) {
      dfu_write_le32(&fixed[0], dfu_crc32(&fixed[4], length - 4));
      if (!parse_rma_frame(fixed.data(), fixed.size(), frame)) __builtin_trap();
      rma->rma_conn_res_event_cb(fixed.data(), fixed.size());
    }
  }
  std::error_code ignored;
  std::filesystem::remove_all(vek::pathroot::Resolve(kRmaDirectory), ignored);
  return 0;
}
