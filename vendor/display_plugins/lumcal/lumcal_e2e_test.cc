// composer_sim as its own process loads both lumcal libraries into itself by
// file name (the game adapter's module on the loader's path), drives the
// four-layer script through both adapters and writes each packed block and
// the test frame through each 3D LUT.
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

TEST(LumcalE2e, FourLayersThroughBothLibrariesWriteTheirBlocks) {
  fs::path dir = fs::temp_directory_path() / ("lumcal_e2e_" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::string command = "cd " + dir.string() + " && env LD_LIBRARY_PATH=" + VEK_PLUGIN_DIR + ":" +
                        VEK_DISPLAY_MODULE_DIR + " " + VEK_COMPOSER_SIM + " " +
                        VEK_COMPOSER_SCRIPTS + "/lumcal_four_layers.txt 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  std::array<char, 512> buffer;
  while (fgets(buffer.data(), buffer.size(), pipe) != nullptr) {
    output += buffer.data();
  }
  int status = pclose(pipe);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
  auto has = [&output](const std::string& text) { return output.find(text) != std::string::npos; };
  EXPECT_TRUE(has("lumcal.init algo rc=0")) << output;
  EXPECT_TRUE(has("lumcal.init gcp rc=0")) << output;
  // Three layers configured per frame by the colour adapter (the game layer
  // is the game adapter's), recomputed only on the first frame.
  EXPECT_TRUE(has("lumcal.frames algo rc=0 frames=300 failures=0 configs=900 recomputes=3"))
      << output;
  EXPECT_TRUE(has("lumcal.frames gcp rc=0 frames=300 failures=0 configs=300 recomputes=300"))
      << output;
  EXPECT_TRUE(has("lumcal.write algo 1 rc=0 igc=256 csc=9 gc=256 block13=written")) << output;
  EXPECT_TRUE(has("lumcal.write algo 2 rc=0 lut_entries=4913")) << output;
  EXPECT_TRUE(has("lumcal.write algo 3 rc=0 lut_entries=4913")) << output;
  EXPECT_TRUE(has("lumcal.write algo 4 rc=-95")) << output;
  EXPECT_TRUE(has("lumcal.write gcp 4 rc=0 lut_entries=4913")) << output;
  EXPECT_TRUE(has("de_valid=1 block14=written")) << output;
  // One command a frame and one for the last write (packed from the cache).
  EXPECT_TRUE(has("lumcal.dpps_commands count=301 last=Ltm:ConstantAls:Primary:250")) << output;
  for (const char* name : {"hdr10", "hlg", "game"}) {
    EXPECT_EQ(fs::file_size(dir / (std::string(name) + "_block12.bin")), 117932u) << name;
    std::ifstream png(dir / (std::string(name) + "_frame.png"), std::ios::binary);
    char signature[8] = {};
    png.read(signature, 8);
    EXPECT_EQ(std::string(signature + 1, 3), "PNG") << name;
  }
  EXPECT_EQ(fs::file_size(dir / "sdr_block4.bin"), 8u);
  EXPECT_EQ(fs::file_size(dir / "game_block14.bin"), 72u);
  EXPECT_FALSE(fs::exists(dir / "game_in_algo_block12.bin"));
  fs::remove_all(dir);
}

}  // namespace
