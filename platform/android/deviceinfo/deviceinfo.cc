/*
 * Reads one-cell device-tree properties under the path root, giving 0 on failure.
 */
#include "vek/deviceinfo/deviceinfo.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "pathroot/pathroot.h"

namespace vek::deviceinfo {
namespace {

int32_t ReadCell(const char* node) {
  const int fd = pathroot::Open(node, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  // One byte more than a cell, so a longer property shows up as n == 5 and is refused.
  uint8_t cell[5];
  ssize_t n;
  do {
    n = read(fd, cell, sizeof(cell));
  } while (n < 0 && errno == EINTR);
  close(fd);
  if (n != 4) return 0;
  // Bytes 00 00 00 03 give 3 on hosts of either byte order.
  return static_cast<int32_t>((uint32_t{cell[0]} << 24) | (uint32_t{cell[1]} << 16) |
                              (uint32_t{cell[2]} << 8) | uint32_t{cell[3]});
}

}  // namespace

int32_t GetMcuType() { return ReadCell(kMcuTypeNode); }
int32_t GetDeviceType() { return ReadCell(kDeviceTypeNode); }

}  // namespace vek::deviceinfo
