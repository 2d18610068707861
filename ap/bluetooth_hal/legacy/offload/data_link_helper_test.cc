// The data-link helper on the real "Bluetooth" link, its node a socket pair
// whose other end is a scripted MCU; the helper's waits run on virtual
// time, which only the test moves.
#include "bluetooth_hal/legacy/offload/data_link_helper.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "android/log.h"
#include "android/log_capture.h"
#include "bluetooth_hal/legacy/common/debug_central.h"
#include "bluetooth_hal/legacy/offload/data_link_diagnostics.h"
#include "bluetooth_hal/testing/virtual_time.h"
#include "mcu_supervisord/data_link/vek_data_link.h"
#include "pathroot/pathroot.h"
#include "pw_chrono_stl/time_source.h"
#include "scripted_mcu.h"

namespace android::hardware::bluetooth::hci {
namespace {

using bluetooth_hal::testing::AdvanceMs;
using bluetooth_hal::testing::Eventually;
using vek::shared::data_link::InitPacket;
using vek::shared::data_link::testing::Bytes;
using vek::shared::data_link::testing::FakeNodes;
using vek::shared::data_link::testing::ScriptedMcu;
using vek::shared::data_link::testing::ToBytes;
using Octets = std::vector<uint8_t>;

constexpr char kNode[] = "/dev/pellak_bt";
constexpr uint16_t kMcuSession = 0x5151;

class RecordingDiagnostics : public DataLinkHelper::Diagnostics {
 public:
  void Record(DataLinkHelper::Line, bluetooth_hal::util::LogSeverity, const char* operation,
              std::string_view text) override {
    std::lock_guard lock(mutex_);
    records_.push_back(std::string(operation) + ": " + std::string(text));
  }
  void ReportError(uint8_t code, std::string_view) override {
    std::lock_guard lock(mutex_);
    errors_.push_back(code);
  }
  void SendHciAnchor(bool) override {}
  void AcquireTransportWakeSource() override {}
  void ReleaseTransportWakeSource() override {}

  std::vector<std::string> records() {
    std::lock_guard lock(mutex_);
    return records_;
  }
  std::vector<uint8_t> errors() {
    std::lock_guard lock(mutex_);
    return errors_;
  }
  int Count(const std::string& needle) {
    int count = 0;
    for (const std::string& record : records()) count += record.find(needle) != std::string::npos;
    return count;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> records_;
  std::vector<uint8_t> errors_;
};

Octets ToOctets(const Bytes& bytes) {
  Octets octets;
  for (std::byte b : bytes) octets.push_back(static_cast<uint8_t>(b));
  return octets;
}

Bytes FromOctets(const Octets& octets) {
  Bytes bytes;
  for (uint8_t o : octets) bytes.push_back(std::byte(o));
  return bytes;
}

// A packet from the MCU: kind, id, payload_length, payload.
Octets McuPacket(uint32_t cmd, uint32_t id, uint32_t payload_length, const Octets& payload) {
  Octets packet;
  for (uint32_t word : {cmd, id, payload_length}) {
    for (int i = 0; i < 4; ++i) packet.push_back(static_cast<uint8_t>(word >> (8 * i)));
  }
  packet.insert(packet.end(), payload.begin(), payload.end());
  return packet;
}

class DataLinkHelperTest : public ::testing::Test {
 protected:
  DataLinkHelperTest() {
    nodes_.AddNode(kNode);
    helper_ = std::make_unique<DataLinkHelper>(
        vek::shared::data_link::CreateVekDataLink(vek::shared::data_link::VekDataLink::kBluetooth,
                                                  nodes_),
        diagnostics_);
  }
  ~DataLinkHelperTest() override {
    Close();
    helper_->DeinitializeCallback();
    helper_.reset();
  }
  // Deinitialize, while virtual time moves on: a close waits up to 500 ms
  // for an MCU that may not answer.
  void Close() {
    auto closed = std::async(std::launch::async, [this] { helper_->Deinitialize(); });
    while (closed.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
      AdvanceMs(10);
    }
  }

