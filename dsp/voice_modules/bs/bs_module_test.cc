// The BS module as the framework runs it: the host driver loads
// voice_bs_module by name and streams files through it (two interleaved
// microphones and the far end): the kit's echo scene at 16 and 48 kHz as
// raw PCM and as WAV files, and the two-talker scene as WAV files with its
// tuning sent through the driver's parameter options.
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

#include "bs_talker_scene.h"
#include "bs_test_fixture.h"
#include "voice/vx_echo_peers.h"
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

// A parameter's payload as the host driver's option.
std::string ParamOption(uint32_t id, const uint8_t* bytes, size_t size) {
  char b[16];
  std::snprintf(b, sizeof(b), "0x%X=", id);
  std::string text = std::string(" --param ") + b;
  for (size_t i = 0; i < size; ++i) {
    std::snprintf(b, sizeof(b), "%02x", bytes[i]);
    text += b;
  }
  return text;
}

std::string ReadText(const std::string& path) {
  std::stringstream text;
  text << std::ifstream(path).rdbuf();
  return text.str();
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)),
                              std::istreambuf_iterator<char>());
}

// Two microphones' samples interleaved as a two-channel WAV image.
kit::Wav Mics(int32_t rate, const std::vector<int16_t>& m0, const std::vector<int16_t>& m1) {
  kit::Wav w;
  w.rate = rate;
  w.channels = 2;
  w.samples.resize(2 * m0.size());
  for (size_t i = 0; i < m0.size(); ++i) {
    w.samples[2 * i] = m0[i];
    w.samples[2 * i + 1] = m1[i];
  }
  return w;
}

// The host driver on `dir`/mics.wav and `dir`/far.wav with the given
// options; its log, and its three outputs read back as one-channel WAV
// files at the stream's rate (empty when one is not).
struct WavRun {
  std::string log;
  std::vector<int16_t> primary, lec, nr;
};

void RunOnWav(const std::string& dir, int32_t rate, const std::string& options, WavRun* run) {
  const std::string cmd = std::string(TRFW_HOST_PATH) + " --module " + BS_MODULE_PATH +
                          " --entry apmi_sonvyre_bs --near " + dir + "/mics.wav --far " + dir +
                          "/far.wav --out " + dir + "/bs" + options + " -v > " + dir +
                          "/log.txt 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd << "\n" << ReadText(dir + "/log.txt");
  run->log = ReadText(dir + "/log.txt");
  EXPECT_NE(run->log.find("Sonvyre cmn Data Init Done"), std::string::npos) << run->log;
  for (auto [name, out] : {std::pair{"primary", &run->primary}, std::pair{"lec", &run->lec},
                           std::pair{"nr", &run->nr}}) {
    kit::Wav w;
    ASSERT_TRUE(kit::ReadWav(dir + "/bs." + name + ".wav", &w)) << name;
    EXPECT_EQ(w.rate, rate) << name;
    EXPECT_EQ(w.channels, 1) << name;
    *out = std::move(w.samples);
  }
}

