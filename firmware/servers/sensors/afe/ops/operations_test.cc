// The generated operations against their table, the matcher's rules, the
// manager's forced operation and verdicts, and the loader's channel masking.

#include <algorithm>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "pw_log/host_sink.h"
#include "vek/sensors/afe/ti/ops/generated_operations.h"
#include "vek/sensors/afe/ti/ops/operation_manager_impl.h"
#include "vek/sensors/afe/ti/ops/ppg_operation_loader.h"
#include "vud/testing/vud_sensor_test_util.h"
#include "vud/vud_registry.h"
#include "vud/vud_registry_script.h"

namespace vek::sensors::afe::ti::ops {
namespace {

using codegen::GeneratedOperation;
using codegen::GeneratedOperationRegistry;

constexpr SensorMask kPpg = 1u << 0;
constexpr SensorMask kEcg = 1u << 2;
constexpr SensorMask kEda = 1u << 4;

// Every operation enabled with masking; operation 100 with five phases
// (two amplifiers on phases 0-2, ambient steps on phases 0-3).
std::string OpsScript(const char* extra = "") {
  std::string script =
      "+/ops/defaults\nled_current_range=100\nsupported_tags=15\n"
      "+/afe/0/ops\nforce_operation_id=-1\nforce_channel_mask=0\nenable_op_masking=1\n"
      "enabled=1\n";
  GeneratedOperationRegistry ids;
  for (Operation* op : ids.GetOperations()) {
    script += "+/ops/" + std::to_string(op->id()) + "\ntags=15\nrev=2.3\n";
  }
  for (int p = 0; p < 5; ++p) {
    script += "+/ops/100/" + std::to_string(p) + "\ntags=1\nled_id=" + std::to_string(p % 2) +
              "\nsteps=" + (p < 4 ? "3" : "2") + "\nfifo_data_control=" + (p < 4 ? "4" : "1") +
              "\n";
    if (p < 3) script += "+/ops/100/" + std::to_string(p) + "/1\nrf=250000\n";
  }
  return script + extra;
}

class OpsTest : public vud::testing::SensorFixture {
 protected:
  void SetUp() override {
    SensorFixture::SetUp();
    ASSERT_EQ(vud::VudRegistryMgr::Init(), vud::kErrNone);
    Operation::ResetDefaultConfig();
  }
  void TearDown() override {
    loader_.Deinit();
    Operation::ResetDefaultConfig();
    vud::VudRegistryMgr::Deinit();
    SensorFixture::TearDown();
  }
  void Load(const std::string& script) {
    vud::VudRegistryScriptParser parser;
    ASSERT_EQ(parser.ParseRegScript(script.c_str()), vud::kErrNone);
    ASSERT_EQ(loader_.Init(nullptr), vud::kErrNone);
  }
  Operation& Op(OperationId id) { return *registry_.GetOperationById(id); }
  refcount::reffed_ptr<vud::VudRegistryNode> Node(const char* path) {
    refcount::reffed_ptr<vud::VudRegistryNode> node;
    EXPECT_EQ(vud::VudRegistryMgr::FindNodeByPath(path, &node), vud::kErrNone);
    return node;
  }