  // Runs `call` on its own thread until it ends, moving virtual time in
  // small steps (for the helper's own pauses).
  template <typename Call>
  auto Run(Call call) {
    auto result = std::async(std::launch::async, call);
    while (result.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
      AdvanceMs(10);
    }
    return result.get();
  }

  // PrepareTransport(true) with the MCU answering the handshake; the MCU
  // grants `window` datagrams and none after them.
  void Open(uint8_t window = 24) {
    auto opened =
        std::async(std::launch::async, [this] { return helper_->PrepareTransport(true); });
    mcu_ = std::make_unique<ScriptedMcu>(nodes_.TakePeer(kNode));
    const std::optional<InitPacket> init = mcu_->Handshake(kMcuSession, window, 2800);
    ASSERT_TRUE(init.has_value());
    session_ = init->session_id;
    EXPECT_EQ(Next(), (Octets{0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}));
    EXPECT_TRUE(opened.get());
  }
  Octets Next() {
    const auto packet = mcu_->ReceivePacket();
    return packet.has_value() ? ToOctets(*packet) : Octets{};
  }
  std::string Dump() {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    helper_->dump(fds[1]);
    close(fds[1]);
    std::string text;
    char buffer[256];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof(buffer))) > 0) text.append(buffer, n);
    close(fds[0]);
    return text;
  }

  // A new helper in place of the fixture's (no MCU joined yet).
  void Rebuild(DataLinkHelper::Diagnostics& diagnostics,
               std::unique_ptr<RpcHelper> snoop_log = nullptr) {
    helper_ = std::make_unique<DataLinkHelper>(
        vek::shared::data_link::CreateVekDataLink(vek::shared::data_link::VekDataLink::kBluetooth,
                                                  nodes_),
        diagnostics, std::move(snoop_log));
  }
  // The priority of the one log entry with `text`, -1 without one.
  int PriorityOf(const std::string& text) {
    int priority = -1;
    for (const auto& entry : log_.Entries()) {
      if (entry.text == text) priority = priority == -1 ? entry.priority : -2;
    }
    return priority;
  }

  vek::android_log::ScopedCapture log_;
  FakeNodes nodes_;
  RecordingDiagnostics diagnostics_;
  std::unique_ptr<DataLinkHelper> helper_;
  std::unique_ptr<ScriptedMcu> mcu_;
  uint16_t session_ = 0;  // the helper's session
};

