// The daemon's start-up and its early exits, run as a program under a
// scratch root.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Gives each test its own root directory, with helpers to fake the device tree, run the daemon
// binary and read back the properties it set.
class StartupTest : public ::testing::Test {
 protected:
  // Process id and test name keep parallel runs apart; leftovers under the same name are cleared
  // first.
  StartupTest()
      : root_(std::filesystem::temp_directory_path() /
              ("sup_startup_" + std::to_string(getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_ / "dev/__properties__");
  }
  ~StartupTest() override { std::filesystem::remove_all(root_); }

  void WriteMcuType(uint32_t type) {
    std::filesystem::create_directories(root_ / "proc/device-tree/mcu");
    std::ofstream out(root_ / "proc/device-tree/mcu/mcu_type", std::ios::binary);
    // Device-tree cells are big-endian, so type 2 is written as the bytes 0, 0, 0, 2.
    const std::array<char, 4> cell = {static_cast<char>(type >> 24), static_cast<char>(type >> 16),
                                      static_cast<char>(type >> 8), static_cast<char>(type)};
    out.write(cell.data(), cell.size());
  }
  // Runs the daemon; its exit status, with its log in `log`.
  int Run(std::string* log) {
    const std::string command =
        "VEK_SIM_ROOT=" + root_.string() + " " + MCU_SUPERVISORD + " </dev/null 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) log->append(buffer, n);
    const int status = pclose(pipe);
    // A run ended by a signal gives -1, which no normal exit status can equal.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string Property(const std::string& name) {
    // A missing file reads as an empty string, which is how a property that was not set shows up.
    std::ifstream in(root_ / "dev/__properties__" / name);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  std::filesystem::path root_;
};

TEST_F(StartupTest, UnsupportedMcuTypeWithAnMcuExits255) {
  WriteMcuType(2);
  std::string log;
  // The daemon's main returns -1, of which the exit status keeps only the low eight bits, 255.
  EXPECT_EQ(Run(&log), 255);
  EXPECT_NE(log.find("Unsupported MCU type: 2"), std::string::npos) << log;
  EXPECT_EQ(Property("vendor.vek.state"), "booting");
  EXPECT_EQ(Property("ctl.stop"), "");
}

// WriteMcuType is not called, so the root holds no mcu_type file.
TEST_F(StartupTest, NoMcuStopsTheServiceAndExits1) {
  std::string log;
  EXPECT_EQ(Run(&log), 1);
  EXPECT_EQ(Property("ctl.stop"), "mcu_supervisord");
  EXPECT_EQ(log.find("Unsupported MCU type"), std::string::npos) << log;
}

}  // namespace
