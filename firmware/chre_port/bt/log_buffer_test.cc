// The snoop log rings: entry format, size limits, overflow into the
// secondary ring, whole-entry copies.

#include "chre/bt/log_buffer.h"

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "chre/bt/testing/bt_test_support.h"
#include "gtest/gtest.h"

namespace chre {
namespace {

using bt_test::Bytes;

class HostPath : public LogBufferHostPath {
 public:
  void onLogsReadyForHost() override { ++ready; }
  int ready = 0;
};

Bytes Packet(size_t size) {
  Bytes packet(size);
  for (size_t i = 0; i < size; ++i) packet[i] = static_cast<uint8_t>(i);
  return packet;
}

class LogBufferTest : public ::testing::Test {
 protected:
  void SetUp() override { bt_test::StartSteadyClock(); }

  static constexpr size_t kCapacity = 1024;
  std::array<uint8_t, kCapacity> primary_{};
  std::array<uint8_t, kCapacity> secondary_{};
  HostPath host_;
  LogBufferManager manager_{primary_.data(), secondary_.data(), kCapacity, &host_};
};

TEST_F(LogBufferTest, SnoopPacketsUpTo254BytesAreLogged) {
  const Bytes packet = Packet(254);
  manager_.logBtSnoop(BtSnoopDirection::OUTGOING_TO_ARBITER, packet.data(), packet.size());
  EXPECT_EQ(manager_.primary().getBufferSize(), 261u);
  EXPECT_EQ(host_.ready, 1);

  Bytes out(1024);
  size_t dropped = 0;
  ASSERT_EQ(manager_.flushLogsToHost(out.data(), out.size(), &dropped), 261u);
  EXPECT_EQ(out[0], 0x23);  // info, Bluetooth
  EXPECT_EQ(out[5], 1);     // direction
  EXPECT_EQ(out[6], 254);   // size
  EXPECT_EQ(Bytes(out.begin() + 7, out.begin() + 261), packet);
  EXPECT_FALSE(manager_.transferPending());

  const Bytes tooLarge = Packet(255);
  manager_.logBtSnoop(BtSnoopDirection::INCOMING_FROM_BT_CONTROLLER, tooLarge.data(), 255);
  const std::string text = "Bt Snoop log message too large";
  ASSERT_EQ(manager_.flushLogsToHost(out.data(), out.size(), &dropped), 5 + text.size() + 1);
  EXPECT_EQ(out[0], 0x03);  // info, string
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data() + 5)), text);

  manager_.logBtSnoop(BtSnoopDirection::INCOMING_FROM_BT_CONTROLLER, packet.data(), 0);
  EXPECT_EQ(manager_.primary().getBufferSize(), 0u);
}

TEST_F(LogBufferTest, AFullPrimaryMovesToTheSecondary) {
  const Bytes packet = Packet(200);  // 207-byte entries: four fit in 1024
  manager_.primary().setNotificationSetting(LogBuffer::LogBufferNotificationSetting::NEVER);
  for (int i = 0; i < 4; ++i) {
    manager_.logBtSnoop(BtSnoopDirection::INCOMING_FROM_BT_CONTROLLER, packet.data(), 200);
  }
  EXPECT_EQ(manager_.primary().getBufferSize(), 4 * 207u);
  EXPECT_EQ(manager_.secondary().getBufferSize(), 0u);

  manager_.logBtSnoop(BtSnoopDirection::INCOMING_FROM_BT_CONTROLLER, packet.data(), 200);
  EXPECT_EQ(manager_.secondary().getBufferSize(), 4 * 207u);
  EXPECT_EQ(manager_.primary().getBufferSize(), 207u);
  EXPECT_EQ(manager_.primary().getNumLogsDropped(), 0u);

  // While the host has not fetched, a full primary drops its oldest entries.
  manager_.primary().setNotificationSetting(LogBuffer::LogBufferNotificationSetting::ALWAYS);
  for (int i = 0; i < 4; ++i) {
    manager_.logBtSnoop(BtSnoopDirection::INCOMING_FROM_BT_CONTROLLER, packet.data(), 200);
  }
  EXPECT_TRUE(manager_.transferPending());
  EXPECT_EQ(manager_.secondary().getBufferSize(), 4 * 207u);
  EXPECT_EQ(manager_.primary().getNumLogsDropped(), 1u);
}

TEST_F(LogBufferTest, CopiesWholeEntriesOnly) {
  std::array<uint8_t, 64> storage{};
  LogBuffer buffer(nullptr, storage.data(), storage.size());
  const char text[] = "hello";
  buffer.copyLogToBuffer(LogBufferLogLevel::WARN, 7, text, 5, LogBufferLogType::STRING);
  const uint8_t token[3] = {1, 2, 3};
  buffer.copyLogToBuffer(LogBufferLogLevel::ERROR, 8, token, 3, LogBufferLogType::TOKENIZED);
  buffer.copyLogToBuffer(LogBufferLogLevel::DEBUG, 9, token, 3, LogBufferLogType::NANOAPP_TOKENIZED,
                         0x1234);
  EXPECT_EQ(buffer.getBufferSize(), 11u + 9u + 11u);

  Bytes out(64);
  size_t dropped = 0;
  EXPECT_EQ(buffer.copyLogs(out.data(), 10, &dropped), 0u);  // first entry is 11
  EXPECT_EQ(buffer.copyLogs(out.data(), 25, &dropped), 20u);
  EXPECT_EQ(out[11], 0x11);  // error, tokenized
  EXPECT_EQ(buffer.copyLogs(out.data(), 64, &dropped), 11u);
  EXPECT_EQ((Bytes(out.begin(), out.begin() + 11)),
            (Bytes{0x34, 9, 0, 0, 0, 0x34, 0x12, 3, 1, 2, 3}));

  // Entries wrap around the ring's end and old ones are dropped.
  for (uint32_t i = 0; i < 10; ++i) {
    buffer.copyLogToBuffer(LogBufferLogLevel::INFO, i, token, 3, LogBufferLogType::TOKENIZED);
  }
  EXPECT_EQ(buffer.getNumLogsDropped(), 3u);  // 7 entries of 9 bytes fit
  ASSERT_EQ(buffer.copyLogs(out.data(), 64, &dropped), 63u);
  EXPECT_EQ(out[1], 3);  // the oldest kept
  EXPECT_EQ(dropped, 3u);
}

}  // namespace
}  // namespace chre
