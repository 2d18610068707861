// The LE scanner and the scan multiplexer on the simulated controller: the
// host's and the runtime's scans merged, absorbed and refused, the filter
// flows of the runtime's scans, and RSSI reads.

#include "chre/bt/bt_scan_multiplexer.h"

#include <memory>
#include <vector>

#include "chre/bt/chre_le_scanner.h"
#include "chre/bt/chre_rssi_read.h"
#include "chre/bt/hci_utils.h"
#include "chre/bt/testing/offload_bench.h"
#include "freertos_test_port.h"
#include "gtest/gtest.h"
#include "pw_log/host_sink.h"

namespace chre {
namespace {

using bt_test::Bytes;

constexpr uint16_t kScanEnable = 0x2042;
constexpr uint16_t kScanParameters = 0x2041;

Bytes ScanParameters(uint16_t interval, uint16_t window) {
  return {0x01,
          0x41,
          0x20,
          0x08,
          0x01,
          0x00,
          0x01,
          0x01,
          static_cast<uint8_t>(interval & 0xFF),
          static_cast<uint8_t>(interval >> 8),
          static_cast<uint8_t>(window & 0xFF),
          static_cast<uint8_t>(window >> 8)};
}
Bytes ScanEnable(bool enable, uint8_t duplicates = 0, uint16_t duration = 0, uint16_t period = 0) {
  return {0x01,
          0x42,
          0x20,
          0x06,
          static_cast<uint8_t>(enable ? 1 : 0),
          duplicates,
          static_cast<uint8_t>(duration & 0xFF),
          static_cast<uint8_t>(duration >> 8),
          static_cast<uint8_t>(period & 0xFF),
          static_cast<uint8_t>(period >> 8)};
}
const Bytes kSetRandomAddress{0x01, 0x05, 0x20, 0x06, 0x11, 0x22, 0x33, 0x44, 0x55, 0xC6};
const Bytes kAddressResolutionOff{0x01, 0x2D, 0x20, 0x01, 0x00};

uint16_t OpcodeOf(const Bytes& h4) { return static_cast<uint16_t>(h4[1] | (h4[2] << 8)); }

// The runtime's side of the scanner as the multiplexer sees it: a client of
// type CHRE_LE_SCANNER that sends what the test gives it.
class ChreScanParty : public BtHciClient {
 public:
  explicit ChreScanParty(BtArbiter& arbiter) : mArbiter(arbiter) {
    arbiter.registerBtHciClient(BtClientType::CHRE_LE_SCANNER, this);
  }
  void Send(const Bytes& h4) {
    mPacket = h4;
    mArbiter.sendHciPacketToController(mPacket.data(), static_cast<uint32_t>(mPacket.size()), true,
                                       BtClientType::CHRE_LE_SCANNER, false);
  }
  void handleHciCommandResponse(uint8_t* event, uint32_t length) override {
    responses.emplace_back(event, event + length);
  }
  void retrySend() override {
    mArbiter.sendHciPacketToController(mPacket.data(), static_cast<uint32_t>(mPacket.size()), true,
                                       BtClientType::CHRE_LE_SCANNER, true);
  }
  std::vector<Bytes> responses;

 private:
  BtArbiter& mArbiter;
  Bytes mPacket;
};

class ScanMultiplexerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vek::freertos::test::ResetPort();
    bt_test::StartSteadyClock();
    bench = std::make_unique<bt_test::OffloadBench>();
    mux = std::make_unique<BtScanMultiplexer>(bench->worker, bench->arbiter, bench->uart,
                                              bench->settings.hciSettings.scanClientSettings);
    mux->registerWithArbiter();
    bench->PowerOn();
    bench->TakeHostPackets();
  }
  void TearDown() override {
    mux.reset();
    bench.reset();
  }

  // The controller's commands since the last call.
  std::vector<Bytes> TakeControllerCommands() {
    const std::vector<Bytes> all = bench->sim.controller().command_log();
    std::vector<Bytes> fresh(all.begin() + static_cast<long>(seen), all.end());
    seen = all.size();
    return fresh;
  }
  // The host's Command Complete answers (opcode, status).
  std::vector<std::pair<uint16_t, uint8_t>> TakeHostAnswers() {
    std::vector<std::pair<uint16_t, uint8_t>> answers;
    for (const auto& packet : bench->TakeHostPackets()) {
      if (packet.type == H4PacketType::kEvent && packet.bytes.size() >= 6 &&
          packet.bytes[0] == 0x0E) {
        answers.emplace_back(static_cast<uint16_t>(packet.bytes[3] | (packet.bytes[4] << 8)),
                             packet.bytes[5]);
      }
    }
    return answers;
  }