  GeneratedOperationRegistry registry_;
  OperationRegistryLoader loader_{registry_};
  OperationMatcher matcher_{registry_};
};

TEST_F(OpsTest, GeneratedOperationsMatchTheirTable) {
  struct Row {
    OperationId id;
    int64_t prf_ns, ppg_ms, eda_ms;
    uint16_t led, led_low_ctr;
    size_t rows;
    uint16_t mask;
  };
  const Row kTable[] = {
      {100, 1748047, 40, 0, 100, 100, 8, 0x883},
      {101, 2380860, 40, 0, 100, 100, 11, 0x9B},
      {102, 724610, 40, 0, 10, 10, 2, 0x1},
      {103, 3982422, 20, 0, 100, 150, 14, 0x407},
      {104, 2708985, 40, 0, 100, 100, 11, 0x23},
      {105, 3076172, 40, 0, 100, 100, 19, 0x103},
      {106, 0, 0, 0, 10, 10, 2, 0x1},
      {110, 1869141, 40, 5, 100, 100, 8, 0x883},
      {111, 2501954, 40, 5, 100, 100, 11, 0x9B},
      {113, 2947266, 20, 5, 100, 150, 14, 0x407},
      {133, 6779297, 20, 0, 100, 100, 30, 0x1407},
      {147, 3599610, 10, 0, 100, 100, 21, 0x21B},
      {148, 3720704, 10, 5, 100, 100, 21, 0x21B},
      {185, 3583985, 0, 0, 100, 100, 0, 0},
      {554, 8529297, 20, 0, 100, 100, 20, 0x7},
      {555, 7576172, 20, 0, 100, 100, 16, 0x7},
      {558, 3755860, 0, 0, 100, 100, 27, 0x9B},
  };
  Load(OpsScript());
  ASSERT_EQ(registry_.GetOperations().size(), std::size(kTable));
  for (size_t i = 0; i < std::size(kTable); ++i) {
    const Row& row = kTable[i];
    SCOPED_TRACE(row.id);
    Operation& op = *registry_.GetOperations()[i];
    EXPECT_EQ(op.id(), row.id);
    EXPECT_EQ(op.GetPrfDurationNs(), row.prf_ns);
    EXPECT_EQ(op.GetSensorSamplePeriodNs(SensorType::kPpg), row.ppg_ms * 1000000);
    EXPECT_EQ(op.GetSensorSamplePeriodNs(SensorType::kGsr), row.eda_ms * 1000000);
    EXPECT_EQ(op.GetSensorSamplePeriodNs(SensorType::kEcg), 0);
    EXPECT_EQ(op.GetMaxLedCurrentMilliamps(false), row.led);
    EXPECT_EQ(op.GetMaxLedCurrentMilliamps(true), row.led_low_ctr);
    EXPECT_EQ(op.GetChannelContexts().size(), row.rows);
    EXPECT_EQ(op.GetSupportedChannelMask(), row.mask);
    EXPECT_NE(op.GetClcInitOperation(), nullptr);
    EXPECT_EQ(op.GetTimeSlotConfig().count, row.id == 106 ? 16u : 0u);
    EXPECT_EQ(op.rev_major(), 2);
    EXPECT_EQ(op.rev_minor(), 3);
  }
  EXPECT_EQ(registry_.GetFactoryOperation().id(), 185);
  // Rows derived from others: 133 extends 103, 148 shifts 147 by one phase.
  const auto r133 = Op(133).GetChannelContexts();
  const ChannelContext last = r133[29];
  EXPECT_EQ(last.phase_id, 10);
  EXPECT_EQ(last.tia_id, 3);
  EXPECT_EQ(last.channel_bits, 0x1000u);
  const auto r147 = Op(147).GetChannelContexts();
  const auto r148 = Op(148).GetChannelContexts();
  for (size_t i = 0; i < r147.size(); ++i) {
    EXPECT_EQ(r148[i].phase_id, r147[i].phase_id + 1);
    EXPECT_EQ(r148[i].ambient_phase_ids[0], r147[i].ambient_phase_ids[0] + 1);
  }
  // 554's rows without ambient phases.
  EXPECT_EQ(Op(554).GetChannelContexts()[4].ambient_phase_ids[0], -1);
}

// The firmware's built-in registry alone: the loader reads every operation
// of its tables, and each operation's phases are the ones its channel map
// reads (a phase per phase id, an amplifier per TIA id, the LED and ambient
// steps its rows take), with gains, capacitors, photodiodes and currents the
// chip takes.
TEST_F(OpsTest, BuiltInRegistryOperationsLoadAsTheirChannelMapsRead) {
  pw::log_host::ScopedCapture log;
  Load(vud::vud_registry::kVudRegistry);
  EXPECT_TRUE(log.Contains("Loaded 17 operations from /ops"));
  EXPECT_FALSE(log.Contains("Failed"));
  const auto& gains = TiaPhaseConfig::kTiaGainOhms;
  const auto& capacitors = TiaPhaseConfig::kTiaCfPfs;
  for (Operation* op : registry_.GetOperations()) {
    SCOPED_TRACE(op->id());
    EXPECT_TRUE(op->enabled());
    const bool eda = op->GetSensorSamplePeriodNs(SensorType::kGsr) != 0;
    EXPECT_EQ((op->sensor_mask() & kEda) != 0, eda);
    EXPECT_NE(op->sensor_mask() & kPpg, 0);
    std::vector<PhaseConfig> phases;
    PhaseConfigIterator it = op->GetPhaseConfigIterator();
    for (const PhaseConfig* phase = it.Next(); phase != nullptr; phase = it.Next()) {
      phases.push_back(*phase);
    }
    EXPECT_FALSE(it.failed());
    size_t expected = 0;
    for (const ChannelContext& row : op->GetChannelContexts()) {
      expected = std::max<size_t>(expected, row.phase_id + 1u);
      for (int8_t ambient : row.ambient_phase_ids) {
        if (ambient >= 0) expected = std::max<size_t>(expected, ambient + 1u);
      }
    }
    ASSERT_EQ(phases.size(), expected);
    for (const ChannelContext& row : op->GetChannelContexts()) {
      const PhaseConfig& phase = phases[row.phase_id];
      EXPECT_GT(phase.tia_count, row.tia_id) << "phase " << int{row.phase_id};
      EXPECT_NE(phase.steps & 0b0010, 0) << "phase " << int{row.phase_id};
      EXPECT_TRUE(phase.IsLed());
      EXPECT_GT(phase.led_current_ma, 0.0f);
      EXPECT_LE(phase.led_current_ma, op->GetMaxLedCurrentMilliamps(false));
      for (int8_t ambient : row.ambient_phase_ids) {
        if (ambient < 0 || row.ambient_step_mask == 0) continue;
        EXPECT_EQ(phases[ambient].steps & row.ambient_step_mask, row.ambient_step_mask)
            << "ambient phase " << int{ambient};
        // Ambient steps besides the LED step are output only with every step.
        if ((row.ambient_step_mask & ~0b0010) != 0) {
          EXPECT_EQ(phases[ambient].fifo_data_control, 4);
        }
      }
    }
    for (size_t p = 0; p < phases.size(); ++p) {
      SCOPED_TRACE(p);
      EXPECT_EQ(phases[p].IsGsr(), eda && p == 0);
      for (uint8_t t = 0; t < phases[p].tia_count; ++t) {
        const TiaPhaseConfig& tia = phases[p].tia[t];
        EXPECT_NE(std::find(gains.begin(), gains.end(), tia.rf_ohms), gains.end()) << tia.rf_ohms;
        EXPECT_NE(std::find(capacitors.begin(), capacitors.end(), tia.cf_pf), capacitors.end());
        EXPECT_NE(tia.pd_mask, 0);
        EXPECT_EQ(tia.pd_mask & ~0x1F, 0);
      }
    }
  }
}

TEST_F(OpsTest, MatcherRules) {
  Load(OpsScript());
  struct Case {
    const char* what;
    std::array<uint32_t, 4> leds;
    bool gsr;
    SensorMask sensors;
    int expected_id;  // -1: none
    uint16_t expected_mask;
  };
  const Case kCases[] = {
      {"PPG and ECG", {0x1, 0, 0, 0}, false, kPpg | kEcg, 106, 0x1},
      {"EDA alone", {0x1, 0, 0, 0}, false, kEda, -1, 0},
      {"sleep with EDA", {0, 1u << 4, 0, 0}, false, kPpg | kEda, 101, 0x9B},
      {"sleep with EDA, GSR enforced", {0, 1u << 4, 0, 0}, true, kPpg | kEda, 111, 0x9B},
      {"channel 9 awake with EDA", {1u << 9, 0, 0, 0}, false, kPpg | kEda, 148, 0x21B},
      {"channel 9 asleep without GSR", {1u << 9, 1u << 4, 0, 0}, false, kPpg | kEda, 147, 0x21B},
      {"channel 7 alone", {0, 1u << 7, 0, 0}, false, kPpg, 100, 0x83},
      {"channel 5", {1u << 5, 0, 0, 0}, false, kPpg, 104, 0x23},
      {"exercise", {1u << 10, 0, 0, 0}, false, kPpg, 103, 0x407},
      {"exercise with GSR and EDA", {1u << 2, 0, 0, 0}, true, kPpg | kEda, 113, 0x407},
      {"LED slot 0 only", {0x1, 0, 0, 0}, false, kPpg | kEda, 110, 0x3},
      {"nothing asked", {0, 0, 0, 0}, false, kPpg, 102, 0x1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    PpgClientSessions sessions{};
    sessions[3] = {c.leds, c.gsr, true};
    const MatchResult match = matcher_.Match(sessions, c.sensors);
    if (c.expected_id < 0) {
      EXPECT_EQ(match.operation, nullptr);
      continue;
    }
    ASSERT_NE(match.operation, nullptr);
    EXPECT_EQ(match.operation->id(), c.expected_id);
    EXPECT_EQ(match.channel_mask, c.expected_mask);
  }
  // A disabled operation falls through to the later rules.
  ASSERT_EQ(Node("/ops/104")->SetProp("tags", 0, false), vud::kErrNone);
  ASSERT_EQ(loader_.InitOps(), vud::kErrNone);
  PpgClientSessions sessions{};
  sessions[0] = {{1u << 5 | 1u, 0, 0, 0}, false, true};
  EXPECT_EQ(matcher_.Match(sessions, kPpg).operation->id(), 100);
}

TEST_F(OpsTest, ManagerForcesRestartsUpdatesAndPublishes) {
  Load(OpsScript());
  OperationManagerImpl manager(registry_, matcher_);
  ASSERT_EQ(manager.Init(Node("/afe/0").get(), nullptr, [] {}), vud::kErrNone);
  SensorMask sensors = kPpg;
  manager.sessions()[0] = {{0x1, 0, 0, 0}, false, true};
  ASSERT_EQ(manager.Start(sensors), vud::kErrNone);
  ASSERT_TRUE(manager.HasCurrentOperation());
  EXPECT_EQ(manager.active().operation->id(), 100);
  int id = 0;
  ASSERT_EQ(Node("/afe/0/ops")->GetPropValue("active_operation_id", &id), vud::kErrNone);
  EXPECT_EQ(id, 100);
  EXPECT_EQ(manager.GetFixedSamplingPeriodNs(SensorType::kPpg), 40000000);

  // Same request: nothing; a channel-5 request: another operation.
  EXPECT_EQ(manager.ProbeUpdate(kPpg), UpdateKind::kNone);
  manager.sessions()[1] = {{1u << 5, 0, 0, 0}, false, true};
  pw::log_host::ScopedCapture log;
  EXPECT_EQ(manager.ProbeUpdate(kPpg), UpdateKind::kRestart);
  EXPECT_TRUE(log.Contains("Op restart: current op100, new op104"));
  EXPECT_EQ(manager.ApplyLiveUpdate(kPpg), vud::kErrInvalidArg);
  manager.sessions()[1] = {};

  // Forcing 133 with mask 0 runs it with all of its channels.
  ASSERT_EQ(Node("/afe/0/ops")->SetProp("force_operation_id", 133, false), vud::kErrNone);
  ASSERT_EQ(manager.InitConfig(), vud::kErrNone);
  manager.Stop();
  EXPECT_FALSE(manager.HasCurrentOperation());
  ASSERT_EQ(Node("/afe/0/ops")->GetPropValue("active_operation_id", &id), vud::kErrNone);
  EXPECT_EQ(id, -1);
  sensors = kPpg;
  ASSERT_EQ(manager.Start(sensors), vud::kErrNone);
  EXPECT_EQ(manager.active().operation->id(), 133);
  EXPECT_EQ(manager.active().channel_mask, 0x1407);
  EXPECT_TRUE(log.Contains("Forcing op133: channels(0x1407)"));

  // An unknown forced id leaves the front end without an operation.
  ASSERT_EQ(Node("/afe/0/ops")->SetProp("force_operation_id", 999, false), vud::kErrNone);
  ASSERT_EQ(manager.InitConfig(), vud::kErrNone);
  manager.Stop();
  sensors = kPpg;
  ASSERT_EQ(manager.Start(sensors), vud::kErrNone);
  EXPECT_FALSE(manager.HasCurrentOperation());
  EXPECT_TRUE(log.Contains("No op matched - got op-less mode"));
}

TEST_F(OpsTest, LoaderKeepsTheLeadingRowsOfAMask) {
  Load(OpsScript());
  PpgConfig config;
  PpgOperationLoader loader(config);
  ASSERT_EQ(loader.Load(OperationExecutionContext(&Op(100), 0x3), false), vud::kErrNone);
  EXPECT_EQ(config.phase_count, 5u);
  ASSERT_TRUE(config.op.channel_contexts.has_value());
  EXPECT_EQ(config.op.channel_contexts->size(), 6u);
  EXPECT_EQ(config.active_phase_mask, 0b00111u);  // phases 3 and 4 leave
  EXPECT_EQ(config.settings.max_tias_per_phase, 2);
  EXPECT_EQ(config.settings.led_current_range_ma, 50);  // 2 x 50 mA covers 100 mA
  EXPECT_EQ(config.op.led_current_range_ma, 100);
  EXPECT_EQ(config.op.id, 100);
  // All channels back: every phase again.
  ASSERT_EQ(loader.Update(0x883), vud::kErrNone);
  EXPECT_EQ(config.op.channel_contexts->size(), 8u);
  EXPECT_EQ(config.active_phase_mask, 0b11111u);
  loader.Reset();
  EXPECT_FALSE(config.op.id.has_value());
  EXPECT_FALSE(config.op.channel_contexts.has_value());
}

TEST_F(OpsTest, LoaderRefusesMaskingWithoutItsTagAndBadPhases) {
  Load(OpsScript("+/ops/101\ntags=1\n+/ops/102/0\nsteps=x\n"));
  PpgConfig config;
  PpgOperationLoader loader(config);
  pw::log_host::ScopedCapture log;
  EXPECT_EQ(loader.Load(OperationExecutionContext(&Op(101), 0x3), false), vud::kErrNotSupported);
  EXPECT_TRUE(log.Contains("Op101 doesn't support masking"));
  EXPECT_EQ(loader.Load(OperationExecutionContext(&Op(102)), false), vud::kErrInvalidArg);
  EXPECT_TRUE(log.Contains("Failed to load phase config"));
  // 25 phases do not fit.
  std::string many;
  for (int p = 0; p < 25; ++p) many += "+/ops/105/" + std::to_string(p) + "\ntags=1\n";
  vud::VudRegistryScriptParser parser;
  ASSERT_EQ(parser.ParseRegScript(many.c_str()), vud::kErrNone);
  EXPECT_EQ(loader.Load(OperationExecutionContext(&Op(105)), false), vud::kErrInvalidValue);
  EXPECT_TRUE(log.Contains("Failed to set phase 24"));
}

TEST_F(OpsTest, ANullOperationIsFatal) {
  PpgConfig config;
  PpgOperationLoader loader(config);
  EXPECT_DEATH((void)loader.Load(OperationExecutionContext(), false), "Check failed");
}

TEST(OperationRevisionTest, ParsesMajorAndMinor) {
  uint16_t major = 0;
  uint8_t minor = 0;
  EXPECT_TRUE(Operation::ParseRevisionFromString("12.7", major, minor));
  EXPECT_EQ(major, 12);
  EXPECT_EQ(minor, 7);
  EXPECT_TRUE(Operation::ParseRevisionFromString("4", major, minor));
  EXPECT_EQ(minor, 0);
  for (const char* bad : {"", "x", "1.", "1.300", "70000", "1.2.3", "-1"}) {
    EXPECT_FALSE(Operation::ParseRevisionFromString(bad, major, minor)) << bad;
  }
}

}  // namespace
}  // namespace vek::sensors::afe::ti::ops
