// composer_sim as its own process opens liblumcal_algorithm_adapter.so by
// name and drives the HDR library, with and without the outside modules on
// the loader's path.
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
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

// The standard output of a shell command.
std::string Shell(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    return output;
  }
  std::array<char, 512> buffer;
  while (fgets(buffer.data(), buffer.size(), pipe) != nullptr) {
    output += buffer.data();
  }
  pclose(pipe);
  return output;
}

// A PQ 1000-nit layer through the analysis and the 3D LUT for a 600-nit
// panel, its LUT dumped: the composer's script, run in a folder of its own.
TEST(ComposerSimE2e, PqLayerLutAndItsDumpFiles) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("composer_sim_lut_" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  fs::copy_file(fs::path(VEK_COMPOSER_DATA) / "hdr_tone_mapping.xml", dir / "hdr_tone_mapping.xml");
  const std::string output =
      Shell("cd " + dir.string() + " && env LD_LIBRARY_PATH=" + VEK_PLUGIN_DIR + " " +
            VEK_COMPOSER_SIM + " " + VEK_COMPOSER_SCRIPTS + "/hdr_pq_lut.txt 2>/dev/null");
  EXPECT_NE(output.find("hdr.set xml_file rc=0"), std::string::npos) << output;
  EXPECT_NE(output.find("hdr.set panel rc=0"), std::string::npos) << output;
  // Histogram and static metadata (flags 1 and 2), peak 1000 nits.
  EXPECT_NE(output.find("hdr.analyze rc=0 flags=11 peak=1000 "), std::string::npos) << output;
  EXPECT_NE(output.find("hdr.lut3d rc=0 valid=1 size=17 custom_grid=1 "), std::string::npos)
      << output;
  EXPECT_NE(output.find("hdr.lut3d rc=0 valid=0 size=0"), std::string::npos) << output;
  EXPECT_NE(output.find("hdr.dump_output rc=-2"), std::string::npos) << output;  // no folder
  EXPECT_NE(output.find("hdr.release rc=0"), std::string::npos) << output;

  const std::string lut = (dir / "pq1000_12bit.3dm").string();
  const std::string odcm = (dir / "pq1000_ODCM.txt").string();
  EXPECT_EQ(Shell("wc -l < " + lut), "4917\n");
  // Three grid lines of 17 positions, one empty line, then the entries.
  EXPECT_EQ(Shell("awk 'NR <= 3 && NF != 17' " + lut + " | wc -l"), "0\n");
  EXPECT_EQ(Shell("awk 'NR == 4 && NF != 0' " + lut + " | wc -l"), "0\n");
  EXPECT_EQ(Shell("awk 'NR > 4 && !/^[0-9]+ [0-9]+ [0-9]+ $/' " + lut + " | wc -l"), "0\n");
  // 10-bit values written in 12 bits: multiples of 4, at most 4092.
  EXPECT_EQ(Shell("awk 'NR > 4 && ($1 % 4 || $2 % 4 || $3 % 4 || $1 > 4092)' " + lut + " | wc -l"),
            "0\n");
  // Blue varies fastest: the 17th entry is pure blue at the top of the grid.
  EXPECT_EQ(Shell("awk 'NR == 21 { print ($3 > $1 && $3 > $2) }' " + lut), "1\n");
  // The grey diagonal rises from black to the panel's peak.
  EXPECT_EQ(Shell("awk 'NR > 4 { n = NR - 5; if (n % 307 == 0) { if ($2 < last) bad = 1; "
                  "last = $2 } } END { print bad + 0, (last > 4000) }' " +
                  lut),
            "0 1\n");
  EXPECT_EQ(Shell("wc -l < " + odcm), "4913\n");
  EXPECT_EQ(Shell("awk 'NF != 6' " + odcm + " | wc -l"), "0\n");

  // The void LUT: an empty ".3dm" and no other file; the failed dump wrote
  // nothing, in the folder or elsewhere.
  EXPECT_EQ(fs::file_size(dir / "void_12bit.3dm"), 0u);
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    names.insert(entry.path().filename().string());
  }
  EXPECT_EQ(names,
            (std::set<std::string>{"hdr_tone_mapping.xml", "pq1000_10bit.txt", "pq1000_12bit.3dm",
                                   "pq1000_ODCM.txt", "void_12bit.3dm"}));
  fs::remove_all(dir);
}

}  // namespace