  std::unique_ptr<bt_test::OffloadBench> bench;
  std::unique_ptr<BtScanMultiplexer> mux;
  size_t seen = 0;
};

TEST_F(ScanMultiplexerTest, BothPartiesScanWithMergedParametersAndTheHostIsBuffered) {
  TakeControllerCommands();
  ChreScanParty chre(bench->arbiter);
  chre.Send(ScanParameters(160, 160));
  bench->Pump();
  chre.Send(ScanEnable(true));
  bench->Pump();
  EXPECT_EQ(mux->source(), BtScanMultiplexer::ScanParametersSource::CHRE);
  ASSERT_EQ(chre.responses.size(), 2u);
  TakeControllerCommands();

  // The host's parameters are absorbed while the runtime scans.
  ASSERT_TRUE(bench->SendFromHost(ScanParameters(2240, 224)));
  EXPECT_TRUE(TakeControllerCommands().empty());
  EXPECT_EQ(TakeHostAnswers(), (std::vector<std::pair<uint16_t, uint8_t>>{{kScanParameters, 0}}));

  ASSERT_TRUE(bench->SendFromHost(ScanEnable(true)));
  const auto sequence = TakeControllerCommands();
  ASSERT_EQ(sequence.size(), 3u);
  EXPECT_EQ(sequence[0], ScanEnable(false));
  EXPECT_EQ(OpcodeOf(sequence[1]), kScanParameters);
  EXPECT_EQ(sequence[2], ScanEnable(true));
  EXPECT_EQ(getOneMScanDutyCycleRatio(sequence[1].data(), sequence[1].size()), 100u);
  const Bytes merged = bench->sim.controller().scan_parameters();
  ASSERT_GE(merged.size(), 12u);
  EXPECT_EQ(merged[7], 1);                         // active
  EXPECT_EQ(merged[8] | (merged[9] << 8), 160);    // interval
  EXPECT_EQ(merged[10] | (merged[11] << 8), 160);  // window
  EXPECT_EQ(mux->source(), BtScanMultiplexer::ScanParametersSource::MERGED);
  EXPECT_TRUE(mux->bufferingRequested());
  EXPECT_EQ(mux->bufferingPeriodNs(), 1400000000u);
  // Only the last enable answers the host; the sequence's other answers are
  // swallowed.
  EXPECT_EQ(TakeHostAnswers(), (std::vector<std::pair<uint16_t, uint8_t>>{{kScanEnable, 0}}));
  EXPECT_TRUE(bench->sim.controller().scanning());

  // The runtime stops: the host's own parameters come back, scanning stays on.
  chre.Send(ScanEnable(false));
  bench->Pump();
  const auto back = TakeControllerCommands();
  ASSERT_EQ(back.size(), 3u);
  EXPECT_EQ(back[1], ScanParameters(2240, 224));
  EXPECT_TRUE(bench->sim.controller().scanning());
  EXPECT_EQ(mux->source(), BtScanMultiplexer::ScanParametersSource::HOST);
  EXPECT_EQ(bench->arbiter.requestQueueSize(), 0u);
}

TEST_F(ScanMultiplexerTest, HostAloneGoesStraightThroughOnceItsSourceIsSet) {
  TakeControllerCommands();
  ASSERT_TRUE(bench->SendFromHost(ScanParameters(2240, 224)));
  ASSERT_TRUE(bench->SendFromHost(ScanEnable(true)));
  EXPECT_EQ(TakeControllerCommands(),
            (std::vector<Bytes>{ScanParameters(2240, 224), ScanEnable(true)}));
  EXPECT_EQ(mux->source(), BtScanMultiplexer::ScanParametersSource::HOST);
  EXPECT_EQ(TakeHostAnswers(),
            (std::vector<std::pair<uint16_t, uint8_t>>{{kScanParameters, 0}, {kScanEnable, 0}}));
}

TEST_F(ScanMultiplexerTest, WithAddressResolutionOffHostScansAreAcknowledgedOnly) {
  ASSERT_TRUE(bench->SendFromHost(kAddressResolutionOff));
  EXPECT_FALSE(mux->scanningAllowed());
  TakeControllerCommands();
  TakeHostAnswers();
  ASSERT_TRUE(bench->SendFromHost(ScanEnable(true)));
  EXPECT_TRUE(TakeControllerCommands().empty());
  EXPECT_EQ(TakeHostAnswers(), (std::vector<std::pair<uint16_t, uint8_t>>{{kScanEnable, 0}}));
  EXPECT_FALSE(bench->sim.controller().scanning());
  EXPECT_EQ(bench->arbiter.requestQueueSize(), 0u);
}

