// composer_sim as its own process opens liblumcal_algorithm_adapter.so by
// name and drives the HDR library, with and without the outside modules on
// the loader's path.
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace {

struct SimRun {
  int status;
  std::string output;
};

SimRun RunComposerSim(const std::string& library_path, const std::string& extra_env = "") {
  std::string script = std::string(VEK_COMPOSER_SCRIPTS) + "/hdr_capabilities.txt";
  std::string command = "env LD_LIBRARY_PATH=" + library_path + " " + extra_env + " " +
                        VEK_COMPOSER_SIM + " " + script + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  SimRun run{-1, ""};
  if (pipe == nullptr) {
    return run;
  }
  std::array<char, 512> buffer;
  while (fgets(buffer.data(), buffer.size(), pipe) != nullptr) {
    run.output += buffer.data();
  }
  int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TEST(ComposerSimE2e, ModulesPresentGiveHdr10PlusAndTheAdaptersLuminance) {
  SimRun run = RunComposerSim(std::string(VEK_PLUGIN_DIR) + ":" + VEK_DISPLAY_MODULE_DIR);
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("open liblumcal_algorithm_adapter.so rc=0"), std::string::npos);
  EXPECT_NE(run.output.find("hdr.get version rc=0 branch=256 minor=1 patch=2"), std::string::npos);
  EXPECT_NE(run.output.find("hdr.get capabilities rc=0 tm_block_mask=55 hdr10plus=1"),
            std::string::npos)
      << run.output;
  // The adapter double's panel: 600 x (2048 / 4095)^2.2.
  EXPECT_NE(run.output.find("hdr.get backlight rc=0 nits=130.65"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("hdr.release rc=0"), std::string::npos);
}

TEST(ComposerSimE2e, ModulesAbsentGiveNoHdr10PlusAndLinearLuminance) {
  SimRun run = RunComposerSim(VEK_PLUGIN_DIR);
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("hdr.set display_info rc=0"), std::string::npos);
  EXPECT_NE(run.output.find("hdr.get capabilities rc=0 tm_block_mask=55 hdr10plus=0"),
            std::string::npos)
      << run.output;
  // Linear: 600 nits x 2048 / 4095.
  EXPECT_NE(run.output.find("hdr.get backlight rc=0 nits=300.07"), std::string::npos) << run.output;
}

TEST(ComposerSimE2e, LogLevelTwoFromThePropertyAddsDetailedMessages) {
  std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("composer_sim_root_" + std::to_string(getpid()));
  std::filesystem::create_directories(root / "dev/__properties__");
  std::ofstream(root / "dev/__properties__/vendor.display.hdrloglevel") << "2";
  std::string command = "env LD_LIBRARY_PATH=" + std::string(VEK_PLUGIN_DIR) +
                        " VEK_SIM_ROOT=" + root.string() + " " + VEK_COMPOSER_SIM + " " +
                        VEK_COMPOSER_SCRIPTS + "/hdr_capabilities.txt 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  std::array<char, 512> buffer;
  while (fgets(buffer.data(), buffer.size(), pipe) != nullptr) {
    output += buffer.data();
  }
  pclose(pipe);
  std::filesystem::remove_all(root);
  EXPECT_NE(output.find("default linear interpolation method for panel real-time brightness"),
            std::string::npos)
      << output;
}

}  // namespace
