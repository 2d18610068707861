// Data injection: recorded samples in place of the real ones, on their
// timelines, in a loop, and the requests' refusals.

#include <cstdint>
#include <vector>

#include "gtest/gtest.h"
#include "vud/testing/vud_sensor_test_util.h"
#include "vud/testing/vud_test_env.h"
#include "vud/vud_compact_sample_batch.h"
#include "vud/vud_sensor.h"
#include "vud/vud_sensor_transform.h"

namespace vud {
namespace {

using testing::kMs;
using testing::StartParams;

struct Sample {
  uint64_t t;
  std::vector<float> v;
};

template <typename Msg = VudCompactSampleBatchMsg>
std::vector<uint8_t> CompactBatch(const std::vector<Sample>& samples) {
  std::vector<VudCompactSample> list;
  for (const Sample& s : samples) {
    list.push_back({s.t, kVudSampleAccuracyHigh, static_cast<uint32_t>(s.v.size()), s.v.data()});
  }
  const uint32_t d = samples.empty() ? 0 : static_cast<uint32_t>(samples[0].v.size());
  std::vector<uint8_t> buf(Msg::BufferSizeFrom(static_cast<uint32_t>(samples.size()), d));
  EXPECT_EQ(Msg::Write(list.data(), static_cast<uint32_t>(list.size()), kVudSensorTypeAccelerometer,
                       0, 0, false, buf.data(), buf.size()),
            kErrNone);
  return buf;
}

class InjectionTest : public testing::SensorFixture {
 protected:
  testing::ApTransport::Resp StartInjection(int mode, int64_t time_ref = 0,
                                            int64_t vud_time_ref = 0, uint64_t buffer_size = 0,
                                            bool power_down = false) {
    flatbuffers::FlatBufferBuilder fbb(64);
    fbb.Finish(CreateVudMsgStartSampleInjectionReq(fbb, mode, time_ref, vud_time_ref, power_down, 0,
                                                   buffer_size, false));
    return Request(kVudReqStartDataInjection, fbb);
  }
  VudErr Inject(const std::vector<uint8_t>& batch) {
    flatbuffers::FlatBufferBuilder fbb(256);
    fbb.Finish(CreateVudMsgSampleInjectionReq(fbb, fbb.CreateVector(batch)));
    auto r = Request(kVudReqDataInjection, fbb);
    EXPECT_EQ(r.type, kVudReqDataInjection);
    return r.err;
  }
  VudErr Bare(int32_t type) {
    flatbuffers::FlatBufferBuilder fbb(16);
    fbb.Finish(CreateVudMsgStopSampleInjectionResp(fbb));
    return Request(type, fbb).err;
  }
  // Every sample the application processor received, in order.
  std::vector<Sample> Received() {
    std::vector<Sample> out;
    for (const auto& b : TakeDecodedBatches()) {
      for (uint32_t i = 0; i < b.count; ++i) out.push_back({b.timestamps[i], b.values[i]});
    }
    return out;
  }
};

TEST_F(InjectionTest, InjectedSamplesReplaceRealOnes) {
  constexpr float kDouble[9] = {2, 0, 0, 0, 2, 0, 0, 0, 2};
  constexpr float kZero[3] = {0, 0, 0};
  ASSERT_EQ(sensor_->SetTransform(0, 3, kDouble, kZero, 0), kErrNone);
  ASSERT_NE(Start(StartParams{}), 0u);
  AdvanceMs(30);
  auto real = Received();
  ASSERT_FALSE(real.empty());
  EXPECT_FLOAT_EQ(real.back().v[2], 2 * 9.81f);  // transformed

  auto r = StartInjection(0);
  ASSERT_EQ(r.err, kErrNone);
  ASSERT_EQ(r.type, kVudReqStartDataInjection);
  AdvanceMs(50);
  EXPECT_TRUE(Received().empty()) << "real samples reached the client during injection";
  const uint32_t produced = sensor_->produced;
  EXPECT_GT(produced, 5u);

  const uint64_t now = VudGetCurrentTimeNs();
  ASSERT_EQ(Inject(CompactBatch({{1, {100, 200, 300}}})), kErrNone);
  AdvanceMs(1);
  ASSERT_EQ(Inject(CompactBatch({{2, {101, 201, 301}}})), kErrNone);
  AdvanceMs(1);
  auto injected = Received();
  ASSERT_EQ(injected.size(), 2u);
  // Not transformed, timed on arrival.
  EXPECT_EQ(injected[0].v, (std::vector<float>{100, 200, 300}));
  EXPECT_EQ(injected[1].v, (std::vector<float>{101, 201, 301}));
  EXPECT_EQ(injected[0].t, now);
  EXPECT_GT(injected[1].t, injected[0].t);
  EXPECT_EQ(sensor_->injection().delivered, 2u);

  EXPECT_EQ(Bare(kVudReqStopDataInjection), kErrNone);
  AdvanceMs(30);
  auto after = Received();
  ASSERT_FALSE(after.empty());
  EXPECT_FLOAT_EQ(after.back().v[2], 2 * 9.81f);  // real and transformed again
  EXPECT_FALSE(sensor_->injection_active);
}

TEST_F(InjectionTest, RecordedTimelinesAreReplayedAtTheirTimes) {
  ASSERT_NE(Start(StartParams{}), 0u);
  AdvanceMs(1000);
  (void)Received();
  // Mode 1: shifted so that the first sample lands now.
  ASSERT_EQ(StartInjection(1).err, kErrNone);
  const uint64_t t0 = VudGetCurrentTimeNs();
  ASSERT_EQ(Inject(CompactBatch(
                {{100 * kMs, {1, 0, 0}}, {110 * kMs, {2, 0, 0}}, {120 * kMs, {3, 0, 0}}})),
            kErrNone);
  AdvanceMs(5);
  auto got = Received();
  ASSERT_EQ(got.size(), 1u);  // only the first is due
  AdvanceMs(30);
  auto rest = Received();
  got.insert(got.end(), rest.begin(), rest.end());
  ASSERT_EQ(got.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(got[i].t, t0 + i * 10 * kMs) << i;
    EXPECT_EQ(got[i].v[0], i + 1);
  }
  EXPECT_EQ(Bare(kVudReqStopDataInjection), kErrNone);

  // Mode 3: own time + (reference - time_ref), fixed at start.
  const uint64_t ref = VudGetCurrentTimeNs() + 50 * kMs;
  ASSERT_EQ(StartInjection(3, 1000 * kMs, static_cast<int64_t>(ref)).err, kErrNone);
  ASSERT_EQ(Inject(CompactBatch({{1000 * kMs, {7, 0, 0}}, {1005 * kMs, {8, 0, 0}}})), kErrNone);
  AdvanceMs(100);
  got = Received();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].t, ref);
  EXPECT_EQ(got[1].t, ref + 5 * kMs);
  EXPECT_EQ(Bare(kVudReqStopDataInjection), kErrNone);

