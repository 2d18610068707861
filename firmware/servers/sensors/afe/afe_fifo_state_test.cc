// The FIFO reader (threshold choice, tags, decoding, status) and the
// acquisition states (time slots, periods, clock modes).

#include <vector>

#include "afe_test_support.h"
#include "gtest/gtest.h"
#include "pw_log/host_sink.h"
#include "vek/sensors/afe/ti/acquisition_state.h"
#include "vek/sensors/afe/ti/fifo.h"
#include "vek/sensors/afe/ti/interrupt.h"
#include "vek/sensors/afe/ti/phase_manager.h"

namespace vek::sensors::afe::ti {
namespace {

using gen2::afe4510::ClockModeRegistry;
using gen2::afe4510::FifoImpl;
using gen2::afe4510::MixedAcquisitionState;
using gen2::afe4510::PpgAcquisitionState;
using testing::FakeAfeIo;

constexpr int64_t kMs = 1000000;

// An operation manager whose current operation brings a time-slot layout.
class OperationWithSlots : public ops::OperationManager {
 public:
  explicit OperationWithSlots(TimeSlotConfig config) : config_(config) {}
  vud::VudErr Init(vud::VudRegistryNode*, const refcount::reffed_ptr<vud::VudWorker>&,
                   ConfigChanged&&) override {
    return vud::kErrNone;
  }
  void Deinit() override {}
  bool HasOperations() const override { return true; }
  bool HasCurrentOperation() const override { return true; }
  vud::VudErr Start(SensorMask&) override { return vud::kErrNone; }
  void Stop() override {}
  UpdateKind ProbeUpdate(SensorMask) override { return UpdateKind::kNone; }
  vud::VudErr ApplyLiveUpdate(SensorMask) override { return vud::kErrNone; }
  int64_t GetFixedSamplingPeriodNs(SensorType) const override { return 0; }
  TimeSlotConfig GetTimeSlotConfig() const override { return config_; }

 private:
  TimeSlotConfig config_;
};

class FifoTest : public ::testing::Test {
 protected:
  FifoTest() {
    ppg_config_.phase_count = 1;
    ppg_config_.active_phase_mask = 1;
  }

  FakeAfeIo io_;
  gen2::afe4510::AdcRdyInterruptImpl interrupt_{io_, 0, Interrupt::kTypeStatus, false};
  FifoImpl fifo_{io_, interrupt_};
  SamplingConfigRegistry registry_;
  PpgConfig ppg_config_;
  gen2::PhaseManagerImpl phases_{io_};
  ClockModeRegistry clocks_{io_};
  ops::NoOperationManager no_operations_;
  PpgAcquisitionState ppg_{io_, phases_, registry_, clocks_};
  MixedAcquisitionState mixed_{io_, phases_, registry_, clocks_, no_operations_};

  void SetUp() override { phases_.SetPpgConfig(&ppg_config_); }

