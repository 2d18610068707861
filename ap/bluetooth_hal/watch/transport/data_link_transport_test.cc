// Transport 100 on the real data-link helper and "Bluetooth" link, a
// scripted MCU at the link's node; the helper's waits run on virtual time.
#include "bluetooth_hal/watch/transport/data_link_transport.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <vector>

#include "android/log_capture.h"
#include "bluetooth_hal/testing/virtual_time.h"
#include "mcu_supervisord/data_link/vek_data_link.h"
#include "scripted_mcu.h"

namespace bluetooth_hal::zandrel::watch::transport {
namespace {

using android::hardware::bluetooth::hci::DataLinkHelper;
using bluetooth_hal::testing::AdvanceMs;
using bluetooth_hal::testing::Eventually;
using vek::shared::data_link::InitPacket;
using vek::shared::data_link::testing::Bytes;
using vek::shared::data_link::testing::FakeNodes;
using vek::shared::data_link::testing::ScriptedMcu;
using Octets = std::vector<uint8_t>;

constexpr char kNode[] = "/dev/pellak_bt";

class QuietDiagnostics : public DataLinkHelper::Diagnostics {
 public:
  void Record(DataLinkHelper::Line, util::LogSeverity, const char*, std::string_view) override {}
  void ReportError(uint8_t, std::string_view) override {}
  void SendHciAnchor(bool) override {}
  void AcquireTransportWakeSource() override {}
  void ReleaseTransportWakeSource() override {}
};

class Receiver : public bluetooth_hal::transport::TransportInstanceCallback {
 public:
  void OnTransportClosed() override { ++closed; }
  void OnTransportPacketReady(const hci::HalPacket& packet) override {
    std::lock_guard lock(mutex);
    packets.emplace_back(packet.begin(), packet.end());
  }
  size_t count() {
    std::lock_guard lock(mutex);
    return packets.size();
  }
  std::mutex mutex;
  std::vector<Octets> packets;
  int closed = 0;
};

Octets ToOctets(const std::optional<Bytes>& bytes) {
  Octets octets;
  if (bytes.has_value()) {
    for (std::byte b : *bytes) octets.push_back(static_cast<uint8_t>(b));
  }
  return octets;
}

Octets Word(uint32_t value) {
  return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
          static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
}

// A SendHci message as the MCU receives it.
Octets SendHci(uint32_t id, uint32_t is_command, uint8_t type, const Octets& hci) {
  Octets message = Word(4);
  for (uint32_t word : {id, is_command, static_cast<uint32_t>(hci.size() + 1)}) {
    const Octets bytes = Word(word);
    message.insert(message.end(), bytes.begin(), bytes.end());
  }
  message.push_back(type);
  message.insert(message.end(), hci.begin(), hci.end());
  return message;
}

class DataLinkTransportTest : public ::testing::Test {
 protected:
  DataLinkTransportTest() {
    nodes_.AddNode(kNode);
    helper_ = std::make_unique<DataLinkHelper>(
        vek::shared::data_link::CreateVekDataLink(vek::shared::data_link::VekDataLink::kBluetooth,
                                                  nodes_),
        diagnostics_);
    transport_ = std::make_unique<DataLinkTransportInstance>(
        *helper_, [this](int mode) { modes_.push_back(mode); }, false);
  }
  ~DataLinkTransportTest() override {
    transport_.reset();
    // A close waits (on virtual time) for an MCU that may not answer.
    auto closed = std::async(std::launch::async, [this] { helper_->Deinitialize(); });
    while (closed.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
      AdvanceMs(10);
    }
    helper_->DeinitializeCallback();
  }

  // Initialize with the MCU answering; returns the four messages it got.
  std::vector<Octets> BringUp() {
    auto initialized =
        std::async(std::launch::async, [this] { return transport_->Initialize(&receiver_); });
    mcu_ = std::make_unique<ScriptedMcu>(nodes_.TakePeer(kNode));
    const std::optional<InitPacket> init = mcu_->Handshake(0x3131, 24, 2800);
    EXPECT_TRUE(init.has_value());
    if (init.has_value()) session_ = init->session_id;
    std::vector<Octets> messages;
    for (int i = 0; i < 4; ++i) messages.push_back(ToOctets(mcu_->ReceivePacket()));
    while (initialized.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
      AdvanceMs(10);  // the pause after powering on
    }
    EXPECT_TRUE(initialized.get());
    return messages;
  }
  // Sends `packet` and returns the message the MCU receives.
  Octets Sent(const hci::HalPacket& packet) {
    auto sent = std::async(std::launch::async, [&] { return transport_->Send(packet); });
    Octets message = ToOctets(mcu_->ReceivePacket());
    EXPECT_TRUE(sent.get());
    return message;
  }

