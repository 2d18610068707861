#include "vfs/vfs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "glue/glue.h"
#include "glue/glue_file.h"
#include "pathroot/pathroot.h"
#include "testing/fake_host.h"

namespace {

namespace fs = std::filesystem;

class VfsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test programs that run at the same time out of each other's directory.
    // Tests within one process share the path, so each needs the previous TearDown to have removed
    // it.
    root = fs::temp_directory_path() / ("pruli_vfs_" + std::to_string(getpid()));
    fs::create_directories(root / "data");
    scoped = std::make_unique<vek::pathroot::ScopedRoot>(root.string());
    ctx = glueCreate(nullptr);
  }
  void TearDown() override {
    EXPECT_EQ(glueDelete(ctx), 0);
    EXPECT_EQ(host.Outstanding(), 0u);
    scoped.reset();
    fs::remove_all(root);
  }
  // The path is appended as text, so it must begin with a slash. The temporary stream closes at
  // the end of the statement, which puts the content on disk before the next vfs call.
  void Write(const std::string& system_path, const std::string& content) {
    std::ofstream(root.string() + system_path, std::ios::binary) << content;
  }
  pruli::testing::FakeHost host;
  fs::path root;
  std::unique_ptr<vek::pathroot::ScopedRoot> scoped;
  gluecontext* ctx = nullptr;
};

TEST_F(VfsTest, DiskPrefixAndMasksChooseTheFileSystem) {
  Write("/data/a.txt", "hello");
  vfs_file* file = open_vfs_file(ctx, "disk:///data/a.txt", "rb", 0);
  ASSERT_NE(file, nullptr);
  char buf[8] = {};
  // The result counts items: 8 of one byte are asked for and the file holds 5. The zeroed buffer
  // supplies the NUL that the string comparison needs.
  EXPECT_EQ(read_vfs_file(buf, 1, 8, file), 5);
  EXPECT_STREQ(buf, "hello");
  EXPECT_EQ(vfs_file_size(file), 5);
  EXPECT_EQ(seek_vfs_file(file, 1, SEEK_SET), 0);
  EXPECT_EQ(tell_vfs_file(file), 1);
  EXPECT_EQ(close_vfs_file(file), 0);
  // Bits 0 and 3 reach the disk, with the path as given.
  file = open_vfs_file(ctx, "/data/a.txt", "rb", 0x8);
  ASSERT_NE(file, nullptr);
  close_vfs_file(file);
  host.log().Clear();
  // Mask 4 sets bit 2 alone, which opens nothing here even with the disk prefix, and the empty log
  // shows that this is a quiet refusal.
  EXPECT_EQ(open_vfs_file(ctx, "disk:///data/a.txt", "rb", 4), nullptr);
  EXPECT_TRUE(host.log().Entries().empty());
}

TEST_F(VfsTest, RelativePathsOpenInTheWorkingDirectory) {
  fs::path previous = fs::current_path();
  fs::current_path(root);
  Write("/a.txt", "x");
  vfs_file* file = open_vfs_file(ctx, "disk://a.txt", "rb", 0);
  // The working directory belongs to the whole process, so it is restored before the assertion
  // that may leave the test early.
  fs::current_path(previous);
  ASSERT_NE(file, nullptr);
  close_vfs_file(file);
}

TEST_F(VfsTest, RefusedAndMissingOpens) {
  Write("/data/a.txt", "x");
  EXPECT_EQ(open_vfs_file(ctx, "/data/a.txt", "r+", 0), nullptr);
  EXPECT_EQ(get_vfs_errno(ctx), 1);
  // The refused mode above leaves traces on the host. They are dropped here so that the empty
  // exception list below speaks for the missing file alone.
  host.exceptions.clear();
  glue_host_take_exception(nullptr, 0);
  host.log().Clear();
  EXPECT_EQ(open_vfs_file(ctx, "/data/missing", "rb", 0), nullptr);
  EXPECT_EQ(get_vfs_errno(ctx), 2);
  EXPECT_TRUE(host.exceptions.empty());  // not found is no error
  EXPECT_EQ(unlink_vfs_file(ctx, "/data/missing", 0), 2);
  int64_t ms;
  EXPECT_EQ(get_vfs_file_change_time(ctx, "/data/missing", 0, &ms), 2);
  EXPECT_EQ(update_vfs_file_modified_time(ctx, "/data/missing", 0), 2);
  EXPECT_TRUE(host.exceptions.empty());
}

