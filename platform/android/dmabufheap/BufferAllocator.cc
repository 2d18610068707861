/*
 * Serves the known heap names from memfd files and reports failures as negative errno values.
 */
#include "dmabufheap/BufferAllocator.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

int BufferAllocator::Alloc(const std::string& heap_name, size_t len, unsigned int /*heap_flags*/,
                           size_t /*legacy_align*/) {
  if (heap_name != "system" && heap_name != "ostr,system") {
    return -ENOENT;
  }
  const int fd = memfd_create(heap_name.c_str(), MFD_CLOEXEC);
  if (fd < 0) {
    return -errno;
  }
  if (ftruncate(fd, static_cast<off_t>(len)) != 0) {
    // Saved first, since close may overwrite errno.
    const int err = errno;
    close(fd);
    return -err;
  }
  return fd;
}