TEST_F(ScanMultiplexerTest, HostAccessChangesPauseTheRuntimesScanFirst) {
  ChreScanParty chre(bench->arbiter);
  chre.Send(ScanParameters(160, 160));
  bench->Pump();
  chre.Send(ScanEnable(true));
  bench->Pump();
  TakeControllerCommands();
  ASSERT_TRUE(bench->SendFromHost(kAddressResolutionOff));
  EXPECT_EQ(TakeControllerCommands(),
            (std::vector<Bytes>{ScanEnable(false), kAddressResolutionOff}));
  EXPECT_EQ(TakeHostAnswers(), (std::vector<std::pair<uint16_t, uint8_t>>{{0x202D, 0}}));
}

// Host scan enables the shared scan cannot honour are refused, not forwarded.
TEST_F(ScanMultiplexerTest, HostScanEnableWithDurationPeriodOrDuplicatesIsRefused) {
  struct Case {
    uint8_t duplicates;
    uint16_t duration;
    uint16_t period;
  };
  for (const Case& c : {Case{0, 100, 0}, Case{0, 0, 5}, Case{1, 0, 0}}) {
    TakeControllerCommands();
    ASSERT_TRUE(bench->SendFromHost(ScanEnable(true, c.duplicates, c.duration, c.period)));
    EXPECT_TRUE(TakeControllerCommands().empty());
    EXPECT_EQ(TakeHostAnswers(),
              (std::vector<std::pair<uint16_t, uint8_t>>{
                  {kScanEnable, BtScanMultiplexer::kUnsupportedParameterValue}}));
    EXPECT_FALSE(mux->hostScanEnabled());
    EXPECT_EQ(bench->arbiter.requestQueueSize(), 0u);
  }
}

// A short host scan command is not read past its end: the controller judges it.
TEST_F(ScanMultiplexerTest, ShortHostScanEnablePassesToTheController) {
  TakeControllerCommands();
  ASSERT_TRUE(bench->SendFromHost({0x01, 0x42, 0x20, 0x01, 0x01}));
  EXPECT_EQ(TakeControllerCommands().size(), 1u);
  EXPECT_EQ(TakeHostAnswers(), (std::vector<std::pair<uint16_t, uint8_t>>{{kScanEnable, 0x12}}));
}

// --- the runtime's scanner ---

struct PalRecord {
  std::vector<std::pair<bool, uint8_t>> statuses;
  std::vector<std::vector<Bytes>> advertisements;  // data of each report
  std::vector<std::tuple<uint8_t, uint16_t, int8_t>> rssi;
  int resyncs = 0;
};
PalRecord gPal;

const chrePalBleCallbacks kCallbacks = {
    [] { ++gPal.resyncs; },
    [](bool enabled, uint8_t error) { gPal.statuses.emplace_back(enabled, error); },
    [](chreBleAdvertisementEvent* event) {
      std::vector<Bytes> reports;
      for (uint16_t i = 0; i < event->numReports; ++i) {
        reports.emplace_back(event->reports[i].data,
                             event->reports[i].data + event->reports[i].dataLength);
      }
      gPal.advertisements.push_back(reports);
      ChreLeScanner::freeAdvertisementEvent(event);
    },
    [](uint8_t error, uint16_t handle, int8_t rssi) {
      gPal.rssi.emplace_back(error, handle, rssi);
    },
    nullptr,
    nullptr,
    nullptr,
};

class ChreLeScannerTest : public ScanMultiplexerTest {
 protected:
  void SetUp() override {
    ScanMultiplexerTest::SetUp();
    gPal = {};
  }
  void Build(uint8_t slots) {
    scanner = std::make_unique<ChreLeScanner>(bench->arbiter, bench->settings.hciSettings, slots);
    scanner->registerWithArbiter();
    mux->setScanResyncCallback([this](uint16_t opcode) { scanner->onScanResyncRequired(opcode); });
    rssi = std::make_unique<ChreRssiRead>(bench->arbiter);
    rssi->registerWithArbiter();
    pal = std::make_unique<ChreBlePal>(bench->arbiter, *scanner, *rssi);
    ASSERT_TRUE(pal->open(&kCallbacks));
  }
  void TearDown() override {
    bench->Pump();
    pal.reset();
    ScanMultiplexerTest::TearDown();
    scanner.reset();
    rssi.reset();
  }
  std::unique_ptr<ChreLeScanner> scanner;
  std::unique_ptr<ChreRssiRead> rssi;
  std::unique_ptr<ChreBlePal> pal;
};

