// The microphone end to end: the firmware's host image, the link driver and
// the simulated DSP run as processes. This test, as the application
// processor, turns the DSP hotword on and sends control code 12 (start with
// DSP notification) on the "audio" channel. The simulated microphone's tone
// is recorded, the stream goes out as 256-byte I2S chunks after the
// two-block mute pre-fill, and the DSP is told that MCU audio flows.
// Control code 10 stops it again.

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "e2e_processes.h"
#include "gtest/gtest.h"

namespace vek::e2e {
namespace {

using namespace std::chrono_literals;

class AudioE2eTest : public SimulatedWatchTest {
 protected:
  void TearDown() override {
    dsp_.reset();
    SimulatedWatchTest::TearDown();
  }
  void Send(int fd, std::initializer_list<uint8_t> bytes) {
    const std::vector<uint8_t> message(bytes);
    ASSERT_EQ(::send(fd, message.data(), message.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(message.size()));
  }
  std::unique_ptr<Process> dsp_;
};

TEST_F(AudioE2eTest, ControlCode12StreamsTheMicrophoneToTheDspAndCode10StopsIt) {
  StartFirmware(VEK_MCU_FIRMWARE);
  StartDriver(VEK_LINK_DRIVER);
  ASSERT_TRUE(WaitForOutput("DSP wire served on")) << "the image serves no DSP wire";
  dsp_ = std::make_unique<Process>(VEK_DSP_SIMULATOR, root_.string(), log_);
  ASSERT_TRUE(dsp_->started());
  ASSERT_TRUE(WaitForOutput("DSP simulator: joined the wire"));
  ASSERT_TRUE(WaitForOutput("Audio Service Started"));
  ASSERT_TRUE(WaitForNode("pellak_audio")) << "the link driver serves no audio node";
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

}  // namespace
}  // namespace vek::e2e