  // Mode 2: the first sample lands at the reference + time_ref, the rest
  // keep their distance to it.
  const uint64_t ref2 = VudGetCurrentTimeNs() + 20 * kMs;
  ASSERT_EQ(StartInjection(2, 5 * kMs, static_cast<int64_t>(ref2)).err, kErrNone);
  ASSERT_EQ(Inject(CompactBatch({{3 * kMs, {1, 0, 0}}, {4 * kMs, {2, 0, 0}}})), kErrNone);
  AdvanceMs(100);
  got = Received();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].t, ref2 + 5 * kMs);
  EXPECT_EQ(got[1].t, ref2 + 6 * kMs);
}

TEST_F(InjectionTest, LoopedPlaybackKeepsTheGapAcrossTheWrap) {
  ASSERT_NE(Start(StartParams{}), 0u);
  AdvanceMs(20);
  (void)Received();
  ASSERT_EQ(StartInjection(5).err, kErrNone);
  ASSERT_EQ(
      Inject(CompactBatch({{10 * kMs, {1, 0, 0}}, {20 * kMs, {2, 0, 0}}, {30 * kMs, {3, 0, 0}}})),
      kErrNone);
  EXPECT_TRUE(Received().empty());  // nothing plays before the loop starts
  EXPECT_EQ(Bare(kVudReqDataInjectionRepeated), kErrNone);
  EXPECT_EQ(Bare(kVudReqDataInjectionRepeated), kErrInvalidArg);  // already started
  AdvanceMs(75);
  auto got = Received();
  ASSERT_GE(got.size(), 7u);
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].v[0], static_cast<float>(i % 3 + 1)) << i;
    if (i > 0) {
      EXPECT_EQ(got[i].t - got[i - 1].t, 10 * kMs) << i;
    }
  }
}

