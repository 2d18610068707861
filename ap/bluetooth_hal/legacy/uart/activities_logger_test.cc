// The activities logger on virtual time: periods close 2 s after their last
// packet through the logger's own timers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "android/log_capture.h"
#include "bluetooth_hal/legacy/hci/shim.h"
#include "bluetooth_hal/legacy/hci/testing/backends.h"
#include "bluetooth_hal/legacy/uart/bt_activities_logger.h"
#include "bluetooth_hal/testing/virtual_time.h"

namespace android::hardware::bluetooth::V1_1::btlinux::activity {
namespace {

using bluetooth_hal::testing::AdvanceMs;
using bluetooth_hal::testing::SettleTimers;
using Octets = std::vector<uint8_t>;

// Handle and flags come first, low byte first: 0x2042, whose lower 12 bits are handle 0x042 (66 in
// decimal). Then the length 2 and two data bytes.
const Octets kAcl = {0x42, 0x20, 0x02, 0x00, 0xAA, 0xBB};

// Returns the report as text by way of a pipe. Nothing reads until the logger has finished
// writing, so the report has to fit in the pipe's buffer.
std::string Dump() {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  BtActivitiesLogger::GetInstance().DumpBtActivitiesStatistics(fds[1]);
  // Without this the read loop would never see the end of the data and would block.
  close(fds[1]);
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof(buffer))) > 0) text.append(buffer, n);
  close(fds[0]);
  return text;
}

// The logger is a process-wide singleton, so it is reset on both sides of each test to keep
// periods, histories and devices from leaking into the next. It is enabled with a null flow
// control: these tests hand it packets directly.
class ActivitiesLoggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    logger_.Reset();
    logger_.OnBluetoothEnabled(nullptr);
  }
  void TearDown() override {
    logger_.OnBluetoothDisabled();
    logger_.Reset();
  }
  // Settles the timers after each move of the clock, so that the expectations that follow see the
  // effect of those that came due.
  void Advance(int ms) {
    AdvanceMs(ms);
    SettleTimers();
  }
  // The statistics lines logged so far, oldest filter first by tag and then by prefix; the tests
  // count them to learn how many periods have closed.
  std::vector<std::string> PowerLines() {
    std::vector<std::string> lines;
    for (const std::string& text : capture_.Texts("veder.activity")) {
      if (text.starts_with("bt_power:")) lines.push_back(text);
    }
    return lines;
  }

  BtActivitiesLogger& logger_ = BtActivitiesLogger::GetInstance();
  vek::android_log::ScopedCapture capture_;
};

TEST_F(ActivitiesLoggerTest, OneAclPacketThenSilenceIsAShortPeriod) {
  // The first argument is the packet type: 1 for a command, 2 for ACL data, 4 for an event.
  logger_.LogActivities(2, kAcl);
  // One millisecond short of the 2 s limit, so the next step proves the exact moment of closing.
  Advance(1999);
  EXPECT_TRUE(PowerLines().empty());
  Advance(1);
  const auto lines = PowerLines();
  // Must be an ASSERT, since the lines below index the first element.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("bt_power: AclDataStat: "), std::string::npos);
  // The duration includes the silence that closed the period: one packet at 0 ms gives 2000, not
  // 0.
  EXPECT_NE(lines[0].find(", conn_handle: 66, duration: 2000, acl_data_count: 1, "
                          "total_acl_data_count: 1, total_event_count: 0"),
            std::string::npos)
      << lines[0];
  EXPECT_TRUE(logger_.AclHistory().empty()) << "2000 ms is not over 5000 ms";
}

// Each packet comes 1 s after the last and so pushes the 2 s deadline back. Eleven packets at 0 to
// 10 s and the closing silence make 10000 + 2000 = 12000 ms, which is over 5000 ms and therefore
// kept in the history.
TEST_F(ActivitiesLoggerTest, PacketsEachSecondMakeOneKeptPeriod) {
  for (int second = 0; second <= 10; ++second) {
    // A packet of another handle counts into the open period.
    logger_.LogActivities(2, second == 5 ? Octets{0x01, 0x00, 0x00, 0x00} : kAcl);
    if (second < 10) Advance(1000);
  }
  EXPECT_TRUE(PowerLines().empty());
  Advance(2000);
  ASSERT_EQ(PowerLines().size(), 1u);
  const auto history = logger_.AclHistory();
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].duration_ms, 12000u);
  EXPECT_EQ(history[0].acl_data_count, 11u);
  // The period keeps the handle of its first packet, although the one at second 5 came from handle
  // 0x001.
  EXPECT_EQ(history[0].conn_handle, 0x042);
}

