// The PRO VC module as a user runs it: the kit's scenes written as WAV files
// (the microphones interleaved in one file, the far channels in another),
// trfw_host loading voice_provc_module by name and writing its three WAV
// outputs, which are read back and scored. Every scene runs twice; the two
// runs' outputs are byte-equal.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "voice/vx_echo_peers.h"
#include "voice/vx_signal_kit.h"
#include "voice/vx_voice_scenes.h"

namespace {

namespace kit = vx::kit;
using Samples = std::vector<int16_t>;

std::string ScratchDir(const std::string& name) {
  const std::string dir =
      testing::TempDir() + "provc_module_" + std::to_string(getpid()) + "_" + name;
  std::filesystem::create_directories(dir);
  return dir;
}

std::vector<char> FileBytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<char>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Interleaves one signal per channel into a WAV file at `rate`.
void WriteChannels(const std::string& path, int32_t rate, const std::vector<Samples>& ch) {
  kit::Wav w;
  w.rate = rate;
  w.channels = static_cast<int32_t>(ch.size());
  w.samples.resize(ch.size() * ch[0].size());
  for (size_t i = 0; i < ch[0].size(); ++i) {
    for (size_t c = 0; c < ch.size(); ++c) w.samples[i * ch.size() + c] = ch[c][i];
  }
  const std::vector<uint8_t> image = kit::FormatWav(w);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(image.data()),
             static_cast<std::streamsize>(image.size()));
}

// One signal onto `mics` microphones, microphone c hearing it c / 3 of a
// sample late.
std::vector<Samples> OntoMics(const Samples& x, uint32_t mics) {
  std::vector<Samples> out(mics);
  for (uint32_t c = 0; c < mics; ++c) {
    out[c] = c == 0 ? x : kit::FractionalDelay(x, c / 3.0);
    out[c].resize(x.size());
  }
  return out;
}

struct Outputs {
  Samples primary, lec, nr;
};

// trfw_host on near.wav and far.wav in `dir`, twice; the outputs of the two
// runs are compared byte for byte and the first run's come back (as long as
// the input, zero-padded past the last whole frame).
Outputs RunHost(const std::string& dir, size_t length) {
  Outputs out;
  for (const char* run : {"a", "b"}) {
    const std::string cmd = std::string(TRFW_HOST_PATH) + " --module " + PROVC_MODULE_PATH +
                            " --entry apmi_sonvyre_pro_vc --near " + dir + "/near.wav --far " +
                            dir + "/far.wav --out " + dir + "/" + run + " > " + dir + "/" + run +
                            ".log 2>&1";
    if (std::system(cmd.c_str()) != 0) {
      const std::vector<char> log = FileBytes(dir + "/" + run + ".log");
      ADD_FAILURE() << cmd << "\n" << std::string(log.begin(), log.end());
    }
  }
  Samples* ports[] = {&out.primary, &out.lec, &out.nr};
  const char* names[] = {"primary", "lec", "nr"};
  for (int p = 0; p < 3; ++p) {
    SCOPED_TRACE(names[p]);
    const std::string a = dir + "/a." + names[p] + ".wav";
    const std::string b = dir + "/b." + names[p] + ".wav";
    const std::vector<char> ba = FileBytes(a), bb = FileBytes(b);
    EXPECT_FALSE(ba.empty());
    EXPECT_TRUE(ba == bb) << "the two runs' " << names[p] << " outputs differ";
    kit::Wav w;
    EXPECT_TRUE(kit::ReadWav(a, &w)) << a;
    EXPECT_EQ(w.channels, 1);
    *ports[p] = w.samples;
    EXPECT_GE(ports[p]->size() + 320u * 3, length);
    ports[p]->resize(length, 0);
  }
  return out;
}

int32_t Clipped(const Samples& x) {
  int32_t n = 0;
  for (int16_t v : x) n += v == 32767 || v == -32768;
  return n;
}

struct EchoCase {
  int32_t rate;
  uint32_t mics, fars;
  double min_erle;
};

