// The H4 packetizer and the stream rescuer on byte streams as the UART
// delivers them: whole reads, single bytes, and streams out of step.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "android/log_capture.h"
#include "bluetooth_hal/config/hal_config_loader.h"
#include "bluetooth_hal/debug/bluetooth_activities.h"
#include "bluetooth_hal/transport/hci_packetizer.h"
#include "pathroot/pathroot.h"

namespace bluetooth_hal::transport {
namespace {

using hci::HalPacket;
using Bytes = std::vector<uint8_t>;

// Connection handles the rescuer may trust.
class FixedActivities : public hci::BluetoothActivities {
 public:
  explicit FixedActivities(std::set<uint16_t> handles) : handles_(std::move(handles)) {}
  bool HasConnectedDevice() const override { return !handles_.empty(); }
  bool IsConnected(uint16_t handle) const override { return handles_.count(handle) != 0; }
  // Also the limit the rescuer puts on the handle count in a Number Of Completed Packets event.
  size_t GetConnectionHandleCount() const override { return handles_.size(); }
  std::function<void()> RegisterConnectionCountChangedCallback(std::function<void(int)>) override {
    return [] {};
  }

 private:
  std::set<uint16_t> handles_;
};

void SetRescue(bool enabled) {
  // A failed ASSERT returns only from this helper; the calling test runs on, though marked as
  // failed.
  ASSERT_TRUE(config::HalConfigLoader::GetLoader().LoadConfigFromString(
      enabled ? R"({"enhanced_packet_validation_supported": true})" : "{}"));
}

// Kernel log lines go to "/dev/kmsg" under a scratch root.
class PacketizerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The loader is shared by the tests of the process, so a test that turned rescue on would
    // otherwise affect the next.
    SetRescue(false);
    // mkdtemp writes the chosen name over the X's, so this must be a writable array.
    char pattern[] = "/tmp/bt_hal_packetizer_XXXXXX";
    root_ = mkdtemp(pattern);
    scoped_root_.emplace(root_);
    vek::pathroot::MakeParentDirs("/dev/kmsg");
    // The temporary stream creates an empty file and closes it at once, ready for kernel log
    // lines.
    std::ofstream(vek::pathroot::Resolve("/dev/kmsg"));
  }
  void TearDown() override {
    // End the redirection before the directory it points to is removed.
    scoped_root_.reset();
    std::error_code error;
    // This overload reports failure through `error` instead of throwing, so leftover files do not
    // fail a test.
    std::filesystem::remove_all(root_, error);
  }

  std::string KernelLog() const {
    std::ifstream file(root_ + "/dev/kmsg");
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
  }

  // Feeds `bytes` as the transport's reader does; returns the bytes
  // consumed before a refusal (all of them when none).
  size_t Feed(const Bytes& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      const size_t used = packetizer_.ProcessData(std::span(bytes).subspan(done));
      // A refused read consumes nothing, so going on would loop forever on the same bytes.
      if (used == 0) break;
      done += used;
    }
    return done;
  }

  std::string root_;
  std::optional<vek::pathroot::ScopedRoot> scoped_root_;
  FixedActivities activities_{{0x0040}};
  std::vector<HalPacket> packets_;
  // Copies each packet, since the packetizer reuses its buffer. Declared last, so it is destroyed
  // before the vector and the activities it refers to.
  HciPacketizer packetizer_{[this](const HalPacket& p) { packets_.push_back(p); }, &activities_};
};

TEST_F(PacketizerTest, CommandCompleteInOneReadOrByteByByte) {
  const Bytes event{0x04, 0x0E, 0x04, 0x01, 0x03, 0x0C, 0x00};
  EXPECT_EQ(Feed(event), event.size());
  ASSERT_EQ(packets_.size(), 1u);
  EXPECT_EQ(Bytes(packets_[0].begin(), packets_[0].end()), event);
  EXPECT_EQ(packetizer_.GetState(), HciPacketizer::State::kWaitingForType);

  packets_.clear();
  for (size_t i = 0; i < event.size(); ++i) {
    // One byte per call splits the packet at every boundary: one type byte, two of header, four of
    // payload. The packet must appear at i == 6, not sooner.
    EXPECT_EQ(packetizer_.ProcessData(std::span(event).subspan(i, 1)), 1u) << i;
    EXPECT_EQ(packets_.size(), i + 1 == event.size() ? 1u : 0u) << i;
  }
  EXPECT_EQ(Bytes(packets_[0].begin(), packets_[0].end()), event);
}