TEST_F(ActivitiesLoggerTest, HistoriesKeepTheNewest512) {
  // Durations run from 5001 to 5513, all long enough to be kept. The newest is at the front, and
  // the 513th record pushes out the oldest, so the back is 5002.
  for (uint32_t i = 0; i < 513; ++i) {
    acl_data_activities_t record;
    record.duration_ms = 5001 + i;
    logger_.UpdateAclDataStat(record);
  }
  const auto history = logger_.AclHistory();
  ASSERT_EQ(history.size(), 512u);
  EXPECT_EQ(history.front().duration_ms, 5001u + 512);
  EXPECT_EQ(history.back().duration_ms, 5002u);
}

TEST_F(ActivitiesLoggerTest, AdvertisingReportsAndEventCount) {
  const Octets report = {0x3E, 0x0C, 0x02, 0x01};
  const Octets extended = {0x3E, 0x0C, 0x0D, 0x01};
  // A Command Complete event: it raises the event total but is no advertising report, hence 5
  // events against 4 reports below.
  logger_.LogActivities(4, {0x0E, 0x04, 0x01, 0x03, 0x0C, 0x00});
  for (int i = 0; i < 4; ++i) {
    // Alternates subevents 0x02 and 0x0D, the plain and the extended advertising report, which
    // count alike.
    logger_.LogActivities(4, i % 2 ? extended : report);
    Advance(1500);
  }
  // The last report came at 4500 ms and the loop has already moved on to 6000, so 500 ms more
  // completes the 2 s of silence and the duration is 6500.
  Advance(500);
  const auto lines = PowerLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("bt_power: LeAdvStat: "), std::string::npos);
  EXPECT_NE(lines[0].find(", duration: 6500, le_adv_count: 4, total_le_adv_count: 4, "
                          "total_event_count: 5"),
            std::string::npos)
      << lines[0];
  ASSERT_EQ(logger_.AdvHistory().size(), 1u);
}