TEST_F(DataLinkHelperTest, BringUpSendsNumberedCommandsAndCarriesPacketsBothWays) {
  ASSERT_NO_FATAL_FAILURE(Open());
  auto snoop = std::async(std::launch::async, [this] { return helper_->SnoopLogEnable(true); });
  EXPECT_EQ(Next(), (Octets{11, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0}));
  EXPECT_TRUE(snoop.get());
  auto off = std::async(std::launch::async, [this] { return helper_->PowerControl(false, true); });
  EXPECT_EQ(Next(), (Octets{1, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}));
  EXPECT_TRUE(off.get());
  EXPECT_TRUE(Run([this] { return helper_->PowerControl(true, true); }));
  EXPECT_EQ(Next(), (Octets{1, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}));
  EXPECT_EQ(
      diagnostics_.Count("PowerControl: DataLink Sending CMD: PowerControl{packet_id: 4, enable:1, "
                         "configYrePowerPinControl: 1}"),
      1);
  EXPECT_TRUE(helper_->UserialOpen(true));
  EXPECT_TRUE(helper_->IsUserialReady());

  std::mutex mutex;
  std::vector<std::pair<char, Octets>> received;
  auto keep = [&](char kind) {
    return [&, kind](const std::vector<uint8_t>& packet) {
      std::lock_guard lock(mutex);
      received.emplace_back(kind, packet);
    };
  };
  helper_->InitializeCallback(keep('E'), keep('A'), keep('S'), keep('I'));
  // Skipped: a kind past the last, a kind only this end sends, a
  // payload_length beyond the packet. Then an event and an ACL packet.
  mcu_->SendPacket(FromOctets(McuPacket(12, 1, 0, {})));
  mcu_->SendPacket(FromOctets(McuPacket(2, 2, 4, {1, 2, 3, 4})));
  mcu_->SendPacket(FromOctets(McuPacket(7, 3, 9, {0x0E, 0x04})));
  mcu_->SendPacket(FromOctets(McuPacket(7, 4, 6, {0x0E, 0x04, 0x01, 0x03, 0x0C, 0x00})));
  mcu_->SendPacket(FromOctets(McuPacket(5, 5, 2, {0xAB, 0xCD})));
  ASSERT_TRUE(Eventually([&] {
    std::lock_guard lock(mutex);
    return received.size() >= 2;
  }));
  {
    std::lock_guard lock(mutex);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0], (std::pair<char, Octets>{'E', {0x0E, 0x04, 0x01, 0x03, 0x0C, 0x00}}));
    EXPECT_EQ(received[1], (std::pair<char, Octets>{'A', {0xAB, 0xCD}}));
  }
  EXPECT_TRUE(log_.Contains("Invalid DataLinkCmd received: BaudrateChange"));
  EXPECT_TRUE(log_.Contains("payload_length passes its end"));

  // HCI Reset, then a packet of its type only.
  const uint8_t reset[] = {0x03, 0x0C, 0x00};
  auto sent = std::async(std::launch::async,
                         [&] { return helper_->SendHci(0x01, reset, sizeof(reset), true); });
  EXPECT_EQ(Next(),
            (Octets{4, 0, 0, 0, 5, 0, 0, 0, 1, 0, 0, 0, 4, 0, 0, 0, 0x01, 0x03, 0x0C, 0x00}));
  EXPECT_EQ(sent.get(), 3u);
  auto bare =
      std::async(std::launch::async, [&] { return helper_->SendHci(0x02, nullptr, 0, false); });
  EXPECT_EQ(Next(), (Octets{4, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0x02}));
  EXPECT_EQ(bare.get(), 0u);  // the count it sent
  EXPECT_EQ(Dump(), std::string(45, '=') + "\nData Link\n" + std::string(45, '=') +
                        "\nLast PacketID Sent: 6\nLast PacketID Received: 5\n");

  // A quiet close: no disconnection report, no exit line of the reader.
  Close();
  helper_->DeinitializeCallback();
  EXPECT_TRUE(diagnostics_.errors().empty());
  EXPECT_FALSE(log_.Contains("Reading thread exiting because link is closed"));
}

