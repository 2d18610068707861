// Fuzz target: a patch-RAM (".hcd") file, read record by record as the
// firmware download reads it.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "bluetooth_hal/legacy/hci/bt_bcm_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using android::hardware::bluetooth::PatchRead;
  const int fd = memfd_create("hcd", MFD_CLOEXEC);
  if (fd < 0) return 0;
  if (write(fd, data, size) == static_cast<ssize_t>(size) && lseek(fd, 0, SEEK_SET) == 0) {
    android::hardware::bluetooth::PatchRecord record;
    ssize_t count = 0;
    size_t consumed = 0;
    while (ReadPatchRecord(fd, record, count) == PatchRead::kRecord) {
      consumed += 3u + record.length;
      if (consumed > size) __builtin_trap();
    }
  }
  close(fd);
  return 0;
}
