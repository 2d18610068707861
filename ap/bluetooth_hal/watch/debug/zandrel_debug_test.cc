// The watch's debug plug-in in the router, between a recording stack and
// the scripted controller, with its files under a scratch root.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "android/log_capture.h"
#include "bluetooth_hal/config/hal_config_loader.h"
#include "bluetooth_hal/debug/debug_central.h"
#include "bluetooth_hal/hci/hci_router.h"
#include "bluetooth_hal/hci/hci_router_client.h"
#include "bluetooth_hal/testing/virtual_time.h"
#include "bluetooth_hal/transport/transport_factory.h"
#include "bluetooth_hal/util/android_base_wrapper.h"
#include "bluetooth_hal/util/system_call_wrapper.h"
#include "bluetooth_hal/watch/debug/zandrel_bluetooth_debug.h"
#include "pathroot/pathroot.h"
#include "router_test_support.h"

namespace bluetooth_hal::zandrel::watch::debug {
namespace {

namespace fs = std::filesystem;
using bluetooth_hal::debug::CoredumpErrorCode;
using bluetooth_hal::debug::DebugCentral;
using bluetooth_hal::testing::Eventually;
using hci::HalPacket;
using hci::HciRouter;
using hci::testing::DrainRouter;
using hci::testing::ScriptedController;

// A quality report of `size` bytes with `id`; bytes 5-6 hold `marker`.
HalPacket Report(uint8_t id, size_t size, uint16_t marker = 0) {
  HalPacket packet(std::vector<uint8_t>(size, 0));
  const uint8_t head[] = {0x04,
                          0xFF,
                          static_cast<uint8_t>(size - 3),
                          0x58,
                          id,
                          static_cast<uint8_t>(marker & 0xFF),
                          static_cast<uint8_t>(marker >> 8)};
  for (size_t i = 0; i < sizeof(head) && i < size; ++i) packet[i] = head[i];
  for (size_t i = sizeof(head); i < size; ++i) packet[i] = static_cast<uint8_t>(i);
  return packet;
}

std::string Content(const std::string& path) {
  std::ifstream file(vek::pathroot::Resolve(path), std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// The names in `directory` that begin with `start`.
std::vector<std::string> Files(const std::string& directory, const std::string& start) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(vek::pathroot::Resolve(directory), error)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(start, 0) == 0) names.push_back(name);
  }
  return names;
}

class IdleTransport : public bluetooth_hal::transport::TransportInstance {
 public:
  explicit IdleTransport(int type) : type_(type) {}
  bool Initialize(bluetooth_hal::transport::TransportInstanceCallback*) override { return true; }
  void Cleanup() override {}
  bool IsTransportActive() const override { return true; }
  bool Send(const HalPacket&) override { return true; }
  bluetooth_hal::transport::TransportType GetInstanceTransportType() const override {
    return static_cast<bluetooth_hal::transport::TransportType>(type_);
  }

 private:
  int type_;
};

class ZandrelDebugTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/bt_watch_debug_XXXXXX";
    root_ = mkdtemp(pattern);
    scoped_root_ = std::make_unique<vek::pathroot::ScopedRoot>(root_);
    util::SystemCallWrapper::SetWrapperForTesting(&no_wake_locks_);
    util::ClearPropertiesForTesting();
    ASSERT_TRUE(config::HalConfigLoader::GetLoader().LoadConfigFromString(
        R"({"transport_type_priority": [150]})"));
    bluetooth_hal::transport::TransportFactory::ResetForTesting();
    hci::testing::RegisterTestTransport();
    ScriptedController::Get().Reset();
    HciRouter::RegisterChipProvisioner(
        [] { return std::make_unique<hci::testing::ScriptedChipProvisioner>(); });
    static_cast<hci::HciRouterClientAgentImpl&>(hci::HciRouterClientAgent::GetAgent())
        .ResetStateForTesting();
    HciRouter::ResetForTesting();
    DrainRouter();
    debug_ = hci::HciRouterClient::Create<ZandrelBluetoothDebugImpl>();
  }
  void TearDown() override {
    HciRouter::GetRouter().Cleanup();
    DrainRouter();
    debug_.reset();
    util::SystemCallWrapper::SetWrapperForTesting(nullptr);
    scoped_root_.reset();
    std::error_code error;
    fs::remove_all(root_, error);
  }
  // Running and enabled; the answer to Read Local Name is `name_answer`
  // (none: the scripted controller's plain Command Complete).
  void Open(const HalPacket* name_answer = nullptr) {
    ScriptedController::Get().SetAutoReply(true);
    ASSERT_TRUE(HciRouter::GetRouter().Initialize(stack_));
    ASSERT_TRUE(
        Eventually([] { return HciRouter::GetRouter().GetHalState() == HalState::kRunning; }));
    DrainRouter();
    if (name_answer != nullptr) ScriptedController::Get().SetAutoReply(false);
    ASSERT_TRUE(HciRouter::GetRouter().Send(HalPacket{0x01, 0x03, 0x0C, 0x00}));
    DrainRouter();
    if (name_answer != nullptr) {
      ControllerSends(hci::testing::CommandComplete(0x0C03));
      ControllerSends(*name_answer);
    }
    DrainRouter();
    ASSERT_TRUE(hci::HciRouterClientAgent::GetAgent().IsBluetoothEnabled());
  }
  static void ControllerSends(const HalPacket& packet) {
    ScriptedController::Get().Deliver(packet);
    DrainRouter();
  }

  std::string root_;
  std::unique_ptr<vek::pathroot::ScopedRoot> scoped_root_;
  hci::testing::NoWakeLocks no_wake_locks_;
  std::shared_ptr<hci::testing::RecordingStack> stack_ =
      std::make_shared<hci::testing::RecordingStack>();
  std::shared_ptr<ZandrelBluetoothDebugImpl> debug_;
};