TEST_F(InjectionTest, ALoopOfSamplesWithOneTimeStillMovesOn) {
  ASSERT_NE(Start(StartParams{}), 0u);
  AdvanceMs(20);
  (void)Received();
  ASSERT_EQ(StartInjection(5).err, kErrNone);
  ASSERT_EQ(Inject(CompactBatch({{5 * kMs, {1, 0, 0}}, {5 * kMs, {2, 0, 0}}})), kErrNone);
  EXPECT_EQ(Bare(kVudReqDataInjectionRepeated), kErrNone);
  AdvanceMs(35);
  auto got = Received();
  // Within a round both share a time; rounds are 10 ms apart.
  ASSERT_GE(got.size(), 6u);
  for (size_t i = 2; i < got.size(); ++i) {
    EXPECT_EQ(got[i].t - got[i - 2].t, 10 * kMs) << i;
  }
}

// A round that would start in the past (the samples run back in time, or
// the reference lies far behind) starts one gap from now: the loop keeps
// playing, one round at a time, instead of stopping or holding the sensor's
// worker while it catches up.
TEST_F(InjectionTest, ALoopPlaysOneRoundAtATime) {
  struct Case {
    const char* what;
    int64_t gap_ns;
    int64_t reference_ns;
    std::vector<Sample> samples;
    size_t min_delivered;
    size_t max_delivered;
  } cases[] = {
      // 10 rounds of 1 ms and the first one.
      {"back in time", 1 * kMs, 0, {{10 * kMs, {1, 0, 0}}, {0, {2, 0, 0}}}, 2 * 9, 2 * 12},
      {"far behind", 1 * kMs, 1, {{0, {1, 0, 0}}, {0, {2, 0, 0}}}, 2 * 9, 2 * 12},
      // At most one round per tick of the 32 kHz timer clock.
      {"tiny gap far behind", 1, 1, {{0, {1, 0, 0}}, {0, {2, 0, 0}}}, 2 * 9, 2 * 332},
  };
  for (const Case& c : cases) {
    ASSERT_NE(Start(StartParams{}), 0u);
    AdvanceMs(20);
    (void)Received();
    ASSERT_EQ(StartInjection(5, c.gap_ns, c.reference_ns).err, kErrNone);
    ASSERT_EQ(Inject(CompactBatch(c.samples)), kErrNone);
    ASSERT_EQ(Bare(kVudReqDataInjectionRepeated), kErrNone);
    AdvanceMs(10);
    EXPECT_GE(sensor_->injection().delivered, c.min_delivered) << c.what;
    EXPECT_LE(sensor_->injection().delivered, c.max_delivered) << c.what;
    EXPECT_EQ(Bare(kVudReqStopDataInjection), kErrNone);
    (void)Received();
  }
}

// Times from the peer are taken modulo 2^64: the extremes start an injection
// like any other time.
TEST_F(InjectionTest, ExtremeTimeReferencesAreAccepted) {
  for (int mode : {2, 3}) {
    for (int64_t time_ref : {INT64_MIN, INT64_MAX}) {
      EXPECT_EQ(StartInjection(mode, time_ref, 1).err, kErrNone) << mode << " " << time_ref;
      (void)Inject(CompactBatch({{1, {1, 2, 3}}, {2, {1, 2, 3}}}));
      AdvanceMs(1);
      EXPECT_EQ(Bare(kVudReqStopDataInjection), kErrNone);
    }
  }
}