// The last message before a close (a power-off) reaches the MCU before the
// session's stream ends: the close waits until the MCU has answered a
// repeat of the session's INIT, which it handles after what came before;
// an MCU that does not answer holds it 500 ms.
TEST_F(DataLinkHelperTest, ACloseWaitsForTheMcuToConfirmWhatWasWritten) {
  ASSERT_NO_FATAL_FAILURE(Open());
  auto off = std::async(std::launch::async, [this] { return helper_->PowerControl(false, true); });
  EXPECT_EQ(Next(), (Octets{1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}));
  EXPECT_TRUE(off.get());
  auto closed = std::async(std::launch::async, [this] { helper_->Deinitialize(); });
  const std::optional<InitPacket> repeated = mcu_->ReceiveInit();
  ASSERT_TRUE(repeated.has_value());
  EXPECT_EQ(repeated->session_id, session_);
  EXPECT_EQ(closed.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  mcu_->SendInitAck(session_);
  closed.get();
  EXPECT_FALSE(mcu_->Receive().has_value());  // closed after the answer
  EXPECT_FALSE(log_.Contains("did not confirm"));
  EXPECT_TRUE(diagnostics_.errors().empty());

  // Again, with an MCU that stays silent.
  auto reopened =
      std::async(std::launch::async, [this] { return helper_->PrepareTransport(true); });
  mcu_ = std::make_unique<ScriptedMcu>(nodes_.TakePeer(kNode));
  ASSERT_TRUE(mcu_->Handshake(kMcuSession + 1, 24, 2800).has_value());
  EXPECT_EQ(Next(), (Octets{0, 0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0}));
  ASSERT_TRUE(reopened.get());
  auto unanswered = std::async(std::launch::async, [this] { helper_->Deinitialize(); });
  ASSERT_TRUE(mcu_->ReceiveInit().has_value());
  ASSERT_TRUE(pw::chrono::stl::WaitForVirtualWaiters(1));  // the close waits from now
  AdvanceMs(490);
  EXPECT_EQ(unanswered.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  AdvanceMs(20);
  unanswered.get();
  EXPECT_TRUE(
      log_.Contains("Deinitialize: the MCU did not confirm the last messages before the close"));
  EXPECT_TRUE(diagnostics_.errors().empty());
}

TEST_F(DataLinkHelperTest, OpeningAnOpenLinkSendsAtOnce) {
  ASSERT_NO_FATAL_FAILURE(Open());
  auto again = std::async(std::launch::async, [this] { return helper_->PrepareTransport(true); });
  EXPECT_EQ(Next(), (Octets{0, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0}));
  EXPECT_TRUE(again.get());
  EXPECT_TRUE(log_.Contains("DataLink client already opened"));
  EXPECT_TRUE(diagnostics_.errors().empty());
  EXPECT_EQ(nodes_.open_count(kNode), 1);
}

TEST_F(DataLinkHelperTest, NoOpeningWithinFiveSecondsFails) {
  auto opened = std::async(std::launch::async, [this] { return helper_->PrepareTransport(true); });
  const int peer = nodes_.TakePeer(kNode);  // the MCU never answers
  ASSERT_GE(peer, 0);
  AdvanceMs(4990);
  EXPECT_EQ(opened.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  AdvanceMs(20);
  EXPECT_FALSE(opened.get());
  EXPECT_EQ(diagnostics_.errors(), std::vector<uint8_t>{DataLinkHelper::kErrorNotEstablished});
  EXPECT_EQ(helper_->last_sent_packet_id(), 0u);
  close(peer);
}

TEST_F(DataLinkHelperTest, AStalledWriteIsReportedAndNeverSucceeds) {
  // One datagram granted: PrepareTransport takes it, the next waits.
  ASSERT_NO_FATAL_FAILURE(Open(1));
  auto baud = std::async(std::launch::async, [this] { return helper_->BaudrateChange(3000000); });
  for (int wait = 1; wait <= 10; ++wait) {
    ASSERT_TRUE(Eventually([&] {
      AdvanceMs(100);
      return diagnostics_.Count("attempt: " + std::to_string(wait)) == 1;
    }));
  }
  EXPECT_FALSE(baud.get());
  EXPECT_EQ(diagnostics_.Count("BlockingWrite didn't send after 500ms. size: 16"), 10);
  EXPECT_EQ(diagnostics_.errors(), std::vector<uint8_t>{DataLinkHelper::kErrorWriteStalled});
  EXPECT_EQ(diagnostics_.Count("DataLink Sending CMD failed! BaudrateChange: DEADLINE_EXCEEDED"),
            1);
}

TEST_F(DataLinkHelperTest, WritesOnAClosedLinkFail) {
  EXPECT_FALSE(helper_->LpmEnable(true));
  EXPECT_EQ(helper_->SendHci(0x01, nullptr, 0, true), 0u);
  EXPECT_TRUE(log_.Contains("Attempted to write even though link is closed!"));
  EXPECT_EQ(diagnostics_.Count("DataLink Sending CMD failed! LpmEnable: RESOURCE_EXHAUSTED"), 1);
  // Each took its id all the same.
  EXPECT_EQ(helper_->last_sent_packet_id(), 2u);
  EXPECT_TRUE(helper_->UserialOpen(false));
}

TEST_F(DataLinkHelperTest, TheMcuHangingUpIsReported) {
  ASSERT_NO_FATAL_FAILURE(Open());
  helper_->InitializeCallback(
      [](const std::vector<uint8_t>&) {}, [](const std::vector<uint8_t>&) {},
      [](const std::vector<uint8_t>&) {}, [](const std::vector<uint8_t>&) {});
  mcu_->HangUp();
  ASSERT_TRUE(Eventually([&] { return !diagnostics_.errors().empty(); }));
  EXPECT_EQ(diagnostics_.errors(), std::vector<uint8_t>{DataLinkHelper::kErrorDisconnected});
  helper_->DeinitializeCallback();
  EXPECT_TRUE(log_.Contains("Reading thread exiting because link is closed"));
}

// The legacy debug central as the helper sees it.
class RecordingLegacyCentral : public LegacyDebugSink {
 public:
  void UpdateRecord(uint8_t anchor_type, std::string_view text) override {
    Add(std::to_string(anchor_type) + " " + std::string(text));
  }
  void DebugAnchor(uint8_t anchor_type, std::string_view operation, bool entering) override {
    Add(std::to_string(anchor_type) + (entering ? " [ IN] " : " [OUT] ") + std::string(operation));
  }
  void ReportBqrError(uint8_t code, std::string_view text) override {
    Add("error " + std::to_string(code) + " " + std::string(text));
  }
  std::vector<std::string> Take() {
    std::lock_guard lock(mutex_);
    return std::exchange(calls_, {});
  }

 private:
  void Add(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

// The process's legacy sink is the legacy debug central: the helper's
// records appear in its dump.
TEST_F(DataLinkHelperTest, LegacySinkIsTheLegacyDebugCentral) {
  LegacyDataLinkDiagnostics legacy(LegacyDebugCentralSink());
  Rebuild(legacy);
  ASSERT_NO_FATAL_FAILURE(Open(1));
  const int fd = memfd_create("dump", 0);
  V1_1::btlinux::debug::DebugCentral::Get().Dump(fd);
  lseek(fd, 0, SEEK_SET);
  std::string dump;
  char buffer[4096];
  ssize_t got;
  while ((got = read(fd, buffer, sizeof(buffer))) > 0)
    dump.append(buffer, static_cast<size_t>(got));
  close(fd);
  EXPECT_NE(dump.find(": DataLink Sending CMD: PrepareTransport{packet_id: 1, enabled:1}\n"),
            std::string::npos);
}

// In the legacy generation command and failure lines are records of type
// 104, write warnings of 105, a SendHci is debug anchor 18, errors go to
// the legacy ReportBqrError; each line is printed "<operation>: <text>".
TEST_F(DataLinkHelperTest, LegacyGenerationRecordsInTheLegacyDebugCentral) {
  RecordingLegacyCentral central;
  LegacyDataLinkDiagnostics legacy(central);
  Rebuild(legacy);
  ASSERT_NO_FATAL_FAILURE(Open(1));  // one datagram granted: PrepareTransport takes it
  EXPECT_EQ(central.Take(),
            std::vector<std::string>{"104 DataLink Sending CMD: PrepareTransport{packet_id: 1, "
                                     "enabled:1}"});
  EXPECT_EQ(PriorityOf("PrepareTransport: DataLink Sending CMD: PrepareTransport{packet_id: 1, "
                       "enabled:1}"),
            ANDROID_LOG_INFO);

  // The next write stalls: ten warnings, then the stall report.
  auto baud = std::async(std::launch::async, [this] { return helper_->BaudrateChange(115200); });
  ASSERT_TRUE(Eventually([&] {
    AdvanceMs(100);
    return !baud.valid() ||
           baud.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready;
  }));
  EXPECT_FALSE(baud.get());
  std::vector<std::string> expected = {
      "104 DataLink Sending CMD: BaudrateChange{packet_id: 2, speed: 115200, num_stop_bits: 1}"};
  for (int attempt = 1; attempt <= 10; ++attempt) {
    expected.push_back("105 BlockingWrite didn't send after 500ms. size: 16, attempt: " +
                       std::to_string(attempt));
  }
  expected.push_back("error " + std::to_string(DataLinkHelper::kErrorWriteStalled) +
                     " BlockingWrite timed out");
  expected.push_back("104 DataLink Sending CMD failed! BaudrateChange: DEADLINE_EXCEEDED");
  EXPECT_EQ(central.Take(), expected);
  EXPECT_EQ(
      PriorityOf("BlockingWrite: BlockingWrite didn't send after 500ms. size: 16, attempt: 3"),
      ANDROID_LOG_WARN);
  EXPECT_EQ(PriorityOf("BaudrateChange: DataLink Sending CMD failed! BaudrateChange: "
                       "DEADLINE_EXCEEDED"),
            ANDROID_LOG_ERROR);

  // With the link still holding that message, the next ones fail at once
  // (the link is not asked for a buffer it may not give): a failed
  // SnoopLogEnable is printed at info level; a SendHci is one anchor.
  EXPECT_FALSE(helper_->SnoopLogEnable(true));
  EXPECT_TRUE(log_.Contains("BlockingWrite: Could not allocate write buffer"));
  EXPECT_EQ(PriorityOf("SnoopLogEnable: DataLink Sending CMD failed! SnoopLogEnable: UNAVAILABLE"),
            ANDROID_LOG_INFO);
  central.Take();
  const uint8_t reset[] = {0x03, 0x0C, 0x00};
  EXPECT_EQ(helper_->SendHci(0x01, reset, sizeof(reset), true), 0u);
  EXPECT_EQ(central.Take(),
            (std::vector<std::string>{"18 [ IN] DataLinkHelper::SendHci",
                                      "104 DataLink Sending CMD failed! SendHci: UNAVAILABLE",
                                      "18 [OUT] DataLinkHelper::SendHci"}));
}

// Stands in for the MCU's snoop log: writes `kLog` where it is asked to.
class FileWritingRpcHelper : public RpcHelper {
 public:
  static constexpr char kLog[] = "btsnoop";
  explicit FileWritingRpcHelper(std::vector<std::string>& paths) : paths_(paths) {}
  void GetSnoopLog(std::string_view path) override {
    paths_.emplace_back(path);
    std::ofstream(vek::pathroot::Resolve(std::string(path))) << kLog;
  }

 private:
  std::vector<std::string>& paths_;
};

TEST_F(DataLinkHelperTest, DebugDumpFetchesTheSnoopLogAndKeepsTheTenNewest) {
  namespace fs = std::filesystem;
  char pattern[] = "/tmp/bt_data_link_dump_XXXXXX";
  const fs::path root = mkdtemp(pattern);
  const std::string previous_root = vek::pathroot::SetRoot(root.string());
  const fs::path directory = root / "data/vendor/bluetooth";
  fs::create_directories(directory);
  // Eleven older MCU logs and a vendor log, oldest first.
  const auto now = fs::file_time_type::clock::now();
  for (int i = 0; i < 11; ++i) {
    const fs::path file = directory / ("btsnoop_hci_mcu-old" + std::to_string(i) + ".log");
    std::ofstream(file) << i;
    fs::last_write_time(file, now - std::chrono::hours(24 - i));
  }
  std::ofstream(directory / "btsnoop_hci_vnd-old.log") << "vnd";
  fs::last_write_time(directory / "btsnoop_hci_vnd-old.log", now - std::chrono::hours(48));

  std::vector<std::string> paths;
  Rebuild(diagnostics_, std::make_unique<FileWritingRpcHelper>(paths));
  // The link is closed: TriggerDebugDump is not written, the log is
  // fetched all the same.
  EXPECT_FALSE(helper_->GetTransportLayerDebugDump());
  EXPECT_EQ(diagnostics_.Count("DataLink Sending CMD: TriggerDebugDump{packet_id: 1}"), 1);
  EXPECT_EQ(diagnostics_.Count("DataLink Sending CMD failed! TriggerDebugDump"), 1);
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_TRUE(std::regex_match(
      paths[0],
      std::regex(R"(/data/vendor/bluetooth/btsnoop_hci_mcu-\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d\.log)")))
      << paths[0];

  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(directory)) {
    left.push_back(entry.path().filename().string());
  }
  std::sort(left.begin(), left.end());
  std::vector<std::string> expected = {fs::path(paths[0]).filename().string()};
  for (int i = 2; i < 11; ++i)
    expected.push_back("btsnoop_hci_mcu-old" + std::to_string(i) + ".log");
  expected.push_back("btsnoop_hci_vnd-old.log");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected);

  vek::pathroot::SetRoot(previous_root);
  std::error_code error;
  fs::remove_all(root, error);
}

}  // namespace
}  // namespace android::hardware::bluetooth::hci
