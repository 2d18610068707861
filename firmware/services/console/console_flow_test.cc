// A burst on the console channel while the shell takes no input: the link's
// callback thread is never held, the channel holds the peer back through its
// receive queue, the other channels go on, and once the shell runs again
// every line the peer sent is answered, in order. The channel adapter runs
// over real streaming channels, with a link-layer double as the peer that
// honours the channel's receive-full status as the link's peer does.

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "fake_llc.h"
#include "freertos_host.h"
#include "freertos_test_port.h"
#include "gtest/gtest.h"
#include "pw_log/host_sink.h"
#include "recording_tty_out.h"
#include "vek/mf_services/ap/pellak_adapter.h"
#include "vek/mf_services/console/console_service.h"
#include "xrb/rpc/rpc.h"

namespace {

pw::Status Echo(xrb::rpc::Context& context, uint32_t value) {
  context.ReplyValue(value);
  return pw::OkStatus();
}
const xrb::rpc::Info kEcho = xrb::rpc::MakeInfo("Echo\0\0Answers its argument", &Echo);
const std::array<const xrb::rpc::Info*, 1> kCommands = {&kEcho};
const xrb::rpc::Table kTable(kCommands);

xrb::testing::RecordingTtyOut g_out;
const std::array<xrb::Tty::Output, 1> kOutputs = {{{&g_out, 10}}};

xrb::Tty& TestTty() {
  static xrb::Tty tty(kOutputs);
  return tty;
}

}  // namespace

namespace xrb {
rpc::AsynchronousHandler& RpcHandler() {
  static os::TaskWithContext<4096, rpc::AsynchronousHandler> shell(&TestTty(), kTable);
  return shell;
}
}  // namespace xrb

namespace vek::mf_services::console {
namespace {

using ap::test::Bytes;
using ap::test::FakeLlc;

constexpr uint8_t kConsoleChannel = 21;
constexpr uint8_t kOtherChannel = 22;  // rpc0

class OtherListener : public ap::PellakTransport::MessageListener {
 public:
  pw::Status DoOnMessage(uint8_t, const uint8_t* bytes, uint32_t size) override {
    received.emplace_back(bytes, bytes + size);
    return pw::OkStatus();
  }
  std::vector<Bytes> received;
};

// The console input as the peer frames it on the channel: messages of at
// most 255 bytes, each a length byte and the payload.
std::vector<Bytes> Framed(const std::string& text) {
  std::vector<Bytes> messages;
  for (size_t at = 0; at < text.size(); at += 255) {
    const std::string piece = text.substr(at, 255);
    Bytes message(piece.size() + 1);
    message[0] = static_cast<uint8_t>(piece.size());
    std::copy(piece.begin(), piece.end(), message.begin() + 1);
    messages.push_back(message);
  }
  return messages;
}

TEST(ConsoleFlowTest, ABurstBeyondTheShellsQueueHoldsThePeerBackAndLosesNothing) {
  freertos::test::ResetPort();
  pw::log_host::ScopedCapture log;
  pw::metric::Group group{"pellak"};
  FakeLlc llc;
  ap::PellakAdapter adapter(llc.interface(), nullptr, pw::span<ap::KorrimaChannelStats>(), group);
  adapter.Init();
  ConsoleService console(&adapter);
  console.Setup();
  OtherListener other;
  ASSERT_TRUE(adapter.AddMessageListener(ap::MessageService::kRpc0, &other).ok());
  // The shell task exists but does not run yet: it takes no input.
  ASSERT_EQ(xrb::RpcHandler().Start("rpc", 3), pw::OkStatus());
  llc.Open(kConsoleChannel);
  llc.Open(kOtherChannel);

  // 400 lines, over 5 KB: several times the shell's queue and the channel's
  // receive queue.
  std::string input;
  std::vector<std::string> expected;
  for (int i = 0; i < 400; ++i) {
    input += "Echo " + std::to_string(100000 + i) + "\r\n";
    expected.push_back(R"({"type": "ack", "name": "Echo", "status": 0})");
    expected.push_back(R"({"type": "rpc", "name": "Echo", "status": 0, "value": )" +
                       std::to_string(100000 + i) + "}");
  }
  const std::vector<Bytes> messages = Framed(input);
  const auto full = [&] {
    const krm_llc_Channel& channel = llc.endpoint(kConsoleChannel).channel;
    return channel.functions->get_rx_status(channel.handle) == 0;
  };
  // The peer sends while the channel has room; each delivery returns (the
  // callback thread is not held).
  size_t sent = 0;
  while (sent < messages.size() && !full()) llc.Deliver(kConsoleChannel, messages[sent++]);
  ASSERT_LT(sent, messages.size()) << "the channel never told the peer it was full";
  EXPECT_TRUE(g_out.text.empty());
  // Another channel is served meanwhile.
  llc.Deliver(kOtherChannel, {2, 'o', 'k'});
  EXPECT_EQ(other.received, std::vector<Bytes>{Bytes({'o', 'k'})});

  // The shell runs: what it was sent reaches it as it takes input, and the
  // peer goes on as the channel frees room.
  freertos::test::SchedulerThread scheduler;
  scheduler.Start();
  for (int rounds = 0; rounds < 10000; ++rounds) {
    vek_freertos_host_WaitUntilIdle();
    llc.RunCallbacks();
    while (sent < messages.size() && !full()) llc.Deliver(kConsoleChannel, messages[sent++]);
    // The answers are read once the shell task has stopped writing them.
    vek_freertos_host_WaitUntilIdle();
    const size_t answered =
        static_cast<size_t>(std::count(g_out.text.begin(), g_out.text.end(), '\x03'));
    if (sent == messages.size() && answered >= expected.size()) break;
  }
  vek_freertos_host_WaitUntilIdle();
  EXPECT_EQ(sent, messages.size());
  EXPECT_EQ(g_out.TakeLines(), expected);
  EXPECT_FALSE(log.Contains("Data loss")) << "the peer overran the channel";
  EXPECT_FALSE(log.Contains("dropped"));
}

}  // namespace
}  // namespace vek::mf_services::console