TEST_F(ZandrelDebugTest, FirmwareVersionFromTheLocalNameOncePerPowerUp) {
  const HalPacket answer{0x04, 0x0E, 0x0A, 0x01, 0x14, 0x0C, 0x00, 'A', 'B', 'C', 0x00, 0x00, 'Z'};
  Open(&answer);
  const std::vector<HalPacket> sent = ScriptedController::Get().Sent();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back(), (HalPacket{0x01, 0x14, 0x0C, 0x00}));
  EXPECT_EQ(debug_->GetFirmwareVersion(), "ABC");
  EXPECT_EQ(debug_->Dump()[1].content, "ABC");
  EXPECT_EQ(debug_->Dump()[1].title, "Bluetooth Firmware Version");

  // Off and on without the chip closing: the stored version, no command.
  HciRouter::GetRouter().UpdateHalState(HalState::kBtChipReady);
  DrainRouter();
  HciRouter::GetRouter().UpdateHalState(HalState::kRunning);
  DrainRouter();
  ScriptedController::Get().Reset();
  vek::android_log::ScopedCapture capture;
  Open();
  EXPECT_TRUE(capture.Contains("Firmware version: ABC"));
  EXPECT_TRUE(ScriptedController::Get().Sent().empty() ||
              ScriptedController::Get().Sent().back() != (HalPacket{0x01, 0x14, 0x0C, 0x00}));
}

TEST_F(ZandrelDebugTest, FailedNameAnswerLeavesTheVersionEmpty) {
  const HalPacket answer{0x04, 0x0E, 0x07, 0x01, 0x14, 0x0C, 0x0C, 'A', 'B', 'C'};
  Open(&answer);
  EXPECT_EQ(debug_->GetFirmwareVersion(), "");
}

TEST_F(ZandrelDebugTest, ChreChunksMakeOneFileAndSocDumpsTheirOwn) {
  Open();
  vek::android_log::ScopedCapture capture;
  ControllerSends(Report(20, 10));
  ControllerSends(Report(20, 20));
  EXPECT_TRUE(Files(kDumpDirectory, kChreDumpFileStart).empty());
  ControllerSends(Report(20, 30, 0x005A));
  const std::vector<std::string> chre = Files(kDumpDirectory, kChreDumpFileStart);
  ASSERT_EQ(chre.size(), 1u);
  EXPECT_EQ(chre[0].size(), std::string("coredump_bt_chredump_").size() + 19 + 4) << chre[0];
  const std::string bytes = Content(std::string(kDumpDirectory) + chre[0]);
  ASSERT_EQ(bytes.size(), 57u);
  EXPECT_EQ(static_cast<uint8_t>(bytes[0]), 0xFF);  // the first chunk without its type byte
  EXPECT_TRUE(capture.Contains("HandleChreDebugInfo: CHRE dump completed! size=57"));

  const HalPacket soc = Report(19, 12);
  ControllerSends(soc);
  const std::vector<std::string> socs = Files(kDumpDirectory, "coredump_bt_socdump_");
  ASSERT_EQ(socs.size(), 1u);
  EXPECT_EQ(Content(std::string(kDumpDirectory) + socs[0]), std::string(soc.begin(), soc.end()));
  // Taken away from the stack.
  for (const HalPacket& packet : stack_->Packets())
    EXPECT_NE(packet.size() > 4 ? packet[3] : 0, 0x58);

  // The dump's third section shows the CHRE file in hexadecimal.
  const std::string text = debug_->Dump()[2].content;
  EXPECT_NE(text.find("BEGIN of LogFile: " + chre[0]), std::string::npos);
  EXPECT_NE(text.find("\nff07"), std::string::npos);
  EXPECT_NE(text.find("END of LogFile: " + chre[0]), std::string::npos);
}

