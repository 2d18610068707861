// The microphone end to end: the firmware's host image, the link driver and
// the simulated DSP run as processes. This test, as the application
// processor, turns the DSP hotword on and sends control code 12 (start with
// DSP notification) on the "audio" channel. The simulated microphone's tone
// is recorded, the stream goes out as 256-byte I2S chunks after the
// two-block mute pre-fill, and the DSP is told that MCU audio flows.
// Control code 10 stops it again.
//
// Raise-to-talk: with the gesture enabled (control code 7), the IMU model
// (VEK_SIM_IMU_SCRIPT) holds the watch at the mouth, still, then with a
// wobble that opens the early-motion gate, and the scripted models
// (VEK_SIM_ML_SCRIPT) answer the raise-to-talk model with a high score: the
// gesture handler starts user 1. Once the application processor wakes
// (VEK_SIM_AP_WAKE_SCRIPT drives its wake line), the trigger-to-I2S latency
// arrives as a statistics atom on the "metrics" channel.

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "atom_reader.h"
#include "e2e_processes.h"
#include "gtest/gtest.h"

namespace vek::e2e {
namespace {

using namespace std::chrono_literals;

constexpr char kImuScript[] = "/rtt_imu_script.txt";
constexpr char kMlScript[] = "/rtt_ml_script.txt";
constexpr char kApWakeScript[] = "/ap_wake.txt";
constexpr uint32_t kRttStartLatencyAtom = 100333;  // L L L: last, minimum, maximum (ns)

class AudioE2eTest : public SimulatedWatchTest {
 protected:
  void TearDown() override {
    dsp_.reset();
    ::unsetenv("VEK_SIM_IMU_SCRIPT");
    ::unsetenv("VEK_SIM_ML_SCRIPT");
    ::unsetenv("VEK_SIM_AP_WAKE_SCRIPT");
    SimulatedWatchTest::TearDown();
  }
  // The image, the link driver and the DSP simulator, up to the audio node.
  void StartWatch() {
    StartFirmware(VEK_MCU_FIRMWARE);
    StartDriver(VEK_LINK_DRIVER);
    ASSERT_TRUE(WaitForOutput("DSP wire served on")) << "the image serves no DSP wire";
    dsp_ = std::make_unique<Process>(VEK_DSP_SIMULATOR, root_.string(), log_);
    ASSERT_TRUE(dsp_->started());
    ASSERT_TRUE(WaitForOutput("DSP simulator: joined the wire"));
    ASSERT_TRUE(WaitForOutput("Audio Service Started"));
    ASSERT_TRUE(WaitForNode("pellak_audio")) << "the link driver serves no audio node";
  }
  void Send(int fd, std::initializer_list<uint8_t> bytes) {
    const std::vector<uint8_t> message(bytes);
    ASSERT_EQ(::send(fd, message.data(), message.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(message.size()));
  }
  std::unique_ptr<Process> dsp_;
};

TEST_F(AudioE2eTest, ControlCode12StreamsTheMicrophoneToTheDspAndCode10StopsIt) {
  ASSERT_NO_FATAL_FAILURE(StartWatch());
  const int fd = OpenNode("/dev/pellak_audio");
  ASSERT_GE(fd, 0);

  Send(fd, {1, 6, 1});  // DSP hotword on: the DSP is told of the stream
  ASSERT_TRUE(WaitForOutput("HwEnable: Success"));
  Send(fd, {1, 1, 12});
  EXPECT_TRUE(WaitForOutput("UpdateMicrophone: Queueing mute data"));
  EXPECT_TRUE(WaitForOutput("Recording mic data started"));
  EXPECT_TRUE(WaitForOutput("Suppressed mic pop by zeroing first 224 samples"));
  EXPECT_TRUE(WaitForOutput("AudioStart: Success"));

  // The pop is zeroed in the second block, which is also the end of the
  // pre-fill: both blocks have gone out by now. Stop: the statistics line
  // counts what went out.
  Send(fd, {1, 1, 10});
  ASSERT_TRUE(WaitForOutput("UpdateMicrophone: Turning off microphone"));
  ASSERT_TRUE(WaitForOutput("Extra mute:"));
  const std::string output = Output();
  const size_t at = output.find("UpdateMicrophone: Buffers recorded: ");
  ASSERT_NE(at, std::string::npos);
  unsigned recorded = 0, passed = 0, sent = 0, dropped = 0;
  ASSERT_EQ(std::sscanf(output.c_str() + at,
                        "UpdateMicrophone: Buffers recorded: %u, passed to I2S: %u, sent: %u, "
                        "dropped: %u",
                        &recorded, &passed, &sent, &dropped),
            4);
  EXPECT_GE(recorded, 2u);
  EXPECT_GE(passed, 2u);
  EXPECT_LE(passed, recorded);
  EXPECT_EQ(dropped, 0u);
  EXPECT_TRUE(WaitForOutput("AudioStop: Success"));
  ::close(fd);
  EXPECT_TRUE(firmware_->running());
}

// The raise-to-talk model answered by the image's reference model, from
// motion this test generates: the watch resting on the lap, palm up, is
// raised to the mouth and held there; the gesture handler starts the
// microphone.
TEST_F(AudioE2eTest, ARaiseFromTheLapToTheMouthStartsTheMicrophoneWithoutAScript) {
  // Gravity in the watch's frame (g): on the lap, and at the mouth.
  const double lap[3] = {0.3, -0.3, -0.905539};
  const double mouth[3] = {0.5, 0.5, 0.707107};
  std::ostringstream imu;
  imu << "# seconds  x  y  z (g): raised at 2 s\n";
  constexpr double kPi = 3.14159265358979;
  for (int i = 0; i <= 800; ++i) {
    const double t = i * 0.01;
    // A turn of the wrist in 0.5 s; the moving arm shakes the watch (0.1 g
    // at 3 Hz, which opens the gesture's early-motion gate).
    const double k = std::clamp((t - 2.0) / 0.5, 0.0, 1.0);
    const double eased = 0.5 - 0.5 * std::cos(kPi * k);
    const double shake = k > 0.0 && k < 1.0 ? 0.1 * std::sin(2 * kPi * 3 * t) : 0.0;
    double a[3], norm = 0.0;
    for (int j = 0; j < 3; ++j) {
      a[j] = lap[j] + (mouth[j] - lap[j]) * eased;
      norm += a[j] * a[j];
    }
    for (double& v : a) v = v / std::sqrt(norm) + shake;
    // The script is the chip's: the board mounts it with its x, y and z
    // along the watch's -y, -x and -z.
    imu << t << ' ' << -a[1] << ' ' << -a[0] << ' ' << -a[2] << '\n';
  }
  ::setenv("VEK_SIM_IMU_SCRIPT", kImuScript, 1);
  ASSERT_NO_FATAL_FAILURE(StartWatch());
  ASSERT_TRUE(WaitForOutput("ML reference models answer models"));
  ASSERT_TRUE(LoadRegistry(VEK_VUD_TOOL));
  const int fd = OpenNode("/dev/pellak_audio");
  ASSERT_GE(fd, 0);
  Send(fd, {1, 7, 1});  // raise-to-talk on
  ASSERT_TRUE(WaitForOutput("Started RTT client", 20s));
  WriteInPlace(kImuScript, imu.str());
  ASSERT_TRUE(WaitForOutput("RTT early motion count", 60s)) << "the raise opened no gate";
  ASSERT_TRUE(WaitForOutput("RTTm: starting mic", 60s)) << "no raise-to-talk trigger";
  ::close(fd);
  EXPECT_TRUE(firmware_->running());
}

TEST_F(AudioE2eTest, ARaiseToTalkStartsUser1AndItsLatencyAtomArrivesOnceTheApWakes) {
  // 2 s still at the mouth, 3 s with a wobble of 0.1 g at 3 Hz, then still.
  std::ostringstream imu;
  imu << "# seconds  x  y  z (g)\n";
  for (int i = 0; i <= 800; ++i) {
    const double t = i * 0.01;
    const double wobble = t > 2.0 && t < 5.0 ? 0.1 * std::sin(2 * 3.14159265358979 * 3 * t) : 0.0;
    imu << t << ' ' << 0.5 + wobble << ' ' << 0.5 + wobble << ' ' << 0.707107 + wobble << '\n';
  }
  // The raise-to-talk model (4) scores every window at 0.99.
  WriteInPlace(kMlScript, "# model 4: raise-to-talk\n4 0.99\n");
  ::setenv("VEK_SIM_IMU_SCRIPT", kImuScript, 1);
  ::setenv("VEK_SIM_ML_SCRIPT", kMlScript, 1);
  ::setenv("VEK_SIM_AP_WAKE_SCRIPT", kApWakeScript, 1);
  ASSERT_NO_FATAL_FAILURE(StartWatch());
  ASSERT_TRUE(WaitForOutput("models scripted"));
  // The sensor clients are ready once the framework is.
  ASSERT_TRUE(LoadRegistry(VEK_VUD_TOOL));
  const int fd = OpenNode("/dev/pellak_audio");
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(WaitForNode("pellak_metrics"));
  const int metrics = OpenNode("/dev/pellak_metrics");
  ASSERT_GE(metrics, 0);

  Send(fd, {1, 7, 1});  // raise-to-talk on
  ASSERT_TRUE(WaitForOutput("Started RTT client", 20s));
  WriteInPlace(kImuScript, imu.str());
  ASSERT_TRUE(WaitForOutput("RTTm: starting mic", 20s)) << "no raise-to-talk trigger";
  ASSERT_TRUE(WaitForOutput("I2S Audio start latency from rtt", 60s));

  // The audio service uploads on the wake; the statistics sender flushes on
  // a wake too, and may do so before the atom is in: a second wake sends it.
  AtomReader reader;
  std::string error;
  std::optional<Atom> latency;
  for (const char* level : {"awake", "asleep", "awake"}) {
    WriteInPlace(kApWakeScript, level);
    ASSERT_TRUE(WaitForOutput(std::string("the AP is ") + level, 10s)) << level;
    ASSERT_TRUE(ReadAtomsUntil(
        metrics, reader, &error,
        [&](Atom atom) {
          if (atom.id == kRttStartLatencyAtom) latency = std::move(atom);
        },
        [&] { return latency.has_value(); }, 3s))
        << "the metrics node closed";
    if (latency.has_value()) break;
  }
  ::close(metrics);
  ::close(fd);
  ASSERT_EQ(error, "");
  ASSERT_TRUE(latency.has_value()) << "no raise-to-talk latency atom on the metrics channel";
  ASSERT_EQ(latency->types, "LLL");
  const int64_t last = std::get<int64_t>(latency->values[0]);
  const int64_t minimum = std::get<int64_t>(latency->values[1]);
  const int64_t maximum = std::get<int64_t>(latency->values[2]);
  EXPECT_GT(last, 0) << "the first I2S sample comes after the trigger";
  EXPECT_LE(minimum, last);
  EXPECT_GE(maximum, last);
  EXPECT_LT(maximum, 5'000'000'000) << "seconds from trigger to I2S";
  EXPECT_TRUE(firmware_->running());
}

}  // namespace
}  // namespace vek::e2e
