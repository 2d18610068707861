// The SM SB front end over the library, run by the host driver as a process:
// the memory protocol (0x2019, 0x201D, 0x201E, 0x201B, 0x201C) ends ready and
// every frame is taken.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "voice/vx_signal_kit.h"

namespace {

namespace kit = vx::kit;

void WriteRaw(const std::string& path, const std::vector<int16_t>& v) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(v.data()), static_cast<std::streamsize>(2 * v.size()));
}

std::vector<int16_t> ReadRaw(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<int16_t> out(bytes.size() / 2);
  std::memcpy(out.data(), bytes.data(), out.size() * 2);
  return out;
}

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
  std::filesystem::remove_all(dir);
}

// The echo scene through the module as the host driver runs it: the
// loudspeaker plays noise, the microphone hears it through the default bulk
// delay (180 samples at 8 kHz, 22.5 ms) and a decaying room response, with
// noise 30 dB below. The kit scores the primary output.
TEST(SmsbModule, HostDriverCancelsTheSceneEcho) {
  const std::string dir = testing::TempDir() + "smsb_module_echo";
  std::filesystem::create_directories(dir);
  constexpr int32_t kRate = 16000;
  const int32_t n = 8 * kRate;
  const std::vector<int16_t> far = kit::WhiteNoise16(n, 2000, 3);
  std::vector<double> h(360, 0.0);  // the bulk delay, then the room
  const std::vector<double> room = kit::DecayingResponse(kRate * 32 / 1000, 7, 0.3, 160.0);
  h.insert(h.end(), room.begin(), room.end());
  const std::vector<int16_t> mic = kit::AddNoiseBelow(kit::Convolve(far, h), 30, 9);
  WriteRaw(dir + "/near.raw", mic);
  WriteRaw(dir + "/far.raw", far);
  const std::string cmd = std::string(TRFW_HOST_PATH) + " --module " + SMSB_MODULE_PATH +
                          " --entry apmi_sm_sonvyre_sb --rate 16000 --near " + dir +
                          "/near.raw --far " + dir + "/far.raw --out " + dir + "/smsb > " + dir +
                          "/log.txt 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << ReadAll(dir + "/log.txt");
  const std::vector<int16_t> out = ReadRaw(dir + "/smsb.primary.raw");
  ASSERT_GE(out.size(), mic.size() - 320u);
  const double erle = kit::ErleDb(mic, out, 5 * kRate, 7 * kRate);
  std::printf("echo scene through the module at 16 kHz: ERLE %.1f dB\n", erle);
  RecordProperty("erle_db", std::to_string(erle));
  EXPECT_GT(erle, 20.0);
  std::filesystem::remove_all(dir);
}

}  // namespace