  vek::android_log::ScopedCapture log_;
  FakeNodes nodes_;
  QuietDiagnostics diagnostics_;
  std::unique_ptr<DataLinkHelper> helper_;
  std::vector<int> modes_;
  Receiver receiver_;
  std::unique_ptr<DataLinkTransportInstance> transport_;
  std::unique_ptr<ScriptedMcu> mcu_;
  uint16_t session_ = 0;  // the link's session
};

TEST_F(DataLinkTransportTest, InitializeBringsTheControllerUpAndEventsArriveTyped) {
  const std::vector<Octets> messages = BringUp();
  ASSERT_EQ(messages.size(), 4u);
  EXPECT_EQ(messages[0], (Octets{0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}));
  EXPECT_EQ(messages[1], (Octets{11, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0}));  // snoop log: not full
  EXPECT_EQ(messages[2], (Octets{1, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}));
  EXPECT_EQ(messages[3], (Octets{1, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}));
  EXPECT_EQ(modes_, (std::vector<int>{1, 2}));
  EXPECT_TRUE(transport_->IsTransportActive());
  EXPECT_EQ(static_cast<int>(transport_->GetInstanceTransportType()), 100);

  Octets event = {7, 0, 0, 0, 1, 0, 0, 0, 6, 0, 0, 0, 0x0E, 0x04, 0x01, 0x03, 0x0C, 0x00};
  Bytes datagram;
  for (uint8_t o : event) datagram.push_back(std::byte(o));
  mcu_->SendPacket(datagram);
  ASSERT_TRUE(Eventually([&] { return receiver_.count() == 1; }));
  EXPECT_EQ(receiver_.packets[0], (Octets{0x04, 0x0E, 0x04, 0x01, 0x03, 0x0C, 0x00}));

  // Cleanup: power off; the link asks the MCU to confirm it (a repeat of
  // its session's INIT) and closes only once the MCU has answered.
  auto cleaned = std::async(std::launch::async, [this] { transport_->Cleanup(); });
  EXPECT_EQ(ToOctets(mcu_->ReceivePacket()),
            (Octets{1, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}));
  const std::optional<InitPacket> repeated = mcu_->ReceiveInit();
  ASSERT_TRUE(repeated.has_value());
  EXPECT_EQ(repeated->session_id, session_);
  EXPECT_EQ(cleaned.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  mcu_->SendInitAck(session_);
  cleaned.get();
  EXPECT_FALSE(mcu_->Receive().has_value());  // closed after the answer
  EXPECT_FALSE(log_.Contains("did not confirm"));
  EXPECT_EQ(modes_, (std::vector<int>{1, 2, 3}));
  EXPECT_FALSE(transport_->IsTransportActive());
}

TEST_F(DataLinkTransportTest, SendChoosesTypeAndCommandFlag) {
  BringUp();
  uint32_t id = 4;
  // HCI Reset.
  EXPECT_EQ(Sent({0x01, 0x03, 0x0C, 0x00}), SendHci(++id, 1, 0x01, {0x03, 0x0C, 0x00}));
  // The minidriver download command is a command outside the download...
  EXPECT_EQ(Sent({0x01, 0x4C, 0xFC, 0x00}), SendHci(++id, 1, 0x01, {0x4C, 0xFC, 0x00}));
  // ...and not one while the firmware downloads (which also sets 3M).
  auto state = std::async(std::launch::async, [this] {
    transport_->NotifyHalStateChange(HalState::kFirmwareDownloading);
  });
  EXPECT_EQ(ToOctets(mcu_->ReceivePacket()), (Octets{2, 0, 0, 0, static_cast<uint8_t>(++id), 0, 0,
                                                     0, 0xC0, 0xC6, 0x2D, 0x00, 1, 0, 0, 0}));
  state.get();
  EXPECT_EQ(Sent({0x01, 0x4C, 0xFC, 0x00}), SendHci(++id, 0, 0x01, {0x4C, 0xFC, 0x00}));
  EXPECT_EQ(Sent({0x01, 0x03, 0x0C, 0x00}), SendHci(++id, 1, 0x01, {0x03, 0x0C, 0x00}));
  // Thread frames keep their type, unknown types go as 0, never commands.
  EXPECT_EQ(Sent({0x70, 0xAA}), SendHci(++id, 0, 0x70, {0xAA}));
  EXPECT_EQ(Sent({0x09, 0xBB}), SendHci(++id, 0, 0x00, {0xBB}));
  // A type byte alone: no HCI bytes.
  EXPECT_EQ(Sent({0x02}), SendHci(++id, 0, 0x02, {}));
  // An empty packet is refused quietly to the HAL, logged, not sent.
  EXPECT_TRUE(transport_->Send({}));
  EXPECT_TRUE(log_.Contains("Send: an empty packet, not sent"));
  EXPECT_FALSE(mcu_->HasDatagram(50));
  EXPECT_EQ(helper_->last_sent_packet_id(), id);
}

TEST_F(DataLinkTransportTest, ChipReadyWithoutLowPowerModeOnlyTurnsSniffOffloadOff) {
  BringUp();
  auto state = std::async(std::launch::async,
                          [this] { transport_->NotifyHalStateChange(HalState::kBtChipReady); });
  EXPECT_EQ(ToOctets(mcu_->ReceivePacket()), (Octets{9, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0}));
  state.get();
  EXPECT_FALSE(mcu_->HasDatagram(50));
}

TEST_F(DataLinkTransportTest, DestroyingAnOpenTransportTellsTheCallback) {
  BringUp();
  transport_.reset();
  EXPECT_EQ(receiver_.closed, 1);
}

}  // namespace
}  // namespace bluetooth_hal::zandrel::watch::transport