  void Configure(SensorType type, int64_t period, int64_t batch, uint8_t words, uint8_t slots = 0) {
    registry_.Enable(type, true);
    registry_.config(type) = {period, batch, words, slots};
  }
  // Starts the reader on the PPG state with PPG at `period` and one word a
  // frame.
  void StartPpg(int64_t period, int64_t batch, uint8_t words = 1) {
    Configure(SensorType::kPpg, period, batch, words);
    ppg_.SetEffectiveSensorMask(SensorBit(SensorType::kPpg));
    ASSERT_EQ(ppg_.Configure(), vud::kErrNone);
    ASSERT_EQ(fifo_.Init(), vud::kErrNone);
    ASSERT_EQ(fifo_.Start(ppg_), vud::kErrNone);
  }
};

TEST_F(FifoTest, ThresholdStepsDownBelow345Words) {
  struct Case {
    uint8_t ppg_words;
    uint32_t threshold;
    uint64_t batch_ns;
  };
  // PPG at 40 ms and ECG at 4 ms with 1 s batches: n = 25 first.
  for (const Case& c : {Case{1, 25 + 250, 1000 * kMs}, Case{4, 24 * 4 + 240, 960 * kMs}}) {
    Configure(SensorType::kPpg, 40 * kMs, 1000 * kMs, c.ppg_words);
    Configure(SensorType::kEcg, 4 * kMs, 1000 * kMs, 1);
    mixed_.SetEffectiveSensorMask(SensorBit(SensorType::kPpg) | SensorBit(SensorType::kEcg));
    ASSERT_EQ(mixed_.Configure(), vud::kErrNone);
    ASSERT_EQ(fifo_.Init(), vud::kErrNone);
    ASSERT_EQ(fifo_.Start(mixed_), vud::kErrNone);
    EXPECT_EQ(fifo_.threshold(), c.threshold);
    EXPECT_EQ(fifo_.batch_period_ns(), c.batch_ns);
    EXPECT_EQ(io_.Reg(0, 0x42), (c.threshold - 1) << 6);
    EXPECT_EQ(fifo_.handler(SensorType::kEcg).frame_period_ns(), static_cast<uint64_t>(4 * kMs));
    ASSERT_EQ(fifo_.Stop(), vud::kErrNone);
  }
}

TEST_F(FifoTest, BatchWithoutFrameSyncIsDropped) {
  StartPpg(10 * kMs, 40 * kMs);
  ASSERT_EQ(fifo_.threshold(), 4u);
  int samples = 0;
  fifo_.RegisterSampleCallback(SensorType::kPpg, [&samples](const FifoSample&) { ++samples; });
  io_.SetFifoWords({0x000100, 0x800200, 0x800300, 0x800400}, 3);
  pw::log_host::ScopedCapture log;
  EXPECT_EQ(fifo_.ReadBatch(), vud::kErrInvalidArg);
  EXPECT_EQ(samples, 0);
  EXPECT_TRUE(log.Contains("Got unaligned FIFO batch"));
}

TEST_F(FifoTest, SamplesAreDecodedAndSpreadOverTheInterval) {
  StartPpg(10 * kMs, 40 * kMs);
  std::vector<FifoSample> samples;
  fifo_.RegisterSampleCallback(SensorType::kPpg,
                               [&samples](const FifoSample& s) { samples.push_back(s); });
  // Negative values are sign-extended from 23 bits; the data-type tag (bit
  // 0, PPG = 0) is cleared from the data.
  io_.SetFifoWords({0x800010, 0xFFFFF0, 0x800020, 0x800030}, 3);
  fifo_.UpdateInterruptTimes(1000 * kMs, true);
  ASSERT_EQ(fifo_.ReadBatch(), vud::kErrNone);
  ASSERT_EQ(samples.size(), 4u);
  EXPECT_EQ(samples[0].value, 0x10);
  EXPECT_EQ(samples[1].value, -16);
  EXPECT_EQ(samples[0].timestamp_ns, static_cast<uint64_t>(970 * kMs));
  EXPECT_EQ(samples[3].timestamp_ns, static_cast<uint64_t>(1000 * kMs));
  EXPECT_EQ(samples[3].flags.last_in_batch, 1);
  EXPECT_EQ(samples[2].flags.last_in_batch, 0);
  EXPECT_EQ(samples[1].flags.start_of_frame, 1);
}

TEST_F(FifoTest, Mode2DataIsSignExtendedFrom22BitsAndDoubled) {
  ASSERT_EQ(fifo_.Init(), vud::kErrNone);
  ASSERT_EQ(fifo_.SetFifoMode(2), vud::kErrNone);
  Configure(SensorType::kPpg, 10 * kMs, 10 * kMs, 1);
  ppg_.SetEffectiveSensorMask(SensorBit(SensorType::kPpg));
  ASSERT_EQ(ppg_.Configure(), vud::kErrNone);
  ASSERT_EQ(fifo_.Start(ppg_), vud::kErrNone);
  std::vector<int32_t> values;
  fifo_.RegisterSampleCallback(SensorType::kPpg,
                               [&values](const FifoSample& s) { values.push_back(s.value); });
  // The marker is bit 22 in this mode; bit 0 is kept from the tags.
  io_.SetFifoWords({0x200000u | 1u << 22}, 4);
  ASSERT_EQ(fifo_.ReadBatch(), vud::kErrNone);
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0], -4194304);
}

