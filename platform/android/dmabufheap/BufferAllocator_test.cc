/*
 * Checks that an allocation has the asked size and is truly shared, and that an unknown heap name
 * is refused.
 */
#include "dmabufheap/BufferAllocator.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

TEST(BufferAllocator, HeapsGiveSharedMemoryOfTheAskedLength) {
  BufferAllocator allocator;
  const int fd = allocator.Alloc("ostr,system", 8192, 0);
  ASSERT_GE(fd, 0);
  struct stat st;
  ASSERT_EQ(fstat(fd, &st), 0);
  EXPECT_EQ(st.st_size, 8192);
  void* first = mmap(nullptr, 8192, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  void* second = mmap(nullptr, 8192, PROT_READ, MAP_SHARED, fd, 0);
  ASSERT_NE(first, MAP_FAILED);
  ASSERT_NE(second, MAP_FAILED);
  // Written through one mapping and read through the other at the last byte, so private copies or
  // a short file would fail.
  static_cast<char*>(first)[8191] = 'z';
  EXPECT_EQ(static_cast<char*>(second)[8191], 'z');
  munmap(first, 8192);
  munmap(second, 8192);
  close(fd);

  EXPECT_EQ(allocator.Alloc("carveout", 4096, 0), -ENOENT);
}
