#include <string>
#include <vector>

#include "am_sim/sim.h"
#include "gtest/gtest.h"
#include "pw_log/host_sink.h"
#include "vek/hardware/tty/json_line.h"
#include "vek/hardware/tty/send_event.h"
#include "xrb/crash_time_tty.h"

namespace vek::hardware::tty {
namespace {

std::string Text(pw::ConstByteSpan bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

TEST(JsonLineTest, FramingEscapesAndMembersThatDoNotFit) {
  char buffer[96];
  JsonLine line(buffer, sizeof(buffer));
  line.Add("a", int64_t{1}).Add("b", "q\"\\\t\x01");
  EXPECT_TRUE(line.status().ok());
  EXPECT_EQ(Text(line.Framed()), "\x02{\"a\": 1, \"b\": \"q\\\"\\\\\\t\\u0001\"}\r\n\x03");

  char small[24];
  JsonLine cut(small, sizeof(small));
  cut.Add("k", int64_t{-5}).Add("long", "does not fit in here");
  EXPECT_EQ(cut.status(), pw::Status::ResourceExhausted());
  EXPECT_EQ(Text(cut.Framed()), "\x02{\"k\": -5}\r\n\x03");
}

class TtyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    am_sim::PowerOnReset();
    ASSERT_TRUE(tty_.Enable().ok());
  }
  std::string Output() {
    const std::vector<uint8_t> out = am_sim::UartOutput(0);
    return std::string(out.begin(), out.end());
  }
  xrb::CrashTimeUart uart_{0, 115200};
  xrb::CrashTimeTty tty_{uart_};
};

TEST_F(TtyTest, CrashTimeUartIsConfiguredAndFlushed) {
  const am_sim::UartState state = am_sim::GetUartState(0);
  EXPECT_TRUE(state.powered);
  ASSERT_TRUE(state.config.has_value());
  EXPECT_EQ(state.config->ui32BaudRate, 115200u);
  EXPECT_EQ(state.config->eDataBits, AM_HAL_UART_DATA_BITS_8);
  const std::byte raw[] = {std::byte{'h'}, std::byte{'i'}};
  ASSERT_TRUE(tty_.SendRaw(raw).ok());
  EXPECT_EQ(Output(), "hi");
  EXPECT_EQ(am_sim::GetUartState(0).flushes, 1u);

  xrb::CrashTimeUart never_enabled(1, 115200);
  xrb::CrashTimeTty off(never_enabled);
  EXPECT_EQ(off.SendRaw(raw), pw::Status::FailedPrecondition());
}

TEST_F(TtyTest, Base64InPiecesOf192Bytes) {
  std::vector<uint8_t> data(400);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
  ASSERT_TRUE(tty_.SendBase64("LOG", data.data(), data.size()).ok());
  const std::string out = Output();
  std::vector<size_t> lengths;
  const std::string prefix = "\x02{\"type\": \"stream\", \"name\": \"LOG\", \"data\": \"";
  for (size_t at = 0; (at = out.find(prefix, at)) != std::string::npos;) {
    at += prefix.size();
    lengths.push_back(out.find('"', at) - at);
  }
  EXPECT_EQ(lengths, (std::vector<size_t>{256, 256, 24}));
  EXPECT_EQ(out.substr(prefix.size(), 8), "AAECAwQF");
}

TEST_F(TtyTest, EventsAndEventsThatDoNotFit) {
  pw::log_host::ScopedCapture log;
  SendEventToAp(tty_, "BOOT");
  EXPECT_EQ(Output(), "\x02{\"type\": \"event\", \"name\": \"BOOT\"}\r\n\x03");
  am_sim::ClearUartOutput(0);
  const std::string long_name(40, 'n');
  SendEventToAp(tty_, long_name.c_str());
  EXPECT_EQ(Output(), "");
  EXPECT_TRUE(log.Contains("Failed to send event '" + long_name + "': RESOURCE_EXHAUSTED"));
}

}  // namespace
}  // namespace vek::hardware::tty