TEST_F(FifoTest, ReadPointer383RightAfterAnInterruptMeansEmpty) {
  StartPpg(10 * kMs, 40 * kMs);
  fifo_.UpdateInterruptTimes(1000 * kMs, true);
  io_.SetReg(0, 0x6D, 383);
  Fifo::Status status;
  ASSERT_EQ(fifo_.GetStatusByInterrupt(1000 * kMs + 1 * kMs, status), vud::kErrNone);
  EXPECT_FALSE(status.ready);
  // After the FIFO's full time the same pointer is a full FIFO.
  ASSERT_EQ(fifo_.GetStatusByInterrupt(1000 * kMs + fifo_.fifo_full_time_ns(), status),
            vud::kErrNone);
  EXPECT_TRUE(status.ready);
  io_.SetReg(0, 0x6D, 1u << 10);
  ASSERT_EQ(fifo_.GetStatusByInterrupt(1000 * kMs, status), vud::kErrNone);
  EXPECT_TRUE(status.ready && status.overflow);
}

TEST(TimeSlotMuxerTest, SlotsCyclesAndPlacement) {
  std::array<uint8_t, kSensorTypeCount> counts{};
  TimeSlotMuxer two_ms(2 * kMs, counts);
  ASSERT_EQ(two_ms.Mux(), vud::kErrNone);
  EXPECT_EQ(two_ms.per_cycle(), 8);
  EXPECT_EQ(two_ms.cycles(), 1);

  counts[Index(SensorType::kEcg)] = 3;
  counts[Index(SensorType::kPpg)] = 2;
  TimeSlotMuxer ten_ms(10 * kMs, counts);
  ASSERT_EQ(ten_ms.Mux(), vud::kErrNone);
  EXPECT_EQ(ten_ms.total(), 40);
  EXPECT_EQ(ten_ms.per_cycle(), 16);
  EXPECT_EQ(ten_ms.cycles(), 2);
  // Three ECG slots over two cycles: one ECG slot, at slot 0; PPG follows.
  EXPECT_EQ(ten_ms.slots()[0], AcquisitionTimeSlot::kEcg);
  EXPECT_EQ(ten_ms.slots()[1], AcquisitionTimeSlot::kPpg);
  EXPECT_EQ(ten_ms.slots()[2], AcquisitionTimeSlot::kPpg);
  EXPECT_EQ(ten_ms.slots()[3], AcquisitionTimeSlot::kBlank);

  counts = {};
  counts[Index(SensorType::kEi)] = 9;
  TimeSlotMuxer ei(2 * kMs, counts);
  pw::log_host::ScopedCapture log;
  EXPECT_EQ(ei.Mux(), vud::kErrInvalidArg);
  EXPECT_TRUE(log.Contains("Too many EI slots - 9"));
}