TEST_F(InjectionTest, RefusedRequests) {
  // Before start.
  EXPECT_EQ(Inject(CompactBatch({{1, {1, 2, 3}}})), kErrInvalidArg);
  EXPECT_EQ(Bare(kVudReqDataInjectionRepeated), kErrInvalidArg);
  struct StartCase {
    int mode;
    bool power_down;
    VudErr err;
  } starts[] = {{4, false, kErrNotSupported},
                {7, false, kErrInvalidArg},
                {-1, false, kErrInvalidArg},
                {0, true, kErrNotSupported}};
  for (const StartCase& c : starts) {
    EXPECT_EQ(StartInjection(c.mode, 0, 0, 0, c.power_down).err, c.err) << c.mode;
    EXPECT_FALSE(sensor_->injection_active);
  }
  // A peer-chosen queue larger than the firmware's heap is refused before
  // anything is allocated, however much a host heap would give.
  const uint64_t stride = VudSampleEventBatchNew::StrideFor(3);
  for (uint64_t events : {uint64_t{1} << 40, (uint64_t{1} << 31) / stride,
                          kVudSampleEventQueueMaxBytes / stride + 1}) {
    EXPECT_EQ(StartInjection(1, 0, 0, events).err, kErrNoMem) << events;
    EXPECT_FALSE(sensor_->injection_active);
  }

  ASSERT_EQ(StartInjection(1, 0, 0, 2).err, kErrNone);
  EXPECT_EQ(StartInjection(1).err, kErrAlreadyExists);
  // The large compact format is refused; so is more than the queue holds.
  EXPECT_EQ(Inject(CompactBatch<VudCompactLargeSampleBatchMsg>({{1, {1, 2, 3}}})),
            kErrNotSupported);
  EXPECT_EQ(Inject(CompactBatch({{1, {1, 2, 3}}, {2, {1, 2, 3}}, {3, {1, 2, 3}}})), kErrNoSpace);
  EXPECT_EQ(Inject(CompactBatch({{1, {1, 2, 3, 4}}})), kErrInvalidValue);
  EXPECT_EQ(Bare(kVudReqDataInjectionRepeated), kErrInvalidArg);  // not mode 5

  // Status: the queue's free room while active.
  flatbuffers::FlatBufferBuilder none(16);
  none.Finish(CreateVudMsgStopSampleInjectionResp(none));
  auto r = Request(kVudReqDataInjectionStatus, none);
  ASSERT_EQ(r.err, kErrNone);
  const VudMsgSampleInjectionStatusResp* st = nullptr;
  ASSERT_EQ(VudMsgGet(r.data.data(), r.data.size(), &st), kErrNone);
  EXPECT_TRUE(st->active());
  EXPECT_EQ(st->remaining_buffer_size(), 2u);
}

TEST_F(InjectionTest, SamplesNotLaterThanTheLastOneAreDropped) {
  ASSERT_NE(Start(StartParams{}), 0u);
  AdvanceMs(20);
  (void)Received();
  ASSERT_EQ(StartInjection(6).err, kErrNone);
  const uint64_t now = VudGetCurrentTimeNs();
  // The first is older than the last real sample; the third repeats the second.
  ASSERT_EQ(
      Inject(CompactBatch(
          {{1, {1, 0, 0}}, {now + 1, {2, 0, 0}}, {now + 1, {3, 0, 0}}, {now + 2, {4, 0, 0}}})),
      kErrNone);
  AdvanceMs(1);
  auto got = Received();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].v[0], 2);
  EXPECT_EQ(got[1].v[0], 4);
  EXPECT_EQ(sensor_->injection().dropped, 2u);
  EXPECT_EQ(sensor_->injection().delivered, 2u);
}

}  // namespace
}  // namespace vud
