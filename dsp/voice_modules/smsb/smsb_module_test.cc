// The SM SB front end over the library, run by the host driver as a process:
// the memory protocol (0x2019, 0x201D, 0x201E, 0x201B, 0x201C) ends ready and
// every frame is taken.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

void WriteNoise(const std::string& path, int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> d(-3000, 3000);
  std::vector<int16_t> v(n);
  for (int16_t& s : v) s = static_cast<int16_t>(d(rng));
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(v.data()), static_cast<std::streamsize>(2 * v.size()));
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(SmsbModule, HostDriverRunsTheMemoryProtocolToReady) {
  const std::string dir = testing::TempDir() + "smsb_module";
  std::filesystem::create_directories(dir);
  WriteNoise(dir + "/near.raw", 16000, 1);
  WriteNoise(dir + "/far.raw", 16000, 2);
  const std::string cmd = std::string(TRFW_HOST_PATH) + " --module " + SMSB_MODULE_PATH +
                          " --entry apmi_sm_sonvyre_sb --rate 16000 --near " + dir +
                          "/near.raw --far " + dir + "/far.raw --out " + dir + "/smsb -v > " + dir +
                          "/log.txt 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  const std::string log = ReadAll(dir + "/log.txt");
  EXPECT_NE(log.find("Sonvyre FFV Data Init Done"), std::string::npos) << log;
  EXPECT_NE(log.find("apmi_sm_sonvyre_sb: instance 728 bytes, stack 102400 bytes"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("50 calls of up to 320 samples"), std::string::npos) << log;
  // The monitor sizes all answer: 72 + 72 + (72 + 2 x 257) + 28 + 640 + 24 + 152.
  EXPECT_NE(log.find("XR_ECNS RTM AEC size 0, state size 1574"), std::string::npos) << log;
  EXPECT_EQ(log.find("[3 "), std::string::npos) << log;  // no error-level line
  EXPECT_EQ(log.find("FAILED"), std::string::npos) << log;
  EXPECT_EQ(log.find("disabl"), std::string::npos) << log;
}

}  // namespace