TEST_F(FifoTest, SamplingPeriodsAreClampedPerState) {
  struct Case {
    AcquisitionStateBase* state;
    int64_t requested;
    uint64_t effective;
  };
  Configure(SensorType::kGsr, 0, 0, 0);
  for (const Case& c :
       {Case{&ppg_, 100, 666666}, Case{&mixed_, 100, 500000}, Case{&ppg_, 300 * kMs, 200 * kMs}}) {
    Configure(SensorType::kPpg, c.requested, 0, 1);
    c.state->SetEffectiveSensorMask(SensorBit(SensorType::kPpg));
    ASSERT_EQ(c.state->Configure(), vud::kErrNone);
    EXPECT_EQ(c.state->GetEffectiveSamplingPeriod(), c.effective);
  }
  // The PRF counter of 40 ms on the optical state's clock (32768 Hz x 25).
  Configure(SensorType::kPpg, 40 * kMs, 0, 1);
  ASSERT_EQ(ppg_.Configure(), vud::kErrNone);
  ASSERT_EQ(ppg_.Start(), vud::kErrNone);
  EXPECT_EQ(ppg_.GetPrfCounter(), 32768u);
  EXPECT_EQ(io_.Reg(0, 0x0A) & 7u, 1u);
  // On that clock the 16-bit frame counter holds 0xFFFF / 819,200 s (just
  // under 80 ms; 100 ms as is wrapped to 20 ms frames). A longer period
  // runs as the fewest equal frames that fit; 300 ms is first brought down
  // to the state's 200 ms.
  struct Split {
    int64_t requested;
    uint32_t frames;
    uint64_t frame;
    uint32_t prf;
  };
  constexpr int64_t kLongest = 0xFFFFll * 1000000000ll / 819200ll;  // 79,998,779 ns
  const Split splits[] = {
      {kLongest, 1, kLongest, 0xFFFEu}, {kLongest + 1, 2, kLongest / 2 + 1, 32767u},
      {80 * kMs, 2, 40 * kMs, 32768u},  {100 * kMs, 2, 50 * kMs, 40960u},
      {200 * kMs, 3, 66666666, 54613u}, {300 * kMs, 3, 66666666, 54613u}};
  for (const Split& c : splits) {
    Configure(SensorType::kPpg, c.requested, 0, 1);
    ASSERT_EQ(ppg_.Configure(), vud::kErrNone);
    EXPECT_EQ(ppg_.frames_per_period(), c.frames) << c.requested;
    EXPECT_EQ(ppg_.GetEffectiveSamplingPeriod(), c.frame) << c.requested;
    EXPECT_EQ(ppg_.GetPrfCounter(), c.prf) << c.requested;
  }
  // The mixed state's clocks hold 255 ms: its periods stay whole.
  Configure(SensorType::kPpg, 200 * kMs, 0, 1);
  mixed_.SetEffectiveSensorMask(SensorBit(SensorType::kPpg));
  ASSERT_EQ(mixed_.Configure(), vud::kErrNone);
  ASSERT_EQ(mixed_.Start(), vud::kErrNone);
  EXPECT_EQ(mixed_.frames_per_period(), 1u);
  EXPECT_EQ(mixed_.GetEffectiveSamplingPeriod(), static_cast<uint64_t>(200 * kMs));
}