TEST_F(PacketizerTest, PacketsOfOneReadComeOneCallEach) {
  // Three packets back to back: an event of 7 bytes, ACL data of 7 (length 02 00) and Thread data
  // of 6 (length 01 00).
  const Bytes read{0x04, 0x0E, 0x04, 0x01, 0x03, 0x0C, 0x00, 0x02, 0x40, 0x00,
                   0x02, 0x00, 0xAA, 0xBB, 0x70, 0x00, 0x00, 0x01, 0x00, 0x81};
  EXPECT_EQ(packetizer_.ProcessData(read), 1u);                        // type byte
  EXPECT_EQ(packetizer_.ProcessData(std::span(read).subspan(1)), 2u);  // header
  EXPECT_EQ(packetizer_.ProcessData(std::span(read).subspan(3)), 4u);  // payload
  ASSERT_EQ(packets_.size(), 1u);
  EXPECT_EQ(Feed(Bytes(read.begin() + 7, read.end())), read.size() - 7);
  ASSERT_EQ(packets_.size(), 3u);
  EXPECT_EQ(packets_[1].size(), 7u);
  EXPECT_EQ(packets_[2], (HalPacket{0x70, 0x00, 0x00, 0x01, 0x00, 0x81}));
}

TEST_F(PacketizerTest, EmptyPayloadIsDeliveredAtItsHeader) {
  // No payload byte follows, so delivery must come from the header stage; otherwise packets_ would
  // still be empty here.
  EXPECT_EQ(Feed({0x02, 0x01, 0x00, 0x00, 0x00}), 5u);
  ASSERT_EQ(packets_.size(), 1u);
  EXPECT_EQ(packets_[0], (HalPacket{0x02, 0x01, 0x00, 0x00, 0x00}));
  EXPECT_EQ(packetizer_.GetState(), HciPacketizer::State::kWaitingForType);
  EXPECT_EQ(packetizer_.ProcessData({}), 0u);
}

TEST_F(PacketizerTest, IsoLengthHasFourteenBits) {
  Bytes iso{0x05, 0x01, 0x00, 0xFF, 0xFF};
  // FF FF masked to 14 bits is 16383; reading all 16 would announce 65535 and leave the packet
  // unfinished.
  iso.resize(iso.size() + 16383, 0x5A);
  iso.push_back(0x04);  // the next packet's type byte stays unread
  EXPECT_EQ(Feed(Bytes(iso.begin(), iso.end() - 1)), iso.size() - 1);
  ASSERT_EQ(packets_.size(), 1u);
  EXPECT_EQ(packets_[0].size(), 5u + 16383u);
}

TEST_F(PacketizerTest, WithoutRescueAnUnknownTypeRefusesTheRead) {
  vek::android_log::ScopedCapture capture;
  const Bytes read{0x00, 0x00, 0x04, 0x0F, 0x04, 0x00, 0x01, 0x03, 0x0C};
  // A plausible event starts at index 2, but with rescue off the rest is not searched.
  EXPECT_EQ(packetizer_.ProcessData(read), 0u);
  EXPECT_TRUE(packets_.empty());
  // The type is padded to two digits, the dump is not, and it stops after six of the nine bytes.
  EXPECT_TRUE(
      capture.Contains("ProcessData: Host Received Unimplemented Packet Type: 00, bytes_read: 9, "
                       "packet: 0 0 4 F 4 0"));
  EXPECT_NE(KernelLog().find("Unimplemented Packet Type: 00, bytes_read: 9"), std::string::npos);
}

