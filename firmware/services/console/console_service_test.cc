// Console bytes from the application processor reach the shell task, which
// runs the command and answers on the TTY; the console channel stays silent.

#include "vek/mf_services/console/console_service.h"

#include <array>
#include <string>

#include "freertos_host.h"
#include "freertos_test_port.h"
#include "gtest/gtest.h"
#include "link_doubles.h"
#include "recording_tty_out.h"
#include "xrb/rpc/rpc.h"

namespace {

using vek::shared::data_link::testing::Bytes;
using vek::shared::data_link::testing::FakeTransport;

using RecordingOut = xrb::testing::RecordingTtyOut;

uint32_t g_total = 0;
pw::Status Add(xrb::rpc::Context& context, uint32_t a, uint8_t b) {
  g_total = a + b;
  context.ReplyValue(g_total);
  return pw::OkStatus();
}
const xrb::rpc::Info kAdd = xrb::rpc::MakeInfo("Add\0\0Adds two numbers", &Add);
const std::array<const xrb::rpc::Info*, 1> kCommands = {&kAdd};
const xrb::rpc::Table kTable(kCommands);

RecordingOut g_out;
const std::array<xrb::Tty::Output, 1> kOutputs = {{{&g_out, 10}}};

xrb::Tty& TestTty() {
  static xrb::Tty tty(kOutputs);
  return tty;
}

}  // namespace

// The shell of this test program.
namespace xrb {
rpc::AsynchronousHandler& RpcHandler() {
  static os::TaskWithContext<4096, rpc::AsynchronousHandler> shell(&TestTty(), kTable);
  return shell;
}
}  // namespace xrb

namespace vek::mf_services::console {
namespace {

Bytes Text(const std::string& text) {
  Bytes bytes;
  for (char c : text) bytes.push_back(static_cast<std::byte>(c));
  return bytes;
}

TEST(ConsoleServiceTest, CommandLinesInSeveralMessagesRunOnTheShellTask) {
  freertos::test::ResetPort();
  FakeTransport transport;
  ConsoleService console(&transport);
  console.Setup();
  ASSERT_EQ(xrb::RpcHandler().Start("rpc", 3), pw::OkStatus());
  EXPECT_EQ(xrb::RpcHandler().Start("rpc", 3), pw::Status::AlreadyExists());
  freertos::test::SchedulerThread scheduler;
  scheduler.Start();

  for (const char* piece : {"Ad", "d 4", "0 ", "2\r", "\n"}) {
    ASSERT_TRUE(transport.Deliver(ap::MessageService::kConsole, 21, Text(piece)));
    vek_freertos_host_WaitUntilIdle();
  }
  EXPECT_EQ(g_total, 42u);
  EXPECT_EQ(g_out.text,
            "\x02{\"type\": \"ack\", \"name\": \"Add\", \"status\": 0}\r\n\x03"
            "\x02{\"type\": \"rpc\", \"name\": \"Add\", \"status\": 0, \"value\": 42}\r\n\x03");
  EXPECT_EQ(transport.pending(21), 0u);

  // The line after it is answered as well.
  g_out.text.clear();
  ASSERT_TRUE(transport.Deliver(ap::MessageService::kConsole, 21, Text("Add 1\n")));
  vek_freertos_host_WaitUntilIdle();
  EXPECT_EQ(g_out.text,
            "\x02{\"type\": \"ack\", \"name\": \"Add\", \"status\": 0}\r\n\x03"
            "\x02{\"type\": \"rpc\", \"name\": \"Add\", \"status\": 3, \"value\": null}\r\n\x03");
}

}  // namespace
}  // namespace vek::mf_services::console
