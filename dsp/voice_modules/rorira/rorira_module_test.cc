// voice_rorira_module over the RORIRA V2 library, run by the host driver as a
// process on the kit's echo scene: the memory protocol ends ready, every frame
// is taken, and the echo-cancelled and primary outputs lose the echo in the
// scene's far-only part. The adapter
// names output 2 (its third port) as the echo-cancelled one; output 1 carries
// no second channel with one microphone and stays silent.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "voice/vx_raw_files.h"
#include "voice/vx_signal_kit.h"
#include "voice/vx_voice_scenes.h"

namespace {

namespace kit = vx::kit;
using kit::ReadAll;
using kit::ReadRaw;
using kit::WriteRaw;

TEST(RoriraModule, HostDriverCancelsTheEchoScene) {
  const std::string dir = testing::TempDir() + "rorira_module_" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  const kit::FarEcho scene = kit::EchoScene(16000);
  const std::vector<int16_t>& far = scene.far;
  const std::vector<int16_t>& near = scene.mic;
  // The far-only part's second half: the canceller has converged.
  const int32_t from = scene.far_only / 2, to = scene.far_only;
  WriteRaw(dir + "/near.raw", near);
  WriteRaw(dir + "/far.raw", far);
  const std::string cmd = std::string(TRFW_HOST_PATH) + " --module " + RORIRA_MODULE_PATH +
                          " --entry apmi_rorira_v2 --rate 16000 --near " + dir +
                          "/near.raw --far " + dir + "/far.raw --out " + dir + "/ror -v > " + dir +
                          "/log.txt 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  const std::string log = ReadAll(dir + "/log.txt");
  EXPECT_NE(log.find("Data Init Done"), std::string::npos) << log;
  EXPECT_NE(log.find("apmi_rorira_v2: instance 816 bytes, stack 50176 bytes"), std::string::npos);
  EXPECT_NE(log.find("800 calls of up to 160 samples"), std::string::npos) << log;
  EXPECT_EQ(log.find("FAILED"), std::string::npos) << log;
  EXPECT_EQ(log.find("disabl"), std::string::npos) << log;
  const std::vector<int16_t> silent = ReadRaw(dir + "/ror.lec.raw");
  ASSERT_EQ(silent.size(), near.size());
  for (int16_t v : silent) ASSERT_EQ(v, 0);
  const std::vector<int16_t> lec = ReadRaw(dir + "/ror.nr.raw");
  const std::vector<int16_t> primary = ReadRaw(dir + "/ror.primary.raw");
  ASSERT_EQ(lec.size(), near.size());
  ASSERT_EQ(primary.size(), near.size());
  const double erle_lec = kit::ErleDb(near, lec, from, to);
  const double erle_primary = kit::ErleDb(near, primary, from, to);
  std::printf(
      "ERLE in the far-only part's second half: echo-cancelled output %.1f dB, primary %.1f dB\n",
      erle_lec, erle_primary);
  EXPECT_GT(erle_lec, 10.0);
  EXPECT_GT(erle_primary, 10.0);
  std::filesystem::remove_all(dir);
}

}  // namespace
