// The off-body wrapper over a scripted algorithm: decisions once each, the
// charger, forced states, cEDA requests; the LED manager's masks and the
// cEDA telemetry's buckets.

#include "vek/sensors/obd/llob_wrapper.h"

#include <vector>

#include "gtest/gtest.h"
#include "pw_log/host_sink.h"
#include "vek/sensors/obd/llob_parts.h"

namespace vek::sensors::obd {
namespace {

using common::CedaRequestType;
using common::LedRequest;
using internal::LlobAlgoBase;
using internal::LlobWrapper;

class ScriptedAlgo : public LlobAlgoBase {
 public:
  void Start() override {
    LlobAlgoBase::Start();
    ++starts;
  }
  void Stop() override {
    LlobAlgoBase::Stop();
    ++stops;
  }
  LowLatencyObdDecision GetDecision() const override { return decision; }
  bool IsCedaSupported() const override { return true; }
  void Decide(LowLatencyObdDecision d) {
    decision = d;
    SendDecision(d);
  }
  void RequestCeda(CedaRequestType t) { SendCedaRequest(t); }

  LowLatencyObdDecision decision = kDecisionUnknown;
  int starts = 0;
  int stops = 0;
};

class LlobWrapperTest : public ::testing::Test {
 protected:
  LlobWrapper::Callbacks MakeCallbacks() {
    LlobWrapper::Callbacks c;
    c.decision = [this](LowLatencyObdDecision d) { decisions.push_back(d); };
    c.led_request = [this](const LedRequest& r) { (void)leds.UpdateLedState(r); };
    c.ceda_request = [this](CedaRequestType t) { ceda.push_back(t); };
    c.start_clients = [this] {
      clients_running = true;
      return vud::kErrNone;
    };
    c.stop_clients = [this] {
      clients_running = false;
      return vud::kErrNone;
    };
    return c;
  }
  void StartWorn() {
    wrapper.SetEnabled(true);
    wrapper.OnConfigurationChange();
    wrapper.OnStartSensor();
  }