TEST_F(ZandrelDebugTest, ChreBufferIsBoundedAndOffEmptiesIt) {
  Open();
  vek::android_log::ScopedCapture capture;
  // 250-byte chunks, 249 bytes each in the buffer: the limit is passed.
  const size_t fit = kMaxChreDumpSize / 249;
  for (size_t i = 0; i <= fit; ++i) ControllerSends(Report(20, 250));
  EXPECT_TRUE(capture.Contains("CHRE dump exceeds 65536 bytes, chunk of 249 bytes dropped"));
  ControllerSends(Report(20, 10, 0x005A));
  const std::vector<std::string> chre = Files(kDumpDirectory, kChreDumpFileStart);
  ASSERT_EQ(chre.size(), 1u);
  EXPECT_EQ(Content(std::string(kDumpDirectory) + chre[0]).size(), fit * 249 + 9);

  // A dump cut by Bluetooth off starts afresh.
  ControllerSends(Report(20, 10));
  HciRouter::GetRouter().Cleanup();
  DrainRouter();
  ScriptedController::Get().Reset();
  Open();
  capture.Clear();
  ControllerSends(Report(20, 10, 0x005A));
  EXPECT_TRUE(capture.Contains("CHRE dump completed! size=9"));
}

TEST_F(ZandrelDebugTest, CrashInformationFiles) {
  vek::android_log::ScopedCapture capture;
  // A data-link error: only the warning.
  debug_->OnGenerateCoredump(CoredumpErrorCode::kControllerRootInflamed, 0xB1);
  EXPECT_TRUE(capture.Contains("OnGenerateCoredump: Datalink error detected, skip CHRE coredump."));
  EXPECT_TRUE(Files("/data/vendor/ssrdump/", "crashinfo_bt_").empty());

  DebugCentral::Get().GenerateCoredump(CoredumpErrorCode::kControllerRootInflamed, 0xF8);
  const std::string timestamp = DebugCentral::Get().GetCoredumpTimestampString();
  const std::string path = std::string(kCrashInfoFilePrefix) + timestamp + ".txt";
  EXPECT_EQ(Content(path),
            "crash_reason: Controller Root Inflamed (vendor_error: 0xf8) - VEK RX Stall\n"
            "crash_count: 1\ntimestamp: " +
                timestamp + "\n");
  EXPECT_EQ(fs::status(vek::pathroot::Resolve(path)).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_FALSE(capture.Contains("request for CHRE dump"));

  // A second coredump of the process; a sub-code below 0xA0 takes the
  // core's reason.
  debug_->OnGenerateCoredump(CoredumpErrorCode::kControllerRootInflamed, 0x20);
  EXPECT_EQ(Content(path), "crash_reason: " +
                               DebugCentral::CoredumpErrorCodeToString(
                                   CoredumpErrorCode::kControllerRootInflamed, 0x20) +
                               "\ncrash_count: 2\ntimestamp: " + timestamp + "\n");
  EXPECT_EQ(bqr::ZandrelWatchBqrErrorToStringView(0xB2), "DataLink AP Write Stalled");
  EXPECT_EQ(bqr::ZandrelWatchBqrErrorToStringView(0xA0), "Undefined error code");
}

TEST_F(ZandrelDebugTest, TransportSectionByActiveType) {
  using bluetooth_hal::transport::TransportFactory;
  using bluetooth_hal::transport::TransportType;
  for (const int type : {100, 101, 120}) {
    TransportFactory::RegisterVendorTransport(
        static_cast<TransportType>(type), [type] { return std::make_unique<IdleTransport>(type); });
  }
  struct Case {
    int type;
    const char* text;
  };
  const Case cases[] = {
      {100, "Transport Type: MCU Offload - DataLink"},
      {101, "Transport Type: Software RTS UART"},
      {120, "Transport Type: Unknown( 120)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    ASSERT_TRUE(TransportFactory::UpdateTransportType(static_cast<TransportType>(c.type)));
    const auto sections = debug_->Dump();
    ASSERT_EQ(sections.size(), 3u);
    EXPECT_EQ(sections[0].title, "Zandrel Transport Information");
    EXPECT_EQ(sections[0].content, c.text);
    TransportFactory::CleanupTransport();
  }
}

}  // namespace
}  // namespace bluetooth_hal::zandrel::watch::debug