// The kit's echo scene on every microphone, the second far channel the first
// at half level: the ERLE over the far-only part of the primary and of the
// LEC output (the echo cancellers alone), the primary's drop of the near
// noise over the noise-only part, nothing clipped.
TEST(ProvcModule, HostDriverCancelsTheEchoScene) {
  // Measured: primary ERLE 34.8 dB, noise 16.2 dB lower with 3 microphones
  // at 16 kHz (the LEC output 21.7 dB ERLE); 36.5 and 19.3 dB with 4 and 2
  // far at 48 kHz (the LEC output 19.7 dB), as the library's own run.
  const EchoCase cases[] = {{16000, 3, 1, 20.0}, {48000, 4, 2, 15.0}};
  for (const EchoCase& c : cases) {
    SCOPED_TRACE(c.rate);
    const kit::FarEcho s = kit::EchoScene(c.rate);
    const std::string dir = ScratchDir("echo_" + std::to_string(c.rate));
    WriteChannels(dir + "/near.wav", c.rate, OntoMics(s.mic, c.mics));
    std::vector<Samples> far{s.far};
    if (c.fars > 1) {
      far.push_back(s.far);
      for (int16_t& v : far[1]) v = static_cast<int16_t>(v / 2);
    }
    WriteChannels(dir + "/far.wav", c.rate, far);
    const Outputs out = RunHost(dir, s.mic.size());
    const kit::EchoFigures primary = kit::ScoreEcho(s, out.primary);
    const kit::EchoFigures lec = kit::ScoreEcho(s, out.lec);
    std::printf(
        "%5d Hz, %u microphones, %u far, trfw_host on WAV: primary ERLE %5.1f dB, noise "
        "%5.1f dB lower; LEC output ERLE %5.1f dB, noise %5.1f dB lower; %d clipped\n",
        c.rate, c.mics, c.fars, primary.erle, primary.noise_atten, lec.erle, lec.noise_atten,
        static_cast<int>(Clipped(out.primary)));
    EXPECT_GE(primary.erle, c.min_erle);
    EXPECT_GE(lec.erle, c.min_erle);
    EXPECT_GE(primary.noise_atten, 6.0);
    EXPECT_EQ(Clipped(out.primary), 0);
    std::filesystem::remove_all(dir);
  }
}

// Read speech in pink noise (5 dB SNR) on three microphones at 16 kHz, the
// far channel silent: the primary's noise-only segments come out lower, its
// speech keeps its level within 3 dB and nothing clips.
TEST(ProvcModule, HostDriverKeepsSpeechInNoise) {
  const kit::NoisySpeech scene = kit::NoisySpeechScene(kit::PinkNoise(16000 * 12, 4242));
  ASSERT_GT(scene.mix.size(), 16000u * 3) << "no rendered speech";
  const std::string dir = ScratchDir("speech");
  WriteChannels(dir + "/near.wav", 16000, OntoMics(scene.mix, 3));
  WriteChannels(dir + "/far.wav", 16000, {Samples(scene.mix.size(), 0)});
  const Outputs out = RunHost(dir, scene.mix.size());
  // The module's delay: where the primary best matches the clean speech.
  int32_t delay = 0;
  double best = -1e300;
  const int32_t total = static_cast<int32_t>(scene.mix.size());
  for (int32_t d = 0; d <= 1280; d += 2) {
    double acc = 0;
    for (int32_t i = 32000; i + d < total; i += 4) acc += scene.clean[i] * out.primary[i + d];
    if (acc > best) {
      best = acc;
      delay = d;
    }
  }
  // Measured: delay 384, noise 17.8 dB lower, speech -2.0 dB.
  const kit::SuppressionMeasure m = kit::MeasureSuppression(scene, out.primary, delay);
  std::printf(
      "16000 Hz, 3 microphones, trfw_host on WAV, speech in pink noise: delay %d, noise %.1f dB "
      "lower, speech %+.1f dB, %d clipped\n",
      static_cast<int>(delay), m.noise_drop_db, m.speech_diff_db, static_cast<int>(m.clipped));
  EXPECT_GE(m.noise_drop_db, 6.0);
  EXPECT_LE(std::fabs(m.speech_diff_db), 3.0);
  EXPECT_EQ(m.clipped, 0);
  std::filesystem::remove_all(dir);
}

}  // namespace