TEST_F(ActivitiesLoggerTest, ScanModesAndEnhancedConnections) {
  struct Case {
    uint16_t interval;
    uint16_t window;
    const char* mode;
  };
  // The window's share of the interval is 1/4, 0, 1/10 and 1 in turn.
  const Case cases[] = {{0x1000, 0x0400, "BALANCED"},
                        {0x1000, 0x0000, "Other"},
                        {0x0A00, 0x0100, "LOW_POWER"},
                        {0x0100, 0x0100, "LOW_LATENCY"}};
  for (const Case& c : cases) {
    const Octets command = {0x41,
                            0x20,
                            0x08,
                            0x00,
                            0x00,
                            0x01,
                            0x01,
                            0x00,
                            uint8_t(c.interval),
                            uint8_t(c.interval >> 8),
                            uint8_t(c.window),
                            uint8_t(c.window >> 8)};
    // Cleared for each case, so that a line from an earlier one cannot satisfy the check.
    capture_.Clear();
    logger_.LogActivities(1, command);
    EXPECT_TRUE(capture_.Contains(std::string("LogActivities: ") + c.mode + " ScanMode")) << c.mode;
  }
  // Status 0 adds the device; a failed connection does not.
  Octets complete = {0x3E, 0x1F, 0x0A, 0x00, 0x40, 0x10, 0x00,
                     0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
  // Two header bytes and the 0x1F (31) parameter bytes the header declares.
  complete.resize(33, 0);
  // Delivered first and with handle 0x41, so that the check for no devices is made on an empty
  // map.
  Octets failed = complete;
  failed[3] = 0x3E;
  failed[4] = 0x41;
  logger_.LogActivities(4, failed);
  EXPECT_FALSE(logger_.HasConnectedDevices());
  logger_.LogActivities(4, complete);
  EXPECT_TRUE(logger_.HasConnectedDevices());
  const std::string dump = Dump();
  // The report prints the handle in decimal (0x40 is 64) and the address with its bytes reversed,
  // as it travels lowest byte first.
  EXPECT_NE(dump.find("\n64, 06:05:04:03:02:01, "), std::string::npos) << dump;
}

// The connection watchers, reached through the flow control as the
// controller's events are.
TEST(ActivitiesConnectionsTest, ClassicConnectionsFollowTheirEvents) {
  BtActivitiesLogger& logger = BtActivitiesLogger::GetInstance();
  logger.Reset();
  hci::testing::ScriptedLink link;
  hci::testing::UseLink(link);
  std::vector<Octets> stack;
  // The callback stands in for the stack and records each event that gets past the watchers.
  hci::HciFlowControl* flow = hci::shim::InitializeHciHandle(
      [&stack](const Octets& event) { stack.push_back(event); }, nullptr, nullptr, nullptr);
  ASSERT_NE(flow, nullptr);
  logger.OnBluetoothEnabled(flow);
  vek::android_log::ScopedCapture capture;
  // Connection Complete with a failure status still adds the device.
  const Octets complete = {0x03, 0x0B, 0x04, 0x41, 0x00, 0x01, 0x02,
                           0x03, 0x04, 0x05, 0x06, 0x01, 0x00};
  link.Deliver(4, complete);
  EXPECT_TRUE(logger.HasConnectedDevices());
  EXPECT_TRUE(
      capture.Contains("CreateConnectCompleteEvent, conn_handle:041, conn_bda: 06:05:04:03:02:01"));
  // A disconnection of an unknown handle leaves the map as it was.
  link.Deliver(4, {0x05, 0x04, 0x00, 0x42, 0x00, 0x13});
  EXPECT_TRUE(capture.Contains("DisConnectCompleteEvent, conn_handle:042, conn_bda: "));
  EXPECT_TRUE(logger.HasConnectedDevices());
  link.Deliver(4, {0x05, 0x04, 0x00, 0x41, 0x00, 0x13});
  EXPECT_TRUE(
      capture.Contains("DisConnectCompleteEvent, conn_handle:041, conn_bda: 06:05:04:03:02:01"));
  EXPECT_FALSE(logger.HasConnectedDevices());
  // One connection and two disconnections were delivered, and all three arrived.
  EXPECT_EQ(stack.size(), 3u) << "the watchers leave the events to the stack";
  // Taken down before `link` and `stack` go out of scope, since the callback holds a reference to
  // `stack`.
  logger.OnBluetoothDisabled();
  hci::shim::Deinitialize();
  hci::shim::SetBackendFactory(nullptr);
}

// Compares the whole text, so an empty logger must print the headings of all four sections and not
// a single row. A device or period left over from another test would add a row and fail it.
TEST_F(ActivitiesLoggerTest, IdleReportPrintsItsSections) {
  const std::string stars(45, '*');
  const std::string rule(45, '=');
  EXPECT_EQ(Dump(), stars + "\n*   Begin Of Bluetooth Activities Reports   *\n" + stars + "\n" +
                        rule + "\n 1. Connected devices Report :\n" + rule +
                        "\nhandle, bt address, timestamp\n" + rule +
                        "\n 2. VeDer Tx Wakelock Report :\n" + rule +
                        "\nstart_timestamp, end_timestamp, during, tx_packet_count, total "
                        "tx_packet_count\n" +
                        rule + "\n 3. VeDer ACL RX Data Report :\n" + rule +
                        "\nstart_timestamp, end_timestamp, conn_handle, during, "
                        "acl_rx_data_count, total_acl_rx_data_count\n" +
                        rule + "\n 4. BLE Advertising Report :\n" + rule +
                        "\nstart_timestamp, end_timestamp, duration, le_adv_count, total "
                        "le_adv_count\n" +
                        stars + "\n*    End Of Bluetooth Activities Reports    *\n" + stars + "\n");
}

TEST_F(ActivitiesLoggerTest, ReportClosesAnOpenPeriod) {
  logger_.LogActivities(2, kAcl);
  Advance(700);
  // Called for its side effect: asking for a report ends the open period at once, at 700 ms rather
  // than after 2 s of silence.
  Dump();
  ASSERT_EQ(PowerLines().size(), 1u);
  EXPECT_NE(PowerLines()[0].find("duration: 700,"), std::string::npos);
  // Goes well past the original 2 s deadline; a timer still armed would log the same period a
  // second time.
  Advance(3000);
  EXPECT_EQ(PowerLines().size(), 1u) << "the timer was disarmed";
}

}  // namespace
}  // namespace android::hardware::bluetooth::V1_1::btlinux::activity
