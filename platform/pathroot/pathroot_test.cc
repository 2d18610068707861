#include "pathroot/pathroot.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "gtest/gtest.h"

namespace {

TEST(PathRoot, AbsolutePathsMoveUnderTheRootRelativeOnesStay) {
  vek::pathroot::ScopedRoot root("/tmp/simroot/");
  EXPECT_EQ(vek::pathroot::Resolve("/dev/pellak_bt"), "/tmp/simroot/dev/pellak_bt");
  EXPECT_EQ(vek::pathroot::Resolve("relative/file"), "relative/file");
  EXPECT_EQ(vek::pathroot::Resolve(""), "");
}

TEST(PathRoot, EnvironmentRootAppliesWhenNoneIsSet) {
  vek::pathroot::SetRoot("");
  setenv("VEK_SIM_ROOT", "/srv/watch", 1);
  EXPECT_EQ(vek::pathroot::Resolve("/data/vendor/log/mcu/x"), "/srv/watch/data/vendor/log/mcu/x");
  {
    vek::pathroot::ScopedRoot root("/other");
    EXPECT_EQ(vek::pathroot::Resolve("/sys/a"), "/other/sys/a");
  }
  unsetenv("VEK_SIM_ROOT");
  EXPECT_EQ(vek::pathroot::Resolve("/sys/a"), "/sys/a");
}

TEST(PathRoot, OpensFilesUnderTheRoot) {
  auto dir = std::filesystem::temp_directory_path() / "pathroot_test";
  std::filesystem::remove_all(dir);
  vek::pathroot::ScopedRoot root(dir.string());
  ASSERT_TRUE(vek::pathroot::MakeParentDirs("/data/vendor/test/file"));
  int fd = vek::pathroot::Open("/data/vendor/test/file", O_CREAT | O_WRONLY, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "x", 1), 1);
  close(fd);
  EXPECT_TRUE(std::filesystem::exists(dir / "data/vendor/test/file"));
  std::FILE* f = vek::pathroot::FOpen("/data/vendor/test/file", "r");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(std::fgetc(f), 'x');
  std::fclose(f);
  std::filesystem::remove_all(dir);
}

TEST(PathRoot, TempRootIsTheRootForItsScopeAndIsRemovedAfter) {
  vek::pathroot::ScopedRoot outer("/outer");
  std::string folder;
  {
    vek::pathroot::TempRoot root("pathroot_test_");
    folder = root.path();
    EXPECT_EQ(vek::pathroot::Root(), folder);
    EXPECT_NE(folder.find("pathroot_test_"), std::string::npos);
    ASSERT_TRUE(vek::pathroot::MakeParentDirs("/data/vendor/x/file"));
    std::FILE* f = vek::pathroot::FOpen("/data/vendor/x/file", "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
  }
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_EQ(vek::pathroot::Root(), "/outer");
}

}  // namespace
