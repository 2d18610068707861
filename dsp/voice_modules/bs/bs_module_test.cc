// The BS module as the framework runs it: the host driver loads
// voice_bs_module by name and streams raw PCM through it (two interleaved
// microphones and the far end), the kit's echo scene at 16 and 48 kHz.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "voice/vx_signal_kit.h"
#include "voice/vx_voice_scenes.h"

namespace {

namespace kit = vx::kit;

void WriteRaw(const std::string& path, const std::vector<int16_t>& x) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(x.data()), static_cast<std::streamsize>(2 * x.size()));
}

std::vector<int16_t> ReadRaw(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::vector<char> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::vector<int16_t> x(b.size() / 2);
  std::memcpy(x.data(), b.data(), 2 * x.size());
  return x;
}

// The module's feature block (parameter 0x80010C5, library block 2): the
// default feature word with the multi-microphone analysis and the per-frame
// core (bits 23 and 28) added, as the host driver's hex payload.
std::string CoreFeatureParam() {
  const uint32_t words[5] = {812u | (1u << 23) | (1u << 28), 0, 0, 0, 0};
  std::string hex;
  char b[3];
  for (uint32_t w : words) {
    for (int i = 0; i < 4; ++i) {
      std::snprintf(b, sizeof(b), "%02x", (w >> (8 * i)) & 0xFF);
      hex += b;
    }
  }
  return " --param 0x80010C5=" + hex;
}

// The echo scene through the module at 16 and 48 kHz, with the default
// tuning and with the per-frame core on.
TEST(BsModule, HostDriverCancelsTheEchoScene) {
  for (const auto& [rate, core] : {std::pair{16000, false}, std::pair{48000, false},
                                   std::pair{16000, true}, std::pair{48000, true}}) {
    SCOPED_TRACE(testing::Message() << rate << (core ? " core" : ""));
    const std::string dir = testing::TempDir() + "bs_module_echo_" + std::to_string(getpid()) +
                            "_" + std::to_string(rate) + (core ? "_core" : "");
    std::filesystem::create_directories(dir);
    const kit::FarEcho s = kit::EchoScene(rate);
    const std::vector<int16_t> m1 = kit::FractionalDelay(s.mic, 0.7);
    std::vector<int16_t> near(2 * s.mic.size());
    for (size_t i = 0; i < s.mic.size(); ++i) {
      near[2 * i] = s.mic[i];
      near[2 * i + 1] = m1[i];
    }
    WriteRaw(dir + "/near.raw", near);
    WriteRaw(dir + "/far.raw", s.far);
    const std::string cmd = std::string(TRFW_HOST_PATH) + " --module " + BS_MODULE_PATH +
                            " --entry apmi_sonvyre_bs --rate " + std::to_string(rate) + " --near " +
                            dir + "/near.raw --near-channels 2 --far " + dir + "/far.raw --out " +
                            dir + "/bs" + (core ? CoreFeatureParam() : "") + " -v > " + dir +
                            "/log.txt 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::stringstream text;
    text << std::ifstream(dir + "/log.txt").rdbuf();
    EXPECT_NE(text.str().find("Sonvyre cmn Data Init Done"), std::string::npos) << text.str();
    if (core) {
      EXPECT_NE(text.str().find("param 0x080010c5: result 0"), std::string::npos) << text.str();
    }
    const std::vector<int16_t> primary = ReadRaw(dir + "/bs.primary.raw");
    ASSERT_GE(primary.size(), static_cast<size_t>(s.far_only));
    const double erle = kit::ErleDb(s.mic, primary, s.far_only / 2, s.far_only);
    std::printf("BS module through the host driver, %d Hz%s: ERLE %.1f dB\n", rate,
                core ? " with the core" : "", erle);
    // Measured 23.5 and 22.0 dB (23.4 and 21.9 dB with the core).
    EXPECT_GE(erle, rate == 48000 ? 15 : 20);
    std::filesystem::remove_all(dir);
  }
}

}  // namespace