TEST_F(VfsTest, WriteMapAndUnlink) {
  vfs_file* file = create_vfs_file(ctx, "/data/out.bin", 16, 0);
  ASSERT_NE(file, nullptr);
  const char data[] = "0123456789";
  // Five items of two bytes give 5, not 10. The file gets the ten digits without the array's
  // terminating NUL.
  EXPECT_EQ(write_vfs_file(data, 2, 5, file), 5);
  EXPECT_EQ(write_vfs_file(nullptr, 0, 5, file), 0);
  EXPECT_EQ(read_vfs_file(nullptr, 1, 1, file), 0);  // a null buffer only for nothing
  EXPECT_EQ(close_vfs_file(file), 0);

  const void* mapped = nullptr;
  int size = 0;
  vfs_file* mapping = map_vfs_file(ctx, &mapped, &size, "disk:///data/out.bin", 0);
  ASSERT_NE(mapping, nullptr);
  ASSERT_EQ(size, 10);
  EXPECT_EQ(std::string(static_cast<const char*>(mapped), 10), "0123456789");
  EXPECT_EQ(host.AllocationsOfKind(18), 3);  // file record, mapping record, data
  EXPECT_EQ(unmap_vfs_file(mapping), 0);

  Write("/data/empty", "");
  mapping = map_vfs_file(ctx, &mapped, &size, "/data/empty", 0);
  ASSERT_NE(mapping, nullptr);
  // Both outputs still hold the first mapping's values, so these checks also prove that mapping an
  // empty file overwrites them. Success is told by the returned mapping, not by the data pointer.
  EXPECT_EQ(mapped, nullptr);
  EXPECT_EQ(size, 0);
  unmap_vfs_file(mapping);

  int64_t before;
  ASSERT_EQ(get_vfs_file_change_time(ctx, "/data/out.bin", 0, &before), 0);
  EXPECT_GT(before, 0);
  EXPECT_EQ(update_vfs_file_modified_time(ctx, "/data/out.bin", 0), 0);
  EXPECT_EQ(unlink_vfs_file(ctx, "/data/out.bin", 0), 0);
  EXPECT_FALSE(fs::exists(root / "data/out.bin"));
}

TEST_F(VfsTest, FreeSpaceOfAMissingPathComesFromItsParent) {
  long data = get_vfs_free_space(ctx, "/data", 0);
  ASSERT_GE(data, 0);
  // None of x, y and z exists, so the lookup has to climb several levels to reach /data.
  EXPECT_EQ(get_gluefs_free_space(ctx, "/data/x/y/z"), data);
  EXPECT_LE(data, 0x7FFFFFFFL);
}

TEST(VfsPaths, ExtensionsAndMounts) {
  EXPECT_EQ(is_vfs_filepath_extension("image.png", ".png"), 1);
  EXPECT_EQ(is_vfs_filepath_extension("image.png", ".PNG"), 0);
  EXPECT_EQ(is_vfs_filepath_extension("png", ".png"), 0);
  pruli::testing::FakeHost host;
  EXPECT_EQ(is_vfs_filepath_extension("", ".png"), 0);
  std::string long_path(511, 'a');
  // The path does end in "a", so the 0 comes from its length of 511 and not from the comparison.
  EXPECT_EQ(is_vfs_filepath_extension(long_path.c_str(), "a"), 0);
  EXPECT_TRUE(host.Logged("Error 75"));
  const char* prefix = nullptr;
  int length = 0;
  EXPECT_EQ(get_vfs_mount_string("disk://x", &prefix, &length), 0);
  EXPECT_STREQ(prefix, "disk://");
  EXPECT_EQ(length, 7);
  EXPECT_EQ(get_vfs_mount_string("flash://x", &prefix, &length), 2);
  const char* path;
  EXPECT_EQ(resolve_vfs_system_directory_path(nullptr, 1, &path), 0);
  EXPECT_STREQ(path, "flash://data/private");
  EXPECT_EQ(resolve_vfs_system_directory_path(nullptr, 2, &path), 22);
  EXPECT_EQ(map_vfs_file_to_memory(nullptr, "x", 0), nullptr);
}

}  // namespace