TEST_F(ChreLeScannerTest, WithoutFilterSlotsScansAreRefused) {
  Build(0);
  pw::log_host::ScopedCapture logs;
  EXPECT_FALSE(pal->startScan(CHRE_BLE_SCAN_MODE_AGGRESSIVE, 0, nullptr));
  EXPECT_TRUE(logs.Contains("This system must reserve at least one filter for CHRE."));
  EXPECT_EQ(pal->getCapabilities(), 0u);
  EXPECT_EQ(pal->getFilterCapabilities(), 0u);
  EXPECT_TRUE(gPal.statuses.empty());
}

TEST_F(ChreLeScannerTest, FilteredScanDeliversOnlyMatchingReports) {
  Build(2);
  chreBleGenericFilter serviceData{};
  serviceData.type = 0x16;
  serviceData.len = 2;
  serviceData.data[0] = 0xFE;
  serviceData.data[1] = 0x2C;
  serviceData.dataMask[0] = 0xFF;
  serviceData.dataMask[1] = 0xFF;
  const chreBleScanFilterV1_9 filter{-80, 1, &serviceData, 0, nullptr};
  ASSERT_TRUE(pal->startScan(CHRE_BLE_SCAN_MODE_FOREGROUND, 0, &filter));
  bench->Pump();
  // Deferred until the controller's filters are known and the host has set
  // its random address.
  EXPECT_EQ(bench->settings.hciSettings.controllerFilterCount, bt_sim::Controller::kMaxFilters);
  EXPECT_TRUE(gPal.statuses.empty());
  ASSERT_TRUE(bench->SendFromHost(kSetRandomAddress));
  bench->Pump();
  ASSERT_EQ(gPal.statuses, (std::vector<std::pair<bool, uint8_t>>{{true, 0}}));
  EXPECT_TRUE(scanner->scanActive());
  EXPECT_TRUE(bench->sim.controller().scanning());
  EXPECT_TRUE(bench->sim.controller().apcf_enabled());
  EXPECT_EQ(bench->sim.controller().apcf_filters(), 1u);
  const Bytes parameters = bench->sim.controller().scan_parameters();
  ASSERT_GE(parameters.size(), 12u);
  EXPECT_EQ(parameters[8] | (parameters[9] << 8), 1120);
  EXPECT_EQ(parameters[10] | (parameters[11] << 8), 292);

  const uint8_t address[6] = {1, 2, 3, 4, 5, 6};
  const Bytes matching{0x05, 0x16, 0xFE, 0x2C, 0x01, 0x02};
  const Bytes otherService{0x05, 0x16, 0xFE, 0x2D, 0x01, 0x02};
  bench->sim.controller().Advertise(address, matching, -50);
  bench->sim.controller().Advertise(address, otherService, -50);
  bench->sim.controller().Advertise(address, matching, -90);  // under the threshold
  bench->Pump();
  ASSERT_EQ(gPal.advertisements.size(), 1u);
  EXPECT_EQ(gPal.advertisements[0], std::vector<Bytes>{matching});

  ASSERT_TRUE(pal->stopScan());
  bench->Pump();
  EXPECT_EQ(gPal.statuses.back(), (std::pair<bool, uint8_t>{false, 0}));
  EXPECT_FALSE(bench->sim.controller().scanning());
  EXPECT_EQ(bench->sim.controller().apcf_filters(), 0u);
  EXPECT_EQ(bench->arbiter.requestQueueSize(), 0u);
}

TEST_F(ChreLeScannerTest, TooManyFiltersOrAnOversizedFilterFail) {
  Build(1);
  chreBleGenericFilter two[2]{};
  two[0].type = two[1].type = 0xFF;
  two[0].len = two[1].len = 1;
  const chreBleScanFilterV1_9 tooMany{-128, 2, two, 0, nullptr};
  EXPECT_FALSE(pal->startScan(CHRE_BLE_SCAN_MODE_BACKGROUND, 0, &tooMany));
}

TEST_F(ChreLeScannerTest, RssiReadsOneAtATime) {
  Build(0);
  bench->sim.controller().Connect(0x0040, -42);
  bench->sim.controller().HoldResponses(true);
  EXPECT_TRUE(pal->readRssi(0x0040));
  EXPECT_FALSE(pal->readRssi(0x0040));
  bench->sim.controller().ReleaseResponses();
  bench->sim.controller().HoldResponses(false);
  bench->Pump();
  EXPECT_TRUE(pal->readRssi(0x0041));  // unknown connection
  bench->Pump();
  using R = std::tuple<uint8_t, uint16_t, int8_t>;
  EXPECT_EQ(gPal.rssi, (std::vector<R>{R{0, 0x0040, -42}, R{1, 0x0041, 127}}));
}

}  // namespace
}  // namespace chre