TEST_F(PacketizerTest, RescueDropsBytesUpToAPlausiblePacket) {
  SetRescue(true);
  vek::android_log::ScopedCapture capture;
  const Bytes read{0x00, 0x00, 0x04, 0x0F, 0x04, 0x00, 0x01, 0x03, 0x0C};
  // Two dropped bytes plus the type byte at index 2, which is consumed in the same call.
  EXPECT_EQ(packetizer_.ProcessData(read), 3u);
  EXPECT_TRUE(capture.Contains("ProcessData: Drop 2 bytes to recovery."));
  // The six left are two of header and four of payload.
  EXPECT_EQ(Feed(Bytes(read.begin() + 3, read.end())), 6u);
  ASSERT_EQ(packets_.size(), 1u);
  EXPECT_EQ(packets_[0], (HalPacket{0x04, 0x0F, 0x04, 0x00, 0x01, 0x03, 0x0C}));
}

TEST_F(PacketizerTest, RescueFindingNothingRefusesTheRead) {
  SetRescue(true);
  vek::android_log::ScopedCapture capture;
  // A Command Status followed by more bytes is no restart point.
  EXPECT_EQ(packetizer_.ProcessData(Bytes{0xAA, 0x04, 0x0F, 0x04, 0x00, 0x01, 0x03, 0x0C, 0x00}),
            0u);
  // From index 1 there are 8 bytes, while length 4 calls for 7, so the event is passed over and
  // the scan ends at 9, the size of the read.
  EXPECT_TRUE(
      capture.Contains("Unimplemented Packet Type: AA, bytes_read: 9, packet: AA 4 F 4 0 1"));
}

TEST(PacketRescuerTest, RestartPoints) {
  SetRescue(true);
  // Both handles are valid for ACL data, and their number, 2, bounds the completed-packets cases.
  FixedActivities activities({0x0040, 0x0123});
  HciPacketRescuer rescuer(&activities);
  struct Case {
    const char* what;
    Bytes bytes;
    size_t offset;
  };
  // The leading 0xEE is no packet type, so 1 means the packet after it was accepted, and an offset
  // equal to the number of bytes means none was found. The wrong-length status has a consistent
  // size (3 + 3 = 6 bytes) and fails only because its code needs 4.
  const Case cases[] = {
      {"command status", {0xEE, 0x04, 0x0F, 0x04, 0x00, 0x01, 0x03, 0x0C}, 1},
      {"status with wrong length", {0xEE, 0x04, 0x0F, 0x03, 0x00, 0x01, 0x03}, 7},
      {"followed by more bytes", {0xEE, 0x04, 0x0F, 0x04, 0x00, 0x01, 0x03, 0x0C, 0x00}, 9},
      {"command complete, one packet", {0xEE, 0x04, 0x0E, 0x04, 0x01, 0x03, 0x0C, 0x00}, 1},
      {"command complete, two packets", {0xEE, 0x04, 0x0E, 0x04, 0x02, 0x03, 0x0C, 0x00}, 8},
      {"completed packets, two handles", {0xEE, 0x04, 0x13, 0x01, 0x02}, 1},
      {"completed packets, three handles", {0xEE, 0x04, 0x13, 0x01, 0x03}, 5},
      {"LE meta 41", {0xEE, 0x04, 0x3E, 0x01, 0x29}, 1},
      {"LE meta 42", {0xEE, 0x04, 0x3E, 0x01, 0x2A}, 5},
      {"vendor event, no validator", {0xEE, 0x04, 0xFF, 0x01, 0x58}, 5},
      {"unknown event", {0xEE, 0x04, 0x99, 0x00}, 4},
      {"ACL on a connected handle", {0xEE, 0x02, 0x23, 0x31}, 1},
      {"ACL on another handle", {0xEE, 0x02, 0x41, 0x00}, 4},
      {"ACL without its handle", {0xEE, 0x02, 0x40}, 3},
      {"thread data", {0xEE, 0x70, 0x00, 0x00, 0x05, 0x00, 0x8F}, 1},
      {"thread data, other opcode", {0xEE, 0x70, 0x00, 0x00, 0x05, 0x00, 0x90}, 7},
      {"commands are never restart points", {0xEE, 0x01, 0x03, 0x0C, 0x00}, 5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rescuer.FindValidPacketOffset(c.bytes), c.offset) << c.what;
  }
}

}  // namespace
}  // namespace bluetooth_hal::transport
