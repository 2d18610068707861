// The SM SB front end over the library, run by the host driver as a process:
// the memory protocol (0x2019, 0x201D, 0x201E, 0x201B, 0x201C) ends ready and
// every frame is taken; the echo scene is scored and drawn.
#include <gtest/gtest.h>
#include <unistd.h>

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

#include "voice/vx_raw_files.h"
#include "voice/vx_signal_kit.h"

namespace {

namespace kit = vx::kit;
using kit::ReadAll;
using kit::ReadRaw;
using kit::WriteRaw;

void WriteNoise(const std::string& path, int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> d(-3000, 3000);
  std::vector<int16_t> v(n);
  for (int16_t& s : v) s = static_cast<int16_t>(d(rng));
  kit::WriteRaw(path, v);
}

TEST(SmsbModule, HostDriverRunsTheMemoryProtocolToReady) {
  const std::string dir = testing::TempDir() + "smsb_module_" + std::to_string(getpid());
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
  const std::string dir = testing::TempDir() + "smsb_module_echo_" + std::to_string(getpid());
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

// The coefficient forms on one echo scene (noise through the default bulk
// delay and a decaying room, noise 30 dB below), the feature word sent
// whole (id 0x10983: the default 0x318 with or without bit 14, the other
// fields at their defaults): the packed 16-bit coefficients cancel as the
// 32-bit ones do. The LEC output is scored: the residual-echo and noise
// stages after the canceller take the primary's echo down without it.
TEST(SmsbModule, PackedCoefficientsCancelAsTheWideOnesDo) {
  const std::string dir = testing::TempDir() + "smsb_module_packed_" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  constexpr int32_t kRate = 16000;
  const int32_t n = 8 * kRate;
  const std::vector<int16_t> far = kit::WhiteNoise16(n, 2000, 5);
  std::vector<double> h(360, 0.0);
  const std::vector<double> room = kit::DecayingResponse(kRate * 32 / 1000, 11, 0.3, 160.0);
  h.insert(h.end(), room.begin(), room.end());
  const std::vector<int16_t> mic = kit::AddNoiseBelow(kit::Convolve(far, h), 30, 13);
  WriteRaw(dir + "/near.raw", mic);
  WriteRaw(dir + "/far.raw", far);
  struct Form {
    const char* name;
    const char* flags;  // the feature word, little-endian
  };
  double erle[2][2] = {};
  const Form forms[2] = {{"wide", "18030000"}, {"packed", "18430000"}};
  for (int32_t f = 0; f < 2; ++f) {
    const std::string out = dir + "/" + forms[f].name;
    const std::string cmd =
        std::string(TRFW_HOST_PATH) + " --module " + SMSB_MODULE_PATH +
        " --entry apmi_sm_sonvyre_sb --rate 16000 --near " + dir + "/near.raw --far " + dir +
        "/far.raw --outputs 2 --param 0x080011DE=" + forms[f].flags + "0000000001000000" +
        " --param 0x0800108F=01000100 --out " + out + " > " + out + "_log.txt 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << ReadAll(out + "_log.txt");
    for (int32_t port = 0; port < 2; ++port) {
      std::vector<int16_t> y = ReadRaw(out + (port == 0 ? ".primary.raw" : ".lec.raw"));
      y.resize(mic.size(), 0);
      erle[f][port] = kit::ErleDb(mic, y, 5 * kRate, 8 * kRate);
    }
    std::printf("%s coefficients: ERLE %.1f dB on the primary, %.1f dB on the LEC output\n",
                forms[f].name, erle[f][0], erle[f][1]);
    RecordProperty(std::string("erle_db_") + forms[f].name, std::to_string(erle[f][1]));
  }
  EXPECT_GT(erle[0][1], 20.0);
  EXPECT_NEAR(erle[1][1], erle[0][1], 1.0);
  std::filesystem::remove_all(dir);
}

// The echo scene at 16 and 48 kHz through the module as the host driver runs
// it, with the default tuning: five seconds of voiced far-end sound heard
// through the default bulk delay (22.5 ms) and a decaying room response, the
// microphone's noise 30 dB under the echo, then three seconds of that noise
// alone. The kit scores the primary output: ERLE over the second half of the
// far-only part, noise attenuation over the noise-only part after the echo
// tail. The scene and the output are kept as WAV files beside the test and,
// with sox, drawn as spectrograms (<rate>_{mic,far,primary,lec}.png). The
// secondary-output record asks for the echo-cancelled copy on the LEC output.
TEST(SmsbModule, HostDriverScoresAndDrawsTheEchoScene) {
  const std::string dir = SMSB_SCENE_DIR;
  std::filesystem::create_directories(dir);
  for (int32_t rate : {16000, 48000}) {
    SCOPED_TRACE(rate);
    const int32_t farOnly = 5 * rate, n = 8 * rate;
    std::vector<int16_t> far = kit::Voiced(farOnly, rate, 31);
    far.resize(static_cast<size_t>(n), 0);
    std::vector<double> h(static_cast<size_t>(rate * 225 / 10000), 0.0);
    const std::vector<double> room = kit::DecayingResponse(rate / 40, 32, 0.4, rate / 100.0);
    h.insert(h.end(), room.begin(), room.end());
    const std::vector<int16_t> echo = kit::Convolve(far, h);
    const std::vector<int16_t> noise = kit::WhiteNoise16(n, 60, 33);
    std::vector<int16_t> mic(static_cast<size_t>(n));
    for (size_t i = 0; i < mic.size(); ++i) mic[i] = kit::Clip(double(echo[i]) + noise[i]);
    const std::string name = dir + "/" + std::to_string(rate);
    WriteRaw(name + "_near.raw", mic);
    WriteRaw(name + "_far.raw", far);
    const std::string cmd = std::string(TRFW_HOST_PATH) + " --module " + SMSB_MODULE_PATH +
                            " --entry apmi_sm_sonvyre_sb --rate " + std::to_string(rate) +
                            " --near " + name + "_near.raw --far " + name +
                            "_far.raw --outputs 2 --param 0x0800108F=01000100 --out " + name +
                            " > " + name + "_log.txt 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << ReadAll(name + "_log.txt");
    std::vector<int16_t> out = ReadRaw(name + ".primary.raw");
    ASSERT_GE(out.size(), mic.size() - static_cast<size_t>(rate / 50));
    out.resize(mic.size(), 0);
    const double erle = kit::ErleDb(mic, out, farOnly / 2, farOnly);
    const double atten = kit::RmsDb(mic, farOnly + rate, n) - kit::RmsDb(out, farOnly + rate, n);
    std::printf("echo scene through the module at %d Hz: ERLE %.1f dB, noise attenuation %.1f dB\n",
                rate, erle, atten);
    RecordProperty("erle_db_" + std::to_string(rate), std::to_string(erle));
    RecordProperty("noise_attenuation_db_" + std::to_string(rate), std::to_string(atten));
    // Floors below the figures reached (16 kHz: 10.9 and 18.3 dB; 48 kHz:
    // 5.9 and 18.9 dB); the peers' figures on this scene are in the quality
    // test.
    EXPECT_GT(erle, rate == 16000 ? 9.0 : 5.0);
    EXPECT_GT(atten, 15.0);
    // The LEC output carries the echo-cancelled signal before suppression:
    // the echo is down, the microphone's noise is not.
    std::vector<int16_t> lec = ReadRaw(name + ".lec.raw");
    lec.resize(mic.size(), 0);
    const double lecErle = kit::ErleDb(mic, lec, farOnly / 2, farOnly);
    const double lecAtten = kit::RmsDb(mic, farOnly + rate, n) - kit::RmsDb(lec, farOnly + rate, n);
    std::printf("  LEC output: ERLE %.1f dB, noise attenuation %.1f dB\n", lecErle, lecAtten);
    EXPECT_GT(lecErle, rate == 16000 ? 9.0 : 5.0);
    EXPECT_LT(lecAtten, 3.0);
    for (const auto& [who, x] : {std::pair<const char*, const std::vector<int16_t>*>{"mic", &mic},
                                 {"far", &far},
                                 {"primary", &out},
                                 {"lec", &lec}}) {
      const std::string wav = name + "_" + who + ".wav";
      ASSERT_TRUE(kit::WriteMonoWav(wav, rate, *x)) << wav;
      if (std::string(SMSB_SOX_PATH).empty()) continue;
      const std::string png = name + "_" + who + ".png";
      const std::string draw = std::string(SMSB_SOX_PATH) + " " + wav +
                               " -n spectrogram -t \"SM SB " + std::to_string(rate) +
                               " Hz echo scene: " + who + "\" -o " + png;
      EXPECT_EQ(std::system(draw.c_str()), 0) << draw;
      EXPECT_TRUE(std::filesystem::exists(png)) << png;
    }
  }
}

}  // namespace
