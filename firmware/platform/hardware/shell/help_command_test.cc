// `help` lists the board shell's commands, or documents the one it names.

#include "xrb/rpc/help_command.h"

#include <array>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "recording_tty_out.h"

namespace xrb::rpc {
namespace {

using ::testing::ElementsAre;

pw::Status GpioRead(Context& context, uint8_t pin) {
  context.ReplyValue(pin);
  return pw::OkStatus();
}

const Info kGpioRead = MakeInfo("GpioRead\0\0Reads the gpio state\n\npin\n", &GpioRead);
const std::array<const Info*, 2> kCommands = {&kGpioRead, &kHelpInfo};
const Table kTable(kCommands);

testing::RecordingTtyOut g_out;
const std::array<Tty::Output, 1> g_outputs = {{{&g_out, 10}}};
Tty g_tty(g_outputs);
AsynchronousHandler g_shell(&g_tty, kTable);

// Runs one line on the shell's handler, as the shell task would.
std::vector<std::string> RunLine(const std::string& line) {
  Handler& handler = g_shell.handler();
  for (char c : line) {
    const pw::Status status = handler.AddInput(&c, 1);
    if (!status.IsUnavailable()) handler.ProcessInput(status);
  }
  return g_out.TakeLines();
}

TEST(HelpCommandTest, ListsEveryCommandOrDocumentsTheNamedOne) {
  const std::vector<std::string> listing = {
      R"({"type": "ack", "name": "help", "status": 0})",
      R"({"type": "stream", "name": "help", "value": {"name": "GpioRead", "args": 3, "doc": "Reads the gpio state\n\npin\n"}})",
      R"({"type": "stream", "name": "help", "value": {"name": "help", "args": 0, "doc": "List available RPCs"}})",
      R"({"type": "rpc", "name": "help", "status": 0, "value": null})"};
  EXPECT_EQ(RunLine("help\r\n"), listing);
  // A name that no command has lists them all.
  EXPECT_EQ(RunLine("help rpc=nosuch\n"), listing);

  EXPECT_THAT(
      RunLine("help rpc=GpioRead\n"),
      ElementsAre(
          R"({"type": "ack", "name": "help", "status": 0})",
          R"({"type": "rpc", "name": "help", "status": 0, "value": {"GpioRead": "Reads the gpio state\n\npin\n"}})"));
}

}  // namespace
}  // namespace xrb::rpc

namespace xrb {
rpc::AsynchronousHandler& RpcHandler() { return rpc::g_shell; }
}  // namespace xrb