  pw::log_host::ScopedCapture log;
  std::vector<LowLatencyObdDecision> decisions;
  std::vector<CedaRequestType> ceda;
  common::LedManager leds;
  bool clients_running = false;
  ScriptedAlgo algo;
  LlobWrapper wrapper{&algo, MakeCallbacks()};
};

TEST_F(LlobWrapperTest, EachDecisionIsPublishedOnce) {
  StartWorn();
  EXPECT_EQ(algo.starts, 1);
  EXPECT_TRUE(clients_running);
  EXPECT_EQ(leds.mask(), 0x5u);
  // The start publishes the current decision (unknown).
  ASSERT_EQ(decisions, (std::vector<LowLatencyObdDecision>{kDecisionUnknown}));
  algo.Decide(kDecisionOnBody);
  algo.Decide(kDecisionOnBody);
  algo.Decide(kDecisionOffBody);
  algo.Decide(kDecisionOffBody);
  algo.Decide(kDecisionOnBody);
  EXPECT_EQ(decisions, (std::vector<LowLatencyObdDecision>{-1, 1, 0, 1}));
  EXPECT_TRUE(log.Contains("Dropping duplicate decision"));
}

TEST_F(LlobWrapperTest, ChargerOnlinePublishesOffBodyOnceStopsClientsAndLeds) {
  StartWorn();
  algo.Decide(kDecisionOnBody);
  wrapper.SetChargerOnline(true);
  wrapper.OnConfigurationChange();
  wrapper.SetChargerOnline(true);
  EXPECT_EQ(decisions, (std::vector<LowLatencyObdDecision>{-1, 1, 0}));
  EXPECT_FALSE(clients_running);
  EXPECT_EQ(leds.mask(), 0u);
  EXPECT_EQ(algo.stops, 2);
  EXPECT_FALSE(wrapper.CanStartClients());
  // Start requests for cEDA are refused on the charger; stops go through.
  algo.RequestCeda(CedaRequestType::kStart);
  algo.RequestCeda(CedaRequestType::kStop);
  EXPECT_EQ(ceda, (std::vector<CedaRequestType>{CedaRequestType::kStop}));
}

TEST_F(LlobWrapperTest, ForcedOnBodyPublishesAtOnceAndIgnoresTheAlgorithm) {
  StartWorn();
  algo.Decide(kDecisionOnBody);
  wrapper.SetForcedState(ForcedState::kOnBody);
  // Published even though it equals the last decision sent.
  EXPECT_EQ(decisions, (std::vector<LowLatencyObdDecision>{-1, 1, 1}));
  algo.Decide(kDecisionOffBody);
  EXPECT_EQ(decisions.size(), 3u);
  EXPECT_TRUE(log.Contains("while forced_state is 2, ignoring"));
  // Forced without run_while_forced: clients stop at the next configuration.
  wrapper.OnConfigurationChange();
  EXPECT_FALSE(clients_running);
}

TEST_F(LlobWrapperTest, ChargerOverrideLetsTheForcedStateThrough) {
  StartWorn();
  wrapper.SetForcedState(ForcedState::kOnBody);
  wrapper.SetChargerOnline(true);
  EXPECT_EQ(decisions.back(), kDecisionOffBody);
  wrapper.SetOverrideCharger(true);
  EXPECT_EQ(decisions.back(), kDecisionOnBody);
}

TEST_F(LlobWrapperTest, PowerTestingReportsOnBody) {
  StartWorn();
  wrapper.SetPowerTesting(true);
  EXPECT_EQ(decisions.back(), kDecisionOnBody);
  EXPECT_TRUE(algo.power_testing());
  algo.Decide(kDecisionOffBody);
  EXPECT_EQ(decisions.back(), kDecisionOnBody);
}

TEST_F(LlobWrapperTest, OnlyAStartedSensorRunsItsClientsAndLeds) {
  // A configuration change before the first start starts nothing.
  wrapper.SetEnabled(true);
  wrapper.OnConfigurationChange();
  EXPECT_FALSE(clients_running);
  EXPECT_EQ(leds.mask(), 0u);
  wrapper.OnStartSensor();
  EXPECT_TRUE(clients_running);
  EXPECT_EQ(leds.mask(), 0x5u);
  // Stopping turns both off, and later changes keep them off.
  wrapper.OnStopSensor();
  EXPECT_FALSE(clients_running);
  EXPECT_EQ(leds.mask(), 0u);
  wrapper.SetChargerOnline(true);
  wrapper.SetChargerOnline(false);
  wrapper.OnConfigurationChange();
  EXPECT_FALSE(clients_running);
  EXPECT_EQ(leds.mask(), 0u);
}

TEST(LedManagerTest, MasksAndFailures) {
  struct {
    std::vector<std::vector<uint8_t>> calls;
    vud::VudErr result = vud::kErrNone;
  } chip;
  common::LedManager leds(
      [p = &chip](uint32_t, const common::LedManager::LedChannel* c, uint32_t n) {
        std::vector<uint8_t> types;
        for (uint32_t i = 0; i < n; ++i) types.push_back(c[i].led_type);
        p->calls.push_back(types);
        return p->result;
      });
  ASSERT_EQ(leds.UpdateLedState({true, false}), vud::kErrNone);
  EXPECT_EQ(leds.mask(), 0x1u);
  ASSERT_EQ(leds.UpdateLedState({true, false}), vud::kErrNone);  // no call
  ASSERT_EQ(leds.UpdateLedState({true, true}), vud::kErrNone);
  EXPECT_EQ(chip.calls, (std::vector<std::vector<uint8_t>>{{0}, {0, 2}}));
  chip.result = vud::kErrTimeout;
  EXPECT_EQ(leds.UpdateLedState({false, false}), vud::kErrTimeout);
  EXPECT_EQ(leds.mask(), 0x5u);
}

TEST(CedaTelemetryTest, BucketBoundsAndFlush) {
  LlobCedaValueTelemetry::Atom reported{};
  LlobCedaValueTelemetry telemetry([&](const LlobCedaValueTelemetry::Atom& a) { reported = a; });
  const struct {
    float value;
    size_t bucket;
  } cases[] = {{0.0f, 0}, {0.099f, 0}, {0.1f, 1},  {0.5f, 2},
               {2.9f, 3}, {19.99f, 7}, {20.0f, 8}, {1e6f, 8}};
  for (const auto& c : cases) {
    LlobCedaValueTelemetry::Atom before = telemetry.counters();
    telemetry.BucketValues(c.value);
    ++before[c.bucket];
    EXPECT_EQ(telemetry.counters(), before) << c.value;
  }
  telemetry.Flush();
  EXPECT_EQ(reported[8], 2u);
  EXPECT_EQ(reported[1], 1u);
  EXPECT_EQ(telemetry.counters(), LlobCedaValueTelemetry::Atom{});
}

}  // namespace
}  // namespace vek::sensors::obd
