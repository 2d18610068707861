// The board's shell environment: the drawing commands hand the frame over
// with the display service through the installed hooks, on the message
// framework and the virtual steady clock. The display service is the test.

#include "vek/device/palvine/shell_environment.h"

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "am_sim/sim.h"
#include "gtest/gtest.h"
#include "hardware/ambiq/apollo5/steady_clock_internal.h"
#include "hostsim/clock.h"
#include "recording_tty_out.h"
#include "vek/mf_services/display/framebuffer.h"
#include "vek/msgframework/message_types.h"
#include "vek/msgframework/router.h"
#include "vek/msgframework/service_registry.h"
#include "vud/platform/vud_shell_commands.h"
#include "xrb/board.h"
#include "xrb/rpc/sablen_commands.h"

namespace vek::device::palvine::system {
namespace {

using hardware::ambiq::apollo5::ClockSource;
using hardware::ambiq::apollo5::SteadyClockInternal;
using hardware::ambiq::apollo5::SteadyTimerCallbackStimer;
using msgframework::Message;
using msgframework::QueueLList;
using msgframework::Router;
using msgframework::Service;
namespace display_messages = msgframework::messages::display;

class DisplayDouble final : public Service {
 public:
  DisplayDouble() : Service(mf_services::kDisplayService, "Display") {}
  void Dispatch(const Message*) override {}
  void Setup() override {}
  void Teardown() override {}
};

class ShellRenderHandOverTest : public ::testing::Test {
 protected:
  ShellRenderHandOverTest() {
    am_sim::PowerOnReset();
    SteadyClockInternal::ResetForTest();
    SteadyTimerCallbackStimer::ResetForTest();
    SteadyClockInternal::Enable(ClockSource::kXtal32kHz);
    SteadyTimerCallbackStimer::Enable(ClockSource::kXtal32kHz);
    router_.AddRoute(&shell_, &shell_queue_);
    router_.AddRoute(&display_, &display_queue_);
    InstallShellEnvironment(shell_);
    info_ = xrb::Board::Instance().framebuffer_info();
    pixels_.assign(size_t{info_.row_bytes()} * info_.height, std::byte{0});
  }

  // Runs one command line on its own thread, as the shell task would.
  void Start(const std::string& line) {
    shell_thread_ = std::thread([this, line] {
      const pw::Status status = handler_.AddInput(line.data(), line.size());
      handler_.ProcessInput(status);
    });
  }
  std::string Finish() {
    shell_thread_.join();
    const std::vector<std::string> lines = out_.TakeLines();
    return lines.empty() ? std::string() : lines.back();
  }

  uint16_t NextDisplayMessage() {
    Message message;
    display_queue_.DoWaitNextMessage(&message);
    return message.Type();
  }
  bool Drawn() const { return pixels_[0] != std::byte{0}; }

  Router router_;
  QueueLList shell_queue_{router_, "shell_queue"};
  mf_services::shell::ShellService shell_{shell_queue_};
  DisplayDouble display_;
  QueueLList display_queue_{router_, "display_queue"};
  mf_services::display::StaticFramebufferInfo info_;
  std::vector<std::byte> pixels_;

  const xrb::rpc::SablenRpcTable commands_ = xrb::rpc::MakeSablenRpcTable(vud::kShellCommands);
  const xrb::rpc::Table table_{commands_};
  xrb::testing::RecordingTtyOut out_;
  const std::array<xrb::Tty::Output, 1> outputs_ = {{{&out_, 10}}};
  xrb::Tty tty_{outputs_};
  xrb::rpc::Handler handler_{&tty_, table_};
  std::thread shell_thread_;
};

TEST_F(ShellRenderHandOverTest, DrawingRegistersDrawsOnTheRequestThenCompletesAndUnregisters) {
  Start("DisplayDrawRect 0 0 4 4 255 0 0\n");
  EXPECT_EQ(NextDisplayMessage(), display_messages::kRegisterRender);
  EXPECT_FALSE(Drawn());
  const mf_services::display::Framebuffer framebuffer(pixels_.data(), &info_);
  Message request(
      display_messages::kRenderFrame,
      Message::Payload(
          new Message::TypedPayload<const mf_services::display::Framebuffer*>(&framebuffer)));
  ASSERT_EQ(display_.Post(mf_services::shell::ShellService::kId, std::move(request)),
            pw::OkStatus());
  EXPECT_EQ(NextDisplayMessage(), display_messages::kFrameDrawnByCpu);
  EXPECT_TRUE(Drawn()) << "drawn before the frame is reported";
  EXPECT_EQ(NextDisplayMessage(), display_messages::kUnregisterRender);
  EXPECT_NE(Finish().find("\"status\": 0"), std::string::npos);
  EXPECT_EQ(pixels_[0], std::byte{255}) << "red";
}

TEST_F(ShellRenderHandOverTest, WithoutARenderRequestTheDrawingTimesOutAndUnregisters) {
  Start("DisplaySetRgbColor 0 255 0\n");
  EXPECT_EQ(NextDisplayMessage(), display_messages::kRegisterRender);
  hostsim::VirtualClock::Get().AdvanceBy(xrb::rpc::diags::kRenderBeginTimeoutTicks);
  QueueLList::Statistics statistics;
  display_queue_.GetStatistics(&statistics);
  EXPECT_EQ(statistics.depth, 0u) << "still waiting at the time-out";
  hostsim::VirtualClock::Get().AdvanceBy(1);
  EXPECT_EQ(NextDisplayMessage(), display_messages::kUnregisterRender);
  EXPECT_NE(Finish().find("\"status\": 4"), std::string::npos) << "DEADLINE_EXCEEDED";
  EXPECT_FALSE(Drawn());
}

}  // namespace
}  // namespace vek::device::palvine::system