TEST_F(FifoTest, AFramePeriodSplitInTwoGivesEverySensorAWordEachFrame) {
  // PPG and EDA at 100 ms on the optical clock: two 50 ms frames a period.
  Configure(SensorType::kPpg, 100 * kMs, 200 * kMs, 1);
  Configure(SensorType::kGsr, 100 * kMs, 200 * kMs, 1);
  ppg_.SetEffectiveSensorMask(SensorBit(SensorType::kPpg) | SensorBit(SensorType::kGsr));
  ASSERT_EQ(ppg_.Configure(), vud::kErrNone);
  ASSERT_EQ(ppg_.Start(), vud::kErrNone);
  ASSERT_EQ(ppg_.frames_per_period(), 2u);
  ASSERT_EQ(fifo_.Init(), vud::kErrNone);
  ASSERT_EQ(fifo_.Start(ppg_), vud::kErrNone);
  // Two periods a batch, two frames a period, a word of each sensor a frame.
  EXPECT_EQ(fifo_.threshold(), 8u);
  EXPECT_EQ(fifo_.batch_period_ns(), static_cast<uint64_t>(200 * kMs));
  for (SensorType type : {SensorType::kPpg, SensorType::kGsr}) {
    EXPECT_EQ(fifo_.handler(type).frames_per_batch(), 4u);
    EXPECT_EQ(fifo_.handler(type).frame_period_ns(), static_cast<uint64_t>(50 * kMs));
  }
  std::vector<FifoSample> ppg;
  std::vector<FifoSample> eda;
  fifo_.RegisterSampleCallback(SensorType::kPpg, [&ppg](const FifoSample& s) { ppg.push_back(s); });
  fifo_.RegisterSampleCallback(SensorType::kGsr, [&eda](const FifoSample& s) { eda.push_back(s); });
  // Each frame: a PPG word with the frame mark (bit 23), then an EDA word
  // (data-type bit 0 set). Two batches: the frame count runs on across them.
  for (uint64_t batch = 1; batch <= 2; ++batch) {
    io_.SetFifoWords(
        {0x800010, 0x000021, 0x800030, 0x000041, 0x800050, 0x000061, 0x800070, 0x000081}, 3);
    fifo_.UpdateInterruptTimes(batch * 200 * kMs + 1000 * kMs, true);
    ASSERT_EQ(fifo_.ReadBatch(), vud::kErrNone);
  }
  ASSERT_EQ(ppg.size(), 8u);
  ASSERT_EQ(eda.size(), 8u);
  for (size_t i = 0; i < 8; ++i) {
    // The first batch ends at 1.2 s, the second at 1.4 s: a frame each 50 ms.
    const uint64_t t = static_cast<uint64_t>(1000 * kMs + 50 * kMs * static_cast<int64_t>(i + 1));
    EXPECT_EQ(ppg[i].timestamp_ns, t) << i;
    EXPECT_EQ(eda[i].timestamp_ns, t) << i;
    EXPECT_EQ(ppg[i].frame_in_period, i % 2) << i;
    EXPECT_EQ(eda[i].frame_in_period, i % 2) << i;
  }
  EXPECT_EQ(eda[1].value, 0x40);
}

TEST_F(FifoTest, MixedStateRefusesAnEmptyOperationLayout) {
  OperationWithSlots empty_layout{TimeSlotConfig{}};
  MixedAcquisitionState mixed(io_, phases_, registry_, clocks_, empty_layout);
  Configure(SensorType::kEcg, 4 * kMs, 100 * kMs, 1, 1);
  mixed.SetEffectiveSensorMask(SensorBit(SensorType::kEcg));
  ASSERT_EQ(mixed.Configure(), vud::kErrNone);
  ASSERT_EQ(mixed.Start(), vud::kErrNone);
  io_.TakeWrites();
  EXPECT_EQ(mixed.StartSampling(), vud::kErrInvalidArg);
  for (const FakeAfeIo::Write& w : io_.TakeWrites()) EXPECT_NE(w.address, 0xC2);

  // A layout of its own is written as it is.
  static constexpr AcquisitionTimeSlot kLayout[16] = {AcquisitionTimeSlot::kEcg,
                                                      AcquisitionTimeSlot::kBlank};
  OperationWithSlots own_layout{TimeSlotConfig{kLayout, 16, 1, 0, 0}};
  MixedAcquisitionState with_layout(io_, phases_, registry_, clocks_, own_layout);
  with_layout.SetEffectiveSensorMask(SensorBit(SensorType::kEcg));
  ASSERT_EQ(with_layout.Configure(), vud::kErrNone);
  ASSERT_EQ(with_layout.Start(), vud::kErrNone);
  EXPECT_EQ(with_layout.StartSampling(), vud::kErrNone);
  EXPECT_EQ(io_.Reg(0, 0xC2), 1u);
  EXPECT_EQ(io_.Reg(0, 0xC4) & 0xF, 15u);
}

}  // namespace
}  // namespace vek::sensors::afe::ti
