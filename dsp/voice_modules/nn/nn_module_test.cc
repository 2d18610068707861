// voice_nn_module over the NN library, run by the host driver as a
// process: a model container and a network-path tuning set through the
// framework's parameters, monitor logging on. The memory protocol ends ready
// through the adapter, every monitor record reaches the data log at the size
// its size PID answers, and the load event carries the estimate.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "nn_test_util.h"
#include "voice/vx_raw_files.h"
#include "voice/vx_signal_kit.h"
#include "voice/vx_voice_scenes.h"

namespace {

using nn_test::Bytes;
using nn_test::ReadFixture;

std::string Hex(const Bytes& b) {
  std::string s;
  char two[3];
  for (uint8_t v : b) {
    std::snprintf(two, sizeof(two), "%02x", v);
    s += two;
  }
  return s;
}

Bytes Le32(std::initializer_list<uint32_t> words) {
  Bytes b;
  for (uint32_t w : words) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(w >> (8 * i)));
  }
  return b;
}

Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(NnModule, HostDriverLogsEveryMonitorRecord) {
  const std::string dir = testing::TempDir() + "nn_module_" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  const Bytes silence(2 * 16000, 0);  // one second at 16 kHz
  std::ofstream(dir + "/near.raw", std::ios::binary)
      .write(reinterpret_cast<const char*>(silence.data()),
             static_cast<std::streamsize>(silence.size()));
  std::ofstream(dir + "/far.raw", std::ios::binary)
      .write(reinterpret_cast<const char*>(silence.data()),
             static_cast<std::streamsize>(silence.size()));
  const Bytes container = ReadFixture("kind2_detector.bin");
  Bytes model = Le32({16, 0, static_cast<uint32_t>(container.size())});
  model.insert(model.end(), container.begin(), container.end());
  Bytes record3 = Le32({1u << 24, 0, 0});  // network path only
  const std::string cmd =
      std::string(TRFW_HOST_PATH) + " --module " + NN_MODULE_PATH +
      " --entry apmi_sonvyre_nn --rate 16000 --near " + dir + "/near.raw --far " + dir +
      "/far.raw --outputs 1 --out " + dir + "/nn --data-log " + dir + "/log.bin" +
      " --param 0x080010A6=" + Hex(Le32({1, 0x77})) + " --param 0x080011CE=" + Hex(record3) +
      " --param 0x080011D4=" + Hex(model) + " --param 0x08001026=" + Hex(Le32({1})) + " -v > " +
      dir + "/log.txt 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  std::stringstream text;
  text << std::ifstream(dir + "/log.txt").rdbuf();
  const std::string log = text.str();
  EXPECT_NE(log.find("apmi_sonvyre_nn: instance 824 bytes, stack 76800 bytes"), std::string::npos)
      << log;
  EXPECT_NE(log.find("Sonvyre cmn Data Init Done"), std::string::npos) << log;
  EXPECT_EQ(log.find("disabl"), std::string::npos) << log;
  EXPECT_EQ(log.find("failed while"), std::string::npos) << log;
  EXPECT_EQ(log.find("refused"), std::string::npos) << log;
  // The adapter raises the load events on the set calls, from the layout in
  // place then: the start's default tuning, the classic path at 16 kHz
  // (stage 12: 4280 and 20000 us; stages 15, 16 and 24: 20 + 60 + 40).
  EXPECT_NE(log.find("event 0x00000001: value 4400"), std::string::npos) << log;
  EXPECT_NE(log.find("event 0x00000002: value 20000"), std::string::npos) << log;

  // Data log: five words (code, id, tap, format, payload size) and the
  // payload. A monitor payload is a word, then per record {instance id,
  // framework PID, u16 record size, 2 bytes} and the record; the PCM taps
  // carry no such entries.
  const std::map<uint32_t, uint32_t> expected = {
      {0x080011D6, 1052}, {0x080011DD, 12}, {0x080010AF, 16}, {0x080010B0, 4},
      {0x0800108D, 640},  {0x080010AD, 12}, {0x080010B1, 24}, {0x080011DA, 8},
      {0x0800136A, 24},   {0x08001371, 4},  {0x08001381, 28}};
  const Bytes bin = ReadBytes(dir + "/log.bin");
  std::map<uint32_t, std::vector<uint32_t>> sizes;
  for (size_t at = 0; at + 20 <= bin.size();) {
    uint32_t w[5];
    std::memcpy(w, bin.data() + at, 20);
    ASSERT_LE(at + 20 + w[4], bin.size());
    const uint8_t* payload = bin.data() + at + 20;
    for (size_t pos = 4; pos + 12 <= w[4];) {
      uint32_t fw_id;
      uint16_t size;
      std::memcpy(&fw_id, payload + pos + 4, 4);
      std::memcpy(&size, payload + pos + 8, 2);
      if (expected.count(fw_id) == 0) break;
      sizes[fw_id].push_back(size);
      pos += 12 + size;
    }
    at += 20 + w[4];
  }
  for (const auto& [pid, size] : expected) {
    ASSERT_FALSE(sizes[pid].empty()) << std::hex << pid;
    for (uint32_t got : sizes[pid]) EXPECT_EQ(got, size) << std::hex << pid;
  }
  std::filesystem::remove_all(dir);
}

using vx::kit::ReadRaw;
using vx::kit::WriteRaw;