int32_t Clipped(const std::vector<int16_t>& x) {
  int32_t n = 0;
  for (int16_t v : x) n += v == 32767 || v == -32768;
  return n;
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

// Which port carries what. The library writes its output k to the adapter's
// k-th port (primary, LEC, NR) and its echo-cancelled output at the index of
// the I/O block's output mode, which the front end sends as 2: the primary
// port holds the processed primary microphone, the LEC port (bs.lec.wav)
// the second microphone's output and the NR port (bs.nr.wav) the primary
// after the echo canceller only. A tone on each microphone and a silent far
// end show it: each port holds its microphone's tone and not the other's;
// the LEC and NR ports at the tone's level, the primary after the
// suppression chain, which takes a steady tone for noise. Measured, the
// other tone 95 to 105 dB down, the primary's own 45 dB lowered.
TEST(BsModule, HostDriverPortsCarryTheOutputsByIndex) {
  const int32_t rate = 16000, n = 3 * rate;
  const std::string dir =
      testing::TempDir() + "bs_module_ports_" + std::to_string(getpid()) + "_" + "16000";
  std::filesystem::create_directories(dir);
  const std::vector<int16_t> m0 = kit::Tone(n, 700, rate, 8000),
                             m1 = kit::Tone(n, 1300, rate, 8000);
  ASSERT_TRUE(kit::WriteWav(dir + "/mics.wav", Mics(rate, m0, m1)));
  ASSERT_TRUE(kit::WriteMonoWav(dir + "/far.wav", rate, std::vector<int16_t>(n, 0)));
  WavRun run;
  ASSERT_NO_FATAL_FAILURE(RunOnWav(dir, rate, "", &run));
  const double in = kit::ToneDb(m0, 700, rate, rate, n);
  struct Port {
    const char* name;
    const std::vector<int16_t>* x;
    double own, other;  // the tone it carries and the other microphone's
  } ports[] = {{"primary", &run.primary, 700, 1300},
               {"lec", &run.lec, 1300, 700},
               {"nr", &run.nr, 700, 1300}};
  for (const Port& p : ports) {
    SCOPED_TRACE(p.name);
    ASSERT_EQ(p.x->size(), m0.size());
    const double own = kit::ToneDb(*p.x, p.own, rate, rate, n);
    const double other = kit::ToneDb(*p.x, p.other, rate, rate, n);
    std::printf("BS module port %s: %.0f Hz at %.1f dB (in %.1f dB), %.0f Hz at %.1f dB\n", p.name,
                p.own, own, in, p.other, other);
    if (p.x != &run.primary) {  // the suppression chain works on the primary only
      EXPECT_NEAR(own, in, 1);
    }
    EXPECT_GE(own - other, 30);
  }
  std::filesystem::remove_all(dir);
}

// The echo scene as WAV files at 16 and 48 kHz, with the per-frame core on:
// the far-only ERLE of the echo-cancelled output, and the processed output's
// ERLE and the near noise's drop on it once the far end is quiet. The
// echo-cancelled output is the one of the I/O block's output mode (2): the
// third port, which the driver writes as bs.nr.wav (see above).
TEST(BsModule, HostDriverCancelsTheEchoSceneOnWav) {
  for (int32_t rate : {16000, 48000}) {
    SCOPED_TRACE(rate);
    const std::string dir = testing::TempDir() + "bs_module_wav_echo_" + std::to_string(getpid()) +
                            "_" + std::to_string(rate);
    std::filesystem::create_directories(dir);
    const kit::FarEcho s = kit::EchoScene(rate);
    ASSERT_TRUE(
        kit::WriteWav(dir + "/mics.wav", Mics(rate, s.mic, kit::FractionalDelay(s.mic, 0.7))));
    ASSERT_TRUE(kit::WriteMonoWav(dir + "/far.wav", rate, s.far));
    WavRun run;
    ASSERT_NO_FATAL_FAILURE(RunOnWav(dir, rate, CoreFeatureParam(), &run));
    EXPECT_NE(run.log.find("param 0x080010c5: result 0"), std::string::npos) << run.log;
    ASSERT_EQ(run.nr.size(), s.mic.size());
    ASSERT_EQ(run.primary.size(), s.mic.size());
    const double erle = kit::ErleDb(s.mic, run.nr, s.far_only / 2, s.far_only);
    const kit::EchoFigures primary = kit::ScoreEcho(s, run.primary);
    std::printf(
        "BS module on WAV, echo scene %d Hz: LEC ERLE %.1f dB; primary ERLE %.1f dB, noise "
        "drop %.1f dB\n",
        rate, erle, primary.erle, primary.noise_atten);
    // Measured: 22.5 and 20.7 dB; the primary 34.6 and 35.5 dB, its noise
    // 10.5 and 12.7 dB lower.
    EXPECT_GE(erle, rate == 48000 ? 15 : 20);
    EXPECT_GE(primary.noise_atten, 6);
    EXPECT_EQ(Clipped(run.primary), 0);
    std::filesystem::remove_all(dir);
  }
}

// The two-talker scene as a user runs it: the microphones and the far end
// written as WAV files, the tuning sent as the module's parameters (the
// feature block with the per-frame core, the direction settings for the
// array), the outputs read back from the driver's WAV files. The far end's
// echo on the echo-cancelled output (the output mode's, the third port:
// bs.nr.wav), the talker, the interferer and the noise on the processed
// one, the first 0.2 s of every segment (1 s of the far end's) left out. A second run at 16 kHz
// writes the same bytes. Measured at 16 and 48 kHz: ERLE 22.8 and 28.4 dB; the talker 0.3 and 0.1
// dB lower, the interferer 8.1 dB at both rates, the noise 9.9 and 13.6 dB:
// the figures of the library driven in the test's own process.
class BsModuleTalkers : public bs_test::BsLib, public ::testing::WithParamInterface<int32_t> {};

TEST_P(BsModuleTalkers, HostDriverLowersTheInterfererMoreThanTheTalker) {
  const int32_t rate = GetParam();
  const bs_test::TalkerScene s = bs_test::MakeTalkerScene(rate);
  ASSERT_FALSE(s.far.empty()) << "no rendered speech";
  // The direction settings: the library's own block 6 (read back as id 7)
  // with the scene's array in it, sent as parameter 0x80010C7.
  ASSERT_EQ(SetIo(static_cast<uint32_t>(rate)), 0);
  std::vector<uint8_t> b6;
  ASSERT_EQ(Get(7, &b6, 996), 0);
  bs_test::TuneForTalkerScene(&b6);
  const std::string options = CoreFeatureParam() + ParamOption(0x80010C7, b6.data(), b6.size());
  const std::string dir = testing::TempDir() + "bs_module_wav_talkers_" + std::to_string(getpid()) +
                          "_" + std::to_string(rate);
  std::filesystem::create_directories(dir);
  ASSERT_TRUE(kit::WriteWav(dir + "/mics.wav", Mics(rate, s.mic[0], s.mic[1])));
  ASSERT_TRUE(kit::WriteMonoWav(dir + "/far.wav", rate, s.far));
  WavRun run;
  ASSERT_NO_FATAL_FAILURE(RunOnWav(dir, rate, options, &run));
  for (const char* p : {"param 0x080010c5: result 0", "param 0x080010c7: result 0"}) {
    EXPECT_NE(run.log.find(p), std::string::npos) << p << "\n" << run.log;
  }
  ASSERT_EQ(run.primary.size(), s.mic[0].size());
  ASSERT_EQ(run.nr.size(), s.mic[0].size());
  bs_test::ExpectTalkerFigures("BS module on WAV, talkers", rate,
                               bs_test::ScoreTalkerScene(s, rate, run.primary, run.nr));
  for (const auto* out : {&run.primary, &run.lec, &run.nr}) EXPECT_EQ(Clipped(*out), 0);
  if (rate == 16000) {  // once: the scene at 48 kHz costs three times as much
    const std::string again = dir + "/again";
    std::filesystem::create_directories(again);
    std::filesystem::copy(dir + "/mics.wav", again + "/mics.wav");
    std::filesystem::copy(dir + "/far.wav", again + "/far.wav");
    WavRun second;
    ASSERT_NO_FATAL_FAILURE(RunOnWav(again, rate, options, &second));
    for (const char* name : {"primary", "lec", "nr"}) {
      const std::string file = std::string("/bs.") + name + ".wav";
      EXPECT_EQ(ReadBytes(dir + file), ReadBytes(again + file)) << name;
    }
  }
  std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Rates, BsModuleTalkers, ::testing::Values(16000, 48000));

}  // namespace
