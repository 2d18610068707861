// The drawing commands' hand-over with the display service: the posts
// around the frame, the framebuffer taken from the render request, and the
// wait's time-out on the virtual steady clock.

#include <deque>
#include <string>
#include <vector>

#include "am_sim/sim.h"
#include "gtest/gtest.h"
#include "hardware/ambiq/apollo5/steady_clock_internal.h"
#include "hostsim/clock.h"
#include "recording_tty_out.h"
#include "sensor_framework_stand_in.h"
#include "vek/mf_services/display/framebuffer.h"
#include "xrb/rpc/sablen_commands.h"

namespace xrb {
namespace rpc {
namespace {

using vek::hardware::ambiq::apollo5::ClockSource;
using vek::hardware::ambiq::apollo5::SteadyClockInternal;
using vek::hardware::ambiq::apollo5::SteadyTimerCallbackStimer;
using vek::mf_services::display::Framebuffer;
using vek::msgframework::Message;
namespace display_messages = vek::msgframework::messages::display;

constexpr uint16_t kShell = 28;
constexpr uint16_t kDisplay = 9;
constexpr uint32_t kSize = 16;
constexpr uint32_t kWaitStep = 0x1000;  // ticks that pass per empty wait

const vek::mf_services::display::StaticFramebufferInfo kInfo{kSize, kSize, 2};
std::vector<std::byte> g_pixels(kSize* kSize * 3);
const Framebuffer g_framebuffer(g_pixels.data(), &kInfo);

// How the display-service double answers a registration.
enum class Answer { kFramebuffer, kNoFramebuffer, kNothing };
Answer g_answer = Answer::kFramebuffer;

// What reached the display service, and whether pixel 0 was drawn then.
struct DisplayPost {
  uint16_t type;
  bool drawn;
  bool operator==(const DisplayPost& other) const {
    return type == other.type && drawn == other.drawn;
  }
};
std::vector<DisplayPost> g_display_posts;
std::deque<Message> g_shell_queue;
int64_t g_waited = 0;

bool Drawn() { return g_pixels[0] != std::byte{0}; }

pw::Status Post(uint16_t destination, Message&& message) {
  if (destination == kShell) {
    g_shell_queue.push_back(std::move(message));
    return pw::OkStatus();
  }
  EXPECT_EQ(destination, kDisplay);
  g_display_posts.push_back({message.Type(), Drawn()});
  if (message.Type() != display_messages::kRegisterRender || g_answer == Answer::kNothing) {
    return pw::OkStatus();
  }
  // Other traffic and a late time-out of an earlier wait come first.
  g_shell_queue.emplace_back(display_messages::kBrightnessReadReply, 7u);
  g_shell_queue.emplace_back(diags::kRenderBeginTimedOut, 0u);
  if (g_answer == Answer::kFramebuffer) {
    g_shell_queue.emplace_back(
        display_messages::kRenderFrame,
        Message::Payload(new Message::TypedPayload<const Framebuffer*>(&g_framebuffer)));
  } else {
    g_shell_queue.emplace_back(display_messages::kRenderFrame);
  }
  return pw::OkStatus();
}

// Blocks as the shell queue does: time passes until a message arrives.
void Wait(Message* message) {
  while (g_shell_queue.empty()) {
    ASSERT_LT(g_waited, 0x100000) << "the wait never ends";
    g_waited += kWaitStep;
    hostsim::VirtualClock::Get().AdvanceBy(kWaitStep);
  }
  *message = std::move(g_shell_queue.front());
  g_shell_queue.pop_front();
}

class RenderHandOverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    am_sim::PowerOnReset();
    SteadyClockInternal::ResetForTest();
    SteadyTimerCallbackStimer::ResetForTest();
    SteadyClockInternal::Enable(ClockSource::kXtal32kHz);
    SteadyTimerCallbackStimer::Enable(ClockSource::kXtal32kHz);
    std::fill(g_pixels.begin(), g_pixels.end(), std::byte{0});
    g_display_posts.clear();
    g_shell_queue.clear();
    g_waited = 0;
    // The board's pair over doubles of the post and the shell-queue wait.
    ShellEnvironment environment;
    environment.post = &Post;
    environment.wait_message = &Wait;
    environment.framebuffer = kInfo;
    environment.begin_render = &diags::WaitForRenderBegin;
    environment.end_render = &diags::SendRenderComplete;
    SetShellEnvironment(environment);
  }

  std::string Run(const std::string& line) {
    const pw::Status status = handler_.AddInput(line.data(), line.size());
    handler_.ProcessInput(status);
    const std::vector<std::string> lines = out_.TakeLines();
    return lines.empty() ? std::string() : lines.back();
  }

  const Table table_{testing::SablenRpcTableWithoutSensorFramework()};
  testing::RecordingTtyOut out_;
  const std::array<Tty::Output, 1> outputs_ = {{{&out_, 10}}};
  Tty tty_{outputs_};
  Handler handler_{&tty_, table_};
};

TEST_F(RenderHandOverTest, DrawsIntoTheHandedFramebufferBetweenRegistrationAndCompletion) {
  g_answer = Answer::kFramebuffer;
  EXPECT_NE(Run("DisplayDrawRect 0 0 4 4 255 0 0\n").find("\"status\": 0"), std::string::npos);
  EXPECT_EQ(g_display_posts,
            (std::vector<DisplayPost>{{display_messages::kRegisterRender, false},
                                      {display_messages::kFrameDrawnByCpu, true},
                                      {display_messages::kUnregisterRender, true}}));
  EXPECT_EQ(g_pixels[0], std::byte{255}) << "red, in the handed framebuffer";
  EXPECT_TRUE(g_shell_queue.empty()) << "the request ends the wait";
  EXPECT_EQ(g_waited, 0);

  // The cancelled time-out never reaches the next command.
  g_waited = 0;
  hostsim::VirtualClock::Get().AdvanceBy(2 * diags::kRenderBeginTimeoutTicks);
  EXPECT_TRUE(g_shell_queue.empty());
}

TEST_F(RenderHandOverTest, AMissingOrEmptyRenderRequestFailsAndUnregisters) {
  const struct {
    Answer answer;
    const char* status;
    bool times_out;
  } kCases[] = {
      {Answer::kNothing, "\"status\": 4", true},          // DEADLINE_EXCEEDED
      {Answer::kNoFramebuffer, "\"status\": 13", false},  // INTERNAL
  };
  for (const auto& c : kCases) {
    SetUp();
    g_answer = c.answer;
    EXPECT_NE(Run("DisplaySetRgbColor 0 255 0\n").find(c.status), std::string::npos) << c.status;
    EXPECT_EQ(g_display_posts,
              (std::vector<DisplayPost>{{display_messages::kRegisterRender, false},
                                        {display_messages::kUnregisterRender, false}}))
        << c.status;
    if (c.times_out) {
      // Fires on the first tick past the time-out.
      EXPECT_GT(g_waited, diags::kRenderBeginTimeoutTicks);
      EXPECT_LE(g_waited, diags::kRenderBeginTimeoutTicks + kWaitStep);
    } else {
      EXPECT_EQ(g_waited, 0);
    }
  }
}

}  // namespace
}  // namespace rpc
}  // namespace xrb