// The echo scene through the module as the framework runs it: the echo
// canceller and the spectral path on by record 3, three outputs scored.
TEST(NnModule, HostDriverCancelsTheEchoScene) {
  namespace kit = vx::kit;
  const std::string dir = testing::TempDir() + "nn_module_echo_" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  const int32_t rate = 16000, n = rate * 6;
  const std::vector<int16_t> far = kit::Voiced(n, rate, 21);
  const std::vector<int16_t> near =
      kit::AddNoiseBelow(kit::Convolve(far, kit::DecayingResponse(80, 22, 0.4, 20)), 30, 23);
  WriteRaw(dir + "/near.raw", near);
  WriteRaw(dir + "/far.raw", far);
  const Bytes record3 = Le32({NN_FEAT_LEC | NN_FEAT_SPECTRAL, 0, 0});
  const std::string cmd = std::string(TRFW_HOST_PATH) + " --module " + NN_MODULE_PATH +
                          " --entry apmi_sonvyre_nn --rate 16000 --near " + dir +
                          "/near.raw --far " + dir + "/far.raw --param 0x080011CE=" + Hex(record3) +
                          " --out " + dir + "/nn -v > " + dir + "/log.txt 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  std::stringstream text;
  text << std::ifstream(dir + "/log.txt").rdbuf();
  const std::string log = text.str();
  EXPECT_NE(log.find("Sonvyre cmn Data Init Done"), std::string::npos) << log;
  EXPECT_EQ(log.find("disabl"), std::string::npos) << log;
  const std::vector<int16_t> primary = ReadRaw(dir + "/nn.primary.raw");
  const std::vector<int16_t> second = ReadRaw(dir + "/nn.lec.raw");
  const std::vector<int16_t> echo = ReadRaw(dir + "/nn.nr.raw");
  ASSERT_EQ(primary.size(), near.size());
  ASSERT_EQ(echo.size(), near.size());
  ASSERT_EQ(second.size(), near.size());
  const double erle_primary = kit::ErleDb(near, primary, n / 2, n);
  const double erle_echo = kit::ErleDb(near, echo, n / 2, n);
  std::printf("ERLE in the far-only second half: primary %.1f dB, echo-cancelled output %.1f dB\n",
              erle_primary, erle_echo);
  EXPECT_GT(erle_primary, 20.0);
  EXPECT_GT(erle_echo, 20.0);
  // One microphone: the second output is synthesised from it as output 0.
  EXPECT_EQ(second, primary);
  std::filesystem::remove_all(dir);
}

// The double-talk scene (16 kHz, 15 dB SNR) through the module as the
// framework runs it, raw PCM in and out: the canceller, the spectral path
// and its echo post-filter (the default image's settings) on by record 3.
// The kit scores the three outputs against the clean near speech: the
// primary and the echo-cancelled output keep it within 3 dB in the
// near-only part, the primary takes the far-only part's echo down by 17.3
// dB (the canceller's output alone is 3.7 dB louder than the microphone
// there), and the second output (one microphone) is the primary's copy.
TEST(NnModule, HostDriverRunsTheDoubleTalkScene) {
  namespace kit = vx::kit;
  const std::vector<kit::DoubleTalk> scenes = kit::DoubleTalkScenes(16000, {15.0});
  ASSERT_EQ(scenes.size(), 1u) << "no rendered speech";
  const kit::DoubleTalk& d = scenes[0];
  const std::string dir = testing::TempDir() + "nn_module_dt_" + std::to_string(getpid());
  std::filesystem::create_directories(dir);
  WriteRaw(dir + "/near.raw", d.mic);
  WriteRaw(dir + "/far.raw", d.far);
  const Bytes record3 = Le32({NN_FEAT_LEC | NN_FEAT_SPECTRAL | NN_FEAT_POSTFILTER, 0, 0});
  const std::string cmd = std::string(TRFW_HOST_PATH) + " --module " + NN_MODULE_PATH +
                          " --entry apmi_sonvyre_nn --rate 16000 --near " + dir +
                          "/near.raw --far " + dir + "/far.raw --param 0x080011CE=" + Hex(record3) +
                          " --out " + dir + "/nn -v > " + dir + "/log.txt 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  const std::vector<int16_t> primary = ReadRaw(dir + "/nn.primary.raw");
  const std::vector<int16_t> second = ReadRaw(dir + "/nn.lec.raw");
  const std::vector<int16_t> echo = ReadRaw(dir + "/nn.nr.raw");
  ASSERT_EQ(primary.size(), d.mic.size());
  ASSERT_EQ(echo.size(), d.mic.size());
  EXPECT_EQ(second, primary);
  struct Output {
    const char* name;
    const std::vector<int16_t>* samples;
  };
  for (const Output& o : {Output{"primary", &primary}, Output{"echo-cancelled", &echo}}) {
    SCOPED_TRACE(o.name);
    const int32_t delay = kit::DoubleTalkDelay(d, *o.samples, 1600, 16);
    const kit::DoubleTalkMeasure m = kit::MeasureDoubleTalk(d, *o.samples, delay);
    std::printf("%s output: delay %d, ERLE %.1f dB, near speech %+.1f dB (%d segments)\n", o.name,
                static_cast<int>(delay), m.erle_db, m.speech_diff_db,
                static_cast<int>(m.speech_segments));
    EXPECT_GT(m.speech_segments, 0);
    EXPECT_LE(std::fabs(m.speech_diff_db), 3.0);
    if (o.samples == &primary) {
      EXPECT_GT(m.erle_db, 15.0);
    }
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
